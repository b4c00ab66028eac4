// Automatic Click Remover on the 60 s stereo 48 kHz file of SoxComparison.h,
// with 600 clicks of 1 to 8 samples, 6 dB above the tones, added to it.
// No peer on this machine removes clicks in a stream; the realtime counter
// is the figure to watch (at least 20 times real time).
//   AutoClickRemoverProcess/<preset>  in memory, 4096-frame blocks; the
//                                     counter residual_db is the RMS error
//                                     left at the clicks against the clicks
//   AutoClickRemoverFileToFile        the (Default) preset from a WAV file to a WAV file
#include "SoxComparison.h"
#include "components/restoration/AutoClickRemover.h"

namespace {

using namespace kwcbench;
using kwc::components::AutoClickRemover;
using AutoClickRemoverPtr = boost::intrusive_ptr<AutoClickRemover>;

constexpr int kClicks = 600;
constexpr float kClickLevel = 0.4f;

struct Click {
    std::size_t at;
    int length;
};

struct ClickedFile {
    static ClickedFile& Get() {
        static ClickedFile file;
        return file;
    }
    std::vector<Click> clicks;
    std::vector<std::vector<float>> planar;

private:
    ClickedFile() : planar(BenchFiles::Get().Planar()) {
        const std::size_t spacing = static_cast<std::size_t>(kFrames) / (kClicks + 1);
        for (int i = 0; i < kClicks; ++i) {
            const Click click{spacing * static_cast<std::size_t>(i + 1), 1 + i % 8};
            clicks.push_back(click);
            for (int c = 0; c < kChannels; ++c)
                for (int j = 0; j < click.length; ++j) planar[c][click.at + static_cast<std::size_t>(j)] += kClickLevel;
        }
    }
};

AutoClickRemoverPtr Make(int preset) { return PreparedStereo<AutoClickRemover>(preset); }

void AutoClickRemoverProcess(benchmark::State& state) {
    const ClickedFile& file = ClickedFile::Get();
    const auto& clean = BenchFiles::Get().Planar();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
    std::size_t latency = 0;
    for (auto _ : state) {
        AutoClickRemoverPtr component = Make(static_cast<int>(state.range(0)));
        latency = static_cast<std::size_t>(component->GetInitialDelay());
        ProcessPlanar(*component, file.planar, out);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    SetRealtimeCounter(state);
    double error = 0.0, clicks = 0.0;
    for (const Click& click : file.clicks)
        for (int c = 0; c < kChannels; ++c)
            for (int j = 0; j < click.length; ++j) {
                const std::size_t i = click.at + static_cast<std::size_t>(j);
                if (i + latency >= out[c].size()) continue;
                const double d = out[c][i + latency] - clean[c][i];
                error += d * d;
                clicks += kClickLevel * kClickLevel;
            }
    state.counters["residual_db"] = 10.0 * std::log10(std::max(error, 1e-30) / clicks);
}

void AutoClickRemoverFileToFile(benchmark::State& state) {
    FileToFile(state, [] { return Make(0); });
}

} // namespace

BENCHMARK(AutoClickRemoverProcess)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AutoClickRemoverFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
