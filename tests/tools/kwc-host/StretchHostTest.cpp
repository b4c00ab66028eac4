// Stretch and Pitch as the editor and kwc-host drive it: every factory preset
// through `kwc-host process`, settings with Lock Duration, clones, and the
// preview quality set from the console.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "AudioFile.h"
#include "HostProcess.h"
#include "OfflineRender.h"
#include "components/pitch/Stretch.h"
#include "framework/PreviewQuality.h"
#include "library/Library.h"
#include "support/ComponentHarness.h"
#include "support/FrequencyMeter.h"
#include "support/OfflineFakes.h"
#include "support/Signals.h"
#include "xstretch/OutsideEngine.h"

namespace {

using kwc::components::Stretch;
using kwc::components::StretchDSP;

// Both the input and the expected frame counts hang on this rate: the 96000 frames below are two
// seconds of sound.
constexpr int kRate = 48000;
constexpr std::int64_t kFrames = 96000;

// A preset quality or a fake engine factory set in one test would carry over into the next, as
// both live outside the component. TearDown therefore clears the factory and puts the preview
// quality back to 12 before it ends the library that SetUp started.
class StretchHost : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override {
        xstretch_v1_2::OutsideEngine::SetFactoryForTesting({});
        kwc::SetStretchPreviewQuality(12);
        kwc::Terminate();
    }

    // Hands out a component with its sample rate set and configured for two channels, the channel
    // count Tone gives its buffers.
    static boost::intrusive_ptr<Stretch> Make() {
        boost::intrusive_ptr<Stretch> c(new Stretch);
        c->SetSampleRate(float(kRate));
        kwctest::Configure(*c, 2);
        return c;
    }
    // Both channels carry 440 Hz, so one expected frequency serves for both, while their unequal
    // levels keep them from being copies of each other.
    static kwchost::AudioBuffer Tone(std::int64_t frames) {
        kwchost::AudioBuffer b;
        b.sampleRate = kRate;
        b.channels = {kwctest::Sine(440.0, kRate, std::size_t(frames), 0.5f),
                      kwctest::Sine(440.0, kRate, std::size_t(frames), 0.3f, 1.0)};
        return b;
    }
    // EXPECT is used because gtest's ASSERT macros can't return from a function that yields a
    // value. After a failed render the caller still gets whatever output there is.
    static kwchost::AudioBuffer Render(Stretch& c, const kwchost::AudioBuffer& input) {
        kwchost::AudioBuffer output;
        const auto result = kwchost::RenderOffline(c, input, input.FrameCount(), kRate, output);
        EXPECT_TRUE(result.ok) << result.error;
        return output;
    }
};

