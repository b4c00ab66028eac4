/*
 * Holds the parameter descriptions of a realtime component and negotiates its single input and
 * output bus. A host proposal either leaves the buses alone or replaces both and then calls
 * OnNumberOfChannelsChanged, where derived classes rebuild their per-channel state. Display
 * strings combine the current normalized value with the description stored for the same index.
 * Keyframe queries pass to an optional interface that this class does not own.
 */
#include "framework/MultiChannelComponentBase.h"

namespace kwc::components {

// The default for interfaces without keyframes: it reports failure and leaves the caller's value
// untouched.
bool AudioParamInterface::GetKeyFrameParameter(unsigned long, float&) { return false; }

UTF16String BusNameForChannels(std::size_t channels, bool input) {
    switch (channels) {
    case 1: return LocalizeString(input ? "$$$/Effects/MonoIn=Mono In" : "$$$/Effects/MonoOut=Mono Out");
    case 2: return LocalizeString(input ? "$$$/Effects/StereoIn=Stereo In" : "$$$/Effects/StereoOut=Stereo Out");
    case 6:
        return LocalizeString(input ? "$$$/Effects/Surround51In=Surround 5.1 In"
                                    : "$$$/Effects/Surround51Out=Surround 5.1 Out");
    default:
        return LocalizeString(input ? "$$$/Effects/MultiIn=Multichannel In" : "$$$/Effects/MultiOut=Multichannel Out");
    }
}

MultiChannelComponentBase::MultiChannelComponentBase(const UTF16String& componentID, const UTF16String& title,
                                                     int maxChannels)
    : AudioFilter(componentID, title), maxChannels_(maxChannels) {
    // The component starts in stereo whatever maxChannels says. The channel hook is not called
    // here, since a derived override cannot be reached from a base constructor; derived
    // constructors read the bus width themselves.
    AddInputBus(AudioFilterBusDescription::CreateStereo(BusNameForChannels(2, true), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(BusNameForChannels(2, false), 0));
}

MultiChannelComponentBase::~MultiChannelComponentBase() { ClearParameterInfos(); }

void MultiChannelComponentBase::AddParameterInfo(std::uint64_t index, ParameterInfoPtr info) {
    // emplace leaves an existing entry alone, so replacing a description requires clearing the map
    // first.
    parameterInfos_.emplace(index, std::move(info));
}

void MultiChannelComponentBase::ClearParameterInfos() { parameterInfos_.clear(); }

ParameterInfoPtr MultiChannelComponentBase::GetParameterInfo(int index) const {
    // Widened with its sign: a negative index never matches.
    const auto key = static_cast<std::uint64_t>(static_cast<std::int64_t>(index));
    auto it = parameterInfos_.find(key);
    return it == parameterInfos_.end() ? ParameterInfoPtr() : it->second;
}

UTF16String MultiChannelComponentBase::GetParameterString(int index) const {
    ParameterInfoPtr info = GetParameterInfo(index);
    // An index without a description gives an empty string, and GetParameter is not asked for it.
    if (!info) return {};
    const float normalized = GetParameter(index);
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(normalized)), 1, 2, 0, 31);
}

bool MultiChannelComponentBase::GetKeyFrameParameter(unsigned long id, float& value) {
    // The pointer is never deleted here, so whoever sets it must keep the object alive or set
    // null. Without an interface the value stays unwritten.
    return paramInterface_ ? paramInterface_->GetKeyFrameParameter(id, value) : false;
}

void MultiChannelComponentBase::RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                                       const std::vector<ChannelLayout>& outputs) {
    // A refused proposal changes nothing and reports nothing; the host can tell only from the
    // buses.
    if (inputs.size() != 1 || outputs.size() != 1) return;
    const ChannelLayout& in = inputs.front();
    const ChannelLayout& out = outputs.front();

    // Repeating the current layouts stops here, before the hook. MultithreadedComponentBase
    // deletes and recreates its kernels in that hook, which would lose their running state.
    const auto& currentIn = GetInputBuses();
    const auto& currentOut = GetOutputBuses();
    if (currentIn.size() == 1 && currentOut.size() == 1 && currentIn.front().GetLayout() == in &&
        currentOut.front().GetLayout() == out)
        return;
    if (in.size() != out.size()) return;
    // Zero channels is no configuration at all.
    if (in.empty()) return;

    // With a maximum of 2, a proposal of six channels makes this 1.
    std::size_t channels = in.size();
    // Above the maximum the component runs one channel (not the maximum).
    if (channels > static_cast<std::size_t>(static_cast<unsigned>(maxChannels_))) channels = 1;

    // Old buses go first, because the Add calls append. The hook comes last, so an override that
    // queries the buses sees the new ones.
    ClearBusConfiguration();
    AddInputBus(AudioFilterBusDescription(BusNameForChannels(channels, true), in, 0));
    AddOutputBus(AudioFilterBusDescription(BusNameForChannels(channels, false), in, 0));
    OnNumberOfChannelsChanged(channels);
}

} // namespace kwc::components
