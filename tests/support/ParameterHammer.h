#pragma once
// A host thread changes parameters (and reads a meter) while an audio thread
// processes 512-frame blocks: the output stays finite and every change the
// host made last is what the component reports afterwards. Run under the
// thread sanitizer this is also the check that nothing is shared unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Deadline.h"
#include "support/Signals.h"

namespace kwctest {

template <class Component>
inline void HammerWhileProcessing(Component& c, const std::vector<int>& indices, int meter = -1) {
    c.SetSampleRate(48000.0f);
    c.SetBlockSize(512);
    c.Resume();
    const int channels = c.GetNumberOfInputChannels();
    std::vector<std::vector<float>> in(channels, kwctest::WhiteNoise(512, 0.3f)), out(channels,
                                                                                     std::vector<float>(512));
    std::vector<float*> ip, op;
    for (int ch = 0; ch < channels; ++ch) {
        ip.push_back(in[ch].data());
        op.push_back(out[ch].data());
    }
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!done.load()) {
            c.Process(ip.data(), op.data(), 512);
            ++blocks;
            for (const auto& channel : out)
                if (!kwctest::AllFinite(channel)) finite = false;
        }
    });
    // Enough rounds, and enough blocks processed meanwhile, that the two overlap.
    const kwctest::Deadline deadline;
    for (int round = 0; (round < 2000 || blocks.load() < 200) && !deadline.Passed(); ++round) {
        for (int index : indices) c.SetParameter(index, static_cast<float>((round * 7 + index) % 11) / 10.0f);
        if (meter >= 0) (void)c.GetParameter(meter);
        (void)c.GetInitialDelay();
    }
    for (int index : indices) c.SetParameter(index, 0.5f);
    done = true;
    audio.join();
    EXPECT_GE(blocks.load(), 200) << "the audio thread stalled";
    // One more block brings in whatever still waits.
    c.Process(ip.data(), op.data(), 512);
    c.Process(ip.data(), op.data(), 512);
    EXPECT_TRUE(finite.load());
    for (int index : indices) EXPECT_NEAR(c.GetParameter(index), 0.5f, 1e-6) << "parameter " << index;
}

} // namespace kwctest
