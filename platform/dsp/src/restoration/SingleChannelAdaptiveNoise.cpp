/*
 * Lowers steady background noise in one channel by giving each frequency bin of overlapping,
 * windowed frames its own gain. Process applies a pending size or mode change and hands the
 * samples to OverlapSave, whose frames go through ProcessFrame: spectrum, bin powers, noise
 * estimate, gains, then back to samples. The noise estimate follows the lowest smoothed power of
 * each bin over the recent past, so it needs no separate noise recording. Learned state carries
 * over from frame to frame, and Configure, which sets every size and time constant that depends on
 * the hop, starts it afresh.
 */
#include "dsp/restoration/SingleChannelAdaptiveNoise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dsp {
namespace {

using Self = SingleChannelAdaptiveNoise;

struct Range {
    float lo;
    float hi;
    float initial;
};

// By kernel parameter number; numbers without a range are not parameters,
// except the FFT size, the mode and the status, which have their own rules.
constexpr Range kRanges[Self::kParameterSlots] = {
    {0.0f, 40.0f, 20.0f},    // 0 reduce noise by, dB
    {-10.0f, 10.0f, 2.0f},   // 1 fine tune noise floor, dB
    {-16.0f, 16.0f, 2.0f},   // 2 signal threshold, dB
    {0.0f, 0.0f, 0.0f},      // 3
    {0.0f, 100.0f, 30.0f},   // 4 noisiness, %
    {0.0f, 0.0f, 0.0f},      // 5
    {0.0f, 500.0f, 100.0f},  // 6 broadband preservation, Hz
    {512.0f, 2048.0f, 512.0f}, // 7 FFT size
    {0.0f, 0.0f, 0.0f},      // 8
    {0.0f, 0.0f, 0.0f},      // 9
    {0.0f, 730.0f, 120.0f},  // 10 spectral decay rate, ms per 60 dB
    {0.0f, 1.0f, 0.0f},      // 11 high-quality mode
    {0.0f, 0.0f, 0.0f},      // 12
    {0.0f, 1.0f, 0.0f},      // 13 is processing
};

constexpr double kSubWindowSeconds = 0.25;
constexpr double kSmoothingSeconds = 0.06;
// The noise estimate moves slowly: its median over neighbouring bins is
// taken about this often.
constexpr double kRefreshSeconds = 0.02;
// Decision-directed weight of the previous frame's clean estimate.
constexpr double kDirectedWeight = 0.98;
// Noisiness at 100 % puts the noise this many dB above the tracked minimum.
constexpr double kNoisinessRangeDb = 12.0;
// Keeps the division by the noise defined while noise_ is still zero, as it is after
// ClearLearning. Sound then stands so far above the noise that it passes almost unchanged.
constexpr double kSmallestNoise = 1e-30;
constexpr int kMedianHalfWidth = 8;
constexpr int kMedianStep = 4;
constexpr float kOn = 0.5f;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Anything up to and including 1024 gives the small size, so a value between the two sizes never
// reaches the transform.
int SizeFor(float value) { return value > 1024.0f ? Self::kLargeFFT : Self::kSmallFFT; }

} // namespace

bool SingleChannelAdaptiveNoise::Known(int parameter) {
    return parameter >= 0 && parameter < kParameterSlots && kRanges[parameter].hi > kRanges[parameter].lo;
}

SingleChannelAdaptiveNoise::SingleChannelAdaptiveNoise()
    : fft_(kLargeFFT / 2),
      window_(kLargeFFT),
      re_(kLargeFFT / 2),
      im_(kLargeFFT / 2),
      spectrumRe_(kMaxBins),
      spectrumIm_(kMaxBins),
      twiddleCos_(kMaxBins),
      twiddleSin_(kMaxBins),
      power_(kMaxBins),
      smoothed_(kMaxBins),
      runningMin_(kMaxBins),
      pastMin_(static_cast<std::size_t>(kSubWindows) * kMaxBins),
      pastMinAll_(kMaxBins),
      minimum_(kMaxBins),
      noise_(kMaxBins),
      cleanPower_(kMaxBins),
      gain_(kMaxBins),
      applied_(kMaxBins) {
    for (int i = 0; i < kParameterSlots; ++i) values_[i].store(kRanges[i].initial, std::memory_order_relaxed);
    // Both sizes planned and every buffer at its largest now, so that a later
    // switch neither plans nor allocates.
    fft_.Prepare(kSmallFFT / 2);
    // OverlapSave gets the largest frame first, then Configure sets the small one that is in force
    // at the start.
    SetFrame(kLargeFFT, kLargeFFT / 2);
    Configure(kSmallFFT, false);
}

