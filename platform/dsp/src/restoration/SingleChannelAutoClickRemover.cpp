/*
 * Finds short clicks in one channel and replaces them with samples predicted from the sound around
 * them. Process collects input into blocks; RunBlock then fits a linear prediction model to the
 * whole window, marks samples that the model predicts badly both forwards and backwards in time,
 * and repairs the short ones in buffer_. History before the block and look-ahead after it give the
 * model and the repairs their context. FitModel must run first, since the error, level and repair
 * steps use its order and coefficients, and output lags input by kBlock + kLookahead samples.
 */
#include "dsp/restoration/SingleChannelAutoClickRemover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/FiniteSamples.h"

namespace dsp {
namespace {

constexpr float kDefaults[] = {30.0f, 16.0f, 1.0f, 0.0f};
constexpr float kLowBounds[] = {1.0f, 1.0f, 0.0f, 0.0f};
constexpr float kHighBounds[] = {100.0f, 100.0f, 1.0f, 1.0f};
constexpr float kOn = 0.5f;
// Below this prediction-error level (about -120 dBFS) the sound counts as
// silence: what stands out of it is repaired, but rounding noise never is.
constexpr double kLevelFloor = 1e-6;
// Median magnitude to standard deviation of a normal distribution.
constexpr double kMedianToDeviation = 1.4826;
// Below this energy the analysis window holds no sound to model.
constexpr double kSilentEnergy = 1e-20;

bool Known(int index) { return index >= 0 && index < SingleChannelAutoClickRemover::kParameterCount; }

} // namespace

SingleChannelAutoClickRemover::SingleChannelAutoClickRemover()
    : window_(kWindow),
      buffer_(kWindow, 0.0),
      ready_(kBlock, 0.0f),
      forward_(kWindow, 0.0),
      backward_(kWindow, 0.0),
      scratch_(kWindow, 0.0),
      matrix_(static_cast<std::size_t>(kMaxRegion) * kMaxRegion, 0.0),
      rhs_(kMaxRegion, 0.0),
      known_(kMaxRegion + kMaxOrder, 0.0) {
    for (int i = 0; i < kParameterCount; ++i) values_[i].store(kDefaults[i], std::memory_order_relaxed);
    for (int i = 0; i < kWindow; ++i)
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / static_cast<double>(kWindow));
    coefficients_[0] = 1.0;
}

SingleChannelAutoClickRemover::~SingleChannelAutoClickRemover() = default;

void SingleChannelAutoClickRemover::GetBounds(int index, float& lo, float& hi) const {
    lo = Known(index) ? kLowBounds[index] : 0.0f;
    hi = Known(index) ? kHighBounds[index] : 0.0f;
}

// A reset is only noted here and carried out by the next Process call, so the buffers are not
// cleared while a block is being worked on. The release pairs with the acquire in Process.
void SingleChannelAutoClickRemover::SetParameter(int index, float value) {
    if (!Known(index) || !std::isfinite(value)) return;
    value = std::clamp(value, kLowBounds[index], kHighBounds[index]);
    values_[index].store(value, std::memory_order_relaxed);
    if (index == kReset && value >= kOn) resetPending_.store(true, std::memory_order_release);
}

float SingleChannelAutoClickRemover::GetParameter(int index) const {
    return Known(index) ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

void SingleChannelAutoClickRemover::SetSampleRate(int rate) {
    if (rate >= 1) sampleRate_ = rate;
}

void SingleChannelAutoClickRemover::Resume() {
    resetPending_.store(false, std::memory_order_relaxed);
    Clear();
}

// Clears the audio and the repair count but leaves the parameter values alone. With fill_ back at
// zero a new block begins.
void SingleChannelAutoClickRemover::Clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0);
    std::fill(ready_.begin(), ready_.end(), 0.0f);
    std::fill(forward_.begin(), forward_.end(), 0.0);
    std::fill(backward_.begin(), backward_.end(), 0.0);
    fill_ = 0;
    repairs_.store(0, std::memory_order_relaxed);
}

