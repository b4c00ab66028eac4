/*
 * Feeds the hiss reducer a steady tone buried in quiet noise and measures how far each falls, then
 * checks the floor curves that decide what counts as hiss. Each channel has a curve of points
 * whose positions run from 0 to 1 over the spectrum and whose levels map 0 to 1 onto -140 to 0 dB.
 * Settings and curves travel together as one flat list of floats, in which the curves are read and
 * written in sequence, so the order of calls matters there. The remaining tests cover presets,
 * channel changes, clones and a host thread that edits the settings during playback.
 */
#include "components/restoration/HissReduction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "PrintHolderChecks.h"
#include "support/ComponentHarness.h"
#include "support/NoiseBands.h"
#include "support/ReferenceFFT.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::HissReduction;
using Holder = HissReduction::Holder;
using ControlPoint = HissReduction::ControlPoint;
using kwctest::Channels;

constexpr double kRate = 48000.0;
// Samples in one second at kRate, so the two have to change together.
constexpr std::size_t kSecond = 48000;
// Uniform noise of this peak has an RMS of -50 dBFS.
constexpr float kHissPeak = 0.0031622777f * 1.7320508f;
constexpr float kToneAmplitude = 0.31622777f; // -10 dBFS
constexpr double kToneHz = 1000.0;

using TestHissPtr = boost::intrusive_ptr<kwctest::WithOpenLock<HissReduction>>;

TestHissPtr Make(int channels) { return kwctest::MakeResumed<HissReduction>(channels, kRate); }

Channels ToneInHiss(int channels, std::size_t frames) {
    Channels mix;
    const auto tone = kwctest::Sine(kToneHz, kRate, frames, kToneAmplitude);
    for (int c = 0; c < channels; ++c) {
        // Each channel gets its own seed, so the hiss differs between channels while the tone is
        // identical in all of them.
        auto hiss = kwctest::WhiteNoise(frames, kHissPeak, 11u + static_cast<std::uint32_t>(c));
        for (std::size_t i = 0; i < frames; ++i) hiss[i] += tone[i];
        mix.push_back(std::move(hiss));
    }
    return mix;
}

// Hiss in octave bands away from the tone, output against input, in dB (the
// mean over the bands), and the tone's gain, from the second second on.
struct Measured {
    double hissDb;
    double toneDb;
};

// The component must be set up for two channels. Only the second is measured, but both are played.
Measured Measure(HissReduction& component) {
    const Channels in = ToneInHiss(2, 4 * kSecond);
    const Channels out = kwctest::ProcessBlocks(component, in, 1024);
    auto input = kwctest::Delayed(in[1], component.GetInitialDelay());
    // The first second is cut from input and output alike, so the start-up of the filter is not
    // measured and the two stay aligned.
    input.erase(input.begin(), input.begin() + kSecond);
    std::vector<float> output(out[1].begin() + kSecond, out[1].end());
    double sum = 0.0;
    // The octaves around these centres all miss the 1000 Hz tone, so its energy cannot hide a fall
    // in the hiss.
    const double bands[] = {125.0, 4000.0, 8000.0};
    for (double centre : bands)
        sum += 10.0 * std::log10(kwctest::OctaveBandDensity(output, kRate, centre) /
                                 kwctest::OctaveBandDensity(input, kRate, centre));
    // The mean is taken over decibels, not power: falls of 8, 12 and 16 dB give 12. The tone is
    // measured from sample 0 because the first second is already gone.
    return {sum / static_cast<double>(std::size(bands)),
            kwctest::ToneGainDb(input, output, kToneHz, kRate, 0, output.size())};
}

TEST(HissReductionSound, HissUnderTheFloorFallsAndTheToneStays) {
    auto component = Make(2);
    const Measured m = Measure(*component);
    RecordProperty("hissDb", std::to_string(m.hissDb));
    RecordProperty("toneDb", std::to_string(m.toneDb));
    // The hiss has to lose at least nine tenths of its power while the tone stays within 1 dB.
    EXPECT_LT(m.hissDb, -10.0);
    EXPECT_NEAR(m.toneDb, 0.0, 1.0);
}

// The reverse of the default output: the hiss has to come through within 2 dB and the tone has to
// drop below about 3 percent of its amplitude.
TEST(HissReductionSound, ModeTwoGivesTheHissOnly) {
    auto component = Make(2);
    component->SetParameter(Holder::kOutputMode, 2.0f);
    const Measured m = Measure(*component);
    RecordProperty("hissDb", std::to_string(m.hissDb));
    RecordProperty("toneDb", std::to_string(m.toneDb));
    EXPECT_NEAR(m.hissDb, 0.0, 2.0);
    EXPECT_LT(m.toneDb, -30.0);
}

