/*
 * Feeds one mono input bus to both sides of a stereo output bus, without any change of gain.
 */
#include "components/amplitude/MonoToStereoSplitter.h"

#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"

namespace kwc::components {

MonoToStereoSplitter::MonoToStereoSplitter()
    : AudioFilter(kMonoToStereoSplitterComponentID,
                  LocalizeString("$$$/AudioComponents/MonoToStereoTitle=MonoToStereoSplitter")) {
    AddInputBus(AudioFilterBusDescription::CreateMono(AsciiToUTF16String("Mono In"), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo Out"), 0));
}

MonoToStereoSplitter::~MonoToStereoSplitter() = default;

void MonoToStereoSplitter::Process(float** inputs, float** outputs, int frames) {
    // Both output channels must be present; if either is missing, nothing is written to the other.
    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0] || !outputs[1]) return;
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    // Frame i is read before it is written, so left may alias the input.
    for (int i = 0; i < frames; ++i) {
        // Kept in a local so that right gets the same sample even when writing left[i] has just
        // overwritten in[i].
        const float s = dsp::FiniteOrSilence(in[i]);
        left[i] = s;
        right[i] = s;
    }
}

} // namespace kwc::components
