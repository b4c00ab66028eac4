#include "dsp/channels/ChannelLagEstimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

namespace {

constexpr double kSilence = 1e-12; // per sample, in squared full scale

} // namespace

ChannelLagEstimator::ChannelLagEstimator()
    : first_(kMaxWindow), second_(kMaxWindow), hann_(kMaxWindow), re_(2 * kMaxWindow), im_(2 * kMaxWindow),
      windowFirst_(kMaxWindow), windowSecond_(kMaxWindow) {
    for (int n = 2 * kMinWindow; n <= 2 * kMaxWindow; n *= 2) fft_.Prepare(n);
}

int ChannelLagEstimator::WindowFor(double samples) {
    if (!(samples > kMinWindow)) return kMinWindow;
    if (samples >= kMaxWindow) return kMaxWindow;
    const int octaves = static_cast<int>(std::lround(std::log2(samples / kMinWindow)));
    return kMinWindow << octaves;
}

void ChannelLagEstimator::Clear() {
    std::fill(first_.begin(), first_.end(), 0.0f);
    std::fill(second_.begin(), second_.end(), 0.0f);
    write_ = 0;
    filled_ = 0;
}

void ChannelLagEstimator::Push(float first, float second) {
    first_[static_cast<std::size_t>(write_)] = first;
    second_[static_cast<std::size_t>(write_)] = second;
    write_ = (write_ + 1) % kMaxWindow;
    filled_ = std::min(filled_ + 1, kMaxWindow);
}

ChannelLagEstimator::Estimate ChannelLagEstimator::Measure(int window, int maxLag, bool whitened) {
    Estimate result;
    const int w = WindowFor(window);
    if (filled_ < w) return result;
    const int lagLimit = std::clamp(maxLag, 0, w / 2);

    // The window, oldest sample first, and its energies.
    double e1 = 0.0, e2 = 0.0;
    for (int i = 0; i < w; ++i) {
        const int at = (write_ - w + i + kMaxWindow) % kMaxWindow;
        windowFirst_[i] = first_[at];
        windowSecond_[i] = second_[at];
        e1 += double(first_[at]) * first_[at];
        e2 += double(second_[at]) * second_[at];
    }
    result.energyFirst = e1;
    result.energySecond = e2;
    if (e1 < kSilence * w || e2 < kSilence * w) return result;

    if (hannSize_ != w) {
        for (int i = 0; i < w; ++i)
            hann_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / w));
        hannSize_ = w;
    }
    // Zero-padded to twice the window, so the correlation is linear, not circular.
    const int n = 2 * w;
    fft_.Init(n);
    for (int i = 0; i < w; ++i) {
        re_[i] = windowFirst_[i] * hann_[i];
        im_[i] = windowSecond_[i] * hann_[i];
    }
    std::fill(re_.begin() + w, re_.begin() + n, 0.0f);
    std::fill(im_.begin() + w, im_.begin() + n, 0.0f);
    fft_.FFT(re_.data(), im_.data(), BasicIppFFT<float>::kForward);

    // Split the pair's spectrum into the two channels' spectra X and Y, and
    // form the cross spectrum conj(X) Y; bin n - k is its conjugate. Both the
    // plain and the phase-transform weighted cross spectra are real-valued
    // correlations, so one inverse transform gives both: the plain one (or
    // the weighted one, when asked for) in the real part, the weighted one in
    // the imaginary part.
    for (int k = 0; k <= w; ++k) {
        const int m = (n - k) % n;
        const double xr = (double(re_[k]) + re_[m]) / 2, xi = (double(im_[k]) - im_[m]) / 2;
        const double yr = (double(im_[k]) + im_[m]) / 2, yi = (double(re_[m]) - re_[k]) / 2;
        double cr = xr * yr + xi * yi, ci = xr * yi - xi * yr;
        const double magnitude = std::hypot(cr, ci);
        const double scale = magnitude > 0.0 ? 1.0 / magnitude : 0.0;
        const double wr = cr * scale, wi = ci * scale;
        if (whitened) {
            cr = wr;
            ci = wi;
        }
        re_[k] = static_cast<float>(cr - wi);
        im_[k] = static_cast<float>(ci + wr);
        re_[m] = static_cast<float>(cr + wi);
        im_[m] = static_cast<float>(wr - ci);
    }
    fft_.FFT(re_.data(), im_.data(), BasicIppFFT<float>::kInverse);

    // The largest magnitude within the lag range: index t holds lag t, index
    // n - t lag -t.
    auto at = [&](int lag) { return std::fabs(re_[(lag + n) % n]); };
    int best = 0;
    for (int lag = -lagLimit; lag <= lagLimit; ++lag)
        if (at(lag) > at(best)) best = lag;
    double lag = best;
    result.atRangeEdge = lagLimit > 0 && std::abs(best) == lagLimit;
    if (!result.atRangeEdge) {
        const double a = at(best - 1), b = at(best), c = at(best + 1);
        const double curvature = a - 2.0 * b + c;
        if (curvature < 0.0) lag += std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    }

    // The correlation coefficient at the whole lag, over the overlap.
    double cross = 0.0, o1 = 0.0, o2 = 0.0;
    for (int i = std::max(0, -best); i < std::min(w, w - best); ++i) {
        const double a = windowFirst_[i], b = windowSecond_[i + best];
        cross += a * b;
        o1 += a * a;
        o2 += b * b;
    }
    if (o1 <= 0.0 || o2 <= 0.0) return result;
    result.correlation = cross / std::sqrt(o1 * o2);
    // A pure delay has a weighted cross spectrum of unit magnitude in every
    // bin, whose transform is a single peak of n.
    result.coherence = std::fabs(im_[(best + n) % n]) / n;
    result.lag = lag;
    result.valid = true;
    return result;
}

} // namespace dsp