SingleChannelAdaptiveNoise::~SingleChannelAdaptiveNoise() = default;

void SingleChannelAdaptiveNoise::GetBounds(int parameter, float& lo, float& hi) const {
    const bool ranged = Known(parameter);
    lo = ranged ? kRanges[parameter].lo : 0.0f;
    hi = ranged ? kRanges[parameter].hi : 0.0f;
}

// Refuses values that are not finite, since clamping would let a NaN through. The processing
// status cannot be set here because Suspend and Resume own it. The FFT size is snapped to one of
// the two sizes before it is stored, so GetParameter reports the size that will be used. A new
// size or mode takes effect at the next Process call.
void SingleChannelAdaptiveNoise::SetParameter(int parameter, float value) {
    if (!Known(parameter) || parameter == kIsProcessing || !std::isfinite(value)) return;
    if (parameter == kFFTSize)
        value = static_cast<float>(SizeFor(value));
    else
        value = std::clamp(value, kRanges[parameter].lo, kRanges[parameter].hi);
    values_[parameter].store(value, std::memory_order_relaxed);
}

float SingleChannelAdaptiveNoise::GetParameter(int parameter) const {
    if (parameter == kIsProcessing) return processing_.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    return Known(parameter) ? values_[parameter].load(std::memory_order_relaxed) : 0.0f;
}

// The hop lasts a different time at another rate, so the frame counts and the smoothing weight are
// worked out again; this also drops the learned noise. Rates below 1 are ignored because rate_ is
// used as a divisor.
void SingleChannelAdaptiveNoise::SetSampleRate(int rate) {
    if (rate < 1) return;
    rate_ = rate;
    OverlapSave::SetSampleRate(rate);
    Configure(size_, highQuality_);
}

// Follows the requested size, not size_, so the answer changes as soon as the parameter is set,
// before Process has switched over.
int SingleChannelAdaptiveNoise::GetLatency() const {
    return SizeFor(values_[kFFTSize].load(std::memory_order_relaxed));
}

void SingleChannelAdaptiveNoise::Suspend() { processing_.store(false, std::memory_order_relaxed); }

// The frames and the learning are cleared together: TrackNoise counts on the first frames after a
// reset reaching back into silence.
void SingleChannelAdaptiveNoise::Resume() {
    ClearFrames();
    ClearLearning();
    processing_.store(true, std::memory_order_relaxed);
}

// If the transform refuses the size, size_ and highQuality_ keep their old values, and Process,
// still seeing a difference, tries again at its next call. With 512 samples the hop is 128, or 64
// in high quality, so four or eight frames cover each sample.
void SingleChannelAdaptiveNoise::Configure(int size, bool highQuality) {
    if (!fft_.Init(size / 2)) return;
    const int hop = highQuality ? size / 8 : size / 4;
    SetFrame(size, hop);
    size_ = size;
    highQuality_ = highQuality;
    // Dividing by size rather than size - 1 makes the window periodic, which the constant sum of
    // squared windows below relies on.
    for (int i = 0; i < size; ++i) window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
    for (int k = 0; k <= size / 2; ++k) {
        twiddleCos_[k] = std::cos(2.0 * std::numbers::pi * k / size);
        twiddleSin_[k] = std::sin(2.0 * std::numbers::pi * k / size);
    }
    // The squared windows of the frames over a sample add up to 3 N / (8 hop);
    // the transforms multiply by N.
    synthesisScale_ = 8.0 * hop / (3.0 * size * size);
    // With a hop of 128 at 44100 Hz a frame advances 2.9 ms: 86 frames make a sub-window, the
    // medians are renewed every 7 frames, and the smoothing weight is about 0.953. The lower limit
    // of 1 keeps the modulo in TrackNoise valid.
    const double hopSeconds = static_cast<double>(hop) / rate_;
    framesPerSubWindow_ = std::max(1, static_cast<int>(std::lround(kSubWindowSeconds / hopSeconds)));
    framesPerRefresh_ = std::max(1, static_cast<int>(std::lround(kRefreshSeconds / hopSeconds)));
    smoothing_ = std::exp(-hopSeconds / kSmoothingSeconds);
    ClearFrames();
    ClearLearning();
}

