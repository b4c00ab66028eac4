/*
 * Declares the base class through which the host drives an audio component, together with the
 * state that components share. Virtual operations cover processing, timing, parameters, presets
 * and editing, while the plain members below them read and write private fields. A derived class
 * reaches those fields only through this class's own functions. Listeners learn of changes through
 * a signal, or by comparing a running count.
 */
#pragma once
// The host's abstract audio component. Every operation has a default; the
// components override what they need.
#include <boost/intrusive_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <map>
#include <vector>

#include "zoraudiofilterhost/AudioFilterBusDescription.h"
#include "zoraudiofilterhost/AudioFilterParameterInfo.h"
#include "zoraudiofilterhost/PresetData.h"
#include "zorcore/RefCounted.h"
#include "zorcore/Strings.h"

namespace zoraudiofilterhost {

// Enough for the pointers declared here; code that calls into the host or uses a returned
// descriptor needs the full types.
class AudioFilterHost;
class AudioFilterDescriptor;

// Lifetime is by reference count, so a filter is held through an intrusive pointer. The fields are
// plain, with neither lock nor atomic, so a setter on one thread and a getter on another need
// ordering from outside.
class AudioFilter : public zorcore::RefCountedObject {
public:
    using UTF16String = zorcore::UTF16String;
    using ParameterInfoPtr = boost::intrusive_ptr<AudioFilterParameterInfo>;
    using ChangedSignal = boost::signals2::signal<void()>;
    // Selects the input or the output side in the channel map functions.
    enum Direction { kInput = 0, kOutput = 1 };

    AudioFilter(const UTF16String& componentID, const UTF16String& displayName);
    // A copy would duplicate an object that has its own reference count and listeners, and the
    // signal member cannot be copied anyway. Clone is the operation declared for getting a second
    // filter.
    AudioFilter(const AudioFilter&) = delete;
    AudioFilter& operator=(const AudioFilter&) = delete;

