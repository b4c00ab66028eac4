// Doppler Shifter: the pitch, level and timing of a moving source as the two
// ears hear it, measured on the rendered output.
#include "components/pitch/Doppler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/generators/GeneratorRun.h"
#include "library/Library.h"
#include "support/ComponentHarness.h"
#include "support/FrequencyMeter.h"
#include "support/OfflineFakes.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace kwctest {
namespace {

using kwc::components::Doppler;
using kwc::components::DopplerDSP;

constexpr double kRate = 48000.0;
using DopplerPtr = boost::intrusive_ptr<Doppler>;

// The library is started before each test and shut down after it. The three aliases below name
// this same class, so the tests fall into separate suites that share one set-up.
class DopplerFixture : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};
using DopplerSound = DopplerFixture;
using DopplerTimeMap = DopplerFixture;
using DopplerInput = DopplerFixture;

// A straight path along the y axis towards the listener, no gains.
DopplerPtr MakeDoppler(int channels, double distance, double velocity) {
    DopplerPtr d(new Doppler);
    d->SetSampleRate(static_cast<float>(kRate));
    EXPECT_TRUE(Configure(*d, channels));
    // Quality 4 selects the 64-tap kernel, whose 0.14 dB loss the level tests below allow for. The
    // offsets and gains are zeroed here so that a test switches on just the ones it measures.
    SetReal(*d, Doppler::kQuality, 4.0f);
    SetReal(*d, Doppler::kStartingDistance, static_cast<float>(distance));
    SetReal(*d, Doppler::kVelocity, static_cast<float>(velocity));
    SetReal(*d, Doppler::kDirection, 0.0f);
    SetReal(*d, Doppler::kFront, 0.0f);
    SetReal(*d, Doppler::kRight, 0.0f);
    SetReal(*d, Doppler::kAdjustDistance, 0.0f);
    SetReal(*d, Doppler::kAdjustDirection, 0.0f);
    return d;
}

Channels Render(Doppler& d, const std::vector<float>& source) {
    // The length of the result depends on the motion as well as the source: an approaching source
    // is squeezed into fewer samples, a receding one stretched over more. Callers therefore take
    // their limits from the output's size.
    return RenderSelection(d, 0, static_cast<std::int64_t>(source.size()), new SignalReader({source}));
}

TEST_F(DopplerSound, ASourceFarAwayIsHigherApproachingAndLowerReceding) {
    struct Case {
        const char* name;
        double distance;
        double ratio; // heard frequency over the source's
    };
    const std::size_t n = 96000;
    const std::vector<float> tone = Sine(440.0, kRate, n, 0.5f);
    // The ratio is c / (c - v) with sound at 360 m/s: 360 / 310 = 1.161 approaching and 360 / 410
    // = 0.878 receding at 50 m/s. Two seconds cover 100 m, so a start 100 km away keeps
    // approaching throughout, while a start 1 cm away has passed the listener after 0.2 ms.
    for (const Case& c : {Case{"approaching", 100000.0, 360.0 / 310.0}, Case{"receding", 0.01, 360.0 / 410.0}}) {
        SCOPED_TRACE(c.name);
        DopplerPtr d = MakeDoppler(2, c.distance, 50.0);
        const Channels out = Render(*d, tone);
        ASSERT_EQ(out.size(), 2u);
        const std::size_t length = out[0].size();
        // Time shrinks by the factor the pitch rises: 96000 samples become about 82667 approaching
        // and 109333 receding, give or take 192.
        EXPECT_NEAR(static_cast<double>(length), n / c.ratio, n * 0.002);
        for (int ear = 0; ear < 2; ++ear)
            EXPECT_NEAR(MeasureFrequency(out[ear], kRate, 4800, length - 9600), 440.0 * c.ratio,
                        440.0 * c.ratio * 0.005)
                << "ear " << ear;
    }
}

