#include "components/pitch/SpliceStretch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "components/pitch/SpliceIO.h"
#include "components/pitch/SpliceSizes.h"
#include "framework/DenormalGuard.h"
#include "vec/Vector.h"

namespace kwc::components {

namespace {

// 16.16 fixed point: the crossfade ramps run from 0 to kUnity.
constexpr std::uint64_t kUnity = 65536;

bool UsableFactor(double r) { return std::isfinite(r) && r > 0.0; }

// The stretch factor reached `offset` frames into a gliding selection of
// `duration` frames, between the amounts a and b, interpolated in float.
float Reached(double a, double b, const VaryingSpeedSettings& s, std::int64_t first) {
    return static_cast<float>(a + (b - a) / static_cast<double>(s.duration) *
                                      static_cast<double>(first - s.selectionStart));
}

// Crossfade gains: ramps of `length` samples growing from 0 and falling from 1
// by kUnity / length per sample, the step kept with 16 fractional bits.
struct SpliceFades {
    explicit SpliceFades(std::int32_t length) : in(static_cast<std::size_t>(length)), out(in.size()) {
        if (length <= 0) return;
        const std::uint64_t step = (kUnity << 16) / static_cast<std::uint64_t>(length);
        std::uint64_t rising = 0, falling = kUnity << 16;
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<float>(rising >> 16) / static_cast<float>(kUnity);
            out[i] = static_cast<float>(falling >> 16) / static_cast<float>(kUnity);
            rising += step;
            falling -= step;
        }
    }
    std::vector<float> in, out;
};

} // namespace

double PitchRatio(double semitones) {
    return static_cast<double>(static_cast<float>(std::exp(semitones * std::log(2.0) / 12.0)));
}

StretchFactors SpliceFactors(const SpliceSettings& s, std::int64_t first) {
    const bool inside = s.gliding && first > s.selectionStart && s.duration > 0;
    StretchFactors f;
    if (s.preservePitch) {
        f.initial = (inside ? Reached(s.initialStretch, s.finalStretch, s, first) : s.initialStretch) / 100.0;
        f.final = s.finalStretch / 100.0;
    } else {
        f.initial = PitchRatio(inside ? Reached(s.pitchShift, s.finalPitchShift, s, first) : s.pitchShift);
        f.final = PitchRatio(s.finalPitchShift);
    }
    if (!s.gliding) f.final = f.initial;
    return f;
}

std::int64_t SplicedLength(const StretchFactors& f, std::int64_t inputFrames) {
    return static_cast<std::int64_t>(
        std::trunc(static_cast<double>(inputFrames) * (f.initial + f.final) / 2.0 + 0.5));
}

int SpliceStretch(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
                  std::int64_t outputLength, SpliceRoute route) {
    SpliceIO io(engine, route);
    const std::int32_t channels = io.Channels();
    const std::int64_t inputFrames = last - first + 1;
    if (channels < 1 || channels > dsp::kMaxChannels || settings.sampleRate <= 0 || inputFrames <= 0) return 0;
    const StretchFactors f = SpliceFactors(settings, first);
    if (!UsableFactor(f.initial) || !UsableFactor(f.final)) return 0;
    const std::int64_t total = outputLength > 0 ? outputLength : SplicedLength(f, inputFrames);
    if (total <= 0) return 0;
    DenormalGuard denormals;

    const LowSplice splice = LowPrecisionSplice(settings, channels);
    const std::int32_t period = splice.period, fade = splice.fade;
    const std::int64_t segments = inputFrames / period;
    const double slope = (f.final - f.initial) / static_cast<double>(inputFrames);
    const auto outputAt = [&](double x) { return f.initial * x + slope * x * x / 2.0; };

    // Per channel: the faded tail of the last segment, then a segment with
    // the frames after it (up to 2 x period + fade for the last one), and the
    // remainder after the last segment's frames (up to a period).
    const std::int64_t stride = 2 * std::int64_t(fade) + 3 * std::int64_t(period) + 2;
    std::vector<float> block;
    try {
        block.assign(static_cast<std::size_t>(stride * channels), 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const SpliceFades fades(fade);
    float* base[dsp::kMaxChannels];
    for (std::int32_t c = 0; c < channels; ++c) base[c] = block.data() + c * stride;
    const ChannelsAt segment(base, channels, fade);

    std::int64_t out = 0;
    if (segments == 0) {
        // Shorter than a splice: the selection comes through as it is, and
        // what follows it when the stretch asks for more frames.
        const ChannelsAt passing(base, channels, fade + period);
        while (out < total) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(period, total - out));
            io.Read(passing.at, first + out, n);
            io.Write(passing.at, n);
            out += n;
            if (!io.Going()) return 0;
        }
        io.Finish(last);
        return 0;
    }

    bool firstRead = true;
    // The input frame at index `fade` of the block, and the end of what the
    // block holds of the input from there.
    std::int64_t blockStart = first;
    std::int64_t held = fade;
    // The block index after the last frame written.
    std::int64_t writtenEnd = fade;
    for (std::int64_t k = 0; k < segments; ++k) {
        const std::int64_t from = first + k * period;
        const bool lastSegment = k == segments - 1;
        std::int64_t target = static_cast<std::int64_t>(std::trunc(outputAt(double((k + 1) * period)))) - 1;
        if (lastSegment && target < total - period) target = total - period;
        const std::int64_t limit = std::min(target, total);
        // The last segment runs to the end of the selection.
        const auto readCount = static_cast<std::int32_t>(lastSegment ? last - from + fade : fade + period);
        for (int pass = 1; out < limit; ++pass) {
            const bool reading = pass <= 2;
            if (reading) {
                io.Read(segment.at, from, readCount);
                blockStart = from;
                held = fade + readCount;
                for (std::int32_t c = 0; c < channels; ++c) {
                    float* x = segment.at[c];
                    if (!firstRead) vec::Multiply(x, fades.in.data(), x, fade);
                    vec::Add(x, base[c], x, fade);
                }
                firstRead = false;
            }
            std::int64_t n = reading ? readCount - fade : period;
            n = std::min(n, total - out);
            io.Write(segment.at, static_cast<std::int32_t>(n));
            out += n;
            writtenEnd = fade + n;
            if (reading)
                for (std::int32_t c = 0; c < channels; ++c)
                    vec::Multiply(base[c] + readCount, fades.out.data(), base[c], fade);
        }
        if (!io.Going()) return 0;
    }

    if (out < total) {
        // The segments leave at most a period: the input that follows the
        // last frame written, so that the end goes on without a jump.
        const auto rest = static_cast<std::int32_t>(std::min<std::int64_t>(total - out, period));
        const std::int64_t needed = writtenEnd + rest;
        if (needed > held) {
            const ChannelsAt after(base, channels, held);
            io.Read(after.at, blockStart + held - fade, static_cast<std::int32_t>(needed - held));
        }
        const ChannelsAt remainder(base, channels, writtenEnd);
        io.Write(remainder.at, rest);
    }
    io.Finish(last);
    return 0;
}

} // namespace kwc::components
