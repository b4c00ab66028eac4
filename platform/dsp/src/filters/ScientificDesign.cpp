#include "dsp/filters/ScientificDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "AnaloguePrototypes.h"

namespace dsp::scientific {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
// Edges are kept inside this part of the band and apart by this ratio, so
// that every design has a pass band, a transition and a stop band to work on.
constexpr double kLowestEdge = 1e-5;
constexpr double kHighestEdge = 0.49;
constexpr double kEdgeGap = 1.0005;

Complex Upper(Complex c) { return c.imag() < 0.0 ? std::conj(c) : c; }

// The mode's edges in ascending order of frequency.
int AscendingEdges(const Request& r, std::array<double*, 4>& e, Request& copy) {
    copy = r;
    switch (r.mode) {
    case Mode::kLowPass: e = {&copy.pass[0], &copy.stop[0]}; return 2;
    case Mode::kHighPass: e = {&copy.stop[0], &copy.pass[0]}; return 2;
    case Mode::kBandPass: e = {&copy.stop[0], &copy.pass[0], &copy.pass[1], &copy.stop[1]}; return 4;
    case Mode::kBandStop: e = {&copy.pass[0], &copy.stop[0], &copy.stop[1], &copy.pass[1]}; return 4;
    }
    return 0;
}

} // namespace

// Each edge is first pushed up past the one below it, then, from the top,
// down below the one above it.
Request Conditioned(const Request& r) {
    Request c;
    std::array<double*, 4> e{};
    const int n = AscendingEdges(r, e, c);
    const double rate = std::isfinite(c.rate) && c.rate > 0.0 ? c.rate : 44100.0;
    c.rate = rate;
    const double low = kLowestEdge * rate, high = kHighestEdge * rate;
    for (int i = 0; i < n; ++i) {
        double& f = *e[static_cast<std::size_t>(i)];
        if (!std::isfinite(f)) f = low;
        f = std::clamp(f, low, high);
        if (i > 0) f = std::max(f, *e[static_cast<std::size_t>(i - 1)] * kEdgeGap);
    }
    for (int i = n - 1; i >= 0; --i) {
        double& f = *e[static_cast<std::size_t>(i)];
        f = std::min(f, i == n - 1 ? high : *e[static_cast<std::size_t>(i + 1)] / kEdgeGap);
    }
    return c;
}