// Infinity is the neutral start for a minimum, so sub-windows not yet filled have no say. Setting
// frames_ to zero restarts both the skipping of early frames in TrackNoise and the first-frame
// rule in ComputeGains.
void SingleChannelAdaptiveNoise::ClearLearning() {
    std::fill(runningMin_.begin(), runningMin_.end(), kInfinity);
    std::fill(pastMin_.begin(), pastMin_.end(), kInfinity);
    std::fill(pastMinAll_.begin(), pastMinAll_.end(), kInfinity);
    std::fill(smoothed_.begin(), smoothed_.end(), 0.0);
    std::fill(noise_.begin(), noise_.end(), 0.0);
    std::fill(cleanPower_.begin(), cleanPower_.end(), 0.0);
    std::fill(gain_.begin(), gain_.end(), 1.0);
    framesInSubWindow_ = 0;
    subWindow_ = 0;
    frames_ = 0;
}

// The switch happens here, between blocks, so no frame is worked on with a mixture of old and new
// sizes.
void SingleChannelAdaptiveNoise::Process(const float* in, float* out, int frames) {
    const int size = SizeFor(values_[kFFTSize].load(std::memory_order_relaxed));
    const bool highQuality = values_[kHighQuality].load(std::memory_order_relaxed) >= kOn;
    if (size != size_ || highQuality != highQuality_) Configure(size, highQuality);
    OverlapSave::Process(in, out, frames);
}

SingleChannelAdaptiveNoise::Settings SingleChannelAdaptiveNoise::TakeSettings() const {
    auto value = [this](int p) { return static_cast<double>(values_[p].load(std::memory_order_relaxed)); };
    Settings s;
    // The floor is an amplitude gain, hence the 20: reducing by 20 dB gives 0.1. The next two are
    // power ratios, hence the 10: a noisiness of 30 % adds 3.6 dB, which with 2 dB of fine tuning
    // makes 5.6 dB, a factor of about 3.63.
    s.floor = std::pow(10.0, -value(kReduceBy) / 20.0);
    s.noiseScale = std::pow(10.0, (value(kNoisiness) / 100.0 * kNoisinessRangeDb + value(kFineTune)) / 10.0);
    s.threshold = std::pow(10.0, value(kSignalThreshold) / 10.0);
    const double hopSeconds = static_cast<double>(GetHop()) / rate_;
    const double decaySeconds = value(kDecayRate) / 1000.0;
    // The factor by which a gain may drop per frame so that it loses 60 dB, a factor of 1000, in
    // the decay time. With a hop of 2.9 ms and 120 ms it is about 0.85; a decay time of zero turns
    // the hold off.
    s.fall = decaySeconds > 0.0 ? std::pow(10.0, -3.0 * hopSeconds / decaySeconds) : 0.0;
    const double binHz = static_cast<double>(rate_) / size_;
    // Half the width goes to either side of a bin. 100 Hz at 44100 Hz and size 512 is 50 / 86.1 =
    // 0.58, rounded to one bin each way.
    s.preservationBins = static_cast<int>(std::lround(value(kPreservation) * 0.5 / binHz));
    return s;
}

