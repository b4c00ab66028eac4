// The registry of component types: registrars, descriptors, creation by
// identifier and cloning through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "zoraudiofilterhost/Registry.h"

namespace {

using namespace zoraudiofilterhost;
using zorcore::UTF16String;
using zorcore::utility::Guid;

// Drives the registry through registrars held by the tests, which add themselves when built and
// leave when destroyed. A registrar made by Register carries two factories, one for a descriptor
// and one for a TypedFilter; lookups by identifier, cloning and an instance's request for its own
// descriptor all end in them. TypedFilter records the name it was created under, its registrar's
// tag and what it saw while settings were loaded, so a test can tell where an instance came from.
// The registry is shared state, so the tests use their own identifiers and compare sizes with a
// count taken beforehand.
class TypedFilter : public AudioFilter {
public:
    TypedFilter(const UTF16String& id, const UTF16String& createdAs, std::uint32_t tag)
        : AudioFilter(id, u"Typed"), createdAs(createdAs), tag(tag) {
        AddInputBus(AudioFilterBusDescription::CreateStereo(u"In", kMainBus));
        AddOutputBus(AudioFilterBusDescription::CreateStereo(u"Out", kMainBus));
    }
    int GetParameterCount() const override { return 2; }
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override {
        // Only one bus on each side is accepted. Any other request returns before the clear, so
        // the existing buses stay as they were.
        if (inputs.size() != 1 || outputs.size() != 1) return;
        // The stereo buses from the constructor have to go first, or the requested ones would be
        // added beside them.
        ClearBusConfiguration();
        AddInputBus(AudioFilterBusDescription(u"In", inputs[0], kMainBus));
        AddOutputBus(AudioFilterBusDescription(u"Out", outputs[0], kMainBus));
    }
    void FinishLoadingSettings(bool fromLoadedSettings) override {
        // Has to run before the base call, because loading is expected to be over once that has
        // returned. The flag latches: one call made during loading with a nonzero parameter 1 sets
        // it for good.
        loadedWhileLoading = loadedWhileLoading || (IsLoadingSettings() && GetParameter(1) != 0.0f);
        AudioFilter::FinishLoadingSettings(fromLoadedSettings);
    }

    UTF16String createdAs;
    std::uint32_t tag;
    bool loadedWhileLoading = false;
};

// A registrar for a test type with its own identifier and a tag that tells
// instances of different registrars apart.
std::unique_ptr<AudioFilterRegistrar> Register(const UTF16String& id, std::uint32_t tag,
                                                ComponentCategory category = kComponentCategoryEffect) {
    // Both lambdas capture by copy. They run long after this function has returned, when the
    // caller's id, often a temporary, is gone.
    return std::make_unique<AudioFilterRegistrar>(
        [=] {
            // The tag becomes the first field of the Guid, so descriptors from two registrars with
            // the same identifier can still be told apart.
            return AudioFilterDescriptorPtr(new AudioFilterDescriptor(u"Title " + id, 1, category, id,
                                                                      Guid(tag, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), false));
        },
        [=](const UTF16String& name) { return AudioFilterPtr(new TypedFilter(id, name, tag)); });
}

// Compares addresses and never follows the pointer, so it can also be asked about a registrar that
// has already been destroyed.
bool IsRegistered(const AudioFilterRegistrar* registrar) {
    const auto all = utility::GetRegistrars();
    return std::find(all.begin(), all.end(), registrar) != all.end();
}

TEST(Registry, CreatesTheComponentRegisteredUnderAnIdentifier) {
    auto a = Register(u"test.registry.a", 1);
    auto b = Register(u"test.registry.b", 2);
    AudioFilterPtr made = utility::CreateAudioFilter(u"test.registry.b");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetComponentID(), u"test.registry.b");
    auto* typed = dynamic_cast<TypedFilter*>(made.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->createdAs, u"test.registry.b");
    // The returned pointer holds the only reference; the registry keeps none to what it creates.
    EXPECT_EQ(made->UseCount(), 1);

