/*
 * Stretches a selection by taking overlapping windows of one width from the input and adding them
 * at even spacing into the output. The input place of a window follows a stretch factor that moves
 * linearly from the initial to the final one. Within a search span the window is then shifted so
 * that its start resembles the tail of the window before, and the two are crossfaded. The sums
 * collect in an accumulator whose finished front is written out from time to time, so the windows
 * have to be handled in output order.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "components/pitch/SpliceCorrelator.h"
#include "components/pitch/SpliceIO.h"
#include "components/pitch/SpliceSizes.h"
#include "components/pitch/SpliceStretch.h"
#include "framework/DenormalGuard.h"
#include "vec/Vector.h"

namespace kwc::components {

namespace {

constexpr std::int32_t kAccumulatorBytes = 280000;
// A continuation found near the predicted offset that is at least this
// similar is kept without a full search.
constexpr double kGoodSimilarity = 0.95;
// Offsets tried on each side of the predicted one.
constexpr std::int32_t kRefineReach = 3;
// The last windows search ever shorter spans, so the end is found precisely.
constexpr std::int64_t kNarrowingWindows = 6;

// 2 <C, B> / (<C, C> + <B, B>) over `length` samples summed over the
// channels: 1 when the window continues the reference exactly, 0 for silence.
double Similarity(const float* const* reference, const float* const* window, std::int32_t channels,
                  std::int64_t offset, std::int32_t length) {
    // A difference in level lowers the score as well as a difference in shape: a window that is
    // exactly twice the reference gives 2 * 2 / (1 + 4) = 0.8.
    double cross = 0.0, energy = 0.0;
    for (std::int32_t c = 0; c < channels; ++c) {
        const float* b = window[c] + offset;
        cross += vec::DotProduct(reference[c], b, length);
        energy += double(vec::DotProductSingle(reference[c], reference[c], length)) +
                  double(vec::DotProductSingle(b, b, length));
    }
    return energy > 0.0 ? 2.0 * cross / energy : 0.0;
}

// Linear ramps over `length` samples: in from 0 by k / length, out the mirror.
void FadeIn(float* x, std::int32_t length) {
    for (std::int32_t k = 0; k < length; ++k) x[k] = static_cast<float>(x[k] * (double(k) / length));
}
// The pointer is one past the last sample, which is scaled by 0. A length of 4 leaves the factors
// 0.75, 0.5, 0.25, 0 in playing order.
void FadeOutEnd(float* end, std::int32_t length) {
    for (std::int32_t k = 0; k < length; ++k) end[-1 - k] = static_cast<float>(end[-1 - k] * (double(k) / length));
}

} // namespace

// Returns kSpliceRefused, before reading or writing a frame, for settings it cannot place windows
// for. A failed allocation, a stop on the way and a completed run all return 0.
int SpliceStretchPrecise(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first,
                         std::int64_t last, std::int64_t outputLength, SpliceRoute route) {
    SpliceIO io(engine, route);
    const std::int32_t channels = io.Channels();
    const std::int64_t inputFrames = last - first + 1;
    if (channels < 1 || channels > dsp::kMaxChannels || settings.sampleRate <= 0 || inputFrames <= 0)
        return kSpliceRefused;
    const StretchFactors f = SpliceFactors(settings, first);
    const double r0 = f.initial, r1 = f.final;
    if (!(std::isfinite(r0) && r0 > 0.0 && std::isfinite(r1) && r1 > 0.0)) return kSpliceRefused;

    const std::int32_t longest = kSpliceWindowBytes / (4 * channels);
    // Growth of the stretch factor per input frame. From 1 to 2 over 1000 frames it is 0.001, with
    // a mean of 1.5 and thus 1500 output frames.
    const double sigma = (r1 - r0) / static_cast<double>(inputFrames);
    const double mean = (r0 + r1) / 2.0;
    const std::int64_t total = outputLength > 0 ? outputLength : SplicedLength(f, inputFrames);
    PreciseWindows placed;
    if (!PlacePreciseWindows(settings, total, mean, channels, placed)) return kSpliceRefused;
    const std::int64_t windows = placed.count;
    const std::int32_t width = placed.width;
    const std::int32_t half = width / 2;
    const double overlap = placed.overlap;
    const bool finest = settings.precision >= 1.5;
    std::int32_t span = PreciseSearchSpan(placed);
    // Input too short for one and a half windows gets a span of 0, so that its windows all start
    // from the beginning of the selection and differ only by the offset found.
    const std::int64_t inputSpan = inputFrames > width + width / 2 ? inputFrames - half - width : 0;
    const std::int64_t outputSpan = total > width ? total - width : 0;
    // The first window starts at output frame 0 and the last one ends at the total. With 10000
    // frames, a width of 1000 and 19 windows the spacing is 9000 / 18 = 500, which leaves a
    // crossfade of 500.
    const double spacing = static_cast<double>(outputSpan) / static_cast<double>(windows - 1);
    std::int32_t crossfade = width - static_cast<std::int32_t>(spacing);
    if (crossfade <= 0) {
        const auto kept = static_cast<std::int32_t>((1.0 - overlap) * width);
        crossfade = std::max((width - kept) / 2, 0);
    }
    // The overlaps of neighbouring windows differ from the estimate by the
    // rounding of their places: the correlator is sized for the largest.
    const std::int32_t mostOverlap =
        std::min(width, std::max(crossfade, width - static_cast<std::int32_t>(spacing) + 1));

    // The size is in bytes for all channels together, at 4 bytes a sample: stereo gets 35000
    // frames per channel.
    const std::int32_t accumulatorLength = kAccumulatorBytes / (4 * channels);
    const std::int64_t windowLength = 2 * std::int64_t(width) + 40050;
    const std::int64_t referenceLength = 2 * std::int64_t(width) + 5000;
    std::vector<float> storage;
    std::unique_ptr<SpliceCorrelator> correlator;
    try {
        storage.assign(static_cast<std::size_t>((accumulatorLength + windowLength + referenceLength) * channels), 0.0f);
        correlator = std::make_unique<SpliceCorrelator>(span - 1, mostOverlap, channels);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!correlator->IsReady()) return 0;
    DenormalGuard denormals;
    float *accumulator[dsp::kMaxChannels], *window[dsp::kMaxChannels], *reference[dsp::kMaxChannels];
    for (std::int32_t c = 0; c < channels; ++c) {
        // Each channel owns one contiguous stretch of the storage: accumulator, then window, then
        // reference.
        accumulator[c] = storage.data() + c * (accumulatorLength + windowLength + referenceLength);
        window[c] = accumulator[c] + accumulatorLength;
        reference[c] = window[c] + windowLength;
    }

    const double weight = finest ? mean : 1.0;
    // Centre of a window in the output, rounded. Subtracting half gives its first frame, which is
    // 0 for the first window.
    const auto placeOut = [&](std::int64_t i) {
        return static_cast<std::int64_t>(std::trunc(static_cast<double>(i) * spacing + half + 0.5));
    };
    // Frames already written, the input place that would continue the last window without a jump,
    // and the jump made there. A negative delta means there is no jump to predict from.
    std::int64_t flushed = 0, expected = 0, delta = -1;
    double previousScore = 0.0;
    for (std::int64_t i = 0; i < windows; ++i) {
        const bool lastWindow = i == windows - 1;
        // Halves the span on each of the last windows but does not go below half a width: 4000
        // with a half of 500 becomes 2000, 1000, 500 and stays there.
        if (i >= windows - kNarrowingWindows) span = std::max(span / 2, half);

        // Where the window sits: its output place along the output, its input
        // place where the stretch law puts that output frame.
        const double y = static_cast<double>(i) * (static_cast<double>(inputFrames) * mean) /
                         static_cast<double>(windows - 1);
        // Solves y = r0 * x + sigma * x * x / 2 for the input frame x. With factors 1 to 2 over
        // 1000 frames, y = 750 gives (sqrt(2.5) - 1) / 0.001, about 581. A constant factor needs
        // its own branch because sigma would be the divisor, and the max stops rounding from
        // producing the root of a negative number.
        const double x = sigma == 0.0 ? y / r0 : (std::sqrt(std::max(r0 * r0 + 2.0 * sigma * y, 0.0)) - r0) / sigma;
        const auto in = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(inputSpan) * x / static_cast<double>(inputFrames) + half + 0.5));
        const std::int64_t out = placeOut(i);
        const std::int64_t outNext = placeOut(i + 1);

        if (half + out - flushed > longest) {
            // Nothing from this window on adds to frames before its own start, so those are final.
            // Moving the rest down puts the start of this window at index 0, and the zeroed tail
            // is ready for further sums.
            const std::int64_t n = out - flushed - half;
            io.Write(accumulator, static_cast<std::int32_t>(n));
            flushed += n;
            for (std::int32_t c = 0; c < channels; ++c) {
                vec::Copy(accumulator[c] + n, accumulator[c], accumulatorLength - n);
                vec::Zero(accumulator[c] + accumulatorLength - n, n);
            }
        }

        io.Read(window, first + in - half, width + 5 + span);
        // Frames shared with the next window. Zero or less means the windows do not touch; they
        // are then added without search or fades.
        std::int32_t lx = static_cast<std::int32_t>(std::min<std::int64_t>(width - (outNext - out), mostOverlap));
        const bool overlapping = lx > 0;
        std::int64_t b = 0;
        if (overlapping && i > 0) {
            std::int64_t found = -1;
            double score = -1.0;
            std::int64_t lowest = 0;
            if (delta >= 0) {
                // Around the offset that continues the last window's input.
                std::int64_t predicted = expected - in - delta;
                // Repeating the last jump may lead outside the span; dropping it leaves the offset
                // that continues the input directly.
                if (predicted < 0) predicted += delta;
                if (predicted > span) predicted -= delta;
                lowest = std::max<std::int64_t>(predicted - kRefineReach, 0);
                const std::int64_t highest = std::min<std::int64_t>(predicted + kRefineReach, span);
                // The upper end is excluded: a prediction of 10 tries 7 to 12.
                for (std::int64_t j = lowest; j < highest; ++j) {
                    const double q = Similarity(reference, window, channels, j, lx);
                    if (q > score) {
                        score = q;
                        found = j;
                    }
                }
            }
            // A best match at the lowest offset may be the flank of a better one further down, so
            // it does not count. Silence ends up here too, since its equal scores of 0 keep the
            // first offset tried.
            if (delta < 0 || found < 0 || found == lowest || (score < kGoodSimilarity && score < previousScore)) {
                found = correlator->FindBestOffset(window, reference, span - 1, lx, weight);
                score = Similarity(reference, window, channels, found, lx);
            }
            b = found;
            previousScore = score;
            for (std::int32_t c = 0; c < channels; ++c) FadeIn(window[c] + b, lx);
        }
        if (overlapping && !lastWindow) {
            // Must copy the tail before FadeOutEnd runs, and from the window, because the next
            // search compares against unfaded input.
            for (std::int32_t c = 0; c < channels; ++c) vec::Copy(window[c] + b + width - lx, reference[c], lx);
            // Uses the expected place from the previous window, so it has to come before the next
            // line replaces it. After the first window it is negative, which makes the second one
            // search in full.
            delta = expected - in - b;
            expected = width + in + b - lx;
        }

        const std::int64_t at = out - half - flushed;
        for (std::int32_t c = 0; c < channels; ++c) {
            vec::Add(accumulator[c] + at, window[c] + b, accumulator[c] + at, width);
            // Fades the accumulator rather than the window, so the next window can simply be added
            // on top.
            if (overlapping && !lastWindow) FadeOutEnd(accumulator[c] + at + width, lx);
        }
        if (!io.Going()) {
            io.Write(accumulator, static_cast<std::int32_t>(out - flushed + half));
            return 0;
        }
    }
    // What the accumulator holds up to the end, and silence should the
    // windows stop short of it.
    for (std::int64_t left = total - flushed; left > 0;) {
        // Only the first piece can hold sound; after it the accumulator is zeroed, and further
        // pieces are the silence that fills up the total.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, accumulatorLength));
        io.Write(accumulator, n);
        for (std::int32_t c = 0; c < channels; ++c) vec::Zero(accumulator[c], n);
        left -= n;
    }
    io.Finish(last);
    return 0;
}

} // namespace kwc::components
