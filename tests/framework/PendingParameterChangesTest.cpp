// The hand-over of parameter values from the host's threads to the audio
// thread at a block start: each published value arrives once, the latest one
// wins, and a value that is only kept never counts as a change.
#include "framework/PendingParameterChanges.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kwc::components::PendingParameterChanges;

// Gathers what a single ApplyMarked call delivers, in the order of delivery. That call also takes
// the marks, so a second Applied without a new Publish returns an empty list.
std::vector<std::pair<std::size_t, float>> Applied(PendingParameterChanges<4>& pending) {
    std::vector<std::pair<std::size_t, float>> applied;
    pending.ApplyMarked([&](std::size_t i, float v) { applied.emplace_back(i, v); });
    return applied;
}

TEST(PendingParameterChanges, EachChangeArrivesOnceWithItsLatestValue) {
    PendingParameterChanges<4> pending;
    pending.Keep(0, 5.0f);
    EXPECT_FALSE(pending.AnyMarked());
    EXPECT_TRUE(Applied(pending).empty());
    EXPECT_EQ(pending.Value(0), 5.0f);

    // Index 3 is published before and after index 1, yet arrives as one pair holding 4.0, and the
    // pairs come in index order rather than in order of publishing.
    pending.Publish(3, 1.0f);
    pending.Publish(1, 2.0f);
    pending.Publish(3, 4.0f);
    EXPECT_TRUE(pending.AnyMarked());
    EXPECT_TRUE(pending.AnyMarked()) << "asking does not take the changes";
    EXPECT_EQ(Applied(pending), (std::vector<std::pair<std::size_t, float>>{{1, 2.0f}, {3, 4.0f}}));
    EXPECT_TRUE(Applied(pending).empty());

    pending.Publish(2, 7.0f);
    EXPECT_TRUE(pending.TakeChanges());
    EXPECT_FALSE(pending.TakeChanges());
    EXPECT_EQ(pending.Value(2), 7.0f);

    // Unmark withdraws the change but not the value: nothing is reported, while 9.0 can still be
    // read.
    pending.Publish(0, 9.0f);
    pending.Unmark();
    EXPECT_FALSE(pending.AnyMarked());
    EXPECT_FALSE(pending.TakeChanges()) << "an unmarked value is no change";
    EXPECT_TRUE(Applied(pending).empty());
    EXPECT_EQ(pending.Value(0), 9.0f);
}

TEST(PendingParameterChanges, TheReceiverNeverMissesTheLastValueOfAWriter) {
    PendingParameterChanges<4> pending;
    constexpr int kValues = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int v = 1; v <= kValues; ++v) pending.Publish(2, static_cast<float>(v));
        done.store(true, std::memory_order_release);
    });
    float seen = 0.0f;
    bool finished = false;
    const kwctest::Deadline deadline;
    while (!finished && !deadline.Passed()) {
        // The flag is read before the changes are taken. Once it reads true, the acquire load
        // makes all the writer's publishes visible, so the TakeChanges below still catches the
        // last one.
        finished = done.load(std::memory_order_acquire);
        if (pending.TakeChanges()) {
            const float now = pending.Value(2);
            // Equal values are allowed because a Publish may land between TakeChanges and Value;
            // its value is then read now and again on the next mark.
            EXPECT_GE(now, seen) << "an older value after a newer one";
            seen = now;
        }
    }
    writer.join();
    EXPECT_TRUE(finished) << "the writer did not finish in time";
    if (pending.TakeChanges()) seen = pending.Value(2);
    EXPECT_EQ(seen, static_cast<float>(kValues));
}

} // namespace
