// The volume envelope base, through both envelopes: where logical keyframes
// land in samples, the curve the host hands back, evaluation across block
// boundaries, the settings format and its round trip, malformed settings,
// copying, the splines switch and the level texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "components/amplitude/FadeEnvelope.h"
#include "components/amplitude/GainEnvelope.h"
#include "framework/LogicalKeyframes.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "tests/components/amplitude/EnvelopeTestSupport.h"
#include "zorcore/Strings.h"
#include "support/Deadline.h"

namespace {

using kwc::Keyframe;
using kwc::KeyframeSet;
using kwc::LogicalKeyframe;
using kwc::PresetData;
using kwc::components::FadeEnvelope;
using kwc::components::GainEnvelope;
using kwc::components::VolumeEnvelope;
using kwctest::CurvePoints;
using kwctest::EnvelopeSettings;
using kwctest::MakeEnvelope;
using kwctest::StoredKeyframes;
using Points = std::vector<std::pair<std::int64_t, float>>;
using Logical = std::vector<LogicalKeyframe>;

// Both envelopes are driven through two forms of one curve: logical keyframes, with positions 0 to
// 1 across the selection, and absolute keyframes at sample positions, which Process evaluates.
// Settings store the logical form, and loading places it on the current selection; a curve drawn
// by the host goes the other way. After a changed selection the curve is rebuilt with
// UpdateAbsoluteKeyframes. The two constants below stand for input that can be neither placed nor
// played and that loading and drawing have to keep out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Times are absolute samples, not offsets into the selection: the middle of a selection that
// starts at 1000 and is 1000 long is drawn at 1500.
KeyframeSet Drawn(const Points& points) {
    KeyframeSet set;
    for (const auto& [t, v] : points) set.insert(Keyframe(t, v, false, false));
    return set;
}

// ---------------------------------------------------------------------------
// From logical keyframes to samples and back

TEST(VolumeEnvelope, LogicalKeyframesLandOnSamplesOfTheSelection) {
    struct Case {
        const char* what;
        double left, duration;
        std::vector<float> keyframes;
        Points curve;
    };
    // Keyframes are placed in list order at left + round(position * duration). With left 1000 and
    // duration 10, position 0.5 takes 1005; 0.54 gives 5.4, rounds to the same sample and moves to
    // 1006; 0.52 finds both taken and is dropped. A duration that is 0, negative or not finite
    // puts the whole list on the left edge, where two keyframes at most survive.
    const Case cases[] = {
        {"two on one sample: the second moves on", 1000, 10, {0.5f, 0.2f, 0.54f, 0.4f}, {{1005, 0.2f}, {1006, 0.4f}}},
        {"a third on a taken sample is dropped",
         1000,
         10,
         {0.5f, 0.2f, 0.54f, 0.4f, 0.52f, 0.9f},
         {{1005, 0.2f}, {1006, 0.4f}}},
        {"no length: all at the start, one moved, the rest dropped",
         500,
         0,
         {0.0f, 0.1f, 0.5f, 0.6f, 1.0f, 0.9f},
         {{500, 0.1f}, {501, 0.6f}}},
        {"rounded to the nearest sample", 0, 1000, {0.0f, 0.0f, 0.2506f, 0.5f, 1.0f, 1.0f},
         {{0, 0.0f}, {251, 0.5f}, {1000, 1.0f}}},
        {"a selection that is not finite counts as empty at 0", kNaN, kInf, {0.0f, 0.3f, 1.0f, 0.7f},
         {{0, 0.3f}, {1, 0.7f}}},
        {"a negative length spans nothing", 100, -50, {0.0f, 0.3f, 1.0f, 0.7f}, {{100, 0.3f}, {101, 0.7f}}},
    };
    for (const Case& c : cases) {
        auto e = MakeEnvelope<FadeEnvelope>(c.left, c.duration);
        ASSERT_TRUE(e->LoadSettings(EnvelopeSettings(c.keyframes)));
        EXPECT_EQ(CurvePoints(*e), c.curve) << c.what;
        // The logical form stays as loaded, whatever the selection made of it.
        EXPECT_EQ(StoredKeyframes(*e), kwc::ReadLogicalKeyframes(c.keyframes)) << c.what;
    }
}

TEST(VolumeEnvelope, TheCurveFollowsTheSelectionWhenRebuilt) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(2); // Linear Fade Out
    EXPECT_EQ(CurvePoints(*e), (Points{{0, 1.0f}, {1000, 0.0f}}));
    e->SetSelectionLeft(48000.0);
    e->SetCurrentDuration(24000.0);
    // Places the stored positions 0 and 1 on the new selection, at 48000 + 0 and 48000 + 24000;
    // the preset need not be loaded again.
    e->UpdateAbsoluteKeyframes();
    EXPECT_EQ(CurvePoints(*e), (Points{{48000, 1.0f}, {72000, 0.0f}}));
    const std::vector<float> gain = kwctest::SelectionGain(*e);
    EXPECT_EQ(gain.front(), 1.0f);
    EXPECT_NEAR(gain[12000], 0.5f, 1e-6);
    EXPECT_EQ(gain.back(), 0.0f);

