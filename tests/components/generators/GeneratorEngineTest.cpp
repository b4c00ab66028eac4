// The offline road of both generators, as the host drives it.
#include <gtest/gtest.h>

#include <functional>

#include "GeneratorRun.h"
#include "components/generators/KernelGeneratorEngine.h"
#include "components/generators/Noise.h"
#include "components/generators/Tones.h"
#include "dsp/generators/NoiseDSP.h"
#include "dsp/generators/TonesDSP.h"
#include "library/Library.h"
#include "support/FrequencyMeter.h"
#include "support/Signals.h"

namespace {

using kwc::components::GeneratorComponent;
using kwc::components::Noise;
using kwc::components::Tones;
using kwctest::Channels;
using kwctest::RampReader;
using kwctest::RecordingWriter;
using TonesKernel = dsp::tones::TonesDSP;
using State = RecordingWriter::State;
using Make = std::function<boost::intrusive_ptr<GeneratorComponent>()>;

// Both kernels meet the engine's contract; a kernel that cannot say how far it
// has rendered does not.
static_assert(kwc::components::GeneratorKernelType<TonesKernel>);
static_assert(kwc::components::GeneratorKernelType<dsp::noise::NoiseDSP>);
struct KernelWithoutProgress : dsp::noise::NoiseDSP {
    void GetProcessedDuration() const = delete;
};
static_assert(!kwc::components::GeneratorKernelType<KernelWithoutProgress>);
static_assert(!kwc::components::GeneratorKernelType<int>);

boost::intrusive_ptr<GeneratorComponent> MakeTones() { return new Tones; }
boost::intrusive_ptr<GeneratorComponent> MakeNoise() { return new Noise; }

// The normalized value of a tone frequency at 48000 Hz.
float ToneHz(double hz) { return static_cast<float>((hz - 0.01) / (24000.0 - 0.01)); }

class GeneratorEngineTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};

struct LengthCase {
    const char* name;
    Make make;
    int channels;
    std::int64_t frames;
};

class GeneratorLengthTest : public GeneratorEngineTest, public ::testing::WithParamInterface<LengthCase> {};

// Whole blocks, short last blocks and empty selections alike.
TEST_P(GeneratorLengthTest, OutputIsExactlyAsLongAsTheSelection) {
    const LengthCase c = GetParam();
    auto component = c.make();
    kwctest::PrepareGenerator(*component, 48000.0f, c.channels);
    const Channels out = kwctest::RenderSelection(*component, 1000, c.frames);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.channels));
    for (const auto& channel : out) {
        EXPECT_EQ(static_cast<std::int64_t>(channel.size()), c.frames);
        EXPECT_TRUE(kwctest::AllFinite(channel));
    }
    EXPECT_EQ(component->GetProcessedDuration(), static_cast<double>(c.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, GeneratorLengthTest,
    ::testing::Values(LengthCase{"TonesEmpty", MakeTones, 2, 0}, LengthCase{"TonesOneFrame", MakeTones, 1, 1},
                      LengthCase{"TonesShortOfABlock", MakeTones, 2, 2047},
                      LengthCase{"TonesPastABlock", MakeTones, 5, 2049},
                      LengthCase{"TonesLong", MakeTones, 2, 100001}, LengthCase{"NoiseEmpty", MakeNoise, 2, 0},
                      LengthCase{"NoiseOneFrame", MakeNoise, 2, 1}, LengthCase{"NoisePastABlock", MakeNoise, 3, 8193},
                      LengthCase{"NoiseLong", MakeNoise, 2, 100001}),
    [](const auto& info) { return std::string(info.param.name); });

// A preview renders the selection over and over, each loop exactly the
// selection long and the same from its first frame, until Suspend ends it.
TEST_F(GeneratorEngineTest, PreviewLoopsRestartAtTheSelectionStartUntilSuspended) {
    constexpr std::int64_t kDuration = 3000; // not a multiple of either block
    constexpr std::int64_t kLoops = 5;
    for (const Make& make : {Make(MakeTones), Make(MakeNoise)}) {
        auto component = make();
        kwctest::PrepareGenerator(*component, 48000.0f, 2);
        component->SetPreviewMode(true);
        boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2, 1000));
        writer->SetFrameLimit(kLoops * kDuration); // then full: the job polls until stopped
        kwctest::StartRun(*component, 0, kDuration, writer);
        ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.refusedCalls > 0; }));
        EXPECT_FALSE(component->OfflineProcessFinished());
        component->Suspend();

        EXPECT_TRUE(component->OfflineProcessFinished());
        const State s = writer->Snapshot();
        EXPECT_EQ(s.openEvents, (std::vector<bool>{true, false}));
        ASSERT_EQ(s.FramesTaken(), kLoops * kDuration);
        EXPECT_GT(kwctest::Rms(s.channels[0].data(), kDuration), 0.0);
        for (std::int64_t i = kDuration; i < s.FramesTaken(); ++i)
            ASSERT_EQ(s.channels[1][i], s.channels[1][i % kDuration]) << "frame " << i;
    }
}

