/*
 * Checks the two bases for offline components: the plain one, whose defaults hold on to nothing
 * and report nothing, and the multichannel one, which negotiates buses. A request goes in as input
 * and output layouts, and its outcome is read from the resulting buses and from the channel counts
 * a small subclass logs. Unlike the realtime base, a request equal to the current buses is carried
 * out and announced again, and the bus names are not translated.
 */
#include <gtest/gtest.h>

#include "framework/AudioOfflineComponent.h"
#include "framework/MultiChannelOfflineComponent.h"
#include "support/OfflineFakes.h"
#include "zorcore/Localizer.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::UTF16String;
using zormediatypes::CreateChannelLayout;

UTF16String U(const char* text) { return kwc::AsciiToUTF16String(text); }

class PlainOfflineComponent : public kwc::AudioOfflineComponent {
public:
    PlainOfflineComponent() : AudioOfflineComponent(U("id"), U("title")) {}
};

class CountingOfflineComponent : public kwc::components::MultiChannelOfflineComponent {
public:
    CountingOfflineComponent() : MultiChannelOfflineComponent(U("id"), U("title"), kwc::components::kOfflineMaxChannels) {}
    std::vector<std::size_t> announced;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override { announced.push_back(channels); }
};

TEST(AudioOfflineComponent, TheBaseKeepsNothingAndReportsNothing) {
    // Kept on the heap because intrusive pointers delete the object when its count reaches zero.
    boost::intrusive_ptr<PlainOfflineComponent> component(new PlainOfflineComponent);
    boost::intrusive_ptr<kwctest::RampReader> reader(new kwctest::RampReader);
    boost::intrusive_ptr<kwctest::RecordingWriter> writer(new kwctest::RecordingWriter);
    component->SetOfflineReader(reader);
    component->SetOfflineWriter(writer);
    // A count of 1 means the test holds the only reference, so a derived component that needs the
    // reader or writer has to store it in its own override.
    EXPECT_EQ(reader->UseCount(), 1);
    EXPECT_EQ(writer->UseCount(), 1);

    // Filled beforehand to show that the call empties the text instead of leaving it as it was.
    UTF16String text = U("left over");
    component->GetCompletionText(text);
    EXPECT_TRUE(text.empty());
    // The default run reports success for its 100 without doing any work, as the writer's empty
    // list of opens confirms below.
    EXPECT_TRUE(component->OfflineRun(0, 100));
    volatile float progress = 0.5f;
    component->SetProgressHandler(&progress);
    EXPECT_EQ(progress, 0.5f);
    EXPECT_FALSE(component->IsOfflineProcess());
    EXPECT_TRUE(writer->Snapshot().openEvents.empty());
}

struct BusCase {
    std::vector<int> inputs;  // channel count of each requested input layout
    std::vector<int> outputs;
    const char* inName;       // null: the request changes nothing
    const char* outName;
    // The count passed to the hook, which is not always the size of the layout: a request for 40
    // channels announces 1, yet both buses keep all 40.
    std::size_t announced;
};

TEST(MultiChannelOfflineComponent, BusRequestsFollowTheOfflineRule) {
    const BusCase cases[] = {
        {{2}, {2}, "Stereo In", "Stereo Out", 2}, // equal to the current buses: rebuilt anyway
        {{1}, {1}, "Mono In", "Mono Out", 1},
        {{6}, {6}, "Surround 5.1 In", "Surround 5.1 Out", 6},
        {{8}, {8}, "Multichannel In", "Multichannel Out", 8},
        {{32}, {32}, "Multichannel In", "Multichannel Out", 32},
        {{40}, {40}, "Mono In", "Mono Out", 1}, // above the maximum: one channel
        {{2, 2}, {2}, nullptr, nullptr, 0},
        {{2}, {}, nullptr, nullptr, 0},
        {{2}, {1}, nullptr, nullptr, 0},
        {{0}, {0}, nullptr, nullptr, 0},
    };
    for (const BusCase& c : cases) {
        // A new component for each case, so the log starts empty and the buses start in stereo
        // whatever the case before did.
        boost::intrusive_ptr<CountingOfflineComponent> component(new CountingOfflineComponent);
        std::vector<kwc::ChannelLayout> inputs, outputs;
        for (int n : c.inputs) inputs.push_back(CreateChannelLayout(n));
        for (int n : c.outputs) outputs.push_back(CreateChannelLayout(n));
        component->RequestIOConfiguration(inputs, outputs);

        const std::string label = testing::PrintToString(c.inputs) + " -> " + testing::PrintToString(c.outputs);
        ASSERT_EQ(component->GetInputBuses().size(), 1u) << label;
        ASSERT_EQ(component->GetOutputBuses().size(), 1u) << label;
        const auto& in = component->GetInputBuses().front();
        const auto& out = component->GetOutputBuses().front();
        // For a refused request the starting stereo bus must still be there. Skipping the rest
        // also keeps the null names from being converted to strings.
        if (!c.inName) {
            EXPECT_TRUE(component->announced.empty()) << label;
            EXPECT_EQ(in.GetName(), U("Stereo In")) << label;
            EXPECT_EQ(in.GetChannelCount(), 2) << label;
            continue;
        }
        EXPECT_EQ(component->announced, std::vector<std::size_t>{c.announced}) << label;
        EXPECT_EQ(in.GetName(), U(c.inName)) << label;
        EXPECT_EQ(out.GetName(), U(c.outName)) << label;
        // Both buses take the requested input layout, also when it is announced as mono.
        EXPECT_EQ(in.GetLayout(), inputs.front()) << label;
        EXPECT_EQ(out.GetLayout(), inputs.front()) << label;
        EXPECT_EQ(in.GetType(), 0);
    }
}

TEST(MultiChannelOfflineComponent, StartsStereoWithPlainNames) {
    // A translation of the realtime base's bus names must not reach these.
    zorcore::Localizer::Get().SetTranslation("Effects/StereoIn", U("Stereo-Eingang"));
    // The names are set during construction, so the translation has to be in place at this point
    // to prove that it is ignored.
    boost::intrusive_ptr<CountingOfflineComponent> component(new CountingOfflineComponent);
    // Cleared before the first check, because a failed ASSERT leaves the test at once and would
    // pass the translation on to later tests.
    zorcore::Localizer::Get().ClearTranslations();
    ASSERT_EQ(component->GetInputBuses().size(), 1u);
    ASSERT_EQ(component->GetOutputBuses().size(), 1u);
    EXPECT_EQ(component->GetInputBuses().front(), kwc::AudioFilterBusDescription::CreateStereo(U("Stereo In"), 0));
    EXPECT_EQ(component->GetOutputBuses().front(), kwc::AudioFilterBusDescription::CreateStereo(U("Stereo Out"), 0));
    EXPECT_EQ(component->GetMaxChannels(), 32);
}

} // namespace
