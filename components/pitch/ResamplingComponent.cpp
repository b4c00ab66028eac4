/*
 * Supplies shared defaults for offline components with a varying read speed. SetupParameterInfos
 * fills one list of descriptions, and both index-based queries look parameters up in it, so a
 * parameter's index is its position in that list. The block processing and the duration query hold
 * no state and answer constants.
 */
#include "components/pitch/ResamplingComponent.h"

#include <utility>
#include <vector>

#include "framework/ParameterInfo.h"

namespace kwc::components {

ResamplingComponent::~ResamplingComponent() = default;

void ResamplingComponent::SetSampleRate(float sampleRate) {
    // The comparison is exact: a repeated rate never reaches the base class handler, while the
    // slightest difference does.
    if (sampleRate == GetSampleRate()) return;
    OfflineEngineComponent::SetSampleRate(sampleRate);
}

bool ResamplingComponent::CanChangeDuration() const { return true; }

double ResamplingComponent::GetProcessedDuration() { return 0.0; }

int ResamplingComponent::GetMaxOutputBlockSize(int frames) { return frames; }

int ResamplingComponent::OfflineProcess(float**, float**, int) { return 0; }

AudioFilter::ParameterInfoPtr ResamplingComponent::GetParameterInfo(int index) const {
    return parameterInfos_.Find(index);
}

UTF16String ResamplingComponent::GetParameterString(int index) const {
    const ParameterInfoPtr info = parameterInfos_.Find(index);
    // An index without a description gives an empty text, and info must not be dereferenced then.
    if (!info) return {};
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(GetParameter(index))), 1, 2, 0, 31);
}

int ResamplingComponent::GetInitialDelay() const { return 0; }

void ResamplingComponent::SetupParameterInfos(const ValueText* values, std::size_t valueCount,
                                              const char* const* switches, std::size_t switchCount,
                                              const char* onKey, const char* offKey) {
    const UTF16String on = LocalizeString(onKey);
    const UTF16String off = LocalizeString(offKey);
    std::vector<ParameterInfoPtr> list;
    for (std::size_t i = 0; i < valueCount; ++i)
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(values[i].nameKey), {},
                                                                 zoraudiofilterhost::kParameterUnitPlain,
                                                                 static_cast<int>(i), values[i].lo, values[i].hi,
                                                                 false, false, 1, 6)));
    // Switches continue the numbering after the values: with 3 values and 2 switches they sit at
    // indexes 3 and 4.
    for (std::size_t i = 0; i < switchCount; ++i)
        list.push_back(ParameterInfoPtr(new BoolParameterInfo(LocalizeString(switches[i]), {}, on, off, false)));
    // The list is complete before it is handed over, so an exception while building it leaves the
    // old descriptions in place.
    parameterInfos_.Replace(std::move(list));
}

void ResamplingComponent::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = channels;
    OfflineEngineComponent::OnNumberOfChannelsChanged(channels);
}

} // namespace kwc::components
