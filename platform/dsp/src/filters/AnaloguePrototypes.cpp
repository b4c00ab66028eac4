#include "AnaloguePrototypes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::scientific {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr Complex kJ{0.0, 1.0};

double EpsilonFromDb(double db) { return std::sqrt(std::expm1(db * std::numbers::ln10 / 10.0)); }

// A pole in the left half plane and, for a pair, the member above the axis.
// A real pole must stay exactly real: it is told apart from a pair by that.
Complex LeftUpper(Complex p) { return {-std::fabs(p.real()), std::fabs(p.imag())}; }

// ---------------------------------------------------------------------------
// Jacobi elliptic functions by descending Landen transformations, after
// S. J. Orfanidis, "Lecture Notes on Elliptic Filter Design". A modulus is
// carried with its complement, so that moduli near 0 or 1 keep their digits.

struct Modulus {
    double k;
    double kp;
};

Modulus FromModulus(double k) { return {k, std::sqrt((1.0 - k) * (1.0 + k))}; }
Modulus FromComplement(double kp) { return {std::sqrt((1.0 - kp) * (1.0 + kp)), kp}; }

struct LandenSequence {
    std::array<double, 24> v{};
    int count = 0;
};

LandenSequence Landen(Modulus m) {
    LandenSequence s;
    while (s.count < static_cast<int>(s.v.size())) {
        const double k = (m.k / (1.0 + m.kp)) * (m.k / (1.0 + m.kp));
        const double kp = 2.0 * std::sqrt(m.kp) / (1.0 + m.kp);
        s.v[static_cast<std::size_t>(s.count++)] = k;
        m = {k, kp};
        if (k < 1e-17) break;
    }
    return s;
}

// Complete elliptic integral K(k) from the Landen sequence.
double EllipticK(Modulus m) {
    const LandenSequence s = Landen(m);
    double product = 1.0;
    for (int n = 0; n < s.count; ++n) product *= 1.0 + s.v[static_cast<std::size_t>(n)];
    return product * kPi / 2.0;
}

double EllipticKPrime(Modulus m) { return EllipticK({m.kp, m.k}); }

// cd(uK, k) and sn(uK, k): u in quarter periods.
Complex Ascend(Complex w, const LandenSequence& s) {
    for (int n = s.count - 1; n >= 0; --n) {
        const double v = s.v[static_cast<std::size_t>(n)];
        w = (1.0 + v) * w / (1.0 + v * w * w);
    }
    return w;
}
Complex Cde(Complex u, Modulus m) { return Ascend(std::cos(u * (kPi / 2.0)), Landen(m)); }
Complex Sne(Complex u, Modulus m) { return Ascend(std::sin(u * (kPi / 2.0)), Landen(m)); }

// Symmetric remainder.
double SymmetricRemainder(double x, double y) { return x - y * std::round(x / y); }

// Inverse of Cde: u with cd(uK, k) = w, reduced to the fundamental period.
Complex Acde(Complex w, Modulus m) {
    const LandenSequence s = Landen(m);
    double previous = m.k;
    for (int n = 0; n < s.count; ++n) {
        const double v = s.v[static_cast<std::size_t>(n)];
        w = w / (1.0 + std::sqrt(1.0 - w * w * previous * previous)) * 2.0 / (1.0 + v);
        previous = v;
    }
    const Complex u = 2.0 / kPi * std::acos(w);
    const double ratio = EllipticKPrime(m) / EllipticK(m);
    return {SymmetricRemainder(u.real(), 4.0), SymmetricRemainder(u.imag(), 2.0 * ratio)};
}
Complex Asne(Complex w, Modulus m) { return 1.0 - Acde(w, m); }

// Solves the degree equation: the modulus (stop edge 1/k) that an elliptic
// filter of this order reaches exactly for the discrimination k1.
Modulus EllipticDegree(int order, Modulus m1) {
    const Modulus complement{m1.kp, m1.k};
    double kp = std::pow(m1.kp, order);
    for (int i = 1; i <= order / 2; ++i) {
        const double u = (2.0 * i - 1.0) / order;
        const double sn = Sne(u, complement).real();
        kp *= sn * sn * sn * sn;
    }
    return FromComplement(kp);
}