    e->ResetKeyframes();
    EXPECT_TRUE(CurvePoints(*e).empty());
    EXPECT_TRUE(StoredKeyframes(*e).empty());
    e->SetDefaultValue(0.5f);
    for (float g : kwctest::SelectionGain(*e)) ASSERT_EQ(g, 0.5f);
    // A default without a finite gain is refused.
    for (float bad : {kNaN, kInf, -kInf}) e->SetDefaultValue(bad);
    EXPECT_EQ(e->GetDefaultValue(), 0.5f);
}

TEST(VolumeEnvelope, ACurveFromTheHostBecomesTheLogicalForm) {
    struct Case {
        const char* what;
        double duration;
        Points drawn;
        Logical logical;
    };
    const Logical preset = {{0.0f, 0.0f}, {1.0f, 1.0f}}; // Linear Fade In, loaded first
    // Positions are (sample - left) / duration, so 1500 with left 1000 and duration 1000 becomes
    // 0.5. Samples 100 and 500 both map to position 0, and the one nearer the selection, with
    // value 0.1, is kept; 2600 is saved at 1. Without a duration there is nothing to divide by, so
    // the preset's logical form remains.
    const Case cases[] = {
        {"within the selection", 1000, {{1000, 0.2f}, {1500, 0.8f}, {2000, 0.4f}},
         {{0.0f, 0.2f}, {0.5f, 0.8f}, {1.0f, 0.4f}}},
        {"beyond its ends: saved at the edges", 1000, {{100, 0.9f}, {500, 0.1f}, {1500, 0.8f}, {2600, 0.3f}},
         {{0.0f, 0.1f}, {0.5f, 0.8f}, {1.0f, 0.3f}}},
        {"no selection length: the logical form stays", 0, {{1000, 0.2f}, {1500, 0.8f}}, preset},
    };
    for (const Case& c : cases) {
        auto e = MakeEnvelope<FadeEnvelope>(1000.0, c.duration);
        e->SetFactoryPreset(1);
        e->SetKeyframes(Drawn(c.drawn));
        // The playing curve keeps the drawn samples, even those outside the selection; moving to
        // the edges concerns the saved form alone.
        EXPECT_EQ(CurvePoints(*e), c.drawn) << c.what;
        EXPECT_EQ(StoredKeyframes(*e), c.logical) << c.what;
    }

    // A value without a finite gain refuses the whole curve.
    auto e = MakeEnvelope<GainEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(7);
    const Points before = CurvePoints(*e);
    const Logical stored = StoredKeyframes(*e);
    // 1e30 is itself finite, but the gain derived from it is not, so it is the gain that has to be
    // tested. The valid keyframe at 0 must not be applied either.
    for (float bad : {kNaN, kInf, 1e30f}) {
        e->SetKeyframes(Drawn({{0, 0.5f}, {500, bad}}));
        EXPECT_EQ(CurvePoints(*e), before) << bad;
        EXPECT_EQ(StoredKeyframes(*e), stored) << bad;
    }
}

// ---------------------------------------------------------------------------
// Processing

