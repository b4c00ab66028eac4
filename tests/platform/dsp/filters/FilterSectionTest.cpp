// The notch, peaking and shelf sections as their callers hear them: the gain
// a steady tone gets against what computeResponse says, in both forms; the
// notch's depth and width; glides, copies and clearing; frequencies outside
// (0, Nyquist).
#include "dsp/filters/FilterSections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

// Exercises single filter sections and whole cascades of them, comparing measured output with the
// response they report or with a second route to the same result. Filter feeds one section sample
// by sample and MeasuredGainDb turns that into a tone's gain, while ResponseDb asks the section
// itself. For cascades, OneByOne is the reference for the block routine, which in turn is the
// reference for the two-channel routine. Sections carry both coefficients and signal state, so the
// tests clear, copy or rebuild them wherever a fresh start matters.
constexpr float kRate = 48000.0f;

// The section keeps its state after the call, so a second call continues the same stream. Some
// tests drop the returned samples and call this just to fill the section's memory.
std::vector<float> Filter(dsp::FilterSection& section, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = section.processOneSample(in[i]);
    return out;
}

// Gain of a steady tone, measured after the section has settled.
double MeasuredGainDb(dsp::FilterSection& section, double hz, float rate = kRate) {
    const std::size_t settle = static_cast<std::size_t>(rate), measure = static_cast<std::size_t>(rate / 2);
    const std::vector<float> in = kwctest::Sine(hz, rate, settle + measure, 0.25f);
    // Clearing first keeps the ringing of an earlier probe tone out of this one, since one section
    // is measured at several frequencies in a row.
    section.ClearState();
    return kwctest::ToneGainDb(in, Filter(section, in), hz, rate, settle, measure);
}

// The second argument comes back unchanged from a flat section, so passing 1 yields the section's
// own linear gain, which is then turned into dB.
double ResponseDb(const dsp::FilterSection& section, double hz) {
    return 20.0 * std::log10(section.computeResponse(static_cast<float>(hz), 1.0f));
}

// One design to test. The factory hands back a new section for each filter form, so neither state
// nor coefficients carry over from one form to the other.
struct SectionCase {
    const char* name;
    std::function<std::unique_ptr<dsp::FilterSection>()> make;
    float hz;
    float gainDb;
    float q;
};

// The first notch asks for a Q of 720, beyond the range a section accepts;
// QIsKeptWithinTheSectionsRange shows it is designed at kSharpestQ.
const SectionCase kSections[] = {
    {"notch cut", [] { return std::make_unique<dsp::fNotch>(); }, 1000.0f, -24.0f, 720.0f},
    {"notch boost", [] { return std::make_unique<dsp::fNotch>(); }, 300.0f, 18.0f, 10.0f},
    {"peak", [] { return std::make_unique<dsp::fPARA>(); }, 2000.0f, 9.0f, 2.0f},
    {"dip", [] { return std::make_unique<dsp::fPARA>(); }, 120.0f, -12.0f, 0.7f},
    {"low shelf", [] { return std::make_unique<dsp::fLOSHELVE>(); }, 250.0f, -15.0f, 1.0f},
    {"gentle low shelf", [] { return std::make_unique<dsp::fLOSHELVE>(); }, 250.0f, 10.0f, 0.3f},
    {"high shelf", [] { return std::make_unique<dsp::fHISHELVE>(); }, 4000.0f, 6.0f, 1.0f},
};

// Below, at and above each section's frequency.
constexpr double kProbeRatios[] = {0.125, 0.5, 0.9, 1.0, 1.1, 2.0, 8.0};

TEST(FilterSections, ResponseMatchesTheMeasuredGainInBothForms) {
    for (const SectionCase& c : kSections) {
        for (bool stateVariable : {false, true}) {
            auto section = c.make();
            section->setStateVariable(stateVariable);
            section->Setup(kRate, c.hz, c.gainDb, c.q, 0.1f, 0.1f);
            for (double ratio : kProbeRatios) {
                const double hz = c.hz * ratio;
                EXPECT_NEAR(MeasuredGainDb(*section, hz), ResponseDb(*section, hz), 0.1)
                    << c.name << (stateVariable ? ", state-variable" : ", direct") << ", at " << hz << " Hz";
            }
        }
    }
}

