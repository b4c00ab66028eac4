#include "framework/DefaultOfflineWriter.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

using kwc::DefaultOfflineWriter;

class DefaultOfflineWriterTest : public ::testing::Test {
protected:
    boost::intrusive_ptr<DefaultOfflineWriter> writer{new DefaultOfflineWriter};
    int mediaReady = 0;

    void SetUp() override {
        writer->GetMediaReadySignal().connect([this] { ++mediaReady; });
    }

    // Frames 0..n-1 of a mono source holding first, first+1, ...
    static std::vector<float> Ramp(std::int32_t n, float first = 0.0f) {
        std::vector<float> v(static_cast<std::size_t>(n));
        std::iota(v.begin(), v.end(), first);
        return v;
    }
    std::int32_t PutMono(const std::vector<float>& source, std::int64_t offset, std::int32_t count) {
        const float* channels[1] = {source.data()};
        return writer->PutAudio(channels, 1, offset, count);
    }
    std::vector<float> GetMono(std::int32_t count) {
        std::vector<float> target(static_cast<std::size_t>(count), -1.0f);
        float* channels[1] = {target.data()};
        target.resize(static_cast<std::size_t>(std::max(writer->GetAudio(channels, 1, count), 0)));
        return target;
    }
};

TEST_F(DefaultOfflineWriterTest, AFullRingRefusesUntilRead) {
    writer->Initialize(1, 8);
    writer->SetOpenToWrite(true);
    EXPECT_EQ(PutMono(Ramp(10), 0, 10), 8);
    EXPECT_EQ(mediaReady, 1);
    EXPECT_EQ(PutMono(Ramp(10), 0, 10), 0); // after its bounded wait
    EXPECT_EQ(GetMono(5), Ramp(5));
    EXPECT_EQ(PutMono(Ramp(2, 100), 0, 2), 2);
    EXPECT_EQ(writer->GetStoredFrames(), 5);
}

TEST_F(DefaultOfflineWriterTest, WritesAndReadsWrapAroundTheRing) {
    writer->Initialize(1, 8);
    writer->SetOpenToWrite(true);
    const std::vector<float> first = Ramp(6, 0.0f);
    const std::vector<float> second = Ramp(5, 10.0f);
    EXPECT_EQ(PutMono(first, 0, 6), 6);
    EXPECT_EQ(GetMono(4), Ramp(4));
    EXPECT_EQ(PutMono(second, 0, 5), 5); // 2 at the end of the ring, 3 at its start
    EXPECT_EQ(mediaReady, 0);             // 7 stored: not full
    EXPECT_EQ(GetMono(7), (std::vector<float>{4, 5, 10, 11, 12, 13, 14}));
    EXPECT_EQ(writer->GetStoredFrames(), 0);
}

TEST_F(DefaultOfflineWriterTest, TheOffsetSelectsTheSourceFrames) {
    writer->Initialize(1, 16);
    writer->SetOpenToWrite(true);
    EXPECT_EQ(PutMono(Ramp(10), 3, 4), 4);
    EXPECT_EQ(GetMono(16), (std::vector<float>{3, 4, 5, 6}));
}

TEST_F(DefaultOfflineWriterTest, OpenFlagDecidesWhatPutAndGetAnswer) {
    writer->Initialize(1, 8);
    EXPECT_EQ(PutMono(Ramp(4), 0, 4), 0); // not open, although there is room
    writer->SetOpenToWrite(true);
    EXPECT_EQ(GetMono(4).size(), 0u); // open and empty: nothing within the wait
    EXPECT_EQ(PutMono(Ramp(4), 0, 4), 4);
    writer->SetOpenToWrite(false);
    EXPECT_EQ(GetMono(2), Ramp(2)); // what is left is still delivered
    EXPECT_EQ(GetMono(8), (std::vector<float>{2, 3}));
    EXPECT_EQ(GetMono(8).size(), 0u); // closed and empty: the run is over
}

TEST_F(DefaultOfflineWriterTest, BadCountsAndOffsetsMoveNothing) {
    writer->Initialize(1, 8);
    writer->SetOpenToWrite(true);
    const std::vector<float> source = Ramp(8);
    EXPECT_EQ(PutMono(source, 0, 0), 0);
    EXPECT_EQ(PutMono(source, 0, -5), 0);
    EXPECT_EQ(PutMono(source, -1, 4), 0);
    EXPECT_EQ(writer->PutAudio(nullptr, 1, 0, 4), 0);
    EXPECT_EQ(writer->GetStoredFrames(), 0);
    ASSERT_EQ(PutMono(source, 0, 4), 4);
    float* none = nullptr;
    EXPECT_EQ(writer->GetAudio(&none, 0, -3), 0);
    EXPECT_EQ(writer->GetAudio(nullptr, 1, 4), 0);
    EXPECT_EQ(writer->GetStoredFrames(), 4);
}

TEST_F(DefaultOfflineWriterTest, InitializeGrowsKeepsOrRefuses) {
    writer->Initialize(2, 1000);
    writer->SetStartAdjust(77);
    writer->Initialize(1, 500); // smaller: keeps its buffers, empties them
    EXPECT_EQ(writer->GetChannelCount(), 2);
    EXPECT_EQ(writer->GetCapacity(), 1000);
    EXPECT_EQ(writer->GetStartAdjust(), 0);
    writer->Initialize(2, 2000);
    EXPECT_EQ(writer->GetCapacity(), 2000);

    writer->SetOpenToWrite(true);
    ASSERT_EQ(PutMono(Ramp(10), 0, 10), 10);
    writer->SetStartAdjust(5);
    for (auto [channels, capacity] : {std::pair{0, 10}, {-1, 10}, {2, 0}, {2, -10}, {33, 10}, {32, 1 << 24}}) {
        writer->Initialize(channels, capacity);
        EXPECT_EQ(writer->GetChannelCount(), 2) << channels << "x" << capacity;
        EXPECT_EQ(writer->GetCapacity(), 2000) << channels << "x" << capacity;
        EXPECT_EQ(writer->GetStoredFrames(), 10) << "a refused size changes nothing";
        EXPECT_EQ(writer->GetStartAdjust(), 5);
    }
}

