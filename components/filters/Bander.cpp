/*
 * Filters a selection of audio offline through one band-pass design shared by its channels. The
 * setters only store values; DesignFilters reads the edges at the start of an enabled pass, so
 * moving an edge takes effect with the next one. RunPass then works block by block: read, filter,
 * drop the filter's delay, write. Three counters, of frames still to read, to drop and to write,
 * steer that loop and decide when it ends.
 */
#include "components/filters/Bander.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/core/FiniteSamples.h"

namespace kwc::components {

Bander::Bander() : OfflineEngineCore(OfflineEngineSettings{kBlockSize, 2, true, true}) {
    parameters_[kLowerEdge].store(0.0f);
    parameters_[kUpperEdge].store(static_cast<float>(kInitialSampleRate) * 0.5f);
    parameters_[kFIRLength].store(kInitialFIRLength);
    // Designing a pass's filters then never allocates.
    for (dsp::FIRFilter& filter : filters_) filter.Reserve(kLongestFIR);
}

// Shutdown is called here, while the filters and the convolver still exist and RunPass still
// resolves to this class; by the time the base destructor runs, both are gone.
Bander::~Bander() { Shutdown(); }

// An unknown index or a value that is not finite leaves the old value in place. Finite values are
// stored as given; their limits are applied where they are used, in Taps and DesignFilters.
void Bander::SetParameter(int index, float value) {
    if (index < 0 || index >= kParameterCount || !std::isfinite(value)) return;
    parameters_[static_cast<std::size_t>(index)].store(value);
}

float Bander::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    return parameters_[static_cast<std::size_t>(index)].load();
}

int Bander::Taps() const {
    const float length = std::clamp(parameters_[kFIRLength].load(), static_cast<float>(kShortestFIR),
                                    static_cast<float>(kLongestFIR));
    // The fraction is cut off and the lowest bit cleared: 321.7 becomes 321, then 320. The lower
    // clamp of 2 is even, so the result cannot fall to 0.
    return static_cast<int>(length) & ~1;
}

void Bander::DesignFilters(std::int32_t channels) {
    const float rate = static_cast<float>(GetSampleRate());
    const float low = std::max(parameters_[kLowerEdge].load(), 0.0f) / rate;
    // Edges are fractions of the sample rate, with 0.5 as the highest frequency it can carry: at
    // 48000 Hz, 12000 gives 0.25, while 30000 would give 0.625 and is held at 0.5.
    const float high = std::min(std::max(parameters_[kUpperEdge].load(), 0.0f) / rate, 0.5f);
    for (std::int32_t c = 0; c < channels; ++c) {
        dsp::FIRFilter& filter = filters_[static_cast<std::size_t>(c)];
        filter.GenerateFIRCoeffs(low, high, Taps());
        // Each pass starts from silence, whatever the last one left.
        filter.Reset();
    }
    // Every channel has the same design; its impulse response, first tap first.
    const std::vector<float>& reversed = filters_[0].GetCoefficients();
    const std::vector<float> impulse(reversed.rbegin(), reversed.rend());
    convolving_ = channels > 0 && convolver_.Setup(impulse, kBlockSize, channels);
}

void Bander::RunPass() {
    const std::int64_t start = GetSelectionStart();
    const std::int64_t duration = GetDuration();
    std::int64_t p = GetPosition();
    // Compared unsigned, so a position before the selection counts as past it.
    if (static_cast<std::uint64_t>(p) >
        static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(duration) - 1u) {
        // With a start of 1000 and a duration of 500 the last frame is 1499, so a pass at position
        // 1500 ends here without writing.
        EndPass();
        return;
    }
    SetRunning(true);
    const std::int32_t channels = GetRunChannels();
    // Only DesignFilters turns this on, so a pass that skips the design cannot run through a
    // convolver set up by an earlier one.
    convolving_ = false;
    if (IsEnabled()) DesignFilters(channels);
    const std::int64_t half = Taps() / 2;

    std::vector<float> blocks(static_cast<std::size_t>(channels) * kBlockSize, 0.0f);
    std::array<float*, kMaxChannels> at{};
    for (std::int32_t c = 0; c < channels; ++c) at[static_cast<std::size_t>(c)] = blocks.data() + std::size_t(c) * kBlockSize;

    // The selection is read (never beyond it) and then silence follows; the
    // first `half` outputs are the filter's delay and are dropped, so output
    // frame i lines up with input frame i, and exactly `duration` are written.
    std::int64_t toRead = std::max<std::int64_t>(duration - (p - start), 0);
    std::int64_t toDrop = half;
    std::int64_t toWrite = toRead;
    // For 10000 frames and 320 taps, the first block reads 8192, drops 160 and writes 8032; the
    // second reads the remaining 1808, filters 1968 including 160 of silence, and writes 1968,
    // which makes 10000. A requested stop leaves the output shorter.
    while (toWrite > 0 && !IsStopRequested()) {
        const std::int32_t reading = static_cast<std::int32_t>(std::min<std::int64_t>(toRead, kBlockSize));
        const std::int32_t frames = static_cast<std::int32_t>(std::min<std::int64_t>(toDrop + toWrite, kBlockSize));
        // Cleared to the full block, since a short last read leaves a tail that must be silence
        // and not the previous block's output.
        for (std::int32_t c = 0; c < channels; ++c) std::fill(at[c], at[c] + kBlockSize, 0.0f);
        if (reading > 0) {
            ReadStep(at.data(), p, reading);
            for (std::int32_t c = 0; c < channels; ++c) dsp::CopyFinite(at[c], at[c], reading);
            p += reading;
            toRead -= reading;
        }
        if (convolving_)
            convolver_.Process(at.data(), channels, frames);
        else
            for (std::int32_t c = 0; c < channels; ++c) filters_[static_cast<std::size_t>(c)].Process(at[c], frames);
        const std::int32_t dropped = static_cast<std::int32_t>(std::min<std::int64_t>(toDrop, frames));
        toDrop -= dropped;
        // While the delay still covers the whole block this is 0, and nothing is written.
        const std::int32_t written = static_cast<std::int32_t>(std::min<std::int64_t>(frames - dropped, toWrite));
        if (written > 0) {
            std::array<const float*, kMaxChannels> from{};
            for (std::int32_t c = 0; c < channels; ++c) from[static_cast<std::size_t>(c)] = at[c] + dropped;
            WriteStep(from.data(), written);
            toWrite -= written;
        }
        if (HasFailed()) break;
    }
    EndPass();
}

} // namespace kwc::components
