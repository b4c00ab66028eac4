#pragma once
// Where the resonances of a voiced sound lie: the peaks of its spectral
// envelope, as a formant tracker would find them.
#include <cstddef>
#include <vector>

namespace kwctest {

// Frequencies, in rising order, of the local maxima between lowHz and highHz
// of the all-pole envelope of samples [start, start + frames): linear
// prediction of `order` by the autocorrelation method over a Hann window,
// envelope read every hertz and each peak refined by a parabola.
std::vector<double> EnvelopePeaks(const std::vector<float>& signal, double sampleRate, std::size_t start,
                                  std::size_t frames, int order, double lowHz, double highHz);

} // namespace kwctest
