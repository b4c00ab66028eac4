#pragma once
// Base of the realtime components: parameter descriptions by index, display
// strings, and the rule by which a bus configuration proposed by the host is
// accepted.
#include <cstdint>
#include <map>
#include <vector>

#include "framework/AudioParamInterface.h"
#include "framework/Types.h"

namespace kwc::components {

class MultiChannelComponentBase : public AudioFilter {
public:
    using ParameterInfoMap = std::map<std::uint64_t, ParameterInfoPtr>;

    MultiChannelComponentBase(const UTF16String& componentID, const UTF16String& title, int maxChannels);
    ~MultiChannelComponentBase() override;

    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;

    virtual bool GetKeyFrameParameter(unsigned long id, float& value);

    void SetAudioParamInterface(AudioParamInterface* p) { paramInterface_ = p; }
    int GetMaxChannels() const { return maxChannels_; }

protected:
    virtual void OnNumberOfChannelsChanged(std::size_t channels) = 0;

    // The first description given for an index stays.
    void AddParameterInfo(std::uint64_t index, ParameterInfoPtr info);
    void ClearParameterInfos();
    const ParameterInfoMap& GetParameterInfos() const { return parameterInfos_; }

private:
    ParameterInfoMap parameterInfos_;
    int maxChannels_;
    AudioParamInterface* paramInterface_ = nullptr;
};

// Localized bus names by channel count: "Mono", "Stereo", "Surround 5.1" or
// "Multichannel", followed by " In" or " Out".
UTF16String BusNameForChannels(std::size_t channels, bool input);

} // namespace kwc::components
