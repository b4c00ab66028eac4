/*
 * Produces output frames by stepping a fractional input position through a sliding window of
 * history, which Read fills with blocks pulled from the engine and Write and Flush fill with
 * pushed frames. On both paths Generate interpolates while the position lies within the new span,
 * then ShiftHistory and the advance of inputOrigin restore the rule that history index margin
 * stands for input frame inputOrigin. Init must succeed first, and PrimeForReading must come
 * before the first Read. The position, the output numbering and the lattices carry over between
 * blocks, so one Init serves one forward pass, either pulled or pushed.
 */
#include "components/pitch/RESAMP.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/common/WindowedSinc.h"
#include "framework/DenormalGuard.h"
#include "vec/Vector.h"

namespace kwc::components {

namespace {

constexpr std::int32_t kPhases = kResamplingSincPhases;
constexpr std::int32_t kReadSpare = 5000;
// Must cover the margin, at most 290 at q = 5: while priming, Push may start writing at index 3 x
// margin - 1, and a whole block still has to fit behind it.
constexpr std::int32_t kWriteSpare = 500;
constexpr std::int32_t kReadBlockExtra = 200;
constexpr double kWriteBlockExtra = 500.0;
// No buffer of a pass holds more frames per channel than this.
constexpr std::int64_t kMostFrames = std::int64_t(1) << 22;

// Ratios beyond these would take a block of input for every few output frames
// or leave blocks with none: far past any pitch or speed a user can ask for.
constexpr double kMostRatio = 64.0;

// NaN fails both comparisons, so it is refused along with zero and negative ratios.
bool UsableRatio(double v) { return v >= 1.0 / kMostRatio && v <= kMostRatio; }

// A non-finite input sample is read as silence.
void Sanitize(float* samples, std::int32_t count) {
    // A single NaN would otherwise stay in the lattice's running energy for the rest of the pass.
    for (std::int32_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

} // namespace

RESAMP::RESAMP() = default;
RESAMP::~RESAMP() = default;

bool RESAMP::InitForReading(ResamplerEngine& engine, std::int32_t q, double r0, double r1, std::int64_t first,
                            double frames, std::int32_t extra, bool timedByOutput, bool lattice) {
    return Init(engine, q, r0, r1, first, frames, std::int64_t(extra) + kReadBlockExtra, kReadSpare, 3,
                timedByOutput, lattice);
}

bool RESAMP::InitForWriting(ResamplerEngine& engine, std::int32_t q, double r0, double r1, std::int64_t first,
                            double frames, std::int32_t extra, bool timedByOutput, bool lattice) {
    return Init(engine, q, r0, r1, first, frames, static_cast<std::int64_t>(extra + kWriteBlockExtra), kWriteSpare,
                4, timedByOutput, lattice);
}

bool RESAMP::Init(ResamplerEngine& engine, std::int32_t q, double r0, double r1, std::int64_t first,
                  double frames, std::int64_t block, std::int32_t historySpare, std::int32_t capacityFactor,
                  bool timedByOutput, bool lattice) {
    // Zero marks the object unusable until the last step of Init, so an early return leaves
    // PrimeForReading, Read, Write and Flush doing nothing.
    channels = 0;
    const std::int32_t count = engine.GetChannelCount();
    if (count < 1 || count > kMaxChannels || q < 0 || q > kMaxQuality) return false;
    // Generate keeps its kernel in a fixed array of kMaxBlendedTaps + 1 weights, which the longest
    // kernel must fit.
    static_assert(16 * kMaxQuality <= kMaxBlendedTaps);
    if (!UsableRatio(r0) || !UsableRatio(r1) || !(std::isfinite(frames) && frames > 0.0)) return false;
    if (block < 1 || block > kMostFrames) return false;

    const std::int32_t newTaps = 16 * q;
    // Rounded down to an even number: q = 0 gives 50, q = 1 gives 98 and q = 5 gives 290. It
    // always exceeds the interpolation's reach on either side of a position.
    const std::int32_t newMargin = (3 * newTaps + 50) & ~1;
    // Margin frames of past, the block, margin frames of look-ahead, and the spare.
    const std::int64_t newHistory = block + historySpare + 2 * newMargin;
    // Sized by the ratio that makes the most output: the largest when ratios count output per
    // input, the smallest when they are speeds. For reading with a block of 1000 and output-timed
    // ratios 1 and 2, this is 3 x 2000 = 6000 frames per channel. The 1.0 keeps room for a block's
    // worth of frames even when less comes out.
    const double capacity =
        timedByOutput ? capacityFactor * std::trunc(static_cast<double>(block) * std::max({r0, r1, 1.0}))
                      : 3.0 * std::trunc(static_cast<double>(block) / std::min({r0, r1, 1.0}));
    if (!(capacity >= 1.0) || capacity > static_cast<double>(kMostFrames)) return false;

    const auto perChannel = [count](std::int64_t n) { return static_cast<std::size_t>(n) * std::size_t(count); };
    try {
        if (newTaps > 0) {
            // One row more than the phases, left at zero.
            sincTable.assign(static_cast<std::size_t>(kPhases + 1) * newTaps, 0.0f);
            BuildSincTable(kPhases, newTaps, sincTable.data(), kResamplingSinc);
        } else {
            sincTable.clear();
        }
        // The zeros matter when pushing: the first margin frames are never written and serve as
        // the silence before the signal.
        history.assign(perChannel(newHistory), 0.0f);
        output.assign(perChannel(static_cast<std::int64_t>(capacity)), 0.0f);
        tail.assign(perChannel(newMargin), 0.0f);
        if (lattice)
            for (std::int32_t c = 0; c < count; ++c)
                if (!lattices[c].Reset(RLS::kOrder, 2 * newMargin + 1)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }

    useLattice = lattice;
    outputTimed = timedByOutput;
    start = first;
    priming = true;
    primed = 0;
    taps = newTaps;
    margin = newMargin;
    // The sinc kernel reaches half its taps and one more frame ahead; Catmull-Rom reads two frames
    // past the integer position.
    lookAhead = taps > 0 ? taps / 2 + 1 : 2;
    length = frames;
    blockLength = static_cast<std::int32_t>(block);
    historyLength = static_cast<std::int32_t>(newHistory);
    inputOrigin = first;
    ratio0 = r0;
    ratio1 = r1;
    inputPosition = static_cast<double>(first);
    // In both timings it is the inverse ratio that changes linearly. From 1 to 2 over 1000 frames
    // the slope is (0.5 - 1) / 1000 = -0.0005 per frame.
    slope = (1.0 / r1 - 1.0 / r0) / frames;
    // The double reciprocal repeats what Step computes for a speed at slope 0, so the shortcut
    // gives the same rounding as the full formula.
    constantStep = timedByOutput ? 1.0 / r0 : 1.0 / (1.0 / r0);
    outputCapacity = static_cast<std::int32_t>(capacity);
    // Channels lie one after another in each buffer. These pointers hold until the next Init
    // reassigns the vectors.
    for (std::int32_t c = 0; c < count; ++c) {
        historyChannels[c] = history.data() + static_cast<std::size_t>(c) * historyLength;
        outputChannels[c] = output.data() + static_cast<std::size_t>(c) * outputCapacity;
        tailChannels[c] = tail.data() + static_cast<std::size_t>(c) * margin;
    }
    cacheCount = 0;
    cacheStart = first;
    channels = count;
    return true;
}

// For output-timed ratios the step depends on the output frame number alone; for speeds it depends
// on inputPosition, which Generate must therefore store before calling.
double RESAMP::Step(std::int64_t outputFrame) const {
    // The next frame's position waits on this: keep a constant ratio cheap.
    if (slope == 0.0) return constantStep;
    // Beyond `length` frames the ratio holds at ratio1: a step that kept
    // changing there could reach zero or turn negative.
    if (outputTimed)
        return 1.0 / ratio0 + std::clamp(static_cast<double>(outputFrame - start), 0.0, length) * slope;
    // With speeds 1 to 2 over 1000 input frames, frame 500 gives 1 / (1 - 0.25), about 1.33 input
    // frames per output frame.
    return 1.0 / (1.0 / ratio0 + std::clamp(inputPosition - static_cast<double>(start), 0.0, length) * slope);
}

// The step moves steadily from one end value to the other, so the shorter of the two bounds it.
// With output-timed ratios 1 and 2, 1000 input frames give at most 1000 / 0.5 + 2 = 2002.
std::int64_t RESAMP::MostFramesFor(std::int64_t inputFrames) const {
    const double shortest = outputTimed ? std::min(1.0 / ratio0, 1.0 / ratio1) : std::min(ratio0, ratio1);
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(inputFrames) / shortest)) + 2;
}

std::int32_t RESAMP::Generate(std::int32_t inputFrames, std::int32_t at) {
    // Locals, so the loop need not reload them after every store.
    const float* table = sincTable.empty() ? nullptr : sincTable.data();
    const std::int32_t count = channels, window = taps + 1, room = outputCapacity - at;
    const bool lattice = useLattice;
    const std::int64_t origin = inputOrigin - margin;
    const double end = static_cast<double>(inputOrigin + inputFrames);
    // The last step of a block usually lands beyond its end; that position carries over, so no
    // fraction is lost at a block boundary.
    double position = std::max(inputPosition, static_cast<double>(inputOrigin));
    float weights[kMaxBlendedTaps + 1];
    std::int32_t made = 0;
    while (position < end && made < room) {
        const double whole = std::floor(position);
        const float frac = static_cast<float>(position - whole);
        // A position equal to inputOrigin maps to index margin, leaving margin frames before it
        // for the kernel.
        const auto index = static_cast<std::int32_t>(static_cast<std::int64_t>(whole) - origin);
        // Every channel reads at the same position: one kernel serves them all.
        const int start = table ? index + BlendSincKernel(frac, table, kPhases, taps, weights) : 0;
        for (std::int32_t c = 0; c < count; ++c) {
            float* h = historyChannels[c];
            // Every sample the interpolation reads has been whitened.
            if (lattice) lattices[c].AnalyzeThrough(h, index + lookAhead);
            float v = table ? vec::DotProductSingle(weights, h + start, window) : CatmullRom(frac, h + index);
            // The inverse lattice has memory, so it must run exactly once per output frame and in
            // order.
            if (lattice) v = lattices[c].Synthesize(v);
            outputChannels[c][at + made] = v;
        }
        inputPosition = position;
        // cacheStart + at + made is the absolute number of the frame just made, which keeps the
        // glide continuous across blocks.
        const double s = Step(cacheStart + at + made);
        position += s;
        ++made;
        if (lattice)
            for (std::int32_t c = 0; c < count; ++c) lattices[c].AdvanceSynthesis(s);
        // A zero or NaN step would never move the position forward.
        if (!(s > 0.0)) break;
    }
    inputPosition = position;
    return made;
}

void RESAMP::ReadHistory(ResamplerEngine& engine, std::int64_t position, std::int32_t at, std::int32_t count) {
    float* buffers[kMaxChannels];
    for (std::int32_t c = 0; c < channels; ++c) buffers[c] = historyChannels[c] + at;
    engine.ReadInput(buffers, position, count);
    for (std::int32_t c = 0; c < channels; ++c) Sanitize(buffers[c], count);
}

// Keeps the 2 x margin frames that follow the dropped ones: the past and the look-ahead of the
// next block.
void RESAMP::ShiftHistory(std::int32_t count) {
    if (count <= 0) return;
    for (std::int32_t c = 0; c < channels; ++c) {
        float* h = historyChannels[c];
        if (useLattice) {
            // Frames leave the history only once the lattice has seen them, so
            // its coefficient ring stays in step with the input.
            lattices[c].AnalyzeThrough(h, count - 1);
            lattices[c].ShiftHistory(count);
        }
        vec::Copy(h + count, h, 2 * margin);
    }
}

void RESAMP::PrimeForReading(ResamplerEngine& engine, std::int64_t first) {
    if (channels == 0) return;
    // Together with the read below this fills the first 2 x margin frames, so Read can append its
    // first block at index 2 x margin.
    for (std::int32_t c = 0; c < channels; ++c) vec::Zero(historyChannels[c], margin);
    ReadHistory(engine, first, margin, margin);
}

std::int32_t RESAMP::Read(ResamplerEngine& engine, float* const* destination, std::int64_t position,
                          std::int32_t count) {
    if (channels == 0 || !destination || count <= 0 || position < cacheStart) return 0;
    DenormalGuard denormals;
    // Each turn makes one block more. Frames before the requested position are discarded, so a
    // caller may skip forward but still pays for generating what it skips.
    while (cacheStart + cacheCount < position + count) {
        const std::int64_t end = cacheStart + cacheCount;
        if (position >= end) {
            cacheStart = end;
            cacheCount = 0;
        } else {
            // The request overlaps the cache: its held part moves to the front and new frames are
            // appended after it.
            const auto kept = static_cast<std::int32_t>(end - position);
            const auto from = static_cast<std::int32_t>(position - cacheStart);
            for (std::int32_t c = 0; c < channels; ++c)
                vec::Copy(outputChannels[c] + from, outputChannels[c], kept);
            cacheStart = position;
            cacheCount = kept;
        }
        // Checked before any input is read, because Generate stops when the room runs out and the
        // rest of the block's input would be lost.
        if (cacheCount + MostFramesFor(blockLength) > outputCapacity) return 0;
        ReadHistory(engine, inputOrigin + margin, 2 * margin, blockLength);
        const std::int32_t made = Generate(blockLength, cacheCount);
        ShiftHistory(blockLength);
        cacheCount += made;
        inputOrigin += blockLength;
    }
    const auto from = static_cast<std::int32_t>(position - cacheStart);
    for (std::int32_t c = 0; c < channels; ++c) vec::Copy(outputChannels[c] + from, destination[c], count);
    return count;
}

std::int32_t RESAMP::Write(ResamplerEngine& engine, const float* const* source, std::int32_t count) {
    if (channels == 0 || !source || count <= 0) return 0;
    DenormalGuard denormals;
    std::int32_t made = 0;
    // In pieces the history has room for, however much a caller pushes at once.
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t n = std::min(count - done, blockLength);
        made += Push(engine, source, done, n, false);
        done += n;
    }
    return made;
}

std::int32_t RESAMP::Push(ResamplerEngine& engine, const float* const* source, std::int32_t offset,
                          std::int32_t count, bool finishing) {
    // During priming, frames gather behind the margin of silence; afterwards the window always
    // holds 2 x margin frames and new ones follow them.
    const std::int32_t at = priming ? margin + primed : 2 * margin;
    for (std::int32_t c = 0; c < channels; ++c) {
        vec::Copy(source[c] + offset, historyChannels[c] + at, count);
        Sanitize(historyChannels[c] + at, count);
    }
    std::int32_t consumed = count;
    if (priming) {
        primed += count;
        // A signal shorter than the priming still comes out when it is flushed.
        if (primed < 2 * margin && !finishing) return 0;
        priming = false;
        // Holds the last margin frames back as look-ahead. With a margin of 98, pushes of 150 and
        // 100 frames prime 250, so 152 are consumed and 196 stay in the window.
        consumed = std::max(primed - margin, 0);
        primed = 0;
    }
    const std::int32_t made = consumed > 0 ? Generate(consumed, 0) : 0;
    ShiftHistory(consumed);
    engine.WriteOutput(outputChannels, made);
    inputOrigin += consumed;
    cacheCount += made;
    // Advancing the numbering keeps Step's glide right for the next push, which generates from
    // index 0 again.
    cacheStart += made;
    return made;
}

void RESAMP::Flush(ResamplerEngine& engine, std::int64_t last) {
    if (channels == 0) return;
    DenormalGuard denormals;
    engine.ReadInput(tailChannels, last, margin);
    for (std::int32_t c = 0; c < channels; ++c) Sanitize(tailChannels[c], margin);
    // These frames only push the held-back ones out. If priming never ended, consumed equals the
    // number of frames written so far, so a short signal comes out whole.
    Push(engine, tailChannels, 0, margin, true);
}

} // namespace kwc::components
