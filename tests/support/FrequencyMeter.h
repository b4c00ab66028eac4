#pragma once
// The frequency of a periodic signal as a counter would read it.
#include <cstddef>
#include <limits>
#include <vector>

namespace kwctest {

// From the rising zero crossings in samples [start, start + frames), each
// placed between its two samples by linear interpolation: (crossings - 1)
// periods over the time from the first crossing to the last. 0 with fewer
// than two crossings.
double MeasureFrequency(const std::vector<float>& signal, double sampleRate, std::size_t start = 0,
                        std::size_t frames = std::numeric_limits<std::size_t>::max());

// The frequency between `lowest` and `highest` whose component is strongest in
// samples [start, start + frames), as a spectrum analyser would show the peak:
// what a listener hears as the pitch even where the waveform's phase jumps
// (splices), which a zero-crossing counter would miscount. To about 0.02 Hz.
double StrongestFrequency(const std::vector<float>& signal, double sampleRate, double lowest, double highest,
                          std::size_t start, std::size_t frames);

} // namespace kwctest
