#pragma once
// Shared pieces of the benchmarks that race a component against sox (or a
// peer library, timed in memory like the component) on the same 60 s stereo
// 48 kHz file in the same run. Three timings, all wall-clock:
//   <Name>Process     the component alone on the decoded audio, in 4096-frame blocks
//   <Name>FileToFile  decode with libsndfile, the component, encode: the job sox does
//   Sox<Name>         sox itself, as a child process
// The realtime counter is seconds of audio per second of wall-clock time.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "framework/Types.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwcbench {

inline constexpr int kRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr double kSeconds = 60.0;
inline constexpr sf_count_t kFrames = static_cast<sf_count_t>(kRate * kSeconds);
inline constexpr int kBlock = 4096;

using Planar = std::vector<std::vector<float>>;

// Writes kChannels planar channels of kFrames as a 32-bit float WAV file.
inline void WritePlanar(const std::string& path, const Planar& planar) {
    std::vector<float> interleaved(static_cast<std::size_t>(kFrames) * kChannels);
    for (std::size_t f = 0; f < static_cast<std::size_t>(kFrames); ++f)
        for (int c = 0; c < kChannels; ++c) interleaved[f * kChannels + c] = planar[c][f];
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info)) {
        sf_writef_float(file, interleaved.data(), kFrames);
        sf_close(file);
    }
}

// Runs the whole of `in` through `component` into `out`, `block` frames at a time.
inline void ProcessPlanar(kwc::AudioFilter& component, const Planar& in, Planar& out, int block = kBlock) {
    for (sf_count_t start = 0; start < kFrames; start += block) {
        const int n = static_cast<int>(std::min<sf_count_t>(block, kFrames - start));
        float* ins[kChannels] = {const_cast<float*>(in[0].data()) + start, const_cast<float*>(in[1].data()) + start};
        float* outs[kChannels] = {out[0].data() + start, out[1].data() + start};
        component.Process(ins, outs, n);
    }
}

// A new stereo component at the file's rate with factory preset `preset`, resumed.
template <class Component>
boost::intrusive_ptr<Component> PreparedStereo(int preset) {
    boost::intrusive_ptr<Component> component(new Component);
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(kChannels);
    component->RequestIOConfiguration({layout}, {layout});
    component->SetSampleRate(static_cast<float>(kRate));
    component->SetFactoryPreset(preset);
    component->Resume();
    return component;
}

