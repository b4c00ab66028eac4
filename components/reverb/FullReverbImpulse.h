#pragma once
// The two impulses of the room reverb, calculated from its settings: a
// reverberation tail of signed noise pulses whose density and level decay
// over the tail, and the early reflections of a rectangular room found by
// the image-source method and high-passed by a tenth-order Butterworth
// filter. A three-band equalizer colours both, applied again from every
// segment start so that the later part of the tail is coloured more
// strongly. The tail's effective length is where it falls below 2^-20;
// the tail fades out over its last twentieth and both impulses lose their DC.
//
// Impulse channels: with two input channels and Sum Inputs off there are
// four (left into left, left into right, right into left, right into
// right), else one per input channel. Impulses are interleaved: sample s of
// impulse channel c is at s * channels + c.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kwc::components {

// The settings an impulse depends on, in the units the component shows.
struct FullReverbImpulseSettings {
    double sampleRate = 44100.0;
    int inputChannels = 2;
    bool sumInputs = true;
    double decayMs = 2636.0;       // Reverberation Decay Time
    double preDelayMs = 106.0;     // Reverberation Pre-Delay Time: the tail's attack
    double diffusion = 823.0;      // ms
    double perception = 16.0;      // 0..200
    double roomSize = 8879.6;      // cubic metres
    double dimension = 0.736;      // width / depth; limited to 0.001..1000 by a calculation
    double location = -3.4;        // Left/Right Location, percent
    double earlyHighPassHz = 50.0; // Early Reflections High Pass Cutoff
    double lowShelfDb = -15.71;
    double midDb = -4.29;
    double highShelfDb = -23.57;
    double lowShelfHz = 52.22;
    double highShelfHz = 16950.0;
    double midHz = 3394.6;
    double midQ = 1.0;
    double colorationDecayMs = 200.0; // segment length of the coloration
};

int FullReverbImpulseChannels(int inputChannels, bool sumInputs);

// Room dimensions in metres from the volume and the width-to-depth ratio.
struct RoomDimensions {
    double width = 0.0;
    double depth = 0.0;
    double height = 0.0;
};
RoomDimensions ComputeRoomDimensions(double roomSize, double dimension);

// Sample counts a calculation works with: the pre-delay (at least 10), the
// reverberation length, the allocation length (1.45 times the reverberation
// length) and the tail's nominal length (1.2 times), which sets the number of
// pulses and their decay.
struct FullReverbLengths {
    int preDelay = 0;
    int reverbLength = 0;
    int allocation = 0;
    int nominal = 0;
};
FullReverbLengths ComputeFullReverbLengths(const FullReverbImpulseSettings& settings);

// The impulse-sized noise generator of the tail: a 21-bit linear
// congruential generator, one per calculation.
class TailNoise {
public:
    explicit TailNoise(std::uint64_t state) : state_(state) {}
    // The next value in [0, 1).
    double Next() {
        state_ = (524309u * state_ + 1u) & 0x1FFFFFu;
        return static_cast<double>(state_) * (1.0 / 2097152.0);
    }

private:
    std::uint64_t state_;
};

// The seed of a calculation's noise, from the room, the tail's shape and the
// lengths: equal settings give equal impulses.
std::uint32_t FullReverbSeed(const FullReverbImpulseSettings& settings, const FullReverbLengths& lengths);

// Adds impulse channel c's tail (length samples of the interleaved
// `reverb`) and shapes its attack over the pre-delay.
void SynthesizeTail(float* reverb, int channels, int c, int length, const FullReverbLengths& lengths,
                    const FullReverbImpulseSettings& settings, TailNoise& noise);

// One image of the source in the mirrored rooms: its delay after the direct
// sound of the closest listener, in samples, and its signed gain.
struct ImageSource {
    int delay = 0;
    float gain = 0.0f;
};
struct ImageSources {
    std::vector<ImageSource> images;
    std::size_t direct = 0; // index of the direct path
};
// The images of impulse channel c's source as heard by its listener.
ImageSources ComputeImageSources(const FullReverbImpulseSettings& settings, int c);

// Adds channel c's early reflections (every image but the direct path that
// arrives within `length` samples, scaled so the loudest image has `gain`),
// high-passes them and returns the direct sound's delay in samples.
int SynthesizeEarlyReflections(float* early, int channels, int c, int length, float gain,
                               const FullReverbImpulseSettings& settings);

// Colours channel c of both impulses: the equalizer glides in from every
// segment start over one segment and stays on to the end; a segment of no
// length applies it once, from the start.
void ColorImpulses(float* reverb, float* early, int channels, int c, int length,
                   const FullReverbImpulseSettings& settings);

// Where channel c's tail has ended: a thousand samples past the last run of
// a thousand samples that holds one above 2^-20, scanned from a quarter of
// the length on (at least that quarter, at most `length`).
int TailEnd(const float* reverb, int channels, int c, int length);

// Fades every channel out linearly over the last twentieth of `length`.
void FadeOutTail(float* reverb, int channels, int length);

// The reverbs' DC blocker over `count` samples `stride` apart.
void BlockDC(float* samples, int count, int stride);

struct FullReverbImpulses {
    int channels = 0;
    int length = 0; // frames of each impulse
    std::vector<float> reverb;
    std::vector<float> early;
    // The direct sound's delay per impulse channel, within 0 .. length - 1.
    std::array<std::int32_t, 32> directDelays{};
    FullReverbLengths lengths;
    double dimension = 0.0; // the Dimension the calculation used
};

// The whole calculation. `progress` (if set) hears the fraction done at
// fixed points, from 0.1 to 0.9. It also seeds the calling thread's
// random generator from the settings.
FullReverbImpulses CalculateFullReverbImpulses(const FullReverbImpulseSettings& settings,
                                               const std::function<void(float)>& progress = {});

} // namespace kwc::components
