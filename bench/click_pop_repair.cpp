// The click/pop engine over 60 s of stereo 48 kHz music-like material:
//   FillRepair100Regions  100 fill runs, each rebuilding a 2 ms region (the
//                         transform size chosen per region), spread over the
//                         60 s; the target is 20× real time or more
//   PassOver60Seconds     one whole pass over the 60 s: the overlapping reads,
//                         the searches and the writes
// No peer repairs clicks offline, so there is no race. The realtime counter is
// seconds of audio per second of wall-clock time (60 s per iteration).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <vector>

#include "BenchNoise.h"
#include "components/restoration/ClickPopEliminatorDSP.h"
#include "library/Library.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::int64_t kFrames = 60LL * kRate;
constexpr int kRegions = 100;
constexpr std::int64_t kRegion = kRate / 500; // 2 ms

struct Material {
    std::vector<float> channel[kChannels];
    Material() {
        for (int c = 0; c < kChannels; ++c) {
            channel[c] = kwcbench::UniformNoise(static_cast<int>(kFrames), 5u + c, 0.01f);
            for (std::int64_t i = 0; i < kFrames; ++i)
                channel[c][i] += 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * (c + 1) * i / kRate)) +
                                 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1330.0 * i / kRate));
        }
    }
};

const Material& Audio() {
    static const Material m;
    return m;
}

class MemoryReader : public kwc::OfflineIInterface {
public:
    std::int64_t GetSampleCount() const override { return kFrames; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override {
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int64_t at = position + i;
                buffers[c][i] = at >= 0 && at < kFrames ? Audio().channel[c % kChannels][at] : 0.0f;
            }
    }
};

// Counts what it is given and lets the benchmark wait for the job to close it.
class CountingWriter : public kwc::OfflineOInterface {
public:
    std::int32_t GetChannelCount() const override { return kChannels; }
    void SetOpenToWrite(bool open) override {
        std::lock_guard lock(mutex_);
        open_ = open;
        if (!open) closed_.notify_all();
    }
    void Flush() override {}
    std::int32_t PutAudio(const float* const* buffers, std::int32_t, std::int64_t offset, std::int32_t count) override {
        benchmark::DoNotOptimize(buffers[0][offset]);
        frames_ += count;
        return count;
    }
    void WaitForClose() {
        std::unique_lock lock(mutex_);
        closed_.wait(lock, [this] { return !open_; });
    }
    std::int64_t Frames() const { return frames_; }

private:
    std::mutex mutex_;
    std::condition_variable closed_;
    bool open_ = false;
    std::int64_t frames_ = 0;
};

struct Library {
    Library() { kwc::Initialize(); }
    ~Library() { kwc::Terminate(); }
};

// One run over [start, start + duration); answers the frames written.
std::int64_t Run(kwc::components::ClickPopEliminatorDSP& engine, std::int64_t start, std::int64_t duration) {
    boost::intrusive_ptr<CountingWriter> writer(new CountingWriter);
    engine.SetSelectionLeft(static_cast<double>(start));
    engine.SetCurrentDuration(static_cast<double>(duration));
    engine.SetWriter(writer);
    engine.Resume();
    if (!engine.Start(start, duration)) return -1;
    writer->WaitForClose();
    engine.Suspend();
    return writer->Frames();
}

void FillRepair100Regions(benchmark::State& state) {
    Library library;
    kwc::components::ClickPopEliminatorDSP engine;
    engine.SetChannelCount(kChannels);
    engine.SetSampleRate(kRate);
    engine.SetReader(new MemoryReader);
    for (auto _ : state) {
        for (int r = 0; r < kRegions; ++r) {
            engine.SetFillSingleClick(true);
            const std::int64_t start = (2 * r + 1) * kFrames / (2 * kRegions);
            if (Run(engine, start, kRegion) != kRegion) state.SkipWithError("a fill run wrote the wrong length");
        }
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kRate,
                                                    benchmark::Counter::kIsRate);
}

void PassOver60Seconds(benchmark::State& state) {
    Library library;
    kwc::components::ClickPopEliminatorDSP engine;
    engine.SetChannelCount(kChannels);
    engine.SetSampleRate(kRate);
    engine.SetReader(new MemoryReader);
    for (auto _ : state)
        if (Run(engine, 0, kFrames) != kFrames) state.SkipWithError("the pass wrote the wrong length");
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kRate,
                                                    benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(FillRepair100Regions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PassOver60Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
