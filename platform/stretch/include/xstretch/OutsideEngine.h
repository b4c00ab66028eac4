#pragma once
// The outside time-stretching engine: streams of multi-channel audio whose
// duration and pitch it changes independently, fed in blocks and drained of
// whatever output each block completes. Our stand-in runs on Rubber Band's
// realtime (streaming) phase vocoder; its output is aligned with its input,
// the engine's own start delay taken out.
//
// One engine makes any number of streams; a stream is used by one thread at a
// time. Create and Destroy pair up; the engine and every stream it made must
// be freed through it.
#include <cstdint>
#include <functional>

namespace xstretch_v1_2 {

struct Stream;

class OutsideEngine {
public:
    // The final count that marks a block as not the last one.
    static constexpr std::uint32_t kNotFinal = 4294967295u;

    // Fills *engine with a new engine, or null when none can be made.
    static void Create(OutsideEngine** engine);
    static void Destroy(OutsideEngine* engine);

    // Makes Create produce what `factory` returns (null for no engine) until
    // it is called with an empty function: for tests that record the calls.
    static void SetFactoryForTesting(std::function<OutsideEngine*()> factory);

    virtual ~OutsideEngine() = default;

    // In the order of the engine's interface.
    // A character option of the engine, 0.3 to 2 (1 for a solo voice or instrument).
    virtual void SetOptionA(Stream* stream, float value) = 0;
    // Output duration over input duration.
    virtual void SetTimeRatio(Stream* stream, double ratio) = 0;
    virtual void SetPitchShift(Stream* stream, double semitones) = 0;
    virtual void SetFormantPreservation(Stream* stream, bool preserve) = 0;
    virtual void SetFormantShift(Stream* stream, float semitones) = 0;
    virtual void SetPitchCoherence(Stream* stream, float coherence) = 0;
    // Fills *stream, or leaves it null. Quality 0 (fastest) to 2 (best), 10 to
    // 12 the same for previews; blockSize is the most frames one Process takes.
    virtual void CreateStream(Stream** stream, std::int32_t channels, std::int32_t sampleRate, std::int32_t quality,
                              bool vocoder, bool solo, float optionB, std::int32_t blockSize) = 0;
    // The most output frames one Process yields for `frames` input frames at
    // time ratios up to `largestRatio`.
    virtual std::int32_t GetOutputSize(Stream* stream, std::int32_t frames, float largestRatio) = 0;
    // Takes `count` frames of the input channels, of which the first
    // `finalCount` are the last of the stream (kNotFinal: not the last block;
    // 0: no input, only draining), and writes at most `capacity` output frames.
    virtual void Process(Stream* stream, const float* const* input, std::int32_t count, std::int32_t inputOffset,
                         float* const* output, std::int32_t capacity, std::int32_t outputOffset,
                         std::uint32_t finalCount, std::uint32_t* produced, void* reserved1, void* reserved2) = 0;
    // True once the last block was given and every output frame taken.
    virtual bool IsFlushed(Stream* stream) = 0;
    virtual void FreeStream(Stream* stream) = 0;
};

} // namespace xstretch_v1_2
