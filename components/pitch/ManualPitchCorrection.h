#pragma once
// Manual Pitch Correction: the host's editor hands over the pitch profile of
// the selection (keyframes of pitch values) and the correction curve the user
// draws; the component turns them into the engine's correction list and
// envelope and corrects the audio along that envelope. It also keeps whether
// the curve is drawn with splines and the curve's default value.
//
// The editor's operations may run while the audio thread processes: the
// engine takes new corrections over between blocks, and the component's own
// values are atomics or under a lock the audio thread never takes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dsp/pitch/PitchCorrectDSP.h"
#include "framework/KeyframeContainer.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

class ManualPitchCorrection : public MultiChannelComponentBase {
public:
    using Engine = dsp::PitchCorrectDSP;
    enum Parameter : int {
        kReferenceChannel = Engine::kReferenceChannel,
        kFFTSize = Engine::kFFTSize,
        kPreviewMode = Engine::kPreviewMode,
        kSplines = 3,
        kParameterCount = 4,
    };
    static constexpr int kMaxChannels = 32;
    static constexpr float kInitialDefaultValue = 0.5f;

    ManualPitchCorrection();
    ~ManualPitchCorrection() override;

    void SetSampleRate(float rate) override;
    void SetCurrentOffset(std::int64_t offset) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetInitialDelay() const override;
    int GetParameterCount() const override;
    // Indices of 4 or more are ignored.
    void SetParameter(int index, float value) override;
    // 0 for an index of 4 or more.
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    // Restores only Splines, from a list of exactly four values; false, with
    // nothing applied, for any other length.
    bool LoadParams(const PresetData& preset) override;
    // The copy has this one's parameters, default value, play position,
    // selection, splines switch and pitch profile, and its engine starts from
    // this engine's suggested corrections.
    AudioFilterPtr Clone() override;

    // The pitch profile of the selection: the correction list becomes 2 /
    // value for each keyframe in time order (0 for a value of 0).
    void SetPitchProfile(const KeyframeSet& profile);
    // The drawn curve, sampled at the profile's times: a value v becomes the
    // ratio 2^((1000 v - 500) / 1200) (0.5 is no correction, 0 and 1 are 500
    // cents down and up), and a closing ratio of 1 follows. An empty pointer
    // does nothing.
    void UpdateCorrectionEnvelope(KeyframeContainer::Ptr curve);

    float GetDefaultValue() const { return defaultValue_.load(std::memory_order_relaxed); }
    void SetDefaultValue(float value) { defaultValue_.store(value, std::memory_order_relaxed); }
    bool GetSplines() const { return splines_.load(std::memory_order_relaxed); }
    void SetSplines(bool on) { splines_.store(on, std::memory_order_relaxed); }
    KeyframeSet GetPitchProfile() const;

    const Engine& GetEngine() const { return engine_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    std::vector<boost::intrusive_ptr<GenericParameterInfo>> infos_;
    std::atomic<bool> splines_{false};
    std::atomic<float> defaultValue_{kInitialDefaultValue};
    std::atomic<std::int64_t> currentOffset_{0};
    mutable std::mutex profileMutex_; // the editor's and the host's threads, never the audio thread
    KeyframeSet profile_;
    Engine engine_;
};

} // namespace kwc::components
