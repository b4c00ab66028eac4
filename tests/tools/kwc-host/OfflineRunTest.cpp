// The offline road from file to file: the engine reads the input through a
// reader that seeks in the file and writes through a writer that streams to
// the output; a run that throws, or delivers fewer frames, leaves no file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "AudioFile.h"
#include "Commands.h"
#include "HostProcess.h"
#include "OfflineRender.h"
#include "library/Library.h"
#include "components/pitch/Bender.h"
#include "framework/OfflineEngineComponent.h"

namespace {

using kwctest::ScratchFolder;

// Halves its input; can throw or stop early once it has processed `failAfter` frames.
class HalvingEngine : public kwc::OfflineEngineCore {
public:
    HalvingEngine() : OfflineEngineCore(Settings()) {}
    // Shutdown has to run here: once the base destructor starts, the ProcessBlock override and
    // this class's members are already gone.
    ~HalvingEngine() override { Shutdown(); }

    // Negative means the run never fails. The value is compared with the frames of finished
    // blocks, so a failure always falls at the start of a block.
    std::atomic<std::int64_t> failAfter{-1};
    std::atomic<bool> stopInsteadOfThrowing{false};

protected:
    static kwc::OfflineEngineSettings Settings() {
        kwc::OfflineEngineSettings s;
        s.blockSize = 1000;
        return s;
    }
    std::int64_t BeginPass() override {
        // Starting each pass from zero keeps failAfter relative to the current pass.
        processed_ = 0;
        return 0;
    }
    void ProcessBlock(const float* const* inputs, float* const* outputs, std::int32_t frames) override {
        // With failAfter at 12000 and full blocks of 1000 frames, twelve calls pass and the
        // thirteenth fails, well inside the 25000-frame input.
        if (failAfter >= 0 && processed_ >= failAfter) {
            if (!stopInsteadOfThrowing) throw std::runtime_error("the kernel ran out of memory");
            // There is no return after this, so the current block is still halved and counted, and
            // no exception reports that the run ended short.
            SetRunning(false); // ends the pass without a word
        }
        for (std::int32_t c = 0; c < GetRunChannels(); ++c)
            for (std::int32_t i = 0; i < frames; ++i) outputs[c][i] = 0.5f * inputs[c][i];
        processed_ += frames;
    }

private:
    std::int64_t processed_ = 0;
};

class HalvingComponent : public kwc::components::OfflineEngineComponent {
public:
    HalvingComponent()
        : OfflineEngineComponent(kwc::AsciiToUTF16String("halving"), kwc::AsciiToUTF16String("Halving"),
                                 kwc::components::kOfflineMaxChannels) {}
    HalvingEngine engine;

protected:
    // The base class renders with this same member, so what a test sets on component->engine takes
    // effect in the run.
    kwc::OfflineEngineCore& GetEngine() override { return engine; }
};

class KwcHostOfflineRun : public ::testing::Test {
protected:
    void SetUp() override {
        kwc::Initialize();
        kwchost::AudioBuffer b;
        b.sampleRate = 44100;
        b.channels.assign(2, std::vector<float>(25000));
        // The left channel is a ramp from 0 to 0.999 that repeats every 1000 frames. The right is
        // its negative, so swapped or merged channels would not pass the comparison.
        for (std::size_t i = 0; i < 25000; ++i) {
            b.channels[0][i] = static_cast<float>(i % 1000) / 1000.0f;
            b.channels[1][i] = -b.channels[0][i];
        }
        input_ = b;
        std::string error;
        // A fatal failure in SetUp skips the test body, so no test runs without its input file.
        ASSERT_TRUE(kwchost::WriteAudioFile(folder_.Path("in.wav"), b, error)) << error;
    }
    // The tests hold their components in local pointers, which are released before the library is
    // terminated here.
    void TearDown() override { kwc::Terminate(); }

    // Returns the command's status and replaces err with its error text; the normal output is
    // dropped.
    int Run(HalvingComponent& component, std::string& err) {
        std::ostringstream out, errors;
        const int status =
            kwchost::ProcessComponent(component, {folder_.Path("in.wav"), folder_.Path("out.wav")}, out, errors);
        err = errors.str();
        return status;
    }

    ScratchFolder folder_{"offline"};
    kwchost::AudioBuffer input_;
};

TEST_F(KwcHostOfflineRun, RendersTheWholeFileThroughTheReaderAndWriter) {
    boost::intrusive_ptr<HalvingComponent> component(new HalvingComponent);
    std::string err;
    ASSERT_EQ(Run(*component, err), 0) << err;
    kwchost::AudioBuffer out;
    std::string error;
    ASSERT_TRUE(kwchost::ReadAudioFile(folder_.Path("out.wav"), out, error)) << error;
    ASSERT_EQ(out.FrameCount(), 25000);
    // Halving these floats is exact, so equality is asked for instead of a tolerance. The step of
    // 997 shares no factor with the block size of 1000, so the samples checked fall at shifting
    // places within the blocks: 0, 997, 994, 991.
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 25000; i += 997) ASSERT_EQ(out.channels[c][i], 0.5f * input_.channels[c][i]) << i;
}

TEST_F(KwcHostOfflineRun, AJobThatFailsPartWayLeavesNoFileAndSaysWhy) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stops early" : "throws");
        // A new component for each round keeps the first failure from affecting the second.
        boost::intrusive_ptr<HalvingComponent> component(new HalvingComponent);
        component->engine.failAfter = 12000;
        component->engine.stopInsteadOfThrowing = stop;
        std::string err;
        EXPECT_EQ(Run(*component, err), 1);
        EXPECT_EQ(kwctest::CountLines(err), 1) << err;
        EXPECT_NE(err.find(stop ? "of the 25000 frames" : "the kernel ran out of memory"), std::string::npos) << err;
        // The whole folder is compared, so a leftover temporary file fails the test as surely as
        // an out.wav would.
        EXPECT_EQ(folder_.Files(), std::vector<std::string>{"in.wav"});
    }
}

// The Pitch Bender tells no length before its run: the file gets what the
// run wrote, an octave up at half the length.
TEST_F(KwcHostOfflineRun, AComponentThatChangesTheLengthDeliversWhatItsRunWrites) {
    boost::intrusive_ptr<kwc::components::Bender> bender(new kwc::components::Bender);
    std::ostringstream out, errors;
    ASSERT_EQ(kwchost::ProcessComponent(*bender, {folder_.Path("in.wav"), folder_.Path("out.wav"), "--value",
                                                  "Range=12"},
                                        out, errors),
              0)
        << errors.str();
    kwchost::AudioBuffer result;
    std::string error;
    ASSERT_TRUE(kwchost::ReadAudioFile(folder_.Path("out.wav"), result, error)) << error;
    // Twelve semitones double the pitch, so 25000 frames become 12500, give or take one for
    // rounding.
    EXPECT_NEAR(static_cast<double>(result.FrameCount()), 12500.0, 1.0);
    // Without a known length the limit is 64 times the input plus 65536, here 1665536 frames. A
    // known length is its own limit, even when it is shorter than the input.
    EXPECT_EQ(kwchost::OfflineOutputLimit(kwchost::kUnknownOutputFrames, 25000), 25000 * 64 + 65536);
    EXPECT_EQ(kwchost::OfflineOutputLimit(1000, 25000), 1000);
}

} // namespace