// Each preset's length (the stretch law) and pitch (the shift; the mean
// frequency of the gliding varying-speed preset, whose cycles all survive).
TEST_F(StretchHost, EveryPresetRendersItsLengthAndPitchThroughKwcHost) {
    kwctest::ScratchFolder folder("stretch-presets");
    std::string error;
    ASSERT_TRUE(kwchost::WriteAudioFile(folder.Path("in.wav"), Tone(kFrames), error)) << error;
    struct Row {
        const char* preset;
        double lengthRatio, frequency;
    };
    // The ratio applies to the 96000 input frames: 0.45 asks for 43200 and 3.0 for 288000. Cutting
    // Power keeps its 880 cycles but spreads them over six seconds, hence 440 / 3 or about 146.7
    // Hz. Shifts in semitones go through exp2, so Helium's 8 semitones give about 698.5 Hz.
    const Row rows[] = {
        {"(Default)", 1.0, 440.0},        {"Cutting Power", 3.0, 440.0 / 3.0},
        {"Double Speed", 0.45, 880.0},    {"Fast Talker", 0.45, 440.0},
        {"Helium", 1.0, 440.0 * std::exp2(8.0 / 12.0)}, {"Lower Pitch", 1.0, 440.0 * std::exp2(-5.0 / 12.0)},
        {"Raise Pitch", 1.0, 440.0 * std::exp2(4.0 / 12.0)}, {"Slow Down", 1.5, 440.0},
        {"Speed Up", 0.65, 440.0},
    };
    for (const Row& row : rows) {
        const std::string out = folder.Path(std::string(row.preset) + ".wav");
        const auto run = kwctest::RunHostCommand({"process", "Stretch", folder.Path("in.wav"), out, "--quiet",
                                                  "--preset", row.preset});
        ASSERT_EQ(run.status, 0) << row.preset << ": " << run.err;
        kwchost::AudioBuffer result;
        ASSERT_TRUE(kwchost::ReadAudioFile(out, result, error)) << error;
        ASSERT_EQ(result.ChannelCount(), 2);
        // The length may be off by one engine block at most, since output need not end exactly on
        // the ideal frame.
        EXPECT_NEAR(double(result.FrameCount()), kFrames * row.lengthRatio, double(StretchDSP::kOutsideBlock))
            << row.preset;
        for (const auto& channel : result.channels) {
            ASSERT_TRUE(kwctest::AllFinite(channel)) << row.preset;
            // The glide's mean frequency holds over the whole output only.
            const std::size_t skip = row.lengthRatio == 3.0 ? 0 : 4000;
            // The trim drops 4000 frames at each end, which still leaves about 35200 of the
            // shortest output. Half a percent is 2.2 Hz at 440 Hz, far less than the six percent
            // of a semitone, so a shift wrong by one step can't pass.
            EXPECT_NEAR(kwctest::MeasureFrequency(channel, kRate, skip, channel.size() - 2 * skip), row.frequency,
                        row.frequency * 0.005)
                << row.preset;
        }
    }
}

// With Lock Duration on, loading keeps the saved output length (3 s here)
// on a selection of another length.
TEST_F(StretchHost, LockDurationKeepsTheSavedOutputLength) {
    auto source = Make();
    // SetParameter takes normalized values, so the 150 percent is converted through the
    // parameter's own range first.
    source->SetParameter(StretchDSP::kStretch, source->GetParameterInfo(0)->ToNormalized(150.0f));
    source->SetParameter(StretchDSP::kLockDuration, 1.0f);
    // The output length to be locked follows from this duration: 150 percent of 96000 frames is
    // 144000, or 3 s. It has to be set before the settings are saved.
    source->SetCurrentDuration(double(kFrames));
    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveSettings(saved));

    auto target = Make();
    // The target's selection is half as long and is set before loading, because the stretch is
    // expected to be refitted to it by the time LoadSettings returns.
    target->SetCurrentDuration(double(kFrames / 2));
    ASSERT_TRUE(target->LoadSettings(saved));
    // To fill 144000 frames from 48000 the stretch must go from 150 to 300 percent. The engine is
    // asked here because it answers in percent, not in normalized form.
    EXPECT_NEAR(target->GetStretchEngine().GetParameter(StretchDSP::kStretch), 300.0f, 1e-3f);
    const auto output = Render(*target, Tone(kFrames / 2));
    EXPECT_NEAR(double(output.FrameCount()), 3.0 * kRate, double(StretchDSP::kOutsideBlock));
}

TEST_F(StretchHost, SettingsAndClonesReproduceTheOutput) {
    auto source = Make();
    source->SetFactoryPreset(7); // Slow Down
    // This follows the preset so that the preset's own values can't replace it.
    source->SetParameter(StretchDSP::kUseOutsideEngine, 0.0f); // the own splicer
    const auto input = Tone(30000);
    // This render comes before the save and the clone, so both are taken from a component that has
    // already run and must not carry over any leftovers of that run.
    const auto first = Render(*source, input);

    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveSettings(saved));
    auto loaded = Make();
    ASSERT_TRUE(loaded->LoadSettings(saved));
    auto clone = boost::static_pointer_cast<Stretch>(source->Clone());
    ASSERT_TRUE(clone);
    // The raw pointers only borrow; the two smart pointers above keep the components alive through
    // the loop.
    for (Stretch* c : {loaded.get(), clone.get()}) {
        for (int i = 0; i < Stretch::kParameterCount; ++i)
            EXPECT_EQ(c->GetParameter(i), source->GetParameter(i)) << "parameter " << i;
        // The clone never went through Make, so it is configured here, and the loaded component
        // gets the same treatment.
        kwctest::Configure(*c, 2);
        const auto again = Render(*c, input);
        ASSERT_EQ(again.channels.size(), first.channels.size());
        // Samples are compared for equality without a tolerance, so the render has to be
        // deterministic for this to hold.
        EXPECT_EQ(again.channels, first.channels);
    }
}

