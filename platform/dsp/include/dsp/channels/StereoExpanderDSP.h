#pragma once
// Stereo width and centre panning on the mid/side split of a stereo pair.
//
// With M = (L + R) / 2 and S = (L - R) / 2:
//   L' = cl * M + w * S,   R' = cr * M - w * S
// w is the width (Stereo Expander / 100: 0 is mono, 1 unchanged, 3 three times
// as wide). cl and cr place the centre with a constant-power law normalised
// to 1 at the middle, so the neutral setting passes the signal unchanged and
// a centre panned hard to one side keeps its power.
//
// Parameter setters may run on another thread than Process; a change glides
// over 10 ms from the block after it so that it never clicks.
#include <cstdint>

#include "dsp/core/PublishedParameters.h"
#include "dsp/core/Smoothing.h"

namespace dsp {

class StereoExpanderDSP {
public:
    enum Parameter : long {
        kCenterPan = 0, // -100 (centre to the left) to +100 (to the right), 0 in the middle
        kExpansion = 1, // 0 to 300 percent, 100 unchanged
        kParameterCount = 2,
    };

    StereoExpanderDSP();
    StereoExpanderDSP(const StereoExpanderDSP&) = delete;
    StereoExpanderDSP& operator=(const StereoExpanderDSP&) = delete;

    // Channels beyond the first two pass through; one channel passes through.
    void SetChannels(long channels);
    long GetChannels() const { return channels_; }
    // Rates of 0 or less are ignored.
    void SetSampleRate(long rate);
    long GetSampleRate() const { return sampleRate_; }
    // The length of the material; width and pan do not depend on it.
    void SetDuration(std::int64_t duration) { duration_ = duration; }
    std::int64_t GetDuration() const { return duration_; }

    // Values are clamped to the bounds; NaN and unknown indices are ignored.
    void SetParameter(long index, float value);
    // 0 for an unknown index.
    float GetParameter(long index) const;
    // 0 to 0 for an unknown index.
    void GetBounds(long index, float& lo, float& hi) const;

    void Suspend();
    // Jumps to the current settings without a glide.
    void Resume();

    // Planar buffers; out may be in (in place).
    void Process(float** in, float** out, long frames);

private:
    // The gliding coefficients: cl, cr and w.
    enum Coefficient : std::size_t { kLeft = 0, kRight = 1, kWidth = 2, kCoefficientCount = 3 };

    void LoadTargets();
    void StartGlide();

    PublishedParameters<kParameterCount> parameters_;

    long channels_ = 2;
    long sampleRate_ = 44100;
    std::int64_t duration_ = 0;

    // State of the audio thread.
    LinearRamp<float, kCoefficientCount> coefficients_;
};

} // namespace dsp
