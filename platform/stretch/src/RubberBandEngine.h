/*
 * Keeps per-stream state in a Stream that CreateStream allocates and FreeStream deletes. Process
 * takes input until a call carries the final count; later calls only drain what the engine still
 * holds, until IsFlushed is true. The first Process call measures the start delay at the ratio and
 * pitch then set, so set both before it.
 */
#pragma once
// The outside engine on Rubber Band's realtime (streaming) phase vocoders.
#include "xstretch/OutsideEngine.h"

namespace xstretch_v1_2 {

class RubberBandEngine : public OutsideEngine {
public:
    void SetOptionA(Stream* stream, float value) override;
    void SetTimeRatio(Stream* stream, double ratio) override;
    void SetPitchShift(Stream* stream, double semitones) override;
    void SetFormantPreservation(Stream* stream, bool preserve) override;
    void SetFormantShift(Stream* stream, float semitones) override;
    void SetPitchCoherence(Stream* stream, float coherence) override;
    void CreateStream(Stream** stream, std::int32_t channels, std::int32_t sampleRate, std::int32_t quality,
                      bool vocoder, bool solo, float optionB, std::int32_t blockSize) override;
    // 512 frames at ratio 2 with a block size of 512 give 1024 + 512 = 1536.
    std::int32_t GetOutputSize(Stream* stream, std::int32_t frames, float largestRatio) override;
    void Process(Stream* stream, const float* const* input, std::int32_t count, std::int32_t inputOffset,
                 float* const* output, std::int32_t capacity, std::int32_t outputOffset, std::uint32_t finalCount,
                 std::uint32_t* produced, void* reserved1, void* reserved2) override;
    bool IsFlushed(Stream* stream) override;
    void FreeStream(Stream* stream) override;
};

} // namespace xstretch_v1_2
