// Varying-speed resampling by 1.1 against `sox in.wav out.wav speed 1.1` on the
// same 60 s stereo 48 kHz file, in the same run. Timings, all wall-clock:
//   Speed11Render/<taps>  the varying-speed method from decoded audio into memory,
//                         with Catmull-Rom (0 taps), 32 or 64 sinc taps
//   Speed11FileToFile     decode with libsndfile, resample with 64 taps, encode,
//                         block by block: the job sox does
//   SoxSpeed11            sox itself, as a child process
//   Speed11ConstantVowels the same render with the lattice predictors (64 taps),
//                         once: it is meant to be far slower
// The realtime counter is seconds of input audio per second of wall-clock time.
#include <cstring>

#include "SoxComparison.h"
#include "components/pitch/VaryingSpeed.h"

namespace {

using namespace kwcbench;
using kwc::components::VaryingSpeedSettings;

constexpr double kSpeed = 1.1;

// The run's reader plays planar channels; its writer keeps the output in memory.
class BenchEngine : public kwc::components::ResamplerEngine {
public:
    explicit BenchEngine(const std::vector<std::vector<float>>& input) : input_(input) {
        for (auto& c : output_) c.resize(static_cast<std::size_t>(kFrames / kSpeed) + 16);
    }
    std::int32_t GetChannelCount() const override { return kChannels; }
    void ReadInput(float* const* buffers, std::int64_t position, std::int32_t count) override {
        // Silence outside the file, the audio inside it.
        const std::int64_t from = std::clamp<std::int64_t>(position, 0, kFrames);
        const std::int64_t to = std::clamp<std::int64_t>(position + count, 0, kFrames);
        for (int c = 0; c < kChannels; ++c) {
            std::fill_n(buffers[c], count, 0.0f);
            if (to > from)
                std::memcpy(buffers[c] + (from - position), input_[static_cast<std::size_t>(c)].data() + from,
                            static_cast<std::size_t>(to - from) * sizeof(float));
        }
    }
    bool IsWriting() const override { return true; }
    void WriteOutput(const float* const* buffers, std::int32_t count) override {
        const auto n = std::min<std::size_t>(std::size_t(count), output_[0].size() - written_);
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(output_[c].data() + written_, buffers[c], n * sizeof(float));
        written_ += n;
    }
    void Rewind() { written_ = 0; }
    std::size_t Written() const { return written_; }
    const std::vector<float>& Output(int c) const { return output_[c]; }

private:
    const std::vector<std::vector<float>>& input_;
    std::vector<float> output_[kChannels];
    std::size_t written_ = 0;
};

VaryingSpeedSettings Speed(double precision, bool constantVowels = false) {
    VaryingSpeedSettings settings;
    settings.initialStretch = settings.finalStretch = 100.0 / kSpeed;
    settings.precision = precision;
    settings.constantVowels = constantVowels;
    settings.duration = kFrames;
    return settings;
}

void Render(benchmark::State& state, const VaryingSpeedSettings& settings) {
    BenchEngine engine(BenchFiles::Get().Planar());
    for (auto _ : state) {
        engine.Rewind();
        if (kwc::components::RenderVaryingSpeed(engine, settings, 0, kFrames - 1) <= 0) {
            state.SkipWithError("the resampler refused the run");
            break;
        }
        benchmark::DoNotOptimize(engine.Output(0).data());
    }
    state.counters["frames_out"] = static_cast<double>(engine.Written());
    SetRealtimeCounter(state);
}

// Precision 0, 1, 2: Catmull-Rom, 32 and 64 taps.
void Speed11Render(benchmark::State& state) {
    const double precision = state.range(0) == 0 ? 0.0 : state.range(0) == 32 ? 1.0 : 2.0;
    Render(state, Speed(precision));
}

void Speed11ConstantVowels(benchmark::State& state) { Render(state, Speed(2.0, true)); }

// Streams the run through files as sox does: the reader decodes the blocks
// the resampler asks for, the writer encodes each block it is handed.
class FileEngine : public kwc::components::ResamplerEngine {
public:
    FileEngine(SNDFILE* in, sf_count_t frames, SNDFILE* out) : in_(in), frames_(frames), out_(out) {}
    std::int32_t GetChannelCount() const override { return kChannels; }
    void ReadInput(float* const* buffers, std::int64_t position, std::int32_t count) override {
        interleaved_.assign(static_cast<std::size_t>(count) * kChannels, 0.0f);
        const std::int64_t from = std::clamp<std::int64_t>(position, 0, frames_);
        const std::int64_t to = std::clamp<std::int64_t>(position + count, 0, frames_);
        if (to > from) {
            if (from != next_) sf_seek(in_, from, SEEK_SET);
            sf_readf_float(in_, interleaved_.data() + (from - position) * kChannels, to - from);
            next_ = to;
        }
        for (std::int32_t f = 0; f < count; ++f)
            for (int c = 0; c < kChannels; ++c) buffers[c][f] = interleaved_[std::size_t(f) * kChannels + c];
    }
    bool IsWriting() const override { return true; }
    void WriteOutput(const float* const* buffers, std::int32_t count) override {
        interleaved_.resize(static_cast<std::size_t>(count) * kChannels);
        for (std::int32_t f = 0; f < count; ++f)
            for (int c = 0; c < kChannels; ++c) interleaved_[std::size_t(f) * kChannels + c] = buffers[c][f];
        sf_writef_float(out_, interleaved_.data(), count);
    }

private:
    SNDFILE* in_;
    sf_count_t frames_;
    SNDFILE* out_;
    sf_count_t next_ = 0;
    std::vector<float> interleaved_;
};

void Speed11FileToFile(benchmark::State& state) {
    const std::string input = BenchFiles::Get().Input();
    const std::string output = BenchFiles::Get().Output("kwc");
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *in = nullptr, *out = nullptr;
        if (!OpenFilePair(state, input, output, info, in, out)) break;
        FileEngine engine(in, info.frames, out);
        kwc::components::RenderVaryingSpeed(engine, Speed(2.0), 0, info.frames - 1);
        sf_close(out);
        sf_close(in);
    }
    SetRealtimeCounter(state);
}

void SoxSpeed11(benchmark::State& state) { RunSox(state, "speed 1.1"); }

} // namespace

BENCHMARK(Speed11Render)->Arg(0)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Speed11FileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxSpeed11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Speed11ConstantVowels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