TEST(FilterSections, EachDesignDoesWhatItsNameSays) {
    dsp::fPARA peak;
    peak.Setup(kRate, 1000.0f, 9.0f, 2.0f, 0.1f, 0.1f);
    EXPECT_NEAR(ResponseDb(peak, 1000.0), 9.0, 0.01);
    EXPECT_NEAR(ResponseDb(peak, 20.0), 0.0, 0.05);
    dsp::fLOSHELVE low;
    low.Setup(kRate, 500.0f, -12.0f, 1.0f, 0.1f, 0.1f);
    EXPECT_NEAR(ResponseDb(low, 20.0), -12.0, 0.1);
    // A shelf's frequency is where half its gain in dB is reached: -6 of -12 here, and 4 of 8 for
    // the high shelf below.
    EXPECT_NEAR(ResponseDb(low, 500.0), -6.0, 0.1);
    EXPECT_NEAR(ResponseDb(low, 15000.0), 0.0, 0.1);
    dsp::fHISHELVE high;
    high.Setup(kRate, 3000.0f, 8.0f, 1.0f, 0.1f, 0.1f);
    EXPECT_NEAR(ResponseDb(high, 50.0), 0.0, 0.1);
    EXPECT_NEAR(ResponseDb(high, 3000.0), 4.0, 0.1);
    EXPECT_NEAR(ResponseDb(high, 20000.0), 8.0, 0.2);
    // A gentler slope spreads the same shelf over more octaves.
    dsp::fLOSHELVE gentle;
    gentle.Setup(kRate, 500.0f, -12.0f, 0.3f, 0.1f, 0.1f);
    // At 125 Hz, two octaves below the corner, the gentle shelf must still be at least 1 dB short
    // of the cut the steeper one has made. At the corner itself both give -6 dB.
    EXPECT_GT(ResponseDb(gentle, 125.0), ResponseDb(low, 125.0) + 1.0);
    EXPECT_NEAR(ResponseDb(gentle, 500.0), -6.0, 0.1);
}

TEST(FilterSections, ANotchKeepsItsWidthAtEveryDepth) {
    for (float depth : {-3.0f, -24.0f, -96.0f}) {
        dsp::fNotch notch;
        notch.Setup(kRate, 1000.0f, depth, 30.0f, 0.1f, 0.1f);
        // At -96 dB the 0.25 tone shrinks to about 0.000004, so the deepest notch is allowed 2 dB
        // of error where the others get 0.1.
        EXPECT_NEAR(MeasuredGainDb(notch, 1000.0), depth, depth < -40.0f ? 2.0 : 0.1) << depth << " dB";
        for (double away : {500.0, 2000.0}) EXPECT_NEAR(MeasuredGainDb(notch, away), 0.0, 0.02) << depth << " dB";
        // A deep notch is 3 dB down at the edges of a bandwidth of f / Q, and
        // no deeper notch reaches further out.
        if (depth <= -24.0f) {
            // The bandwidth is 1000 / 30, about 33.3 Hz, so its upper edge lies half of that above
            // the centre, near 1016.7 Hz.
            EXPECT_NEAR(ResponseDb(notch, 1000.0 * (1.0 + 0.5 / 30.0)), -3.0, 0.1) << depth << " dB";
        }
        // Two full bandwidths above the centre, near 1066.7 Hz, less than 0.3 dB of the cut may
        // remain, whatever the depth.
        EXPECT_GT(ResponseDb(notch, 1000.0 * (1.0 + 2.0 / 30.0)), -0.3) << depth << " dB";
    }
}

