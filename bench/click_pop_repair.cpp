// The click/pop engine over 60 s of stereo 48 kHz music-like material:
//   FillRepair100Regions  100 fill runs, each rebuilding a 2 ms region (the
//                         transform size chosen per region), spread over the
//                         60 s; the target is 20× real time or more
//   PassOver60Seconds     one whole pass at the default settings over the 60 s
//                         (the overlapping reads, the detection passes, the
//                         searches, the writes) with 100 clicks of 1 to 30
//                         samples in it; the target is 10× real time or more
//   ScanAllLevels10Minutes the full level scan over 10 minutes of stereo 48 kHz
//                         (the 60 s above, repeated); the target is under 2 s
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

// Two tones and noise at -40 dBFS, with 100 clicks spread over both channels.
struct Material {
    std::vector<float> channel[kChannels];
    Material() {
        for (int c = 0; c < kChannels; ++c) {
            channel[c] = kwcbench::UniformNoise(static_cast<int>(kFrames), 5u + c, 0.017f);
            for (std::int64_t i = 0; i < kFrames; ++i)
                channel[c][i] += 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * (c + 1) * i / kRate)) +
                                 0.03f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1330.0 * i / kRate));
        }
        for (int k = 0; k < kRegions; ++k) {
            const std::int64_t at = (2 * k + 1) * kFrames / (2 * kRegions) + 1000;
            const int length = 1 + (k * 7) % 30;
            for (int i = 0; i < length; ++i) channel[k % kChannels][at + i] += (i % 2 ? -0.5f : 0.6f);
        }
    }
};

const Material& Audio() {
    static const Material m;
    return m;
}

// The material, repeated `times` times.
class MemoryReader : public kwc::OfflineIInterface {
public:
    explicit MemoryReader(std::int64_t times = 1) : times_(times) {}
    std::int64_t GetSampleCount() const override { return kFrames * times_; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override {
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int64_t at = position + i;
                buffers[c][i] = at >= 0 && at < GetSampleCount() ? Audio().channel[c % kChannels][at % kFrames] : 0.0f;
            }
    }

private:
    std::int64_t times_;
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

void ScanAllLevels10Minutes(benchmark::State& state) {
    constexpr std::int64_t kTimes = 10;
    kwc::components::ClickPopEliminatorDSP engine;
    engine.SetChannelCount(kChannels);
    engine.SetSampleRate(kRate);
    engine.SetReader(new MemoryReader(kTimes));
    engine.SetSelectionLeft(0.0);
    engine.SetCurrentDuration(static_cast<double>(kTimes * kFrames));
    for (auto _ : state) {
        engine.ScanAllLevels();
        benchmark::DoNotOptimize(engine.GetParameter(0));
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTimes * kFrames / kRate,
                                                    benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(ScanAllLevels10Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FillRepair100Regions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PassOver60Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
