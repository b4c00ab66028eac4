/*
 * Shifts pitch by pairing a splicing stretch with a resampler whose factor is the inverse, so that
 * the two changes of length cancel. Going up, the splicer stretches first and writes into the
 * resampler; going down, the splicer reads a selection the resampler has already lengthened.
 * RenderSplicing picks the direction and precision, and uses the low-precision method when the
 * precise one refuses. Settings are copied before they are altered, so the caller's stay
 * unchanged.
 */
#include "components/pitch/PitchSplice.h"

#include <algorithm>
#include <cmath>

#include "components/pitch/RESAMP.h"
#include "components/pitch/SpliceSizes.h"

namespace kwc::components {

namespace {

// The step at 0.8 is also where RenderSplicing turns to the precise methods. After a refusal the
// low-precision method still resamples at 2 or 4, since the precision itself has not changed.
std::int32_t Quality(double precision) { return precision >= 1.5 ? 4 : precision >= 0.8 ? 2 : 0; }

// What the pitch methods share: the frequency ratios at both ends, the
// resampler's interpolation and lattice, and the low-precision splice sizes.
struct PitchPlan {
    // The ratios are taken with preservePitch off, the setting Up and Down also give the splicer,
    // so that both halves work from the same factors. The splice sizes use the settings as they
    // came.
    PitchPlan(const ResamplerEngine& engine, const SpliceSettings& s, std::int64_t first) {
        SpliceSettings pitch = s;
        pitch.preservePitch = false;
        const StretchFactors f = SpliceFactors(pitch, first);
        p0 = f.initial;
        p1 = f.final;
        useLattice = !s.previewing && s.constantVowels;
        q = Quality(s.precision);
        channels = engine.GetChannelCount();
        splice = LowPrecisionSplice(s, channels);
    }
    // Guards the divisions 1 / p0 and 1 / p1 and the division by the channel count; each caller
    // checks it before using the plan.
    bool Usable() const { return std::isfinite(p0) && p0 > 0.0 && std::isfinite(p1) && p1 > 0.0 && channels > 0; }
    // Frames of the lengthened selection that pitch down splices back.
    std::int64_t Lengthened(std::int64_t inputFrames) const {
        // Divides by the mean ratio and rounds to the nearest frame: 1000 frames with both ratios
        // 0.5 give 1000 / 1.0 x 2 + 0.5 = 2000.5, so 2000.
        return static_cast<std::int64_t>(std::trunc(static_cast<double>(inputFrames) / (p0 + p1) * 2.0 + 0.5));
    }

