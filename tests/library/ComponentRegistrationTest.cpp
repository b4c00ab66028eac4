/*
 * Checks the library's table of component types against what the host registry holds and creates.
 * One test walks both lists in step for order, count and distinct GUIDs, another compares chosen
 * rows with literal values, and the rest cover descriptor creation, instance creation and unknown
 * identifiers. RegistrarOf leads from an identifier to its registrar for the tests that need the
 * factories directly. The Localizer is shared by the tests, so a translation set in one must be
 * cleared before the next runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "framework/ComponentIDs.h"
#include "library/ComponentTypes.h"
#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Localizer.h"

namespace {

using namespace kwc::components;
namespace host = zoraudiofilterhost;

// One expected table row. The identifier is given both as the constant and as literal text, so an
// edited constant fails the comparison instead of changing the expectation with it. Holding its
// address means the string is not read until a test runs, whatever the order of static
// initialization.
struct ExpectedRow {
    const char* className;
    const kwc::UTF16String* identifier;
    const char* identifierText;
    const char* descriptorGuid;
    const char* title;
    int category;
};

// Spot checks across the table: first and last rows, the four restoration
// types, the speech type, and the two near-identical descriptor GUIDs.
const ExpectedRow kRows[] = {
    {"ManualPitchCorrection", &kManualPitchCorrectionComponentID, "16b97dc4-73cb-4003-bac0-78d7e63d11a6",
     "c70ce85d-2ef4-4fe5-a125-04655083ef2b", "Manual Pitch Correction", 0},
    {"ClickPopEliminator", &kClickPopEliminatorComponentID, "a4ed36d6-891e-4ba2-acb4-44962137c76a",
     "ecaac233-02e2-4ef0-88e2-8965dc908a38", "Click/Pop Eliminator", 0},
    {"StereoToMonoMerger", &kStereoToMonoMergerComponentID, "42ddf64a-b1d4-4be5-a773-4da36c76770a",
     "2a1f7ce7-da96-4b62-a1cb-31538f0fea56", "StereoToMonoMerger", 0},
    {"NoNoise", &kNoNoiseReductionComponentID, "3ec2d073-94ae-4faf-9f8e-90ec2115cf36",
     "b06d0d48-5725-4ec2-918a-1e50e23a1466", "Noise Reduction", 8},
    {"DynamicNoiseRemoval", &kSoundRemovalComponentID, "28c4e3d1-4884-4dcc-8bc3-ccedd39bd6fd",
     "793193ed-661e-4ab1-8308-1ac32fae502f", "Sound Remover", 8},
    {"AutoPhaseCorrection", &kAutoPhaseCorrectionComponentID, "f2df34f7-3259-4b5c-a8d2-3b6c1a8b368d",
     "3ab3cba3-af95-44dc-bb44-33698b6eaa41", "Automatic Phase Correction", 8},
    {"MonoToStereoSplitter", &kMonoToStereoSplitterComponentID, "a8869a00-ccfb-40da-931f-9635c33a2a44",
     "e59957a5-63dd-4a25-8472-4bc8d643f6cf", "MonoToStereoSplitter", 0},
    {"IntraClipComponent", &kIntraClipComponentComponentID, "3034b5c2-23a7-43b6-a1ef-9c4047f4368d",
     "3ab37ba3-af95-44dc-bb44-33698b6eaa41", "Speech Volume Leveler", 1},
    {"HissReduction", &kHissReductionComponentID, "9fd96381-2e84-4299-8fdf-dab2a21e7512",
     "59cd6c3b-3bc1-424c-af3f-22e9de6bc21b", "Hiss Reduction", 8},
    {"Dynamics", &kDynamicsComponentID, "f76dad9c-77da-477a-9939-eefefc5c23bd",
     "e1708e49-6ff6-459b-982a-cc8901ef0044", "Dynamics Processing", 0},
};

// A registrar is matched through the descriptor it makes, so each one visited builds a descriptor
// just to read its identifier. Registrars that return no descriptor are passed over, and nullptr
// means no match, which callers must check.
const host::AudioFilterRegistrar* RegistrarOf(const kwc::UTF16String& identifier) {
    for (const auto* r : host::utility::GetRegistrars())
        if (auto d = r->CreateDescriptor(); d && d->GetIdentifier() == identifier) return r;
    return nullptr;
}

TEST(ComponentRegistration, FortyTwoTypesInTableOrderWithDistinctGuids) {
    const auto descriptors = host::utility::GetRegisteredDescriptors();
    const auto& types = GetComponentTypes();
    ASSERT_EQ(types.size(), 42u);
    // Both sizes must be confirmed before the loop, which indexes descriptors by position in
    // types.
    ASSERT_EQ(descriptors.size(), 42u) << "only the library registers types in this process";
    std::set<kwc::UTF16String> guids;
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(descriptors[i]->GetIdentifier(), types[i].identifier) << "row " << i + 1;
        EXPECT_EQ(descriptors[i]->GetVersion(), 1);
        EXPECT_FALSE(descriptors[i]->GetFlag());
        guids.insert(types[i].identifier);
        guids.insert(types[i].descriptorGuid.AsString());
    }
    // 42 identifiers and 42 descriptor GUIDs share one set, so 84 entries prove that no value
    // occurs twice, not even once as an identifier and once as a descriptor GUID.
    EXPECT_EQ(guids.size(), 84u);
    EXPECT_EQ(types.front().className, "ManualPitchCorrection");
    EXPECT_EQ(types.back().className, "Dynamics");
}

TEST(ComponentRegistration, RowsCarryTheirIdentifiersTitlesAndCategories) {
    const auto& types = GetComponentTypes();
    for (const auto& row : kRows) {
        // Adds the class name to any failure message from this pass, since the checks below do not
        // name the row themselves.
        SCOPED_TRACE(row.className);
        EXPECT_EQ(zorcore::ToUTF8(*row.identifier), row.identifierText);
        const auto* registrar = RegistrarOf(*row.identifier);
        ASSERT_NE(registrar, nullptr);
        const auto descriptor = registrar->CreateDescriptor();
        EXPECT_EQ(zorcore::ToUTF8(descriptor->GetTitle()), row.title);
        EXPECT_EQ(descriptor->GetCategory(), row.category);
        EXPECT_EQ(zorcore::ToUTF8(descriptor->GetGuid().AsString()), row.descriptorGuid);
        // Class name and identifier must match in the same table entry; finding each in a
        // different row does not count.
        const bool listed = std::any_of(types.begin(), types.end(), [&](const auto& t) {
            return t.className == row.className && t.identifier == *row.identifier;
        });
        EXPECT_TRUE(listed);
    }
}

// The first descriptor is made before the translation is set and the second after it. Their
// differing titles show that the text is fixed when a descriptor is created, not looked up when it
// is read.
TEST(ComponentRegistration, DescriptorFactoryMakesANewDescriptorAndLocalizesAnew) {
    const auto* registrar = RegistrarOf(kEchoComponentID);
    ASSERT_NE(registrar, nullptr);
    const auto first = registrar->CreateDescriptor();
    zorcore::Localizer::Get().SetTranslation("AudioComponents/EchoTitle", zorcore::AsciiToUTF16("Echo (fr)"));
    const auto second = registrar->CreateDescriptor();
    // Cleared before the checks, so that a failure cannot leave the translation behind. The second
    // descriptor must still answer with its translated title.
    zorcore::Localizer::Get().ClearTranslations();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(zorcore::ToUTF8(first->GetTitle()), "Echo");
    EXPECT_EQ(zorcore::ToUTF8(second->GetTitle()), "Echo (fr)");
    EXPECT_EQ(first->GetGuid(), second->GetGuid());
}

TEST(ComponentRegistration, InstanceFactoryIgnoresTheNameItIsGiven) {
    const auto* registrar = RegistrarOf(kStereoToMonoMergerComponentID);
    ASSERT_NE(registrar, nullptr);
    // The last name is the class name of another registered type, so a factory that chose by name
    // would return the wrong component here.
    for (const char* name : {"", "anything", "MonoToStereoSplitter"}) {
        auto component = registrar->CreateInstance(zorcore::AsciiToUTF16(name));
        ASSERT_TRUE(component);
        EXPECT_EQ(component->GetComponentID(), kStereoToMonoMergerComponentID);
    }
}

TEST(ComponentRegistration, UnknownIdentifierCreatesNothing) {
    EXPECT_FALSE(host::utility::CreateAudioFilter(zorcore::AsciiToUTF16("00000000-0000-0000-0000-000000000000")));
    EXPECT_FALSE(host::utility::CreateAudioFilter(kwc::UTF16String()));
    // Identifiers are matched exactly.
    kwc::UTF16String upper = kEchoComponentID;
    // Only letters change, as digits and hyphens pass through toupper unchanged. The identifier
    // therefore needs at least one lowercase letter for this check to differ from a normal lookup.
    for (auto& c : upper) c = static_cast<char16_t>(std::toupper(c));
    EXPECT_FALSE(host::utility::CreateAudioFilter(upper));
}

TEST(ComponentRegistration, CreatedComponentsCarryTheirIdentifierAndTitle) {
    for (const auto& type : GetComponentTypes()) {
        auto component = host::utility::CreateAudioFilter(type.identifier);
        if (!component) continue; // not built yet
        EXPECT_EQ(component->GetComponentID(), type.identifier) << type.className;
        // The expected title is localized at this moment from the type's key, so the comparison
        // holds for whatever translations are active when the component gives its name.
        EXPECT_EQ(component->GetDisplayName(), zorcore::Localizer::Get().Localize(type.titleKey)) << type.className;
        auto descriptor = component->CreateFilterDescriptor();
        // The descriptor is dereferenced next, so a missing one ends the whole test rather than
        // only this pass of the loop.
        ASSERT_TRUE(descriptor);
        EXPECT_EQ(descriptor->GetIdentifier(), type.identifier);
    }
}

} // namespace
