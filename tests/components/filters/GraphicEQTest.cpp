// The graphic equalizers as the host drives them: the gain each band gives at
// its centre, a flat setting as a pure delay, glitch-free gain and accuracy
// changes while playing, the background redesign cycle, and the parameter and
// preset tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "components/filters/GraphicEQ10Bands.h"
#include "components/filters/GraphicEQ20Bands.h"
#include "components/filters/GraphicEQ30Bands.h"
#include "framework/LibraryServices.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::GraphicEQ10Bands;
using kwc::components::GraphicEQ20Bands;
using kwc::components::GraphicEQ30Bands;

// The equalizers and the tones made for them share this rate, so a frequency in hertz means the
// same to both. Nyquist is 24 kHz, which leaves room for the 20 kHz tone of the flat test.
constexpr float kRate = 48000.0f;

// Rate, channels and accuracy are all set before Resume, which designs the filters at once. Set
// after it, they would leave a redesign due, and the test would run on filters for other settings.
template <class EQ>
boost::intrusive_ptr<EQ> Prepared(int channels, float accuracy = -1.0f) {
    boost::intrusive_ptr<EQ> eq(new EQ);
    eq->SetSampleRate(kRate);
    kwctest::Configure(*eq, channels);
    // A negative accuracy keeps the component's own default. Zero can't play that part, because it
    // is a setting that the latency test uses.
    if (accuracy >= 0.0f) eq->SetParameter(EQ::kAccuracy, accuracy);
    eq->Resume();
    return eq;
}

// Takes the value in the parameter's own unit, such as dB, and lets the parameter's info map it to
// the 0..1 scale. Accuracy, Reset and IsProcessing report that they can't be automated, so the
// tests set those through SetParameter with normalized values.
template <class EQ>
void SetReal(EQ& eq, int index, float real) {
    eq.SetParameterAutomated(index, eq.GetParameterInfo(index)->ToNormalized(real));
}

template <class EQ>
float Real(const EQ& eq, int index) {
    return eq.GetParameterInfo(index)->FromNormalized(eq.GetParameter(index));
}

// The index by which dsp::Graphic knows a band layout: 0 for 10 bands, 1 for 20 and 2 for 30. It
// has to agree with BandCentre and BandCount, or tones would be placed at another layout's
// centres.
template <class EQ>
int Layout() {
    return EQ::kBands == 10 ? 0 : EQ::kBands == 20 ? 1 : 2;
}

// Gain in dB at each band's centre: band b's tone runs through channel b, all
// at once, and is measured after the filters have filled.
template <class EQ>
std::vector<double> GainsAtCentres(EQ& eq) {
    // Twice the latency plus 4096 frames are skipped, so the tone's onset and any glide from an
    // earlier gain setting are over before measuring starts.
    const std::size_t settle = static_cast<std::size_t>(eq.GetInitialDelay()) * 2 + 4096;
    const std::size_t measure = static_cast<std::size_t>(kRate / 2);
    kwctest::Channels in;
    // The equalizer must have been configured with kBands channels, since one is filled for each
    // band. The gains apply to all channels alike, so a single run gives the response at every
    // centre.
    for (int b = 0; b < EQ::kBands; ++b)
        in.push_back(kwctest::Sine(dsp::Graphic::BandCentre(Layout<EQ>(), b), kRate, settle + measure, 0.25f));
    const kwctest::Channels out = kwctest::ProcessBlocks(eq, in, 4096);
    std::vector<double> gains;
    for (int b = 0; b < EQ::kBands; ++b)
        gains.push_back(kwctest::ToneGainDb(in[b], out[b], dsp::Graphic::BandCentre(Layout<EQ>(), b), kRate, settle,
                                            measure));
    return gains;
}