    // --- virtual operations, in the host's slot order -------------------
    ~AudioFilter() override;
    // Inserting, removing or moving a virtual function in this list shifts the slots after it, so
    // code built against the old order would call the wrong operation.
    virtual void SetAudioFilterHost(AudioFilterHost* host);
    // GetSampleRate is not virtual and reads a private field. An override that does not call this
    // version has no way to update that field itself; the same goes for the block size and the
    // offset.
    virtual void SetSampleRate(float sampleRate);
    virtual void SetBlockSize(int blockSize);
    virtual int GetMaxProcessingBlockSize() const;
    virtual void SetCurrentOffset(std::int64_t offset);
    // Only the frame count is passed, so the number of channel pointers has to be known from
    // elsewhere, such as the bus configuration. The samples behind inputs are not const, so the
    // type does not stop a filter from writing to them.
    virtual void Process(float** inputs, float** outputs, int frames);
    virtual void ProcessWithMapping(float** inputs, float** outputs, int frames, const std::vector<std::int32_t>& map);
    virtual bool IsOfflineProcess() const;
    virtual bool CanChangeDuration() const;
    virtual bool IsGenerator() const;
    virtual void SetSelectionLeft(double left);
    virtual double GetSelectionLeft() const;
    virtual void SetCurrentDuration(double duration);
    virtual double GetCurrentDuration() const;
    // Not const, unlike GetCurrentDuration. An override has to match that exactly, or it declares
    // a new function that the host never reaches; marking it override makes the compiler check.
    virtual double GetProcessedDuration();
    virtual double GetProcessedPosition(double position);
    virtual double GetOriginalPosition(double position);
    virtual double GetProcessedScale();
    virtual int GetMaxOutputBlockSize(int frames);
    virtual int GetTail();
    virtual int OfflineProcess(float** inputs, float** outputs, int frames);
    virtual bool OfflineProcessFinished();
    virtual void Suspend();
    virtual void Resume();
    virtual void SetDoSpectral(bool doSpectral);
    virtual void SetPreviewMode(bool preview);
    virtual int GetParameterCount() const;
    virtual void SetParameterAutomated(int index, float value);
    virtual void SetParameter(int index, float value);
    virtual float GetParameter(int index) const;
    virtual ParameterInfoPtr GetParameterInfo(int index) const;
    virtual UTF16String GetParameterString(int index) const;
    virtual std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& out);
    virtual float GetCurrentPresetVersion();
    virtual bool DoPresetsUseChunkData();
    virtual bool GetFactoryDefaultPresets(std::vector<PresetData>& presets);
    virtual int GetNumFactoryPresets();
    virtual UTF16String GetFactoryPresetName(int index);
    virtual void SetFactoryPreset(int index);
    virtual bool LoadSettings(const PresetData& preset);
    virtual bool SaveSettings(PresetData& preset);
    virtual bool LoadChunkData(const PresetData& preset);
    virtual bool SaveChunkData(PresetData& preset);
    virtual bool LoadCustomData(const PresetData& preset);
    virtual bool ArePresetsSafeForPlayback();
    virtual int GetInitialDelay() const;
    virtual void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                        const std::vector<ChannelLayout>& outputs);
    virtual bool CanUseSideChaining();
    virtual bool HasCustomEditor();
    // Both pointers are untyped, so the caller and the component have to agree on what they point
    // to.
    virtual void* CreateCustomEditor(void* parent);
    // Virtual, so that a component can return its own concrete type behind the base pointer.
    virtual boost::intrusive_ptr<AudioFilter> Clone();
    virtual bool IsZombie();
    virtual void BeginEditing(int index);
    virtual void EndEditing(int index);
    virtual void StartLoadingSettings();
    virtual void FinishLoadingSettings(bool fromLoadedSettings);
    virtual boost::intrusive_ptr<AudioFilterDescriptor> CreateFilterDescriptor();
    virtual bool LoadParams(const PresetData& preset);
    virtual void SaveParams(std::vector<float>& params);
    virtual bool ValidatePresetVersion(float version);
    virtual bool ValidateParamCount(int count);

    // --- plain members --------------------------------------------------
    const UTF16String& GetComponentID() const { return componentID_; }
    // Returns a reference into the filter, valid only while the filter lives; copy the string to
    // keep it longer.
    const UTF16String& GetDisplayName() const { return displayName_; }
    float GetSampleRate() const { return sampleRate_; }
    int GetBlockSize() const { return blockSize_; }
    std::int64_t GetCurrentOffset() const { return currentOffset_; }
    bool IsLoadingSettings() const { return loadingSettings_; }
    bool IsActive() const { return active_; }
    bool GetDoSpectral() const { return doSpectral_; }
    bool IsPreviewMode() const { return previewMode_; }
    bool IsEditing() const { return editing_; }
    AudioFilterHost* GetAudioFilterHost() const { return host_; }

    // Buses.
    void AddInputBus(const AudioFilterBusDescription& bus) { inputBuses_.push_back(bus); }
    // Appends without looking for duplicates, so adding the same bus twice gives two entries.
    void AddOutputBus(const AudioFilterBusDescription& bus) { outputBuses_.push_back(bus); }
    void AddInputBuses(const std::vector<AudioFilterBusDescription>& buses);
    void AddOutputBuses(const std::vector<AudioFilterBusDescription>& buses);
    void ClearBusConfiguration();
    void GetBusConfiguration(std::vector<AudioFilterBusDescription>& inputs,
                             std::vector<AudioFilterBusDescription>& outputs) const;
    // A view of the live list: adding a bus can move its elements, so don't hold iterators or
    // element references across that.
    const std::vector<AudioFilterBusDescription>& GetInputBuses() const { return inputBuses_; }
    const std::vector<AudioFilterBusDescription>& GetOutputBuses() const { return outputBuses_; }
    // Channels of the first main bus, 0 without one.
    int GetNumberOfInputChannels() const;
    int GetNumberOfOutputChannels() const;

    // Side chain: the channel count the host routes to a side-chain input.
    int GetSideChainTargetBusChannelCount() const { return sideChainChannels_; }
    // Stored as given, with no range check and no changed signal.
    void SetSideChainTargetBusChannelCount(int channels) { sideChainChannels_ = channels; }

    // Channel maps.
    bool GetUseChannelMap() const { return useChannelMap_; }
    // Only flips the flag; the stored maps stay, so switching back on finds them as they were.
    void SetUseChannelMap(bool use) { useChannelMap_ = use; }
    const std::vector<std::int32_t>& GetChannelMap(Direction direction) const;
    void SetChannelMap(const std::vector<std::int32_t>& map, Direction direction);

    // The preset name the host shows and whether the settings differ from it.
    void GetPresetNameAndDirtyState(UTF16String& name, bool& dirty) const;
    void SetPresetNameAndDirtyState(const UTF16String& name, bool dirty);

    // Like the latency flag below, this just records what the caller found; nothing is measured
    // here and no listener is told.
    void SetHasHighCPU(bool high) { hasHighCPU_ = high; }
    bool GetHasHighCPU() const { return hasHighCPU_; }
    void SetHasHighLatency(bool high) { hasHighLatency_ = high; }
    bool GetHasHighLatency() const { return hasHighLatency_; }
    // The count only goes up, so a reader remembers the last value and compares: 7 then 9 means
    // two bumps in between. Nobody has to reset it, which lets several readers follow it
    // independently.
    void BumpParameterDirtyCount() { ++parameterDirtyCount_; }
    std::uint64_t GetParameterDirtyCount() const { return parameterDirtyCount_; }

    // Given out by reference so that others can connect. A slot that holds an owning pointer to
    // this filter keeps it alive, because the filter owns the signal that owns the slot.
    ChangedSignal& GetChangedSignal() { return changed_; }

protected:
    // Runs the connected slots on the calling thread before it returns, so their time is added to
    // the caller's. With no slots it does nothing.
    void EmitChangedSignal() { changed_(); }

private:
    UTF16String componentID_;
    UTF16String displayName_;
    // A plain pointer that holds no reference, so it does not keep the host alive. It starts null,
    // and code may meet it before a host is set.
    AudioFilterHost* host_ = nullptr;
    // Zero until a rate is set, so check it before dividing by it.
    float sampleRate_ = 0;
    int blockSize_ = 0;
    std::int64_t currentOffset_ = 0;
    double selectionLeft_ = 0;
    double currentDuration_ = 0;
    // A map rather than an array, so a missing index can be told from one whose value is 0.
    // Looking up with [] would insert the missing entry.
    std::map<int, float> parameters_;
    bool loadingSettings_ = false;
    bool active_ = false;
    bool doSpectral_ = false;
    bool previewMode_ = false;
    bool editing_ = false;
    std::vector<AudioFilterBusDescription> inputBuses_;
    std::vector<AudioFilterBusDescription> outputBuses_;
    int sideChainChannels_ = 0;
    bool useChannelMap_ = false;
    std::vector<std::int32_t> inputChannelMap_;
    std::vector<std::int32_t> outputChannelMap_;
    UTF16String presetName_;
    bool presetDirty_ = false;
    bool hasHighCPU_ = false;
    bool hasHighLatency_ = false;
    std::uint64_t parameterDirtyCount_ = 0;
    // Declared last and therefore destroyed first among the members: its connections are gone
    // before the fields above are.
    ChangedSignal changed_;
};

using AudioFilterPtr = boost::intrusive_ptr<AudioFilter>;

} // namespace zoraudiofilterhost
