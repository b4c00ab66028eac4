#include "dsp/restoration/SingleChannelAutoClickRemover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/KernelBlocks.h"
#include "support/Signals.h"

namespace {

using Kernel = dsp::SingleChannelAutoClickRemover;

constexpr double kRate = 48000.0;
constexpr int kLatency = Kernel::kLatency;
constexpr float kToneAmplitude = 0.2511886f; // -12 dBFS
constexpr float kClickAmplitude = 0.5011872f; // 6 dB above the tone

struct Click {
    std::size_t at;
    int length;
};

// Twenty clicks of 1 to 8 samples, 2,400 to 3,100 samples apart, alternately
// up and down.
std::vector<Click> TwentyClicks() {
    std::vector<Click> clicks;
    std::size_t at = 5000;
    for (int i = 0; i < 20; ++i) {
        clicks.push_back({at, 1 + i % 8});
        at += 2400 + static_cast<std::size_t>((i * 137) % 700);
    }
    return clicks;
}

// The tone, faded in over 20 ms as a recording would start.
std::vector<float> Tone(double frequency, std::size_t frames) {
    return kwctest::FadedIn(kwctest::Sine(frequency, kRate, frames, kToneAmplitude), 960);
}

std::vector<float> WithClicks(const std::vector<float>& clean, const std::vector<Click>& clicks, float amplitude) {
    std::vector<float> damaged = clean;
    for (std::size_t c = 0; c < clicks.size(); ++c)
        for (int j = 0; j < clicks[c].length; ++j)
            damaged[clicks[c].at + static_cast<std::size_t>(j)] += (c % 2 ? -amplitude : amplitude);
    return damaged;
}

// RMS in dB of output minus clean over a click's samples, against the click.
double ResidualBelowClickDb(const std::vector<float>& out, const std::vector<float>& clean, const Click& click,
                            float amplitude) {
    double error = 0.0;
    for (int j = 0; j < click.length; ++j) {
        const std::size_t i = click.at + static_cast<std::size_t>(j);
        const double d = out[i + kLatency] - clean[i];
        error += d * d;
    }
    const double rms = std::sqrt(error / click.length);
    return kwctest::ToDecibels(amplitude / std::max(rms, 1e-12));
}

std::size_t DistanceToNearestClick(std::size_t i, const std::vector<Click>& clicks) {
    std::size_t nearest = std::numeric_limits<std::size_t>::max();
    for (const Click& c : clicks) {
        const std::size_t end = c.at + static_cast<std::size_t>(c.length) - 1;
        const std::size_t d = i < c.at ? c.at - i : (i > end ? i - end : 0);
        nearest = std::min(nearest, d);
    }
    return nearest;
}

TEST(SingleChannelAutoClickRemover, RepairsClicksOnAToneAndLeavesTheRestUntouched) {
    const std::vector<Click> clicks = TwentyClicks();
    const std::size_t frames = clicks.back().at + 4000;
    const std::vector<float> clean = Tone(440.0, frames);
    const std::vector<float> damaged = WithClicks(clean, clicks, kClickAmplitude);
    for (int block : {1, 700, 4096}) {
        SCOPED_TRACE(block);
        Kernel kernel;
        kernel.SetSampleRate(static_cast<int>(kRate));
        kernel.Resume();
        const std::vector<float> out = kwctest::StreamThrough(kernel, damaged, block);
        for (const Click& click : clicks)
            EXPECT_GE(ResidualBelowClickDb(out, clean, click, kClickAmplitude), 20.0)
                << "click of " << click.length << " at " << click.at;
        std::size_t changed = 0;
        for (std::size_t i = 0; i + kLatency < frames; ++i)
            if (DistanceToNearestClick(i, clicks) > 64 && out[i + kLatency] != damaged[i]) ++changed;
        EXPECT_EQ(changed, 0u) << "samples away from the clicks were changed";
        EXPECT_EQ(kernel.GetRepairCount(), static_cast<long>(clicks.size()));
    }
}

TEST(SingleChannelAutoClickRemover, ReportedLatencyIsTheDelayOfTheSound) {
    Kernel kernel;
    kernel.SetSampleRate(static_cast<int>(kRate));
    kernel.SetParameter(Kernel::kIsProcessing, 0.0f);
    kernel.Resume();
    const std::vector<float> out = kwctest::StreamThrough(kernel, kwctest::Impulse(8192, 1000), 333);
    EXPECT_EQ(kwctest::PeakIndex(out), 1000u + static_cast<std::size_t>(kernel.GetLatency()));
    EXPECT_FLOAT_EQ(out[1000 + kLatency], 1.0f);
}

TEST(SingleChannelAutoClickRemover, SwitchedOffItPassesClicksThrough) {
    const std::vector<Click> clicks = TwentyClicks();
    const std::size_t frames = clicks.back().at + 2000;
    const std::vector<float> damaged =
        WithClicks(Tone(440.0, frames), clicks, kClickAmplitude);
    Kernel kernel;
    kernel.SetParameter(Kernel::kIsProcessing, 0.0f);
    kernel.Resume();
    const std::vector<float> out = kwctest::StreamThrough(kernel, damaged, 1024);
    for (std::size_t i = 0; i + kLatency < frames; ++i) ASSERT_EQ(out[i + kLatency], damaged[i]) << i;
    EXPECT_EQ(kernel.GetRepairCount(), 0);
}

TEST(SingleChannelAutoClickRemover, ThresholdDecidesWhichClicksStandOutOfTheNoise) {
    // Clicks five to six times the level of a noisy background: found at the
    // default threshold, left alone by a high one.
    const std::vector<Click> clicks = TwentyClicks();
    const std::size_t frames = clicks.back().at + 4000;
    std::vector<float> clean = Tone(440.0, frames);
    const std::vector<float> noise = kwctest::WhiteNoise(frames, 0.01f * 1.7320508f, 3); // -40 dBFS
    for (std::size_t i = 0; i < frames; ++i) clean[i] += noise[i];
    constexpr float kSmallClick = 0.1f;
    const std::vector<float> damaged = WithClicks(clean, clicks, kSmallClick);
    struct Case {
        float threshold;
        bool repaired;
    };
    for (const Case& c : {Case{30.0f, true}, Case{93.0f, false}}) {
        SCOPED_TRACE(c.threshold);
        Kernel kernel;
        kernel.SetParameter(Kernel::kThreshold, c.threshold);
        kernel.Resume();
        const std::vector<float> out = kwctest::StreamThrough(kernel, damaged, 1024);
        double worst = 1e9;
        for (const Click& click : clicks)
            worst = std::min(worst, ResidualBelowClickDb(out, clean, click, kSmallClick));
        if (c.repaired)
            EXPECT_GE(worst, 6.0) << "clicks were left in";
        else
            EXPECT_LT(worst, 1.0) << "clicks were repaired";
    }
}

TEST(SingleChannelAutoClickRemover, ComplexityDecidesHowLongAClickMayBe) {
    // A 40-sample burst: longer than the default repairs, within the
    // complexity of the heavy setting.
    const std::vector<Click> clicks = {{6000, 40}, {12000, 40}};
    const std::vector<float> clean = Tone(440.0, 16000);
    const std::vector<float> damaged = WithClicks(clean, clicks, kClickAmplitude);
    struct Case {
        float complexity;
        bool repaired;
    };
    for (const Case& c : {Case{16.0f, false}, Case{95.0f, true}}) {
        SCOPED_TRACE(c.complexity);
        Kernel kernel;
        kernel.SetParameter(Kernel::kComplexity, c.complexity);
        kernel.Resume();
        const std::vector<float> out = kwctest::StreamThrough(kernel, damaged, 512);
        for (const Click& click : clicks) {
            const double below = ResidualBelowClickDb(out, clean, click, kClickAmplitude);
            if (c.repaired)
                EXPECT_GE(below, 20.0);
            else // at most its edges smoothed
                EXPECT_LT(below, 3.0);
        }
    }
}

TEST(SingleChannelAutoClickRemover, ResetStartsTheStreamAgain) {
    Kernel kernel;
    kernel.Resume();
    const std::vector<float> tone = Tone(440.0, 4096);
    kwctest::StreamThrough(kernel, tone, 512);
    kernel.SetParameter(Kernel::kReset, 1.0f);
    EXPECT_EQ(kernel.GetParameter(Kernel::kReset), 1.0f);
    const std::vector<float> out = kwctest::StreamThrough(kernel, tone, 512);
    EXPECT_EQ(kwctest::Peak(out.data(), kLatency), 0.0) << "the stream before the reset came out";
    EXPECT_NEAR(kwctest::Peak(out.data() + kLatency, 1000), kToneAmplitude, 1e-3);
}

TEST(SingleChannelAutoClickRemover, ParametersKeepToTheirBounds) {
    Kernel kernel;
    kwctest::ExpectKeptToBounds(kernel, Kernel::kThreshold, 1.0f, 100.0f, 30.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kComplexity, 1.0f, 100.0f, 16.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kIsProcessing, 0.0f, 1.0f, 1.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kReset, 0.0f, 1.0f, 0.0f);
    for (int index : {-1, static_cast<int>(Kernel::kParameterCount)}) {
        kernel.SetParameter(index, 1.0f);
        EXPECT_EQ(kernel.GetParameter(index), 0.0f);
    }
}

} // namespace
