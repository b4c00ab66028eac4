#pragma once
// Measures how far, and with which polarity, the second of two channels lags
// the first, from the most recent samples of both: the peak of their
// cross-correlation, found through one complex transform of the pair
// (optionally phase-transform weighted, which sharpens the peak on tonal or
// coloured material), refined between samples by a parabola through the peak,
// with the correlation coefficient at that lag for polarity and confidence.
//
// The constructor allocates and plans the transforms of every window; Push and
// Estimate neither allocate nor wait.
#include <vector>

#include "dsp/fft/IppFFT.h"

namespace dsp {

class ChannelLagEstimator {
public:
    static constexpr int kMinWindow = 64;
    static constexpr int kMaxWindow = 8192;

    struct Estimate {
        bool valid = false;      // false while either channel is silent or not enough has been pushed
        double lag = 0.0;        // samples by which the second channel is later (negative: earlier)
        double correlation = 0.0; // -1 to 1 at the (whole-sample) lag; negative for opposite polarity
        // 0 to 1: the phase-transform weighted correlation at the lag, near 1
        // for one signal delayed, near 0 for unrelated ones whatever their
        // spectra (a coloured noise correlates with itself far from the lag).
        double coherence = 0.0;
        // The peak lies on the edge of the lag range: the true lag may be
        // beyond it, and the lag tells only which way to look.
        bool atRangeEdge = false;
        double energyFirst = 0.0; // sums of squares over the window
        double energySecond = 0.0;
    };

    ChannelLagEstimator();

    void Clear();
    void Push(float first, float second);
    // Over the last `window` samples (a power of two from kMinWindow to
    // kMaxWindow; other values are rounded to one), for lags up to `maxLag`
    // (at most window / 2) either way.
    Estimate Measure(int window, int maxLag, bool whitened);

    // The supported window nearest to `samples`, in octaves.
    static int WindowFor(double samples);

private:
    std::vector<float> first_, second_; // rings of kMaxWindow samples
    int write_ = 0;
    int filled_ = 0;
    std::vector<float> hann_;             // per window size, rebuilt when it changes
    int hannSize_ = 0;
    std::vector<float> re_, im_;          // 2 x kMaxWindow
    std::vector<float> windowFirst_, windowSecond_; // the window, oldest first
    BasicIppFFT<float> fft_;
};

} // namespace dsp
