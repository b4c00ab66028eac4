/*
 * Plays a range of input at a speed that may change on the way, and passes the result to the
 * engine's writer in blocks. The stretch percentages become speeds, the speeds fix the total
 * output length, and one resampler then produces that total piece by piece. Everything that can be
 * refused is checked before the first write, except a failed read, which ends the loop early.
 */
#include "components/pitch/VaryingSpeed.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "components/pitch/RESAMP.h"

namespace kwc::components {

namespace {

// The work buffer holds about 244000 bytes of output, a tenth of it per block.
constexpr std::int32_t kWorkBytes = 244000;

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

std::int32_t Quality(double precision) { return precision >= 1.5 ? 4 : precision >= 0.8 ? 2 : 0; }

} // namespace

std::int64_t VaryingSpeedOutputFrames(double s0, double s1, std::int64_t inputFrames) {
    // The input length times the mean of the two inverse speeds, rounded to the nearest frame:
    // 1000 frames from speed 1 to 0.5 give 1000 x (1 + 2) / 2 = 1500.
    return static_cast<std::int64_t>(std::trunc((1.0 / s1 + 1.0 / s0) * static_cast<double>(inputFrames) * 0.5 + 0.5));
}

std::int64_t RenderVaryingSpeed(ResamplerEngine& engine, const VaryingSpeedSettings& settings, std::int64_t first,
                                std::int64_t last) {
    const std::int32_t channels = engine.GetChannelCount();
    if (channels < 1 || channels > RESAMP::kMaxChannels) return 0;
    if (!PositiveFinite(settings.initialStretch) || !PositiveFinite(settings.finalStretch)) return 0;
    const std::int64_t inputFrames = last - first + 1;
    if (inputFrames <= 0) return 0;

    const bool useLattice = !settings.previewing && settings.constantVowels;
    // Four bytes per float sample: two channels give 244000 / 8 / 10 = 3050 frames.
    const std::int32_t block = kWorkBytes / (4 * channels) / 10;

    // Speed is the inverse of stretch: 200 percent plays at 0.5 input frames per output frame.
    double s0 = 100.0 / settings.initialStretch;
    double s1 = 100.0 / settings.finalStretch;
    if (!settings.gliding) {
        s1 = s0;
    } else if (first > settings.selectionStart && settings.duration > 0) {
        // A pass that starts inside the selection starts at the stretch reached there.
        const float reached = static_cast<float>(
            settings.initialStretch + (settings.finalStretch - settings.initialStretch) /
                                          static_cast<double>(settings.duration) *
                                          static_cast<double>(first - settings.selectionStart));
        // Gliding from 100 to 200 percent over 1000 frames, a start 500 frames in reaches 150. The
        // check is repeated because a start beyond the duration can carry the line to zero or
        // below.
        if (!(reached > 0.0f) || !std::isfinite(reached)) return 0;
        s0 = 100.0 / static_cast<double>(reached);
    }

    const std::int64_t total = VaryingSpeedOutputFrames(s0, s1, inputFrames);
    if (total <= 0) return 0;
    const auto blk = static_cast<std::int32_t>(std::min<std::int64_t>(total, block));

    RESAMP resampler;
    std::vector<float> work;
    try {
        work.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(blk), 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!resampler.InitForReading(engine, Quality(settings.precision), s0, s1, first,
                                  static_cast<double>(inputFrames), blk, false, useLattice))
        return 0;
    float* buffers[RESAMP::kMaxChannels];
    for (std::int32_t c = 0; c < channels; ++c) buffers[c] = work.data() + static_cast<std::size_t>(c) * blk;
    resampler.PrimeForReading(engine, first);

    std::int64_t made = 0;
    while (made < total) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(blk, total - made));
        // A refused read has nothing to write.
        if (resampler.Read(engine, buffers, first + made, n) != n) break;
        engine.WriteOutput(buffers, n);
        made += n;
        // Checked after counting, so the answer includes a block the writer may have dropped
        // because the run had just ended.
        if (!engine.IsWriting()) break;
    }
    return made;
}

} // namespace kwc::components
