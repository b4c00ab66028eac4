// Automatic Phase Correction as the host drives it: a late, inverted channel
// comes back into alignment; parameter changes reach the kernel at once while
// it does not play and at the next block while it does; Resume drops what is
// still waiting; presets, buses and the extension query are as specified.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/amplitude/AutoPhaseCorrection.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::AutoPhaseCorrection;
using kwctest::Channels;
using Kernel = dsp::AutoPhaseCorrection;

constexpr float kRate = 48000.0f;

boost::intrusive_ptr<AutoPhaseCorrection> Prepared() {
    boost::intrusive_ptr<AutoPhaseCorrection> c(new AutoPhaseCorrection);
    c->SetSampleRate(kRate);
    c->Resume();
    return c;
}

float KernelValue(const AutoPhaseCorrection& c, long index) { return c.GetEngine().GetParameter(index); }

// One block, so that the kernel plays.
void Play(AutoPhaseCorrection& c) {
    const auto noise = kwctest::WhiteNoise(256, 0.1f);
    kwctest::ProcessBlocks(c, {noise, noise}, 256);
}

TEST(AutoPhaseCorrection, BringsALateInvertedChannelBackIntoAlignment) {
    for (int delay : {3, 5, 11}) {
        auto c = Prepared();
        const std::size_t frames = 48000;
        const auto noise = kwctest::WhiteNoise(frames + delay, 0.3f, 9);
        Channels in(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            in[0][i] = noise[i + delay];
            in[1][i] = -noise[i]; // `delay` samples late and inverted
        }
        const Channels out = kwctest::ProcessBlocks(*c, in, 1024);
        const std::size_t settled = frames / 2;
        EXPECT_LT(std::fabs(kwctest::Correlation(in[0], in[1], settled, frames - settled)), 0.1);
        EXPECT_GT(kwctest::Correlation(out[0], out[1], settled, frames - settled), 0.99) << "delay " << delay;
        // The first channel is only delayed by the reported latency.
        EXPECT_GT(kwctest::Correlation(in[0], out[0], settled - 2000, 10000, c->GetInitialDelay()), 0.999);
    }
}

// The lag (in samples, the second channel later) at which the two channels
// correlate best over [start, start + frames), searched up to `reach` either
// way, with the sign of the correlation there.
struct Alignment {
    int lag = 0;
    bool inverted = false;
};

Alignment MeasureAlignment(const Channels& c, std::size_t start, std::size_t frames, int reach) {
    Alignment best;
    double strongest = -1.0;
    for (int lag = -reach; lag <= reach; ++lag) {
        const double r = kwctest::Correlation(c[0], c[1], start, frames, lag);
        if (std::fabs(r) > strongest) {
            strongest = std::fabs(r);
            best = {lag, r < 0.0};
        }
    }
    return best;
}

TEST(AutoPhaseCorrection, EveryPresetAlignsOffsetsInItsRangeAndNeverWorsensOthers) {
    struct Offset {
        double ms;
        bool inverted;
    };
    // Every preset searches up to 1 ms either way.
    const Offset offsets[] = {{0.5, false}, {0.5, true}, {2.0, false}, {2.0, true}, {5.0, false}};
    const std::size_t frames = 6 * static_cast<std::size_t>(kRate);
    const std::size_t window = 4096, step = static_cast<std::size_t>(kRate) / 4;
    for (int preset = 0; preset < 4; ++preset) {
        for (const Offset& o : offsets) {
            auto c = Prepared();
            c->SetFactoryPreset(preset);
            const bool aligns = KernelValue(*c, Kernel::kAutoAlignChannels) > 0.5f;
            const int delay = static_cast<int>(std::lround(o.ms * kRate / 1000.0));
            const auto noise = kwctest::PinkNoise(frames + delay, 0.1f, 3);
            Channels in(2, std::vector<float>(frames));
            for (std::size_t i = 0; i < frames; ++i) {
                in[0][i] = noise[i + delay];
                in[1][i] = o.inverted ? -noise[i] : noise[i]; // `delay` samples late
            }
            const Channels out = kwctest::ProcessBlocks(*c, in, 1024);
            ASSERT_EQ(MeasureAlignment(in, step, window, delay + 60).lag, delay);
            const bool inRange = o.ms <= 1.0;
            // From the first second on, in quarter-second steps.
            for (std::size_t start = static_cast<std::size_t>(kRate); start + window < frames; start += step) {
                const Alignment a = MeasureAlignment(out, start, window, delay + 60);
                const std::string where = "preset " + std::to_string(preset) + ", " + std::to_string(o.ms) +
                                          " ms" + (o.inverted ? " inverted" : "") + ", at " +
                                          std::to_string(start / kRate) + " s";
                EXPECT_LE(std::abs(a.lag), delay) << where << ": the offset was made worse";
                if (aligns && inRange) {
                    EXPECT_LE(std::abs(a.lag), 1) << where;
                    EXPECT_FALSE(a.inverted) << where;
                }
                if (std::abs(a.lag) > delay) break;
            }
        }
    }
}