// Neighbours 24 dB apart are a hard case, because a band that leaks into the next pulls its gain
// away from the target. Accuracy is at its top value here, and the error allowed is 0.5 dB.
template <class EQ>
void ExpectCentresFollowAlternatingGains() {
    auto eq = Prepared<EQ>(EQ::kBands, 1.0f);
    double worst = 0.0;
    // The second pass swaps boosts and cuts on the same instance: band 1 goes from +12 to -12 dB
    // and band 2 from -12 to +12. Each band is thus tried in both directions.
    for (float sign : {1.0f, -1.0f}) {
        for (int b = 0; b < EQ::kBands; ++b) SetReal(*eq, EQ::kFirstBand + b, (b % 2 ? -12.0f : 12.0f) * sign);
        const std::vector<double> gains = GainsAtCentres(*eq);
        for (int b = 0; b < EQ::kBands; ++b) {
            // 0.45 of the rate is 21600 Hz. A centre above that lies close to Nyquist, so it is
            // neither judged nor counted in the recorded error.
            if (dsp::Graphic::BandCentre(Layout<EQ>(), b) > 0.45 * kRate) continue;
            worst = std::max(worst, std::fabs(gains[b] - (b % 2 ? -12.0 : 12.0) * sign));
            EXPECT_NEAR(gains[b], (b % 2 ? -12.0 : 12.0) * sign, 0.5)
                << EQ::kBands << " bands, band " << b + 1 << " at " << dsp::Graphic::BandCentre(Layout<EQ>(), b)
                << " Hz";
        }
    }
    ::testing::Test::RecordProperty("largest_error_db", std::to_string(worst));
}

TEST(GraphicEQ, EachBandGivesItsGainAtItsCentre10) { ExpectCentresFollowAlternatingGains<GraphicEQ10Bands>(); }
TEST(GraphicEQ, EachBandGivesItsGainAtItsCentre20) { ExpectCentresFollowAlternatingGains<GraphicEQ20Bands>(); }
TEST(GraphicEQ, EachBandGivesItsGainAtItsCentre30) { ExpectCentresFollowAlternatingGains<GraphicEQ30Bands>(); }

// All bands at 0 dB: the equalizer is a delay of exactly its reported
// latency, so tones anywhere pass unchanged.
template <class EQ>
void ExpectFlatIsAPureDelay() {
    auto eq = Prepared<EQ>(1);
    const int delay = eq->GetInitialDelay();
    // The 20000 frames beyond the latency are the ones compared, since the first `delay` output
    // frames have no input frame to match.
    const std::size_t frames = static_cast<std::size_t>(delay) + 20000;
    const std::vector<float> noise = kwctest::WhiteNoise(frames, 0.5f, 7);
    const kwctest::Channels out = kwctest::ProcessBlocks(*eq, {noise}, 512);
    double worst = 0.0;
    // Output frame i is held against input frame i - delay, so a latency reported wrong by a
    // single frame fails on noise, where neighbouring samples are unrelated.
    for (std::size_t i = static_cast<std::size_t>(delay); i < frames; ++i)
        worst = std::max(worst, std::fabs(double(out[0][i]) - noise[i - static_cast<std::size_t>(delay)]));
    EXPECT_LT(worst, 1e-4) << EQ::kBands << " bands";
    for (double hz : {20.0, 100.0, 1000.0, 10000.0, 20000.0}) {
        // A new instance for each tone keeps the noise and the previous tone out of the
        // measurement.
        auto fresh = Prepared<EQ>(1);
        // 24000 frames are half a second, in which each of these tones completes whole cycles: 10
        // at 20 Hz, 50 at 100 Hz.
        const std::size_t settle = static_cast<std::size_t>(delay) * 2, measure = 24000;
        const std::vector<float> tone = kwctest::Sine(hz, kRate, settle + measure, 0.5f);
        const kwctest::Channels toneOut = kwctest::ProcessBlocks(*fresh, {tone}, 1000);
        EXPECT_NEAR(kwctest::ToneGainDb(tone, toneOut[0], hz, kRate, settle, measure), 0.0, 0.1) << hz << " Hz";
    }
}