TEST(VolumeEnvelope, BlocksJoinWithoutAStepWhateverTheirSize) {
    struct Case {
        bool gain;
        int preset;
    };
    const double duration = 20000.0;
    for (const Case c : {Case{false, 1}, Case{false, 3}, Case{false, 8}, Case{false, 12}, Case{true, 4}, Case{true, 6},
                         Case{true, 7}}) {
        // The return type is spelled out because the branches return pointers to different
        // classes, from which a lambda cannot deduce one type.
        auto make = [&]() -> kwc::AudioFilterPtr {
            if (c.gain) {
                auto e = MakeEnvelope<GainEnvelope>(3000.0, duration);
                e->SetFactoryPreset(c.preset);
                return e;
            }
            auto e = MakeEnvelope<FadeEnvelope>(3000.0, duration);
            e->SetFactoryPreset(c.preset);
            return e;
        };
        auto reference = make();
        const std::vector<float> whole = kwctest::SelectionGain(*reference, static_cast<int>(duration) + 1);
        // The steepest change between neighbouring samples of the undivided run limits what a
        // block boundary may show; a larger jump would be a seam and not part of the curve.
        double largestStep = 0.0;
        for (std::size_t i = 1; i < whole.size(); ++i) largestStep = std::max(largestStep, double(std::abs(whole[i] - whole[i - 1])));
        // A block of 1 makes each sample a boundary. The other sizes do not divide 20001, so their
        // last block is shorter, 3617 frames for 4096. A new envelope per size keeps the state of
        // one run out of the next.
        for (int block : {1, 17, 441, 4096}) {
            auto e = make();
            const std::vector<float> blocks = kwctest::SelectionGain(*e, block);
            ASSERT_EQ(blocks.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_NEAR(blocks[i], whole[i], 1e-6) << (c.gain ? "gain" : "fade") << " preset " << c.preset
                                                       << ", block " << block << ", sample " << i;
            for (std::size_t b = static_cast<std::size_t>(block); b < blocks.size(); b += static_cast<std::size_t>(block))
                ASSERT_LE(std::abs(blocks[b] - blocks[b - 1]), largestStep + 1e-6) << "boundary at " << b;
        }
    }
}

TEST(VolumeEnvelope, EveryChannelGetsTheSameGainAndNothingBeyondItsFrames) {
    for (int channels : {1, 2, 6, 32}) {
        auto e = MakeEnvelope<FadeEnvelope>(0.0, 4000.0, channels);
        e->SetFactoryPreset(11); // Pulse
        kwctest::Channels in;
        for (int c = 0; c < channels; ++c) in.push_back(kwctest::WhiteNoise(4001, 0.5f, 10 + c));
        const kwctest::Channels out = kwctest::ProcessBlocks(*e, in, 300, 0);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(channels));
        // Measured with the same block size of 300 as the run above, so the products can be
        // compared exactly and not within a tolerance.
        const std::vector<float> gain = kwctest::SelectionGain(*e, 300);
        for (int c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < gain.size(); ++i)
                ASSERT_EQ(out[c][i], gain[i] * in[c][i]) << channels << " channels, channel " << c << ", sample " << i;
    }
}

TEST(VolumeEnvelope, ProcessEvaluatesTheStretchTheHostPositioned) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(1);
    std::vector<float> ones(2000, 1.0f), left(2000), right(2000);
    float* in[] = {ones.data(), ones.data()};
    float* out[] = {left.data(), right.data()};
    // Process reads the position but does not advance it, so the caller sets it before a block
    // that is to continue the curve. On a fade from 0 to 1 over 1000 samples, offset 500 gives
    // 0.5.
    e->SetCurrentOffset(500);
    e->Process(in, out, 10);
    EXPECT_EQ(left[0], 0.5f);
    // Without a new position the same stretch again.
    std::fill(left.begin(), left.end(), -1.0f);
    e->Process(in, out, 10);
    EXPECT_EQ(left[0], 0.5f);
    // A longer block than any before, then a shorter one, then nothing at all.
    e->SetCurrentOffset(0);
    // Twice as long as the curve: sample 250 lies on the ramp at 0.25, and past the last keyframe
    // at 1000 its value of 1 holds.
    e->Process(in, out, 2000);
    EXPECT_EQ(left[1999], 1.0f);
    EXPECT_NEAR(left[250], 0.25f, 1e-6);
    std::fill(left.begin(), left.end(), -1.0f);
    // The call before handled 2000 frames; the marker -1 in left[3] shows that writing now stops
    // after the three requested. Counts of 0 and -5 must leave it alone as well.
    e->Process(in, out, 3);
    EXPECT_EQ(left[3], -1.0f);
    e->Process(in, out, 0);
    e->Process(in, out, -5);
    EXPECT_EQ(left[3], -1.0f);
    // In place, and a channel without input comes out silent.
    std::vector<float> buffer(100, 2.0f);
    float* inPlace[] = {buffer.data(), nullptr};
    float* outPlace[] = {buffer.data(), right.data()};
    e->SetCurrentOffset(500);
    e->Process(inPlace, outPlace, 100);
    EXPECT_EQ(buffer[0], 1.0f);
    EXPECT_EQ(right[0], 0.0f);
}

// ---------------------------------------------------------------------------
// Settings