// The host moves a control while a preview plays: later loops sound of it.
TEST_F(GeneratorEngineTest, ParameterChangesDuringAPreviewReachTheFollowingLoops) {
    constexpr std::int64_t kDuration = 4800;
    boost::intrusive_ptr<Tones> tones(new Tones);
    kwctest::PrepareGenerator(*tones, 48000.0f, 2);
    tones->SetParameter(TonesKernel::kFrequency, ToneHz(1000.0));
    tones->SetPreviewMode(true);
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2));
    writer->SetFrameLimit(2 * kDuration);
    kwctest::StartRun(*tones, 0, kDuration, writer);
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.refusedCalls > 0; }));
    tones->SetParameter(TonesKernel::kFrequency, ToneHz(2000.0));
    writer->SetFrameLimit(6 * kDuration);
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.FramesTaken() == 6 * kDuration; }));
    tones.reset(); // destruction waits for the job
    const State s = writer->Snapshot();
    EXPECT_EQ(s.openEvents, (std::vector<bool>{true, false}));
    EXPECT_NEAR(kwctest::MeasureFrequency(s.channels[0], 48000, 0, kDuration), 1000.0, 1.0);
    EXPECT_NEAR(kwctest::MeasureFrequency(s.channels[0], 48000, 5 * kDuration, kDuration), 2000.0, 2.0);
}

// Generate Tones reads the selection block by block from its start; a
// silent tone mixed onto it hands the audio on untouched.
TEST_F(GeneratorEngineTest, TonesReadTheSelectionFromItsStart) {
    constexpr std::int64_t kStart = 5000;
    constexpr std::int64_t kDuration = 5000;
    boost::intrusive_ptr<Tones> tones(new Tones);
    kwctest::PrepareGenerator(*tones, 48000.0f, 2);
    tones->SetParameter(TonesKernel::kInteractionMode, 2.0f / 3.0f); // mix
    tones->SetParameter(TonesKernel::kEnable, 0.0f);
    boost::intrusive_ptr<RampReader> reader(new RampReader);
    const Channels out = kwctest::RenderSelection(*tones, kStart, kDuration, reader);
    ASSERT_EQ(out[1].size(), static_cast<std::size_t>(kDuration));
    for (std::int64_t i = 0; i < kDuration; ++i) ASSERT_EQ(out[1][i], RampReader::Value(1, kStart + i)) << i;
    const auto reads = reader->Reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].position, kStart);
    EXPECT_EQ(reads[1].position, kStart + 2048);
    EXPECT_EQ(reads[2].count, kDuration - 4096);
}

// Generate Noise settles its filters before the first frame it writes, re-
// reading the start of the selection meanwhile, then reads on from there.
TEST_F(GeneratorEngineTest, NoisePreRollRereadsTheSelectionStart) {
    constexpr std::int64_t kStart = 700;
    boost::intrusive_ptr<Noise> noise(new Noise);
    kwctest::PrepareGenerator(*noise, 48000.0f, 2);
    // Independent channels: no spatial delay in the pre-roll.
    noise->SetParameter(dsp::noise::NoiseDSP::kStyle, 1.0f / 3.0f);
    boost::intrusive_ptr<RampReader> reader(new RampReader);
    kwctest::RenderSelection(*noise, kStart, 10000, reader);
    const auto reads = reader->Reads();
    ASSERT_EQ(reads.size(), 3u); // one settling block, then two body blocks
    EXPECT_EQ(reads[0].position, kStart);
    EXPECT_EQ(reads[0].count, 8192);
    EXPECT_EQ(reads[1].position, kStart);
    EXPECT_EQ(reads[2].position, kStart + 8192);
}

TEST_F(GeneratorEngineTest, OfflineProcessRendersIntoTheCallersBuffers) {
    boost::intrusive_ptr<Tones> tones(new Tones);
    kwctest::PrepareGenerator(*tones, 48000.0f, 2);
    tones->SetCurrentDuration(48000.0);
    EXPECT_EQ(tones->GetProcessedDuration(), 48000.0); // the kernel knows at once
    tones->Resume();
    std::vector<float> left(4800, 1.0f), right(4800, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    EXPECT_EQ(tones->OfflineProcess(channels, channels, 4800), 4800);
    EXPECT_NEAR(kwctest::MeasureFrequency(left, 48000), 440.0, 0.5);
    EXPECT_EQ(left, right);
    EXPECT_EQ(tones->OfflineProcess(nullptr, nullptr, 4800), 0);
    EXPECT_EQ(tones->OfflineProcess(channels, channels, -1), 0);
}

// Without the library's executor no job can run: the run ends at once
// instead of leaving Suspend to wait for it.
TEST_F(GeneratorEngineTest, ARunWithoutTheExecutorEndsAtOnce) {
    kwc::Terminate();
    boost::intrusive_ptr<Noise> noise(new Noise);
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2));
    noise->SetCurrentDuration(1000.0);
    noise->SetOfflineWriter(writer);
    noise->Resume();
    EXPECT_FALSE(noise->OfflineRun(0, 1000));
    EXPECT_TRUE(noise->OfflineProcessFinished());
    EXPECT_EQ(writer->Snapshot().openEvents, (std::vector<bool>{true, false}));
    noise->Suspend();
    kwc::Initialize();
}

} // namespace
