// The convolution engine of the reverbs, driven through a small component
// with a known impulse: what comes out (the impulse response after two
// blocks, a noise convolution against a direct one), and the worker's life
// (start, hand-off, stop, a stalled job, no worker at all).
#include "components/reverb/ConvolutionReverbBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/core/FiniteSamples.h"
#include "support/ComponentHarness.h"
#include "support/Deadline.h"
#include "support/Signals.h"
#include "zorcore/Threads.h"

namespace {

using kwc::components::ConvolutionReverbBase;
using kwctest::Channels;

// Convolves each channel with its own impulse; the output is the convolved
// signal alone.
class KnownImpulse : public ConvolutionReverbBase {
public:
    // The first impulse sets the length for the whole engine, so there must be at least one
    // impulse and none may be longer than the first: the block length leaves room for exactly that
    // many samples. The spectra are computed once here, and Convolve only reads them.
    explicit KnownImpulse(std::vector<std::vector<float>> impulses)
        : ConvolutionReverbBase(kwc::AsciiToUTF16String("known-impulse"), kwc::AsciiToUTF16String("Known"), 32, 0),
          impulses_(std::move(impulses)) {
        channelCount_ = impulses_.size();
        length_ = impulses_.front().size();
        // Must come before GetFFTSize, whose result sets the padding below. For 1000 samples it
        // gives 2048 points and blocks of 1049.
        ConfigureGeometry(static_cast<std::int64_t>(length_));
        const std::size_t n = GetFFTSize();
        std::vector<float> padded(n), ignored(n);
        for (std::size_t c = 0; c < channelCount_; ++c) {
            // The buffer is shared by the channels, so what the previous impulse left in it has to
            // go before a shorter one is copied in.
            std::fill(padded.begin(), padded.end(), 0.0f);
            std::copy(impulses_[c].begin(), impulses_[c].end(), padded.begin());
            // The transform takes two real signals at a time. The same impulse goes in as both, so
            // both results are equal and may land in the same arrays.
            ForwardTransformPair(padded.data(), padded.data(), impulseRe_[c].data(), impulseIm_[c].data(),
                                 impulseRe_[c].data(), impulseIm_[c].data());
        }
        ClearBlockBuffers();
    }
    // The worker calls Convolve, which uses the gate, the counter and the spectra of this class.
    // It has to end here, before those members are destroyed and the override is gone.
    ~KnownImpulse() override { StopWorker(); }

    void Resume() override {
        ClearBlockBuffers();
        BeginProcessing();
    }
    void Suspend() override { StopWorker(); }
    void Process(float** inputs, float** outputs, int frames) override {
        std::lock_guard lock(processMutex_);
        RunBlockLoop(inputs, outputs, frames);
    }
    // One block passes while the input is gathered and another while the worker convolves it, so
    // the result starts playing two blocks after its input. With 1000-sample impulses that is 2 *
    // 1049 = 2098 samples.
    int GetInitialDelay() const override { return 2 * GetBlockLength(); }