    double p0 = 1.0, p1 = 1.0;
    bool useLattice = false;
    std::int32_t q = 0;
    std::int32_t channels = 0;
    LowSplice splice;
};

using Splicer = int (*)(ResamplerEngine&, const SpliceSettings&, std::int64_t, std::int64_t, std::int64_t,
                        SpliceRoute);

// Stretch by p, then push through the resampler.
int Up(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
       std::int64_t outputLength, std::int32_t extra, const PitchPlan& plan, Splicer splicer) {
    // Lives on this stack frame, so the pointer in the route is good only for the duration of the
    // splicer's call.
    RESAMP resampler;
    if (!resampler.InitForWriting(engine, plan.q, 1.0 / plan.p0, 1.0 / plan.p1, first,
                                  static_cast<double>(last - first + 1), extra, true, plan.useLattice))
        return 0;
    SpliceSettings pitch = settings;
    pitch.preservePitch = false;
    return splicer(engine, pitch, first, last, outputLength, {&resampler, false});
}

// Lengthen through the resampler, then stretch back by p.
int Down(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t outputLength,
         std::int64_t lengthened, std::int32_t extra, const PitchPlan& plan, Splicer splicer) {
    // A very short selection can round to no frames at all, which leaves nothing to splice.
    if (lengthened <= 0) return 0;
    RESAMP resampler;
    if (!resampler.InitForReading(engine, plan.q, 1.0 / plan.p0, 1.0 / plan.p1, first,
                                  static_cast<double>(lengthened), extra, true, plan.useLattice))
        return 0;
    // Must come after InitForReading and before the splicer asks for its first frame.
    resampler.PrimeForReading(engine, first);
    SpliceSettings pitch = settings;
    pitch.preservePitch = false;
    // The last frame is inclusive: first 100 and 2000 lengthened frames end at 2099. True marks
    // the resampler as the source, where Up passes false for a destination.
    return splicer(engine, pitch, first, first - 1 + lengthened, outputLength, {&resampler, true});
}

} // namespace

int PitchUp(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
            std::int64_t outputLength) {
    const PitchPlan plan(engine, settings, first);
    if (!plan.Usable() || last < first) return 0;
    // Room for the fade and two periods, each with a margin of 25: a fade of 100 and a period of
    // 400 give 950. PitchDown reserves one period, giving 550.
    const std::int32_t extra = plan.splice.fade + (plan.splice.period + 25) * 2;
    return Up(engine, settings, first, last, outputLength, extra, plan, SpliceStretch);
}

// Answers kSpliceRefused where PitchUp answers 0, which lets RenderSplicing try the other method.
// The window size is turned from bytes into frames at four bytes per channel; Usable has already
// ruled out zero channels.
int PitchUpPrecise(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
                   std::int64_t outputLength) {
    const PitchPlan plan(engine, settings, first);
    if (!plan.Usable() || last < first) return kSpliceRefused;
    return Up(engine, settings, first, last, outputLength, kSpliceWindowBytes / (4 * plan.channels) + 50, plan,
              SpliceStretchPrecise);
}

int PitchDown(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
              std::int64_t outputLength) {
    const PitchPlan plan(engine, settings, first);
    if (!plan.Usable() || last < first) return 0;
    return Down(engine, settings, first, outputLength, plan.Lengthened(last - first + 1),
                plan.splice.period + 50 + plan.splice.fade, plan, SpliceStretch);
}

int PitchDownPrecise(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first,
                     std::int64_t last, std::int64_t outputLength) {
    const PitchPlan plan(engine, settings, first);
    if (!plan.Usable() || last < first) return kSpliceRefused;
    // The high-precision splicer's window for the lengthened selection sizes
    // the resampler's blocks.
    const std::int64_t lengthened = plan.Lengthened(last - first + 1);
    const double mean = (plan.p0 + plan.p1) / 2.0;
    // Without a requested length the target is the lengthened selection times the mean ratio,
    // which comes back to about the original: 2000 x 0.5 gives 1000.
    const std::int64_t total =
        outputLength > 0 ? outputLength : static_cast<std::int64_t>(std::trunc(lengthened * mean + 0.5));
    PreciseWindows placed;
    // The windows are placed here just to size the resampler; if they do not fit, the refusal
    // comes before any resampler is set up.
    if (!PlacePreciseWindows(settings, total, mean, plan.channels, placed)) return kSpliceRefused;
    const std::int32_t extra = PreciseSearchSpan(placed) + 50 + placed.width;
    return Down(engine, settings, first, outputLength, lengthened, extra, plan, SpliceStretchPrecise);
}

int RenderSplicing(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
                   std::int64_t outputLength) {
    const bool precise = settings.precision >= 0.8;
    if (settings.preservePitch) {
        // Any answer other than a refusal ends here as 0; after a refusal the low-precision
        // splicer does the work.
        if (precise && SpliceStretchPrecise(engine, settings, first, last, outputLength) != kSpliceRefused) return 0;
        return SpliceStretch(engine, settings, first, last, outputLength);
    }
    // A shift of exactly 0 takes the downward route.
    const bool up = settings.pitchShift > 0.0;
    if (precise) {
        const int answer = up ? PitchUpPrecise(engine, settings, first, last, outputLength)
                              : PitchDownPrecise(engine, settings, first, last, outputLength);
        if (answer != kSpliceRefused) return answer;
    }
    return up ? PitchUp(engine, settings, first, last, outputLength)
              : PitchDown(engine, settings, first, last, outputLength);
}

} // namespace kwc::components
