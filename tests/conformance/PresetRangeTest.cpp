// The outcome every component shares: a factory preset index beyond the
// table is ignored. The saved settings and every parameter stay as they were.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "ConformanceFixture.h"
#include "library/Library.h"

namespace {

using kwctest::ComponentTypeInfo;

class PresetRangeConformance : public ::testing::TestWithParam<const ComponentTypeInfo*> {
public:
    static void SetUpTestSuite() { kwc::Initialize(); }
    static void TearDownTestSuite() { kwc::Terminate(); }
};

TEST_P(PresetRangeConformance, OutOfRangeFactoryPresetsLeaveTheSettingsUnchanged) {
    kwc::AudioFilterPtr c = kwctest::PreparedInstance(*GetParam(), 44100.0f, 2);
    ASSERT_TRUE(c);
    // Settings that are neither the defaults nor a preset, so that a reset
    // to either would show.
    const int presets = c->GetNumFactoryPresets();
    if (presets > 0) c->SetFactoryPreset(presets - 1);
    std::mt19937 random(48);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < c->GetParameterCount(); ++i)
        if (auto info = c->GetParameterInfo(i); info && info->CanBeAutomated()) c->SetParameterAutomated(i, unit(random));

    kwc::PresetData before;
    ASSERT_TRUE(c->SaveSettings(before));
    std::vector<float> parameters;
    for (int i = 0; i < c->GetParameterCount(); ++i) parameters.push_back(c->GetParameter(i));

    for (int index : {presets, presets + 1, -1, INT_MIN, INT_MAX}) {
        c->SetFactoryPreset(index);
        kwc::PresetData after;
        ASSERT_TRUE(c->SaveSettings(after));
        EXPECT_TRUE(after == before) << "preset " << index << " of " << presets << " changed the saved settings";
        for (int i = 0; i < c->GetParameterCount(); ++i)
            EXPECT_EQ(c->GetParameter(i), parameters[static_cast<std::size_t>(i)])
                << "preset " << index << " of " << presets << " moved parameter " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllComponents, PresetRangeConformance,
                         ::testing::ValuesIn(kwctest::CreatableTypes(kwctest::Road::kAny)), kwctest::TypeName);

} // namespace
