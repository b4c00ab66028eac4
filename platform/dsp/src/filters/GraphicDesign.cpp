/*
 * Builds one symmetric FIR filter per equalizer band and stores it as the spectra of its
 * partitions, ready for block convolution. A band's share of the spectrum is sampled on a fine
 * grid, transformed back to an impulse, cut to length under a Kaiser window, split into blocks and
 * transformed again. Neighbouring bands use the same crossover curve, one taking what the other
 * gives up, so the shares sum to 1; as the window is common to all bands, their filters then sum
 * to a plain delay.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "GraphicFilterSet.h"
#include "dsp/filters/Graphic.h"
#include "dsp/fft/IppFFT.h"

namespace dsp {

namespace {

constexpr int kBlock = Graphic::kBlockFrames;
// Part of the distance between two centres (on a log axis) over which one
// band hands over to the next; the rest is flat around each centre.
constexpr double kSlopeShare = 0.5;
// A larger value lowers the ripple left by cutting the impulse short, but widens the slopes
// between bands.
constexpr double kKaiserBeta = 6.0;

// Sums the power series of (x^2 / 4)^k / (k!)^2, getting each term from the one before. For x = 6
// the terms run 1, 9, 20.25, 20.25, 11.39 and then shrink until they no longer change the sum.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 60; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// 1 below the slope from band `band` to band + 1, 0 above it, a raised
// cosine on it.
double LowerShare(int layout, int band, double octaves) {
    const double lo = std::log2(Graphic::BandCentre(layout, band));
    const double hi = std::log2(Graphic::BandCentre(layout, band + 1));
    // Centres at 1000 and 2000 Hz put the slope between about 1189 and 1682 Hz, with a share of
    // 0.5 at 1414 Hz. Slopes of neighbouring pairs cannot overlap, which the sum of 1 depends on.
    const double middle = 0.5 * (lo + hi), half = 0.5 * kSlopeShare * (hi - lo);
    if (octaves <= middle - half) return 1.0;
    if (octaves >= middle + half) return 0.0;
    return 0.5 * (1.0 + std::cos(std::numbers::pi * (octaves - (middle - half)) / (2.0 * half)));
}

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

} // namespace

double GraphicBandShare(int layout, int band, double hz) {
    const int bands = Graphic::BandCount(layout);
    if (band < 0 || band >= bands) return 0.0;
    // The logarithm has no finite value at 0 Hz, so DC goes wholly to the lowest band.
    if (hz <= 0.0) return band == 0 ? 1.0 : 0.0;
    const double octaves = std::log2(hz);
    // The outer bands have no neighbour on one side and stay open to DC or to the top; this also
    // keeps LowerShare from asking for a centre that does not exist.
    const double below = band == 0 ? 1.0 : 1.0 - LowerShare(layout, band - 1, octaves);
    const double above = band == bands - 1 ? 1.0 : LowerShare(layout, band, octaves);
    return below * above;
}

void DesignGraphicFilterSet(GraphicFilterSet& set, int layout, int points, int rate) {
    const int half = 2 * points, taps = 2 * half + 1;
    const int bands = Graphic::BandCount(layout);
    const int partitions = (taps + kBlock - 1) / kBlock;
    // At least twice the taps, so that the impulse's tails, which wrap around the grid, fold
    // mostly outside the part that is kept.
    const int grid = NextPowerOfTwo(2 * taps);
    const std::size_t bins = kBlock + 1;

    set.bands = bands;
    set.partitions = partitions;
    // The symmetric filter delays by its centre tap, `half`; the block-wise convolution adds one
    // block.
    set.latency = kBlock + half;
    set.re.assign(static_cast<std::size_t>(bands) * partitions * bins, 0.0f);
    set.im.assign(set.re.size(), 0.0f);

    std::vector<double> window(static_cast<std::size_t>(taps));
    const double norm = BesselI0(kKaiserBeta);
    for (int j = 0; j < taps; ++j) {
        const double x = static_cast<double>(j - half) / static_cast<double>(half);
        window[static_cast<std::size_t>(j)] = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
    }

    IppFFT gridFFT(grid), blockFFT(2 * kBlock);
    std::vector<double> re(static_cast<std::size_t>(grid)), im(static_cast<std::size_t>(grid));
    std::vector<double> segRe(2 * kBlock), segIm(2 * kBlock);
    std::vector<double> impulse(static_cast<std::size_t>(taps));
    for (int b = 0; b < bands; ++b) {
        // The band's share as a zero-phase spectrum, then its impulse.
        for (int k = 0; k <= grid / 2; ++k) {
            const double share = GraphicBandShare(layout, b, static_cast<double>(k) * rate / grid);
            re[static_cast<std::size_t>(k)] = share;
            // Bins 0 and grid / 2 are their own mirrors. The even, real spectrum gives a real
            // impulse, so `im` can be ignored after the inverse transform.
            if (k > 0 && k < grid / 2) re[static_cast<std::size_t>(grid - k)] = share;
        }
        std::fill(im.begin(), im.end(), 0.0);
        gridFFT.FFT(re.data(), im.data(), IppFFT::kInverse);
        for (int j = 0; j < taps; ++j) {
            // Negative times sit at the end of the grid: j = 0 reads grid - half, and j = half
            // reads 0, the peak.
            const int n = (j - half + grid) % grid;
            impulse[static_cast<std::size_t>(j)] =
                re[static_cast<std::size_t>(n)] / grid * window[static_cast<std::size_t>(j)];
        }
        for (int p = 0; p < partitions; ++p) {
            std::fill(segRe.begin(), segRe.end(), 0.0);
            std::fill(segIm.begin(), segIm.end(), 0.0);
            // The last partition may be short; its remaining taps stay zero, as does the upper
            // half of every segment, which leaves room for linear convolution.
            for (int j = 0; j < kBlock && p * kBlock + j < taps; ++j)
                segRe[static_cast<std::size_t>(j)] = impulse[static_cast<std::size_t>(p * kBlock + j)];
            blockFFT.FFT(segRe.data(), segIm.data(), IppFFT::kForward);
            const std::size_t at = (static_cast<std::size_t>(b) * partitions + p) * bins;
            for (std::size_t k = 0; k < bins; ++k) {
                set.re[at + k] = static_cast<float>(segRe[k]);
                set.im[at + k] = static_cast<float>(segIm[k]);
            }
        }
    }
}

} // namespace dsp