    // Jobs wait on this gate while it is closed.
    zorcore::threads::Gate release{true};
    // Counts the calls of Convolve that have finished. It is atomic because the worker raises it
    // while the test thread polls it.
    std::atomic<int> jobs{0};
    void SetHandOffTimeout(int ms) { SetHandOffTimeoutForTesting(ms); }

protected:
    // The channel count is fixed by the impulses given to the constructor, so a change of buses
    // has nothing to rebuild.
    void OnNumberOfChannelsChanged(std::size_t) override {}
    void Convolve() override {
        // The wait comes before the job touches the spectra, so a held job has not yet changed any
        // product. Closing the gate doesn't stop a job that has already passed it.
        release.PassThrough(-1);
        RunJob([this] {
            // The spectrum of a real signal mirrors itself, so the bins from zero to the middle
            // one are enough: 1025 of them for 2048 points.
            const std::size_t bins = GetFFTSize() / 2 + 1;
            for (std::size_t c = 0; c < channelCount_; ++c)
                for (std::size_t k = 0; k < bins; ++k) {
                    const float xr = inputRe_[c][k], xi = inputIm_[c][k];
                    const float hr = impulseRe_[c][k], hi = impulseIm_[c][k];
                    // Complex multiplication written out: (1 + 2i)(3 + 4i) gives 3 - 8 = -5 here
                    // and 4 + 6 = 10 for the imaginary part.
                    productRe_[c][k] = xr * hr - xi * hi;
                    productIm_[c][k] = xr * hi + xi * hr;
                }
        });
        ++jobs;
    }
    // One position serves both buffers: the slot that yields a finished sample takes in a new one,
    // so output and input move through the block in step.
    void ExchangeFrames(std::size_t c, const float* in, float* out, int position, int frames) override {
        std::copy(audioOutput_[c] + position, audioOutput_[c] + position + frames, out);
        dsp::CopyFinite(in, audioInput_[c] + position, frames);
    }

private:
    std::vector<std::vector<float>> impulses_;
    std::size_t length_ = 0;
};

using KnownPtr = boost::intrusive_ptr<KnownImpulse>;

// An engine with one channel per impulse, buses set to match.
KnownPtr Make(std::vector<std::vector<float>> impulses) {
    // Read before the move on the next line, which empties the vector.
    const int channels = static_cast<int>(impulses.size());
    KnownPtr engine(new KnownImpulse(std::move(impulses)));
    kwctest::Configure(*engine, channels);
    return engine;
}

// A decaying noise impulse of `length` samples.
std::vector<float> DecayingNoise(std::size_t length, std::uint32_t seed) {
    std::vector<float> h = kwctest::WhiteNoise(length, 0.5f, seed);
    // The envelope falls from 1 to about e^-3 = 0.05 at the end, so the last samples still count
    // and a cut-off response would show in the error.
    for (std::size_t i = 0; i < length; ++i) h[i] *= static_cast<float>(std::exp(-3.0 * double(i) / double(length)));
    return h;
}

// The engine keeps its place in the block between calls, so successive feeds continue one stream.
// The stall test relies on this.
Channels Feed(KnownImpulse& engine, const Channels& input, int block) {
    return kwctest::ProcessBlocks(engine, input, block);
}

// Error of `got` against `want` relative to want's level, in dB.
double ErrorDecibels(const std::vector<double>& want, const float* got) {
    double error = 0.0, level = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        error += (got[i] - want[i]) * (got[i] - want[i]);
        level += want[i] * want[i];
    }
    // These are energies, hence 10 and not 20: -100 dB is an amplitude ratio of 1e-5. The floor
    // keeps the logarithm finite when both signals are identical; the wanted signal must not be
    // silent, as it is the divisor.
    return 10.0 * std::log10(std::max(error, 1e-300) / level);
}

// The result is cut to the length of x, with silence assumed before its start. For x = {1, 2} and
// h = {3, 4} it gives 3 and 3 * 2 + 4 * 1 = 10, and the last product, 8, is dropped.
std::vector<double> DirectConvolution(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t k = 0; k < h.size() && k <= i; ++k) y[i] += double(h[k]) * double(x[i - k]);
    return y;
}

// Linux lists a process's threads under /proc/self/task and keeps at most 15 characters of a
// thread's name, so a longer name would never match. The result is -1 if the directory can't be
// opened.
int CountThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        // A thread may end between the listing and the read; its file then yields no line and it
        // isn't counted.
        if (std::getline(comm, line) && line == name) ++count;
    }
    closedir(tasks);
    return count;
}

// The transform is the smallest power of two that holds twice the impulse, and the block is n -
// length + 1. A block convolved with the impulse then fills the n points exactly and nothing wraps
// round: 1049 + 1000 - 1 = 2048. Lengths 1024 and 1025 sit on either side of a doubling.
TEST(ConvolutionReverbBaseGeometry, BlockIsTheTransformLessTheImpulse) {
    struct Case {
        std::size_t length;
        std::uint32_t n;
        int block;
    };
    for (const Case& c : {Case{1, 2, 2}, Case{1000, 2048, 1049}, Case{1024, 2048, 1025}, Case{1025, 4096, 3072},
                          Case{48000, 131072, 83073}}) {
        KnownPtr engine = Make({std::vector<float>(c.length, 0.0f)});
        EXPECT_EQ(engine->GetFFTSize(), c.n) << c.length;
        EXPECT_EQ(engine->GetBlockLength(), c.block) << c.length;
    }
}

TEST(ConvolutionReverbBaseSound, AnImpulseGivesTheImpulseResponseTwoBlocksLater) {
    for (std::size_t length : {std::size_t{1}, std::size_t{1000}, std::size_t{48000}}) {
        // A single sample gets a fixed value, since a random one could be too close to zero to
        // measure against. It also gives the smallest block, 2 samples, so one call of 512 frames
        // crosses many block edges.
        const std::vector<float> h = length == 1 ? std::vector<float>{0.75f} : DecayingNoise(length, 7);
        KnownPtr engine = Make({h});
        engine->Resume();
        const std::size_t delay = static_cast<std::size_t>(engine->GetInitialDelay());
        const Channels out = Feed(*engine, {kwctest::Impulse(delay + length + 64)}, 512);
        engine->Suspend();
        // Silence before the response, then the impulse itself.
        EXPECT_EQ(kwctest::Peak(out[0].data(), delay), 0.0) << length;
        const std::vector<double> want(h.begin(), h.end());
        EXPECT_LT(ErrorDecibels(want, out[0].data() + delay), -100.0) << length;
        EXPECT_LT(kwctest::Peak(out[0].data() + delay + length, 64), 1e-5) << length;
    }
}