TEST(VolumeEnvelope, SettingsHoldTheDefaultTheSwitchAndTheKeyframes) {
    auto e = MakeEnvelope<GainEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(4);
    const PresetData saved = kwctest::Saved(*e);
    EXPECT_EQ(saved.GetVersion(), 1.0f);
    EXPECT_EQ(saved.GetPresetType(), zoraudiofilterhost::kPresetTypeCustom);
    EXPECT_TRUE(saved.GetParamList().empty());
    const auto* list = saved.GetCustomDataSection();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Size(), 3u);
    float defaultValue = 0.0f;
    bool splines = false;
    std::vector<float> keyframes;
    ASSERT_TRUE(list->GetFloat("DefaultValue", defaultValue));
    ASSERT_TRUE(list->GetBool("Splines", splines));
    ASSERT_TRUE(list->GetFloatVector("LogicalKeyframes", keyframes));
    EXPECT_EQ(defaultValue, 0.65f);
    EXPECT_TRUE(splines);
    // The gain envelope saves its keyframes as amplification factors, not fader positions: the
    // peak of 4.7526875 is about +13.5 dB.
    EXPECT_EQ(keyframes, (std::vector<float>{0.0f, 0.0f, 0.5f, 4.7526875f, 1.0f, 0.0f}));

    auto fade = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    fade->SetFactoryPreset(7); // Smooth Ends
    float fadeDefault = 0.0f;
    ASSERT_TRUE(kwctest::Saved(*fade).GetCustomDataSection()->GetFloat("DefaultValue", fadeDefault));
    EXPECT_EQ(fadeDefault, 1.0f);
    EXPECT_EQ(StoredKeyframes(*fade), (Logical{{0.0f, 0.0f}, {0.01f, 1.0f}, {0.99f, 1.0f}, {1.0f, 0.0f}}));
}

// The states a user reaches: every preset of both envelopes, and curves
// drawn by the host with the splines switch either way.
struct UserState {
    std::function<kwc::AudioFilterPtr(double, double)> make;
    // The host draws fader positions; saved as amplification factors they
    // come back within float rounding, not bit for bit (and silence comes
    // back as -300 dB).
    bool drawnOnFaderScale;
};

// The order gives the number in a failure message its meaning: states 0 to 10 are the gain
// presets, 11 to 24 the fade presets, 25 and 26 the drawn gain and fade curves without splines, 27
// and 28 the same two with splines. The lambdas hold p and splines by value because they run after
// the loops have ended.
std::vector<UserState> UserStates() {
    std::vector<UserState> states;
    for (int p = 0; p < 11; ++p)
        states.push_back({[p](double left, double length) {
                              auto e = MakeEnvelope<GainEnvelope>(left, length);
                              e->SetFactoryPreset(p);
                              return kwc::AudioFilterPtr(e);
                          },
                          false});
    for (int p = 0; p < 14; ++p)
        states.push_back({[p](double left, double length) {
                              auto e = MakeEnvelope<FadeEnvelope>(left, length);
                              e->SetFactoryPreset(p);
                              return kwc::AudioFilterPtr(e);
                          },
                          false});
    for (bool splines : {false, true}) {
        states.push_back({[splines](double left, double length) {
                              auto e = MakeEnvelope<GainEnvelope>(left, length);
                              const auto l = static_cast<std::int64_t>(left);
                              // Drawn keyframes need absolute samples, hence the integer left
                              // edge. The points stay inside the 10000 samples these states are
                              // used with, so none moves to an edge when saved. The last one, at
                              // 0, is the silence that returns as -300 dB.
                              e->SetKeyframes(Drawn({{l + 10, 0.2f}, {l + 3000, 1.1f}, {l + 4000, 0.65f}, {l + 9000, 0.0f}}));
                              e->SetSplines(splines);
                              return kwc::AudioFilterPtr(e);
                          },
                          true});
        states.push_back({[splines](double left, double length) {
                              auto e = MakeEnvelope<FadeEnvelope>(left, length);
                              const auto l = static_cast<std::int64_t>(left);
                              // 1234 / 10000 has no exact float, yet rounding to the nearest
                              // sample leads back to 1234, so this curve can be compared bit for
                              // bit after a reload.
                              e->SetKeyframes(Drawn({{l, 1.0f}, {l + 1234, 0.3f}, {l + 5000, 0.9f}, {l + 9999, 0.1f}}));
                              e->SetSplines(splines);
                              return kwc::AudioFilterPtr(e);
                          },
                          false});
    }
    return states;
}

// A fresh envelope of the same type with the saved settings, as when a
// project is reopened.
kwc::AudioFilterPtr Reopened(const kwc::AudioFilter& source, const PresetData& saved) {
    // Created through the identifier, as the concrete class is not known here. The selection is in
    // place before the settings arrive, since loading turns positions 0 to 1 into samples of it.
    auto target = kwctest::Create(source.GetComponentID());
    target->SetSampleRate(kwctest::kEnvelopeRate);
    target->SetSelectionLeft(source.GetSelectionLeft());
    target->SetCurrentDuration(source.GetCurrentDuration());
    target->Resume();
    target->StartLoadingSettings();
    EXPECT_TRUE(target->LoadSettings(saved));
    target->FinishLoadingSettings(true);
    return target;
}

