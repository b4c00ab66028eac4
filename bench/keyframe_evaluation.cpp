// Evaluation of keyframed curves, with two requirements.
//
// Block against per-sample: a 20-keyframe curve over 65536 frames is
// evaluated once through GetValues and once sample by sample through
// GetValue; the spline pair is the requirement (block cost below a tenth of
// the per-sample cost), the linear pair is shown for comparison.
//
// A budget per block: a linear curve of a million keyframes (one every 48
// frames, 16.7 minutes at 48 kHz) is evaluated in 1024-frame blocks at the
// start, the middle and the end of the curve. A block lasts 21.3 ms at
// 48 kHz and must cost less than kBlockBudgetUs, wherever the playhead is.
//
// After the runs the program prints what it measured and exits with 1 when a
// requirement is not met.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/KeyframeContainer.h"

namespace {

constexpr std::int64_t kFrames = 65536;
constexpr int kKeyframes = 20;
constexpr double kRequiredRatio = 0.1;

constexpr int kManyKeyframes = 1000000;
constexpr std::int64_t kKeyframeSpacing = 48;
constexpr std::int64_t kBlockFrames = 1024;
constexpr double kBlockBudgetUs = 50.0;

kwc::KeyframeContainer::Ptr MakeCurve(bool splines) {
    kwc::KeyframeContainer::Ptr c(new kwc::KeyframeContainer());
    c->SetSampleRange(0, kFrames);
    for (int i = 0; i < kKeyframes; ++i) {
        const std::int64_t t = 1000 + i * (kFrames - 2000) / (kKeyframes - 1);
        const float v = static_cast<float>((i * 7919) % 101) / 100.0f; // a zig-zag gain curve in 0..1
        c->InsertKeyframe(t, v, false, false);
    }
    c->EnableSplines(splines);
    return c;
}

void Block(benchmark::State& state, bool splines) {
    const auto c = MakeCurve(splines);
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        c->GetValues(0, kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void PerSample(benchmark::State& state, bool splines) {
    const auto c = MakeCurve(splines);
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        for (std::int64_t t = 0; t < kFrames; ++t) out[t] = c->GetValue(t);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

const kwc::KeyframeContainer::Ptr& ManyKeyframes() {
    static const kwc::KeyframeContainer::Ptr curve = [] {
        kwc::KeyframeContainer::Ptr c(new kwc::KeyframeContainer());
        c->SetSampleRange(0, kManyKeyframes * kKeyframeSpacing);
        kwc::KeyframeSet keyframes;
        for (int i = 0; i < kManyKeyframes; ++i)
            keyframes.insert(keyframes.end(), kwc::KeyframeBase<float>(i * kKeyframeSpacing, float(i % 2), false, false));
        c->SetKeyframes(keyframes, false);
        return c;
    }();
    return curve;
}

// One 1024-frame block at `fraction` of a million-keyframe curve.
void BlockAmongManyKeyframes(benchmark::State& state, double fraction) {
    const auto& c = ManyKeyframes();
    const auto start = static_cast<std::int64_t>(fraction * (kManyKeyframes * kKeyframeSpacing - kBlockFrames));
    std::vector<float> out(kBlockFrames);
    for (auto _ : state) {
        c->GetValues(start, kBlockFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

void BM_BlockAtStartOfAMillionKeyframes(benchmark::State& state) { BlockAmongManyKeyframes(state, 0.0); }
void BM_BlockInMiddleOfAMillionKeyframes(benchmark::State& state) { BlockAmongManyKeyframes(state, 0.5); }
void BM_BlockAtEndOfAMillionKeyframes(benchmark::State& state) { BlockAmongManyKeyframes(state, 1.0); }

BENCHMARK(BM_BlockAtStartOfAMillionKeyframes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockInMiddleOfAMillionKeyframes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockAtEndOfAMillionKeyframes)->Unit(benchmark::kMicrosecond);

void BM_SplineBlock(benchmark::State& state) { Block(state, true); }
void BM_SplinePerSample(benchmark::State& state) { PerSample(state, true); }
void BM_LinearBlock(benchmark::State& state) { Block(state, false); }
void BM_LinearPerSample(benchmark::State& state) { PerSample(state, false); }

BENCHMARK(BM_SplineBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplinePerSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearPerSample)->Unit(benchmark::kMicrosecond);

// The console output as usual, plus the CPU time per iteration of every
// benchmark: the median when repetitions are asked for, else the single run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medianCpu[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                lastCpu[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Cpu(const std::string& name) const {
        if (const auto m = medianCpu.find(name); m != medianCpu.end()) return m->second;
        if (const auto l = lastCpu.find(name); l != lastCpu.end()) return l->second;
        return -1.0;
    }

private:
    std::map<std::string, double> medianCpu;
    std::map<std::string, double> lastCpu;
};

double Ratio(const RecordingReporter& r, const char* block, const char* perSample) {
    const double b = r.Cpu(block);
    const double p = r.Cpu(perSample);
    if (b < 0.0 || p <= 0.0) return -1.0;
    return b / p;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool met = true;
    const double spline = Ratio(reporter, "BM_SplineBlock", "BM_SplinePerSample");
    const double linear = Ratio(reporter, "BM_LinearBlock", "BM_LinearPerSample");
    if (linear >= 0.0) std::printf("linear curve: block / per-sample cost = %.4f\n", linear);
    if (spline >= 0.0) { // unless the spline pair was filtered out
        std::printf("spline curve: block / per-sample cost = %.4f (required < %.2f): %s\n", spline, kRequiredRatio,
                    spline < kRequiredRatio ? "met" : "NOT MET");
        met = met && spline < kRequiredRatio;
    }
    for (const char* name : {"BM_BlockAtStartOfAMillionKeyframes", "BM_BlockInMiddleOfAMillionKeyframes",
                             "BM_BlockAtEndOfAMillionKeyframes"}) {
        const double cpu = reporter.Cpu(name); // in the benchmarks' unit, microseconds
        if (cpu < 0.0) continue;
        std::printf("%s: %.2f us per %lld-frame block (budget %.0f us): %s\n", name, cpu,
                    static_cast<long long>(kBlockFrames), kBlockBudgetUs, cpu < kBlockBudgetUs ? "met" : "NOT MET");
        met = met && cpu < kBlockBudgetUs;
    }
    return met ? 0 : 1;
}
