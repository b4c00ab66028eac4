// One thread edits a curve while another evaluates it block by block, as the
// host edits an envelope during playback. Meant to be
// run under ThreadSanitizer as well; every block must be whole and finite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "tests/framework/KeyframeTestSupport.h"
#include "zorcore/Threads.h"
#include "support/Deadline.h"

namespace {

using namespace kwc_test;

constexpr int kEdits = 3000;
constexpr std::int64_t kBlock = 512;
// Times drawn by the editor lie in 0..47999; shifts can move keyframes a little outside that.
constexpr std::int64_t kSpan = 48000;

// Every value the editor writes lies in 0..1, so every evaluated sample must too.
void EditRandomly(KeyframeContainer& c, std::mt19937& random, int step) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const auto time = [&] { return static_cast<std::int64_t>(random() % kSpan); };
    // Cycling through the cases instead of drawing them gives each edit an equal share: 3000 steps
    // run each one 250 times.
    switch (step % 12) {
    case 0: {
        KeyframeSet s;
        const int n = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < n; ++i) s.insert(Keyframe(time(), value(random), random() % 3 == 0, false));
        c.SetKeyframes(s, true);
        break;
    }
    case 1: c.InsertKeyframe(time(), value(random), random() % 2 == 0, false); break;
    case 2: c.InsertKeyframeAt(time(), false, true); break;
    case 3: c.RemoveKeyframeAt(time()); break;
    case 4: {
        const std::int64_t a = time();
        c.RemoveKeyframes(a, a + static_cast<std::int64_t>(random() % 2000), random() % 2 == 0);
        break;
    }
    case 5: c.EnableSplines(!c.AreSplinesEnabled()); break;
    case 6: c.SetSampleRange(static_cast<std::int64_t>(random() % 1000), kSpan - 1000); break;
    case 7: c.SetDefaultValue(value(random)); break;
    // The remainder is cast to int before 6 is subtracted, since random() is unsigned and 2 - 6
    // would wrap to a huge number. The boost is thus -6 to +6 dB.
    case 8: c.BoostKeyframes(static_cast<float>(static_cast<int>(random() % 13) - 6)); break;
    // The delta lies between -0.5 and 0.5. Results stay in 0..1 because OffsetKeyframes clamps,
    // which the range check in EvaluateUntil depends on.
    case 9: c.OffsetKeyframes(value(random) - 0.5f, 0, kSpan); break;
    case 10: c.ShiftKeyframes(0, static_cast<std::int64_t>(random() % 201) - 100); break;
    case 11: c.MergeKeyframes(Set({{time(), 0.5f}, {time(), 1.0f}}), 0, 0.0f, 1.0f); break;
    }
}

void EvaluateUntil(const KeyframeContainer& c, const std::atomic<bool>& stop, std::atomic<long>& bad,
                   std::atomic<long>& blocks) {
    std::vector<float> out(kBlock);
    // Starts one block before time 0, so the stretch ahead of the keyframes is evaluated too.
    // Starts run -512, 0, 512 up to 48128; the next one, 48640, is above 48512 and sends the
    // position back to -512.
    std::int64_t position = -kBlock;
    while (!stop.load(std::memory_order_acquire)) {
        // Failures are only counted here and asserted after the join, so the loop keeps pressing
        // on the curve whatever it meets.
        if (!c.GetValues(position, kBlock, out.data())) ++bad;
        for (float v : out)
            if (!std::isfinite(v) || v < 0.0f || v > 1.0f) ++bad;
        if (!std::isfinite(c.GetValue(position))) ++bad;
        position += kBlock;
        if (position > kSpan + kBlock) position = -kBlock;
        ++blocks;
    }
}

TEST(KeyframeConcurrency, EditingWhileAnotherThreadEvaluatesBlocks) {
    const auto c = MakeCurve();
    c->SetDefaultValue(0.5f);
    std::atomic<long> announced{0};
    c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr p, bool) {
        ++announced;
        (void)p->GetCount(); // slots run on the editing thread and may query
    });
    c->GetDefaultValueChangedSignal().connect([&](KeyframeContainer::Ptr) { ++announced; });

    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::atomic<long> blocks{0};
    std::thread audio([&] { EvaluateUntil(*c, stop, bad, blocks); });
    std::thread editor([&] {
        // A fixed seed repeats the same edits on each run; only the interleaving with the other
        // thread varies.
        std::mt19937 random(2024);
        for (int i = 0; i < kEdits; ++i) EditRandomly(*c, random, i);
    });
    editor.join();
    // Let the audio side see the final state too.
    const long seen = blocks.load();
    // Four further blocks are awaited because the one under way when the editor ended may have
    // started before the last edit. The wait can fail, so its result is kept until the thread has
    // been joined.
    const bool audioRan = kwctest::WaitUntil([&] { return blocks.load() >= seen + 4; });
    // Set even when the wait failed; otherwise the join would never return.
    stop = true;
    audio.join();
    EXPECT_TRUE(audioRan) << "the audio thread stopped evaluating";

    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(announced.load(), 0);
    EXPECT_GT(blocks.load(), 0);
}

TEST(KeyframeConcurrency, EditsOnALoopThreadWhileCopiesAndQueriesRunElsewhere) {
    const auto c = MakeCurve();
    const auto other = MakeCurve();
    std::atomic<long> announced{0};
    c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr, bool) { ++announced; });

    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::atomic<long> blocks{0};
    // A plain int is enough: only the editor thread writes it, and it is read after that thread
    // has been joined.
    int posted = 0;
    std::thread audio([&] { EvaluateUntil(*c, stop, bad, blocks); });
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire)) {
            // Copies, comparisons and property reads lock the curve they read.
            const KeyframeContainer::Ptr copy(new KeyframeContainer(*c));
            // No other thread can reach this copy, so a difference from itself would mean that the
            // copy was taken in a broken state.
            if (!copy->HasSameKeyframes(*copy)) ++bad;
            (void)c->HasSameKeyframes(*other);
            (void)other->HasSameKeyframes(*c);
            *other = *c;
            KeyframeSet s;
            c->GetTrimmedKeyframes(0, kSpan / 2, s);
            (void)c->GetName();
            (void)c->GetSampleWidth();
            (void)c->CanShowSplines();
        }
    });
    std::thread editor([&] {
        zorcore::threads::EventLoop loop;
        // With a loop installed on the editing thread, the announcements wait in that loop and run
        // inside RunPending, whose return value is added up to be compared with the slot's own
        // count.
        loop.InstallOnCurrentThread();
        std::mt19937 random(77);
        for (int i = 0; i < kEdits / 2; ++i) {
            EditRandomly(*c, random, i);
            if (i % 16 == 0) posted += loop.RunPending();
        }
        // The last drain inside the loop is at step 1488, so this one delivers what steps 1489 to
        // 1499 announced. It has to come before the loop is uninstalled.
        posted += loop.RunPending();
        loop.UninstallFromCurrentThread();
    });
    editor.join();
    stop = true;
    audio.join();
    reader.join();

    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(announced.load(), posted); // every announcement went through the editor's loop
    EXPECT_GT(posted, 0);
}

} // namespace