TEST(VolumeEnvelope, SettingsRoundTripReproducesTheOutputSampleForSample) {
    const double left = 2500.0, length = 10000.0;
    const auto noise = kwctest::WhiteNoise(static_cast<std::size_t>(length) + 1, 0.5f, 21);
    const auto states = UserStates();
    for (std::size_t s = 0; s < states.size(); ++s) {
        auto source = states[s].make(left, length);
        const PresetData saved = kwctest::Saved(*source);
        auto target = Reopened(*source, saved);
        EXPECT_TRUE(kwctest::Saved(*target) == saved) << "state " << s;
        EXPECT_EQ(target->GetParameter(VolumeEnvelope::kSplinesIndex), source->GetParameter(VolumeEnvelope::kSplinesIndex))
            << "state " << s;
        const auto expected = kwctest::ProcessBlocks(*source, {noise, noise}, 1024, 2500);
        const auto actual = kwctest::ProcessBlocks(*target, {noise, noise}, 1024, 2500);
        if (!states[s].drawnOnFaderScale) {
            EXPECT_EQ(actual, expected) << "state " << s;
            continue;
        }
        // Within a thousandth of a decibel, or 140 dB below full scale.
        for (std::size_t i = 0; i < noise.size(); ++i)
            ASSERT_NEAR(actual[0][i], expected[0][i], 1e-4 * std::abs(expected[0][i]) + 1e-7)
                << "state " << s << " at " << i;
        // From then on the saved settings are what plays.
        auto again = Reopened(*target, kwctest::Saved(*target));
        // Converting to factors and back costs accuracy once; a second reload must then match
        // exactly, here even with blocks of 333 frames where the first run used 1024.
        EXPECT_EQ(kwctest::ProcessBlocks(*again, {noise, noise}, 333, 2500), actual) << "state " << s;
    }
}

TEST(VolumeEnvelope, AFactoryPresetIsFoundByItsName) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    PresetData byName;
    byName.SetVersion(1.0f);
    byName.SetPresetType(zoraudiofilterhost::kPresetTypeFactory);
    byName.SetFactoryPresetName(e->GetFactoryPresetName(2));
    ASSERT_TRUE(e->LoadSettings(byName));
    EXPECT_EQ(CurvePoints(*e), (Points{{0, 1.0f}, {1000, 0.0f}}));
    // The beginning of a name is not enough: the preset loaded above is Linear Fade Out. A failed
    // lookup leaves the curve as it was.
    byName.SetFactoryPresetName(zorcore::AsciiToUTF16("Linear Fade"));
    EXPECT_FALSE(e->LoadSettings(byName));
    EXPECT_EQ(CurvePoints(*e), (Points{{0, 1.0f}, {1000, 0.0f}}));
}

// ---------------------------------------------------------------------------
// Malformed settings

