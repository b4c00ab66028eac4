#pragma once
// A ring of past samples read back at any delay, whole or fractional, by
// 4-point cubic (Catmull-Rom) interpolation: smooth enough for delays that
// glide while the signal plays, exact at whole-sample delays.
//
// SetCapacity allocates; everything else is safe on the audio thread.
#include <vector>

namespace dsp {

class FractionalDelayLine {
public:
    // Room for delays up to `maxDelay` samples (the interpolation reads one
    // sample either side). Clears the line.
    void SetCapacity(int maxDelay);
    int GetMaxDelay() const { return maxDelay_; }
    void Clear();

    void Write(float sample);
    // The sample written `delay` writes ago (delay 0 is the last one written),
    // for delays from 0 to the capacity; outside that range, held at the ends.
    float Read(double delay) const;

private:
    float At(int back) const;

    std::vector<float> ring_;
    int mask_ = 0;
    int write_ = 0; // where the next sample goes
    int maxDelay_ = 0;
};

} // namespace dsp
