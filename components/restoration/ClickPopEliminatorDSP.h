#pragma once
// The engine of the Click/Pop Eliminator: its 27 values with their bounds and
// one pass per run over the selection. A pass reads a range wider than the
// selection in overlapping blocks (so that every repair near an edge has
// context on both sides), finds and repairs clicks in each block, and hands
// exactly the selection to the writer. In fill mode the whole selection (or
// its centred 88,200 samples) is rebuilt as one click.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/restoration/ClickPopRepair.h"
#include "framework/OfflineEngineCore.h"

namespace kwc::components {

class ClickPopEliminatorDSP : public OfflineEngineCore {
public:
    enum Parameter : int {
        kThreshold = 0,
        kThreshold2,
        kThreshold3,
        kAtLevel,
        kAtLevel2,
        kAtLevel3,
        kRejThreshold,
        kRejThreshold2,
        kRejThreshold3,
        kFFTSize,
        kPopSize,
        kRunSize,
        kNumTimes,
        kBigPopLevel,
        kSensitivity,
        kDiscrimination,
        kVerifyBrass,
        kMultiplePass,
        kAutoFFT,
        kDetectBig,
        kIgnoreLightCrackle,
        kPulseTrainVerify,
        kLinked,
        kIsProcessing,
        kPreviewMode,
        kCorrectCount,
        kRejectCount,
        kParameterCount
    };

    // Frames of the first block of a pass, and the frames every later block
    // keeps from the one before.
    static constexpr std::int32_t kBlockFrames = 12288;
    static constexpr std::int32_t kBlockOverlap = 1536;
    // The least context read either side of the selection.
    static constexpr std::int64_t kMinContext = 391;
    // Transform size of the context when the size is chosen per click.
    static constexpr int kAutoContextFFTSize = 1024;
    // A fill pass rebuilds at most this many samples, centred in the selection.
    static constexpr std::int64_t kMaxFillSpan = 88200;

    ClickPopEliminatorDSP();
    ~ClickPopEliminatorDSP() override;

    // Bounds of an index 0..26; any other index leaves lo and hi untouched.
    void GetBounds(int index, float& lo, float& hi) const;
    // The stored value; 25 and 26 answer the counts of the last pass; 0 for an
    // index outside 0..26.
    float GetParameter(int index) const;
    // Clamped to the index's bounds; NaN, an unknown index and index 23
    // (answered by Resume and Suspend) are ignored.
    void SetParameter(int index, float value);

    void SetFillSingleClick(bool on) { fillSingleClick_.store(on); }
    bool GetFillSingleClick() const { return fillSingleClick_.load(); }
    int GetMaxOutputBlockSize(int frames) const { return frames; }
    // The pass does its own reading and writing.
    int OfflineProcess() { return 0; }

    int GetCorrectedCount() const { return corrected_.load(); }
    int GetRejectedCount() const { return rejected_.load(); }

    // Not processing any more (parameter 23 is 0), then the protocol's suspend step.
    void Suspend();

    // The switches as a pass reads them.
    bool IsOn(int index) const;

protected:
    void RunPass() override;
    // The pass reads and writes itself; no block pass runs.
    void ProcessBlock(const float* const*, float* const*, std::int32_t) override {}
    // A run's start and count become the selection.
    void OnStart(std::int64_t start, std::int64_t length) override;
    // Processing (parameter 23 is 1).
    void OnResume() override;

private:
    struct Bounds {
        float lo, hi;
    };
    static const std::array<Bounds, kParameterCount>& AllBounds();

    float Value(int index) const { return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }
    void Store(int index, float value) { values_[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed); }

    // Positions a pass can address without overflowing its arithmetic.
    bool SelectionInReach(std::int64_t start, std::int64_t duration) const;
    void NormalPass(std::int64_t start, std::int64_t duration);
    void FillPass(std::int64_t start, std::int64_t duration);
    // Finds and repairs clicks in one block of the normal pass; answers the
    // clicks repaired.
    int SearchBlock(std::int32_t frames, std::int64_t blockOffset, std::int64_t rangeStart, std::int64_t rangeEnd,
                    int pass);
    // Per channel pointers into `storage` (frames floats each), from `first` on.
    void Point(std::vector<float>& storage, std::size_t frames, std::int64_t first,
               std::array<float*, kMaxChannels>& out) const;

    std::array<std::atomic<float>, kParameterCount> values_;
    std::atomic<int> corrected_{0};
    std::atomic<int> rejected_{0};
    std::atomic<bool> fillSingleClick_{false};

    // The job's alone while a pass runs.
    ClickPopRepair repair_;
    std::vector<float> audio_;
    std::array<float*, kMaxChannels> channels_{};
};

} // namespace kwc::components
