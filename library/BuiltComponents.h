#pragma once
// The component classes the library builds. A type of the registration table
// whose header is not listed here keeps its registration row, and its instance
// factory answers an empty pointer.
#include "components/amplitude/Amplify.h"
#include "components/amplitude/AutoPhaseCorrection.h"
#include "components/amplitude/CenterChannelExtract.h"
#include "components/amplitude/ChannelMixer.h"
#include "components/amplitude/Dynamics.h"
#include "components/amplitude/FadeEnvelope.h"
#include "components/amplitude/GainEnvelope.h"
#include "components/amplitude/HardLimiter.h"
#include "components/amplitude/IntraClipComponent.h"
#include "components/amplitude/MonoToStereoSplitter.h"
#include "components/amplitude/StereoExpander.h"
#include "components/amplitude/StereoToMonoMerger.h"
#include "components/filters/ParametricEQ.h"
#include "components/generators/Noise.h"
#include "components/generators/Tones.h"
#include "components/delay/Echo.h"
