// The Frequency Band Splitter's "5-Band Broadcast" preset (0, 40, 120, 3200,
// 7500 Hz, Nyquist; 320-tap FIR band-passes) against the five sox runs that
// make the same bands, `sinc -40`, `sinc 40-120`, `sinc 120-3200`,
// `sinc 3200-7500` and `sinc 7500`, on the same 60 s stereo 48 kHz file, in
// the same run (see bench/SoxComparison.h):
//   BandSplitterProcess    the five bands at once in memory, one reader, five writers
//   BandSplitterFileToFile kwc-host writing the five band files
//   SoxFiveSincRuns        the five sox processes one after the other
#include <atomic>
#include <thread>

#include "SoxComparison.h"
#include "components/filters/FrequencyBandSplitter.h"
#include "framework/DefaultOfflineWriter.h"
#include "library/Library.h"

namespace {

using namespace kwcbench;
using kwc::components::FrequencyBandSplitter;

constexpr int kFiveBandBroadcast = 4;

// The decoded file, for every band's reads at once.
class PlanarReader : public kwc::OfflineIInterface {
public:
    std::int64_t GetSampleCount() const override { return kFrames; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override {
        const auto& planar = BenchFiles::Get().Planar();
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int64_t at = position + i;
                buffers[c][i] = at >= 0 && at < kFrames ? planar[static_cast<std::size_t>(c % kChannels)][at] : 0.0f;
            }
    }
};

// Takes every frame at once and keeps none: the bands' own work is timed.
class DiscardingWriter : public kwc::DefaultOfflineWriter {
public:
    std::int32_t PutAudio(const float* const*, std::int32_t, std::int64_t, std::int32_t count) override {
        taken += count;
        return count;
    }
    std::atomic<std::int64_t> taken{0};
};

void BandSplitterProcess(benchmark::State& state) {
    kwc::Initialize();
    boost::intrusive_ptr<FrequencyBandSplitter> splitter(new FrequencyBandSplitter);
    splitter->SetSampleRate(static_cast<float>(kRate));
    splitter->SetFactoryPreset(kFiveBandBroadcast);
    splitter->SetSelectionLeft(0.0);
    splitter->SetCurrentDuration(static_cast<double>(kFrames));
    kwc::OfflineReaderPtr reader(new PlanarReader);
    for (auto _ : state) {
        std::vector<kwc::UTF16String> names;
        splitter->GetBandNames(names);
        std::vector<kwc::DefaultOfflineWriterPtr> writers;
        for (std::size_t b = 0; b < names.size(); ++b) writers.push_back(new DiscardingWriter);
        splitter->SetOfflineWriter(writers);
        splitter->SetOfflineReader(reader);
        splitter->Resume();
        if (!splitter->OfflineRun(0, kFrames)) {
            state.SkipWithError("the split did not start");
            break;
        }
        for (int k = 0; k < static_cast<int>(names.size()); ++k)
            while (!splitter->OfflineProcessFinished(k)) std::this_thread::yield();
        splitter->Suspend();
    }
    SetRealtimeCounter(state);
    kwc::Terminate();
}

void BandSplitterFileToFile(benchmark::State& state) {
#ifdef KWC_HOST_EXECUTABLE
    const std::string command = std::string("'") + KWC_HOST_EXECUTABLE + "' process FrequencyBandSplitter '" +
                                BenchFiles::Get().Input() + "' '" + BenchFiles::Get().Output("kwc") +
                                "' --quiet --preset '5-Band Broadcast'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("kwc-host failed");
            break;
        }
    SetRealtimeCounter(state);
#else
    state.SkipWithError("kwc-host is not built");
#endif
}

void SoxFiveSincRuns(benchmark::State& state) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed (apt-get install -y sox)");
        return;
    }
    const char* bands[] = {"-40", "40-120", "120-3200", "3200-7500", "7500"};
    for (auto _ : state)
        for (const char* band : bands) {
            const std::string command = "sox '" + BenchFiles::Get().Input() + "' '" +
                                        BenchFiles::Get().Output("sox") + "' sinc " + band + " 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("sox failed");
                return;
            }
        }
    SetRealtimeCounter(state);
}

} // namespace

BENCHMARK(BandSplitterProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BandSplitterFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxFiveSincRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
