// The notch, peaking and shelf sections as their callers hear them: the gain
// a steady tone gets against what computeResponse says, in both forms; the
// notch's depth and width; glides, copies and clearing; frequencies outside
// (0, Nyquist).
#include "dsp/filters/FilterSections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

constexpr float kRate = 48000.0f;

std::vector<float> Filter(dsp::FilterSection& section, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = section.processOneSample(in[i]);
    return out;
}

// Gain of a steady tone, measured after the section has settled.
double MeasuredGainDb(dsp::FilterSection& section, double hz, float rate = kRate) {
    const std::size_t settle = static_cast<std::size_t>(rate), measure = static_cast<std::size_t>(rate / 2);
    const std::vector<float> in = kwctest::Sine(hz, rate, settle + measure, 0.25f);
    section.ClearState();
    return kwctest::ToneGainDb(in, Filter(section, in), hz, rate, settle, measure);
}

double ResponseDb(const dsp::FilterSection& section, double hz) {
    return 20.0 * std::log10(section.computeResponse(static_cast<float>(hz), 1.0f));
}

struct SectionCase {
    const char* name;
    std::function<std::unique_ptr<dsp::FilterSection>()> make;
    float hz;
    float gainDb;
    float q;
};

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
    EXPECT_GT(ResponseDb(gentle, 125.0), ResponseDb(low, 125.0) + 1.0);
    EXPECT_NEAR(ResponseDb(gentle, 500.0), -6.0, 0.1);
}

TEST(FilterSections, ANotchKeepsItsWidthAtEveryDepth) {
    for (float depth : {-3.0f, -24.0f, -96.0f}) {
        dsp::fNotch notch;
        notch.Setup(kRate, 1000.0f, depth, 30.0f, 0.1f, 0.1f);
        EXPECT_NEAR(MeasuredGainDb(notch, 1000.0), depth, depth < -40.0f ? 2.0 : 0.1) << depth << " dB";
        for (double away : {500.0, 2000.0}) EXPECT_NEAR(MeasuredGainDb(notch, away), 0.0, 0.02) << depth << " dB";
        // A deep notch is 3 dB down at the edges of a bandwidth of f / Q, and
        // no deeper notch reaches further out.
        if (depth <= -24.0f) {
            EXPECT_NEAR(ResponseDb(notch, 1000.0 * (1.0 + 0.5 / 30.0)), -3.0, 0.1) << depth << " dB";
        }
        EXPECT_GT(ResponseDb(notch, 1000.0 * (1.0 + 2.0 / 30.0)), -0.3) << depth << " dB";
    }
}

TEST(FilterSections, QIsKeptWithinTheSectionsRange) {
    dsp::fNotch sharpest, asked;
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
    atNyquist.Setup(kRate, kRate / 2.0f, -20.0f, 720.0f, 0.1f, 0.1f);
    below.Setup(kRate, 0.49f * kRate, -20.0f, 720.0f, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(atNyquist.computeResponse(0.49f * kRate, 1.0f), below.computeResponse(0.49f * kRate, 1.0f));
    // No rate leaves the section as it was.
    dsp::fNotch unset;
    unset.Setup(0.0f, 1000.0f, -20.0f, 720.0f, 0.1f, 0.1f);
    EXPECT_EQ(Filter(unset, noise), noise);
}

TEST(FilterSections, UnsetClearedAndDisabledSectionsPassSoundUnchanged) {
    const std::vector<float> noise = kwctest::WhiteNoise(2048, 0.5f, 5);
    dsp::fPARA fresh;
    EXPECT_EQ(Filter(fresh, noise), noise);
    EXPECT_EQ(fresh.computeResponse(1000.0f, 0.7f), 0.7f);

    dsp::fPARA disabled;
    disabled.Setup(kRate, 1000.0f, 12.0f, 1.0f, 0.1f, 0.1f);
    disabled.disable();
    EXPECT_EQ(Filter(disabled, noise), noise);
    EXPECT_EQ(disabled.computeResponse(1000.0f, 0.7f), 0.7f);
    disabled.enable();
    EXPECT_NE(Filter(disabled, noise), noise);

    dsp::fPARA cleared;
    cleared.Setup(kRate, 1000.0f, 12.0f, 1.0f, 0.1f, 0.1f);
    Filter(cleared, noise);
    cleared.ClearCoefficients();
    EXPECT_EQ(Filter(cleared, noise), noise);
    EXPECT_EQ(cleared.computeResponse(1000.0f, 1.0f), 1.0f);
}

TEST(FilterSections, SetupGlidesOverTheSmoothingTime) {
    constexpr float kSeconds = 0.01f;
    const int glide = static_cast<int>(kSeconds * kRate);
    const std::vector<float> tone = kwctest::Sine(1000.0, kRate, 4 * glide, 0.5f);
    for (bool stateVariable : {false, true}) {
        dsp::fPARA section;
        section.setStateVariable(stateVariable);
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
        EXPECT_LT(largestStep, 0.07);
        const double early = kwctest::ToneAmplitude(out, 1000.0, kRate, 0, glide / 4);
        const double late = kwctest::ToneAmplitude(out, 1000.0, kRate, 3 * glide, glide);
        EXPECT_GT(kwctest::ToDecibels(early / 0.5), -10.0);
        EXPECT_NEAR(kwctest::ToDecibels(late / 0.5), -20.0, 0.5);
    }
    dsp::fPARA ended;
    ended.setSmoothingTime(kSeconds);
    ended.Setup(kRate, 1000.0f, -20.0f, 2.0f, 0.1f, 0.1f);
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
        EXPECT_GT(kwctest::Peak(Filter(notch, silence)), 1e-4);
        notch.ClearState();
        EXPECT_EQ(kwctest::Peak(Filter(notch, silence)), 0.0);
    }
}

} // namespace
