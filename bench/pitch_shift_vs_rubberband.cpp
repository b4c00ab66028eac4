// Pitch Shifter at ratio 1.5 against `rubberband -R -f 1.5 in.wav out.wav`
// and `sox in.wav out.wav pitch 702` on the same 60 s stereo 48 kHz file, in
// the same run (timings as bench/SoxComparison.h describes). The file's
// tones (220 Hz left, 330 Hz right) should come out at 330 and 495 Hz; each
// program's timing also reports, from 10 s of its output after it settles:
//   pitch_error_cents  the mean distance, in 200 ms pieces, of a channel's
//                      strongest frequency from the shifted tone (worst channel)
//   artefacts_db       everything in those pieces that is not that strongest
//                      tone, relative to it (the input's own noise sits near
//                      -37 dB; worst channel)
#include "SoxComparison.h"
#include "components/pitch/PitchShift.h"

namespace {

using namespace kwcbench;
using ShifterPtr = boost::intrusive_ptr<kwc::components::PitchShift>;

constexpr double kRatio = 1.5;
constexpr double kTones[kChannels] = {220.0, 330.0};

ShifterPtr MakeShifter() {
    ShifterPtr shifter(new kwc::components::PitchShift);
    shifter->SetSampleRate(static_cast<float>(kRate));
    const auto info = shifter->GetParameterInfo(dsp::Stretch::kTransposeRatio);
    shifter->SetParameter(dsp::Stretch::kTransposeRatio, info->ToNormalized(static_cast<float>(kRatio)));
    shifter->Resume();
    return shifter;
}

// Amplitude of `frequency` in x by a least-squares fit of a sine, a cosine
// and an offset; `residualRms` gets the RMS of what the fit leaves.
double FitTone(const std::vector<double>& x, double frequency, double* residualRms) {
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i)), v = x[i] - mean;
        ss += s * s, cc += c * c, sc += s * c, xs += v * s, xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double left = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = x[i] - mean - a * std::sin(w * double(i)) - b * std::cos(w * double(i));
        left += r * r;
    }
    if (residualRms) *residualRms = std::sqrt(left / double(x.size()));
    return std::hypot(a, b);
}

// The frequency near `expected` (within 3 %) whose fitted tone is strongest.
double StrongestNear(const std::vector<double>& x, double expected) {
    double lo = expected * 0.97, hi = expected * 1.03;
    for (int step = 0; step < 60; ++step) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (FitTone(x, m1, nullptr) < FitTone(x, m2, nullptr))
            lo = m1;
        else
            hi = m2;
    }
    return 0.5 * (lo + hi);
}

void ReportQuality(benchmark::State& state, const std::string& path) {
    const std::vector<float> samples = ReadAll(path);
    const std::size_t frames = samples.size() / kChannels;
    const std::size_t from = 5 * kRate, length = 10 * kRate;
    if (frames < from + length) return;
    // In 200 ms pieces: a realtime engine may steer its ratio a little to
    // keep its buffers even, which a fit over seconds would count as noise.
    constexpr std::size_t kPiece = kRate / 5;
    double worstCents = 0, worstArtefacts = -300;
    for (int c = 0; c < kChannels; ++c) {
        const double expected = kTones[c] * kRatio;
        double cents = 0, tonePower = 0, restPower = 0;
        int pieces = 0;
        for (std::size_t at = from; at + kPiece <= from + length; at += kPiece, ++pieces) {
            std::vector<double> x(kPiece);
            for (std::size_t i = 0; i < kPiece; ++i) x[i] = samples[(at + i) * kChannels + static_cast<std::size_t>(c)];
            const double found = StrongestNear(x, expected);
            double residual = 0;
            const double amplitude = FitTone(x, found, &residual);
            cents += std::fabs(1200.0 * std::log2(found / expected));
            tonePower += amplitude * amplitude / 2.0;
            restPower += residual * residual;
        }
        worstCents = std::max(worstCents, cents / pieces);
        worstArtefacts = std::max(worstArtefacts, 10.0 * std::log10(restPower / tonePower));
    }
    state.counters["pitch_error_cents"] = worstCents;
    state.counters["artefacts_db"] = worstArtefacts;
}

void PitchShiftProcess(benchmark::State& state) { ProcessInMemory(state, MakeShifter); }
void PitchShiftFileToFile(benchmark::State& state) {
    FileToFile(state, MakeShifter);
    ReportQuality(state, BenchFiles::Get().Output("kwc"));
}
void RubberBandPitch(benchmark::State& state) {
    const std::string out = BenchFiles::Get().Output("rubberband");
    RunTool(state, "rubberband",
            "rubberband -q -R -f 1.5 '" + BenchFiles::Get().Input() + "' '" + out + "' > /dev/null 2>&1");
    ReportQuality(state, out);
}
void SoxPitch(benchmark::State& state) {
    RunSox(state, "pitch 702");
    ReportQuality(state, BenchFiles::Get().Output("sox"));
}

} // namespace

BENCHMARK(PitchShiftProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PitchShiftFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RubberBandPitch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxPitch)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