SingleChannelAutoClickRemover::Settings SingleChannelAutoClickRemover::TakeSettings() {
    Settings s;
    const double threshold = values_[kThreshold].load(std::memory_order_relaxed);
    const double complexity = values_[kComplexity].load(std::memory_order_relaxed);
    // A threshold of 30 gives a factor of 5. A complexity of 16 gives order 8 + 4 = 12 and a
    // longest gap of 22 samples; 100 gives 32 and 128 before the limits apply.
    s.factor = 2.0 + threshold / 10.0;
    s.order = std::clamp(8 + static_cast<int>(std::lround(complexity * 0.24)), 1, kMaxOrder);
    s.longestGap = std::clamp(static_cast<int>(std::lround(2.0 + complexity * 1.26)), 1, kMaxGap);
    s.processing = values_[kIsProcessing].load(std::memory_order_relaxed) >= kOn;
    return s;
}

void SingleChannelAutoClickRemover::Process(const float* in, float* out, int frames) {
    if (frames <= 0 || !out) return;
    // The plain load comes first so that the costlier exchange runs only when a reset is waiting.
    if (resetPending_.load(std::memory_order_relaxed) && resetPending_.exchange(false, std::memory_order_acquire))
        Clear();
    constexpr int kNewest = kHistory + kLookahead;
    for (int i = 0; i < frames; ++i) {
        // The input is read before out[i] is written, so both may be the same buffer. Without
        // input, silence is fed in and the delayed sound still runs out.
        const float x = in ? FiniteOrSilence(in[i]) : 0.0f;
        out[i] = ready_[static_cast<std::size_t>(fill_)];
        buffer_[static_cast<std::size_t>(kNewest + fill_)] = x;
        if (++fill_ == kBlock) {
            RunBlock();
            fill_ = 0;
        }
    }
}

void SingleChannelAutoClickRemover::RunBlock() {
    const Settings s = TakeSettings();
    if (s.processing) {
        FitModel(s.order);
        const int p = order_;
        ForwardErrors(p, kWindow);
        BackwardErrors(0, kWindow);
        // The limit is fixed once for the block and not renewed after repairs. With a factor of 5
        // and a median error of 0.001 it is 5 * 1.4826 * 0.001, about 0.0074.
        const double limit = s.factor * RobustLevel();
        auto flagged = [limit](double e) { return std::fabs(e) > limit; };
        int repairs = 0;
        int n = kHistory;
        while (n < kHistory + kBlock && repairs < kMaxRepairsPerBlock) {
            if (!flagged(forward_[static_cast<std::size_t>(n)])) {
                ++n;
                continue;
            }
            // The forward error of a click lasts up to p samples beyond it,
            // the backward error starts up to p samples before it.
            const int first = n;
            // Flagged samples at most p apart are joined into one event, since the errors of a
            // single click can dip below the limit in between.
            int lastForward = first;
            for (int m = first + 1; m < kWindow && m - lastForward <= p; ++m)
                if (flagged(forward_[static_cast<std::size_t>(m)])) lastForward = m;
            // Forward errors mark where a click starts and backward errors where it ends. With p =
            // 12 and a click on samples 1000 to 1002, forward errors can reach from 1000 to 1014
            // and backward errors from 988 to 1002, so the last backward one gives the end. If
            // none is flagged, p is taken off the forward end instead.
            int lastBackward = -1;
            for (int m = first; m <= lastForward && m < kWindow - p; ++m)
                if (flagged(backward_[static_cast<std::size_t>(m)])) lastBackward = m;
            if (lastBackward < 0) lastBackward = std::max(first, lastForward - p);
            // One sample more on each side catches edges too weak to be flagged; the + 2 below
            // allows for them. SolveGap reads p samples past the gap, so these must lie inside the
            // window.
            const int gapFirst = first - 1;
            const int gapLast = lastBackward + 1;
            const bool fits = gapLast - gapFirst + 1 <= s.longestGap + 2 && gapLast + p < kWindow;
            if (!fits) {
                // Too long for a click: a sound of its own, left as it is.
                n = lastForward + 1;
                continue;
            }
            Repair(gapFirst, gapLast);
            // A changed sample alters the forward errors up to p samples after it and the backward
            // errors up to p samples before it. Without this the scan would flag the repaired
            // click again.
            ForwardErrors(gapFirst, std::min(kWindow, gapLast + p + 1));
            BackwardErrors(std::max(0, gapFirst - p), gapLast + 1);
            ++repairs;
            n = gapLast + 1;
        }
        repairs_.fetch_add(repairs, std::memory_order_relaxed);
    }
    // This also runs with processing off, so the delay stays the same. Moving the window up by one
    // block carries along repairs that reached into the look-ahead.
    for (int i = 0; i < kBlock; ++i)
        ready_[static_cast<std::size_t>(i)] = static_cast<float>(buffer_[static_cast<std::size_t>(kHistory + i)]);
    std::copy(buffer_.begin() + kBlock, buffer_.end(), buffer_.begin());
}

