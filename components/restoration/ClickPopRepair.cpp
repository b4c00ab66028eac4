/*
 * Removes a click by resynthesising the audio around it one sample at a time, holding each
 * spectral bin to a level interpolated between the audio before and after. RepairClick drives the
 * work: VerifyScore may first reject the click by comparing its spectrum with both neighbours,
 * then HannSpectrum analyses one frame per output sample, and the result is faded into the
 * channel. Verification and repair share the same work arrays and transform object, so one
 * instance handles one click at a time. Reserve must have made room for the transform size and
 * region beforehand, otherwise the repair is refused.
 */
#include "components/restoration/ClickPopRepair.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kwc::components {

namespace {

constexpr int kHalfVerify = ClickPopRepair::kVerifySize / 2;
constexpr int kLevelBins = kHalfVerify;
// Smoothed comparison from this bin up; roughness measured over these centres.
constexpr int kFirstComparedBin = 32;
constexpr int kFirstRoughBin = 128;
// The roughness test reads 13 bins either side of its centres, 115 to 252 in total, so kLevelBins
// must stay above 252.
constexpr int kLastRoughBin = 239;
constexpr double kRoughnessLimit = 2400.0;
// Magnitudes at or below this are never scaled.
constexpr double kSilentBin = 1e-10;

// 4-term Blackman-Harris.
double BlackmanHarris(int i, int length) {
    const double x = 2.0 * std::numbers::pi * i / length;
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
}

// Raised-cosine weight of the rebuilt sample at step i of a fade over `half` samples.
double FadeWeight(int i, int half) { return (1.0 - std::cos(std::numbers::pi * i / half)) * 0.5; }

} // namespace

// Reserving here lets VerifyScore run before any caller has chosen a repair size.
ClickPopRepair::ClickPopRepair() : levels_(4 * kLevelBins, 0.0) { Reserve(kVerifySize, 0); }

// Buffers only grow, and growing discards their contents, so this must not happen in the middle of
// a repair. The rebuilt stretch spans the region plus one transform size, hence the sum below.
void ClickPopRepair::Reserve(int maxFFTSize, std::int64_t maxRegion) {
    const int size = std::clamp(std::max(maxFFTSize, kVerifySize), kMinFFTSize, kMaxFFTSize);
    if (re_.size() < static_cast<std::size_t>(size)) {
        re_.assign(size, 0.0);
        im_.assign(size, 0.0);
        magnitude_.assign(size, 0.0);
        step_.assign(size, 0.0);
    }
    const auto rebuilt = static_cast<std::size_t>(std::max<std::int64_t>(maxRegion, 0) + size + 1);
    if (rebuilt_.size() < rebuilt) rebuilt_.assign(rebuilt, 0.0f);
    fft_.Prepare(kVerifySize);
}

// The centre sample N/2 keeps weight 1, which lets RepairClick take it from the inverse transform
// without undoing the window. The half table is cached until N changes.
void ClickPopRepair::HannWindow(double* re, double* im, int N) {
    const int half = N / 2;
    if (half >= 2) {
        if (hannSize_ != N) {
            hann_.resize(static_cast<std::size_t>(half));
            for (int j = 1; j < half; ++j) hann_[j] = 0.5001 - 0.4999 * std::cos(2.0 * std::numbers::pi * j / N);
            hannSize_ = N;
        }
        for (int j = 1; j < half; ++j) {
            const double w = hann_[j];
            re[j] *= w;
            im[j] *= w;
            re[N - j] *= w;
            im[N - j] *= w;
        }
    }
    re[0] = 0.0;
    im[0] = 0.0;
}

void ClickPopRepair::BlackmanHarrisWindow(double* re, double* im, int N, double p) {
    const int half = N / 2;
    if (windowSize_ != N || windowWidth_ != p) {
        window_.assign(static_cast<std::size_t>(half + 2), 0.0);
        // The length is forced odd and only its rising half is stored, ending at the middle of the
        // frame. For N = 512 and p = 0.5 the length is 255 and entries 129 to 256 are filled;
        // lower ones stay 0, so p narrows the window within the frame.
        const int length = 1 + 2 * static_cast<int>(std::trunc((N * p - 1.0) / 2.0));
        const int rising = (length + 1) / 2;
        const double scale = static_cast<float>(1.0 / p);
        for (int i = 0; i < rising; ++i) {
            const int entry = half - rising + 1 + i;
            if (entry >= 0 && entry < half + 2) window_[entry] = BlackmanHarris(i, length) * scale;
        }
        windowSize_ = N;
        windowWidth_ = p;
    }
    for (int k = 0; k < half; ++k) {
        const double w = window_[k];
        re[k] *= w;
        im[k] *= w;
        re[N - 1 - k] *= w;
        im[N - 1 - k] *= w;
    }
    re[0] = 0.0;
    im[0] = 0.0;
}

