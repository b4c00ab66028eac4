#pragma once
// Base of the components that run one kernel per channel from the record of a
// print holder (Noise Reduction, Sound Remover), guarded by a profile lock.
//
// Every change of the holder (hand-over, preset, loaded list, loaded print,
// parameter) holds the lock; Process only tries it and writes silence for a
// block while someone else holds it, so a change never blocks playback and
// playback never sees a holder half changed. Presets are not safe for
// playback for the same reason.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "components/common/ProfileLock.h"
#include "framework/FactoryPresets.h"
#include "framework/MultithreadedComponentBase.h"

namespace kwc::components {

template <typename Kernel>
class ProfileLockedComponentBase : public MultithreadedComponentBase<Kernel> {
    using Base = MultithreadedComponentBase<Kernel>;

public:
    ProfileLockedComponentBase(const UTF16String& componentID, const UTF16String& title, int maxChannels)
        : Base(componentID, title, maxChannels) {
        channels_ = static_cast<std::uint64_t>(this->GetNumberOfOutputChannels());
        this->SetParamsOnChannelChange(false);
    }

    void SetSampleRate(float rate) override {
        if (rate == this->GetSampleRate()) return;
        Base::SetSampleRate(rate);
    }

    void Process(float** inputs, float** outputs, int frames) override {
        if (frames <= 0 || !outputs) return;
        std::unique_lock<ProfileLock> held(profileLock_, std::try_to_lock);
        if (!held) {
            // The holder is being changed: silence, and the input is not read.
            for (std::size_t c = 0; c < this->GetChannelCount(); ++c)
                if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, 0.0f);
            return;
        }
        Base::Process(inputs, outputs, frames);
    }

    bool ArePresetsSafeForPlayback() override { return false; }

    bool LoadParams(const PresetData& preset) override {
        bool loaded = false;
        {
            ProfileLock::Hold hold(profileLock_);
            loaded = Base::LoadParams(preset);
            if (loaded) TellKernelsParametersChanged();
        }
        if (loaded) this->EmitChangedSignal();
        return loaded;
    }

protected:
    ProfileLock& GetProfileLock() { return profileLock_; }
    std::uint64_t GetHolderChannels() const { return channels_; }
    void SetHolderChannels(std::uint64_t channels) { channels_ = channels; }

    // A preset row's values in index order under the lock, the kernels told
    // once, then the change signal.
    template <typename Values>
    void ApplyPresetRow(const Values& values) {
        {
            ProfileLock::Hold hold(profileLock_);
            ApplyFactoryPresetValues(*this, values);
            TellKernelsParametersChanged();
        }
        this->EmitChangedSignal();
    }

    void TellKernelsParametersChanged() {
        Kernel* kernels = this->GetKernels();
        for (std::size_t c = 0; c < this->GetChannelCount(); ++c) kernels[c].ParameterChanged();
    }

    // Each kernel takes the record's channel c from now on, keeping its
    // stream (SetParamFromMultiChannelParam), or from a cleared state.
    template <typename Record>
    void MoveKernelsTo(Record& record) {
        Kernel* kernels = this->GetKernels();
        for (std::size_t c = 0; c < this->GetChannelCount(); ++c)
            kernels[c].SetParamFromMultiChannelParam(record, static_cast<int>(c));
    }
    template <typename Record>
    void InitKernels(const Record& record) {
        Kernel* kernels = this->GetKernels();
        for (std::size_t c = 0; c < this->GetChannelCount(); ++c)
            kernels[c].InitAsSingleChannel(record, static_cast<int>(c));
    }

    // The channel count the kernels were last set up for.
    void OnNumberOfChannelsChanged(std::size_t channels) override {
        channels_ = channels;
        Base::OnNumberOfChannelsChanged(channels);
    }

    void ResumeKernels() {
        Kernel* kernels = this->GetKernels();
        for (std::size_t c = 0; c < this->GetChannelCount(); ++c) kernels[c].Resume();
    }

private:
    std::uint64_t channels_ = 0;
    ProfileLock profileLock_;
};

} // namespace kwc::components
