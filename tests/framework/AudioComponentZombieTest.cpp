/*
 * Exercises a placeholder that stands in for an audio component, built either from an identifier
 * with a parameter count or from a live filter. The identifier route covers zeroed parameters,
 * index bounds and verbatim storage of settings. The live route copies a component's state and
 * then revives a new instance through the registry, with a recording filter logging the calls it
 * receives so their order can be compared. Revival depends on the placeholder's identifier being
 * registered and otherwise yields a null pointer.
 */
#include "framework/AudioComponentZombie.h"

#include <gtest/gtest.h>

#include "framework/ComponentIDs.h"
#include "zoraudiofilterhost/Registry.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::AudioComponentZombie;
using zorcore::AsciiToUTF16;

boost::intrusive_ptr<AudioComponentZombie> MakeFromIdentifier(const kwc::UTF16String& id, unsigned long count,
                                                              bool chunk) {
    // The raw pointer converts implicitly to the intrusive pointer, which takes a reference and
    // owns the object from here on.
    return new AudioComponentZombie(id, AsciiToUTF16("Lost"), count, chunk);
}

TEST(AudioComponentZombie, FromAnIdentifierAnswersHiddenZeroParameters) {
    auto z = MakeFromIdentifier(AsciiToUTF16("some-id"), 3, true);
    EXPECT_TRUE(z->IsZombie());
    EXPECT_TRUE(z->DoPresetsUseChunkData());
    EXPECT_FALSE(z->GetReferrencedAudioFitler());
    ASSERT_EQ(z->GetParameterCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(z->GetParameter(i), 0.0f);
        auto info = z->GetParameterInfo(i);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->GetName().empty());
        EXPECT_EQ(info->GetUnit(), zoraudiofilterhost::kParameterUnitPlain);
        // Checking both ends of the range pins an identity mapping: normalized 0 gives 0 and
        // normalized 1 gives 1.
        EXPECT_FLOAT_EQ(info->FromNormalized(0.0f), 0.0f);
        EXPECT_FLOAT_EQ(info->FromNormalized(1.0f), 1.0f);
        EXPECT_FALSE(info->IsExposed());
    }
    EXPECT_TRUE(z->GetInputBuses().empty());
}

TEST(AudioComponentZombie, ParameterIndicesOutsideTheStoreAreHarmless) {
    auto z = MakeFromIdentifier(AsciiToUTF16("id"), 3, false);
    z->SetParameter(1, 0.25f);
    EXPECT_FLOAT_EQ(z->GetParameter(1), 0.25f);
    // With a count of 3 the valid indices are 0 to 2, so these probe just below, just past the end
    // and far beyond.
    for (int index : {-1, 3, 1000}) {
        // Writing 0.75 first makes the zero read back meaningful: the write was dropped, not
        // stored somewhere reachable by the same index.
        z->SetParameter(index, 0.75f);
        EXPECT_EQ(z->GetParameter(index), 0.0f) << index;
        EXPECT_FALSE(z->GetParameterInfo(index)) << index;
        z->SetParameterDisplayName(index, AsciiToUTF16("x"));
    }
    z->SetParameterDisplayName(0, AsciiToUTF16("Gain"));
    EXPECT_EQ(zorcore::ToUTF8(z->GetParameterInfo(0)->GetName()), "Gain");
}

TEST(AudioComponentZombie, KeepsWhateverSettingsItIsHanded) {
    auto z = MakeFromIdentifier(AsciiToUTF16("id"), 2, true);
    z->SetParameter(0, 0.5f);
    kwc::PresetData odd;
    // A negative version, an unfamiliar type and a huge parameter value show that nothing is
    // validated or clamped on the way in. The parameter list also differs from the 0.5 set above,
    // so applying it would show in the last check.
    odd.SetVersion(-7.5f);
    odd.SetPresetType(99);
    const unsigned char bytes[] = {0, 1, 2, 255};
    // The explicit size matters because the data starts with a zero byte and would look empty if
    // treated as a string.
    odd.SetChunkData(bytes, sizeof bytes);
    odd.SetParamList({1e30f, -1.0f});
    odd.EnsureCustomDataSection().SetFloat("whatever", 3.0f);
    EXPECT_TRUE(z->LoadSettings(odd));
    kwc::PresetData back;
    EXPECT_TRUE(z->SaveSettings(back));
    EXPECT_TRUE(back == odd);
    EXPECT_FLOAT_EQ(z->GetParameter(0), 0.5f) << "loading settings leaves the values alone";
}

TEST(AudioComponentZombie, AnEmptyFilterGivesAnEmptyPlaceholder) {
    AudioComponentZombie z{kwc::AudioFilterPtr()};
    EXPECT_TRUE(z.GetComponentID().empty());
    EXPECT_EQ(z.GetParameterCount(), 0);
    EXPECT_FALSE(z.CreateComponentFromZombieState());
}

