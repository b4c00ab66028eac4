#include "dsp/restoration/NoHissProcess.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/restoration/GainSmoothing.h"

namespace dsp::nohiss {

namespace {

constexpr double kDefaultAmount = 65.0;
constexpr double kDefaultDepthDb = 24.0;
constexpr double kDefaultWidthDb = 7.0;
constexpr double kMaxDepthDb = 150.0;
constexpr double kMaxWidthDb = 60.0;
constexpr int kMaxSmoothingBins = 16;
// Frame-to-frame smoothing of the power whose minimum is the floor.
constexpr double kPowerSmoothing = 0.92;
constexpr long kUnsettledFrames = 4;
// The mean of stationary noise's power over the expected minimum of its
// smoothed power over kFloorFrames frames (measured on white and pink noise
// through this kernel's windows and smoothing).
constexpr double kMinimumBias = 1.3;

} // namespace

NoHissProcess::NoHissProcess() = default;
NoHissProcess::~NoHissProcess() = default;

void NoHissProcess::InitAsSingleChannel(const NOHISS& record, int channel) {
    record_ = &record;
    channel_ = channel;
    Configure();
    Resume();
}

void NoHissProcess::SetParamFromMultiChannelParam(NOHISS& record, int channel) {
    record_ = &record;
    channel_ = channel;
    Configure();
}

void NoHissProcess::ParameterChanged() { Configure(); }

void NoHissProcess::Resume() {
    ClearFrames();
    std::fill(gain_.begin(), gain_.end(), 1.0);
    std::fill(smoothed_.begin(), smoothed_.end(), 0.0);
    std::fill(subMinimum_.begin(), subMinimum_.end(), std::numeric_limits<double>::infinity());
    std::fill(current_.begin(), current_.end(), std::numeric_limits<double>::infinity());
    framesInSub_ = 0;
    subWindow_ = 0;
    subWindowsFilled_ = 0;
    measuredFrames_ = 0;
}

void NoHissProcess::Configure() {
    if (!record_) return;
    const NOHISS& r = *record_;
    const int n = std::clamp<int>(r.fftSize, kMinFFTSize, kMaxFFTSize);
    if (n != GetFrameSize() && fft_.Init(n)) {
        const int hop = n / 2;
        SetFrame(n, hop);
        const auto size = static_cast<std::size_t>(n);
        const std::size_t bins = size / 2 + 1;
        re_.assign(size, 0.0f);
        im_.assign(size, 0.0f);
        power_.assign(bins, 0.0);
        smoothed_.assign(bins, 0.0);
        subMinimum_.assign(bins * kFloorSubWindows, 0.0);
        current_.assign(bins, 0.0);
        threshold_.assign(bins, 0.0);
        rawGain_.assign(bins, 1.0);
        gain_.assign(bins, 1.0);
        // Periodic Hann analysis; frames half a frame apart add up to 1, so
        // the output needs no synthesis window.
        const double sum = PeriodicHann(window_, n);
        amplitudeScale_ = 2.0 / sum;
        synthesisScale_ = 1.0 / static_cast<double>(n);
        Resume();
    }
    const double amount = std::clamp(FiniteOr(r.parameter2, kDefaultAmount), 0.0, 100.0);
    const double depth = std::clamp(FiniteOr(r.parameter6, kDefaultDepthDb), 0.0, kMaxDepthDb);
    floorDb_ = -amount / 100.0 * depth;
    widthDb_ = std::clamp(FiniteOr(r.parameter4, kDefaultWidthDb), 0.0, kMaxWidthDb);
    const double smoothing = std::clamp(static_cast<double>(r.parameter3), 0.0, 2.0 * kMaxSmoothingBins);
    smoothingBins_ = static_cast<int>(std::lround(smoothing / 2.0));
    follow_ = smoothing / (smoothing + 10.0);
    hissOnly_ = r.outputMode == 2;

    const int bins = GetFrameSize() / 2 + 1;
    const bool arrays = AllocatedBins(r) == bins && channel_ >= 0 && channel_ < r.allocatedChannels;
    noiseOut_ = arrays ? r.noiseSpectra[channel_] : nullptr;
    for (int k = 0; k < bins; ++k) {
        const double t = arrays ? static_cast<double>(r.gainTables[channel_][k]) : 0.0;
        threshold_[static_cast<std::size_t>(k)] = std::isfinite(t) && t > 0.0 ? t : 0.0;
    }
}

void NoHissProcess::ProcessFrame(double* frame) {
    const int n = GetFrameSize();
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < size; ++i) {
        re_[i] = static_cast<float>(frame[i] * window_[i]);
        im_[i] = 0.0f;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT32::kForward);
    const int half = n / 2;
    for (int k = 0; k <= half; ++k) {
        const auto s = static_cast<std::size_t>(k);
        const double re = re_[s] * amplitudeScale_;
        const double im = im_[s] * amplitudeScale_;
        power_[s] = re * re + im * im;
    }
    MeasureFloor();
    ComputeGains();
    for (int k = 0; k < n; ++k) {
        const int bin = k <= half ? k : n - k;
        const double g = gain_[static_cast<std::size_t>(bin)];
        const auto applied = static_cast<float>(hissOnly_ ? 1.0 - g : g);
        re_[static_cast<std::size_t>(k)] *= applied;
        im_[static_cast<std::size_t>(k)] *= applied;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT32::kInverse);
    for (std::size_t i = 0; i < size; ++i) frame[i] = re_[i] * synthesisScale_;
}