TEST(VolumeEnvelope, MalformedSettingsAreCleanedKeyByKey) {
    using Keys = std::vector<float>;
    // Starting from Smooth Fade In: (0.25, 0), (0.75, 1), splines on, default 1.
    const Logical smoothFadeIn = {{0.25f, 0.0f}, {0.75f, 1.0f}};
    struct Case {
        const char* what;
        std::function<void(zorcore::proplist::PropList&)> fill;
        Logical keyframes;
        bool splines;
        float defaultValue;
    };
    // A key that fill does not write is absent, and the preset's value stays. An absent keyframe
    // list therefore keeps the curve, while one that is present but empty clears it.
    const Case cases[] = {
        {"no keys at all", [](auto&) {}, smoothFadeIn, true, 1.0f},
        {"only the switch", [](auto& l) { l.SetBool("Splines", false); }, smoothFadeIn, false, 1.0f},
        {"only the default", [](auto& l) { l.SetFloat("DefaultValue", 0.5f); }, smoothFadeIn, true, 0.5f},
        {"keys of another type count as absent",
         [](auto& l) {
             // If converted, the last two would switch the splines off and set the default to 0;
             // the expected values show that they are not.
             l.SetDouble("LogicalKeyframes", 0.5);
             l.SetInt32("Splines", 0);
             l.SetBool("DefaultValue", false);
         },
         smoothFadeIn, true, 1.0f},
        {"a default without a finite gain is ignored",
         [](auto& l) { l.SetFloat("DefaultValue", kNaN); }, smoothFadeIn, true, 1.0f},
        {"an empty list empties the curve", [](auto& l) { l.SetFloatVector("LogicalKeyframes", Keys{}); }, {}, true, 1.0f},
        {"an unpaired last value is ignored",
         [](auto& l) { l.SetFloatVector("LogicalKeyframes", Keys{0.0f, 0.5f, 1.0f, 0.25f, 0.5f}); },
         {{0.0f, 0.5f}, {1.0f, 0.25f}}, true, 1.0f},
        {"keyframes out of order keep it",
         [](auto& l) { l.SetFloatVector("LogicalKeyframes", Keys{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.2f}); },
         {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.2f}}, true, 1.0f},
        {"positions outside the selection move to its edges",
         [](auto& l) { l.SetFloatVector("LogicalKeyframes", Keys{-0.5f, 0.1f, 0.5f, 0.2f, 7.0f, 0.9f}); },
         {{0.0f, 0.1f}, {0.5f, 0.2f}, {1.0f, 0.9f}}, true, 1.0f},
        {"keyframes that are not finite are dropped",
         [](auto& l) {
             // Read in pairs: (NaN, 0.5), (0.5, inf), (0.25, 0.75) and (-inf, 1). One value that
             // is not finite drops its whole pair, so an infinite position is not moved to an edge
             // the way -0.5 and 7 are above.
             l.SetFloatVector("LogicalKeyframes", Keys{kNaN, 0.5f, 0.5f, kInf, 0.25f, 0.75f, -kInf, 1.0f});
         },
         {{0.25f, 0.75f}}, true, 1.0f},
    };
    for (const Case& c : cases) {
        auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
        e->SetFactoryPreset(3);
        // Counting starts after the preset, so its own announcement is left out. The load must
        // send one signal although it can change three values.
        int changes = 0;
        e->GetChangedSignal().connect([&] { ++changes; });
        PresetData preset = EnvelopeSettings({});
        c.fill(preset.EnsureCustomDataSection());
        ASSERT_TRUE(e->LoadSettings(preset)) << c.what;
        EXPECT_EQ(changes, 1) << c.what;
        EXPECT_EQ(StoredKeyframes(*e), c.keyframes) << c.what;
        EXPECT_EQ(e->GetSplines(), c.splines) << c.what;
        EXPECT_EQ(e->GetDefaultValue(), c.defaultValue) << c.what;
        // The curve is the one the cleaned keyframes describe, complete.
        Logical ascending = c.keyframes;
        // Settings keep the list order but the curve runs in time, so the comparison envelope gets
        // sorted keyframes: (1, 0), (0, 1), (0.5, 0.2) has to sound like (0, 1), (0.5, 0.2), (1,
        // 0).
        std::stable_sort(ascending.begin(), ascending.end(),
                         [](const auto& a, const auto& b) { return a.position < b.position; });
        auto clean = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
        clean->LoadSettings(EnvelopeSettings(kwc::FlattenLogicalKeyframes(ascending), c.splines, c.defaultValue));
        const auto gain = kwctest::SelectionGain(*e);
        EXPECT_TRUE(kwctest::AllFinite(gain)) << c.what;
        EXPECT_EQ(gain, kwctest::SelectionGain(*clean)) << c.what;
    }
    // Without a custom section at all: nothing changes, yet it is announced.
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(3);
    int changes = 0;
    e->GetChangedSignal().connect([&] { ++changes; });
    PresetData bare = EnvelopeSettings({});
    bare.RemoveCustomDataSection();
    const PresetData before = kwctest::Saved(*e);
    EXPECT_TRUE(e->LoadSettings(bare));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(kwctest::Saved(*e) == before);
}