// The console's preview quality is what a preview run hands the outside engine.
TEST_F(StretchHost, TheConsolePreviewQualityReachesAPreview) {
    // The factory and each engine share this log, so it outlives any single engine. The mutex is
    // there because streams may be created on a thread other than the test's.
    struct Log {
        std::mutex mutex;
        std::vector<int> qualities;
    };
    auto log = std::make_shared<Log>();
    class QualityEngine : public xstretch_v1_2::OutsideEngine {
    public:
        explicit QualityEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}
        void SetOptionA(xstretch_v1_2::Stream*, float) override {}
        void SetTimeRatio(xstretch_v1_2::Stream*, double) override {}
        void SetPitchShift(xstretch_v1_2::Stream*, double) override {}
        void SetFormantPreservation(xstretch_v1_2::Stream*, bool) override {}
        void SetFormantShift(xstretch_v1_2::Stream*, float) override {}
        void SetPitchCoherence(xstretch_v1_2::Stream*, float) override {}
        void CreateStream(xstretch_v1_2::Stream** s, std::int32_t, std::int32_t, std::int32_t quality, bool, bool,
                          float, std::int32_t) override {
            std::lock_guard lock(log_->mutex);
            log_->qualities.push_back(quality);
            *s = nullptr; // no stream: the pass ends at once
        }
        std::int32_t GetOutputSize(xstretch_v1_2::Stream*, std::int32_t n, float) override { return n; }
        void Process(xstretch_v1_2::Stream*, const float* const*, std::int32_t, std::int32_t, float* const*,
                     std::int32_t, std::int32_t, std::uint32_t, std::uint32_t* produced, void*, void*) override {
            *produced = 0;
        }
        bool IsFlushed(xstretch_v1_2::Stream*) override { return true; }
        void FreeStream(xstretch_v1_2::Stream*) override {}

    private:
        std::shared_ptr<Log> log_;
    };
    xstretch_v1_2::OutsideEngine::SetFactoryForTesting([log] { return new QualityEngine(log); });

    // The command must run inside this process, since the components made below are expected to
    // see the quality it sets.
    const auto reply = kwctest::RunHostCommand({"console", "SetTimeStretchPreviewQ 11"});
    EXPECT_EQ(reply.status, 0);
    EXPECT_NE(reply.out.find("Quality changed."), std::string::npos);
    // The preview run goes first, and the checks at the end rely on that order to tell the two log
    // entries apart.
    for (bool preview : {true, false}) {
        auto c = Make();
        c->SetPreviewMode(preview);
        c->SetCurrentDuration(4096.0);
        boost::intrusive_ptr<kwctest::RecordingWriter> writer(new kwctest::RecordingWriter(2));
        // The writer is attached before Resume, and the run is started only after it.
        c->SetOfflineWriter(writer);
        c->Resume();
        ASSERT_TRUE(c->OfflineRun(0, 4096));
        // The run may go on after OfflineRun returns, so the test waits for the writer to close
        // before it suspends the component and later reads the log.
        ASSERT_TRUE(writer->WaitForClose());
        c->Suspend();
    }
    std::lock_guard lock(log->mutex);
    // One stream per run is expected. Stopping here on another count also keeps the indexing below
    // within bounds.
    ASSERT_EQ(log->qualities.size(), 2u);
    EXPECT_EQ(log->qualities[0], 11); // previewing
    EXPECT_EQ(log->qualities[1], 2);  // a final render at Precision 2
}

} // namespace
