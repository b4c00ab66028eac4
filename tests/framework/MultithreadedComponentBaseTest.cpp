/*
 * Drives the multithreaded component base with small kernels, one for each channel, and checks
 * what reaches them. A bus request rebuilds the kernels, after which parameters and the sample
 * rate are handed to the new ones; Process then gives each kernel its own channel, on the calling
 * thread for short blocks and possibly on others for long ones. Kernels share static state across
 * threads, guarded by a mutex or held in atomics, and the tests must reset it before each run. One
 * kernel keeps filter memory, so its output depends on channels and frames staying in order.
 */
#include "framework/MultithreadedComponentBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "zormediatypes/ChannelLayout.h"
#include "support/Deadline.h"

namespace {

using kwc::components::MultithreadedComponentBase;

// Records what the base asks of each kernel; scales its channel by a gain
// that a parameter sets.
struct RecordingKernel {
    static inline std::mutex mutex;
    // Shared by all kernels so that one list covers a whole block. It outlives the components, so
    // a test has to clear it before the call it wants to measure.
    static inline std::vector<std::thread::id> processThreads;

    RecordingKernel() = default;
    void Process(float* in, float* out, int frames) {
        {
            // Kernels of one block can run at the same time, so the shared list needs the lock.
            // The call counter below belongs to a single kernel and is left outside it.
            std::lock_guard lock(mutex);
            processThreads.push_back(std::this_thread::get_id());
        }
        for (int i = 0; i < frames; ++i) out[i] = in[i] * gain;
        ++processCalls;
    }
    void SetSampleRate(int rate) { sampleRates.push_back(rate); }
    int GetLatency() const { return latency; }
    void Suspend() { ++suspends; }
    void Resume() { ++resumes; }

    float gain = 1.0f;
    // Not zero, so a reported delay of 7 can only have come from a kernel.
    int latency = 7;
    int processCalls = 0;
    int suspends = 0;
    int resumes = 0;
    std::vector<int> sampleRates;
};

class TestComponent : public MultithreadedComponentBase<RecordingKernel> {
public:
    TestComponent()
        : MultithreadedComponentBase(kwc::AsciiToUTF16String("test-id"), kwc::AsciiToUTF16String("Test"), 8) {}
    int GetParameterCount() const override { return 1; }
    float GetParameter(int index) const override { return index == 0 ? gain_ : 0.0f; }
    void SetParameter(int index, float value) override {
        // Names AudioFilter directly, then keeps its own copy of the gain. That copy outlives the
        // kernels, so a rebuild can read it through GetParameter and send it back through this
        // method to the new ones.
        AudioFilter::SetParameter(index, value);
        if (index != 0) return;
        gain_ = value;
        parameterLog.push_back(value);
        for (std::size_t c = 0; c < GetChannelCount(); ++c) GetKernels()[c].gain = value;
    }
    using MultithreadedComponentBase::GetChannelCount;
    using MultithreadedComponentBase::GetKernels;
    std::vector<float> parameterLog;

private:
    float gain_ = 1.0f;
};

void Request(TestComponent& c, int channels) {
    const auto layout = zormediatypes::CreateChannelLayout(channels);
    c.RequestIOConfiguration({layout}, {layout});
}

// Holds one array for each channel plus the pointer tables Process takes. Channel c is filled with
// c + 1, so a swapped channel shows in the output. The tables point into this object's own
// vectors: resizing those, or copying the struct, would leave pointers to the wrong memory.
struct Buffers {
    Buffers(int channels, int frames) : in(channels, std::vector<float>(frames)), out(channels, std::vector<float>(frames)) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < frames; ++i) in[c][i] = float(c + 1);
            inP.push_back(in[c].data());
            outP.push_back(out[c].data());
        }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inP, outP;
};

TEST(MultithreadedComponentBase, StartsStereoWithTwoKernels) {
    TestComponent c;
    EXPECT_EQ(c.GetChannelCount(), 2u);
    EXPECT_EQ(c.GetInitialDelay(), 7);
}