TEST(FilterSections, QIsKeptWithinTheSectionsRange) {
    dsp::fNotch sharpest, asked;
    // Q values beyond either end of the range must give the same response as the end itself: 720
    // acts as kSharpestQ, and 0 as kWidestQ.
    sharpest.Setup(kRate, 1000.0f, -20.0f, static_cast<float>(dsp::FilterSection::kSharpestQ), 0.1f, 0.1f);
    asked.Setup(kRate, 1000.0f, -20.0f, 720.0f, 0.1f, 0.1f);
    for (double hz : {980.0, 1010.0, 1100.0}) EXPECT_DOUBLE_EQ(ResponseDb(asked, hz), ResponseDb(sharpest, hz));
    dsp::fPARA widest, none;
    widest.Setup(kRate, 1000.0f, 6.0f, static_cast<float>(dsp::FilterSection::kWidestQ), 0.1f, 0.1f);
    none.Setup(kRate, 1000.0f, 6.0f, 0.0f, 0.1f, 0.1f);
    EXPECT_DOUBLE_EQ(ResponseDb(none, 300.0), ResponseDb(widest, 300.0));
}

TEST(FilterSections, FrequenciesOutsideTheBandStayFinite) {
    const std::vector<float> noise = kwctest::WhiteNoise(4096, 0.5f, 3);
    // The list covers zero, a negative frequency, Nyquist, the sample rate itself, a huge value
    // and NaN, each paired with ordinary, huge and NaN gains.
    for (float hz : {0.0f, -50.0f, kRate / 2.0f, kRate, 1e9f, std::nanf("")}) {
        for (float gain : {-96.0f, 40.0f, 1e6f, std::nanf("")}) {
            dsp::fNotch notch;
            notch.Setup(kRate, hz, gain, 720.0f, 0.1f, 0.1f);
            EXPECT_TRUE(kwctest::AllFinite(Filter(notch, noise))) << hz << " Hz, " << gain << " dB";
            EXPECT_TRUE(std::isfinite(notch.computeResponse(1000.0f, 1.0f))) << hz << " Hz, " << gain << " dB";
        }
    }
    // Just below Nyquist is where a frequency at or above it is designed.
    dsp::fNotch atNyquist, below;
    // Nyquist is 24000 Hz here and 0.49 of the rate is 23520 Hz; both requests must end in the
    // same design.
    atNyquist.Setup(kRate, kRate / 2.0f, -20.0f, 720.0f, 0.1f, 0.1f);
    below.Setup(kRate, 0.49f * kRate, -20.0f, 720.0f, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(atNyquist.computeResponse(0.49f * kRate, 1.0f), below.computeResponse(0.49f * kRate, 1.0f));
    // No rate leaves the section as it was.
    dsp::fNotch unset;
    unset.Setup(0.0f, 1000.0f, -20.0f, 720.0f, 0.1f, 0.1f);
    // With a rate of zero Setup must not touch the coefficients, so this new section still passes
    // the noise bit for bit.
    EXPECT_EQ(Filter(unset, noise), noise);
}

TEST(FilterSections, UnsetClearedAndDisabledSectionsPassSoundUnchanged) {
    const std::vector<float> noise = kwctest::WhiteNoise(2048, 0.5f, 5);
    dsp::fPARA fresh;
    EXPECT_EQ(Filter(fresh, noise), noise);
    // An input gain of 0.7 rather than 1 shows that a flat section hands the second argument back,
    // not a constant.
    EXPECT_EQ(fresh.computeResponse(1000.0f, 0.7f), 0.7f);

    dsp::fPARA disabled;
    disabled.Setup(kRate, 1000.0f, 12.0f, 1.0f, 0.1f, 0.1f);
    disabled.disable();
    EXPECT_EQ(Filter(disabled, noise), noise);
    EXPECT_EQ(disabled.computeResponse(1000.0f, 0.7f), 0.7f);
    disabled.enable();
    // Enabling brings back the design made before disable(), with no new Setup in between.
    EXPECT_NE(Filter(disabled, noise), noise);

    dsp::fPARA cleared;
    cleared.Setup(kRate, 1000.0f, 12.0f, 1.0f, 0.1f, 0.1f);
    // This run fills the state with filtered noise. The exact comparison below would fail if any
    // of it leaked out once the coefficients are cleared.
    Filter(cleared, noise);
    cleared.ClearCoefficients();
    EXPECT_EQ(Filter(cleared, noise), noise);
    EXPECT_EQ(cleared.computeResponse(1000.0f, 1.0f), 1.0f);
}

// With a smoothing time set, Setup moves to the new design over that many seconds of samples, and
// rampCount holds how many are left. Here 0.01 s at 48 kHz is 480 samples, and the tone lasts four
// times as long so that its end is well past the glide.
TEST(FilterSections, SetupGlidesOverTheSmoothingTime) {
    constexpr float kSeconds = 0.01f;
    const int glide = static_cast<int>(kSeconds * kRate);
    const std::vector<float> tone = kwctest::Sine(1000.0, kRate, 4 * glide, 0.5f);
    for (bool stateVariable : {false, true}) {
        dsp::fPARA section;
        section.setStateVariable(stateVariable);
        // The smoothing time has to be in place before Setup, which starts the ramp; a section
        // without one jumps to its design, as `jumped` shows below.
        section.setSmoothingTime(kSeconds);
        section.Setup(kRate, 1000.0f, -20.0f, 2.0f, 0.1f, 0.1f);
        EXPECT_EQ(section.rampCount, glide);
        const std::vector<float> out = Filter(section, tone);
        EXPECT_EQ(section.rampCount, 0);
        // From the cleared section (unity) down to -20 dB without a jump: the
        // level falls through the glide and sits at -20 dB after it.
        EXPECT_NEAR(out[0], tone[0], 1e-3);
        double largestStep = 0.0;
        for (std::size_t i = 1; i < out.size(); ++i)
            largestStep = std::max(largestStep, double(std::fabs(out[i] - out[i - 1])));
        // A 1 kHz sine of amplitude 0.5 moves by at most 0.5 * 2 pi * 1000 / 48000, about 0.065
        // per sample, so 0.07 leaves little room for a jump.
        EXPECT_LT(largestStep, 0.07);
        // The early window is the first 120 samples, a quarter of the glide, where the cut must
        // still be less than 10 dB. The late one starts at sample 1440, long after the glide has
        // ended at 480.
        const double early = kwctest::ToneAmplitude(out, 1000.0, kRate, 0, glide / 4);
        const double late = kwctest::ToneAmplitude(out, 1000.0, kRate, 3 * glide, glide);
        EXPECT_GT(kwctest::ToDecibels(early / 0.5), -10.0);
        EXPECT_NEAR(kwctest::ToDecibels(late / 0.5), -20.0, 0.5);
    }
    dsp::fPARA ended;
    ended.setSmoothingTime(kSeconds);
    ended.Setup(kRate, 1000.0f, -20.0f, 2.0f, 0.1f, 0.1f);
    // Ending the ramp before any sample is processed must put the target design in force at once,
    // so the output equals that of a section that had no smoothing.
    ended.TerminateRamp();
    EXPECT_EQ(ended.rampCount, 0);
    dsp::fPARA jumped;
    jumped.Setup(kRate, 1000.0f, -20.0f, 2.0f, 0.1f, 0.1f);
    EXPECT_EQ(jumped.rampCount, 0);
    EXPECT_EQ(Filter(ended, tone), Filter(jumped, tone));
}

TEST(FilterSections, ACopyFollowsTheSameGlide) {
    const std::vector<float> noise = kwctest::WhiteNoise(3000, 0.5f, 9);
    dsp::fHISHELVE original, twin;
    original.setSmoothingTime(0.02f);
    original.Setup(kRate, 2000.0f, 9.0f, 1.0f, 0.1f, 0.1f);
    // The copy is taken while the glide is pending and before either section has processed sound.
    // It must therefore bring the ramp along as well as the coefficients; 960 samples of glide fit
    // well inside the 3000 of noise.
    twin.CopyCoefficients(original);
    EXPECT_EQ(twin.rampCount, original.rampCount);
    EXPECT_EQ(Filter(twin, noise), Filter(original, noise));
    EXPECT_EQ(twin.computeResponse(8000.0f, 1.0f), original.computeResponse(8000.0f, 1.0f));
}

TEST(FilterSections, ClearingTheStateForgetsThePast) {
    const std::vector<float> impulse = kwctest::Impulse(512, 0);
    const std::vector<float> silence(512, 0.0f);
    for (bool stateVariable : {false, true}) {
        dsp::fNotch notch;
        notch.setStateVariable(stateVariable);
        notch.Setup(kRate, 500.0f, -30.0f, 720.0f, 0.1f, 0.1f);
        Filter(notch, impulse);
        // The sharp notch is still ringing 512 samples after the impulse, which proves there was
        // something to clear. After ClearState the output must be exactly zero, not just small.
        EXPECT_GT(kwctest::Peak(Filter(notch, silence)), 1e-4);
        notch.ClearState();
        EXPECT_EQ(kwctest::Peak(Filter(notch, silence)), 0.0);
    }
}

} // namespace

