/*
 * Starts, stops and sets the rate of a pitch engine on behalf of the component that owns it, and
 * adjusts the bounds and host positions it is given. The functions keep no state of their own.
 */
#include "components/pitch/PitchCorrectEngineLink.h"

#include <cmath>

namespace kwc::components {

const PitchCorrectRow kSharedPitchCorrectRow[kSharedPitchCorrectRows] = {
    {"$$$/Effects/PitchCorrect/LeftRef=Reference Channel", "", 0, false},
    {"$$$/Effects/PitchCorrect/FFTSize=FFT Size", "", 0, false},
    {"$$$/Effects/PitchCorrect/PreviewMode=Preview Mode", "", 0, false},
};

void PitchCorrectBounds(const dsp::PitchCorrectDSP& engine, int index, float& lo, float& hi) {
    engine.GetBounds(index, lo, hi);
    if (index == dsp::PitchCorrectDSP::kPreviewMode) {
        lo = -0.5f;
        hi = 1.5f;
    }
}

// The range test precedes the cast because converting NaN or an oversized double is undefined.
// 48000.7 becomes 48000.
std::int64_t WholeSamples(double samples) {
    constexpr double kLimit = 9.2e18; // just inside the 64-bit range
    return std::isfinite(samples) && std::fabs(samples) < kLimit ? static_cast<std::int64_t>(samples) : 0;
}

void ResumePitchCorrectEngine(const AudioFilter& host, dsp::PitchCorrectDSP& engine, bool automatic) {
    engine.SetStartOffset(WholeSamples(host.GetSelectionLeft()));
    engine.SetDuration(WholeSamples(host.GetCurrentDuration()));
    engine.Initialize(false, automatic);
    engine.Resume();
}

// The qualified base call is needed: a virtual one would enter the component's own Suspend, which
// calls this function, and never end.
void SuspendPitchCorrectEngine(AudioFilter& host, dsp::PitchCorrectDSP& engine) {
    host.AudioFilter::Suspend();
    engine.Suspend();
    engine.SetParameter(dsp::PitchCorrectDSP::kPreviewMode, 1.0f);
}

void SetPitchCorrectRate(AudioFilter& host, dsp::PitchCorrectDSP& engine, float rate) {
    if (rate == host.GetSampleRate()) return;
    host.AudioFilter::SetSampleRate(rate);
    engine.SetSampleRate(static_cast<long>(rate));
}

} // namespace kwc::components
