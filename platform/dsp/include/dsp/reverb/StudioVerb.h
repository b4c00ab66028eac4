#pragma once
// An algorithmic reverb for 1 to 32 channels, after Jot's feedback delay
// network. Every channel's input passes a low cut and a high cut, waits out
// the pre-delay, and is blurred by four Schroeder all-pass stages
// (diffusion); early reflections are taps of the waiting line. The blurred
// inputs of all channels enter 16 delay lines whose outputs are mixed by an
// orthogonal (Hadamard) matrix and fed back. Each line loses exactly what a
// decay of 60 dB over the Decay time asks for its length, through a one-pole
// low-pass whose high-frequency loss is larger (damping), so the tail decays
// at the set time and darkens as it goes. Each channel hears the lines
// through its own row of signs, which makes the channels' tails unlike each
// other; Width blends them towards their common part.
//
// Parameter setters may run on another thread than Process; they only
// publish values, which the audio thread takes up at its next block.
// SetChannels and SetSampleRate allocate and must not run during Process.
// The caller flushes denormals around Process.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/PublishedParameters.h"
#include "dsp/core/Smoothing.h"
#include "dsp/core/StreamLimits.h"
#include "dsp/filters/Biquad.h"

namespace dsp {

class StudioVerb {
public:
    enum Parameter : int {
        kLowCut = 0,                // Hz, 10 to 2000: high-pass ahead of the reverb
        kHighCut = 1,               // Hz, 20 to 20000: low-pass ahead of the reverb
        kRoomSize = 2,              // 1 to 100: scales the lines, reflections and diffusers
        kWidth = 3,                 // 0 to 100: 0 one tail for all channels, 100 each its own
        kDiffusion = 4,             // %, 0 to 100: how quickly the echoes blur
        kDamping = 5,               // %, 0 to 100: how much sooner high frequencies die away
        kDecay = 6,                 // ms, 200 to 10000: time for the tail to fall by 60 dB
        kEarlyReflections = 7,      // %, 0 to 100: level of the early reflections
        kEarlyReflectionsDelay = 8, // %, 0 to 100: pre-delay, a share of the room's longest
        kDry = 9,                   // %, 0 to 100
        kWet = 10,                  // %, 0 to 100
        kIsProcessing = 11,         // 0 or 1: 1 from Resume to Suspend; setting it changes nothing
        kParameterCount = 12,
    };
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    static constexpr int kMaxSampleRate = static_cast<int>(dsp::kHighestSampleRate);
    static constexpr int kLines = 16;

    StudioVerb();
    ~StudioVerb();
    StudioVerb(const StudioVerb&) = delete;
    StudioVerb& operator=(const StudioVerb&) = delete;

    // 0 to kMaxChannels (clamped). Clears the state.
    void SetChannels(int channels);
    int GetChannels() const { return channels_; }
    // 1 to kMaxSampleRate; other rates are ignored. Clears the state.
    void SetSampleRate(int rate);
    int GetSampleRate() const { return sampleRate_; }

    // The dry signal passes undelayed and the reverb follows it: no latency.
    int GetLatency() const { return 0; }

    // Values are clamped to the bounds; NaN, unknown indices and the status
    // are ignored.
    void SetParameter(int index, float value);
    // 0 for an unknown index.
    float GetParameter(int index) const;
    // 0 to 0 for an unknown index.
    void GetBounds(int index, float& lo, float& hi) const;

    void Suspend();
    // Empties the reverb: the next block starts from silence.
    void Resume();

    // One planar buffer per channel; inputs and outputs may be the same
    // buffers. A sample that is not finite counts as silence.
    void Process(const float* const* inputs, float* const* outputs, int frames);

private:
    // How many frames are worked through at once (at most; never more than
    // the shortest line, so a block reads only what earlier blocks wrote).
    static constexpr int kChunk = 256;
    static constexpr int kDiffusers = 4;
    static constexpr int kReflections = 8;

    // The levels, which glide to new values instead of stepping.
    enum Level : std::size_t { kDryLevel, kWetLevel, kEarlyLevel, kWidthLevel, kLevels };

    void Allocate();
    void ClearState();
    void ApplyParameters(bool jump);
    void LayOut();
    void ProcessChunk(const float* const* inputs, float* const* outputs, int offset, int frames);
    void Diffuse(int channel, float* samples, int frames);
    template <int kChannelsAtOnce>
    void CutAndStore(const float* const* inputs, int offset, int first, int frames);
    // level(which, frame) gives the Level `which` at a frame of the chunk.
    template <class LevelAt>
    void MixOut(float* const* outputs, int offset, int frames, LevelAt&& level);

    PublishedParameters<kParameterCount> parameters_;
    std::atomic<bool> processing_{false};

    int channels_ = 2;
    int sampleRate_ = 44100;

    // Derived from the parameters at a block start.
    std::array<BiquadCoefficients, 2> cuts_{}; // high-pass, then low-pass
    std::array<int, kLines> lineLength_{};
    std::array<float, kLines> lineGain_{};    // b of b / (1 - a z^-1), the matrix's 1/4 included
    std::array<float, kLines> linePole_{};    // a
    int chunk_ = 1;
    int preDelay_ = 0;
    std::array<std::array<int, kReflections>, kMaxChannels> reflectionDelay_{};
    std::array<float, kReflections> reflectionGain_{};
    std::array<std::array<int, kDiffusers>, kMaxChannels> diffuserDelay_{};
    float diffuserGain_ = 0.0f;
    LinearRamp<float, kLevels> levels_;

    // Sign of line k in channel c's input and output.
    std::array<std::array<float, kLines>, kMaxChannels> signs_{};
    float inputScale_ = 1.0f;

    // State. Rings are powers of two, indexed through masks; every ring of
    // a kind shares one write position.
    std::vector<BiquadState> cutState_; // two per channel
    std::vector<float> inputRing_;      // per channel: the filtered input, for pre-delay and reflections
    int inputMask_ = 0;
    int inputWrite_ = 0;
    std::vector<float> diffuserRing_; // per channel and stage
    int diffuserMask_ = 0;
    int diffuserWrite_ = 0;
    std::vector<float> lineRing_; // per line
    int lineMask_ = 0;
    int lineWrite_ = 0;
    std::array<float, kLines> lineState_{};

    // Scratch of one chunk.
    std::vector<float> dryIn_;   // per channel
    std::vector<float> earlyIn_; // per channel: reflections
    std::vector<float> lateIn_;  // per channel: diffused, then the channel's wet output
    std::vector<float> feed_;    // per line: what enters it
    std::vector<float> tap_;     // per line: what leaves it
};

} // namespace dsp