// The mean power of each bin of `signal` over Hann frames of `n` samples, in
// the kernels' units (a sine of amplitude a on a bin reads a), as dB.
std::vector<double> BinLevelsDb(const std::vector<float>& signal, int n) {
    std::vector<double> power(static_cast<std::size_t>(n / 2 + 1), 0.0);
    int frames = 0;
    // Frames overlap by half, so 96000 samples with n = 4096 give 45 of them. The signal must hold
    // at least n samples; with no frame at all the average below would divide zero by zero.
    for (std::size_t start = 0; start + static_cast<std::size_t>(n) <= signal.size(); start += static_cast<std::size_t>(n / 2)) {
        std::vector<std::complex<double>> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
            // The Hann window averages 0.5 and a real sine splits between two mirrored bins, so a
            // sine of amplitude a reads a * n / 4. The factor 4 / n brings that back to a.
            x[static_cast<std::size_t>(i)] = signal[start + static_cast<std::size_t>(i)] * w * 4.0 / n;
        }
        const auto X = kwctest::ReferenceDft(x, 1);
        for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(X[k]);
        ++frames;
    }
    // Power is averaged over the frames first and turned into dB afterwards, so a single quiet
    // frame cannot drag the level down.
    for (double& p : power) p = 10.0 * std::log10(p / frames);
    return power;
}

TEST(HissReductionFloor, ComputedPointsFollowTheMeasuredNoise) {
    auto component = Make(2);
    const auto pink = kwctest::PinkNoise(2 * kSecond, 0.01f, 3);
    // The noise has to be played before the points are computed, because they are drawn from what
    // the component has processed.
    kwctest::ProcessBlocks(*component, {pink, pink}, 2048);
    const auto holder = component->GetHissParam();
    holder->ComputeControlPoints({1, 1});
    std::vector<ControlPoint> curve;
    holder->GetControlPoints(1, curve);
    ASSERT_EQ(curve.size(), 15u); // 13 bands and the two ends at 4096 points, 14 bands
    const std::vector<double> levels = BinLevelsDb(pink, 4096);
    double worst = 0.0;
    // The two end points are skipped; only the 13 band points are compared with the measurement.
    for (std::size_t i = 1; i + 1 < curve.size(); ++i) {
        // Position 1 is the top bin, n / 2 = 2048, so a position of 0.5 lands on bin 1024.
        const int bin = static_cast<int>(std::lround(curve[i].position * 2048));
        double mean = 0.0;
        // Single bins of noise scatter widely, so the level is averaged over five bins around the
        // point.
        for (int k = bin - 2; k <= bin + 2; ++k) mean += levels[static_cast<std::size_t>(k)] / 5.0;
        // The level scale spans 140 dB: 0.5 stands for -70 dB and 1 for 0 dB.
        EXPECT_NEAR(140.0 * curve[i].level - 140.0, mean, 3.0) << "point " << i << " at bin " << bin;
        worst = std::max(worst, std::fabs(140.0 * curve[i].level - 140.0 - mean));
    }
    RecordProperty("worstDb", std::to_string(worst));
}

TEST(HissReductionStream, TheDefaultListHasElevenValuesAndTwoCurves) {
    auto component = Make(2);
    std::vector<float> params;
    component->SaveParams(params);
    // After the eleven settings each curve is written as its point count and then position and
    // level pairs: 2, 0, 0.5, 1, 0.5 is a flat line at -70 dB. Two channels make 11 + 2 * 5 = 21
    // values.
    const std::vector<float> expected = {4096, 1, 65, 5, 7, 8, 24, 0, 48000, 2, 14, 2, 0, 0.5f, 1, 0.5f, 2, 0, 0.5f, 1, 0.5f};
    EXPECT_EQ(params, expected);
    // Past the last curve the stream repeats it.
    EXPECT_EQ(component->GetParameter(HissReduction::kFirstCurveIndex), 2.0f);
    // The index is the same as in the read above, yet the next value comes back: reading steps the
    // stream on, from the point count 2 to the first position 0.
    EXPECT_EQ(component->GetParameter(HissReduction::kFirstCurveIndex), 0.0f);
}