TEST(VolumeEnvelope, SettingsOfAnotherKindAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        float version;
        int type;
    };
    // The keyframes, switch and default sent below are valid for this envelope, so version or type
    // is the reason to refuse. NaN compares equal to no number and therefore cannot match version
    // 1.
    const Case cases[] = {
        {"another version", 2.0f, zoraudiofilterhost::kPresetTypeCustom},
        {"a version that is no number", kNaN, zoraudiofilterhost::kPresetTypeCustom},
        {"a parameter list", 1.0f, zoraudiofilterhost::kPresetTypeParamList},
        {"a chunk", 1.0f, zoraudiofilterhost::kPresetTypeChunk},
        {"an unknown type", 1.0f, 9},
    };
    const auto noise = kwctest::WhiteNoise(4001, 0.5f, 5);
    for (const Case& c : cases) {
        auto e = MakeEnvelope<GainEnvelope>(0.0, 4000.0);
        e->SetFactoryPreset(7);
        const PresetData before = kwctest::Saved(*e);
        // Recorded before the attempt and rendered again after it, because the saved settings
        // could still match while the playing curve had been replaced.
        const auto output = kwctest::ProcessBlocks(*e, {noise, noise}, 512, 0);
        int changes = 0;
        e->GetChangedSignal().connect([&] { ++changes; });
        PresetData foreign = EnvelopeSettings(std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}, false, 0.1f, c.version);
        foreign.SetPresetType(c.type);
        foreign.SetParamList({1.0f});
        EXPECT_FALSE(e->LoadSettings(foreign)) << c.what;
        EXPECT_EQ(changes, 0) << c.what;
        EXPECT_TRUE(kwctest::Saved(*e) == before) << c.what;
        EXPECT_EQ(kwctest::ProcessBlocks(*e, {noise, noise}, 512, 0), output) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Copies, the switch, texts, announcements

TEST(VolumeEnvelope, ACloneSoundsAndSavesLikeTheOriginal) {
    const auto noise = kwctest::WhiteNoise(10001, 0.5f, 8);
    const auto states = UserStates();
    for (std::size_t s = 0; s < states.size(); ++s) {
        auto original = states[s].make(2500.0, 10000.0);
        original->SetCurrentOffset(2600);
        kwc::AudioFilterPtr copy = original->Clone();
        ASSERT_TRUE(copy) << "state " << s;
        copy->Resume();
        EXPECT_EQ(copy->GetSelectionLeft(), 2500.0);
        EXPECT_EQ(copy->GetCurrentDuration(), 10000.0);
        EXPECT_EQ(copy->GetCurrentOffset(), 2600);
        EXPECT_EQ(kwctest::ProcessBlocks(*copy, {noise, noise}, 700, 2500),
                  kwctest::ProcessBlocks(*original, {noise, noise}, 700, 2500))
            << "state " << s;
        EXPECT_EQ(CurvePoints(dynamic_cast<VolumeEnvelope&>(*copy)), CurvePoints(dynamic_cast<VolumeEnvelope&>(*original)));
    }
    // Without a selection length the copy still saves the original's curve.
    auto original = MakeEnvelope<FadeEnvelope>(0.0, 0.0);
    original->SetFactoryPreset(12);
    kwc::AudioFilterPtr copy = original->Clone();
    EXPECT_TRUE(kwctest::Saved(*copy) == kwctest::Saved(*original));
}

TEST(VolumeEnvelope, TheSplinesSwitchIsItsOneParameter) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 10000.0);
    e->SetFactoryPreset(8); // Keep Attack Only, straight segments
    ASSERT_EQ(e->GetParameterCount(), 1);
    const auto info = e->GetParameterInfo(VolumeEnvelope::kSplinesIndex);
    ASSERT_TRUE(info);
    EXPECT_EQ(zorcore::ToUTF8(info->GetName()), "Splines");
    EXPECT_FALSE(info->CanBeAutomated());
    EXPECT_EQ(e->GetParameter(VolumeEnvelope::kSplinesIndex), 0.0f);
    EXPECT_EQ(zorcore::ToUTF8(e->GetParameterString(VolumeEnvelope::kSplinesIndex)), "0.00");
    const auto straight = kwctest::SelectionGain(*e);

    // 0.7 switches on and 0.49, further down, switches off; the parameter then reads back as 1 or
    // 0, not as the value that was set.
    e->SetParameterAutomated(VolumeEnvelope::kSplinesIndex, 0.7f);
    EXPECT_TRUE(e->GetSplines());
    EXPECT_EQ(e->GetParameter(VolumeEnvelope::kSplinesIndex), 1.0f);
    EXPECT_EQ(zorcore::ToUTF8(e->GetParameterString(VolumeEnvelope::kSplinesIndex)), "1.00");
    const auto smooth = kwctest::SelectionGain(*e);
    // Sample 1000 is position 0.1, between the keyframes (0.08, 1) and (0.125, 0.45). Straight
    // segments give 1 - 0.55 * 200 / 450 there, about 0.756, and the spline has to differ from
    // that by more than 0.01.
    EXPECT_GT(std::abs(smooth[1000] - straight[1000]), 0.01f) << "the spline is heard";
    EXPECT_TRUE(StoredKeyframes(*e) == (Logical{{0.08f, 1.0f}, {0.125f, 0.45f}, {0.25f, 0.18f}, {0.675f, 0.0f}}));

    for (float value : {-0.5f, 0.49f}) {
        e->SetParameter(VolumeEnvelope::kSplinesIndex, value);
        EXPECT_FALSE(e->GetSplines()) << value;
        EXPECT_EQ(kwctest::SelectionGain(*e), straight) << value;
    }
    e->SetParameter(VolumeEnvelope::kSplinesIndex, 1.5f);
    EXPECT_TRUE(e->GetSplines());
    kwctest::ExpectBadParameterCallsChangeNothing(*e);
    EXPECT_TRUE(e->GetSplines());
    e->SetSplines(false);
    EXPECT_EQ(e->GetParameter(VolumeEnvelope::kSplinesIndex), 0.0f);
}

