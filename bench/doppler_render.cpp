// The Doppler Shifter's whole offline road (Resume, OfflineRun, the job, the
// writer) with its default preset on 60 s of a 48 kHz mono tone, in memory.
// Requirement: at least 20 times real time. After the runs the program prints
// the figure and exits with 1 when it is not met.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "components/pitch/Doppler.h"
#include "framework/OfflineIInterface.h"
#include "framework/OfflineOInterface.h"
#include "library/Library.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;
constexpr std::int64_t kFrames = static_cast<std::int64_t>(kRate * kSeconds);
constexpr double kRequiredRealtime = 20.0;

class ToneReader : public kwc::OfflineIInterface {
public:
    // The tone is computed once, so the sine calls stay out of the timed loop. A step of 0.0576
    // radians per frame at 48 kHz is 0.0576 × 48000 / 2π, about 440 Hz.
    ToneReader() : tone_(kFrames) {
        for (std::int64_t i = 0; i < kFrames; ++i) tone_[i] = 0.5f * static_cast<float>(std::sin(0.0576 * i));
    }
    std::int64_t GetSampleCount() const override { return kFrames; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override {
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < count; ++i) {
                // A request may begin before frame 0 or run past the end, and those frames read as
                // silence. With position -2 and count 4 the buffer gets 0, 0, tone_[0], tone_[1].
                const std::int64_t at = position + i;
                buffers[c][i] = at >= 0 && at < kFrames ? tone_[static_cast<std::size_t>(at)] : 0.0f;
            }
    }

private:
    std::vector<float> tone_;
};

// Takes everything and keeps only the count.
class CountingWriter : public kwc::OfflineOInterface {
public:
    std::int32_t GetChannelCount() const override { return 1; }
    void SetOpenToWrite(bool) override {}
    void Flush() override {}
    // Returning the full count reports every frame as accepted. The offset is ignored, so Frames()
    // is a total and says nothing about order or gaps.
    std::int32_t PutAudio(const float* const* buffers, std::int32_t, std::int64_t, std::int32_t count) override {
        benchmark::DoNotOptimize(buffers[0][0]);
        frames_ += count;
        return count;
    }
    std::int64_t Frames() const { return frames_.load(); }

private:
    std::atomic<std::int64_t> frames_{0};
};

// Stays 0 when no run reports a realtime counter, which makes main return 1.
double gRealtime = 0.0;

void DopplerDefaultMono(benchmark::State& state) {
    kwc::Initialize();
    boost::intrusive_ptr<ToneReader> reader(new ToneReader);
    double seconds = 0.0;
    for (auto _ : state) {
        // Each iteration builds a new component, so its construction and setup count towards the
        // measured time.
        boost::intrusive_ptr<kwc::components::Doppler> doppler(new kwc::components::Doppler);
        doppler->SetSampleRate(static_cast<float>(kRate));
        const auto mono = zormediatypes::CreateChannelLayout(1);
        doppler->RequestIOConfiguration({mono}, {mono});
        doppler->SetFactoryPreset(0);
        boost::intrusive_ptr<CountingWriter> writer(new CountingWriter);
        doppler->SetSelectionLeft(0.0);
        doppler->SetCurrentDuration(static_cast<double>(kFrames));
        doppler->SetOfflineReader(reader);
        doppler->SetOfflineWriter(writer);
        doppler->Resume();
        // Leaving by break still reaches the Terminate call that pairs with Initialize.
        if (!doppler->OfflineRun(0, kFrames)) {
            state.SkipWithError("the run did not start");
            break;
        }
        while (!doppler->OfflineProcessFinished()) std::this_thread::yield();
        doppler->Suspend();
        // Half of the 2,880,000 input frames is the floor, a coarse check that the job really
        // produced audio.
        if (writer->Frames() < kFrames / 2) state.SkipWithError("the run wrote too little");
        seconds += kSeconds;
    }
    // The rate divides the audio seconds by the elapsed wall-clock time: three iterations in 6 s
    // give 180 / 6 = 30.
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    kwc::Terminate();
}

} // namespace

BENCHMARK(DopplerDefaultMono)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    class Capture : public benchmark::ConsoleReporter {
    public:
        // Keeps the counter for main, with a later run replacing an earlier one, then hands the
        // runs on so the usual console table still appears.
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& run : runs)
                if (const auto it = run.counters.find("realtime"); it != run.counters.end()) gRealtime = it->second;
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("Doppler Shifter, default preset, 60 s of 48 kHz mono: %.1f x real time (required %.0f x)\n",
                gRealtime, kRequiredRealtime);
    // The unrounded figure decides, so 19.96 prints as 20.0 and still returns 1.
    return gRealtime >= kRequiredRealtime ? 0 : 1;
}