TEST(MultithreadedComponentBase, ShortBlocksRunOnTheCallingThreadLongOnesFanOut) {
    struct Case {
        int frames;
        bool callerOnly;
    };
    // 2047 and 2048 sit on either side of the switch to several threads; 1 and 65536 are far from
    // it.
    for (Case k : {Case{1, true}, Case{2047, true}, Case{2048, false}, Case{65536, false}}) {
        SCOPED_TRACE(k.frames);
        TestComponent c;
        Request(c, 8);
        c.SetParameter(0, 0.5f);
        Buffers b(8, k.frames);
        RecordingKernel::processThreads.clear();
        c.Process(b.inP.data(), b.outP.data(), k.frames);
        // Every channel processed exactly once, by its own kernel.
        for (int ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(c.GetKernels()[ch].processCalls, 1);
            // Checks the last frame, so a block cut short fails. With a gain of 0.5, channel 3
            // carries 4 and must give 2.
            EXPECT_FLOAT_EQ(b.out[ch][k.frames - 1], 0.5f * float(ch + 1));
        }
        // Read without the mutex, which relies on Process returning only after its kernels have
        // finished.
        const auto& threads = RecordingKernel::processThreads;
        ASSERT_EQ(threads.size(), 8u);
        const bool allOnCaller = std::all_of(threads.begin(), threads.end(),
                                             [](auto id) { return id == std::this_thread::get_id(); });
        // Nothing is demanded of long blocks here, because scheduling may let the calling thread
        // take all eight channels. The test with the waiting kernel settles that question.
        if (k.callerOnly) {
            EXPECT_TRUE(allOnCaller);
        }
    }
}

// A kernel with memory (a one-pole smoother of its own channel), so that any
// mix-up of channels, frames or kernels between threads changes the output.
// On the thread that calls Process it waits, once it is told to, until a
// kernel has run on another thread: a base that kept the whole block on the
// calling thread then fails after the deadline instead of passing by luck.
struct HelpedKernel {
    static inline std::thread::id caller;
    static inline std::atomic<bool> waitForHelp{false};
    static inline std::atomic<int> runsElsewhere{0};
    static constexpr auto kDeadline = std::chrono::seconds(10);

    void Process(float* in, float* out, int frames) {
        if (std::this_thread::get_id() != caller) {
            runsElsewhere.fetch_add(1);
        } else if (waitForHelp.exchange(false)) {
            kwctest::WaitUntil([] { return runsElsewhere.load() > 0; }, kDeadline);
        }
        // Each output depends on all earlier input: with gain 1 and a constant input of 1 the
        // results run 1, 1.5, 1.75.
        for (int i = 0; i < frames; ++i) out[i] = memory = 0.5f * memory + in[i] * gain;
    }
    void SetSampleRate(int) {}
    int GetLatency() const { return 0; }
    void Suspend() {}
    void Resume() { memory = 0.0f; }

    float gain = 1.0f;
    float memory = 0.0f;
};

class HelpedComponent : public MultithreadedComponentBase<HelpedKernel> {
public:
    HelpedComponent()
        : MultithreadedComponentBase(kwc::AsciiToUTF16String("helped-id"), kwc::AsciiToUTF16String("Helped"), 8) {
        const auto layout = zormediatypes::CreateChannelLayout(8);
        RequestIOConfiguration({layout}, {layout});
        // Gains run from 1 on channel 0 to 2.75 on channel 7, so swapped kernels are audible. They
        // must be set after the request, since a rebuild makes new kernels with a gain of 1.
        for (std::size_t c = 0; c < GetChannelCount(); ++c) GetKernels()[c].gain = 1.0f + 0.25f * c;
    }
    int GetParameterCount() const override { return 0; }
    float GetParameter(int) const override { return 0.0f; }
};

TEST(MultithreadedComponentBase, ALongBlockRunsSomeChannelsElsewhereAndSoundsAsIfRunSerially) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    constexpr int kFrames = 3 * kwc::components::kParallelProcessThreshold;
    Buffers parallel(8, kFrames), serial(8, kFrames);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < kFrames; ++i) parallel.in[c][i] = serial.in[c][i] = std::sin(0.01f * (c + 1) * i);

    HelpedKernel::caller = std::this_thread::get_id();
    HelpedKernel::runsElsewhere = 0;
    // Blocks below the threshold stay on the calling thread.
    HelpedComponent reference;
    constexpr int kShort = kwc::components::kParallelProcessThreshold - 1;
    // Splitting does not alter the result because each kernel carries its memory into the next
    // call. Three thresholds cut into pieces one frame shorter need four calls, the last with 3
    // frames.
    for (int done = 0; done < kFrames; done += kShort) {
        std::vector<float*> in, out;
        for (int c = 0; c < 8; ++c) {
            in.push_back(serial.inP[c] + done);
            out.push_back(serial.outP[c] + done);
        }
        reference.Process(in.data(), out.data(), std::min(kShort, kFrames - done));
    }
    EXPECT_EQ(HelpedKernel::runsElsewhere.load(), 0);

    HelpedComponent c;
    // Armed only now, after the reference run. Earlier, the first short block would have used it
    // up waiting for help that never comes.
    HelpedKernel::waitForHelp = true;
    c.Process(parallel.inP.data(), parallel.outP.data(), kFrames);
    HelpedKernel::waitForHelp = false;
    EXPECT_GT(HelpedKernel::runsElsewhere.load(), 0) << "the whole block ran on the calling thread";
    // Exact equality holds because each channel goes through the same float operations in the same
    // order, wherever it runs.
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(parallel.out[ch], serial.out[ch]) << "channel " << ch;
}