    // The match is exact: a prefix, a neighbouring name, other letter case and a trailing space
    // each give a null pointer, not an error.
    for (const char16_t* unknown : {u"", u"test.registry", u"test.registry.c", u"TEST.REGISTRY.A", u"test.registry.a "})
        EXPECT_FALSE(utility::CreateAudioFilter(unknown)) << zorcore::ToUTF8(unknown);
}

TEST(Registry, TheFirstRegistrarOfAnIdentifierWins) {
    auto first = Register(u"test.registry.same", 10);
    auto second = Register(u"test.registry.same", 20);
    auto tagOf = [](const AudioFilterPtr& made) {
        auto* typed = dynamic_cast<TypedFilter*>(made.get());
        // A null pointer or a foreign type yields 0, a tag no registrar here uses, so a failed
        // creation shows up as a wrong tag and not as a crash.
        return typed ? typed->tag : 0u;
    };
    AudioFilterPtr made = utility::CreateAudioFilter(u"test.registry.same");
    EXPECT_EQ(tagOf(made), 10u);
    ASSERT_TRUE(made);
    // The instance's descriptor comes from the first registrar too: its Guid starts with 10, not
    // 20.
    EXPECT_EQ(made->CreateFilterDescriptor()->GetGuid(), Guid(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // The second registrar was in the list all along and only hidden by the first. With that one
    // gone, the same identifier now gives tag 20.
    first.reset();
    EXPECT_EQ(tagOf(utility::CreateAudioFilter(u"test.registry.same")), 20u);
}

TEST(Registry, ARegistrarRemovesItselfWhenDestroyed) {
    const std::size_t before = utility::GetRegistrars().size();
    auto registrar = Register(u"test.registry.scoped", 3);
    // Keeps the address for the check after the reset, when the unique_ptr no longer has it.
    const AudioFilterRegistrar* raw = registrar.get();
    EXPECT_TRUE(IsRegistered(raw));
    EXPECT_EQ(utility::GetRegistrars().size(), before + 1);
    ASSERT_TRUE(utility::CreateAudioFilter(u"test.registry.scoped"));

    // Has to be made while the registrar still exists; the same call returns null further down.
    AudioFilterPtr survivor = utility::CreateAudioFilter(u"test.registry.scoped");
    registrar.reset();
    EXPECT_FALSE(IsRegistered(raw));
    EXPECT_EQ(utility::GetRegistrars().size(), before);
    EXPECT_FALSE(utility::CreateAudioFilter(u"test.registry.scoped"));
    // Instances made earlier live on without their registrar.
    EXPECT_EQ(survivor->GetComponentID(), u"test.registry.scoped");
    // The instance holds no descriptor of its own. It depends on its registrar for one, so it gets
    // null here although its identifier is still known.
    EXPECT_FALSE(survivor->CreateFilterDescriptor());
}

TEST(Registry, DescriptorsComeInRegistrationOrder) {
    // Descriptors registered outside this test come first, so this count is also the index of the
    // first one added here. With 4 present, x, y and z land at 4, 5 and 6.
    const std::size_t before = utility::GetRegisteredDescriptors().size();
    auto x = Register(u"test.registry.x", 0x10, kComponentCategoryRestoration);
    auto y = Register(u"test.registry.y", 0x20, kComponentCategorySpeech);
    auto z = Register(u"test.registry.z", 0x30);
    const auto descriptors = utility::GetRegisteredDescriptors();
    // Stops the test on a wrong size, since the loop below indexes up to before + 2.
    ASSERT_EQ(descriptors.size(), before + 3);
    const char16_t* ids[] = {u"test.registry.x", u"test.registry.y", u"test.registry.z"};
    const ComponentCategory categories[] = {kComponentCategoryRestoration, kComponentCategorySpeech,
                                            kComponentCategoryEffect};
    for (std::size_t i = 0; i < 3; ++i) {
        const AudioFilterDescriptorPtr& d = descriptors[before + i];
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetIdentifier(), ids[i]);
        EXPECT_EQ(d->GetTitle(), u"Title " + UTF16String(ids[i]));
        EXPECT_EQ(d->GetVersion(), 1);
        EXPECT_EQ(d->GetCategory(), categories[i]);
        EXPECT_FALSE(d->GetFlag());
    }
    // Removing one from the middle keeps the order of the others.
    y.reset();
    // The list is fetched anew, because the earlier one is a copy that still holds y. Now z has
    // moved up from before + 2 to before + 1.
    const auto after = utility::GetRegisteredDescriptors();
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before]->GetIdentifier(), u"test.registry.x");
    EXPECT_EQ(after[before + 1]->GetIdentifier(), u"test.registry.z");
}

