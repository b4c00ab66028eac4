#include "RubberBandEngine.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

namespace xstretch_v1_2 {

using RubberBand::RubberBandStretcher;

namespace {

constexpr std::int32_t kMostChannels = 32;
constexpr std::int32_t kMostBlock = 1 << 20;
// Time ratios and pitch ratios beyond these are taken at these.
constexpr double kLeastRatio = 1.0 / 64.0, kMostRatio = 64.0;

double Bounded(double ratio) { return std::isfinite(ratio) ? std::clamp(ratio, kLeastRatio, kMostRatio) : 1.0; }

// Quality 0 (and 10 for previews) the fastest, 2 (12) the best sound. The
// faster (R2) engine streams cheaply but moves a tone by about 1 % when it
// changes the duration; the finer (R3) one keeps it exactly.
RubberBandStretcher::Options QualityOptions(std::int32_t quality) {
    switch (quality % 10) {
    case 0:
        return RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionWindowShort |
               RubberBandStretcher::OptionPitchHighSpeed;
    case 1:
        return RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionWindowStandard |
               RubberBandStretcher::OptionPitchHighSpeed;
    default: return RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowStandard;
    }
}

// Where the first input frame comes out: the engine's start delay as it
// reports it leaves its output off by a share of its window that grows with
// the time ratio and the pitch shift. Measured once per setting with a click
// through an engine of the same kind, and kept.
std::int64_t MeasureLead(RubberBandStretcher::Options options, std::int32_t rate, double timeRatio, double pitchScale) {
    using Key = std::tuple<RubberBandStretcher::Options, std::int32_t, double, double>;
    static std::mutex mutex;
    static std::map<Key, std::int64_t> measured;
    const Key key{options, rate, timeRatio, pitchScale};
    {
        std::lock_guard lock(mutex);
        if (const auto it = measured.find(key); it != measured.end()) return it->second;
    }
    RubberBandStretcher probe(static_cast<std::size_t>(rate), 1, options, timeRatio, pitchScale);
    constexpr std::int64_t kClickAt = 4096, kProbeFrames = 16384;
    std::vector<float> input(kProbeFrames, 0.0f), output;
    input[kClickAt] = 1.0f;
    const float* in[] = {input.data()};
    probe.setMaxProcessSize(kProbeFrames);
    const std::size_t pad = probe.getPreferredStartPad();
    std::vector<float> silence(std::max<std::size_t>(pad, 1), 0.0f);
    const float* padding[] = {silence.data()};
    if (pad > 0) probe.process(padding, pad, false);
    probe.process(in, kProbeFrames, true);
    std::vector<float> piece;
    for (int available; (available = probe.available()) > 0;) {
        piece.resize(static_cast<std::size_t>(available));
        float* out[] = {piece.data()};
        probe.retrieve(out, piece.size());
        output.insert(output.end(), piece.begin(), piece.end());
    }
    // The click comes out spread over a few hundred frames: its place is the
    // centre of its energy around the loudest frame.
    std::size_t peak = 0;
    for (std::size_t i = 0; i < output.size(); ++i)
        if (std::fabs(output[i]) > std::fabs(output[peak])) peak = i;
    constexpr std::size_t kSpread = 1024;
    double energy = 0.0, moment = 0.0;
    for (std::size_t i = peak > kSpread ? peak - kSpread : 0; i < std::min(output.size(), peak + kSpread); ++i) {
        energy += double(output[i]) * output[i];
        moment += double(output[i]) * output[i] * double(i);
    }
    const double centre = energy > 0.0 ? moment / energy : double(peak);
    const auto lead = std::max<std::int64_t>(std::lround(centre - kClickAt * timeRatio), 0);
    std::lock_guard lock(mutex);
    measured[key] = lead;
    return lead;
}

} // namespace

struct Stream {
    std::unique_ptr<RubberBandStretcher> engine;
    std::int32_t channels = 0;
    std::int32_t blockSize = 0;
    // Output frames of the engine's start delay still to be dropped.
    std::int64_t toDrop = 0;
    bool started = false;
    bool finalGiven = false;
    RubberBandStretcher::Options options = 0;
    std::int32_t sampleRate = 0;
    // Input with non-finite samples silenced, and room for dropped output.
    std::vector<float> scratch;
    float* scratchChannels[kMostChannels] = {};
};

void RubberBandEngine::SetOptionA(Stream*, float) {}
void RubberBandEngine::SetPitchCoherence(Stream*, float) {}
// The streaming engine keeps formants or not; it has no formant shift.
void RubberBandEngine::SetFormantShift(Stream*, float) {}

void RubberBandEngine::SetTimeRatio(Stream* s, double ratio) {
    if (s) s->engine->setTimeRatio(Bounded(ratio));
}

void RubberBandEngine::SetPitchShift(Stream* s, double semitones) {
    if (s && std::isfinite(semitones)) s->engine->setPitchScale(Bounded(std::exp2(semitones / 12.0)));
}

void RubberBandEngine::SetFormantPreservation(Stream* s, bool preserve) {
    if (s)
        s->engine->setFormantOption(preserve ? RubberBandStretcher::OptionFormantPreserved
                                             : RubberBandStretcher::OptionFormantShifted);
}

void RubberBandEngine::CreateStream(Stream** stream, std::int32_t channels, std::int32_t sampleRate,
                                    std::int32_t quality, bool vocoder, bool solo, float, std::int32_t blockSize) {
    if (!stream) return;
    *stream = nullptr;
    if (channels < 1 || channels > kMostChannels || sampleRate < 1000 || blockSize < 1 || blockSize > kMostBlock)
        return;
    try {
        auto s = std::make_unique<Stream>();
        RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime |
                                               RubberBandStretcher::OptionThreadingNever | QualityOptions(quality);
        // Without the vocoder's phase locking across bins each bin keeps its
        // own phase; a solo voice or instrument wants a softer onset detector.
        if (!vocoder) options |= RubberBandStretcher::OptionPhaseIndependent;
        if (solo) options |= RubberBandStretcher::OptionDetectorSoft;
        s->engine = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(sampleRate),
                                                          static_cast<std::size_t>(channels), options);
        s->engine->setMaxProcessSize(static_cast<std::size_t>(blockSize));
        s->channels = channels;
        s->blockSize = blockSize;
        s->options = options;
        s->sampleRate = sampleRate;
        s->scratch.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(blockSize), 0.0f);
        for (std::int32_t c = 0; c < channels; ++c)
            s->scratchChannels[c] = s->scratch.data() + static_cast<std::size_t>(c) * blockSize;
        *stream = s.release();
    } catch (...) {
        *stream = nullptr;
    }
}