bool Elliptic(int order, double rippleDb, double stopDb, Prototype& p) {
    const double ep = EpsilonFromDb(rippleDb), es = EpsilonFromDb(stopDb);
    const Modulus m1 = FromModulus(ep / es);
    const Modulus m = EllipticDegree(order, m1);
    if (!(m.k > 0.0 && m.k < 1.0 && m.kp > 0.0)) return false;
    const double v0 = (-kJ * Asne(kJ / ep, m1) / static_cast<double>(order)).real();
    for (int i = 1; i <= order / 2; ++i) {
        const double u = (2.0 * i - 1.0) / order;
        const double zeta = Cde(u, m).real();
        p.zeros.push_back({0.0, std::fabs(1.0 / (m.k * zeta))});
        p.poles.push_back(LeftUpper(kJ * Cde(Complex(u, -v0), m)));
    }
    if (order % 2 != 0) p.poles.push_back({-std::fabs((kJ * Sne(Complex(0.0, v0), m)).real()), 0.0});
    p.dcGain = order % 2 != 0 ? 1.0 : 1.0 / std::sqrt(1.0 + ep * ep);
    return true;
}

// ---------------------------------------------------------------------------

// Pole i (1..order) of a Chebyshev I filter with ripple factor eps.
Complex ChebyshevPole(int i, int order, double eps) {
    const double a = std::asinh(1.0 / eps) / order;
    if (2 * i - 1 == order) return {-std::sinh(a), 0.0};
    const double theta = kPi * (2.0 * i - 1.0) / (2.0 * order);
    return {-std::sinh(a) * std::sin(theta), std::cosh(a) * std::cos(theta)};
}

void ChebyshevI(int order, double rippleDb, Prototype& p) {
    const double ep = EpsilonFromDb(rippleDb);
    for (int i = 1; i <= (order + 1) / 2; ++i) p.poles.push_back(LeftUpper(ChebyshevPole(i, order, ep)));
    p.dcGain = order % 2 != 0 ? 1.0 : 1.0 / std::sqrt(1.0 + ep * ep);
}

// Inverse Chebyshev: poles are the reciprocals of Chebyshev I poles, zeros at
// the secants; scaled so that the attenuation is the ripple at 1 rad/s.
void ChebyshevII(int order, double rippleDb, double stopDb, Prototype& p) {
    const double ep = EpsilonFromDb(rippleDb), es = EpsilonFromDb(stopDb);
    const double stopEdge = std::cosh(std::acosh(es / ep) / order);
    for (int i = 1; i <= (order + 1) / 2; ++i) {
        p.poles.push_back(LeftUpper(stopEdge / ChebyshevPole(i, order, 1.0 / es)));
        const double c = std::cos(kPi * (2.0 * i - 1.0) / (2.0 * order));
        if (2 * i - 1 != order) p.zeros.push_back({0.0, stopEdge / c});
    }
}

void Butterworth(int order, double rippleDb, Prototype& p) {
    const double radius = std::pow(EpsilonFromDb(rippleDb), -1.0 / order);
    for (int i = 1; i <= (order + 1) / 2; ++i) {
        const double theta = kPi * (2.0 * i - 1.0) / (2.0 * order);
        p.poles.push_back(2 * i - 1 == order ? Complex(-radius, 0.0)
                                             : LeftUpper(radius * Complex(-std::sin(theta), std::cos(theta))));
    }
}

// Roots of the reverse Bessel polynomial (delay 1 s at DC) by Durand-Kerner,
// on the polynomial scaled so that its roots lie near the unit circle.
bool BesselRoots(int order, std::vector<Complex>& roots) {
    const int n = order;
    std::vector<double> a(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k)
        a[static_cast<std::size_t>(k)] = std::exp(std::lgamma(2.0 * n - k + 1) - (n - k) * std::numbers::ln2 -
                                                  std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0));
    const double scale = std::pow(a[0], 1.0 / n);
    std::vector<double> q(a.size());
    for (int k = 0; k <= n; ++k) q[static_cast<std::size_t>(k)] = a[static_cast<std::size_t>(k)] / std::pow(scale, n - k);
    auto evaluate = [&](Complex x) {
        Complex v = q[static_cast<std::size_t>(n)];
        for (int k = n - 1; k >= 0; --k) v = v * x + q[static_cast<std::size_t>(k)];
        return v;
    };
    std::vector<Complex> z(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) z[static_cast<std::size_t>(i)] = std::pow(Complex(0.4, 0.9), i);
    for (int iteration = 0; iteration < 500; ++iteration) {
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
            Complex denominator = 1.0;
            for (int j = 0; j < n; ++j)
                if (j != i) denominator *= z[static_cast<std::size_t>(i)] - z[static_cast<std::size_t>(j)];
            const Complex step = evaluate(z[static_cast<std::size_t>(i)]) / denominator;
            z[static_cast<std::size_t>(i)] -= step;
            largest = std::max(largest, std::abs(step) / std::abs(z[static_cast<std::size_t>(i)]));
        }
        if (largest < 1e-14) break;
    }
    roots.clear();
    for (const Complex& x : z) roots.push_back(x * scale);
    return std::all_of(roots.begin(), roots.end(), [](Complex r) { return std::isfinite(r.real()) && r.real() < 0.0; });
}

