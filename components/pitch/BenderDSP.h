#pragma once
// The Pitch Bender's renderer: reads the selection faster or slower along a
// keyframed curve, so the pitch follows the curve and the result is shorter
// where the pitch goes up and longer where it goes down.
//
// The curve value v (0..1, 0.5 for no change) gives the read step per output
// frame: in semitone mode 2^((2v - 1) x range / 12), in tempo mode the tempo
// between base - range and base + range (at least 10 beats per minute) over
// the base tempo. Fractional read positions go through the shared 4000-phase
// windowed-sinc table of 16 x quality taps, or Catmull-Rom at quality 0.
//
// Each pass records a time map, the output frames written for every 100
// input samples read, which answers the host's position questions. The map
// of a pass is published whole when the pass ends; a query never sees one
// being built.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/Keyframe.h"
#include "framework/KeyframeContainer.h"
#include "framework/OfflineEngineCore.h"

namespace kwc::components {

class BenderDSP : public OfflineEngineCore {
public:
    // Input frames per read, output frames per write, input samples per time-map entry.
    static constexpr std::int32_t kInputBlock = 10000;
    static constexpr std::int32_t kOutputBlock = 8000;
    static constexpr double kTimeMapStep = 100.0;
    static constexpr float kMaxQuality = 5.0f;
    static constexpr float kMinBaseBPM = 12.0f;
    static constexpr float kMinSemiRange = 1.0f, kMaxSemiRange = 60.0f;
    static constexpr float kMinBPMRange = 1.0f, kMaxBPMRange = 800.0f;
    static constexpr float kMinTempo = 10.0f;

    BenderDSP();
    ~BenderDSP() override;

    // Values are stored as given and limited as each pass begins (and written
    // back then). A change while a pass runs stops it; the next pass starts
    // from the read position with the new value.
    float GetQuality() const { return quality_.load(); }
    void SetQuality(float v) { Store(quality_, v); }
    float GetSemiRange() const { return semiRange_.load(); }
    void SetSemiRange(float v) { Store(semiRange_, v); }
    float GetBPMRange() const { return bpmRange_.load(); }
    void SetBPMRange(float v) { Store(bpmRange_, v); }
    float GetBaseBPM() const { return baseBPM_.load(); }
    void SetBaseBPM(float v) { Store(baseBPM_, v); }
    // Tempo mode only from 1 on: the flag's integer part decides.
    float GetIsBPMRange() const { return isBPMRange_.load(); }
    void SetIsBPMRange(float v) { Store(isBPMRange_, v); }

    bool IsProcessing() const { return processing_.load(); }
    void SetProcessing(bool on) { processing_.store(on); }
    bool GetPreviewMode() const { return previewMode_.load(); }
    void SetPreviewMode(bool on) { previewMode_.store(on); }

    // Input offset from the pass start -> output offset, and back, through the
    // last pass's time map; with no map the position itself.
    double GetProcessedPosition(double position) const;
    double GetOriginalPosition(double position) const;
    std::vector<double> GetTimeMap() const;

    // --- the curve ----------------------------------------------------------
    void SetKeyframeContainer(KeyframeContainer::Ptr curve);
    // Replaces the curve's keyframes; with a selection of some length, the
    // logical keyframes are taken from them.
    void SetKeyframes(const KeyframeSet& keyframes);
    // A flat curve at v: no keyframes in either form.
    void SetDefaultValue(float v);
    void ResetKeyframes();
    void SetLogicalKeyframes(const std::vector<LogicalKeyframe>& keyframes);
    std::vector<LogicalKeyframe> GetLogicalKeyframes() const;
    void SetSplines(bool on);
    // Rebuilds the curve from the logical keyframes for the present selection.
    void UpdateAbsoluteKeyframes();
    // Builds `curve` from the logical keyframes for a selection at `start` of
    // `duration` samples. Two keyframes on one sample: the later moves one on,
    // and goes when that one is taken too.
    void ConvertToAbsoluteKeyframes(const KeyframeContainer::Ptr& curve, double start, double duration) const;

protected:
    void RunPass() override;
    void ProcessBlock(const float* const*, float* const*, std::int32_t) override {}
    bool IsPreviewLooping() const override { return previewMode_.load(); }
    void OnResume() override { processing_.store(true); }

private:
    struct Law; // the step law of one pass

    void Store(std::atomic<float>& field, float v);
    Law LimitValues();
    void PrepareTable(int taps);
    void PublishTimeMap(std::vector<double>& map);

    std::atomic<float> quality_{4.0f};
    std::atomic<float> semiRange_{48.0f};
    std::atomic<float> bpmRange_{40.0f};
    std::atomic<float> isBPMRange_{0.0f};
    std::atomic<float> baseBPM_{120.0f};
    std::atomic<bool> processing_{false};
    std::atomic<bool> previewMode_{false};

    // Curve edits and the per-sample work of a block hold it, so the curve never
    // changes within a block.
    mutable std::recursive_mutex curveMutex_;
    KeyframeContainer::Ptr curve_;
    std::vector<LogicalKeyframe> logicalKeyframes_;

    mutable std::mutex timeMapMutex_;
    std::vector<double> timeMap_;

    // The job's alone.
    std::vector<float> table_;
    int tableTaps_ = 0;
};

} // namespace kwc::components