namespace {

// Six sections of every kind, the fourth switched off.
std::vector<dsp::fNotch> NotchCascade(float firstHz, bool stateVariable) {
    std::vector<dsp::fNotch> cascade(6);
    for (std::size_t j = 0; j < cascade.size(); ++j) {
        cascade[j].setStateVariable(stateVariable);
        // The sections sit at multiples of firstHz, cuts of 30 dB alternating with boosts of 9 dB.
        // From 300 Hz that gives 300 to 1800 Hz, with the boost at 1200 Hz disabled below.
        cascade[j].Setup(kRate, firstHz * static_cast<float>(j + 1), j % 2 ? 9.0f : -30.0f, 720.0f, 0.1f, 0.1f);
    }
    cascade[3].disable();
    return cascade;
}

// The cascade comes in by value, so the caller's sections stay untouched and can be handed to
// another run from the same starting state. Each section's float output is the next one's input.
std::vector<float> OneByOne(std::vector<dsp::fNotch> cascade, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        float x = in[i];
        for (dsp::fNotch& section : cascade) x = section.processOneSample(x);
        out[i] = x;
    }
    return out;
}

// Runs the same copy of the cascade over successive blocks, so the state must survive from call to
// call. The last block is clipped: 20000 samples in blocks of 4096 end with one of 3616.
std::vector<float> AsCascade(std::vector<dsp::fNotch> cascade, const std::vector<float>& in, int block) {
    std::vector<float> out(in.size());
    for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - at));
        dsp::FilterSection::ProcessCascade(cascade.data(), cascade.size(), in.data() + at, out.data() + at, n);
    }
    return out;
}