TEST(Registry, RegistrarsWithoutFactoriesAreSkipped) {
    // Both registrars are local objects and remain registered until the end of the test, so the
    // lookups below have to pass over them.
    AudioFilterRegistrar empty{DescriptorFactory(), InstanceFactory()};
    AudioFilterRegistrar noInstance{[] {
                                        return AudioFilterDescriptorPtr(new AudioFilterDescriptor(
                                            u"t", 1, kComponentCategoryEffect, u"test.registry.noinstance", Guid(),
                                            false));
                                    },
                                    InstanceFactory()};
    // A missing factory gives a null result; calling an empty function object would throw instead.
    EXPECT_FALSE(empty.CreateDescriptor());
    EXPECT_FALSE(empty.CreateInstance(u"x"));
    // The identifier has a descriptor here, but without an instance factory there is nothing to
    // create.
    EXPECT_FALSE(utility::CreateAudioFilter(u"test.registry.noinstance"));
    EXPECT_FALSE(utility::CreateAudioFilter(u""));
}

TEST(Registry, CloneMakesAConfiguredCopyOfTheSameType) {
    // Has to outlive the call to Clone, which makes the new instance through this registrar.
    auto registrar = Register(u"test.registry.clone", 4);
    AudioFilterPtr original = utility::CreateAudioFilter(u"test.registry.clone");
    ASSERT_TRUE(original);
    original->SetSampleRate(96000.0f);
    original->SetBlockSize(256);
    original->SetParameter(0, 0.25f);
    original->SetParameter(1, 0.75f);
    // Goes through TypedFilter's override and replaces the stereo buses. A copy fresh from the
    // constructor would report 2 channels, so the 6 checked below must have been carried over.
    original->RequestIOConfiguration({zormediatypes::CreateChannelLayout(6)}, {zormediatypes::CreateChannelLayout(6)});

    AudioFilterPtr copy = original->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original.get());
    // This check also covers the static_cast to TypedFilter further down.
    ASSERT_NE(dynamic_cast<TypedFilter*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetComponentID(), u"test.registry.clone");
    EXPECT_EQ(copy->GetSampleRate(), 96000.0f);
    EXPECT_EQ(copy->GetBlockSize(), 256);
    EXPECT_EQ(copy->GetParameter(0), 0.25f);
    EXPECT_EQ(copy->GetParameter(1), 0.75f);
    EXPECT_EQ(copy->GetNumberOfInputChannels(), 6);
    EXPECT_EQ(copy->GetNumberOfOutputChannels(), 6);
    // The settings arrive between Start- and FinishLoadingSettings.
    EXPECT_TRUE(static_cast<TypedFilter*>(copy.get())->loadedWhileLoading);
    EXPECT_FALSE(copy->IsLoadingSettings());
}

TEST(Registry, InitializeCountsItsCalls) {
    // The count runs for the whole process, so only the difference is checked. A repeated call is
    // counted as well: two calls raise it by 2.
    const int before = GetInitializeCount();
    Initialize();
    Initialize();
    EXPECT_EQ(GetInitializeCount(), before + 2);
}

} // namespace