// Computes the autocorrelation of the windowed sound and solves it for the prediction
// coefficients, where coefficients_[0] is always 1. In a silent window the others stay 0, and the
// prediction errors are then the samples themselves.
void SingleChannelAutoClickRemover::FitModel(int order) {
    order_ = order;
    for (int i = 0; i < kWindow; ++i) scratch_[i] = buffer_[i] * window_[i];
    for (int lag = 0; lag <= order; ++lag) {
        double sum = 0.0;
        for (int i = 0; i + lag < kWindow; ++i) sum += scratch_[i] * scratch_[i + lag];
        correlation_[lag] = sum;
    }
    std::fill(coefficients_.begin(), coefficients_.end(), 0.0);
    coefficients_[0] = 1.0;
    if (correlation_[0] > kSilentEnergy) {
        // Levinson-Durbin, with a touch of white noise added so that pure
        // tones still give a stable model.
        double error = correlation_[0] * (1.0 + 1e-9);
        for (int i = 1; i <= order; ++i) {
            double acc = correlation_[i];
            for (int j = 1; j < i; ++j) acc += coefficients_[j] * correlation_[i - j];
            const double k = -acc / error;
            // A step of 1 or more would make the model unstable. Stopping here keeps the
            // lower-order model found so far, with the remaining coefficients at 0.
            if (!std::isfinite(k) || std::fabs(k) >= 1.0) break;
            // The update reads old coefficients from both ends, so the new ones are gathered in
            // reflection_ first and copied back afterwards.
            for (int j = 1; j < i; ++j) reflection_[j] = coefficients_[j] + k * coefficients_[i - j];
            for (int j = 1; j < i; ++j) coefficients_[j] = reflection_[j];
            coefficients_[i] = k;
            error *= 1.0 - k * k;
            if (error <= 0.0) break;
        }
    }
    // The coefficients' own autocorrelation, which SolveGap uses as its matrix.
    for (int d = 0; d <= order; ++d) {
        double sum = 0.0;
        for (int k = 0; k + d <= order; ++k) sum += coefficients_[k] * coefficients_[k + d];
        modelCorrelation_[d] = sum;
    }
}

// Each error needs p earlier samples, so the first p entries are left untouched. The caller must
// keep to within kWindow.
void SingleChannelAutoClickRemover::ForwardErrors(int from, int to) {
    const int p = order_;
    for (int n = std::max(from, p); n < to; ++n) {
        double e = 0.0;
        for (int k = 0; k <= p; ++k) e += coefficients_[k] * buffer_[n - k];
        forward_[n] = e;
    }
}

// The mirror image of ForwardErrors: it predicts from the p samples that follow, so the last p
// positions have no value and are left untouched.
void SingleChannelAutoClickRemover::BackwardErrors(int from, int to) {
    const int p = order_;
    for (int n = std::max(from, 0); n < std::min(to, kWindow - p); ++n) {
        double e = 0.0;
        for (int k = 0; k <= p; ++k) e += coefficients_[k] * buffer_[n + k];
        backward_[n] = e;
    }
}