// The length is taken from `a`, so `b` must be at least as long.
double LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, double(std::fabs(a[i] - b[i])));
    return largest;
}

TEST(FilterCascades, SoundLikeTheirSectionsOneByOne) {
    const std::vector<float> noise = kwctest::WhiteNoise(20000, 0.5f, 21);
    for (bool stateVariable : {false, true}) {
        const auto cascade = NotchCascade(300.0f, stateVariable);
        // Only the rounding to float between the sections differs.
        for (int block : {1, 37, 4096})
            EXPECT_LT(LargestDifference(AsCascade(cascade, noise, block), OneByOne(cascade, noise)), 1e-5)
                << block << (stateVariable ? ", state-variable" : "");
    }
    // A glide, and forms that differ, take the sample-by-sample road.
    auto gliding = NotchCascade(300.0f, false);
    // Setting the smoothing time first makes this Setup a glide, from the 600 Hz boost to a 700 Hz
    // cut over 2400 samples. With blocks of 512 it ends partway through the fifth, so later blocks
    // run without a glide.
    gliding[1].setSmoothingTime(0.05f);
    gliding[1].Setup(kRate, 700.0f, -20.0f, 720.0f, 0.1f, 0.1f);
    auto mixed = NotchCascade(300.0f, false);
    mixed[2].setStateVariable(true);
    for (const auto& cascade : {gliding, mixed})
        EXPECT_LT(LargestDifference(AsCascade(cascade, noise, 512), OneByOne(cascade, noise)), 1e-5);
}

