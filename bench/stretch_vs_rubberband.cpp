// The Stretch and Pitch engine stretching to 150 % through the outside engine
// against `rubberband -t 1.5 in.wav out.wav` on the same 60 s stereo 48 kHz
// file, in the same run. Timings, all wall-clock:
//   Stretch150Outside/<precision>  the engine's whole run (8192-frame blocks,
//                                  flush) from decoded audio into memory; at
//                                  precision 2 the engine runs Rubber Band's
//                                  finer (R3) vocoder, at 0 and 1 its faster (R2) one
//   RubberBand150                  the tool with its defaults (R2, offline)
//   RubberBandFine150              the tool with -3 (R3, offline)
// The realtime counter is seconds of input audio per second of wall-clock time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "SoxComparison.h"
#include "components/pitch/StretchDSP.h"
#include "library/Library.h"

namespace {

using namespace kwcbench;
using kwc::components::StretchDSP;

class MemoryReader : public kwc::OfflineIInterface {
public:
    explicit MemoryReader(const std::vector<std::vector<float>>& input) : input_(input) {}
    std::int64_t GetSampleCount() const override { return kFrames; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override {
        const std::int64_t from = std::clamp<std::int64_t>(position, 0, kFrames);
        const std::int64_t to = std::clamp<std::int64_t>(position + count, 0, kFrames);
        for (std::int32_t c = 0; c < channels; ++c) {
            std::fill_n(buffers[c], count, 0.0f);
            if (to > from)
                std::memcpy(buffers[c] + (from - position), input_[std::size_t(c % kChannels)].data() + from,
                            static_cast<std::size_t>(to - from) * sizeof(float));
        }
    }

private:
    const std::vector<std::vector<float>>& input_;
};

class MemoryWriter : public kwc::OfflineOInterface {
public:
    MemoryWriter() {
        for (auto& c : output_) c.resize(static_cast<std::size_t>(kFrames * 2));
    }
    std::int32_t GetChannelCount() const override { return kChannels; }
    void SetOpenToWrite(bool) override {}
    void Flush() override {}
    std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                          std::int32_t count) override {
        const auto n = std::min<std::size_t>(std::size_t(count), output_[0].size() - written_);
        for (std::int32_t c = 0; c < std::min(channels, kChannels); ++c)
            std::memcpy(output_[c].data() + written_, buffers[c] + offset, n * sizeof(float));
        written_ += n;
        return count;
    }
    std::size_t written_ = 0;

private:
    std::vector<float> output_[kChannels];
};

void Stretch150Outside(benchmark::State& state) {
    kwc::Initialize();
    boost::intrusive_ptr<MemoryReader> reader(new MemoryReader(BenchFiles::Get().Planar()));
    std::size_t written = 0;
    for (auto _ : state) {
        StretchDSP dsp;
        dsp.SetParameter(StretchDSP::kPrecision, static_cast<float>(state.range(0)));
        dsp.SetParameter(StretchDSP::kStretch, 150.0f);
        boost::intrusive_ptr<MemoryWriter> writer(new MemoryWriter);
        dsp.SetReader(reader);
        dsp.SetWriter(writer);
        dsp.SetChannelCount(kChannels);
        dsp.SetSampleRate(kRate);
        dsp.SetCurrentDuration(double(kFrames));
        dsp.Resume();
        dsp.OfflineRun(0, kFrames);
        while (!dsp.OfflineProcessFinished()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        dsp.Suspend();
        written = writer->written_;
    }
    state.counters["frames_out"] = static_cast<double>(written);
    SetRealtimeCounter(state);
    kwc::Terminate();
}

void RubberBand(benchmark::State& state, const char* options) {
    RunTool(state, "rubberband",
            std::string("rubberband -q ") + options + " -t 1.5 '" + BenchFiles::Get().Input() + "' '" +
                BenchFiles::Get().Output("rubberband") + "' > /dev/null 2>&1");
}
void RubberBand150(benchmark::State& state) { RubberBand(state, ""); }
void RubberBandFine150(benchmark::State& state) { RubberBand(state, "-3"); }

} // namespace

BENCHMARK(Stretch150Outside)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RubberBand150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RubberBandFine150)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
