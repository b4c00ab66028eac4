#pragma once
// The frequency response of a system, measured from what went in and what
// came out, as an analyser driven by broadband noise reads it.
#include <cstddef>
#include <vector>

namespace kwctest {

// |H| per FFT bin (bins 0 .. fftSize / 2) of `output` over `input` in samples
// [start, start + frames): the cross spectrum over the input's power spectrum,
// both averaged over Hann-windowed segments of fftSize samples that overlap by
// half (at least one segment). fftSize is a power of two.
std::vector<double> TransferMagnitude(const std::vector<float>& input, const std::vector<float>& output,
                                      std::size_t start, std::size_t frames, int fftSize);

// The frequency of the lowest dip of `magnitude` (bins of TransferMagnitude
// at `sampleRate`) above loHz: the first bin below `belowDb`, followed down to
// the bottom of its dip and placed between bins by a parabola through the
// three decibel values around it. 0 when no bin is that low.
double FirstDipHz(const std::vector<double>& magnitude, double sampleRate, double loHz, double belowDb);

} // namespace kwctest