std::int32_t RubberBandEngine::GetOutputSize(Stream* s, std::int32_t frames, float largestRatio) {
    if (!s || frames <= 0) return std::max(frames, 0);
    const double ratio = std::isfinite(largestRatio) ? std::clamp(double(largestRatio), 1.0, kMostRatio) : 8.0;
    // A block's share of the stretched output, and what the engine held back before it.
    return static_cast<std::int32_t>(std::min(std::ceil(frames * ratio) + s->blockSize, double(kMostBlock)));
}

void RubberBandEngine::Process(Stream* s, const float* const* input, std::int32_t count, std::int32_t inputOffset,
                               float* const* output, std::int32_t capacity, std::int32_t outputOffset,
                               std::uint32_t finalCount, std::uint32_t* produced, void*, void*) {
    if (produced) *produced = 0;
    if (!s) return;
    RubberBandStretcher& engine = *s->engine;
    const std::int32_t channels = s->channels;
    if (!s->started) {
        // The engine wants a little silence first; its start delay then says
        // how much of its output precedes the first input frame.
        std::fill(s->scratch.begin(), s->scratch.end(), 0.0f);
        for (std::int64_t pad = engine.getPreferredStartPad(); pad > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(pad, s->blockSize));
            engine.process(s->scratchChannels, n, false);
            pad -= static_cast<std::int64_t>(n);
        }
        s->toDrop = MeasureLead(s->options, s->sampleRate, engine.getTimeRatio(), engine.getPitchScale());
        s->started = true;
    }
    if (!s->finalGiven) {
        const bool last = finalCount != kNotFinal;
        std::int32_t n = last ? static_cast<std::int32_t>(std::min<std::uint32_t>(finalCount, std::max(count, 0)))
                              : std::max(count, 0);
        n = input ? std::min(n, s->blockSize) : 0;
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < n; ++i) {
                const float v = input[c][inputOffset + i];
                s->scratchChannels[c][i] = std::isfinite(v) ? v : 0.0f;
            }
        engine.process(s->scratchChannels, static_cast<std::size_t>(n), last);
        s->finalGiven = last;
    }
    std::int32_t made = 0;
    for (;;) {
        const int available = engine.available();
        if (available <= 0) break;
        if (s->toDrop > 0) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>({available, s->toDrop, s->blockSize}));
            engine.retrieve(s->scratchChannels, static_cast<std::size_t>(n));
            s->toDrop -= n;
            continue;
        }
        const std::int32_t n = std::min(available, capacity - made);
        if (n <= 0 || !output) break;
        float* at[kMostChannels];
        for (std::int32_t c = 0; c < channels; ++c) at[c] = output[c] + outputOffset + made;
        engine.retrieve(at, static_cast<std::size_t>(n));
        made += n;
    }
    if (produced) *produced = static_cast<std::uint32_t>(made);
}

bool RubberBandEngine::IsFlushed(Stream* s) { return !s || (s->finalGiven && s->engine->available() < 0); }

void RubberBandEngine::FreeStream(Stream* s) { delete s; }

} // namespace xstretch_v1_2
