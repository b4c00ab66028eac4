// Bus negotiation, parameter descriptions and the keyframe hook of the
// realtime component base.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterInfo.h"
#include "zorcore/Localizer.h"

namespace {

using namespace kwc;
using namespace kwc::components;
using namespace zormediatypes;

// Makes the protected parameter calls reachable from the tests and logs each channel announcement,
// so a test can check how often the hook ran as well as what it was told.
class RecordingComponent : public MultiChannelComponentBase {
public:
    explicit RecordingComponent(int maxChannels = 32)
        : MultiChannelComponentBase(u"test.multichannel", u"Multichannel", maxChannels) {}

    using MultiChannelComponentBase::AddParameterInfo;
    using MultiChannelComponentBase::ClearParameterInfos;
    using MultiChannelComponentBase::GetParameterInfos;

    std::vector<std::size_t> channelChanges;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override { channelChanges.push_back(channels); }
};

// Builds a description whose normalized 0 to 1 spans lo to hi in a straight line; with -60 and 0,
// a normalized 0.5 reads as -30. The caller gets the only reference, which the UseCount checks
// below depend on.
ParameterInfoPtr Linear(float lo, float hi, bool automatable = true) {
    return ParameterInfoPtr(new GenericParameterInfo(u"Gain", u"dB", zoraudiofilterhost::kParameterUnitDecibel, 0, lo,
                                                     hi, automatable, false, 1, 6));
}

// Gives n channels without speaker positions. It has the same count as a labelled layout but does
// not equal it, which lets the cases tell a comparison of counts from a comparison of layouts.
ChannelLayout Unlabelled(std::size_t n) { return ChannelLayout(n, kAudioChannelLabelUnlabeled); }

TEST(MultiChannelComponentBase, StartsAsStereoInStereoOut) {
    RecordingComponent c;
    ASSERT_EQ(c.GetInputBuses().size(), 1u);
    ASSERT_EQ(c.GetOutputBuses().size(), 1u);
    EXPECT_EQ(c.GetInputBuses()[0], AudioFilterBusDescription::CreateStereo(u"Stereo In", 0));
    EXPECT_EQ(c.GetOutputBuses()[0], AudioFilterBusDescription::CreateStereo(u"Stereo Out", 0));
    EXPECT_EQ(c.GetComponentID(), u"test.multichannel");
    EXPECT_EQ(c.GetDisplayName(), u"Multichannel");
    EXPECT_EQ(c.GetMaxChannels(), 32);
    EXPECT_TRUE(c.GetParameterInfos().empty());
    // The starting stereo buses are not announced. A call from the base constructor could not
    // reach this override anyway, so a derived class has to set itself up for two channels without
    // waiting for the hook.
    EXPECT_TRUE(c.channelChanges.empty());
}

// ---------------------------------------------------------------------------
// Bus negotiation

struct BusCase {
    // Becomes part of the generated test name, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* name;
    int maxChannels;
    std::vector<ChannelLayout> inputs;
    std::vector<ChannelLayout> outputs;
    // Expected outcome; no names means the configuration stays as it was.
    const char16_t* inName;
    const char16_t* outName;
    // The layout expected on both buses. Its size can differ from the announced count below: 33
    // channels on a maximum of 32 keep the layout of 33 but announce 1.
    ChannelLayout layout;
    std::size_t channels;
};

const ChannelLayout kMono = CreateMonoChannelLayout();
const ChannelLayout kStereo = CreateStereoChannelLayout();
const ChannelLayout kSurround = CreateChannelLayout(6);

class BusNegotiation : public testing::TestWithParam<BusCase> {};

// Runs one request against a fresh component. Buses are copied beforehand because a refused
// request has to leave them equal to what they were, not merely leave one bus on each side.
TEST_P(BusNegotiation, FollowsTheRule) {
    const BusCase& c = GetParam();
    RecordingComponent component(c.maxChannels);
    const auto inputsBefore = component.GetInputBuses();
    const auto outputsBefore = component.GetOutputBuses();
    component.RequestIOConfiguration(c.inputs, c.outputs);

    // A null name marks a refusal. Returning here also keeps the null pointer from reaching the
    // bus descriptions built further down.
    if (!c.inName) {
        EXPECT_EQ(component.GetInputBuses(), inputsBefore);
        EXPECT_EQ(component.GetOutputBuses(), outputsBefore);
        EXPECT_TRUE(component.channelChanges.empty());
        return;
    }
    ASSERT_EQ(component.GetInputBuses().size(), 1u);
    ASSERT_EQ(component.GetOutputBuses().size(), 1u);
    // Input and output are checked against the same layout, even where the request named two
    // different ones of equal length.
    EXPECT_EQ(component.GetInputBuses()[0], AudioFilterBusDescription(c.inName, c.layout, 0));
    EXPECT_EQ(component.GetOutputBuses()[0], AudioFilterBusDescription(c.outName, c.layout, 0));
    // The whole log is compared, so a second announcement for one request fails just like a wrong
    // count.
    EXPECT_EQ(component.channelChanges, std::vector<std::size_t>{c.channels});
}

// TwoOfTwo and the two cases with differing descriptions show what counts as the current
// configuration: both sides must match in layout, not only in length. Two unlabelled channels are
// therefore accepted on a stereo component and announced as 2. The closing lambda takes each test
// name from its case.
INSTANTIATE_TEST_SUITE_P(
    Requests, BusNegotiation,
    testing::Values(
        // Refused: not exactly one layout each way, different lengths, the current configuration, no channels.
        BusCase{"TwoInputs", 32, {kStereo, kStereo}, {kStereo}, nullptr, nullptr, {}, 0},
        BusCase{"NoInputs", 32, {}, {kMono}, nullptr, nullptr, {}, 0},
        BusCase{"TwoOutputs", 32, {kMono}, {kMono, kMono}, nullptr, nullptr, {}, 0},
        BusCase{"Nothing", 32, {}, {}, nullptr, nullptr, {}, 0},
        BusCase{"MonoInStereoOut", 32, {kMono}, {kStereo}, nullptr, nullptr, {}, 0},
        BusCase{"SurroundInStereoOut", 32, {kSurround}, {kStereo}, nullptr, nullptr, {}, 0},
        BusCase{"CurrentStereoAgain", 32, {kStereo}, {kStereo}, nullptr, nullptr, {}, 0},
        BusCase{"ZeroChannels", 32, {ChannelLayout()}, {ChannelLayout()}, nullptr, nullptr, {}, 0},
        // Accepted, named by channel count.
        BusCase{"Mono", 32, {kMono}, {kMono}, u"Mono In", u"Mono Out", kMono, 1},
        BusCase{"Surround", 32, {kSurround}, {kSurround}, u"Surround 5.1 In", u"Surround 5.1 Out", kSurround, 6},
        BusCase{"ThreeChannels", 32, {Unlabelled(3)}, {Unlabelled(3)}, u"Multichannel In", u"Multichannel Out",
                Unlabelled(3), 3},
        BusCase{"AtTheMaximum", 32, {Unlabelled(32)}, {Unlabelled(32)}, u"Multichannel In", u"Multichannel Out",
                Unlabelled(32), 32},
        BusCase{"TwoOfTwo", 2, {Unlabelled(2)}, {Unlabelled(2)}, u"Stereo In", u"Stereo Out", Unlabelled(2), 2},
        // Above the maximum: one channel, under the mono names, with the requested layout.
        BusCase{"EightOnAStereoComponent", 2, {Unlabelled(8)}, {Unlabelled(8)}, u"Mono In", u"Mono Out",
                Unlabelled(8), 1},
        BusCase{"OneAboveTheMaximum", 32, {Unlabelled(33)}, {Unlabelled(33)}, u"Mono In", u"Mono Out",
                Unlabelled(33), 1},
        BusCase{"SurroundOnAnEightChannelComponent", 8, {kSurround}, {kSurround}, u"Surround 5.1 In",
                u"Surround 5.1 Out", kSurround, 6},
        BusCase{"ThreeOnAStereoComponent", 2, {Unlabelled(3)}, {Unlabelled(3)}, u"Mono In", u"Mono Out",
                Unlabelled(3), 1},
        // The output takes the input layout when only the descriptions differ.
        BusCase{"OutputDescriptionsDiffer", 32, {kStereo},
                {ChannelLayout{kAudioChannelLabelLeftSurround, kAudioChannelLabelRightSurround}}, u"Stereo In",
                u"Stereo Out", kStereo, 2},
        BusCase{"InputDescriptionsDiffer", 32, {Unlabelled(2)}, {kStereo}, u"Stereo In", u"Stereo Out",
                Unlabelled(2), 2},
        // The maximum compares as unsigned: a negative one limits nothing.
        BusCase{"NegativeMaximum", -1, {kSurround}, {kSurround}, u"Surround 5.1 In", u"Surround 5.1 Out", kSurround,
                6}),
    [](const testing::TestParamInfo<BusCase>& info) { return std::string(info.param.name); });

// The component starts in stereo, so the first mono request is a change and logs 1. The repeat and
// the mismatched 6 to 1 request log nothing, while stereo and surround log 2 and 6.
TEST(BusNegotiation, EachAcceptedChangeCallsTheHookOnce) {
    RecordingComponent c(32);
    c.RequestIOConfiguration({kMono}, {kMono});
    c.RequestIOConfiguration({kMono}, {kMono}); // already so
    c.RequestIOConfiguration({kStereo}, {kStereo});
    c.RequestIOConfiguration({kSurround}, {kMono}); // refused
    c.RequestIOConfiguration({kSurround}, {kSurround});
    EXPECT_EQ(c.channelChanges, (std::vector<std::size_t>{1, 2, 6}));
    EXPECT_EQ(c.GetNumberOfInputChannels(), 6);
    EXPECT_EQ(c.GetNumberOfOutputChannels(), 6);
}

TEST(BusNegotiation, AnExtraBusMeansTheRequestIsNotYetSatisfied) {
    RecordingComponent c(32);
    // Stereo to stereo would normally be ignored as already in place. The second input bus makes
    // the current setup differ, so the request goes through and replaces the whole input list,
    // leaving one bus.
    c.AddInputBus(AudioFilterBusDescription::CreateMono(u"Side Chain", 1));
    c.RequestIOConfiguration({kStereo}, {kStereo});
    EXPECT_EQ(c.channelChanges, std::vector<std::size_t>{2});
    EXPECT_EQ(c.GetInputBuses().size(), 1u);
}

// Only two of the four names used here have a translation. The other two fall back to their plain
// English text, which shows that each name is looked up by its own key.
TEST(BusNegotiation, BusNamesGoThroughTheLocalizer) {
    zorcore::Localizer::Get().SetTranslation("Effects/MonoIn", u"Mono Eingang");
    zorcore::Localizer::Get().SetTranslation("Effects/MultiOut", u"Mehrkanal Aus");
    RecordingComponent c(32);
    c.RequestIOConfiguration({kMono}, {kMono});
    EXPECT_EQ(c.GetInputBuses()[0].GetName(), u"Mono Eingang");
    EXPECT_EQ(c.GetOutputBuses()[0].GetName(), u"Mono Out");
    c.RequestIOConfiguration({Unlabelled(4)}, {Unlabelled(4)});
    EXPECT_EQ(c.GetInputBuses()[0].GetName(), u"Multichannel In");
    EXPECT_EQ(c.GetOutputBuses()[0].GetName(), u"Mehrkanal Aus");
    // The localizer is shared by the whole process, so translations left behind would change the
    // bus names that other tests compare. The checks above are non-fatal, so a failed one still
    // gets here.
    zorcore::Localizer::Get().ClearTranslations();
}

// ---------------------------------------------------------------------------
// Parameter descriptions

TEST(ParameterDescriptions, TheFirstDescriptionOfAnIndexStays) {
    // The counts at the end tell who holds what: the stored description has this local pointer and
    // the map, giving 2, while the refused one is back to its local pointer alone.
    RecordingComponent c;
    ParameterInfoPtr first = Linear(0, 100);
    ParameterInfoPtr second = Linear(0, 1);
    c.AddParameterInfo(0, first);
    c.AddParameterInfo(0, second);
    EXPECT_EQ(c.GetParameterInfo(0), first);
    EXPECT_EQ(c.GetParameterInfos().size(), 1u);
    // The refused one is not kept.
    EXPECT_EQ(second->UseCount(), 1);
    EXPECT_EQ(first->UseCount(), 2);
}

TEST(ParameterDescriptions, IndicesWithoutADescriptionGiveNothing) {
    RecordingComponent c;
    c.AddParameterInfo(0, Linear(0, 100));
    c.AddParameterInfo(2, Linear(0, 100));
    c.AddParameterInfo(5, ParameterInfoPtr()); // an empty description describes nothing
    // The list covers negatives, the gaps between stored indices, the index given an empty
    // description, and both ends of int. Setting a value first checks that this is tolerated and
    // does not make the index known.
    for (const int index : {-1, -2, 1, 3, 5, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        c.SetParameter(index, 0.5f);
        EXPECT_FALSE(c.GetParameterInfo(index)) << index;
        EXPECT_TRUE(c.GetParameterString(index).empty()) << index;
    }
    EXPECT_TRUE(c.GetParameterInfo(0));
    EXPECT_TRUE(c.GetParameterInfo(2));
}

TEST(ParameterDescriptions, NegativeIndicesNeverMatchLargeUnsignedOnes) {
    RecordingComponent c;
    // Indices whose low 32 bits equal those of -1 and of INT_MIN.
    c.AddParameterInfo(0xFFFFFFFFull, Linear(0, 1));
    // As a 64-bit number -1 is 0xFFFFFFFFFFFFFFFF, which matches neither stored index. A lookup
    // that went through a 32-bit unsigned would turn -1 into 0xFFFFFFFF and INT_MIN into
    // 0x80000000, and find both.
    c.AddParameterInfo(0x80000000ull, Linear(0, 1));
    EXPECT_FALSE(c.GetParameterInfo(-1));
    EXPECT_FALSE(c.GetParameterInfo(std::numeric_limits<int>::min()));
}

TEST(ParameterDescriptions, TheDisplayStringShowsTheCurrentValueWithTwoDecimals) {
    RecordingComponent c;
    c.AddParameterInfo(0, Linear(0, 100));
    c.AddParameterInfo(1, Linear(-60, 0));
    // The on and off texts are there to be ignored: this parameter still reads 1.00 or 0.00.
    c.AddParameterInfo(2, ParameterInfoPtr(new BoolParameterInfo(u"Mute", u"", u"On", u"Off", true)));
    struct Case {
        int index;
        float normalized;
        const char16_t* text;
    };
    // Two decimals whatever the description's own display rule says.
    const Case cases[] = {{0, 0.25f, u"25.00"}, {0, 0.0f, u"0.00"},    {0, 1.0f, u"100.00"}, {0, 0.0012f, u"0.12"},
                          {1, 0.5f, u"-30.00"}, {1, 1.0f, u"0.00"},    {1, 0.0f, u"-60.00"}, {2, 1.0f, u"1.00"},
                          {2, 0.0f, u"0.00"},   {0, 1.5f, u"150.00"}, {0, -0.5f, u"-50.00"}};
    // The text is the normalized value mapped to the range: 0.0012 of 0 to 100 gives 0.12, and 0.5
    // of -60 to 0 gives -30.00. Values outside 0 to 1 are not clamped, so 1.5 reads as 150.00.
    for (const Case& k : cases) {
        c.SetParameter(k.index, k.normalized);
        EXPECT_EQ(c.GetParameterString(k.index), zorcore::UTF16String(k.text)) << k.index << " at " << k.normalized;
    }
}

TEST(ParameterDescriptions, TheDisplayStringHonoursAnOverriddenGetParameter) {
    class Fixed : public RecordingComponent {
    public:
        // No value is ever set in this test, so 5.00 can only come from this override: half of the
        // range 0 to 10. A display string built from stored state would miss components that keep
        // their own values.
        float GetParameter(int) const override { return 0.5f; }
    } c;
    c.AddParameterInfo(0, Linear(0, 10));
    EXPECT_EQ(c.GetParameterString(0), u"5.00");
}

TEST(ParameterDescriptions, AreReleasedByClearAndByTheComponent) {
    // Held outside the inner block so that the count can still be read after the component is
    // gone.
    ParameterInfoPtr kept = Linear(0, 1);
    {
        RecordingComponent c;
        c.AddParameterInfo(3, kept);
        EXPECT_EQ(kept->UseCount(), 2);
        c.ClearParameterInfos();
        EXPECT_EQ(kept->UseCount(), 1);
        EXPECT_FALSE(c.GetParameterInfo(3));
        // Clearing also frees the index. The rule that the first description stays applies only
        // while one is stored, so the same index can be filled again.
        c.AddParameterInfo(3, kept);
        EXPECT_EQ(c.GetParameterInfo(3), kept);
    }
    EXPECT_EQ(kept->UseCount(), 1);
}

TEST(ParameterDescriptions, TheMapIsOrderedByIndex) {
    RecordingComponent c;
    // Inserted as 7, 1, 4 so that insertion order and index order differ.
    for (const std::uint64_t index : {7u, 1u, 4u}) c.AddParameterInfo(index, Linear(0, 1));
    std::vector<std::uint64_t> order;
    for (const auto& [index, info] : c.GetParameterInfos()) order.push_back(index);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 4, 7}));
}

