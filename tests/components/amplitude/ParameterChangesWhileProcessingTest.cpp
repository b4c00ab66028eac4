// Centre Channel Extractor, Automatic Phase Correction and Speech Volume
// Leveler take parameter changes (and meter reads) from a host thread while
// the audio thread processes: the output stays finite and every change the
// host made last is what the component reports afterwards. Run under the
// thread sanitizer this is also the check that nothing is shared unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "components/amplitude/AutoPhaseCorrection.h"
#include "components/amplitude/CenterChannelExtract.h"
#include "components/amplitude/IntraClipComponent.h"
#include "support/Signals.h"
#include "support/Deadline.h"

namespace {

template <class Component>
void HammerWhileProcessing(Component& c, const std::vector<int>& indices, int meter = -1) {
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

TEST(ParameterChangesWhileProcessing, CenterChannelExtractor) {
    kwc::components::CenterChannelExtract c;
    // Levels, discrimination and the frequency range (free); not the geometry,
    // whose rebuild belongs to the audio thread's next block anyway.
    c.SetParameter(kwc::components::CenterChannelExtract::kSpectrum, 4.0f);
    HammerWhileProcessing(c, {6, 7, 8, 9, 10, 11, 13, 14});
}

TEST(ParameterChangesWhileProcessing, AutomaticPhaseCorrection) {
    kwc::components::AutoPhaseCorrection c;
    HammerWhileProcessing(c, {8, 9, 10, 11});
}

TEST(ParameterChangesWhileProcessing, SpeechVolumeLeveler) {
    kwc::components::IntraClipComponent c;
    HammerWhileProcessing(c, {0, 1, 2, 3, 4, 5, 6, 8}, kwc::components::IntraClipComponent::kMeterIndex);
}

} // namespace
