#pragma once
// The capture core: the process-wide noise-print holder into which the host
// captures a noise print through the analyzer "NoNoise.CaptureNoisePrint",
// and which it can then hand to a Noise Reduction component. The library's
// first Initialize creates it and registers the analyzer; the Terminate that
// ends the last use releases it.
#include "components/restoration/CNoNoise.h"
#include "dsp/core/DSPAnalyzer.h"

namespace kwc::components::nonoise {

inline constexpr char kCaptureNoisePrintAnalyzerName[] = "NoNoise.CaptureNoisePrint";

// The capture core; empty when there is none.
CNoNoisePtr GetInstance();

} // namespace kwc::components::nonoise

namespace kwc {

// Makes a new capture core (releasing the previous one) and registers the
// capture analyzer with the kernel factory. True.
bool RegisterNoNoiseAnalyzer();
// Drops the capture core; the analyzer stays registered and then creates
// nothing. Analyzers already made keep the core they capture into alive.
void ReleaseNoNoiseInstance();
// The creator registered under "NoNoise.CaptureNoisePrint": sets the capture
// core's channel count to `channels` and answers a dsp::nonoise::CaptureNoisePrint
// on its record, which the caller owns. Null without a capture core or for a
// channel count outside 1..32. The sample rate is not used.
dsp::DSPAnalyzer* CreateCaptureNoisePrintAnalyzer(float sampleRate, int channels);

} // namespace kwc
