/*
 * Checks PitchCorrect as a whole component: what its presets display, what it does to a tone, and
 * which correction chunks it stores. Most tests start from Make, which sets the channel count and
 * sample rate and then resumes the component. Chunks go in as floats packed by ChunkPreset and are
 * read back through the engine's GetCorrections, so a refused load shows as unchanged contents.
 * One test loads chunks on its own thread while a second thread keeps calling Process, and waits
 * for the engine to report the last one in use.
 */
#include "components/pitch/PitchCorrect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "support/ComponentHarness.h"
#include "support/Deadline.h"
#include "support/FrequencyMeter.h"
#include "support/ParameterHammer.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::PitchCorrect;
using Engine = PitchCorrect::Engine;
using Ptr = boost::intrusive_ptr<PitchCorrect>;

constexpr float kRate = 48000.0f;

// Uses EXPECT, not ASSERT, because a fatal assertion returns without a value and cannot stand in a
// function that returns one. A failed configuration is therefore reported, but the caller still
// gets the component.
Ptr Make(int channels) {
    Ptr c(new PitchCorrect);
    EXPECT_TRUE(kwctest::Configure(*c, channels));
    c->SetSampleRate(kRate);
    c->Resume();
    return c;
}

std::string Shown(const PitchCorrect& c, int index) {
    return zorcore::ToUTF8(c.GetParameterInfo(index)->GetParameterString(c.GetParameter(index)));
}

// Wraps the words as little-endian bytes in a preset's chunk. The words start with the form (0 for
// a list, 1 for an envelope) and the count.
kwc::PresetData ChunkPreset(const std::vector<float>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &words[i], 4);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    kwc::PresetData preset;
    preset.SetChunkData(bytes.data(), bytes.size());
    return preset;
}

TEST(PitchCorrect, PresetsShowTheirKeyAndScale) {
    Ptr c = Make(2);
    struct Case {
        int preset;
        const char* key;
        const char* scale;
    };
    for (const Case& k : {Case{0, "C", "Major"}, Case{1, "A", "Minor"}, Case{2, "C", "Major"},
                          Case{3, "C", "Chromatic"}, Case{4, "C", "Chromatic"}}) {
        c->SetFactoryPreset(k.preset);
        EXPECT_EQ(Shown(*c, Engine::kKey), k.key) << k.preset;
        EXPECT_EQ(Shown(*c, Engine::kScale), k.scale) << k.preset;
    }
    EXPECT_EQ(zorcore::ToUTF8(c->GetFactoryPresetName(3)), "Extreme Correction");
    // An index without a parameter gives a null description and the value 0.
    EXPECT_FALSE(c->GetParameterInfo(9));
    EXPECT_EQ(c->GetParameter(9), 0.0f);
}

TEST(PitchCorrect, TheReferenceChannelRangeFollowsTheChannelCount) {
    Ptr c = Make(6);
    // Asks for the description anew on each call, because the bound changes with the channel
    // count. The cast is unchecked and needs parameter 0 to be described by a
    // GenericParameterInfo. The temporary owning pointer lives until the end of the full
    // expression, so the raw pointer holds for GetHiBound.
    auto hi = [&] {
        return static_cast<kwc::components::GenericParameterInfo*>(c->GetParameterInfo(0).get())->GetHiBound();
    };
    EXPECT_EQ(hi(), 6.0f);
    ASSERT_TRUE(kwctest::Configure(*c, 2));
    EXPECT_EQ(hi(), 2.0f);
}

TEST(PitchCorrect, SuspendLeavesPreviewModeOn) {
    Ptr c = Make(2);
    // Moves the value away from 0.75 first, so that reading 0.75 afterwards can only come from
    // Suspend.
    c->SetParameter(Engine::kPreviewMode, 0.0f);
    c->Suspend();
    EXPECT_FLOAT_EQ(c->GetParameter(Engine::kPreviewMode), 0.75f);
}