// Reads kHalfVerify samples before the centre and kHalfVerify - 1 after it, which the caller must
// have in the buffer. The 1e-14 floor keeps the logarithm finite on silence.
void ClickPopRepair::LevelSpectrum(const float* channel, std::int64_t centreIndex, double* level) {
    const float* from = channel + (centreIndex - kHalfVerify);
    std::copy(from, from + kVerifySize, re_.begin());
    std::fill_n(im_.begin(), kVerifySize, 0.0);
    BlackmanHarrisWindow(re_.data(), im_.data(), kVerifySize, kVerifyWidth);
    fft_.Init(kVerifySize);
    fft_.FFT(re_.data(), im_.data(), dsp::IppFFT::kForward);
    const double norm = 1.0 / (kHalfVerify * std::numbers::sqrt2);
    for (int k = 0; k < kLevelBins; ++k)
        level[k] = 20.0 * std::log10(std::max(std::hypot(re_[k], im_[k]) * norm, 1e-14)) + 10.25;
}

// Higher means more click-like. The outer spectra are centred `offset` samples outside the click's
// ends, the third on its middle.
double ClickPopRepair::VerifyScore(std::int64_t clickStart, std::int64_t clickEnd, int offset, const float* channel,
                                   std::int64_t blockOffset) {
    double* before = levels_.data();
    double* after = before + kLevelBins;
    double* click = after + kLevelBins;
    double* held = click + kLevelBins;
    LevelSpectrum(channel, clickStart - offset - blockOffset, before);
    LevelSpectrum(channel, clickEnd + offset - blockOffset, after);
    LevelSpectrum(channel, (clickStart + clickEnd) / 2 - blockOffset, click);

    // Where the click stands clearly above both neighbours the score grows fast;
    // below them it shrinks a little.
    double s1 = before[kFirstComparedBin], s2 = after[kFirstComparedBin], s3 = click[kFirstComparedBin];
    double score = 0.0;
    for (int k = kFirstComparedBin; k < kLevelBins; ++k) {
        s1 = 0.9 * s1 + 0.1 * before[k];
        s2 = 0.9 * s2 + 0.1 * after[k];
        s3 = 0.9 * s3 + 0.1 * click[k];
        // A click 20 dB above two equal neighbours gives e = 3.3 and adds about 9.8 for the bin;
        // equal levels give e = 0 and add 0.5; the contribution turns negative below e = -0.5.
        const double e = (std::min(0.66 * (s3 - s1), 1.5 * (s3 - s2)) - 0.2 * std::fabs(s2 - s1)) * 0.25;
        score += std::exp2(e) - 0.5 * std::exp2(-e);
    }

    // A click's excess is smooth across the spectrum; a tonal transient's is
    // rough, and its score is cut.
    held[0] = click[0];
    // Bins where the click does not exceed both neighbours repeat the last one that did, so gaps
    // do not count as roughness.
    for (int k = 1; k < kLevelBins; ++k) held[k] = click[k] > before[k] && click[k] > after[k] ? click[k] : held[k - 1];
    double roughness = 0.0;
    for (int c = kFirstRoughBin; c <= kLastRoughBin; ++c) {
        double sum = 0.0;
        for (int d = 4; d <= 13; ++d) sum += held[c - d] + held[c + d];
        const double deviation = held[c] - sum / 20.0;
        roughness += deviation * deviation;
    }
    // Twice the limit leaves one eighth of the score.
    if (roughness > kRoughnessLimit) score *= std::pow(kRoughnessLimit / roughness, 3.0);
    return score < 0.0 ? 0.0 : score;
}

void ClickPopRepair::HannSpectrum(const float* channel, std::int64_t first, int N) {
    std::copy(channel + first, channel + first + N, re_.begin());
    std::fill_n(im_.begin(), N, 0.0);
    HannWindow(re_.data(), im_.data(), N);
    fft_.FFT(re_.data(), im_.data(), dsp::IppFFT::kForward);
}

