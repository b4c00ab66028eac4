#include "components/common/IIRFilter_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace kwc::components {

namespace {

constexpr int kMaxDegree = 24;

template <std::size_t N>
void Clear(double (&array)[N]) {
    std::fill(array, array + N, 0.0);
}

double Limit(double f) {
    if (!(f >= IIRFilter_impl::kLowestFrequency)) return IIRFilter_impl::kLowestFrequency; // NaN too
    return std::min(f, IIRFilter_impl::kHighestFrequency);
}

double Binomial(int n, int k) {
    double r = 1.0;
    for (int i = 1; i <= k; ++i) r = r * static_cast<double>(n - k + i) / static_cast<double>(i);
    return r;
}

// Highest index with a nonzero coefficient in either list, 0 when both are zero.
int DegreeOf(const double* p, const double* q) {
    for (int i = kMaxDegree; i > 0; --i)
        if (p[i] != 0.0 || q[i] != 0.0) return i;
    return 0;
}

void ReverseUpTo(double* p, int n) { std::reverse(p, p + n + 1); }

// p(s) of degree n becomes sum over k of p_k (s^2 + w)^k (b s)^(n - k), of
// degree 2n: the low-pass to band-pass substitution s -> (s^2 + w) / (b s),
// multiplied through by (b s)^n.
void ExpandBand(double* p, int n, double b, double w) {
    double out[kMaxDegree + 1] = {};
    for (int k = 0; k <= n; ++k) {
        if (p[k] == 0.0) continue;
        const double scale = p[k] * std::pow(b, n - k);
        for (int j = 0; j <= k; ++j) out[2 * j + n - k] += scale * Binomial(k, j) * std::pow(w, k - j);
    }
    std::copy(out, out + kMaxDegree + 1, p);
}

// p(s) of degree d with s = (1 - z^-1) / (1 + z^-1), multiplied through by
// (1 + z^-1)^d: coefficients of z^0 .. z^-d.
void Bilinear(double* p, int d) {
    double out[kMaxDegree + 1] = {};
    for (int i = 0; i <= d; ++i) {
        if (p[i] == 0.0) continue;
        // (1 - z)^i (1 + z)^(d - i), z standing for z^-1.
        double term[kMaxDegree + 1] = {1.0};
        int degree = 0;
        for (int f = 0; f < d; ++f) {
            const double sign = f < i ? -1.0 : 1.0;
            for (int j = degree + 1; j > 0; --j) term[j] += sign * term[j - 1];
            ++degree;
        }
        for (int j = 0; j <= d; ++j) out[j] += p[i] * term[j];
    }
    std::copy(out, out + kMaxDegree + 1, p);
}

} // namespace

IIRFilter_impl::IIRFilter_impl() {
    Clear(prototypeNumerator_);
    Clear(prototypeDenominator_);
    Clear(inputHistory_);
    Clear(outputHistory_);
}

IIRFilter_impl::~IIRFilter_impl() = default;

void IIRFilter_impl::Design(double f1, double f2, int type, int order) {
    std::fill(coefficients_.Targets(), coefficients_.Targets() + 2 * kStorage, 0.0);
    Clear(inputHistory_);
    Clear(outputHistory_);

    if (type < kLowPass || type > kBandStop) type = kLowPass;
    type_ = type;
    sectionOrder_ = type <= kHighPass ? 2 : 4;
    numeratorLength_ = sectionOrder_ + 1;
    denominatorLength_ = sectionOrder_;

    // Orders that would not fit the storage take the largest that does;
    // compared unsigned, so a negative order takes it too.
    std::int64_t n = order;
    if (static_cast<std::uint64_t>((n / 2) * numeratorLength_ + 1) >= static_cast<std::uint64_t>(kStorage))
        n = 80 / numeratorLength_;
    prototypeOrder_ = static_cast<int>(std::max<std::int64_t>(n, 1));
    sectionCount_ = std::max((prototypeOrder_ + 1) / 2, 1);

    DesignSections(f1, f2, coefficients_.Targets(), coefficients_.Targets() + kStorage);
    coefficients_.Jump();
    enabled_ = true;
}

void IIRFilter_impl::DesignSections(double f1, double f2, double* b, double* a) {
    f1 = Limit(f1);
    f2 = Limit(f2);
    // A band needs its edges in order; equal edges give a band of no width.
    if (type_ >= kBandPass && f1 > f2) std::swap(f1, f2);
    const double n = static_cast<double>(prototypeOrder_);
    for (int k = 1; k <= sectionCount_; ++k) {
        Clear(prototypeNumerator_);
        Clear(prototypeDenominator_);
        prototypeNumerator_[0] = 1.0;
        prototypeDenominator_[0] = 1.0;
        if (static_cast<double>(k) - (n + 1.0) / 2.0 == 0.0) {
            prototypeDenominator_[1] = 1.0; // the real pole of an odd order
        } else {
            prototypeDenominator_[1] = -2.0 * std::cos((2.0 * k - 1.0 + n) * std::numbers::pi / (2.0 * n));
            prototypeDenominator_[2] = 1.0;
        }
        TransformSection(f1, f2, k - 1, b, a);
    }
}