// The input file: two tones and a little noise near -12 dBFS, so +6 dB never
// clips and no program has to.
class BenchFiles {
public:
    static BenchFiles& Get() {
        static BenchFiles files;
        return files;
    }
    ~BenchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& Input() const { return input_; }
    std::string Output(const char* who) const { return (folder_ / (std::string("out-") + who + ".wav")).string(); }
    const std::vector<std::vector<float>>& Planar() const { return planar_; }

private:
    BenchFiles() {
        folder_ = std::filesystem::temp_directory_path() / ("kwc-sox-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        input_ = (folder_ / "in.wav").string();
        planar_.assign(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
        std::uint32_t noise = 22222;
        for (sf_count_t f = 0; f < kFrames; ++f) {
            noise = noise * 1664525u + 1013904223u;
            const float n = 0.02f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
            const double t = static_cast<double>(f) / kRate;
            planar_[0][static_cast<std::size_t>(f)] = 0.2f * float(std::sin(2 * std::numbers::pi * 220.0 * t)) + n;
            planar_[1][static_cast<std::size_t>(f)] = 0.2f * float(std::sin(2 * std::numbers::pi * 330.0 * t)) - n;
        }
        WritePlanar(input_, planar_);
    }

    std::filesystem::path folder_;
    std::string input_;
    std::vector<std::vector<float>> planar_;
};

inline void SetRealtimeCounter(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Times `process` (float** inputs, float** outputs, int frames), anything
// that takes planar blocks: a component, or a peer library behind a lambda.
// It runs over the decoded audio in blocks of `block` frames.
template <typename ProcessBlock>
void TimeBlocksInMemory(benchmark::State& state, ProcessBlock&& process, int block = kBlock) {
    const auto& in = BenchFiles::Get().Planar();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
    for (auto _ : state) {
        for (sf_count_t start = 0; start < kFrames; start += block) {
            const int n = static_cast<int>(std::min<sf_count_t>(block, kFrames - start));
            float* ins[kChannels] = {const_cast<float*>(in[0].data()) + start, const_cast<float*>(in[1].data()) + start};
            float* outs[kChannels] = {out[0].data() + start, out[1].data() + start};
            process(ins, outs, n);
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    SetRealtimeCounter(state);
}

// The whole of `in` (kFrames per channel) through the component into `out`,
// in blocks of `block` frames.
template <typename Component>
void ProcessWhole(Component& component, const Planar& in, Planar& out, int block = kBlock) {
    ProcessPlanar(component, in, out, block);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
}

// `make` returns a prepared component (rate, buses, settings, resumed).
template <typename Make>
void ProcessInMemory(benchmark::State& state, Make make, int block = kBlock) {
    auto component = make();
    TimeBlocksInMemory(
        state, [&](float** inputs, float** outputs, int frames) { component->Process(inputs, outputs, frames); },
        block);
}

// Opens the benchmark's input and an output file of the same format; false,
// with the benchmark marked as failed and nothing left open, when either fails.
inline bool OpenFilePair(benchmark::State& state, const std::string& input, const std::string& output, SF_INFO& info,
                         SNDFILE*& in, SNDFILE*& out) {
    info = SF_INFO{};
    in = sf_open(input.c_str(), SFM_READ, &info);
    if (!in || info.channels != kChannels) {
        if (in) sf_close(in);
        state.SkipWithError("cannot read the input file");
        return false;
    }
    SF_INFO outInfo = info;
    out = sf_open(output.c_str(), SFM_WRITE, &outInfo);
    if (!out) {
        sf_close(in);
        state.SkipWithError("cannot write the output file");
        return false;
    }
    return true;
}

template <typename Make>
void FileToFile(benchmark::State& state, Make make) {
    const std::string input = BenchFiles::Get().Input();
    const std::string output = BenchFiles::Get().Output("kwc");
    std::vector<float> interleaved(static_cast<std::size_t>(kBlock) * kChannels);
    std::vector<std::vector<float>> planar(kChannels, std::vector<float>(kBlock));
    for (auto _ : state) {
        auto component = make();
        SF_INFO info{};
        SNDFILE *in = nullptr, *out = nullptr;
        if (!OpenFilePair(state, input, output, info, in, out)) break;
        float* channels[kChannels] = {planar[0].data(), planar[1].data()};
        for (;;) {
            const sf_count_t n = sf_readf_float(in, interleaved.data(), kBlock);
            if (n <= 0) break;
            for (std::size_t f = 0; f < static_cast<std::size_t>(n); ++f)
                for (int c = 0; c < kChannels; ++c) planar[c][f] = interleaved[f * kChannels + c];
            component->Process(channels, channels, static_cast<int>(n));
            for (std::size_t f = 0; f < static_cast<std::size_t>(n); ++f)
                for (int c = 0; c < kChannels; ++c) interleaved[f * kChannels + c] = planar[c][f];
            sf_writef_float(out, interleaved.data(), n);
        }
        sf_close(out);
        sf_close(in);
    }
    SetRealtimeCounter(state);
}

inline std::vector<float> ReadAll(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// The largest sample difference between our output file and sox's, as the
// counter max_diff_vs_kwc (left out when the files do not match in length).
inline void CompareWithSox(benchmark::State& state) {
    const std::vector<float> ours = ReadAll(BenchFiles::Get().Output("kwc"));
    const std::vector<float> theirs = ReadAll(BenchFiles::Get().Output("sox"));
    if (ours.empty() || ours.size() != theirs.size()) return;
    double largest = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, double(std::fabs(ours[i] - theirs[i])));
    state.counters["max_diff_vs_kwc"] = largest;
}

// Runs `sox in.wav out.wav <effects>`.
inline void RunSox(benchmark::State& state, const std::string& effects) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed (apt-get install -y sox)");
        return;
    }
    // sox's warnings about the WAV header libsndfile writes are noise here;
    // a failure still shows in the exit status.
    const std::string command = "sox '" + BenchFiles::Get().Input() + "' '" + BenchFiles::Get().Output("sox") + "' " +
                                effects + " 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    SetRealtimeCounter(state);
}

// Runs a command-line tool, skipping the benchmark when it is not installed.
inline void RunTool(benchmark::State& state, const char* tool, const std::string& command) {
    if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError((std::string(tool) + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the tool failed");
            break;
        }
    }
    SetRealtimeCounter(state);
}

} // namespace kwcbench
