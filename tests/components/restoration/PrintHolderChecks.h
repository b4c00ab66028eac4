#pragma once
// Helpers shared by the tests of the components that remove a captured print
// (Noise Reduction, Sound Remover): a holder filled by its capture analyzer,
// the input lined up with the output, and the profile lock's silence.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "components/common/ProfileLock.h"
#include "framework/Types.h"
#include "support/ComponentHarness.h"

namespace kwctest {

// The component with its profile lock open to the tests, as another thread of
// the host would hold it.
template <class Component>
class WithOpenLock : public Component {
public:
    using Component::GetProfileLock;
};

// A new one of `channels` channels at `rate`, resumed.
template <class Component>
boost::intrusive_ptr<WithOpenLock<Component>> MakeResumed(int channels, double rate) {
    boost::intrusive_ptr<WithOpenLock<Component>> component(new WithOpenLock<Component>);
    EXPECT_TRUE(Configure(*component, channels));
    component->SetSampleRate(static_cast<float>(rate));
    component->Resume();
    return component;
}

// A new holder of `sound.size()` channels holding the print that `Analyzer`
// captures from `sound` (one signal per channel), marked as held.
template <class Holder, class Analyzer>
boost::intrusive_ptr<Holder> CapturedHolder(const std::vector<std::vector<float>>& sound) {
    boost::intrusive_ptr<Holder> holder(new Holder);
    const int channels = static_cast<int>(sound.size());
    holder->SetChannelCount(static_cast<short>(channels));
    Analyzer capture(holder->GetNoNoise());
    std::vector<const float*> in;
    for (const auto& c : sound) in.push_back(c.data());
    capture.Analyze(in.data(), static_cast<int>(sound[0].size()));
    const std::vector<int> mask(static_cast<std::size_t>(channels), 1);
    holder->CopyCaptureResult(mask.data(), channels);
    return holder;
}

// The input delayed by `latency`, so that it lines up with the output.
inline std::vector<float> Delayed(const std::vector<float>& in, int latency) {
    std::vector<float> out(in.size(), 0.0f);
    for (std::size_t i = static_cast<std::size_t>(latency); i < in.size(); ++i) out[i] = in[i - latency];
    return out;
}

// While another thread holds `lock`, one block of `channels` channels of
// non-zero input comes out as silence on every channel.
inline void ExpectSilenceWhileTheLockIsHeldElsewhere(kwc::AudioFilter& component, kwc::components::ProfileLock& lock,
                                                     int channels) {
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(256, 0.25f));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(256, 1.0f));
    std::vector<float*> inputs, outputs;
    for (int c = 0; c < channels; ++c) {
        inputs.push_back(in[static_cast<std::size_t>(c)].data());
        outputs.push_back(out[static_cast<std::size_t>(c)].data());
    }
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread host([&] {
        std::lock_guard<kwc::components::ProfileLock> guard(lock);
        held = true;
        while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    component.Process(inputs.data(), outputs.data(), 256);
    done = true;
    host.join();
    for (const auto& channel : out)
        for (float x : channel) ASSERT_EQ(x, 0.0f);
}

// A saved parameter list of `count` values, with the FFT size at `fftIndex`
// made 2048, loads: one change signal, and the kernels run at the new size.
// The list one value short is refused and signals nothing.
inline void ExpectALoadedListToReachTheKernels(kwc::AudioFilter& component, std::size_t count, int fftIndex) {
    std::vector<float> params;
    component.SaveParams(params);
    ASSERT_EQ(params.size(), count);
    params[static_cast<std::size_t>(fftIndex)] = 2048.0f;
    kwc::PresetData preset;
    preset.SetParamList(params);
    int changes = 0;
    component.GetChangedSignal().connect([&] { ++changes; });
    EXPECT_TRUE(component.LoadParams(preset));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(component.GetInitialDelay(), 2048);
    params.pop_back();
    preset.SetParamList(params);
    EXPECT_FALSE(component.LoadParams(preset));
    EXPECT_EQ(changes, 1);
}

} // namespace kwctest
