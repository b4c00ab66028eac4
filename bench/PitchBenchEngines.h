#pragma once
// Engines for benchmarks of the offline pitch and time methods on the 60 s
// stereo 48 kHz file: one reading the decoded audio and writing to memory,
// one streaming from and to WAV files block by block, as sox does.
#include <algorithm>
#include <cstring>

#include "SoxComparison.h"
#include "components/pitch/ResamplerEngine.h"

namespace kwcbench {

// The run's reader plays planar channels; its writer keeps the output in memory.
class MemoryEngine : public kwc::components::ResamplerEngine {
public:
    // Room for `outputFrames` frames of output; more are dropped.
    MemoryEngine(const std::vector<std::vector<float>>& input, std::size_t outputFrames) : input_(input) {
        for (auto& c : output_) c.resize(outputFrames);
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

// Decodes the input file, runs `render(engine, frames)` on a FileEngine over
// it and encodes the output, as sox does the job, once per iteration.
template <typename Render>
void MethodFileToFile(benchmark::State& state, Render render) {
    const std::string input = BenchFiles::Get().Input();
    const std::string output = BenchFiles::Get().Output("kwc");
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *in = nullptr, *out = nullptr;
        if (!OpenFilePair(state, input, output, info, in, out)) break;
        FileEngine engine(in, info.frames, out);
        render(engine, info.frames);
        sf_close(out);
        sf_close(in);
    }
    SetRealtimeCounter(state);
}

} // namespace kwcbench
