#include "components/generators/WaveShape.h"

#include <algorithm>
#include <array>
#include <limits>

#include "dsp/generators/TonesDSP.h"

namespace kwc::utility {

namespace {
// Rendered in slices with a small silent input, so a long picture needs no
// input buffer of its own length and every call's frame count fits.
constexpr std::uint32_t kSlice = 4096;
} // namespace

void GetWaveShape(float* samples, std::uint32_t length, float flavor, float subFlavor, std::uint32_t sampleRate) {
    using Kernel = dsp::tones::TonesDSP;
    if (length < 10 || !samples) return;
    Kernel kernel;
    kernel.SetChannels(1);
    // A rate beyond what the kernel takes leaves its own.
    if (sampleRate <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        kernel.SetSampleRate(static_cast<int>(sampleRate));
    kernel.SetParameter(Kernel::kFlavor, flavor);
    kernel.SetParameter(Kernel::kSubFlavor, subFlavor);
    kernel.SetParameter(Kernel::kLocked, 1.0f);
    kernel.SetParameter(Kernel::kFrequency, static_cast<float>(sampleRate) * 2.0f / static_cast<float>(length));
    kernel.SetDuration(static_cast<std::uint32_t>(length * 10u));
    kernel.Resume();
    static const std::array<float, kSlice> silence{};
    const float* in[1] = {silence.data()};
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t n = std::min(kSlice, length - done);
        float* out[1] = {samples + done};
        kernel.Process(in, out, static_cast<int>(n));
        done += n;
    }
    kernel.Suspend();
}

} // namespace kwc::utility