// A live component that records the order of what it is told.
class Recorder : public kwc::AudioFilter {
public:
    Recorder() : AudioFilter(AsciiToUTF16("recorder-id"), AsciiToUTF16("Recorder")) {
        AddInputBus(kwc::AudioFilterBusDescription::CreateStereo(AsciiToUTF16("In"), 0));
        AddOutputBus(kwc::AudioFilterBusDescription::CreateStereo(AsciiToUTF16("Out"), 0));
    }
    // Static because revival constructs its instance inside the registered factory, out of the
    // test's reach until it is finished. Every instance therefore appends to the same list.
    static inline std::vector<std::string> log;
    int GetParameterCount() const override { return 2; }
    void SetSampleRate(float r) override {
        log.push_back("rate " + std::to_string(int(r)));
        AudioFilter::SetSampleRate(r);
    }
    // Only records the request and does not forward it to the base class, unlike the other two
    // overrides.
    void RequestIOConfiguration(const std::vector<kwc::ChannelLayout>& in,
                                const std::vector<kwc::ChannelLayout>& out) override {
        // Writes bus count by channels of the first bus, inputs then outputs: one stereo bus each
        // way gives "io 1x2 1x2". The empty checks keep the first element from being read when
        // there is none.
        log.push_back("io " + std::to_string(in.size()) + "x" + std::to_string(in.empty() ? 0 : in[0].size()) + " " +
                      std::to_string(out.size()) + "x" + std::to_string(out.empty() ? 0 : out[0].size()));
    }
    bool LoadSettings(const kwc::PresetData& p) override {
        log.push_back("load " + std::to_string(p.GetParamList().size()));
        return AudioFilter::LoadSettings(p);
    }
};

// The descriptor carries the same identifier as the Recorder constructor, which lets a placeholder
// made from a Recorder find this factory.
struct RecorderRegistration {
    zoraudiofilterhost::AudioFilterRegistrar registrar{
        [] {
            return zoraudiofilterhost::AudioFilterDescriptorPtr(new zoraudiofilterhost::AudioFilterDescriptor(
                AsciiToUTF16("Recorder"), 1, zoraudiofilterhost::kComponentCategoryEffect,
                AsciiToUTF16("recorder-id"), zorcore::utility::Guid(), false));
        },
        [](const kwc::UTF16String&) { return kwc::AudioFilterPtr(new Recorder); }};
};

TEST(AudioComponentZombie, FreezesALiveComponentAndRevivesItInOrder) {
    RecorderRegistration registration;
    kwc::AudioFilterPtr live(new Recorder);
    live->SetSampleRate(44100.0f);
    live->SetBlockSize(512);
    live->SetParameter(0, 0.3f);
    live->SetParameter(1, 0.6f);
    live->SetUseChannelMap(true);
    // Swapped channels differ from the straight order used for the output, so a lost or mixed-up
    // map would be noticed.
    live->SetChannelMap({1, 0}, kwc::AudioFilter::kInput);
    live->SetChannelMap({0, 1}, kwc::AudioFilter::kOutput);
    live->SetPresetNameAndDirtyState(AsciiToUTF16("Mine"), true);

    boost::intrusive_ptr<AudioComponentZombie> z(new AudioComponentZombie(live));
    EXPECT_EQ(z->GetReferrencedAudioFitler(), live);
    EXPECT_EQ(z->GetComponentID(), live->GetComponentID());
    EXPECT_EQ(z->GetSampleRate(), 44100.0f);
    EXPECT_EQ(z->GetBlockSize(), 512);
    EXPECT_FLOAT_EQ(z->GetParameter(1), 0.6f);
    EXPECT_EQ(z->GetInputBuses().size(), 1u);

    // A change on the placeholder alone does not reach the revived component.
    z->SetParameter(0, 0.9f);
    // Setting the rate on the live component has already logged "rate 44100"; without clearing,
    // the exact comparison below would see an extra entry.
    Recorder::log.clear();
    kwc::AudioFilterPtr revived = z->CreateComponentFromZombieState();
    ASSERT_TRUE(revived);
    EXPECT_NE(revived, live);
    // Sample rate comes first, then the bus layout, then the settings, whose list holds two values
    // because Recorder reports two parameters.
    EXPECT_EQ(Recorder::log, (std::vector<std::string>{"rate 44100", "io 1x2 1x2", "load 2"}));
    EXPECT_FLOAT_EQ(revived->GetParameter(0), 0.3f);
    EXPECT_EQ(revived->GetBlockSize(), 512);
    EXPECT_TRUE(revived->GetUseChannelMap());
    EXPECT_EQ(revived->GetChannelMap(kwc::AudioFilter::kInput), (std::vector<std::int32_t>{1, 0}));
    kwc::UTF16String name;
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
    // check.
    bool dirty = false;
    revived->GetPresetNameAndDirtyState(name, dirty);
    EXPECT_EQ(zorcore::ToUTF8(name), "Mine");
    EXPECT_TRUE(dirty);
}

TEST(AudioComponentZombie, UnregisteredIdentifierRevivesNothing) {
    auto z = MakeFromIdentifier(AsciiToUTF16("no-such-component"), 1, false);
    EXPECT_FALSE(z->CreateComponentFromZombieState());
}

TEST(AudioComponentZombie, RevivesARegisteredLibraryComponent) {
    auto z = MakeFromIdentifier(kwc::components::kStereoToMonoMergerComponentID, 0, false);
    // Set on the placeholder itself, as there is no live filter to copy a rate from; revival must
    // pass it on.
    z->SetSampleRate(48000.0f);
    auto revived = z->CreateComponentFromZombieState();
    ASSERT_TRUE(revived);
    EXPECT_EQ(revived->GetSampleRate(), 48000.0f);
    EXPECT_EQ(revived->GetNumberOfOutputChannels(), 1) << "its own buses stay when none were asked for";
}

} // namespace