TEST(FilterCascades, TwoChannelsSideBySideSoundAsEachAlone) {
    const std::vector<float> left = kwctest::WhiteNoise(9000, 0.5f, 31);
    const std::vector<float> right = kwctest::Sine(440.0, kRate, 9000, 0.5f);
    constexpr std::size_t kBlock = 1000;
    // Different frequencies on the two sides, and on the right a glide that
    // starts halfway, so both roads are taken.
    auto glideHalfway = [](std::vector<dsp::fNotch>& cascade, std::size_t at) {
        // The change must land on a block boundary, here sample 4000. It is applied to both `b`
        // and its twin before that block is processed; otherwise the two would no longer be
        // comparable.
        if (at != 4 * kBlock) return;
        cascade[0].setSmoothingTime(0.01f);
        cascade[0].Setup(kRate, 900.0f, -12.0f, 720.0f, 0.1f, 0.1f);
    };
    for (bool stateVariable : {false, true}) {
        // The twins are copied before any sound is processed, so each pair starts with the same
        // coefficients and state.
        auto a = NotchCascade(300.0f, stateVariable), aloneA = a;
        auto b = NotchCascade(410.0f, stateVariable), aloneB = b;
        std::vector<float> outLeft(left.size()), outRight(right.size());
        std::vector<float> expectLeft(left.size()), expectRight(right.size());
        for (std::size_t at = 0; at < left.size(); at += kBlock) {
            glideHalfway(b, at);
            glideHalfway(aloneB, at);
            const float* ins[2] = {left.data() + at, right.data() + at};
            float* outs[2] = {outLeft.data() + at, outRight.data() + at};
            // One section count serves both channels, so the two cascades must be equally long.
            dsp::FilterSection::ProcessCascades(a.data(), b.data(), a.size(), ins, outs, kBlock);
            dsp::FilterSection::ProcessCascade(aloneA.data(), aloneA.size(), ins[0], expectLeft.data() + at, kBlock);
            dsp::FilterSection::ProcessCascade(aloneB.data(), aloneB.size(), ins[1], expectRight.data() + at, kBlock);
        }
        // Equality is exact: pairing the channels may not alter even the rounding, including in
        // the block where just the right side glides.
        EXPECT_EQ(outLeft, expectLeft) << (stateVariable ? "state-variable" : "direct");
        EXPECT_EQ(outRight, expectRight) << (stateVariable ? "state-variable" : "direct");
    }
}

TEST(FilterCascades, ACascadeDrivenPastTheFloatRangeStartsAgain) {
    for (bool stateVariable : {false, true}) {
        // Three sections asked for 200 dB each, fed a sine of 1e30, aim far beyond the largest
        // float of about 3.4e38. The NaN at sample 100 adds a second way to spoil the state.
        std::vector<dsp::fPARA> boost(3);
        for (dsp::fPARA& section : boost) {
            section.setStateVariable(stateVariable);
            section.Setup(kRate, 1000.0f, 200.0f, 1.0f, 0.1f, 0.1f);
        }
        std::vector<float> loud = kwctest::Sine(1000.0, kRate, 2000, 1e30f);
        loud[100] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out(loud.size());
        dsp::FilterSection::ProcessCascade(boost.data(), boost.size(), loud.data(), out.data(), 2000);
        EXPECT_TRUE(kwctest::AllFinite(out));
        // There is deliberately no ClearState here, so the cascade must have recovered by itself.
        // A NaN left in the state would spoil the tone, which should gain 3 * 6 = 18 dB.
        for (dsp::fPARA& section : boost) section.Setup(kRate, 1000.0f, 6.0f, 1.0f, 0.1f, 0.1f);
        const std::vector<float> tone = kwctest::Sine(1000.0, kRate, 48000, 0.1f);
        std::vector<float> after(tone.size());
        dsp::FilterSection::ProcessCascade(boost.data(), boost.size(), tone.data(), after.data(), 48000);
        EXPECT_NEAR(kwctest::ToneGainDb(tone, after, 1000.0, kRate, 24000, 24000), 18.0, 0.1);
    }
}

} // namespace
