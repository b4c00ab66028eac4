// Generate Tones and Generate Noise against sox's synth, 60 s of stereo at
// 48 kHz, in the same run. Timings, all wall-clock:
//   <Name>Render  the component's whole offline road (Resume, OfflineRun, the
//                 job on the shared executor) into memory
//   <Name>ToFile  the same with the job's writer encoding a float WAV file:
//                 the job sox does
//   Sox<Name>     `sox -n -r 48000 -c 2 -e floating-point -b 32 out.wav synth 60 ...`
// The realtime counter is seconds of audio per second of wall-clock time.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "SoxComparison.h"
#include "components/generators/Noise.h"
#include "components/generators/Tones.h"
#include "library/Library.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using namespace kwcbench;

// Takes every frame the job hands over, into memory or a WAV file, and lets
// the benchmark wait for the job to close it.
class BenchWriter : public kwc::OfflineOInterface {
public:
    // A null file selects memory mode. The buffers get their full length here, so PutAudio can
    // copy without allocating; with a file they stay empty.
    explicit BenchWriter(SNDFILE* file) : file_(file) {
        if (!file_)
            for (auto& c : planar_) c.resize(static_cast<std::size_t>(kFrames));
    }
    std::int32_t GetChannelCount() const override { return kChannels; }
    void SetOpenToWrite(bool open) override {
        // The flag changes under the mutex, so a waiter cannot test it and then miss the
        // notification.
        std::lock_guard lock(mutex_);
        open_ = open;
        if (!open) closed_.notify_all();
    }
    // Nothing is ever held back: PutAudio has stored or written its frames by the time it returns.
    void Flush() override {}
    std::int32_t PutAudio(const float* const* buffers, std::int32_t, std::int64_t offset,
                          std::int32_t count) override {
        // Clamps to the room left, which keeps the copies inside planar_. With 1000 frames left
        // and a block of 4096, 1000 are kept, yet the full 4096 are reported as taken.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, kFrames - frames_));
        if (file_) {
            interleaved_.resize(n * kChannels);
            // offset indexes the source buffers only; the destination follows frames_, so blocks
            // are stored in order of arrival. In stereo, frame 1 lands at interleaved_[2] and [3].
            for (std::size_t f = 0; f < n; ++f)
                for (int c = 0; c < kChannels; ++c) interleaved_[f * kChannels + c] = buffers[c][offset + f];
            sf_writef_float(file_, interleaved_.data(), static_cast<sf_count_t>(n));
        } else {
            for (int c = 0; c < kChannels; ++c)
                std::memcpy(planar_[c].data() + frames_, buffers[c] + offset, n * sizeof(float));
        }
        frames_ += static_cast<std::int64_t>(n);
        return count;
    }
    void WaitForClose() {
        std::unique_lock lock(mutex_);
        // The predicate covers a job that closed before the wait began, as well as spurious
        // wakeups.
        closed_.wait(lock, [this] { return !open_; });
    }
    std::int64_t Frames() const { return frames_; }

private:
    // Borrowed: Render opens it and closes it after the job is done.
    SNDFILE* file_;
    std::vector<float> planar_[kChannels];
    std::vector<float> interleaved_;
    // Not guarded by the mutex; Render reads it only after WaitForClose has returned.
    std::int64_t frames_ = 0;
    std::mutex mutex_;
    std::condition_variable closed_;
    // Starts true so that WaitForClose blocks even if the job has not opened the writer yet.
    bool open_ = true;
};

// Ties Initialize and Terminate to a scope, so leaving Render's loop early still terminates the
// library.
struct Library {
    Library() { kwc::Initialize(); }
    ~Library() { kwc::Terminate(); }
};

// Returns the base type, as WhiteNoise does, so that one Render serves both generators.
boost::intrusive_ptr<kwc::components::GeneratorComponent> SineAt440() {
    boost::intrusive_ptr<kwc::components::Tones> tones(new kwc::components::Tones);
    tones->SetSampleRate(static_cast<float>(kRate));
    tones->SetFactoryPreset(0); // a 440 Hz sine
    return tones;
}