void SingleChannelAdaptiveNoise::ProcessFrame(double* frame) {
    const int bins = size_ / 2 + 1;
    ForwardTransform(frame);
    for (int k = 0; k < bins; ++k) power_[k] = spectrumRe_[k] * spectrumRe_[k] + spectrumIm_[k] * spectrumIm_[k];
    // TrackNoise comes first because ComputeGains measures this frame's power against the noise it
    // leaves. Both read frames_ as the number of earlier frames, so it is raised last.
    TrackNoise(bins);
    ComputeGains(bins, TakeSettings());
    for (int k = 0; k < bins; ++k) {
        spectrumRe_[k] *= applied_[k];
        spectrumIm_[k] *= applied_[k];
    }
    InverseTransform(frame);
    ++frames_;
}

// The windowed frame's even samples as the real parts, its odd samples as
// the imaginary parts of a half-size transform, then split into the
// spectrum of the real frame.
void SingleChannelAdaptiveNoise::ForwardTransform(const double* frame) {
    const int h = size_ / 2;
    for (int m = 0; m < h; ++m) {
        re_[m] = frame[2 * m] * window_[2 * m];
        im_[m] = frame[2 * m + 1] * window_[2 * m + 1];
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT::kForward);
    // Bin k and the conjugate of its mirror bin give the even samples' spectrum as half their sum
    // and the odd samples' from half their difference, turned by the twiddle. The modulo makes k =
    // 0 and k = h both read bin 0, which holds the zero and the Nyquist frequency together.
    for (int k = 0; k <= h; ++k) {
        const int a = k % h;
        const int b = (h - k) % h;
        const double zr = re_[a], zi = im_[a];
        const double cr = re_[b], ci = -im_[b];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
        const double wr = twiddleCos_[k], wi = -twiddleSin_[k];
        spectrumRe_[k] = er + wr * orr - wi * oi;
        spectrumIm_[k] = ei + wr * oi + wi * orr;
    }
}

// Undoes the split of ForwardTransform: it recovers the even and odd spectra, turns the odd one
// back with the opposite twiddle, and packs them as even + i * odd. The second windowing fades the
// frame's edges, where changed gains would otherwise leave steps.
void SingleChannelAdaptiveNoise::InverseTransform(double* frame) {
    const int h = size_ / 2;
    for (int k = 0; k < h; ++k) {
        const double ar = spectrumRe_[k], ai = spectrumIm_[k];
        const double br = spectrumRe_[h - k], bi = -spectrumIm_[h - k];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
        const double dr = 0.5 * (ar - br), di = 0.5 * (ai - bi);
        const double wr = twiddleCos_[k], wi = twiddleSin_[k];
        const double orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        re_[k] = er - oi;
        im_[k] = ei + orr;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT::kInverse);
    // The half-size inverse gives N / 2 times the samples; the scale expects N.
    const double scale = 2.0 * synthesisScale_;
    for (int m = 0; m < h; ++m) {
        frame[2 * m] = re_[m] * window_[2 * m] * scale;
        frame[2 * m + 1] = im_[m] * window_[2 * m + 1] * scale;
    }
}