TEST(HissReductionStream, SavedListsLoadBackForOneTwoAndSixChannels) {
    for (int channels : {1, 2, 6}) {
        auto source = Make(channels);
        for (int c = 0; c < channels; ++c) {
            // Channel c gets c + 2 points, so curves differ in length and one read at the wrong
            // offset would show. Channel 1, for example, holds (0, 0.25), (0.125, 0.3125) and
            // (0.25, 0.375).
            std::vector<ControlPoint> curve;
            // Values a float keeps exactly, as the list does.
            for (int p = 0; p <= c + 1; ++p) curve.push_back({p * 0.125, 0.25 + 0.0625 * p});
            source->SetControlPoints(c, curve);
        }
        source->SetParameter(Holder::kParameter6, 30.0f);
        std::vector<float> saved;
        source->SaveParams(saved);
        auto target = Make(channels);
        kwc::PresetData preset;
        preset.SetParamList(saved);
        EXPECT_TRUE(target->LoadParams(preset));
        std::vector<float> again;
        target->SaveParams(again);
        EXPECT_EQ(again, saved) << channels << " channel(s)";
        const Channels in = ToneInHiss(channels, kSecond / 2);
        // Both are resumed just before playing so that they start from the same state; the outputs
        // are compared for exact equality.
        source->Resume();
        target->Resume();
        EXPECT_EQ(kwctest::ProcessBlocks(*source, in, 777), kwctest::ProcessBlocks(*target, in, 777)) << channels;
    }
}

TEST(HissReductionStream, BadPointCountsAndLevelsWriteNothingHarmful) {
    auto component = Make(2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int first = HissReduction::kFirstCurveIndex;
    // Negative, huge and non-finite counts must all be taken as zero points. The next three values
    // then form a complete curve of count 1, position 0 and a NaN level, which is why one point is
    // expected each time.
    for (float count : {-1.0f, -1e9f, 1e12f, 5000.0f, nan, std::numeric_limits<float>::infinity()}) {
        component->SetParameter(0, 4096.0f);
        component->SetParameter(first, count); // no points: the same curve takes the next count
        component->SetParameter(first + 1, 1.0f);
        component->SetParameter(first + 2, 0.0f);
        component->SetParameter(first + 3, nan); // a NaN level
        EXPECT_EQ(component->GetHissParam()->GetNumControlPoints(0), 1) << count;
    }
    // The stream goes on to the next curve: count 2, a normal point at (0, 0.5), then a point at 1
    // with an infinite level.
    component->SetParameter(first + 4, 2.0f);
    component->SetParameter(first + 5, 0.0f);
    component->SetParameter(first + 6, 0.5f);
    component->SetParameter(first + 7, 1.0f);
    component->SetParameter(first + 8, std::numeric_limits<float>::infinity());
    const Channels out = kwctest::ProcessBlocks(*component, ToneInHiss(2, kSecond / 2), 512);
    EXPECT_TRUE(kwctest::AllFinite(out));
    // The vector starts with the wrong size, so the call has to resize it to the 4 values asked
    // for. They must be finite even though the curve was given a NaN level.
    std::vector<double> data(3, 7.0);
    component->GetHissParam()->GetCurveData(0, 4, data);
    ASSERT_EQ(data.size(), 4u);
    for (double v : data) EXPECT_TRUE(std::isfinite(v));
}

TEST(HissReductionPresets, RowsSetEveryCurveAndKeepTheRate) {
    auto component = Make(6);
    int changes = 0;
    component->GetChangedSignal().connect([&] { ++changes; });
    component->SetFactoryPreset(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(component->GetParameter(Holder::kFFTSize), 8192.0f);
    EXPECT_EQ(component->GetParameter(Holder::kSampleRate), 48000.0f);
    EXPECT_EQ(component->GetParameter(Holder::kChannelCount), 6.0f);
    EXPECT_EQ(component->GetInitialDelay(), 8192);
    for (int c = 0; c < 6; ++c) {
        std::vector<ControlPoint> curve;
        component->GetControlPoints(c, curve);
        // 9/14 of the 140 dB scale is 90, which puts the floor at -50 dB. The fraction is computed
        // in float because the comparison is exact, and a double quotient would differ in its last
        // digits.
        EXPECT_EQ(curve, (std::vector<ControlPoint>{{0.0, 9.0f / 14.0f}, {1.0, 9.0f / 14.0f}})) << c;
    }
    component->SetFactoryPreset(3);
    // Presets run from 0 to 2. An index past the end changes nothing and raises no signal, so the
    // counter stays at 1.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(component->GetFactoryPresetName(3).empty());
    EXPECT_FALSE(component->GetFactoryPresetName(2).empty());

    // A list saved at another rate keeps this one.
    std::vector<float> params;
    component->SaveParams(params);
    params[Holder::kSampleRate] = 44100.0f;
    kwc::PresetData preset;
    preset.SetParamList(params);
    EXPECT_TRUE(component->LoadParams(preset));
    EXPECT_EQ(component->GetParameter(Holder::kSampleRate), 48000.0f);
    component->SetSampleRate(44100.7f);
    // The fraction is cut off, not rounded: 44100.7 becomes 44100, where rounding would give
    // 44101.
    EXPECT_EQ(component->GetParameter(Holder::kSampleRate), 44100.0f);
}

TEST(HissReductionChannels, ANewChannelCountKeepsTheCurvesItHas) {
    auto component = Make(2);
    const std::vector<ControlPoint> curve = {{0.0, 0.2}, {0.5, 0.4}, {1.0, 0.3}};
    component->SetControlPoints(1, curve);
    // Going from two channels to six must keep the edited curve on channel 1, while the channels
    // that are new start with the default flat line at 0.5.
    ASSERT_TRUE(kwctest::Configure(*component, 6));
    component->Resume();
    EXPECT_EQ(component->GetParameter(Holder::kChannelCount), 6.0f);
    std::vector<ControlPoint> got;
    component->GetControlPoints(1, got);
    EXPECT_EQ(got, curve);
    component->GetControlPoints(5, got);
    EXPECT_EQ(got, (std::vector<ControlPoint>{{0.0, 0.5}, {1.0, 0.5}}));
    EXPECT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*component, ToneInHiss(6, 9000), 512)));
}

