#pragma once
// The coloured-noise generator.
//
// Colours (parameter kColor, rounded): 0 brown, a leaky integration of white
// noise falling 6 dB per octave above 10 Hz; 1 pink, Paul Kellet's refined
// filter of white noise, falling 3 dB per octave; 2 white; 3 grey, white noise
// through the inverse of the A-weighting curve (equal loudness), with the low
// boost levelling off below about 30 Hz and the high one above the audio band.
// Every colour is scaled to the same RMS level: -20 dBFS at an intensity of
// 0 dB. The filtered colours are close to Gaussian; over ten minutes of eight
// channels their peaks reach about 15 dB above their RMS, so at the top of
// the intensity range (+3 dB) they keep 2 dB below full scale, and white noise
// (peaks 4.8 dB above its RMS) far more.
//
// Styles (kStyle, rounded): 0 spatial stereo, one noise whose copy on each
// further channel is delayed by up to the distance; 1 independent channels;
// 2 mono, the same noise on every channel; 3 inverse, the same noise with the
// polarity flipped on every other channel.
//
// A render is the same noise every time it starts (Resume), so a looping
// preview repeats exactly. The latency covers the filters' settling and the
// spatial delay, so the first frame wanted is already steady noise.
//
// Threads: SetParameter, GetParameter, GetBounds, SetSampleRate, SetDuration
// and GetProcessedDuration may be called on any thread, also while another
// thread processes; the processing thread picks the values up at its next
// block. SetChannels, Resume, Suspend and Process belong to one thread at a
// time; Resume allocates the delay line when the rate has grown.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/filters/Biquad.h"
#include "dsp/generators/GeneratorKernel.h"
#include "dsp/core/PublishedParameters.h"

namespace dsp::noise {

class NoiseDSP : public GeneratorKernel {
public:
    enum Parameter : int {
        kColor = 0,
        kStyle = 1,
        kIntensity = 2, // dB relative to kReferenceRmsDb
        kDistance = 3,  // ms, the spatial delay
        kDCOffset = 4,  // percent of full scale
        kDurationHint = 5, // ms a host may offer when nothing is selected; a render fills the selection
        kPreview = 6,
        kOperationMode = 7, // dsp::Interaction
        kParameterCount = 8,
    };
    enum Color : int { kBrown = 0, kPink = 1, kWhite = 2, kGrey = 3 };
    enum Style : int { kSpatial = 0, kIndependent = 1, kMono = 2, kInverse = 3 };

    // RMS of every colour at an intensity of 0 dB, dBFS.
    static constexpr float kReferenceRmsDb = -20.0f;
    // Frames the filters need to settle, at every rate.
    static constexpr unsigned kSettlingFrames = 8192;
    static constexpr float kMaxDistanceMs = 1000.0f;

    NoiseDSP();
    NoiseDSP(const NoiseDSP&) = delete;
    NoiseDSP& operator=(const NoiseDSP&) = delete;

    // Frames at the start of a render that are not wanted: the settling and,
    // for spatial stereo, the longest delay.
    unsigned GetLatency() const;

    // Clamped to the bounds; NaN and unknown indices are ignored.
    void SetParameter(int index, float value);
    // 0 for an unknown index.
    float GetParameter(int index) const;
    // 0 to 0 for an unknown index.
    void GetBounds(int index, float& lo, float& hi) const;

    // Starts a render: the same noise as every render before.
    void Resume();
    // Writes `frames` samples of every channel; in[c] is the audio already
    // there (a null `in` or channel reads as silence). `out` may be `in`.
    void Process(const float* const* in, float* const* out, int frames);

private:
    // One noise: its random generator and the state of every colour's filter.
    struct Source {
        std::uint64_t random = 1;
        double brown = 0.0;
        std::array<double, 7> pink{};
        std::array<BiquadState, 3> grey{};
        void Start(std::uint64_t seed);
    };

    static constexpr int kSubBlock = 256;
    static constexpr int kGreySections = 3;

    void UpdateFilters(int rate);
    int DelayFrames(float distanceMs, int rate) const;
    // Fills `frames` samples of one source at the current colour, unit RMS.
    void Generate(Source& source, int color, float* samples, int frames);

    PublishedParameters<kParameterCount> parameters_;

    // State of the processing thread.
    int filterRate_ = 0;
    double brownPole_ = 0.0;
    double brownInput_ = 0.0;
    std::array<BiquadCoefficients, kGreySections> greySections_{};
    double greyScale_ = 1.0;
    std::array<Source, kMaxChannels> sources_{};
    std::vector<float> delayLine_;
    std::size_t delayWrite_ = 0;
    std::array<float, kSubBlock> noise_{};
    std::array<float, kSubBlock> signal_{};
};

} // namespace dsp::noise