namespace {

// Frequencies prewarped for the bilinear transform s = (z - 1) / (z + 1).
double Warp(double hz, double rate) { return std::tan(kPi * hz / rate); }

struct Warped {
    double wp1, wp2, ws1, ws2;
    double centreSquared() const { return wp1 * wp2; }
    double width() const { return wp2 - wp1; }
};

Warped WarpedEdges(const Request& c) {
    return {Warp(c.pass[0], c.rate), Warp(c.pass[1], c.rate), Warp(c.stop[0], c.rate), Warp(c.stop[1], c.rate)};
}

double ConditionedSelectivity(const Request& c) {
    const Warped w = WarpedEdges(c);
    const double w0 = w.centreSquared(), b = w.width();
    switch (c.mode) {
    case Mode::kLowPass: return w.ws1 / w.wp1;
    case Mode::kHighPass: return w.wp1 / w.ws1;
    case Mode::kBandPass:
        return std::min(std::fabs(w.ws1 * w.ws1 - w0) / (w.ws1 * b), std::fabs(w.ws2 * w.ws2 - w0) / (w.ws2 * b));
    case Mode::kBandStop:
        return std::min(w.ws1 * b / std::fabs(w0 - w.ws1 * w.ws1), w.ws2 * b / std::fabs(w0 - w.ws2 * w.ws2));
    }
    return 1.0;
}

// Roots of s^2 - a s + c = 0.
std::array<Complex, 2> QuadraticRoots(Complex a, double c) {
    const Complex root = std::sqrt(a * a - 4.0 * c);
    return {(a + root) / 2.0, (a - root) / 2.0};
}

// Analogue (prewarped) poles or zeros after the frequency transform, as
// complex pairs (upper member) and real values.
struct Roots {
    std::vector<Complex> pairs;
    std::vector<double> reals;
    void Add(Complex c) {
        if (std::fabs(c.imag()) <= 1e-12 * std::max(1e-300, std::abs(c)))
            reals.push_back(c.real());
        else
            pairs.push_back(Upper(c));
    }
    int Count() const { return static_cast<int>(2 * pairs.size() + reals.size()); }
};

// Maps a prototype root (a pair's upper member or a real value) through the
// mode's transform.
void Transform(Complex p, bool pair, Mode mode, const Warped& w, Roots& out) {
    const double w0 = w.centreSquared(), b = w.width();
    switch (mode) {
    case Mode::kLowPass: out.Add(p * w.wp1); return;
    case Mode::kHighPass: out.Add(w.wp1 / p); return;
    case Mode::kBandPass:
    case Mode::kBandStop: {
        const std::array<Complex, 2> r = QuadraticRoots(mode == Mode::kBandPass ? p * b : b / p, w0);
        if (pair) {
            out.Add(r[0]);
            out.Add(r[1]);
        } else if (std::fabs(r[0].imag()) > 1e-12 * std::abs(r[0])) {
            out.pairs.push_back(Upper(r[0]));
        } else {
            out.reals.push_back(r[0].real());
            out.reals.push_back(r[1].real());
        }
        return;
    }
    }
}

Complex Bilinear(Complex s) { return (1.0 + s) / (1.0 - s); }

// z-plane roots grouped two by two (a pair, or two reals) with at most one
// real left alone.
struct Group {
    Complex first, second;
    bool single = false;
    void Coefficients(double& c1, double& c2) const {
        if (single) {
            c1 = -first.real();
            c2 = 0.0;
        } else {
            c1 = -(first + second).real();
            c2 = (first * second).real();
        }
    }
};

std::vector<Group> Grouped(const Roots& analogue, int infiniteAt, int infiniteCount, const Roots* extraPairs) {
    std::vector<Group> groups;
    std::vector<double> reals;
    for (const Complex& s : analogue.pairs) {
        const Complex d = Bilinear(s);
        groups.push_back({d, std::conj(d), false});
    }
    if (extraPairs)
        for (const Complex& s : extraPairs->pairs) {
            const Complex d = Bilinear(s);
            groups.push_back({d, std::conj(d), false});
        }
    for (double s : analogue.reals) reals.push_back(Bilinear(Complex(s, 0.0)).real());
    for (int i = 0; i < infiniteCount; ++i) reals.push_back(static_cast<double>(infiniteAt));
    std::sort(reals.begin(), reals.end());
    std::size_t i = 0;
    for (; i + 1 < reals.size(); i += 2) groups.push_back({reals[i], reals[i + 1], false});
    if (i < reals.size()) groups.push_back({reals[i], 0.0, true});
    return groups;
}

std::complex<double> Polynomial(double c0, double c1, double c2, Complex e) { return c0 + e * (c1 + e * c2); }

} // namespace

double Selectivity(const Request& request) { return ConditionedSelectivity(Conditioned(request)); }

int MinimumOrder(const Request& request) {
    const Request c = Conditioned(request);
    const double selectivity = ConditionedSelectivity(c);
    if (!(selectivity > 1.0) || !(c.rippleDb > 0.0) || !(c.stopDb > c.rippleDb)) return kMaxOrder + 1;
    if (c.type == Type::kBessel) {
        const double floor = std::pow(10.0, -c.stopDb / 20.0);
        for (int order = 1; order <= kMaxOrder; ++order) {
            Prototype p;
            if (MakePrototype(c.type, order, c.rippleDb, c.stopDb, p) && PrototypeMagnitude(p, selectivity) <= floor)
                return order;
        }
        return kMaxOrder + 1;
    }
    const double exact = ClosedFormOrder(c.type, c.rippleDb, c.stopDb, selectivity);
    if (!std::isfinite(exact) || exact > kMaxOrder) return kMaxOrder + 1;
    return std::max(1, static_cast<int>(std::ceil(exact - 1e-9)));
}