TEST(PitchCorrect, CMajorPullsASharpA4To440) {
    Ptr c = Make(2);
    c->SetFactoryPreset(2); // C Major
    const std::size_t frames = static_cast<std::size_t>(3 * kRate);
    // 30 cents above A4 is about 447.7 Hz. A belongs to C Major, so the tone should be drawn to
    // 440 Hz.
    const std::vector<float> tone = kwctest::Sine(440.0 * std::exp2(30.0 / 1200.0), kRate, frames, 0.3f);
    const kwctest::Channels out = kwctest::ProcessBlocks(*c, {tone, tone}, 1024);
    for (const auto& channel : out) {
        // Measures only the last of the three seconds, leaving two for the correction to settle.
        // The result is compared in cents, where an uncorrected tone would read 30 against the 5
        // allowed.
        const double hz = kwctest::StrongestFrequency(channel, kRate, 400.0, 480.0, frames - 48000, 48000);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 5.0);
    }
}

TEST(PitchCorrect, ReadsCorrectionChunksAndRefusesBadOnes) {
    Ptr c = Make(2);
    std::vector<float> list;
    // 99 is a marker: finding 0 later shows that GetCorrections wrote it.
    unsigned long first = 99;
    std::vector<double> ratios;
    EXPECT_TRUE(c->LoadChunkData(ChunkPreset({0.0f, 3.0f, 1.0f, 0.5f, 2.0f})));
    c->GetEngine().GetCorrections(list, first, ratios);
    EXPECT_EQ(list, (std::vector<float>{1.0f, 0.5f, 2.0f}));
    EXPECT_TRUE(c->LoadChunkData(ChunkPreset({1.0f, 2.0f, 0.0f, 1.25f, 0.8f})));
    c->GetEngine().GetCorrections(list, first, ratios);
    EXPECT_EQ(first, 0u);
    // 0.8f widened to double is not the double 0.8, so the expected value takes the same path
    // through float. 1.25 is exact in both.
    EXPECT_EQ(ratios, (std::vector<double>{1.25, static_cast<double>(0.8f)}));
    // Refused: no chunk, a count beyond the data, a NaN count; nothing changes.
    EXPECT_FALSE(c->LoadChunkData(kwc::PresetData()));
    EXPECT_FALSE(c->LoadChunkData(ChunkPreset({0.0f, 1000.0f, 1.0f})));
    EXPECT_FALSE(c->LoadChunkData(ChunkPreset({1.0f, std::nanf(""), 0.0f})));
    std::vector<float> listAfter;
    std::vector<double> ratiosAfter;
    c->GetEngine().GetCorrections(listAfter, first, ratiosAfter);
    EXPECT_EQ(listAfter, list);
    EXPECT_EQ(ratiosAfter, ratios);
}

TEST(PitchCorrect, EditorCallsWhileProcessingAreHandedOverSafely) {
    // Chunks loaded on the host's thread while the audio thread processes:
    // the audio thread takes each over whole (run under the thread
    // sanitizer, also that nothing is shared unguarded).
    Ptr c = Make(2);
    std::vector<float> in(512, 0.1f), outL(512), outR(512);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    // Both threads touch these two, so they must be atomic.
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!done.load()) {
            c->Process(ins, outs, 512);
            ++blocks;
        }
    });
    // The lists cycle through 0 to 6 values, so the audio thread meets empty, growing and
    // shrinking lists. Checks stay non-fatal while the thread runs: an early return would destroy
    // a joinable thread, which terminates the program.
    for (int round = 0; round < 300; ++round) {
        const float n = static_cast<float>(round % 7);
        std::vector<float> words = {0.0f, n};
        for (int i = 0; i < static_cast<int>(n); ++i) words.push_back(1.0f + 0.01f * i);
        EXPECT_TRUE(c->LoadChunkData(ChunkPreset(words)));
    }
    EXPECT_TRUE(c->LoadChunkData(ChunkPreset({0.0f, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f})));
    // The audio thread takes chunks over in its own time, so it must keep running until the count
    // arrives. Setting done before this wait could leave the last chunk untaken.
    EXPECT_TRUE(kwctest::WaitUntil([&] { return c->GetEngine().GetCorrectionCountInUse() == 4; }));
    done = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}

TEST(PitchCorrect, TakesParameterChangesWhileProcessing) {
    PitchCorrect c;
    // This component comes straight from its constructor, without the steps in Make, so any set-up
    // it needs is left to the helper.
    kwctest::HammerWhileProcessing(c, {0, 3, 4, 5, 6, 7});
}

} // namespace
