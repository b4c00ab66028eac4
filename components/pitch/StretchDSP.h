#pragma once
// The engine of Stretch and Pitch: 25 values in natural units with their
// bounds and the links between them, the duration mapping, and the offline
// render of a selection, through the outside time-stretching engine (Use
// Outside Engine on) or with the library's own methods: varying-speed
// resampling (Lock Stretch and Pitch Shift on), splice stretching (Preserve
// Pitch on) or pitch shifting by splicing and resampling (off).
//
// Host operations come from one thread, the render runs on the shared
// executor; values and flags are atomics, and the outside stream is used
// under a lock by the render and by parameter changes during it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "components/pitch/ResamplerEngine.h"
#include "components/pitch/SpliceStretch.h"
#include "framework/OfflineEngineCore.h"

namespace xstretch_v1_2 {
class OutsideEngine;
struct Stream;
} // namespace xstretch_v1_2

namespace kwc::components {

class StretchDSP : public OfflineEngineCore {
public:
    enum Value : int {
        kStretch = 0,            // percent of the original duration
        kFinalStretch = 1,       // percent, reached at the end when gliding
        kPreservePitch = 2,
        kGliding = 3,
        kSplicingFrequency = 4,  // Hz
        kOverlapping = 5,        // percent
        kAppropriateDefaults = 6,
        kPrecision = 7,          // 0 .. 2
        kConstantVowels = 8,
        kSolo = 9,
        kPreserveSpeech = 10,
        kFormantShift = 11,      // semitones
        kPitchShift = 12,        // semitones
        kUseOutsideEngine = 13,
        kNewDuration = 14,       // percent
        kLock = 15,
        kFinalPitchShift = 16,   // semitones
        kPitchCoherence = 17,
        kLockDuration = 18,
        kSpectral = 19,
        kIsProcessing = 20,
        kPreviewMode = 21,
        kVocoderMode = 22,
        kOutsideOptionA = 23,
        kOutsideOptionB = 24,
        kValueCount = 25
    };
    // Input frames per outside-engine block.
    static constexpr std::int32_t kOutsideBlock = 8192;
    // The largest time ratio the outside engine's output buffer is sized for.
    static constexpr float kLargestRatio = 8.0f;

    StretchDSP();
    ~StretchDSP() override;

    // Clamped to the bounds; unknown indices and values that are not finite
    // are ignored.
    void SetParameter(int index, float value);
    // 0 for an unknown index.
    float GetParameter(int index) const;
    // Nothing for an unknown index.
    void GetParameterBounds(int index, float& lo, float& hi) const;

    static void SetPreviewQuality(float quality);

    // The outside stream's output size for n input frames, else n.
    int GetMaxOutputBlockSize(int n);
    double GetProcessedPosition(double x) const;
    double GetOriginalPosition(double y) const;
    double GetProcessedScale() const;

    bool OfflineRun(std::int64_t start, std::int64_t length) { return Start(start, length); }
    int OfflineProcess() { return 0; }
    bool OfflineProcessFinished() const { return IsFinished(); }
    void Suspend();

    // The settings the own methods render with, from the current values.
    SpliceSettings OwnSettings() const;

    // Takes every value of `other` as it stands, links and latch included.
    void CopyValuesFrom(const StretchDSP& other);

    // The frames a run delivers: the mapped position of the selection's end,
    // as of the last Resume. A render delivers exactly this many (previews
    // excepted), cutting what the outside engine makes beyond it and filling
    // a shortfall with silence.
    std::int64_t GetOutputFrames() const { return outputFrames_.load(); }

protected:
    void RunPass() override;
    void ProcessBlock(const float* const*, float* const*, std::int32_t) override {}
    void OnResume() override;
    // Between runs the mapping follows the selection at once, so the host can
    // ask for the output length before it resumes.
    void OnDurationChanged(std::int64_t duration) override;

private:
    class OwnRun;

    float V(int index) const { return values_[index].load(std::memory_order_relaxed); }
    void Store(int index, double value) { values_[index].store(static_cast<float>(value), std::memory_order_relaxed); }
    // The links of a value that changed from `previous`.
    void Link(int index, float previous);
    // While the spectral latch is on: no stretch, no pitch preservation, no lock.
    void ResetForSpectral();
    void Auto(double a, double b);
    void AutomaticDefaults(double a, double b);
    bool Gliding() const;

    void Prepare();
    void ApplyParameters();
    bool RenderOutside(std::int64_t start, std::int64_t length);
    void RenderOwn();
    // Hands the produced frames on and counts them.
    void WriteProduced(std::uint32_t produced);
    void MakeBuffers(std::int32_t channels, std::int32_t block, std::int32_t output);
    // The write step, cut at the output length outside previews.
    void WriteOutputFrames(const float* const* buffers, std::int32_t count);
    // At the end of a pass that ran to its end: silence up to the output length.
    void CompleteOutput();

    std::atomic<bool> needsPrepare_{true};
    std::atomic<bool> parametersChanged_{true};
    std::atomic<float> values_[kValueCount];
    float loBounds_[kValueCount];
    float hiBounds_[kValueCount];

    // The outside engine and its stream; the render replaces the stream, the
    // host's thread hands it values while a pass runs.
    std::mutex streamMutex_;
    xstretch_v1_2::OutsideEngine* outside_ = nullptr;
    xstretch_v1_2::Stream* outsideStream_ = nullptr;

    std::int32_t blockSize_ = 0;
    std::int32_t maxOutput_ = 0;
    std::int32_t bufferChannels_ = 0;
    std::vector<float> inputBuffer_;
    std::vector<float> outputBuffer_;
    float* inputChannels_[kMaxChannels] = {};
    float* outputChannels_[kMaxChannels] = {};

    std::atomic<std::int64_t> mappingDuration_{0};
    std::atomic<std::int64_t> outputFrames_{0};
};

} // namespace kwc::components