TEST(GraphicEQ, FlatSettingIsAPureDelayOfTheReportedLatency) {
    ExpectFlatIsAPureDelay<GraphicEQ10Bands>();
    ExpectFlatIsAPureDelay<GraphicEQ20Bands>();
    ExpectFlatIsAPureDelay<GraphicEQ30Bands>();
}

TEST(GraphicEQ, ReportedLatencyIsWhereAnImpulseComesOut) {
    // Latency depends on accuracy, so the reported figure is checked at several settings. 0.120997
    // is the accuracy that preset 0 stores.
    for (float accuracy : {0.0f, 0.120997f, 0.5f}) {
        auto eq = Prepared<GraphicEQ30Bands>(2, accuracy);
        const int delay = eq->GetInitialDelay();
        // The impulse sits at frame 100 and the signal runs on for more than another latency, so a
        // peak that came out late would still be found.
        const std::vector<float> impulse = kwctest::Impulse(static_cast<std::size_t>(delay) * 2 + 2048, 100);
        // Blocks of 333 frames don't line up with power-of-two lengths, so the result must not
        // depend on how the host cuts the stream.
        const kwctest::Channels out = kwctest::ProcessBlocks(*eq, kwctest::Replicate(impulse, 2), 333);
        for (const auto& channel : out) {
            EXPECT_EQ(kwctest::PeakIndex(channel), static_cast<std::size_t>(delay) + 100) << accuracy;
            EXPECT_NEAR(channel[static_cast<std::size_t>(delay) + 100], 1.0f, 1e-4f);
        }
    }
}

// Largest difference between neighbouring samples in [from, to).
double LargestStep(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double step = 0.0;
    // Starts at 1 at the earliest because each sample is compared with the one before it. `to`
    // must not exceed the length of s.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(double(s[i]) - s[i - 1]));
    return step;
}

// A steady sine has a largest step in proportion to its level. At 1 kHz and amplitude 0.25 that is
// about 0.033, and about 0.13 after a 12 dB boost. A glide stays within the larger of the steps at
// its two ends, while a sudden change of gain or a click goes beyond it.
TEST(GraphicEQ, BandGainChangedWhilePlayingGlidesWithoutAStep) {
    for (const auto& [from, to] : {std::pair{0.0f, 12.0f}, std::pair{12.0f, -12.0f}, std::pair{-30.0f, 9.0f}}) {
        auto eq = Prepared<GraphicEQ10Bands>(1);
        constexpr int kBand = 5; // 1 kHz
        SetReal(*eq, GraphicEQ10Bands::kFirstBand + kBand, from);
        const std::size_t delay = static_cast<std::size_t>(eq->GetInitialDelay());
        // Each half outlasts the latency twice over, so the filters are filled before the change
        // and the glide is finished before the end.
        const std::size_t half = delay * 2 + 8192;
        const std::vector<float> tone = kwctest::Sine(1000.0, kRate, 2 * half, 0.25f);
        // The tone is cut at `half` but goes through the same instance, so the input has no break
        // and any step in the output comes from the gain change.
        const kwctest::Channels first = kwctest::ProcessBlocks(*eq, {{tone.begin(), tone.begin() + half}}, 480);
        SetReal(*eq, GraphicEQ10Bands::kFirstBand + kBand, to);
        const kwctest::Channels second = kwctest::ProcessBlocks(*eq, {{tone.begin() + half, tone.end()}}, 480);
        // The two outputs are joined so that the step from the last sample of the first to the
        // first sample of the second is examined too.
        std::vector<float> out = first[0];
        out.insert(out.end(), second[0].begin(), second[0].end());
        // The last 4800 frames of each half, 100 cycles of the tone, give the steady step at the
        // old and at the new gain.
        const double before = LargestStep(out, half - 4800, half);
        const double after = LargestStep(out, out.size() - 4800, out.size());
        EXPECT_LE(LargestStep(out, half - 4800, out.size()), std::max(before, after) * 1.001)
            << from << " to " << to << " dB";
        // Without this check a gain that never moved would pass the step test as well.
        EXPECT_NEAR(kwctest::ToneGainDb(tone, out, 1000.0, kRate, out.size() - 9600, 9600), to, 0.2);
    }
}