TEST(AutoPhaseCorrection, ChangesReachTheKernelAtOnceOrAtTheNextBlock) {
    auto c = Prepared();
    // Not playing yet: at once, and the kernel's own value reads back.
    c->SetParameter(Kernel::kAnalysisSize, 512.0f);
    EXPECT_EQ(KernelValue(*c, Kernel::kAnalysisSize), 512.0f);
    EXPECT_EQ(c->GetParameter(Kernel::kAnalysisSize), 512.0f);

    Play(*c);
    ASSERT_TRUE(c->GetEngine().IsPlaying());
    c->SetParameter(Kernel::kLeftChannelShift, 0.75f);
    c->SetParameter(Kernel::kLeftChannelShift, 0.5f); // twice before a block: only the later one arrives
    c->SetParameter(Kernel::kLock, 1.0f);
    EXPECT_EQ(KernelValue(*c, Kernel::kLeftChannelShift), 0.0f);
    EXPECT_EQ(KernelValue(*c, Kernel::kLock), 0.0f);
    EXPECT_EQ(c->GetParameter(Kernel::kLock), 0.0f) << "a waiting value is not visible yet";
    Play(*c);
    EXPECT_EQ(KernelValue(*c, Kernel::kLeftChannelShift), 0.0f);
    EXPECT_EQ(KernelValue(*c, Kernel::kLock), 1.0f);
    c->SetParameter(Kernel::kLeftChannelShift, 1.0f);
    Play(*c);
    EXPECT_EQ(KernelValue(*c, Kernel::kLeftChannelShift), Kernel::kMaxManualShiftUs);

    // Waiting, then Suspend and Resume before any block: dropped.
    c->SetParameter(Kernel::kResponsiveness, 0.25f);
    c->Suspend();
    c->Resume();
    Play(*c);
    EXPECT_EQ(KernelValue(*c, Kernel::kResponsiveness), 1.0f);
    EXPECT_EQ(c->GetParameter(Kernel::kResponsiveness), 1.0f);
}

TEST(AutoPhaseCorrection, PresetsSetTwelveParametersInOrder) {
    auto c = Prepared();
    ASSERT_EQ(c->GetNumFactoryPresets(), 4);
    c->SetFactoryPreset(3); // Repair
    const float expected[12] = {1, 0, 1, 0, 512, 3, 1, 0.5f, 0, 0, 1, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(KernelValue(*c, i), expected[i]) << "parameter " << i;
    EXPECT_EQ(c->GetParameter(Kernel::kIsProcessing), 1.0f); // the status stays as it was
    c->SetFactoryPreset(0);
    EXPECT_EQ(KernelValue(*c, Kernel::kAnalysisSize), 256.0f);
    c->SetFactoryPreset(4);
    c->SetFactoryPreset(-1);
    EXPECT_EQ(KernelValue(*c, Kernel::kAnalysisSize), 256.0f);
    EXPECT_TRUE(c->GetFactoryPresetName(4).empty());
    EXPECT_EQ(c->GetFactoryPresetName(1), kwc::AsciiToUTF16String("Center Panning"));
    EXPECT_FALSE(c->ArePresetsSafeForPlayback());
}

TEST(AutoPhaseCorrection, DescriptionsBusesAndExtension) {
    auto c = Prepared();
    EXPECT_EQ(c->GetParameterCount(), 13);
    EXPECT_FALSE(c->QueryExtension());
    EXPECT_EQ(c->GetInitialDelay(), c->GetEngine().GetLatency());
    EXPECT_GT(c->GetInitialDelay(), 0);
    // Time Resolution is in ms, the shifts in microseconds with the kernel's range.
    EXPECT_EQ(c->GetParameterInfo(Kernel::kTimeResolution)->GetUnitLabel(), kwc::AsciiToUTF16String("ms"));
    EXPECT_EQ(c->GetParameterInfo(Kernel::kLeftChannelShift)->GetUnitLabel(), kwc::UTF16String(u"\u00B5s"));
    EXPECT_EQ(c->GetParameterInfo(Kernel::kRightChannelShift)->FromNormalized(0.5f), 0.0f);
    EXPECT_EQ(c->GetParameterInfo(Kernel::kGlobalTimeShift)->GetUnit(), zoraudiofilterhost::kParameterUnitSwitch);
    EXPECT_TRUE(c->GetParameterInfo(Kernel::kGlobalTimeShift)->IsExposed());
    EXPECT_FALSE(c->GetParameterInfo(Kernel::kGlobalTimeShift)->CanBeAutomated());
    EXPECT_FALSE(c->GetParameterInfo(Kernel::kAnalysisSize)->IsExposed());
    EXPECT_TRUE(c->GetParameterInfo(Kernel::kAutoAlignChannels)->CanBeAutomated());
    EXPECT_FALSE(c->GetParameterInfo(Kernel::kParameterCount));
    for (int channels : {1, 6}) {
        const auto layout = zormediatypes::CreateChannelLayout(channels);
        c->RequestIOConfiguration({layout}, {layout});
        ASSERT_EQ(c->GetInputBuses().size(), 1u);
        EXPECT_EQ(c->GetInputBuses()[0].GetName(), kwc::AsciiToUTF16String("Stereo In"));
        EXPECT_EQ(c->GetOutputBuses()[0].GetName(), kwc::AsciiToUTF16String("Stereo Out"));
        EXPECT_EQ(c->GetNumberOfInputChannels(), 2);
    }
    kwctest::ExpectBadParameterCallsChangeNothing(*c);
}

TEST(AutoPhaseCorrection, TheKernelLearnsTheRateItRunsAt) {
    // A rate equal to the kernel's own default still reaches it, and so does
    // every later change; the latency follows the rate.
    for (float rate : {44100.0f, 96000.0f}) {
        boost::intrusive_ptr<AutoPhaseCorrection> c(new AutoPhaseCorrection);
        c->SetSampleRate(rate);
        EXPECT_EQ(c->GetEngine().GetSampleRate(), static_cast<int>(rate));
        EXPECT_EQ(c->GetInitialDelay(), c->GetEngine().GetLatency());
    }
}

} // namespace
