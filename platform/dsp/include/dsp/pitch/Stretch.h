#pragma once
// A realtime pitch shifter for 1 to 32 channels on Rubber Band's realtime
// phase-vocoder engine. The transposition ratio may move while the sound
// streams; the other settings choose how the engine analyses the sound:
// Precision the pitch method (0 fastest, 1 best sound, 2 steadiest under a
// moving ratio), Frequency the analysis window (a low splice frequency a
// long window, which resolves tones better; a high one a short window,
// which keeps attacks sharper), Overlapping the treatment of attacks (low
// crisp, middle mixed, high smooth), and Use Default Setting replaces those
// three with the engine's own defaults.
//
// The output is the input transposed and delayed by exactly GetLatency
// frames: the engine's own delay is taken out at the start, and a queue of
// that many frames covers the engine's uneven delivery, so any block size
// works.
//
// Parameter setters may run on another thread than Process; they only
// publish values. Ratio, Precision and Overlapping reach the engine at the
// next block; the window (Frequency, Use Default Setting) is chosen when the
// engine is built: by SetChannels, SetSampleRate and Initialize, which
// allocate and must not run during Process. Process allocates nothing. The
// caller flushes denormals around Process.
#include <cstdint>
#include <memory>

#include "dsp/core/PublishedParameters.h"
#include "dsp/core/StreamLimits.h"

namespace dsp {

class Stretch {
public:
    enum Parameter : int {
        kTransposeRatio = 0,     // output pitch over input pitch, 0.5 to 2
        kPrecision = 1,          // 0, 1 or 2 (rounded): fastest, best sound, steadiest
        kFrequency = 2,          // Hz, 1 to 100: below 16 a long window, above 40 a short one
        kOverlapping = 3,        // 0 to 1: below 1/3 crisp attacks, above 2/3 smooth ones
        kUseDefaultSetting = 4,  // 0 to 1: from 0.5 the engine's defaults replace 1 to 3
        kParameterCount = 5
    };
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    // The engine is fed in pieces of at most this many frames.
    static constexpr int kPieceFrames = 512;

    Stretch();
    ~Stretch();
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;

    void GetBounds(int index, float& lo, float& hi) const;
    // Clamped to the bounds; NaN and unknown indices are ignored.
    void SetParameter(int index, float value);
    float GetParameter(int index) const;

    // Planar channels; `in` and `out` may be the same buffers. Non-finite
    // input samples count as silence.
    void Process(float** in, float** out, int frames);

    // 1 to 32; other counts are ignored.
    void SetChannels(int channels);
    // Hz, 1000 to dsp::kHighestSampleRate; other rates are ignored.
    void SetSampleRate(int rate);
    // Frames the stream will last; the realtime engine needs no end.
    void SetDuration(std::int64_t frames) { duration_ = frames; }
    std::int64_t GetDuration() const { return duration_; }
    // Builds the engine for the current settings (when they changed) and
    // starts a fresh stream.
    void Initialize();
    // Starts a fresh stream: silence in the engine and the queue.
    void Resume();
    void Suspend() {}

    // Frames between an input frame and its transposed output.
    int GetLatency(bool inFrames) const;

    // Frames that had to be filled with silence because the engine
    // delivered later than the latency allowed (never, in normal running).
    std::int64_t GetShortfallFrames() const;

private:
    struct Engine;
    struct EngineSetup;
    EngineSetup CurrentSetup() const;
    void Build();

    PublishedParameters<kParameterCount> values_;
    int channels_ = 2;
    int sampleRate_ = 44100;
    std::int64_t duration_ = 0;
    std::unique_ptr<Engine> engine_;
};

} // namespace dsp
