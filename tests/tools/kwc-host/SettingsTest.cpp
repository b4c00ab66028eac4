// Settings from the command line: values in a parameter's own units, and
// normalized values passed on as they stand.
#include "Settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ComponentLookup.h"
#include "library/Library.h"

namespace {

class KwcHostSettings : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }

    // Uses EXPECT because ASSERT returns without a value and would not compile in a function that
    // returns one.
    kwc::AudioFilterPtr Make(const char* name) {
        std::string error;
        kwc::AudioFilterPtr c = kwchost::CreateComponent(name, error);
        EXPECT_TRUE(c) << error;
        if (c) c->SetSampleRate(48000.0f);
        return c;
    }
    // GetParameter gives the normalized value; converting it back lets the tests compare in units
    // such as milliseconds or dB.
    static float Own(kwc::AudioFilter& c, int index) {
        return c.GetParameterInfo(index)->FromNormalized(c.GetParameter(index));
    }
};

TEST_F(KwcHostSettings, ValuesInTheParametersOwnUnits) {
    struct Case {
        const char* component;
        const char* setting;
        int index;
        float expected;
    };
    // 250 ms and 0.25 s must land on the same 250, names match in any case, and an index works as
    // well as a name: "5" and "Input Gain" are the same parameter. A number without a unit is
    // taken in the parameter's own.
    const Case cases[] = {
        {"Dynamics", "Level Detector - Attack Time=250 ms", 0, 250.0f},
        {"Dynamics", "level detector - attack time=0.25 s", 0, 250.0f},
        {"Dynamics", "5=-3", 5, -3.0f},
        {"Dynamics", "Input Gain=+6 dB", 5, 6.0f},
        {"ParametricEQ", "EQ Band 1 Center Frequency=1 kHz", 4, 1000.0f},
        {"ParametricEQ", "EQ Band 1 Center Frequency=440", 4, 440.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        auto component = Make(c.component);
        ASSERT_NO_THROW(kwchost::ApplySettings(*component, {{"--value", c.setting}}));
        // The tolerance grows with the value, since each one passes through a normalized float:
        // 0.25 for 250 ms, 0.003 for -3 dB.
        EXPECT_NEAR(Own(*component, c.index), c.expected, 1e-3 * std::max(1.0f, std::fabs(c.expected)));
    }
}

TEST_F(KwcHostSettings, RefusesValuesItCannotPlace) {
    auto dynamics = Make("Dynamics");
    // In order: too large, the wrong unit, not a number, an unknown name, an unknown index, no
    // name, and no value.
    for (const char* bad : {"Input Gain=100", "Input Gain=-6 Hz", "Input Gain=loud", "No Such Thing=1", "99=1",
                            "=3", "Input Gain"}) {
        EXPECT_THROW(kwchost::ApplySettings(*dynamics, {{"--value", bad}}), std::exception) << bad;
    }
    EXPECT_THROW(kwchost::ApplySettings(*dynamics, {{"--set", "0=nan"}}), std::exception);
    // --set takes only an index, so a name that --value accepts is refused here.
    EXPECT_THROW(kwchost::ApplySettings(*dynamics, {{"--set", "Input Gain=0.5"}}), std::exception);
}

// Normalized values beyond 0..1 reach the components that take them as they
// stand (here Center Channel Extractor's FFT size).
TEST_F(KwcHostSettings, NormalizedValuesOutsideZeroToOneArePassedOn) {
    auto extractor = Make("CenterChannelExtract");
    ASSERT_NO_THROW(kwchost::ApplySettings(*extractor, {{"--set", "15=8"}}));
    // Exact equality shows that the 8 was neither clamped to 1 nor rescaled.
    EXPECT_EQ(extractor->GetParameter(15), 8.0f);
}

} // namespace
