#pragma once
// Fundamental frequency of a frame by the YIN method (de Cheveigné and
// Kawahara): the difference function of the frame against itself delayed by
// each lag, normalized by its running mean; the first lag whose normalized
// difference dips below the threshold, taken down to its local minimum and
// refined by a parabola through its neighbours, is the period.
//
// Configure sizes the work arrays (it allocates: call it outside the audio
// thread); Estimate neither allocates nor waits.
#include <vector>

namespace dsp {

class YinPitch {
public:
    static constexpr double kDefaultThreshold = 0.12;

    // Periods from rate / highestHz to rate / lowestHz samples, each compared
    // over `window` samples. False, and nothing changed, for values that give
    // no usable lag range.
    bool Configure(int rate, int window, double lowestHz, double highestHz);

    // Samples Estimate reads: the window and the longest period after it.
    int GetFrameLength() const { return window_ + maxLag_; }

    struct Result {
        double hz = 0.0;            // 0 when no period was found (unvoiced, silent)
        double aperiodicity = 1.0;  // the normalized difference at the period, 0 for a pure tone
    };
    // frame holds GetFrameLength() samples, oldest first.
    Result Estimate(const float* frame, double threshold = kDefaultThreshold);

private:
    int rate_ = 0;
    int window_ = 0;
    int minLag_ = 0;
    int maxLag_ = 0;
    std::vector<double> difference_;
};

} // namespace dsp