// The level follows (ref / d)^2: a quarter, 12 dB, for every doubling.
TEST_F(DopplerSound, TheLevelFallsWithTheSquareOfTheDistance) {
    const std::vector<float> tone = Sine(1000.0, kRate, 24000, 0.5f);
    auto levelAt = [&](double distance) {
        // At 0.1 m/s the source moves 2.5 cm by the end of the measured stretch, so the distance
        // is practically constant and the tone stays within 0.3 Hz of the 1000 Hz that is
        // measured.
        DopplerPtr d = MakeDoppler(1, distance, 0.1);
        SetReal(*d, Doppler::kAdjustDistance, 1.0f);
        const std::vector<float> out = Render(*d, tone)[0];
        return ToDecibels(ToneAmplitude(out, 1000.0, kRate, 2400, 9600) / 0.5);
    };
    const double at5 = levelAt(5.0), at10 = levelAt(10.0), at20 = levelAt(20.0), at40 = levelAt(40.0);
    // The path passes 0.18 m from the ears: the reference is the 2 m floor
    // (the 64-tap kernel itself passes the tone 0.14 dB down).
    EXPECT_NEAR(at5, 40.0 * std::log10(2.0 / std::hypot(5.0, 0.18)), 0.2);
    // 40 log10(2) is 12.04 dB. The kernel's loss cancels in a difference of two levels, which is
    // why the tolerance can be tighter than for the absolute level above.
    EXPECT_NEAR(at10 - at5, -12.04, 0.1);
    EXPECT_NEAR(at20 - at10, -12.04, 0.1);
    EXPECT_NEAR(at40 - at20, -12.04, 0.1);
}

// The direction gain leans towards the side the source is on.
TEST_F(DopplerSound, ASourceOnTheLeftIsLouderInTheLeftEar) {
    DopplerPtr d = MakeDoppler(2, 3.0, 0.1);
    SetReal(*d, Doppler::kDirection, 270.0f); // starts at x = -3: the left
    SetReal(*d, Doppler::kAdjustDirection, 1.0f);
    const Channels out = Render(*d, Sine(1000.0, kRate, 24000, 0.5f));
    const double left = ToneAmplitude(out[0], 1000.0, kRate, 2400, 9600);
    const double right = ToneAmplitude(out[1], 1000.0, kRate, 2400, 9600);
    // ((x_ear - x) / d + 3) / 3: nearly 4/3 on the left, 2/3 on the right
    // (the 64-tap kernel itself passes the tone 0.14 dB down).
    EXPECT_NEAR(ToDecibels(left / 0.5), ToDecibels(4.0 / 3.0), 0.2);
    EXPECT_NEAR(ToDecibels(right / 0.5), ToDecibels(2.0 / 3.0), 0.2);
    // (4/3) / (2/3) = 2, or 6.02 dB. Both ears lose the same amount in the kernel, so the balance
    // can be held to 0.01 dB.
    EXPECT_NEAR(ToDecibels(left / right), ToDecibels(2.0), 0.01);
}

// Listener at the centre of the circle: each ear's distance swings by its
// 0.18 m, so the pitch wavers a little, the two ears in opposite phase.
TEST_F(DopplerSound, OnTheCircleTheEarsWaverInOppositePhase) {
    DopplerPtr d(new Doppler);
    d->SetSampleRate(static_cast<float>(kRate));
    ASSERT_TRUE(Configure(*d, 2));
    d->SetFactoryPreset(4); // Eye of Tornado: radius 12 m at 340 m/s, no gains
    const Channels out = Render(*d, Sine(1000.0, kRate, 48000, 0.5f));
    // A window of 10 ms holds ten cycles of the tone. One turn takes 2 pi x 12 / 340 = 0.22 s,
    // about 22 windows, so the waver is sampled finely enough to compare the ears.
    constexpr std::size_t kWindow = 480;
    std::vector<double> left, right;
    for (std::size_t at = kWindow; at + 2 * kWindow < out[0].size(); at += kWindow) {
        left.push_back(MeasureFrequency(out[0], kRate, at, kWindow) - 1000.0);
        right.push_back(MeasureFrequency(out[1], kRate, at, kWindow) - 1000.0);
    }
    double lr = 0.0, ll = 0.0, rr = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        lr += left[i] * right[i];
        ll += left[i] * left[i];
        rr += right[i] * right[i];
        peak = std::max(peak, std::fabs(left[i]));
    }
    // This is the normalised correlation of the two deviations from 1000 Hz: -1 would be exact
    // opposite phase, 0 no relation.
    EXPECT_LT(lr / std::sqrt(ll * rr), -0.9);
    // 0.18 m x 340 / 12 rad/s is about 5 m/s of approach: about 1.4 %.
    EXPECT_GT(peak, 8.0);
    // 5.1 m/s against 360 m/s is 1.4 %, or 14 Hz on this tone. The two limits bracket that and
    // leave room for the coarse 10 ms measurement.
    EXPECT_LT(peak, 25.0);
}