bool Bessel(int order, double rippleDb, Prototype& p) {
    std::vector<Complex> roots;
    if (!BesselRoots(order, roots)) return false;
    for (const Complex& r : roots) {
        if (std::fabs(r.imag()) <= 1e-9 * std::abs(r))
            p.poles.push_back({r.real(), 0.0});
        else if (r.imag() > 0.0)
            p.poles.push_back(r);
    }
    // Moves the frequency where the attenuation reaches the ripple to 1 rad/s;
    // the magnitude falls steadily, so a bisection finds it.
    const double target = std::pow(10.0, -rippleDb / 20.0);
    double low = 0.0, high = 1.0;
    while (PrototypeMagnitude(p, high) > target && high < 1e12) high *= 2.0;
    for (int i = 0; i < 200 && high - low > 1e-15 * high; ++i) {
        const double middle = 0.5 * (low + high);
        (PrototypeMagnitude(p, middle) > target ? low : high) = middle;
    }
    const double edge = 0.5 * (low + high);
    if (!(edge > 0.0)) return false;
    for (Complex& pole : p.poles) pole /= edge;
    return true;
}

} // namespace

double PrototypeMagnitude(const Prototype& prototype, double omega) {
    const Complex s{0.0, omega};
    double magnitude = prototype.dcGain;
    // Each factor is 1 at 0 rad/s; a pair's conjugate member is included.
    auto factor = [&](Complex root) {
        const double single = std::abs(1.0 - s / root);
        return root.imag() == 0.0 ? single : single * std::abs(1.0 - s / std::conj(root));
    };
    for (const Complex& z : prototype.zeros) magnitude *= factor(z);
    for (const Complex& p : prototype.poles) magnitude /= factor(p);
    return magnitude;
}

bool MakePrototype(Type type, int order, double rippleDb, double stopDb, Prototype& prototype) {
    if (order < 1 || order > kMaxOrder || !(rippleDb > 0.0) || !(stopDb > rippleDb)) return false;
    Prototype p;
    p.order = order;
    bool made = true;
    switch (type) {
    case Type::kButterworth: Butterworth(order, rippleDb, p); break;
    case Type::kChebyshevI: ChebyshevI(order, rippleDb, p); break;
    case Type::kChebyshevII: ChebyshevII(order, rippleDb, stopDb, p); break;
    case Type::kElliptic: made = Elliptic(order, rippleDb, stopDb, p); break;
    case Type::kBessel: made = Bessel(order, rippleDb, p); break;
    }
    auto finite = [](Complex c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); };
    if (!made || !std::all_of(p.poles.begin(), p.poles.end(), [&](Complex c) { return finite(c) && c.real() < 0.0; }) ||
        !std::all_of(p.zeros.begin(), p.zeros.end(), finite))
        return false;
    prototype = std::move(p);
    return true;
}

double ClosedFormOrder(Type type, double rippleDb, double stopDb, double selectivity) {
    const double ep = EpsilonFromDb(rippleDb), es = EpsilonFromDb(stopDb);
    switch (type) {
    case Type::kButterworth: return std::log(es / ep) / std::log(selectivity);
    case Type::kChebyshevI:
    case Type::kChebyshevII: return std::acosh(es / ep) / std::acosh(selectivity);
    case Type::kElliptic: {
        const Modulus m = FromModulus(1.0 / selectivity);
        const Modulus m1 = FromModulus(ep / es);
        return EllipticK(m) * EllipticKPrime(m1) / (EllipticKPrime(m) * EllipticK(m1));
    }
    case Type::kBessel: break;
    }
    return 0.0;
}

} // namespace dsp::scientific