TEST(VolumeEnvelope, LevelTextsOfTheLinearAxis) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    struct Case {
        float value;
        const char* text;
    };
    // The percentage is value * 100 and the level 20 * log10(value). 1.3e-15 gives -297.7 dB,
    // while 1e-15, at -300 dB, already reads as minus infinity. A negative value has no logarithm:
    // it keeps its sign in the percentage and shows minus infinity as its level.
    for (const Case c : {Case{0.0f, "0.0% (-\u221e dB)"}, Case{1e-15f, "0.0% (-\u221e dB)"},
                         Case{1.3e-15f, "0.0% (-297.7 dB)"}, Case{-1.0f, "-100.0% (-\u221e dB)"},
                         Case{0.5f, "50.0% (-6.0 dB)"}, Case{1.0f, "100.0% (0.0 dB)"}, Case{2.0f, "200.0% (6.0 dB)"}})
        EXPECT_EQ(zorcore::ToUTF8(e->GetTooltipString(c.value)), c.text) << c.value;
}

TEST(VolumeEnvelope, APresetIsAnnouncedOnceAndOneOutsideTheTableDoesNothing) {
    auto e = MakeEnvelope<GainEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(5);
    int changes = 0;
    e->GetChangedSignal().connect([&] { ++changes; });
    e->SetFactoryPreset(8);
    EXPECT_EQ(changes, 1);
    const PresetData before = kwctest::Saved(*e);
    // The gain table ends at index 10, so 11 is the first index past it.
    for (int index : {11, 12, -1, std::numeric_limits<int>::min()}) e->SetFactoryPreset(index);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(kwctest::Saved(*e) == before);
}

TEST(VolumeEnvelope, TheHostMayChangeTheCurveWhileItIsProcessed) {
    // Fade shapes all lie within 0..1, so any curve the audio thread meets,
    // old, new or the spline between, keeps a constant 1 within 0..1.
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 48000.0);
    std::atomic<bool> done{false};
    // The thread uses e and done by reference, so it has to be joined before they leave scope.
    // Edits to the curve come from here; the audio side sets the offset and processes.
    std::thread host([&] {
        // Presets come in turn and the other edits fall on multiples of 3, 5 and 7, so they meet
        // in changing combinations. The first drawn point reaches 1950 at most and stays ahead of
        // the one at 24000.
        for (int round = 0; round < 200; ++round) {
            e->SetFactoryPreset(round % 14);
            if (round % 3 == 0) e->LoadSettings(kwctest::Saved(*e));
            if (round % 5 == 0) e->SetKeyframes(Drawn({{round * 10, 0.0f}, {24000, 1.0f}, {47000, 0.5f}}));
            if (round % 7 == 0) e->SetSplines(round % 2 == 0);
        }
        done = true;
    });
    std::vector<float> ones(512, 1.0f), left(512), right(512);
    float* in[] = {ones.data(), ones.data()};
    float* out[] = {left.data(), right.data()};
    std::int64_t offset = 0;
    // Asserted only once the host thread has ended, so a failure cannot
    // leave it running.
    std::size_t outside = 0;
    const kwctest::Deadline deadline;
    // Runs until the host has finished and at least 100 blocks are done, so a fast host thread
    // cannot end the loop after hardly any processing. The deadline ends it even if the host is
    // still busy.
    for (int blocks = 0; (!done || blocks < 100) && !deadline.Passed(); ++blocks) {
        e->SetCurrentOffset(offset);
        e->Process(in, out, 512);
        // Written as a negated range test so that NaN, for which both comparisons are false,
        // counts as outside too.
        for (float g : left) outside += !(g >= 0.0f && g <= 1.0f);
        // 512 does not divide 48000: after 94 blocks the offset wraps to 128, so the next pass has
        // its block boundaries at other samples.
        offset = (offset + 512) % 48000;
    }
    host.join();
    EXPECT_TRUE(done.load()) << "the host thread did not finish in time";
    EXPECT_EQ(outside, 0u) << "gains outside 0..1";
}

} // namespace