TEST(GraphicEQ, NotchEveryTwoOctavesPresetCutsAlternateBands) {
    auto eq = Prepared<GraphicEQ10Bands>(GraphicEQ10Bands::kBands);
    eq->SetFactoryPreset(5);
    ASSERT_EQ(zorcore::ToUTF8(eq->GetFactoryPresetName(5)), "Notch Every Two Octaves");
    // Resume designs at once, so if the preset calls for a redesign it is done here without the
    // shared executor, which only the GraphicEQUpdates fixture creates.
    eq->Suspend();
    eq->Resume();
    const std::vector<double> gains = GainsAtCentres(*eq);
    double closest = 1e9;
    // Walks the pairs 1 and 2, 3 and 4, up to 9 and 10. The even-numbered band must be at least 12
    // dB louder than its partner.
    for (int b = 0; b + 1 < GraphicEQ10Bands::kBands; b += 2) {
        closest = std::min(closest, gains[b + 1] - gains[b]);
        EXPECT_GE(gains[b + 1] - gains[b], 12.0) << "bands " << b + 1 << " and " << b + 2;
    }
    ::testing::Test::RecordProperty("closest_pair_db", std::to_string(closest));
}

TEST(GraphicEQ, RangeLimitsEveryBandsBoostAndCut) {
    auto eq = Prepared<GraphicEQ10Bands>(GraphicEQ10Bands::kBands, 0.5f);
    for (int b = 0; b < GraphicEQ10Bands::kBands; ++b) SetReal(*eq, GraphicEQ10Bands::kFirstBand + b, b % 2 ? -30.0f : 30.0f);
    // Range limits the bands first and Gain is added afterwards: +30 becomes +6 and then +3 dB,
    // -30 becomes -6 and then -9 dB. In the other order, 30 - 3 = 27 would be limited to +6.
    SetReal(*eq, GraphicEQ10Bands::kRange, 6.0f);
    SetReal(*eq, GraphicEQ10Bands::kGain, -3.0f);
    const std::vector<double> gains = GainsAtCentres(*eq);
    for (int b = 1; b < GraphicEQ10Bands::kBands; ++b) EXPECT_NEAR(gains[b], (b % 2 ? -6.0 : 6.0) - 3.0, 0.5) << b;
}

// The redesign cycle with the shared executor that the library provides.
class GraphicEQUpdates : public ::testing::Test {
protected:
    // The executor exists for the length of one test. A test that releases it early has to create
    // it again, so that TearDown finds one to release.
    void SetUp() override { kwc::CreateSharedExecutor(); }
    void TearDown() override { kwc::ReleaseSharedExecutor(); }

    // Serves one or two channels, since both pointers of each array lead to the same buffer. At
    // least one sample is allocated, so that a block of 0 frames still gets valid pointers.
    static void ProcessSilence(kwc::AudioFilter& eq, int frames) {
        std::vector<float> a(static_cast<std::size_t>(std::max(frames, 1))), b(a.size());
        float* in[] = {a.data(), a.data()};
        float* out[] = {b.data(), b.data()};
        eq.Process(in, out, frames);
    }