TEST(MultithreadedComponentBase, RebuildCarriesParametersThenTellsTheSampleRate) {
    TestComponent c;
    c.SetSampleRate(44100.0f);
    c.SetParameter(0, 0.25f);
    // Emptied so that the single entry found later must come from the rebuild.
    c.parameterLog.clear();
    Request(c, 1);
    ASSERT_EQ(c.GetChannelCount(), 1u);
    EXPECT_EQ(c.parameterLog, std::vector<float>{0.25f});
    EXPECT_FLOAT_EQ(c.GetKernels()[0].gain, 0.25f);
    EXPECT_EQ(c.GetKernels()[0].sampleRates, std::vector<int>{44100});
}

TEST(MultithreadedComponentBase, RebuildWithoutParameterCarryOverKeepsKernelDefaults) {
    TestComponent c;
    c.SetParameter(0, 0.25f);
    c.SetParamsOnChannelChange(false);
    c.parameterLog.clear();
    Request(c, 6);
    EXPECT_TRUE(c.parameterLog.empty());
    // The component still holds 0.25 while the new kernels run at 1, so a component that switches
    // this off has to set up its kernels itself.
    EXPECT_FLOAT_EQ(c.GetKernels()[5].gain, 1.0f);
    // No sample rate held yet: the kernels are not told one.
    EXPECT_TRUE(c.GetKernels()[0].sampleRates.empty());
}

TEST(MultithreadedComponentBase, SampleRateIsForwardedOnlyWhenItChanges) {
    TestComponent c;
    // Kernels take a whole number and receive 48000, while the base keeps the fraction. The repeat
    // adds no second entry.
    c.SetSampleRate(48000.5f);
    c.SetSampleRate(48000.5f);
    EXPECT_EQ(c.GetKernels()[0].sampleRates, std::vector<int>{48000});
    EXPECT_EQ(c.GetKernels()[1].sampleRates, std::vector<int>{48000});
    EXPECT_FLOAT_EQ(c.GetSampleRate(), 48000.5f);
}

TEST(MultithreadedComponentBase, SuspendAndResumeReachBaseAndKernels) {
    TestComponent c;
    c.Resume();
    EXPECT_TRUE(c.IsActive());
    c.Suspend();
    EXPECT_FALSE(c.IsActive());
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(c.GetKernels()[ch].resumes, 1);
        EXPECT_EQ(c.GetKernels()[ch].suspends, 1);
    }
}

TEST(MultithreadedComponentBase, ZeroChannelRequestIsRefusedAndLatencyStaysDefined) {
    // Refusing an empty layout keeps the two starting kernels, so there is still one to ask for
    // the latency.
    TestComponent c;
    c.RequestIOConfiguration({kwc::ChannelLayout{}}, {kwc::ChannelLayout{}});
    EXPECT_EQ(c.GetChannelCount(), 2u);
    EXPECT_EQ(c.GetInitialDelay(), 7);
}

TEST(MultithreadedComponentBase, AboveTheMaximumOneKernelRunsAndOtherOutputsAreLeftAlone) {
    TestComponent c;
    Request(c, 12); // maximum is 8
    ASSERT_EQ(c.GetChannelCount(), 1u);
    Buffers b(12, 4096);
    // A marker the kernel could not produce from this channel's input of 6. Assigning the same
    // length keeps the storage in place, so the pointer table stays valid.
    b.out[5].assign(4096, -3.0f);
    c.Process(b.inP.data(), b.outP.data(), 4096);
    EXPECT_FLOAT_EQ(b.out[0][100], 1.0f);
    EXPECT_FLOAT_EQ(b.out[5][100], -3.0f);
}

} // namespace
