/*
 * Mixes a stereo input bus down to one mono output by averaging the two channels.
 */
#include "components/amplitude/StereoToMonoMerger.h"

#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"

namespace kwc::components {

StereoToMonoMerger::StereoToMonoMerger()
    : AudioFilter(kStereoToMonoMergerComponentID,
                  LocalizeString("$$$/AudioComponents/StereoToMonoMergerTitle=StereoToMonoMerger")) {
    AddInputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo In"), 0));
    AddOutputBus(AudioFilterBusDescription::CreateMono(AsciiToUTF16String("Mono Out"), 0));
}

StereoToMonoMerger::~StereoToMonoMerger() = default;

// Halving the sum keeps two full-scale channels at full scale: 0.8 and 0.4 give 0.6. A signal
// present on one side only comes out at half its level, and equal samples of opposite sign cancel.
void StereoToMonoMerger::Process(float** inputs, float** outputs, int frames) {
    // Both inputs are required; with one missing, the output is left as it was.
    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0]) return;
    const float* left = inputs[0];
    const float* right = inputs[1];
    float* out = outputs[0];
    // Frame i is read before it is written, so out may alias either input.
    for (int i = 0; i < frames; ++i) out[i] = (dsp::FiniteOrSilence(left[i]) + dsp::FiniteOrSilence(right[i])) * 0.5f;
}

} // namespace kwc::components