TEST(ConvolutionReverbBaseSound, NoiseMatchesADirectConvolutionOnEveryChannel) {
    // Three channels: a pair shares one transform and the third goes alone.
    const std::vector<std::vector<float>> impulses = {DecayingNoise(1000, 3), DecayingNoise(1000, 4),
                                                      DecayingNoise(1000, 5)};
    KnownPtr engine = Make(impulses);
    engine->Resume();
    const std::size_t delay = static_cast<std::size_t>(engine->GetInitialDelay());
    const std::size_t frames = 12000;
    Channels in;
    for (std::uint32_t c = 0; c < 3; ++c) {
        // A different seed per channel makes any leak between the two channels that share a
        // transform show up as an error.
        std::vector<float> x = kwctest::WhiteNoise(frames, 0.5f, 20 + c);
        // The zeros push the delayed result out: without them the response to the last 2098
        // samples would never be played.
        x.resize(frames + delay, 0.0f);
        in.push_back(x);
    }
    // Odd blocks, so that hand-offs fall in the middle of calls.
    const Channels out = Feed(*engine, in, 777);
    engine->Suspend();
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<float> x(in[c].begin(), in[c].begin() + frames);
        EXPECT_LT(ErrorDecibels(DirectConvolution(x, impulses[c]), out[c].data() + delay), -90.0) << c;
    }
}

TEST(ConvolutionReverbBaseSound, AMillionPointTransformMatchesADirectConvolutionAcrossABlockEdge) {
    // 262145 samples take the transform to 2^20 points; a noise burst that
    // straddles the first block edge is convolved by two jobs, the second
    // adding to the tail of the first.
    const std::size_t length = 262145;
    const std::vector<float> h = DecayingNoise(length, 11);
    KnownPtr engine = Make({h});
    // The rest of the test depends on this size, so it stops here if the size differs.
    ASSERT_EQ(engine->GetFFTSize(), 1u << 20);
    engine->Resume();
    const auto block = static_cast<std::size_t>(engine->GetBlockLength());
    const std::size_t delay = static_cast<std::size_t>(engine->GetInitialDelay());
    // The block is 1048576 - 262145 + 1 = 786432 samples, so the burst starts at 785432 and puts
    // 1000 samples on each side of the edge.
    const std::size_t burst = 2000, start = block - burst / 2;
    const std::vector<float> noise = kwctest::WhiteNoise(burst, 0.5f, 31);
    Channels in = {std::vector<float>(delay + start + burst + length, 0.0f)};
    std::copy(noise.begin(), noise.end(), in[0].begin() + static_cast<std::ptrdiff_t>(start));
    const Channels out = Feed(*engine, in, 4096);
    engine->Suspend();
    std::vector<double> want(burst + length - 1, 0.0);
    // Only the burst is convolved, about 524 million products; running DirectConvolution over the
    // whole input would take over a thousand times as many.
    for (std::size_t j = 0; j < burst; ++j)
        for (std::size_t k = 0; k < length; ++k) want[j + k] += double(noise[j]) * double(h[k]);
    // Before the burst arrives: silence but for the transforms' rounding.
    EXPECT_LT(kwctest::Peak(out[0].data(), delay + start), 1e-5);
    EXPECT_LT(ErrorDecibels(want, out[0].data() + delay + start), -90.0);
}

TEST(ConvolutionReverbBaseSound, BlocksFilledExactlyAtTheEndOfACallAreHandedOffByTheNext) {
    const std::vector<float> h = DecayingNoise(1000, 9);
    KnownPtr a = Make({h});
    KnownPtr b = Make({h});
    a->Resume();
    b->Resume();
    const Channels in = {kwctest::WhiteNoise(4 * 1049 + 100, 0.5f, 2)};
    // Here the calls end exactly on a block edge, while calls of 100 cross the first edge 49
    // samples into the eleventh call. Both must give the same sound with the same delay.
    const Channels byBlock = Feed(*a, in, 1049);
    const Channels bySample = Feed(*b, in, 100);
    for (std::size_t i = 0; i < in[0].size(); ++i) ASSERT_NEAR(byBlock[0][i], bySample[0][i], 1e-6) << i;
}