TEST_F(DefaultOfflineWriterTest, FlushEmptiesButKeepsStartAdjustAndOpenFlag) {
    writer->Initialize(1, 4);
    writer->SetOpenToWrite(true);
    writer->SetStartAdjust(9);
    ASSERT_EQ(PutMono(Ramp(4), 0, 4), 4);
    writer->Flush();
    EXPECT_EQ(writer->GetStoredFrames(), 0);
    EXPECT_EQ(writer->GetStartAdjust(), 9);
    EXPECT_TRUE(writer->IsOpenToWrite());
    EXPECT_EQ(PutMono(Ramp(4, 20), 0, 4), 4);
    EXPECT_EQ(GetMono(4), Ramp(4, 20));
}

TEST_F(DefaultOfflineWriterTest, ChannelCountsOfTheCallerAreRespected) {
    writer->Initialize(2, 8);
    writer->SetOpenToWrite(true);
    // A mono producer on a stereo ring: only its one buffer is read (the pointer
    // array has one entry), and the second ring channel gets silence.
    const std::vector<float> left = Ramp(4, 1.0f);
    std::vector<const float*> mono{left.data()};
    ASSERT_EQ(writer->PutAudio(mono.data(), 1, 0, 4), 4);

    // A mono consumer: only its one buffer is written.
    std::vector<float> out(4, -1.0f);
    std::vector<float*> one{out.data()};
    ASSERT_EQ(writer->GetAudio(one.data(), 1, 2), 2);
    EXPECT_EQ(out, (std::vector<float>{1, 2, -1, -1}));

    // A wider consumer: the channels beyond the ring's are not touched.
    std::vector<float> a(2, -1.0f), b(2, -1.0f), c(2, -1.0f);
    std::vector<float*> three{a.data(), b.data(), c.data()};
    ASSERT_EQ(writer->GetAudio(three.data(), 3, 2), 2);
    EXPECT_EQ(a, (std::vector<float>{3, 4}));
    EXPECT_EQ(b, (std::vector<float>{0, 0}));
    EXPECT_EQ(c, (std::vector<float>{-1, -1}));
}

TEST_F(DefaultOfflineWriterTest, AnUnsizedWriterTakesNothing) {
    writer->SetOpenToWrite(true);
    EXPECT_EQ(PutMono(Ramp(4), 0, 4), 0);
    EXPECT_EQ(mediaReady, 1); // an empty ring of capacity 0 counts as full
    EXPECT_EQ(PutMono(Ramp(4), 0, 4), 0);
    EXPECT_EQ(mediaReady, 1);
    EXPECT_EQ(GetMono(4).size(), 0u);
}

TEST_F(DefaultOfflineWriterTest, AMediaReadySlotMayReadFromTheWriter) {
    writer->Initialize(1, 4);
    writer->SetOpenToWrite(true);
    std::vector<float> drained;
    writer->GetMediaReadySignal().connect([&] {
        std::vector<float> target(4);
        float* channels[1] = {target.data()};
        target.resize(static_cast<std::size_t>(writer->GetAudio(channels, 1, 4)));
        drained.insert(drained.end(), target.begin(), target.end());
    });
    EXPECT_EQ(PutMono(Ramp(4), 0, 4), 4);
    EXPECT_EQ(drained, Ramp(4));
}

// One producer and one consumer on their own threads, as in a run: every frame
// arrives once, in order, on both channels, whatever the chunk sizes.
TEST_F(DefaultOfflineWriterTest, AProducerAndAConsumerOnTwoThreadsLoseNothing) {
    constexpr std::int32_t kFrames = 200000;
    writer->Initialize(2, 1000);
    writer->SetOpenToWrite(true);
    std::vector<float> left = Ramp(kFrames), right = Ramp(kFrames, 0.5f);

    // Each side gives up at the deadline, so a lost frame fails the test
    // instead of leaving both waiting.
    const kwctest::Deadline deadline;
    std::thread producer([&] {
        const float* channels[2] = {left.data(), right.data()};
        std::int64_t offset = 0;
        std::int32_t chunk = 1;
        while (offset < kFrames && !deadline.Passed()) {
            const std::int32_t n = std::min<std::int64_t>(chunk, kFrames - offset);
            offset += writer->PutAudio(channels, 2, offset, n);
            chunk = chunk % 1500 + 37;
        }
        writer->SetOpenToWrite(false);
    });

    std::vector<float> gotLeft, gotRight;
    std::vector<float> a(700), b(700);
    float* channels[2] = {a.data(), b.data()};
    std::int32_t chunk = 5;
    bool inTime = true;
    for (;;) {
        const std::int32_t n = writer->GetAudio(channels, 2, chunk);
        if (n == 0 && !writer->IsOpenToWrite() && writer->GetStoredFrames() == 0) break;
        if (deadline.Passed()) {
            inTime = false;
            break;
        }
        gotLeft.insert(gotLeft.end(), a.begin(), a.begin() + n);
        gotRight.insert(gotRight.end(), b.begin(), b.begin() + n);
        chunk = chunk % 650 + 29;
    }
    producer.join();
    EXPECT_TRUE(inTime) << "the frames stopped coming";
    EXPECT_EQ(gotLeft, left);
    EXPECT_EQ(gotRight, right);
}

} // namespace