boost::intrusive_ptr<kwc::components::GeneratorComponent> WhiteNoise() {
    boost::intrusive_ptr<kwc::components::Noise> noise(new kwc::components::Noise);
    noise->SetSampleRate(static_cast<float>(kRate));
    noise->SetParameter(0, 2.0f / 3.0f); // white
    noise->SetParameter(1, 1.0f / 3.0f); // independent channels, as sox makes them
    return noise;
}

// Calls make in each iteration, so construction and setup are timed along with the run itself. The
// library object is declared first and thus outlives every component and writer.
template <typename Make>
void Render(benchmark::State& state, Make make, bool toFile) {
    Library library;
    const std::string path = BenchFiles::Get().Output("kwc");
    for (auto _ : state) {
        auto component = make();
        const auto stereo = zormediatypes::CreateChannelLayout(kChannels);
        component->RequestIOConfiguration({stereo}, {stereo});
        SNDFILE* file = nullptr;
        if (toFile) {
            SF_INFO info{};
            info.samplerate = kRate;
            info.channels = kChannels;
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            file = sf_open(path.c_str(), SFM_WRITE, &info);
            if (!file) {
                state.SkipWithError("cannot write the output file");
                break;
            }
        }
        boost::intrusive_ptr<BenchWriter> writer(new BenchWriter(file));
        // The selection spans the same frames as the OfflineRun call below, 0 to kFrames.
        component->SetSelectionLeft(0.0);
        component->SetCurrentDuration(static_cast<double>(kFrames));
        component->SetOfflineWriter(writer);
        component->Resume();
        if (!component->OfflineRun(0, kFrames)) {
            state.SkipWithError("the run did not start");
            break;
        }
        // OfflineRun only starts the job. Suspend, sf_close and the frame check must wait until
        // the writer has been closed.
        writer->WaitForClose();
        component->Suspend();
        if (file) sf_close(file);
        // PutAudio never counts past kFrames, so a mismatch means that too few frames arrived.
        if (writer->Frames() != kFrames) state.SkipWithError("the run wrote the wrong length");
        benchmark::DoNotOptimize(writer.get());
    }
    SetRealtimeCounter(state);
}

void RunSoxSynth(benchmark::State& state, const char* waveform) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed (apt-get install -y sox)");
        return;
    }
    // Built once, outside the timed loop. The cast makes the duration print as "60" instead of
    // "60.000000".
    const std::string command = "sox -n -r " + std::to_string(kRate) + " -c " + std::to_string(kChannels) +
                                " -e floating-point -b 32 '" + BenchFiles::Get().Output("sox") + "' synth " +
                                std::to_string(static_cast<int>(kSeconds)) + " " + waveform + " 2>/dev/null";
    // Each iteration starts a new shell and sox process, so their startup is part of the time.
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    SetRealtimeCounter(state);
}

void TonesSineRender(benchmark::State& state) { Render(state, SineAt440, false); }
void TonesSineToFile(benchmark::State& state) { Render(state, SineAt440, true); }
void SoxSine440(benchmark::State& state) { RunSoxSynth(state, "sine 440"); }
void NoiseWhiteRender(benchmark::State& state) { Render(state, WhiteNoise, false); }
void NoiseWhiteToFile(benchmark::State& state) { Render(state, WhiteNoise, true); }
void SoxWhiteNoise(benchmark::State& state) { RunSoxSynth(state, "whitenoise"); }

} // namespace

// Wall-clock time is needed because the work happens on executor threads or in a sox process,
// which the benchmark thread's CPU time would miss.
BENCHMARK(TonesSineRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TonesSineToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxSine440)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoiseWhiteRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoiseWhiteToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxWhiteNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