// Uses the median over the block and the look-ahead because a few large click errors hardly move
// it, whereas they would raise an average and hide themselves. Overwrites scratch_, which FitModel
// has finished with by then.
double SingleChannelAutoClickRemover::RobustLevel() {
    const int count = kWindow - kHistory;
    for (int i = 0; i < count; ++i) scratch_[i] = std::fabs(forward_[kHistory + i]);
    auto middle = scratch_.begin() + count / 2;
    std::nth_element(scratch_.begin(), middle, scratch_.begin() + count);
    return std::max(*middle * kMedianToDeviation, kLevelFloor);
}

void SingleChannelAutoClickRemover::Repair(int first, int last) {
    const int count = last - first + 1;
    if (SolveGap(first, count)) return;
    // A model that cannot be solved: a straight line across the gap.
    const double from = buffer_[first - 1];
    const double to = buffer_[last + 1];
    // For three samples between 0 and 0.4 this gives 0.1, 0.2 and 0.3.
    for (int i = 0; i < count; ++i) buffer_[first + i] = from + (to - from) * (i + 1) / (count + 1);
}

// Chooses the gap's samples so that the sum of squared prediction errors over the gap and the p
// samples after it is smallest. The gap must fit kMaxRegion, and p valid samples must lie on
// either side. buffer_ is written only at the very end, so after a false return Repair still finds
// it unchanged.
bool SingleChannelAutoClickRemover::SolveGap(int first, int count) {
    const int p = order_;
    const int m = count;
    // Prediction error over the gap and p samples after it, with the gap's
    // samples taken as zero.
    for (int j = 0; j < m + p; ++j) {
        const int n = first + j;
        double e = 0.0;
        for (int k = 0; k <= p; ++k) {
            const int at = n - k;
            if (at < first || at >= first + m) e += coefficients_[k] * buffer_[at];
        }
        known_[j] = e;
    }
    // Each gap sample enters p + 1 of these errors, weighted by the coefficients; the negated sum
    // is the right side of the equations.
    for (int i = 0; i < m; ++i) {
        double sum = 0.0;
        for (int k = 0; k <= p; ++k) sum += coefficients_[k] * known_[i + k];
        rhs_[i] = -sum;
    }
    // The normal equations' matrix is the model's autocorrelation, banded
    // with width p: Cholesky within the band.
    auto at = [this](int i, int j) -> double& { return matrix_[static_cast<std::size_t>(i) * kMaxRegion + j]; };
    const double diagonal = modelCorrelation_[0] * (1.0 + 1e-9) + 1e-30;
    for (int i = 0; i < m; ++i) {
        for (int j = std::max(0, i - p); j <= i; ++j) {
            double sum = i == j ? diagonal : modelCorrelation_[i - j];
            for (int k = std::max(0, i - p); k < j; ++k) sum -= at(i, k) * at(j, k);
            if (i == j) {
                // Written as a negation so that a NaN fails too.
                if (!(sum > 0.0)) return false;
                at(i, i) = std::sqrt(sum);
            } else {
                at(i, j) = sum / at(j, j);
            }
        }
    }
    // Solves the lower triangle downwards, then its transpose upwards, both in place in rhs_,
    // which ends up holding the new samples.
    for (int i = 0; i < m; ++i) {
        double sum = rhs_[i];
        for (int k = std::max(0, i - p); k < i; ++k) sum -= at(i, k) * rhs_[k];
        rhs_[i] = sum / at(i, i);
    }
    for (int i = m - 1; i >= 0; --i) {
        double sum = rhs_[i];
        for (int k = i + 1; k <= std::min(m - 1, i + p); ++k) sum -= at(k, i) * rhs_[k];
        rhs_[i] = sum / at(i, i);
    }
    for (int i = 0; i < m; ++i)
        if (!std::isfinite(rhs_[i])) return false;
    for (int i = 0; i < m; ++i) buffer_[first + i] = rhs_[i];
    return true;
}

} // namespace dsp