void SingleChannelAdaptiveNoise::TrackNoise(int bins) {
    // The first frames still reach back into the silence before the stream:
    // their low power would stay the minimum for the whole tracking window.
    const long tracked = frames_ - (size_ / GetHop() - 1);
    if (tracked < 0) return;
    // The first tracked frame is taken as it is. Blending it with the cleared zeros would start
    // the minimum far too low, and it would stay there.
    const double a = tracked == 0 ? 0.0 : smoothing_;
    for (int k = 0; k < bins; ++k) {
        smoothed_[k] = a * smoothed_[k] + (1.0 - a) * power_[k];
        runningMin_[k] = std::min(runningMin_[k], smoothed_[k]);
        minimum_[k] = std::min(runningMin_[k], pastMinAll_[k]);
    }
    if (++framesInSubWindow_ >= framesPerSubWindow_) {
        // pastMin_ is a ring of kSubWindows rows, kMaxBins apart whatever the size in use.
        // Overwriting the oldest row is what lets the estimate rise again after the noise has
        // grown louder.
        double* finished = pastMin_.data() + static_cast<std::size_t>(subWindow_) * kMaxBins;
        std::copy(runningMin_.begin(), runningMin_.begin() + bins, finished);
        std::fill(runningMin_.begin(), runningMin_.begin() + bins, kInfinity);
        subWindow_ = (subWindow_ + 1) % kSubWindows;
        framesInSubWindow_ = 0;
        for (int k = 0; k < bins; ++k) {
            double m = kInfinity;
            for (int w = 0; w < kSubWindows; ++w) m = std::min(m, pastMin_[static_cast<std::size_t>(w) * kMaxBins + k]);
            pastMinAll_[k] = m;
        }
    }
    if (tracked % framesPerRefresh_ != 0) return;
    // The median at every kMedianStep-th bin (and the last), straight lines
    // between: the floor is smooth, and each median already ignores a tone.
    auto medianAt = [this, bins](int k) {
        // The range is cut off at both ends of the spectrum, so bin 0 uses bins 0 to 8, while a
        // bin further in has 17 values. The copy is needed because nth_element reorders its input.
        const int from = std::max(0, k - kMedianHalfWidth);
        const int to = std::min(bins, k + kMedianHalfWidth + 1);
        const int count = to - from;
        std::copy(minimum_.begin() + from, minimum_.begin() + to, median_.begin());
        std::nth_element(median_.begin(), median_.begin() + count / 2, median_.begin() + count);
        return median_[static_cast<std::size_t>(count / 2)];
    };
    int previous = 0;
    noise_[0] = medianAt(0);
    while (previous < bins - 1) {
        const int next = std::min(previous + kMedianStep, bins - 1);
        noise_[next] = medianAt(next);
        const double from = noise_[previous];
        const double step = (noise_[next] - from) / (next - previous);
        for (int k = previous + 1; k < next; ++k) noise_[k] = from + step * (k - previous);
        previous = next;
    }
}

void SingleChannelAdaptiveNoise::ComputeGains(int bins, const Settings& s) {
    const bool first = frames_ == 0;
    for (int k = 0; k < bins; ++k) {
        const double noise = std::max(noise_[k] * s.noiseScale, kSmallestNoise);
        const double posterior = power_[k] / noise;
        // The share of the power above the noise. The prior mixes a little of it with the last
        // frame's clean estimate, which calms random jumps from frame to frame; the first frame
        // has no such estimate and uses it alone.
        const double fresh = std::max(posterior - 1.0, 0.0);
        const double prior =
            first ? fresh : kDirectedWeight * cleanPower_[k] / noise + (1.0 - kDirectedWeight) * fresh;
        const double wiener = prior / (prior + s.threshold);
        // Stored from the plain Wiener gain, before floor and hold, so that neither feeds back
        // into the next frame's prior.
        cleanPower_[k] = wiener * wiener * power_[k];
        // gain_ still holds the previous frame's value here: a gain rises at once but falls no
        // faster than s.fall allows, and not below the floor.
        const double held = std::max(std::max(wiener, s.floor), gain_[k] * s.fall);
        gain_[k] = std::isfinite(held) ? std::min(held, 1.0) : 1.0;
    }
    // Averages the gains over w bins on either side and keeps the larger of average and own gain,
    // so a bin can only be raised: with w = 1, gains of 1.0, 0.1 and 0.1 lift the middle one to
    // 0.4. The result goes to applied_ so that the hold in gain_ is not affected.
    const int w = s.preservationBins;
    if (w <= 0) {
        std::copy(gain_.begin(), gain_.begin() + bins, applied_.begin());
        return;
    }
    double sum = 0.0;
    // lo and hi bound the bins in the running sum. Both only move up, so each bin is added once
    // and taken out at most once.
    int lo = 0;
    int hi = -1;
    for (int k = 0; k < bins; ++k) {
        const int from = std::max(k - w, 0);
        const int to = std::min(k + w, bins - 1);
        while (hi < to) sum += gain_[++hi];
        while (lo < from) sum -= gain_[lo++];
        applied_[k] = std::max(gain_[k], sum / (to - from + 1));
    }
}

} // namespace dsp
