/*
 * Declares one shared string constant per component type and defines none of them, so each unit
 * that includes this refers to the same objects. The text itself sits with the definitions, and a
 * name declared here but defined nowhere fails at link time as soon as it is used.
 */
#pragma once
// Identifiers of the 42 component types: the text form of each type's GUID.
#include "framework/Types.h"

namespace kwc::components {

// The extern is needed: a const object at namespace scope otherwise has internal linkage, and each
// unit would need its own initialized copy. The defining unit has to see these declarations, or
// repeat extern, for the same reason.
extern const UTF16String kManualPitchCorrectionComponentID;
extern const UTF16String kFrequencyBandSplitterComponentID;
extern const UTF16String kClickPopEliminatorComponentID;
extern const UTF16String kPitchCorrectComponentID;
extern const UTF16String kFullReverbComponentID;
extern const UTF16String kGainEnvelopeComponentID;
extern const UTF16String kFlangerComponentID;
extern const UTF16String kStereoToMonoMergerComponentID;
extern const UTF16String kHardLimiterComponentID;
extern const UTF16String kAmplifyComponentID;
extern const UTF16String kStretchComponentID;
extern const UTF16String kAutoClickRemoverComponentID;
extern const UTF16String kPitchShiftComponentID;
extern const UTF16String kNoNoiseReductionComponentID;
extern const UTF16String kEchoComponentID;
extern const UTF16String kDelayComponentID;
extern const UTF16String kParametricEQComponentID;
// The 10, 20 and 30 band equalizers have separate identifiers, so they count as three component
// types and not as one type with a setting.
extern const UTF16String kGraphicEQ10BandsComponentID;
extern const UTF16String kNotchComponentID;
extern const UTF16String kReverbComponentID;
extern const UTF16String kChannelMixerComponentID;
extern const UTF16String kNoiseComponentID;
extern const UTF16String kFadeEnvelopeComponentID;
extern const UTF16String kGraphicEQ30BandsComponentID;
extern const UTF16String kSoundRemovalComponentID;
extern const UTF16String kGraphicEQ20BandsComponentID;
extern const UTF16String kTonesComponentID;
extern const UTF16String kChorusComponentID;
extern const UTF16String kAutoPhaseCorrectionComponentID;
extern const UTF16String kStudioReverbComponentID;
extern const UTF16String kAdaptiveNoiseReductionComponentID;
extern const UTF16String kMonoToStereoSplitterComponentID;
extern const UTF16String kGraphicPhaseShifterComponentID;
extern const UTF16String kIntraClipComponentComponentID;
extern const UTF16String kStereoExpanderComponentID;
extern const UTF16String kHissReductionComponentID;
extern const UTF16String kBenderComponentID;
extern const UTF16String kCenterChannelExtractComponentID;
extern const UTF16String kDopplerComponentID;
extern const UTF16String kScientificFilterComponentID;
extern const UTF16String kFFTFilterComponentID;
extern const UTF16String kDynamicsComponentID;

} // namespace kwc::components