bool DesignFilter(const Request& request, int order, Design& design) {
    const Request c = Conditioned(request);
    Prototype prototype;
    if (!MakePrototype(c.type, order, c.rippleDb, c.stopDb, prototype)) return false;
    const Warped w = WarpedEdges(c);

    Roots poles, zeros, stopPairs;
    for (const Complex& p : prototype.poles) Transform(p, p.imag() != 0.0, c.mode, w, poles);
    for (const Complex& z : prototype.zeros) Transform(z, true, c.mode, w, zeros);
    // The prototype's zeros at infinity land at z = -1 (low-pass), z = 1
    // (high-pass), both (band-pass) or on the centre frequency (band-stop).
    const int infinite = prototype.order - 2 * static_cast<int>(prototype.zeros.size());
    std::vector<Group> zeroGroups;
    switch (c.mode) {
    case Mode::kLowPass: zeroGroups = Grouped(zeros, -1, infinite, nullptr); break;
    case Mode::kHighPass: zeroGroups = Grouped(zeros, 1, infinite, nullptr); break;
    case Mode::kBandPass:
        // One zero at z = 1 with one at z = -1: a band-pass pair per section.
        zeroGroups = Grouped(zeros, 0, 0, nullptr);
        for (int i = 0; i < infinite; ++i) zeroGroups.push_back({1.0, -1.0, false});
        break;
    case Mode::kBandStop:
        for (int i = 0; i < infinite; ++i) stopPairs.pairs.push_back({0.0, std::sqrt(w.centreSquared())});
        zeroGroups = Grouped(zeros, 0, 0, &stopPairs);
        break;
    }
    std::vector<Group> poleGroups = Grouped(poles, 0, 0, nullptr);
    if (poleGroups.size() != zeroGroups.size() || poleGroups.size() > static_cast<std::size_t>(kMaxSections))
        return false;

    // The sections closest to instability run last; each takes the nearest
    // zeros left (a single pole the single zero).
    auto radius = [](const Group& g) { return std::abs(g.first); };
    std::sort(poleGroups.begin(), poleGroups.end(),
              [&](const Group& a, const Group& b) { return radius(a) < radius(b); });
    Design d;
    d.order = order;
    d.count = static_cast<int>(poleGroups.size());
    std::vector<bool> used(zeroGroups.size(), false);
    for (int i = d.count - 1; i >= 0; --i) {
        const Group& pg = poleGroups[static_cast<std::size_t>(i)];
        if (!(radius(pg) < 1.0) || (!pg.single && !(std::abs(pg.second) < 1.0))) return false;
        std::size_t best = zeroGroups.size();
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < zeroGroups.size(); ++j) {
            if (used[j] || zeroGroups[j].single != pg.single) continue;
            const double distance = std::abs(zeroGroups[j].first - pg.first);
            if (distance < nearest) nearest = distance, best = j;
        }
        if (best == zeroGroups.size()) return false;
        used[best] = true;
        Section& s = d.sections[static_cast<std::size_t>(i)];
        pg.Coefficients(s.a1, s.a2);
        double b1 = 0.0, b2 = 0.0;
        zeroGroups[best].Coefficients(b1, b2);
        s = {1.0, b1, b2, s.a1, s.a2};
    }

    // The gain that the prototype has at 0 rad/s belongs to the frequency
    // that the transform maps 0 rad/s to.
    double reference = 0.0;
    if (c.mode == Mode::kHighPass) reference = 0.5 * c.rate;
    if (c.mode == Mode::kBandPass) reference = std::atan(std::sqrt(w.centreSquared())) / kPi * c.rate;
    const double now = std::abs(Response(d, reference, c.rate));
    if (!(now > 0.0) || !std::isfinite(now)) return false;
    const double scale = prototype.dcGain / now;
    Section& first = d.sections[0];
    first.b0 *= scale;
    first.b1 *= scale;
    first.b2 *= scale;
    for (int i = 0; i < d.count; ++i) {
        const Section& s = d.sections[static_cast<std::size_t>(i)];
        if (!std::isfinite(s.b0) || !std::isfinite(s.b1) || !std::isfinite(s.b2) || !std::isfinite(s.a1) ||
            !std::isfinite(s.a2))
            return false;
        // The rounded coefficients themselves must lie inside the stability
        // triangle, not only the roots they came from.
        if (!(std::fabs(s.a2) < 1.0) || !(std::fabs(s.a1) < 1.0 + s.a2)) return false;
    }
    design = d;
    return true;
}

std::complex<double> Response(const Design& design, double hz, double rate) {
    const Complex e = std::polar(1.0, -2.0 * kPi * hz / rate);
    Complex h = 1.0;
    for (int i = 0; i < design.count; ++i) {
        const Section& s = design.sections[static_cast<std::size_t>(i)];
        h *= Polynomial(s.b0, s.b1, s.b2, e) / Polynomial(1.0, s.a1, s.a2, e);
    }
    return h;
}

double GroupDelay(const Design& design, double hz, double rate) {
    const Complex e = std::polar(1.0, -2.0 * kPi * hz / rate);
    // For c0 + c1 z^-1 + c2 z^-2: Re(sum k c_k z^-k / sum c_k z^-k).
    auto delay = [&](double c0, double c1, double c2) {
        const Complex value = Polynomial(c0, c1, c2, e);
        if (std::abs(value) < 1e-300) return 0.0;
        return (e * (c1 + 2.0 * c2 * e) / value).real();
    };
    double total = 0.0;
    for (int i = 0; i < design.count; ++i) {
        const Section& s = design.sections[static_cast<std::size_t>(i)];
        total += delay(s.b0, s.b1, s.b2) - delay(1.0, s.a1, s.a2);
    }
    return total;
}

} // namespace dsp::scientific