void NoHissProcess::MeasureFloor() {
    const std::size_t bins = power_.size();
    const int framesPerSub = kFloorFrames / kFloorSubWindows;
    // The first frames after a reset still hold the silence before the
    // stream: they are not measured, and the first full one starts the
    // smoothing rather than a rise from silence that would read as a floor far
    // too low.
    const long filling = GetFrameSize() / GetHop() - 1;
    if (measuredFrames_++ < filling) return;
    // The smoothing starts as the mean of the frames so far, and its first
    // few values, too unsteady to be a floor, are not taken as minima.
    const long m = measuredFrames_ - filling;
    const double keep = std::min(kPowerSmoothing, static_cast<double>(m - 1) / static_cast<double>(m));
    const bool settled = m >= kUnsettledFrames;
    for (std::size_t k = 0; k < bins; ++k) {
        // Over three bins as well as over frames: a steadier power has a
        // minimum nearer its mean.
        const double p = (power_[k == 0 ? 0 : k - 1] + power_[k] + power_[std::min(k + 1, bins - 1)]) / 3.0;
        smoothed_[k] = keep * smoothed_[k] + (1.0 - keep) * p;
        if (settled) current_[k] = std::min(current_[k], smoothed_[k]);
    }
    if (++framesInSub_ == framesPerSub) {
        std::copy(current_.begin(), current_.end(), subMinimum_.begin() + static_cast<std::ptrdiff_t>(subWindow_ * bins));
        std::fill(current_.begin(), current_.end(), std::numeric_limits<double>::infinity());
        subWindow_ = (subWindow_ + 1) % kFloorSubWindows;
        subWindowsFilled_ = std::min(subWindowsFilled_ + 1, kFloorSubWindows);
        framesInSub_ = 0;
    }
    if (!noiseOut_) return;
    for (std::size_t k = 0; k < bins; ++k) {
        double floor = current_[k];
        for (int w = 0; w < subWindowsFilled_; ++w) floor = std::min(floor, subMinimum_[w * bins + k]);
        const double amplitude = std::isfinite(floor) ? std::sqrt(floor * kMinimumBias) : 0.0;
        std::atomic_ref<double>(noiseOut_[k]).store(amplitude, std::memory_order_relaxed);
    }
}

void NoHissProcess::ComputeGains() {
    const int half = GetFrameSize() / 2;
    const double floorGain = std::pow(10.0, floorDb_ / 20.0);
    // Powers above t^2 times this pass untouched.
    const double passRatio = std::pow(10.0, widthDb_ / 10.0);
    for (int k = 0; k <= half; ++k) {
        const auto s = static_cast<std::size_t>(k);
        const double t = threshold_[s];
        if (t <= 0.0) {
            rawGain_[s] = 1.0;
            continue;
        }
        // The bin with its neighbours, so that one bin's chance dip below the
        // threshold does not open and close the gate on its own.
        const double p = (power_[static_cast<std::size_t>(std::max(k - 1, 0))] + power_[s] +
                          power_[static_cast<std::size_t>(std::min(k + 1, half))]) /
                         3.0;
        const double t2 = t * t;
        if (p <= t2) {
            rawGain_[s] = floorGain;
        } else if (p >= t2 * passRatio) {
            rawGain_[s] = 1.0;
        } else {
            // The reduction fades out in dB across the transition.
            const double aboveDb = 10.0 * std::log10(p / t2);
            rawGain_[s] = std::pow(10.0, floorDb_ * (1.0 - aboveDb / widthDb_) / 20.0);
        }
    }
    SmoothGains(rawGain_, gain_, half, smoothingBins_, follow_);
}

} // namespace dsp::nohiss
