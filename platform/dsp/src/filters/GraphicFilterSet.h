#pragma once
// The band filters of the graphic equalizer for one Accuracy, layout and
// rate, as the convolution uses them: for every band and every partition of
// kBlockFrames taps, bins 0 to kBlockFrames of the partition's transform of
// 2 x kBlockFrames points (the other bins mirror them, the taps being real).
#include <vector>

namespace dsp {

struct GraphicFilterSet {
    int bands = 0;
    int partitions = 0;
    int latency = 0;
    // bands x partitions x (kBlockFrames + 1)
    std::vector<float> re, im;
};

// Designs `set` for `points` of Accuracy (4 x points + 1 taps), `layout`'s
// bands and `rate` Hz.
void DesignGraphicFilterSet(GraphicFilterSet& set, int layout, int points, int rate);

// Share of the spectrum at `hz` that band `band` of `layout` passes; the
// shares of all bands add up to 1 at every frequency.
double GraphicBandShare(int layout, int band, double hz);

} // namespace dsp