TEST(HissReductionClone, ACloneSoundsTheSame) {
    auto source = Make(2);
    // Only the first channel is edited, so the clone has to carry over both a custom curve and a
    // default one.
    source->SetControlPoints(0, {{0.0, 0.6}, {0.3, 0.45}, {1.0, 0.55}});
    kwc::AudioFilterPtr clone = source->Clone();
    ASSERT_TRUE(clone);
    // Both sides are resumed after the copy, so neither starts with leftover state that would
    // break the exact comparison.
    clone->Resume();
    source->Resume();
    const Channels in = ToneInHiss(2, kSecond / 2);
    EXPECT_EQ(kwctest::ProcessBlocks(*source, in, 512), kwctest::ProcessBlocks(*clone, in, 512));
}

TEST(HissReductionProfileLock, ABlockWhileTheLockIsHeldElsewhereIsSilence) {
    auto component = Make(3);
    kwctest::ExpectSilenceWhileTheLockIsHeldElsewhere(*component, component->GetProfileLock(), 3);
}

// The host draws curves from the floor, changes settings and loads presets
// while the audio thread plays: no block is left half changed
// (ThreadSanitizer checks the rest), and every block is finite.
TEST(HissReductionProfileLock, HostChangesWhileProcessingNeverRaceTheAudioThread) {
    auto component = Make(2);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop; ++i) {
            component->GetHissParam()->ComputeControlPoints({1, 1});
            // The size changes here, and preset 1 below sets it to 8192, so the transforms are
            // rebuilt by two routes while audio is playing.
            component->SetParameter(Holder::kFFTSize, i % 3 == 0 ? 2048.0f : 4096.0f);
            // The edits alternate between the two channels, overwriting the curves computed at the
            // start of the round.
            component->SetControlPoints(i % 2, {{0.0, 0.4}, {1.0, 0.6}});
            component->SetFactoryPreset(i % 3);
        }
    });
    const Channels in = ToneInHiss(2, kSecond);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    float* outputs[] = {out[0].data(), out[1].data()};
    // One second gives 93 full blocks of 512; the incomplete last one is not played.
    for (std::size_t start = 0; start + 512 <= in[0].size(); start += 512) {
        float* inputs[] = {const_cast<float*>(in[0].data() + start), const_cast<float*>(in[1].data() + start)};
        component->Process(inputs, outputs, 512);
        ASSERT_TRUE(kwctest::AllFinite(out[0]) && kwctest::AllFinite(out[1]));
    }
    // The host loop ends only when it sees this flag, so it must be set before join or the test
    // would wait forever.
    stop = true;
    host.join();
}

} // namespace
