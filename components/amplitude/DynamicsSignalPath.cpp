/*
 * Turns blocks of audio into level-controlled output. AllocateBuffers fixes the rate, channel
 * counts, filter length and ring size, and ApplySettings derives its coefficients from them, so a
 * new layout needs both calls in that order. Process cuts a block into chunks and takes each
 * through WriteInputs, Detect, ComputeGains and WriteOutputs, which pass their results on in
 * per-channel scratch buffers. The detector, level and gain states carry over between chunks, and
 * the write index moves on only after the four steps, so all of them measure their read positions
 * from the same point. There is no locking, so settings and processing must not overlap.
 */
#include "components/amplitude/DynamicsSignalPath.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/core/FiniteSamples.h"
#include "framework/LoadTimeTables.h"
#include "vec/Vector.h"

namespace kwc::components {

using namespace dynamics;

namespace {

constexpr float kFullScale = 32768.0f;
// Share of the old detector state kept per sample: 5 % makes the peak detector follow almost at
// once, while the 92 % below averages over roughly 12 samples.
constexpr float kPeakCoefficient = 0.05f;
constexpr float kRmsCoefficient = 0.92f;
// A steady input of 1.0 has a scaled mean square of 32768 squared, or 90.31 dB, and so reads about
// +1.23 dB in RMS mode; the peak detector reads 0 dB for it.
constexpr float kRmsOffsetDb = -89.08f;
constexpr float kLevelFloorDb = -200.0f;
constexpr float kInitialLevelDb = -96.0f;
constexpr float kTableStepsPerDb = 81.92f; // 8192 entries over 100 dB
// A detector sample beyond this (or not a number, from hostile input) is
// taken at this value, or as silence, so its smoothed state stays finite.
constexpr float kLargestDetectorSample = 1e30f;
// Frames of spare line behind the band filter and look-ahead reads.
constexpr int kLineSpare = 32;

// Calls fn(position, done, length) for the pieces of `count` positions of a
// ring of `ring` starting at `start`.
template <class Fn>
void ForEachSegment(int start, int count, int ring, Fn fn) {
    // Pieces after the first start at position 0: with a ring of 817, a start of 700 and a count
    // of 256 they are 117 and 139 long.
    for (int done = 0, position = start; done < count; position = 0) {
        const int length = std::min(count - done, ring - position);
        fn(position, done, length);
        done += length;
    }
}

// Gives the share of the old state kept per sample: 10 ms at 48 kHz is t = 480, and 0.01^(1/480)
// is about 0.9905.
float SmoothingCoefficient(float milliseconds, float rate) {
    // 99 % of a step in t samples; t = 0 follows at once (0.01^inf = 0).
    const float t = std::max(milliseconds, 0.0f) / 1000.0f * rate;
    return std::pow(0.01f, 1.0f / t);
}

float DecibelsToFactor(float db) { return std::exp(db * kLn10 / 20.0f); }

} // namespace

// The scratch buffers are sized for the largest channel count and one chunk, so a new layout only
// ever has to grow the delay lines. The table starts at unity gain, and the band filters reserve
// the longest length that ApplySettings can ask for.
DynamicsSignalPath::DynamicsSignalPath()
    : gainTable_(kTableSize), detector_(static_cast<std::size_t>(kMaxChannels) * kChunk),
      level_(static_cast<std::size_t>(kMaxChannels) * kChunk),
      smoothedLevel_(static_cast<std::size_t>(kMaxChannels) * kChunk),
      gain_(static_cast<std::size_t>(kMaxChannels) * kChunk), silence_(kChunk) {
    vec::Fill(1.0f, gainTable_.data(), kTableSize);
    for (auto& filter : bandFilters_) filter.Reserve(2 * kMaxFirHalf);
    for (auto& filter : levelFilters_) filter.reset(CreateIIRFilter());
}

DynamicsSignalPath::~DynamicsSignalPath() = default;

void DynamicsSignalPath::AllocateBuffers(const DynamicsSettings& s) {
    rate_ = s.sampleRate > 0.0f ? s.sampleRate : 44100.0f;
    mainChannels_ = std::clamp(s.mainChannels, 0, kMaxMainChannels);
    sideChainChannels_ = std::clamp(s.sideChainChannels, 0, kMaxSideChainChannels);
    channels_ = mainChannels_ + sideChainChannels_;

    const float lookaheadSamples = s[kLookahead] / 1000.0f * rate_;
    // The fraction is cut off, so 5 ms at 44.1 kHz gives 220 samples, not 220.5. A negative or
    // not-a-number setting fails the comparison and means no look-ahead.
    lookahead_ = lookaheadSamples > 0.0f ? static_cast<int>(lookaheadSamples) : 0;

    float lo = s[kLowCutoff], hi = s[kHighCutoff];
    if (lo > hi) std::swap(lo, hi);
    const float nyquist = rate_ / 2.0f;
    // With both edges below 2 Hz or both at or above Nyquist, the length is worked out for the
    // whole spectrum instead.
    if ((lo < 2.0f && hi < 2.0f) || (lo >= nyquist && hi >= nyquist)) {
        lo = 0.0f;
        hi = nyquist;
    }
    // The band filter's length grows with the period of its lowest edge.
    int half = 160;
    // At 48 kHz a low edge of 500 Hz gives 1.5 * 96 = 144, while 100 Hz would give 720 and is cut
    // to 256. A low edge under 40 Hz leaves the choice to the high one, and 160 stays only if both
    // are under 40 Hz.
    if (lo >= 40.0f)
        half = static_cast<int>(1.5 * static_cast<double>(rate_ / lo));
    else if (hi >= 40.0f)
        half = static_cast<int>(1.5 * static_cast<double>(rate_ / hi));
    firHalf_ = std::clamp(half, 0, kMaxFirHalf);

    // With 240 samples of look-ahead and a half of 144 the delay is 240 + 289 + 32 = 561 samples,
    // and the ring holds 817.
    delayLength_ = lookahead_ + (2 * firHalf_ + 1) + kLineSpare;
    ringLength_ = delayLength_ + kChunk;
    writeIndex_ = 0;
    std::size_t size = static_cast<std::size_t>(channels_) * static_cast<std::size_t>(ringLength_);
    try {
        // The lines only grow: a smaller layout reuses them.
        if (inputLines_.size() < size) {
            // The old lines are released first, so that old and new storage are not held at the
            // same time.
            inputLines_ = vec::AlignedFloatBuffer();
            bandLines_ = vec::AlignedFloatBuffer();
            inputLines_.Resize(size);
            bandLines_.Resize(size);
        }
    } catch (const std::bad_alloc&) {
        // Without lines the input passes undelayed.
        inputLines_ = vec::AlignedFloatBuffer();
        // Both lines are dropped even if only one failed to grow, because the size check above
        // looks at inputLines_ alone. The zero delay length is what tells Process to pass the
        // input through.
        bandLines_ = vec::AlignedFloatBuffer();
        delayLength_ = ringLength_ = 0;
        size = 0;
    }
    vec::Zero(inputLines_.data(), static_cast<vec::Length>(size));
    vec::Zero(bandLines_.data(), static_cast<vec::Length>(size));

    for (int c = 0; c < kMaxChannels; ++c) {
        // This state is in units of kFullScale: 0.5 / 32768 is about -96.3 dB, close to the
        // initial smoothed level.
        detectorState_[c] = 0.5f;
        levelState_[c] = kInitialLevelDb;
        gainState_[c] = 1.0f;
        // A band filter's memory of the old stream would leak into the cleared lines.
        bandFilters_[c].Reset();
    }
    vec::Zero(detector_.data(), static_cast<vec::Length>(detector_.size()));
    vec::Zero(level_.data(), static_cast<vec::Length>(level_.size()));
    vec::Fill(kInitialLevelDb, smoothedLevel_.data(), static_cast<vec::Length>(smoothedLevel_.size()));
    vec::Fill(1.0f, gain_.data(), static_cast<vec::Length>(gain_.size()));
    makeupFactor_ = 1.0f;
}

// Uses the look-ahead and rate of the last AllocateBuffers call, so it must come after it. With
// look-ahead the mute lasts 10 ms, or 480 frames at 48 kHz; without, it lasts the level release
// time, and a release of 0 means no mute.
void DynamicsSignalPath::StartRebuildMute(const DynamicsSettings& s) {
    const float frames = lookahead_ > 0 ? rate_ / 100.0f : s[kLevelRelease] / 1000.0f * rate_;
    muteCountdown_ = frames > 0.0f ? static_cast<int>(frames) : 0;
}

void DynamicsSignalPath::ApplySettings(const DynamicsSettings& s, const DynamicsTransferCurve& curve) {
    const float rate = rate_;
    levelAttackCoefficient_ = SmoothingCoefficient(s[kLevelAttack], rate);
    levelReleaseCoefficient_ = SmoothingCoefficient(s[kLevelRelease], rate);
    gainAttackCoefficient_ = SmoothingCoefficient(s[kGainAttack], rate);
    gainReleaseCoefficient_ = SmoothingCoefficient(s[kGainRelease], rate);
    const bool gating = s.On(kNoiseGating);
    // In gating mode the attack time should govern the gain as it rises, when the gate opens, so
    // the two coefficients change places; ComputeGains itself knows nothing of the mode.
    if (gating) std::swap(levelAttackCoefficient_, levelReleaseCoefficient_);

    inputFactor_ = DecibelsToFactor(s[kInputGain]);
    outputFactor_ = DecibelsToFactor(s[kOutputGain]) * inputFactor_;

    levelFiltersOn_ = gating && s[kLookahead] > 0.0f;
    for (int c = 0; c < channels_; ++c) {
        IIRFilter* filter = levelFilters_[c].get();
        if (!filter) continue;
        if (levelFiltersOn_) {
            // The cutoff is a fraction of the sample rate with one period per look-ahead time: 5
            // ms at 48 kHz is 200 Hz, or about 0.0042.
            const double f = 1000.0 / static_cast<double>(s[kLookahead]) / static_cast<double>(rate);
            filter->Design(f, f, IIRFilter::kLowPass, 6);
        } else {
            filter->Disable();
        }
    }

    // Entry i is the gain for an input of -100 i / 8192 dB; the curve's own
    // X range is stretched over 0 to -100 dB.
    const bool spline = s.On(kSplineCurves);
    float* table = gainTable_.data();
    if (curve.GetPointCount() == 0) {
        vec::Fill(1.0f, table, kTableSize);
    } else {
        const float x0 = static_cast<float>(curve.X(0));
        const float span = static_cast<float>(curve.X(curve.GetPointCount() - 1)) - x0;
        for (int i = 0; i < kTableSize; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(kTableSize);
            const float x = (1.0f - u) * span + x0;
            const float y = curve.Evaluate(x, spline);
            // The gain is the output level minus the input level of -100 u dB. At u = 0.5 a curve
            // value of -30 dB stands against -50 dB, which makes +20 dB, a factor of 10.
            table[i] = std::exp((y + 100.0f * u) * kLn10 / 20.0f);
        }
    }
    topGain_ = table[0];
    const float slope = (curve.Evaluate(1.0, spline) - curve.Evaluate(0.99, spline)) / 0.01f;
    // A slope held within 0 to 1 means the gain above 0 dB can fall from the table's first entry
    // but never rise over it.
    topSlope_ = std::clamp(slope, 0.0f, 1.0f);

    // A band that covers practically the whole spectrum skips the filter: at 44.1 kHz that takes a
    // low cutoff of 20 Hz or less and a high one above 21609 Hz. Detect and WriteOutputs then read
    // the input lines alone.
    bandOn_ = !(s[kLowCutoff] < 20.0001f && s[kHighCutoff] / rate > 0.49f);
    for (int c = 0; c < channels_; ++c) {
        if (bandOn_) {
            const double low = s[kLowCutoff] < 20.0001f ? 0.0 : static_cast<double>(s[kLowCutoff]) / rate;
            bandFilters_[c].GenerateFIRCoeffs(low, static_cast<double>(s[kHighCutoff]) / rate, 2 * firHalf_);
        } else {
            bandFilters_[c].Disable();
        }
    }

    rms_ = s.On(kPeakRMS);
    detectorCoefficient_ = rms_ ? kRmsCoefficient : kPeakCoefficient;
    link_ = s.On(kLinkChannels);
    envelopeOnly_ = s.On(kEnvelopeOnly);
    makeupFactor_ = DecibelsToFactor(s[kMakeupGain]);
}

// The remainder of a negative number is negative in C++, hence the second step: index 10 and delta
// -50 in a ring of 817 give -40, then 777. The ring must not be empty, which Process ensures by
// returning early.
int DynamicsSignalPath::RingPosition(std::int64_t delta) const {
    const std::int64_t ring = ringLength_;
    return static_cast<int>(((writeIndex_ + delta) % ring + ring) % ring);
}

void DynamicsSignalPath::Process(float* const* inputs, float* const* outputs, int frames) {
    if (frames <= 0) return;
    if (delayLength_ == 0) { // no lines: the input passes
        for (int c = 0; c < mainChannels_; ++c) dsp::CopyFinite(inputs[c], outputs[c], frames);
        return;
    }
    for (int offset = 0; offset < frames;) {
        const int k = std::min(frames - offset, kChunk);
        // The mute may end inside a chunk; only its first frames are then silent, in the lines as
        // well as in the output.
        const int muted = std::min(muteCountdown_, k);
        WriteInputs(inputs, offset, k, muted);
        Detect(k);
        ComputeGains(k);
        WriteOutputs(outputs, offset, k, muted);
        muteCountdown_ -= muted;
        writeIndex_ = RingPosition(k);
        offset += k;
    }
}

void DynamicsSignalPath::WriteInputs(float* const* inputs, int offset, int frames, int muted) {
    for (int c = 0; c < channels_; ++c) {
        // Muted frames are not stored: the lines keep the silence of the rebuild.
        const float* in = inputs[c] ? inputs[c] + offset : silence_.data();
        // The input gain is for the main channels only; a side chain reaches its detector at its
        // own level.
        const float factor = c < mainChannels_ ? inputFactor_ : 1.0f;
        float* line = Line(inputLines_, c);
        float* band = Line(bandLines_, c);
        ForEachSegment(writeIndex_, frames, ringLength_, [&](int position, int done, int length) {
            float* dst = line + position;
            // The muted frames may span two pieces: with 100 muted and pieces of 60 and 196, the
            // first is all quiet and the second has 40 quiet frames.
            const int quiet = std::clamp(muted - done, 0, length);
            vec::Zero(dst, quiet);
            // A non-finite sample enters the lines as silence.
            for (int i = quiet; i < length; ++i) dst[i] = factor * dsp::FiniteOrSilence(in[done + i]);
            if (bandOn_) {
                vec::Copy(dst, band + position, length);
                // The filter keeps its memory between calls, so the pieces must reach it in time
                // order, muted silence included.
                bandFilters_[c].Process(band + position, length);
            }
        });
    }
}

void DynamicsSignalPath::Detect(int frames) {
    // The detector reads the band where it leads the output by the look-ahead.
    const int start = RingPosition(-(firHalf_ + 1 + kLineSpare));
    const float a = detectorCoefficient_;
    for (int c = 0; c < channels_; ++c) {
        const float* source = bandOn_ ? Line(bandLines_, c) : Line(inputLines_, c);
        float* g = Scratch(detector_, c);
        float* d = Scratch(level_, c);
        ForEachSegment(start, frames, ringLength_, [&](int position, int done, int length) {
            vec::MultiplyByConstant(source + position, kFullScale, g + done, length);
        });
        if (rms_)
            vec::Square(g, g, frames);
        else
            vec::Abs(g, g, frames);
        // Scaling by 1 - a up front gives the smoother unity gain, so a steady input settles at
        // its own value.
        vec::MultiplyByConstant(g, 1.0f - a, g, frames);
        float s1 = detectorState_[c];
        for (int j = 0; j < frames; ++j) {
            float x = g[j];
            // The negated comparison also catches not-a-number, which would otherwise stay in the
            // state for good.
            if (!(x <= kLargestDetectorSample)) x = x > kLargestDetectorSample ? kLargestDetectorSample : 0.0f;
            s1 = s1 * a + x;
            d[j] = s1;
        }
        detectorState_[c] = s1;
        // Keeps the logarithm finite in silence: the level bottoms out near -189 dB in RMS mode
        // and near -290 dB in peak mode, where ComputeGains raises it to its own floor.
        vec::AddConstant(d, 1e-10f, d, frames);
        if (rms_) {
            vec::Ln(d, d, frames);
            vec::MultiplyByConstant(d, 10.0f / kLn10, d, frames);
            vec::AddConstant(d, kRmsOffsetDb, d, frames);
        } else {
            vec::MultiplyByConstant(d, 1.0f / kFullScale, d, frames);
            vec::Ln(d, d, frames);
            vec::MultiplyByConstant(d, 20.0f / kLn10, d, frames);
        }
    }
    if (link_ && mainChannels_ > 1) {
        // Only the first channel's level is replaced by the maximum; the others keep their own,
        // and side-chain channels stay out of the link.
        float* first = Scratch(level_, 0);
        for (int c = 1; c < mainChannels_; ++c) {
            const float* other = Scratch(level_, c);
            for (int j = 0; j < frames; ++j) first[j] = std::max(first[j], other[j]);
        }
    }
}

// For a level of 6 dB and a slope of 0.5 the gain is 3 dB below topGain_, about 0.71 times it; a
// slope of 0 holds the output level constant.
float DynamicsSignalPath::GainAboveTable(float level) const {
    return topGain_ * std::exp((topSlope_ - 1.0f) * level * (kLn10 / 20.0f));
}

namespace {

// Gain for a level in dB from the table, interpolated; levels above 0 dB by
// more than one step go to `above`.
template <class Above>
inline float TableGain(const float* table, float level, Above above) {
    const float t = level * -kTableStepsPerDb;
    if (t > -1.0f) [[likely]] {
        int i = static_cast<int>(t);
        const float f = t - static_cast<float>(i);
        // The fraction is taken before the index is limited, so it stays below 1 for levels under
        // -100 dB, which blend the last two entries. Between 0 dB and one step above it the
        // fraction is negative and extends the first segment.
        i = std::min(i, DynamicsSignalPath::kTableSize - 2);
        return (1.0f - f) * table[i] + f * table[i + 1];
    }
    return above(level);
}

} // namespace

void DynamicsSignalPath::ComputeGains(int frames) {
    // Local copies: the stores to the scratch below are floats too, and would
    // otherwise make the compiler reload every member after each one.
    const float levelRise = 1.0f - gainAttackCoefficient_;
    // The names cross over here: the gain times smooth the detected level, and the level times
    // smooth the gain.
    const float levelFall = 1.0f - gainReleaseCoefficient_;
    const float gainFall = 1.0f - levelAttackCoefficient_;
    const float gainRise = 1.0f - levelReleaseCoefficient_;
    const float* table = gainTable_.data();
    auto above = [this](float level) { return GainAboveTable(level); };
    for (int c = 0; c < channels_; ++c) {
        const float* d = Scratch(level_, c);
        float* e = Scratch(smoothedLevel_, c);
        float* f = Scratch(gain_, c);
        IIRFilter* filter = levelFiltersOn_ ? levelFilters_[c].get() : nullptr;
        float s2 = levelState_[c];
        float s3 = gainState_[c];
        for (int j = 0; j < frames; ++j) {
            const float x = d[j];
            s2 += (x > s2 ? levelRise : levelFall) * (x - s2);
            // The filtered value becomes the state for the next sample, so the filter works inside
            // the smoothing loop and not behind it.
            if (filter) s2 = static_cast<float>(filter->ProcessSample(s2));
            // Written so that not-a-number also ends at the floor; the floor keeps the table index
            // in TableGain small enough to convert to int.
            s2 = s2 > kLevelFloorDb ? s2 : kLevelFloorDb;
            e[j] = s2;
            const float g = TableGain(table, s2, above);
            s3 += (s3 > g ? gainFall : gainRise) * (g - s3);
            f[j] = s3;
        }
        levelState_[c] = s2;
        gainState_[c] = s3;
    }
}

void DynamicsSignalPath::WriteOutputs(float* const* outputs, int offset, int frames, int muted) {
    const float outputGain = outputFactor_;
    const float makeup = makeupFactor_;
    const int n = frames - muted;
    // The output is the input delayed by the delay length; the band lags the
    // input by the band filter's delay, so it is read that much later.
    const int inputFrom = RingPosition(-delayLength_ + muted);
    const int bandFrom = RingPosition(-delayLength_ + firHalf_ + muted);
    for (int c = 0; c < mainChannels_; ++c) {
        float* out = outputs[c] + offset;
        vec::Zero(out, muted);
        if (n <= 0) continue;
        out += muted;
        // A side chain drives every main channel; otherwise linked channels
        // follow the first, which carries the loudest level.
        const int source = sideChainChannels_ > 0 ? mainChannels_ : (link_ && mainChannels_ > 1 ? 0 : c);
        const float* f = Scratch(gain_, source) + muted;
        if (envelopeOnly_) {
            const float* e = Scratch(smoothedLevel_, c) + muted;
            // The envelope is the channel's own smoothed level times the gain; the makeup gain is
            // left out and the delay lines are not read.
            for (int j = 0; j < n; ++j) out[j] = std::exp(e[j] * (kLn10 / 20.0f)) * f[j] * outputGain;
            continue;
        }
        const float* line = Line(inputLines_, c);
        if (!bandOn_) {
            ForEachSegment(inputFrom, n, ringLength_, [&](int position, int done, int length) {
                vec::Multiply(line + position, f + done, out + done, length);
            });
            vec::MultiplyByConstant(out, makeup * outputGain, out, n);
            continue;
        }
        // Only the band is gain-processed; the rest of the spectrum passes.
        const float* band = Line(bandLines_, c);
        int b = inputFrom, a = bandFrom;
        for (int j = 0; j < n; ++j) {
            const float x = line[b];
            const float y = band[a];
            // With x = 1, y = 0.6, a gain of 0.5 and unity factors this gives 0.3 + 0.4 = 0.7. The
            // output gain acts on the band only, the makeup gain on the sum.
            out[j] = makeup * (y * f[j] * outputGain + (x - y));
            if (++b == ringLength_) b = 0;
            if (++a == ringLength_) a = 0;
        }
    }
}

} // namespace kwc::components
