#include "dsp/filters/FIRFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dsp {

namespace {

// Impulse response of an ideal low-pass with cutoff fc (fraction of the rate)
// at offset n from the centre.
double IdealLowPass(double fc, int n) {
    if (n == 0) return 2.0 * fc;
    const double x = std::numbers::pi * static_cast<double>(n);
    return std::sin(2.0 * fc * x) / x;
}

} // namespace

FIRFilter::FIRFilter() { GenerateFIRCoeffs(0.0, 0.5, 0); }
FIRFilter::~FIRFilter() = default;
FIRFilter::FIRFilter(const FIRFilter&) = default;
FIRFilter& FIRFilter::operator=(const FIRFilter&) = default;

void FIRFilter::Reserve(int order) {
    order = std::clamp(order, 0, kMaxOrder);
    taps_.reserve(static_cast<std::size_t>(order) + 1);
    work_.reserve(static_cast<std::size_t>(order) + kPiece);
}

void FIRFilter::GenerateFIRCoeffs(double low, double high, int order) {
    if (!(low >= 0.0)) low = 0.0; // NaN too
    if (!(high >= 0.0)) high = 0.0;
    low = std::min(low, 0.5);
    high = std::min(high, 0.5);
    if (low > high) std::swap(low, high);
    order = std::clamp(order, 0, kMaxOrder) & ~1;

    // The history stays valid for a new band of the same order, so a
    // redesign while the stream runs does not click.
    const bool keepHistory = order == order_ && work_.size() == static_cast<std::size_t>(order) + kPiece;
    order_ = order;
    const int half = order / 2;
    // Band-pass = low-pass(high) - low-pass(low), each with unit gain at DC,
    // so the band and the rest of a signal add back up to the input. Both
    // passes recompute the windowed values rather than keep them aside, so a
    // reserved filter designs without allocating.
    auto windowed = [order, half](double fc, int i) {
        const double window =
            order == 0 ? 1.0 : 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(order));
        return IdealLowPass(fc, i - half) * window;
    };
    double sumHigh = 0.0, sumLow = 0.0;
    for (int i = 0; i <= order; ++i) {
        sumHigh += windowed(high, i);
        sumLow += windowed(low, i);
    }
    taps_.assign(static_cast<std::size_t>(order) + 1, 0.0f);
    for (int i = 0; i <= order; ++i) {
        const double centre = i == half ? 1.0 : 0.0;
        // A cutoff at Nyquist is the identity; at 0 nothing passes.
        const double hi = high >= 0.5 ? centre : (sumHigh > 0.0 ? windowed(high, i) / sumHigh : 0.0);
        const double lo = low >= 0.5 ? centre : (low > 0.0 && sumLow > 0.0 ? windowed(low, i) / sumLow : 0.0);
        // Stored reversed: tap j multiplies the sample j places after the oldest.
        taps_[static_cast<std::size_t>(order - i)] = static_cast<float>(hi - lo);
    }
    if (!keepHistory) work_.assign(static_cast<std::size_t>(order) + kPiece, 0.0f);
    enabled_ = true;
}

void FIRFilter::Reset() { std::fill(work_.begin(), work_.end(), 0.0f); }

void FIRFilter::Process(float* samples, int count) {
    if (!enabled_ || samples == nullptr || count <= 0) return;
    const int order = order_;
    const float* taps = taps_.data();
    float* work = work_.data();
    const int length = order + 1;
    for (int done = 0; done < count;) {
        const int n = std::min(kPiece, count - done);
        std::memcpy(work + order, samples + done, sizeof(float) * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const float* x = work + i;
            // Four partial sums in a fixed order: fast, and the same result
            // however the stream is cut.
            float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
            int j = 0;
            for (; j + 4 <= length; j += 4) {
                s0 += taps[j] * x[j];
                s1 += taps[j + 1] * x[j + 1];
                s2 += taps[j + 2] * x[j + 2];
                s3 += taps[j + 3] * x[j + 3];
            }
            for (; j < length; ++j) s0 += taps[j] * x[j];
            samples[done + i] = (s0 + s1) + (s2 + s3);
        }
        std::memmove(work, work + n, sizeof(float) * static_cast<std::size_t>(order));
        done += n;
    }
}

} // namespace dsp