TEST(ConvolutionReverbBaseWorker, StartsHandsOffAndStopsWithOneNamedThread) {
    KnownPtr engine = Make({DecayingNoise(200, 1), DecayingNoise(200, 2)});
    // A baseline, so that threads of this name belonging to others don't disturb the count.
    const int before = CountThreadsNamed("ConvolveThread");
    EXPECT_FALSE(engine->IsWorkerRunning());
    for (int round = 0; round < 3; ++round) {
        engine->Resume();
        // A second Resume replaces the worker instead of adding one.
        engine->Resume();
        EXPECT_TRUE(engine->IsWorkerRunning());
        // The thread names itself once it runs.
        EXPECT_TRUE(kwctest::WaitUntil([&] { return CountThreadsNamed("ConvolveThread") == before + 1; }));
        const int jobsBefore = engine->jobs.load();
        Feed(*engine, kwctest::Replicate(kwctest::WhiteNoise(5000, 0.5f), 2), 256);
        EXPECT_GT(engine->jobs.load(), jobsBefore);
        engine->Suspend();
        EXPECT_FALSE(engine->IsWorkerRunning());
        // Checked without waiting, so Suspend must not return before the thread has ended.
        EXPECT_EQ(CountThreadsNamed("ConvolveThread"), before);
    }
}

TEST(ConvolutionReverbBaseWorker, AStalledJobRepeatsTheBlockInsteadOfHanging) {
    const std::vector<float> h = DecayingNoise(100, 1);
    KnownPtr engine = Make({h});
    // A short limit keeps the test quick: several hand-offs below run into it while the job is
    // held.
    engine->SetHandOffTimeout(20);
    engine->Resume();
    const int b = engine->GetBlockLength();
    // Let the first job through, then hold the second.
    Feed(*engine, {kwctest::WhiteNoise(static_cast<std::size_t>(b) + 1, 0.5f)}, b + 1);
    // The extra sample is what hands the first block off. Its job must be through before the gate
    // closes, or it would be the one held.
    ASSERT_TRUE(kwctest::WaitUntil([&] { return engine->jobs.load() == 1; }));
    engine->release.Close();
    const auto start = std::chrono::steady_clock::now();
    // The stream stands one sample into the second block, so this call completes that block and
    // hands it off to a job that waits at the gate. The hand-offs that follow find it unfinished.
    const Channels first = Feed(*engine, {kwctest::WhiteNoise(static_cast<std::size_t>(b), 0.5f, 3)}, b);
    const Channels stalled = Feed(*engine, {std::vector<float>(static_cast<std::size_t>(3 * b), 0.25f)}, b);
    const Channels again = Feed(*engine, {std::vector<float>(static_cast<std::size_t>(b), 0.25f)}, b);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The late job leaves the played block as it was: every repeat sounds the same.
    for (int i = 0; i < b; ++i) {
        // Exact equality is meant: the same buffer is played again, one block length apart.
        ASSERT_EQ(stalled[0][static_cast<std::size_t>(2 * b + i)], stalled[0][static_cast<std::size_t>(b + i)]) << i;
        ASSERT_EQ(again[0][static_cast<std::size_t>(i)], stalled[0][static_cast<std::size_t>(b + i)]) << i;
    }
    engine->release.Open();
    const Channels after = Feed(*engine, {std::vector<float>(static_cast<std::size_t>(4 * b), 0.0f)}, b);
    EXPECT_TRUE(kwctest::AllFinite(after));
    // The held job is the second, so a third shows that the engine takes on new blocks after the
    // stall.
    EXPECT_TRUE(kwctest::WaitUntil([&] { return engine->jobs.load() >= 3; }));
    engine->Suspend();
}

TEST(ConvolutionReverbBaseWorker, WithoutAWorkerBlocksPassAtOnceWithASilentResult) {
    KnownPtr engine = Make({DecayingNoise(100, 1)});
    // Never resumed, then resumed and suspended: no wait at any boundary.
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const Channels out = Feed(*engine, {kwctest::WhiteNoise(20000, 0.5f)}, 300);
        // With blocks of 157 samples the input crosses about 127 edges, so a wait of some 32 ms at
        // each would already break this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        // What was convolved before the worker stopped plays out; then silence.
        const auto from = static_cast<std::size_t>(engine->GetInitialDelay());
        EXPECT_EQ(kwctest::Peak(out[0].data() + from, out[0].size() - from), 0.0);
        // Leaves convolved sound in the buffers for the second round, which feeds the engine
        // without resuming it. That is why the silence is checked only after the initial delay.
        engine->Resume();
        Feed(*engine, {kwctest::WhiteNoise(2000, 0.5f)}, 300);
        engine->Suspend();
    }
}

// Built without Make, so no buses are set either. The inner scope drops the last reference, and
// the destructor's StopWorker must cope with a worker that was never started.
TEST(ConvolutionReverbBaseWorker, DestroyingANeverResumedEngineReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    { KnownPtr engine(new KnownImpulse({DecayingNoise(100, 1)})); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