// ---------------------------------------------------------------------------
// Keyframe hook

class FixedKeyframes : public AudioParamInterface {
public:
    // Logs the id before deciding, so unknown ids are recorded too. The value is written only on
    // success, which lets the tests see that a false answer leaves the caller's variable alone.
    bool GetKeyFrameParameter(unsigned long id, float& value) override {
        asked.push_back(id);
        if (id != 4) return false;
        value = 0.625f;
        return true;
    }
    std::vector<unsigned long> asked;
};

TEST(KeyframeHook, WithoutAnInterfaceAnswersFalseAndLeavesTheValue) {
    RecordingComponent c;
    // A marker that no answer here produces, so any write to it would show.
    float value = 3.5f;
    EXPECT_FALSE(c.GetKeyFrameParameter(4, value));
    EXPECT_EQ(value, 3.5f);
}

TEST(KeyframeHook, AskTheInstalledInterface) {
    RecordingComponent c;
    FixedKeyframes keyframes;
    // The component is handed the address of a local object, so that object has to live for as
    // long as it is installed and asked.
    c.SetAudioParamInterface(&keyframes);
    float value = 3.5f;
    EXPECT_TRUE(c.GetKeyFrameParameter(4, value));
    EXPECT_EQ(value, 0.625f);
    value = 3.5f;
    // The largest id must arrive unchanged, which the log below confirms along with the order of
    // the calls.
    EXPECT_FALSE(c.GetKeyFrameParameter(std::numeric_limits<unsigned long>::max(), value));
    EXPECT_EQ(value, 3.5f);
    EXPECT_EQ(keyframes.asked, (std::vector<unsigned long>{4, std::numeric_limits<unsigned long>::max()}));

    // Null detaches the interface. The log staying at two entries shows that the third question
    // never reached the old object, rather than being answered false by it.
    c.SetAudioParamInterface(nullptr);
    EXPECT_FALSE(c.GetKeyFrameParameter(4, value));
    EXPECT_EQ(keyframes.asked.size(), 2u);
}

TEST(KeyframeHook, TheDefaultInterfaceKnowsNoKeyframes) {
    // Overrides nothing, so the class compiles only if the interface has no pure virtual
    // functions. The copy and assignment that follow also need both operations to be available.
    class Plain : public AudioParamInterface {};
    Plain plain;
    Plain copy(plain);
    copy = plain;
    float value = 1.25f;
    EXPECT_FALSE(copy.GetKeyFrameParameter(0, value));
    EXPECT_EQ(value, 1.25f);
}

} // namespace