void IIRFilter_impl::TransformSection(double f1, double f2, int index, double* b, double* a) {
    double* num = prototypeNumerator_;
    double* den = prototypeDenominator_;
    const int n = DegreeOf(num, den);
    const double w1 = std::tan(std::numbers::pi * f1);
    const double w2 = std::tan(std::numbers::pi * f2);
    int d = n;
    switch (type_) {
    case kHighPass:
        ReverseUpTo(num, n);
        ReverseUpTo(den, n);
        [[fallthrough]];
    case kLowPass:
        for (int i = 1; i <= n; ++i) {
            const double scale = std::pow(w1, i);
            num[i] /= scale;
            den[i] /= scale;
        }
        break;
    case kBandStop:
        ReverseUpTo(num, n);
        ReverseUpTo(den, n);
        [[fallthrough]];
    default: // band-pass
        ExpandBand(num, n, w2 - w1, w1 * w2);
        ExpandBand(den, n, w2 - w1, w1 * w2);
        d = 2 * n;
        break;
    }
    Bilinear(num, d);
    Bilinear(den, d);

    const int m = sectionOrder_;
    double* sb = b + index * (m + 1);
    double* sa = a + index * m;
    const double norm = den[0];
    for (int i = 0; i <= m; ++i) sb[i] = i <= d ? num[i] / norm : 0.0;
    for (int i = 1; i <= m; ++i) sa[i - 1] = i <= d ? den[i] / norm : 0.0;
}

void IIRFilter_impl::SetFrequencies(double f1, double f2, bool ramp, int rampLength) {
    if (type_ == 0) { // never designed: the simplest design there is
        Design(f1, f2, kLowPass, 1);
        return;
    }
    DesignSections(f1, f2, coefficients_.Targets(), coefficients_.Targets() + kStorage);
    if (!ramp || rampLength <= 0) {
        coefficients_.Jump();
    } else {
        // Every section glides, and the glide stops on the new design: a ramp
        // that ran on would carry the coefficients past it into instability.
        coefficients_.Start(rampLength);
    }
    enabled_ = true;
}

void IIRFilter_impl::Reset() {
    Clear(inputHistory_);
    Clear(outputHistory_);
}

void IIRFilter_impl::ShiftIn(int section, double x) {
    const int m = sectionOrder_;
    double* h = inputHistory_ + section * (m + 1);
    for (int i = m; i > 0; --i) h[i] = h[i - 1];
    h[0] = x;
}

void IIRFilter_impl::ShiftOut(int section, double y) {
    const int m = sectionOrder_;
    double* h = outputHistory_ + section * m;
    for (int i = m - 1; i > 0; --i) h[i] = h[i - 1];
    h[0] = y;
}

void IIRFilter_impl::ProcessBuffer(float* samples, int count, int stride) {
    if (!enabled_ || samples == nullptr || count <= 0) return;
    const int m = sectionOrder_;
    const std::ptrdiff_t step = stride;
    for (int s = 0; s < sectionCount_; ++s) {
        const double* b = Numerator() + s * (m + 1);
        const double* a = Denominator() + s * m;
        const double* xh = inputHistory_ + s * (m + 1);
        const double* yh = outputHistory_ + s * m;
        for (int n = 0; n < count; ++n) {
            float& sample = samples[n * step];
            ShiftIn(s, sample);
            // The sum is kept in single precision, rounded after every term.
            float y = static_cast<float>(b[0] * xh[0]);
            for (int i = 1; i <= m; ++i)
                y = static_cast<float>(static_cast<double>(y) + b[i] * xh[i] - a[i - 1] * yh[i - 1]);
            ShiftOut(s, y);
            sample = y;
        }
    }
    coefficients_.Skip(count);
}

double IIRFilter_impl::ProcessSampleCascade(double x) {
    if (!enabled_) return x;
    const int m = sectionOrder_;
    for (int s = 0; s < sectionCount_; ++s) {
        const double* b = Numerator() + s * (m + 1);
        const double* a = Denominator() + s * m;
        ShiftIn(s, x);
        const double* xh = inputHistory_ + s * (m + 1);
        const double* yh = outputHistory_ + s * m;
        const double y = (b[0] * xh[0] + (b[1] * xh[1] - a[0] * yh[0])) + (b[2] * xh[2] - a[1] * yh[1]);
        ShiftOut(s, y);
        x = y;
    }
    coefficients_.Skip(1);
    return x;
}

double IIRFilter_impl::ProcessSample(double x) {
    if (!enabled_) return x;
    const int m = sectionOrder_;
    ShiftIn(0, x);
    double y = 0.0;
    for (int i = 0; i <= m; ++i) y += Numerator()[i] * inputHistory_[i];
    for (int i = 1; i <= m; ++i) y -= Denominator()[i - 1] * outputHistory_[i - 1];
    ShiftOut(0, y);
    coefficients_.Skip(1);
    return y;
}

} // namespace kwc::components