TEST_F(DopplerSound, OneChannelIsTheLeftEarWithTheDistanceGainOnly) {
    const std::vector<float> tone = Sine(700.0, kRate, 20000, 0.5f);
    DopplerPtr mono = MakeDoppler(1, 6.0, 20.0);
    DopplerPtr stereo = MakeDoppler(2, 6.0, 20.0);
    for (Doppler* d : {mono.get(), stereo.get()}) {
        SetReal(*d, Doppler::kDirection, 300.0f);
        SetReal(*d, Doppler::kAdjustDistance, 1.0f);
    }
    // One ear has no balance to follow the direction.
    SetReal(*mono, Doppler::kAdjustDirection, 1.0f);
    // The direction gain is on for the mono run and off for the stereo one, so the exact equality
    // below holds only if the mono run ignores it.
    const Channels one = Render(*mono, tone);
    const Channels two = Render(*stereo, tone);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], two[0]);
}

// ---------------------------------------------------------------------------

// Impulses at known input positions come out where the time map says.
TEST_F(DopplerTimeMap, PositionsAgreeWithMarkerImpulsesWithinAMillisecond) {
    // In 2.5 s the source travels 150 m from a start 30 m away, so the markers test the map both
    // while it approaches and while it recedes.
    DopplerPtr d = MakeDoppler(2, 30.0, 60.0);
    SetReal(*d, Doppler::kDirection, 80.0f);
    SetReal(*d, Doppler::kFront, 4.0f);
    const std::size_t n = 120000;
    std::vector<float> in(n, 0.0f);
    std::vector<std::size_t> markers;
    // Markers 7919 samples apart cannot meet in a search window of 200 samples either side. The
    // last 2000 samples stay free of markers so that the end of the render cannot cut one off.
    for (std::size_t at = 500; at < n - 2000; at += 7919) {
        in[at] = 1.0f;
        markers.push_back(at);
    }
    const std::vector<float> out = Render(*d, in)[0];
    const double ms = kRate / 1000.0;
    for (std::size_t at : markers) {
        const double mapped = d->GetProcessedPosition(static_cast<double>(at));
        // This has to stop the test before the cast below, because converting a NaN or an infinity
        // to an integer is undefined.
        ASSERT_TRUE(std::isfinite(mapped));
        const auto centre = static_cast<std::size_t>(std::max(0.0, std::round(mapped)));
        // The indices are unsigned: without the test, a centre below 200 would wrap round to a
        // huge start.
        const std::size_t from = centre > 200 ? centre - 200 : 0;
        const std::size_t to = std::min(out.size(), centre + 200);
        std::size_t peak = from;
        for (std::size_t i = from; i < to; ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        // In a window of near silence some sample is still the largest, so the peak must also be
        // tall enough to be the marker.
        EXPECT_GT(std::fabs(out[peak]), 0.3) << "marker " << at;
        EXPECT_NEAR(static_cast<double>(peak), mapped, ms) << "marker " << at;
        EXPECT_NEAR(d->GetOriginalPosition(static_cast<double>(peak)), static_cast<double>(at), ms)
            << "marker " << at;
    }
}

TEST_F(DopplerTimeMap, BeyondTheMapTheMotionIsSimulated) {
    DopplerPtr d = MakeDoppler(2, 100000.0, 50.0);
    d->SetSelectionLeft(0.0);
    d->SetCurrentDuration(48000.0);
    d->Resume();
    // No render yet: the silent simulation answers, approaching at 360 / 310.
    EXPECT_NEAR(d->GetOriginalPosition(31000.0), 36000.0, 3.0);
    EXPECT_NEAR(d->GetProcessedPosition(36000.0), 31000.0, 3.0);
    // This render gives about 41333 output samples, so 31000 now lies within what was rendered and
    // the answers must agree with the simulated ones.
    Render(*d, Sine(440.0, kRate, 48000, 0.5f));
    EXPECT_NEAR(d->GetOriginalPosition(31000.0), 36000.0, 3.0);
    EXPECT_NEAR(d->GetProcessedPosition(36000.0), 31000.0, 3.0);
}

// ---------------------------------------------------------------------------

TEST_F(DopplerInput, APathThroughAnEarStaysFinite) {
    DopplerPtr d = MakeDoppler(2, 2.0, 30.0);
    SetReal(*d, Doppler::kRight, 0.18f); // the right ear sits at the origin, on the path
    SetReal(*d, Doppler::kAdjustDistance, 1.0f);
    SetReal(*d, Doppler::kAdjustDirection, 1.0f);
    const Channels out = Render(*d, Sine(440.0, kRate, 20000, 0.5f));
    EXPECT_TRUE(AllFinite(out));
    // The bound is the source's 0.5 times the largest direction gain, 4/3, times the distance gain
    // (2 / 0.01)^2 = 40000 at a nearest distance of 1 cm: about 26667, plus 1 to spare.
    EXPECT_LT(Peak(out[1]), 0.5 * 4.0 / 3.0 * (2.0 / 0.01) * (2.0 / 0.01) + 1.0);
}

TEST_F(DopplerInput, ARenderEndingOnAWholeTimeMapStepKeepsAFiniteMap) {
    DopplerPtr d = MakeDoppler(1, 10.0, 0.1);
    d->GetDopplerEngine().SetValue(DopplerDSP::kVelocity, 0.0f); // a step of exactly 1
    const std::vector<float> out = Render(*d, Sine(440.0, kRate, 1001, 0.5f))[0];
    // At a step of 1, 1001 input samples give 1000 output samples, and the render ends exactly on
    // a step of the map.
    ASSERT_EQ(out.size(), 1000u);
    const std::vector<double> map = d->GetDopplerEngine().GetTimeMap();
    for (double e : map) EXPECT_TRUE(std::isfinite(e));
    // The map has to reach the end of the input, 1001, and not stop at the last sample rendered.
    // The two queries after this ask for positions right at that end.
    EXPECT_GE(map.back(), 1001.0);
    EXPECT_TRUE(std::isfinite(d->GetOriginalPosition(999.0)));
    EXPECT_TRUE(std::isfinite(d->GetProcessedPosition(1000.0)));
}

TEST_F(DopplerInput, MoreChannelsOnALaterRunGetBuffersOfTheirOwn) {
    DopplerPtr d = MakeDoppler(1, 20.0, 40.0);
    Render(*d, Sine(440.0, kRate, 20000, 0.5f));
    // The same object goes from one channel to six, so buffers sized for the first run would be
    // too few for the second.
    ASSERT_TRUE(Configure(*d, 6));
    const Channels out = Render(*d, Sine(440.0, kRate, 20000, 0.5f));
    ASSERT_EQ(out.size(), 6u);
    EXPECT_GT(Peak(out[1]), 0.4);
    // The source has two ears to go to: channel 1 carries the tone and the remaining four must be
    // exactly silent.
    for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(Peak(out[c]), 0.0) << c;
}

TEST_F(DopplerInput, ASelectionOfOneSampleRendersNothing) {
    DopplerPtr d = MakeDoppler(2, 20.0, 40.0);
    // One sample fewer comes out than goes in at a step of 1, so a single input sample leaves
    // nothing to render, and the engine's position must stay at 0.
    EXPECT_TRUE(Render(*d, std::vector<float>(1, 0.5f))[0].empty());
    EXPECT_EQ(d->GetDopplerEngine().GetPosition(), 0);
}

TEST_F(DopplerInput, PresetsSetTheirPathsAndHalfCountsAsOn) {
    DopplerPtr d(new Doppler);
    d->SetFactoryPreset(0);
    std::vector<float> first;
    for (int i = 0; i < Doppler::kParameterCount; ++i) first.push_back(d->GetParameter(i));
    d->SetFactoryPreset(1);
    // Presets 0 and 1 hold the same values, so loading 1 after 0 must leave every parameter as it
    // was.
    for (int i = 0; i < Doppler::kParameterCount; ++i) EXPECT_EQ(d->GetParameter(i), first[i]) << i;
    for (int p = 0; p < d->GetNumFactoryPresets(); ++p) {
        d->SetFactoryPreset(p);
        const bool circular = p == 2 || p == 3 || p == 4 || p == 6 || p == 7 || p == 11;
        EXPECT_EQ(d->GetDopplerEngine().GetFlag(DopplerDSP::kCircular), circular) << p;
        EXPECT_EQ(d->GetDopplerEngine().GetFlag(DopplerDSP::kAdjustDistance), p != 4) << p;
    }
    // The loop ended on the last preset, so this 50 m/s is that preset's velocity.
    EXPECT_NEAR(Real(*d, Doppler::kVelocity), 50.0f, 0.01f);
    d->SetParameter(Doppler::kCircular, 0.5f);
    EXPECT_TRUE(d->GetDopplerEngine().GetFlag(DopplerDSP::kCircular));
    d->SetParameter(Doppler::kStartingDistance, 0.0f);
    // The bottom of the distance parameter is 1 cm rather than 0, so a path set this way cannot
    // start on the origin itself.
    EXPECT_NEAR(d->GetDopplerEngine().GetValue(DopplerDSP::kStartingDistance), 0.01f, 1e-6f);
}

} // namespace
} // namespace kwctest
