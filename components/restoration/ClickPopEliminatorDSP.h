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
#include <functional>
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

    // --- detection ------------------------------------------------------
    // Threshold curves: 1000 entries each, 0.1 dB apart from -100 dB, indexed
    // by the detector's level.
    static constexpr int kCurveEntries = 1000;
    enum Curve : int { kDetectionCurve = 1, kRejectionCurve = 2, kDisplayCurve = 3 };
    // Clicks found but not repaired, kept per block to recognise repeats.
    static constexpr int kMaxClicks = 384;

    // Rebuilds the detection and rejection curves from parameters 0 to 8: a
    // uniform cubic B-spline through 17 points refined from 7 control points.
    void BuildThresholdCurves();
    // Entry e of curve `which` (1 to 3); 0 outside.
    double GetCurveEntry(int which, int entry) const;
    // n points of curve `which` from level lo to hi; a point outside -100..0 dB
    // repeats the one before it (0 for the first). `out` grows to n if smaller.
    void GetThresholdCurve(std::vector<float>& out, int n, float lo, float hi, int which) const;
    // The curve at a level, as the search reads it: the first or last entry
    // outside -100..0 dB, the first for NaN.
    double LookUp(int which, double level) const;

    // Detection values and levels of n samples of every run channel (the
    // configured channels outside a run); a click must show both forwards
    // and backwards within 16 samples. Optionally suppresses periodic pulse
    // trains and links two channels. Always true.
    bool DetectClicks(const float* const* input, int n, float* const* detection, float* const* level, int sampleRate,
                      bool pulseTrain, bool linked);

    struct ClickRecord {
        std::int64_t start, end;
        int channelClass; // 0 first channel, 1 any other, 2 superseded by a repair
        int pass;         // detection pass that recorded or last met it; -2 superseded
    };
    // Records a click; false when the list is full (and nothing replaceable).
    bool AddClick(std::int64_t start, std::int64_t end, int channelClass, int pass);
    int GetClickCount() const { return static_cast<int>(clicks_.size()); }

    // --- level scans, on the caller's thread, never during a run ---------
    // The detector level over the selection: its maximum, minimum and mean
    // become AtLevel, AtLevel2 and AtLevel3 (to 0.1 dB, not clamped).
    void ScanThresholdLevels();
    // From the level distribution and the clicks found at five representative
    // places, sets parameters 0 to 8 and fills the display curve. The counts
    // of the last run are kept.
    void ScanAllLevels();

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
    // Detection values and levels of the block's frames, and a fresh search state.
    void DetectBlock(std::int32_t frames);
    // A click of channel c ended at position a: sized, checked and repaired.
    void EndClick(int c, std::int64_t a, double level, std::int32_t frames, std::int64_t blockOffset,
                  std::int64_t rangeStart, std::int64_t rangeEnd, int pass);
    struct ClickPlan {
        bool sized = false;     // passed the size and position checks
        bool inContext = false; // its context lies inside the block and the range
        std::int64_t end = 0, regionStart = 0, regionEnd = 0;
        int N = 0;
    };
    ClickPlan PlanClick(int c, std::int64_t a, std::int32_t frames, std::int64_t blockOffset, std::int64_t rangeStart,
                        std::int64_t rangeEnd);
    // One sample of a channel's candidate search against threshold t; true
    // when the channel's click ends at this sample.
    bool Follow(int c, double value, double t, std::int64_t a, int runSize, float runSizeValue, bool& above);
    // Context read either side of a range: max(391, N0 + 1).
    std::int64_t ContextMargin() const;
    // Search state, crackle minimum, curves and counts as a pass starts.
    void PrepareSearch();
    // Reads [rangeStart, rangeEnd] in overlapping blocks (through the run's
    // reader, or the engine's for a scan), has each searched, and hands the
    // samples each block makes final, then the rest at the end.
    void ForEachBlock(std::int64_t rangeStart, std::int64_t rangeEnd, bool scan,
                      const std::function<void(std::int32_t, std::int64_t)>& search,
                      const std::function<void(std::int32_t, std::int32_t)>& hand);
    // A scan's read, through the engine's reader on the caller's thread.
    void ScanRead(float* const* buffers, std::int64_t position, std::int32_t count);

    // --- level scans ------------------------------------------------------
    struct ScanRecord {
        double level, peak, score;
    };
    // Adds the clicks found in [windowStart, windowEnd] whose verification
    // score passes the floor; answers the record count.
    int CollectClicks(std::vector<ScanRecord>& records, int count, std::int64_t windowStart,
                      std::int64_t windowEnd);
    void ResetSearch();
    void ResetSearchAfterDetection();
    void BuildCurve(double t1, double t2, double t3, int offset);
    // Per channel pointers into `storage` (frames floats each), from `first` on.
    void Point(std::vector<float>& storage, std::size_t frames, std::int64_t first,
               std::array<float*, kMaxChannels>& out) const;

    std::array<std::atomic<float>, kParameterCount> values_;
    std::atomic<int> corrected_{0};
    std::atomic<int> rejected_{0};
    std::atomic<bool> fillSingleClick_{false};

    // Rewritten in place on the caller's thread while a pass may read them.
    std::array<std::atomic<double>, 3 * kCurveEntries> curves_{};

    // Candidate-search state of one channel, kept across blocks and passes.
    struct SearchState {
        static constexpr int kHistory = 35;
        std::array<double, kHistory> history{};
        int historyIndex = 0;
        double averageThreshold = 20.0;
        int run = 0;
        int tail = 0;
        std::int64_t clickStart = 0;
        double peak = 0.0;
        bool bigPop = false;
    };

    // The job's alone while a pass runs.
    ClickPopRepair repair_;
    std::vector<float> audio_, detection_, levels_;
    std::array<float*, kMaxChannels> channels_{}, audioAt_{}, detectionAt_{}, levelAt_{};
    std::array<SearchState, kMaxChannels> search_{};
    std::vector<ClickRecord> clicks_;
    int attempts_ = 0;
    int crackleMinimum_ = 0;
    // Channels of the pass or scan under way.
    std::int32_t activeChannels_ = kInitialChannels;
    bool scanning_ = false;
};

} // namespace kwc::components
