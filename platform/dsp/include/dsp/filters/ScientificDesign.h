#pragma once
// Classic IIR designs from analogue prototypes: Butterworth, Chebyshev I and
// II, elliptic (Cauer) and Bessel, as low-, high-, band-pass and band-stop
// filters. The low-pass prototype is moved to the wanted mode by the usual
// frequency transforms on frequencies prewarped for the bilinear transform,
// then mapped to the z plane and run as cascaded second-order sections.
//
// Every design puts its pass edges exactly where they are asked, with the
// asked attenuation there (the ripple; 3.01 dB for a cutoff); from edges, the
// order is the lowest that also reaches the stop attenuation at the stop
// edges.
#include <array>
#include <complex>

namespace dsp::scientific {

// All-pole designs first, then those with zeros in the stop band.
enum class Type { kButterworth = 0, kChebyshevI = 1, kBessel = 2, kChebyshevII = 3, kElliptic = 4 };
enum class Mode { kLowPass = 0, kHighPass = 1, kBandPass = 2, kBandStop = 3 };

// Order of the low-pass prototype; band modes double it.
inline constexpr int kMaxOrder = 20;
inline constexpr int kMaxSections = kMaxOrder;
// The attenuation that marks a cutoff: half the power.
inline constexpr double kCutoffDb = 3.0102999566398121;

// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2]
struct Section {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct Design {
    std::array<Section, kMaxSections> sections{};
    int count = 0;
    // Prototype order the design was made with.
    int order = 0;
};

// Edges in hertz. Low- and high-pass use the first pass and stop edge; band
// modes use both, lower edge first.
struct Request {
    Type type = Type::kButterworth;
    Mode mode = Mode::kLowPass;
    double rate = 44100.0;
    std::array<double, 2> pass{1000.0, 2000.0};
    std::array<double, 2> stop{2000.0, 4000.0};
    // Attenuation at the pass edges and the least attenuation in the stop band.
    double rippleDb = kCutoffDb;
    double stopDb = 40.0;
};

// The request with its edges finite, inside the band (1e-5 to 0.49 of the
// rate) and in their order for the mode; every design works on this.
Request Conditioned(const Request& request);

// How much further the nearest stop edge lies than the pass edge once mapped
// to the low-pass prototype (always above 1 for edges in their order).
double Selectivity(const Request& request);

// The lowest prototype order whose design meets the request's ripple and stop
// attenuation at its edges; kMaxOrder + 1 when none up to kMaxOrder does.
int MinimumOrder(const Request& request);

// Designs the request at `order` (1..kMaxOrder). False, with `design`
// untouched, when the design would not be stable or finite.
bool DesignFilter(const Request& request, int order, Design& design);

// The design's response at `hz`.
std::complex<double> Response(const Design& design, double hz, double rate);
// Its group delay at `hz`, in samples.
double GroupDelay(const Design& design, double hz, double rate);

} // namespace dsp::scientific