// Returns true only once the channel has been rewritten; on false it is untouched, whether the
// click was rejected, merely scored or did not fit the buffers. The channel must hold N samples on
// each side of the region.
bool ClickPopRepair::RepairClick(std::int64_t regionStart, std::int64_t regionEnd, int N, bool verify,
                                 double threshold, std::int64_t clickStart, std::int64_t clickEnd, float* channel,
                                 std::int64_t blockOffset, double* scoreOut) {
    if (verify || scoreOut) {
        double best = 0.0;
        for (const int offset : kVerifyOffsets) {
            const double score = VerifyScore(clickStart, clickEnd, offset, channel, blockOffset);
            if (scoreOut) {
                best = std::max(best, score);
                continue;
            }
            // The threshold is squared with its sign kept, matching the square root handed out
            // through scoreOut: 3 asks for a score of 9, while zero or less accepts any score.
            // Passing at the first distance skips the second.
            if (score >= threshold * std::fabs(threshold)) break;
            if (offset == kVerifyOffsets[1]) return false; // rejected at both distances
        }
        if (scoreOut) {
            *scoreOut = std::sqrt(best);
            return false;
        }
    }

    const std::int64_t length = regionEnd - regionStart + N;
    if (N < kMinFFTSize || N > static_cast<int>(re_.size()) || regionEnd < regionStart ||
        static_cast<std::size_t>(length) > rebuilt_.size())
        return false;
    const int half = N / 2;
    const std::int64_t rs = regionStart - blockOffset;
    const std::int64_t re = regionEnd - blockOffset;

    // Magnitudes just before and just after the stretch, and the step that
    // carries one into the other across it.
    fft_.Init(N);
    // This frame ends just before the region and the later one starts at its end, so neither
    // reference contains the click.
    HannSpectrum(channel, rs - N, N);
    magnitude_[0] = re_[0];
    step_[0] = 0.0;
    for (int k = 1; k < N; ++k) magnitude_[k] = std::hypot(re_[k], im_[k]);
    HannSpectrum(channel, re, N);
    for (int k = 1; k < N; ++k) step_[k] = (std::hypot(re_[k], im_[k]) - magnitude_[k]) / static_cast<double>(length);

    // A short stretch leaves the lowest bins alone, so that it keeps its level.
    const int firstBin = length > 2 * N ? 1 : 2;
    const int lastBin = length > 2 * N ? N - 1 : N - 2;
    const double scale = 1.0 / N;
    // The first frame is the earliest to touch the region. With N = 1024 and a region of 100,
    // length is 1124, and 1123 frames are computed.
    const std::int64_t firstCentre = rs - half + 1;
    for (std::int64_t t = 0; t + 1 < length; ++t) {
        for (int k = 0; k < N; ++k) magnitude_[k] += step_[k];
        const std::int64_t centre = firstCentre + t;
        HannSpectrum(channel, centre - half, N);
        for (int k = firstBin; k <= lastBin; ++k) {
            const double m = std::hypot(re_[k], im_[k]);
            if (m > magnitude_[k] && m > kSilentBin) {
                // Bins are only ever lowered to the interpolated magnitude, with their phase kept;
                // quieter ones pass unchanged. Bins k and N - k are both covered, so the spectrum
                // of the real signal stays symmetric.
                const double g = magnitude_[k] / m;
                re_[k] *= g;
                im_[k] *= g;
            }
        }
        // Only the centre sample of the inverse transform is kept:
        // x[N/2] = (1/N)·Σ (-1)^k Y[k], of which the real part.
        double centreSample = 0.0;
        // Summing with alternating signs costs N additions per output sample instead of a full
        // inverse transform.
        for (int k = 0; k < N; k += 2) centreSample += re_[k];
        for (int k = 1; k < N; k += 2) centreSample -= re_[k];
        rebuilt_[static_cast<std::size_t>(t)] = static_cast<float>(centreSample * scale);
    }

    // Raised-cosine fades from and into the unrepaired audio.
    // Two loops: on a very short stretch the fades overlap, the fade-out last.
    for (int i = 0; i < half; ++i) {
        const double w = FadeWeight(i, half);
        float& in = rebuilt_[i];
        in = static_cast<float>(channel[firstCentre + i] * (1.0 - w) + in * w);
    }
    for (int i = 0; i < half; ++i) {
        const double w = FadeWeight(i, half);
        // Index length - 3 lines up with channel position re + half - 2, where the weight is 0,
        // and the fade runs backwards from there.
        float& out = rebuilt_[static_cast<std::size_t>(length - 3 - i)];
        out = static_cast<float>(channel[re + half - 2 - i] * (1.0 - w) + out * w);
    }
    // The sample at length - 3 equals the original audio, so the copy stops before it. Writing
    // only now matters: the frames and fades above had to read unrepaired audio.
    std::copy_n(rebuilt_.begin(), length - 3, channel + firstCentre);
    return true;
}

} // namespace kwc::components
