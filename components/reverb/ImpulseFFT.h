#pragma once
// What both synthesized convolution reverbs do with their impulses' spectra:
// transform an interleaved impulse channel by channel (two real channels per
// complex transform), list the spectra in the order a cache file holds them,
// multiply spectra bin by bin, and pass the dry signal alone when there is
// no impulse.
#include <array>
#include <cstddef>
#include <vector>

#include "dsp/core/FiniteSamples.h"
#include "vec/Vector.h"

namespace kwc::components {

// p = x * h, or p += x * h, over `bins` bins.
inline void MultiplySpectra(const float* xr, const float* xi, const float* hr, const float* hi, float* pr, float* pi,
                            std::size_t bins, bool accumulate) {
    for (std::size_t k = 0; k < bins; ++k) {
        const float re = xr[k] * hr[k] - xi[k] * hi[k];
        const float im = xr[k] * hi[k] + xi[k] * hr[k];
        pr[k] = accumulate ? pr[k] + re : re;
        pi[k] = accumulate ? pi[k] + im : im;
    }
}

// product_c = x_c * k_c over `bins` bins for every channel, and for two
// channels the cross paths: product_0 += x_1 * intoLeft, product_1 += x_0 *
// intoRight (each a real and an imaginary array).
template <class Table, class CrossPath>
void MultiplyChannels(const Table& xr, const Table& xi, const Table& kr, const Table& ki, const CrossPath& intoLeft,
                      const CrossPath& intoRight, Table& pr, Table& pi, std::size_t channels, std::size_t bins) {
    for (std::size_t c = 0; c < channels; ++c)
        MultiplySpectra(xr[c].data(), xi[c].data(), kr[c].data(), ki[c].data(), pr[c].data(), pi[c].data(), bins,
                        false);
    if (channels == 2) {
        MultiplySpectra(xr[1].data(), xi[1].data(), intoLeft[0], intoLeft[1], pr[0].data(), pi[0].data(), bins, true);
        MultiplySpectra(xr[0].data(), xi[0].data(), intoRight[0], intoRight[1], pr[1].data(), pi[1].data(), bins,
                        true);
    }
}

// The spectra of impulse channels 0 .. channels - 1 of the interleaved
// `impulse` (`length` frames of `stride` channels) into re/im, and with
// `crossPaths` those of impulse channels 2 and 3 into cross[0..1] and
// cross[2..3]. `pair(x, y, xRe, xIm, yRe, yIm)` transforms two real signals
// of n samples; the signals are zero-padded from `length` to n.
template <class Table, class Cross, class PairTransform>
void TransformImpulseChannels(const std::vector<float>& impulse, std::size_t stride, std::size_t length,
                              std::size_t channels, bool crossPaths, std::size_t n, Table& re, Table& im,
                              Cross& cross, PairTransform&& pair) {
    std::vector<float> first(n, 0.0f), second(n, 0.0f), ignoredRe(n), ignoredIm(n);
    auto deinterleave = [&](std::size_t channel, std::vector<float>& to) {
        for (std::size_t s = 0; s < length; ++s) to[s] = impulse[s * stride + channel];
    };
    std::size_t c = 0;
    for (; c + 1 < channels; c += 2) {
        deinterleave(c, first);
        deinterleave(c + 1, second);
        pair(first.data(), second.data(), re[c].data(), im[c].data(), re[c + 1].data(), im[c + 1].data());
    }
    if (c < channels) {
        deinterleave(c, first);
        pair(first.data(), first.data(), re[c].data(), im[c].data(), ignoredRe.data(), ignoredIm.data());
    }
    if (crossPaths) {
        deinterleave(2, first);
        deinterleave(3, second);
        pair(first.data(), second.data(), cross[0].data(), cross[1].data(), cross[2].data(), cross[3].data());
    }
}

// One spectra set in file order: a real and an imaginary array per channel,
// or for stereo without summed inputs real 0, imaginary 0, the four cross
// spectra, real 1, imaginary 1.
template <class Table, class Cross>
std::vector<float*> SpectraInFileOrder(Table& re, Table& im, Cross& cross, std::size_t channels, bool sumInputs) {
    if (!sumInputs && channels == 2)
        return {re[0].data(),    im[0].data(),    cross[0].data(), cross[1].data(),
                cross[2].data(), cross[3].data(), re[1].data(),    im[1].data()};
    std::vector<float*> order;
    for (std::size_t c = 0; c < channels; ++c) {
        order.push_back(re[c].data());
        order.push_back(im[c].data());
    }
    return order;
}

// The dry signal alone, undelayed, at `gain`; non-finite samples are silence.
inline void PassDry(float** inputs, float** outputs, std::size_t channels, int frames, float gain) {
    for (std::size_t c = 0; c < channels; ++c) {
        dsp::CopyFinite(inputs[c], outputs[c], frames);
        vec::MultiplyByConstant(outputs[c], gain, outputs[c], frames);
    }
}

} // namespace kwc::components
