#pragma once
// A plain transform of any length, written for the tests apart from the
// library's FFT: the yardstick the FFT tests compare against (itself checked
// against the DFT sum) and the spectra the noise meters read.
#include <complex>
#include <vector>

namespace kwctest {

// X[k] = sum over n of x[n] e^(-sign 2 pi i k n / N), unscaled: sign 1 is the
// forward transform, -1 the inverse one. Radix 2 for powers of two, else mixed
// radix by the smallest prime factor and a direct sum for prime lengths.
std::vector<std::complex<double>> ReferenceDft(const std::vector<std::complex<double>>& x, int sign);

} // namespace kwctest