    template <class EQ>
    static void WaitForUpdate(EQ& eq) {
        // Gives the background work at least 20 seconds before it fails. The ASSERT leaves only
        // this helper, and the calling test goes on.
        for (int i = 0; i < 20000 && eq.IsUpdatePending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(eq.IsUpdatePending());
    }
};

// A redesign passes through three states: a setting makes it due, the next Process posts it and
// makes it pending, and the executor's finished work clears that. Gains, Range and Reset stay
// outside this cycle.
TEST_F(GraphicEQUpdates, OnlyAccuracyRateAndChannelsCallForARedesign) {
    auto eq = Prepared<GraphicEQ20Bands>(2);
    SetReal(*eq, GraphicEQ20Bands::kFirstBand + 3, 6.0f);
    SetReal(*eq, GraphicEQ20Bands::kGain, 3.0f);
    SetReal(*eq, GraphicEQ20Bands::kRange, 12.0f);
    eq->SetParameter(GraphicEQ20Bands::kReset, 1.0f);
    EXPECT_FALSE(eq->IsUpdateDue());
    // Setting the rate already in use is not a change and leaves nothing due.
    eq->SetSampleRate(kRate);
    EXPECT_FALSE(eq->IsUpdateDue());

    // Ten changes in a row leave one redesign due, because being due is a state and not a count. A
    // single Process call clears it.
    for (int i = 0; i < 10; ++i) eq->SetParameter(GraphicEQ20Bands::kAccuracy, 0.01f * i);
    EXPECT_TRUE(eq->IsUpdateDue());
    ProcessSilence(*eq, 0); // even an empty block posts a due redesign
    EXPECT_FALSE(eq->IsUpdateDue());
    EXPECT_TRUE(eq->IsUpdatePending());
    // Waits so that no work is still under way when the rate changes below.
    WaitForUpdate(*eq);

    eq->SetSampleRate(44100.0f);
    EXPECT_TRUE(eq->IsUpdateDue());
    eq->Resume(); // designs at once
    EXPECT_FALSE(eq->IsUpdateDue());
    // Resume has just cleared the due state, so what is seen next can come only from going from
    // two channels to one.
    kwctest::Configure(*eq, 1);
    EXPECT_TRUE(eq->IsUpdateDue());
}

TEST_F(GraphicEQUpdates, AccuracyChangeWhilePlayingSwitchesFiltersWithoutAGap) {
    auto eq = Prepared<GraphicEQ10Bands>(2);
    const int before = eq->GetInitialDelay();
    constexpr int kBlock = 256;
    // Twenty seconds of sound is the upper limit for the switch to arrive; the loop normally ends
    // sooner.
    const std::size_t total = 48000 * 20;
    const std::vector<float> tone = kwctest::Sine(440.0, kRate, total, 0.25f);
    std::vector<float> out0(total), out1(total);
    std::atomic<bool> playing{false};
    // The host's thread changes settings while the audio thread plays.
    std::thread host([&] {
        while (!playing) std::this_thread::yield();
        // The accuracy calls for a redesign, while the band gain takes effect without one. Both
        // arrive from another thread while Process may be running.
        eq->SetParameter(GraphicEQ10Bands::kAccuracy, 0.3f);
        eq->SetParameter(GraphicEQ10Bands::kFirstBand + 4, 0.6f);
    });
    std::size_t f = 0, switchedAt = 0;
    for (; f + kBlock <= total; f += kBlock) {
        // Process takes pointers to non-const samples, hence the cast. Both channels read the same
        // tone.
        float* in[] = {const_cast<float*>(tone.data()) + f, const_cast<float*>(tone.data()) + f};
        float* out[] = {out0.data() + f, out1.data() + f};
        eq->Process(in, out, kBlock);
        // Releases the host thread after a second of sound. With blocks of 256 this first holds at
        // f = 48128, so switchedAt can use 0 for "not yet".
        if (f >= 48000) playing = true;
        // Paced like a player while the redesign runs, so that it can finish.
        if (playing && switchedAt == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The reported latency changes when the new filters take over, which makes it the sign of
        // the switch.
        if (switchedAt == 0 && eq->GetInitialDelay() != before) switchedAt = f;
        // Plays a second more, so that the gap check also covers what follows the switch.
        if (switchedAt != 0 && f > switchedAt + 48000) break;
    }
    // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    host.join();
    ASSERT_NE(switchedAt, 0u) << "the new filters never came into force";
    ASSERT_TRUE(kwctest::AllFinite(out0));
    // Once sound has come out it never stops: no stretch of 64 quiet frames.
    int quiet = 0;
    // At 440 Hz a half cycle lasts about 55 frames, and near a zero crossing the tone is this
    // quiet for a sample or so. A run of 64 quiet frames is therefore a gap and not part of the
    // wave.
    for (std::size_t i = static_cast<std::size_t>(before) + 64; i < f; ++i) {
        quiet = std::fabs(out0[i]) < 1e-3f ? quiet + 1 : 0;
        ASSERT_LT(quiet, 64) << "gap at frame " << i;
    }
}

TEST_F(GraphicEQUpdates, WithoutAnExecutorTheFiltersInForceKeepRunning) {
    auto eq = Prepared<GraphicEQ10Bands>(1);
    const int delay = eq->GetInitialDelay();
    // With no executor the redesign can't be posted: it stays due, does not become pending, and
    // the latency remains that of the old filters.
    kwc::ReleaseSharedExecutor();
    eq->SetParameter(GraphicEQ10Bands::kAccuracy, 0.5f);
    ProcessSilence(*eq, 64);
    EXPECT_FALSE(eq->IsUpdatePending());
    EXPECT_TRUE(eq->IsUpdateDue());
    EXPECT_EQ(eq->GetInitialDelay(), delay);
    // An impulse that still comes through shows that the old filters keep passing sound while the
    // redesign waits.
    const std::vector<float> impulse = kwctest::Impulse(static_cast<std::size_t>(delay) + 4096, 0);
    const kwctest::Channels out = kwctest::ProcessBlocks(*eq, {impulse}, 512);
    EXPECT_GT(kwctest::Peak(out[0]), 0.5);

    // Once an executor exists the redesign goes out at the next block.
    kwc::CreateSharedExecutor();
    ProcessSilence(*eq, 64);
    WaitForUpdate(*eq);
    // Finishing the work doesn't by itself put the filters into force, so another block is played
    // before the latency is compared.
    ProcessSilence(*eq, 2048);
    EXPECT_NE(eq->GetInitialDelay(), delay);
}

TEST(GraphicEQ, IsProcessingReportsResumeToSuspendAndIgnoresSets) {
    boost::intrusive_ptr<GraphicEQ30Bands> eq(new GraphicEQ30Bands);
    constexpr int kIsProcessing = GraphicEQ30Bands::kIsProcessing;
    // The last of the 35 parameters: 30 bands plus five others, counted from 0.
    ASSERT_EQ(kIsProcessing, 34);
    // Tried in both states: a 1 set before Resume and a 0 set after it both leave the value as it
    // was.
    eq->SetParameter(kIsProcessing, 1.0f);
    EXPECT_EQ(eq->GetParameter(kIsProcessing), 0.0f);
    eq->Resume();
    EXPECT_EQ(eq->GetParameter(kIsProcessing), 1.0f);
    eq->SetParameter(kIsProcessing, 0.0f);
    EXPECT_EQ(eq->GetParameter(kIsProcessing), 1.0f);
    eq->Suspend();
    EXPECT_EQ(eq->GetParameter(kIsProcessing), 0.0f);
    // Kernel parameter 34 (the band layout) is not touched by it.
    EXPECT_EQ(dsp::Graphic::BandCount(2), 30);
}

template <class EQ>
void ExpectParameterTable(int presets, const char* firstBandName) {
    boost::intrusive_ptr<EQ> eq(new EQ);
    EXPECT_EQ(eq->GetParameterCount(), EQ::kBands + 5);
    // An index one past the end or below 0 gives an empty info pointer.
    EXPECT_FALSE(eq->GetParameterInfo(EQ::kBands + 5));
    EXPECT_FALSE(eq->GetParameterInfo(-1));
    // Two counts are accepted, the full table and one parameter fewer: 34 and 35 for 30 bands, but
    // not 36.
    EXPECT_TRUE(eq->ValidateParamCount(EQ::kBands + 4));
    EXPECT_TRUE(eq->ValidateParamCount(EQ::kBands + 5));
    EXPECT_FALSE(eq->ValidateParamCount(EQ::kBands + 6));
    EXPECT_FALSE(eq->ArePresetsSafeForPlayback());
    EXPECT_EQ(zorcore::ToUTF8(eq->GetParameterInfo(EQ::kFirstBand)->GetName()), firstBandName);
    for (int index : {int(EQ::kAccuracy), int(EQ::kReset), int(EQ::kIsProcessing)})
        EXPECT_FALSE(eq->GetParameterInfo(index)->CanBeAutomated()) << index;
    EXPECT_TRUE(eq->GetParameterInfo(EQ::kGain)->CanBeAutomated());
    EXPECT_NEAR(Real(*eq, EQ::kAccuracy), 2000.0f, 0.5f);

    EXPECT_EQ(eq->GetNumFactoryPresets(), presets);
    EXPECT_EQ(zorcore::ToUTF8(eq->GetFactoryPresetName(0)), "(Default)");
    EXPECT_TRUE(eq->GetFactoryPresetName(presets).empty());
    EXPECT_TRUE(eq->GetFactoryPresetName(-1).empty());
    for (int row = 0; row < presets; ++row) EXPECT_FALSE(eq->GetFactoryPresetName(row).empty()) << row;

    // Band values beyond 0..1 clamp; a value that is not a number is refused.
    eq->SetParameter(EQ::kFirstBand, 1.7f);
    EXPECT_FLOAT_EQ(eq->GetParameter(EQ::kFirstBand), 1.0f);
    eq->SetParameter(EQ::kFirstBand + 1, -3.0f);
    EXPECT_FLOAT_EQ(eq->GetParameter(EQ::kFirstBand + 1), 0.0f);
    eq->SetParameter(EQ::kFirstBand + 1, std::nanf(""));
    EXPECT_FLOAT_EQ(eq->GetParameter(EQ::kFirstBand + 1), 0.0f);
    // Reading an index past the table gives 0.
    EXPECT_FLOAT_EQ(eq->GetParameter(EQ::kBands + 9), 0.0f);

    // The first band still holds 1.0 from the clamping above, so it serves as a marker: a preset
    // index equal to the count must leave it there.
    eq->SetFactoryPreset(presets); // nothing
    EXPECT_FLOAT_EQ(eq->GetParameter(EQ::kFirstBand), 1.0f);
    // Resumed before the preset is loaded, so that the last check can show that a preset leaves
    // IsProcessing at 1.
    eq->Resume();
    eq->SetFactoryPreset(0);
    EXPECT_NEAR(eq->GetParameter(EQ::kAccuracy), 0.120997f, 1e-5f);
    EXPECT_NEAR(eq->GetParameter(EQ::kRange), 0.392405f, 1e-5f);
    // Includes the two bands driven to 1.0 and 0.0 above, which the preset must bring back to the
    // middle.
    for (int b = 0; b < EQ::kBands; ++b) EXPECT_NEAR(eq->GetParameter(EQ::kFirstBand + b), 0.5f, 1e-6f);
    EXPECT_EQ(eq->GetParameter(EQ::kIsProcessing), 1.0f);
}

TEST(GraphicEQ, ParameterAndPresetTables) {
    ExpectParameterTable<GraphicEQ10Bands>(15, "EQ Band 1");
    ExpectParameterTable<GraphicEQ20Bands>(15, "EQ Band 1");
    ExpectParameterTable<GraphicEQ30Bands>(22, "EQ Band 1");
    // Checks the far ends of the largest table: preset 21 is the last of 22, and band names count
    // from 1 while indices count from 0.
    boost::intrusive_ptr<GraphicEQ30Bands> eq(new GraphicEQ30Bands);
    EXPECT_EQ(zorcore::ToUTF8(eq->GetFactoryPresetName(21)), "Take the \"gong\" out of the cymbals");
    EXPECT_EQ(zorcore::ToUTF8(eq->GetParameterInfo(GraphicEQ30Bands::kFirstBand + 29)->GetName()), "EQ Band 30");
}

} // namespace
