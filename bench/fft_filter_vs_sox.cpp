// The FFT Filter drawn as a 100–8000 Hz band-pass (FFT Size 8192, the
// Kaiser window, edges from −300 dB to 0 dB over 10 Hz at the bottom and
// 100 Hz at the top) against `sox sinc 100-8000`, sox's own Kaiser-windowed
// linear-phase band-pass, on the same 60 s stereo 48 kHz file in the same run
// (timings as bench/SoxComparison.h describes). The last run reports the
// largest difference between the two output files; the two filters differ
// in their transition bands and in their delay (sox removes its own), so
// the figure is a sanity check only.
#include "SoxComparison.h"
#include "components/filters/FFTFilter.h"
#include "zorcore/Translators.h"

namespace {

using namespace kwcbench;
using kwc::components::FFTFilter;
using FilterPtr = boost::intrusive_ptr<FFTFilter>;

FilterPtr BandPass() {
    FilterPtr filter(new FFTFilter);
    filter->SetSampleRate(static_cast<float>(kRate));
    const zorcore::utility::FaderTranslator<double> fader(0.75, 15.0);
    const float silent = static_cast<float>(fader.GetNormalizedValue(-300.0));
    const float unity = static_cast<float>(fader.GetNormalizedValue(0.0));
    const double nyquist = kRate / 2.0;
    const std::pair<double, float> curve[] = {{0.0, silent},    {90.0, silent},   {100.0, unity},
                                              {8000.0, unity}, {8100.0, silent}, {nyquist, silent}};
    int pair = 0;
    for (const auto& [hz, y] : curve) {
        filter->SetParameter(FFTFilter::kFirstX + 2 * pair, static_cast<float>(hz / nyquist));
        filter->SetParameter(FFTFilter::kFirstX + 2 * pair + 1, y);
        ++pair;
    }
    filter->SetParameter(FFTFilter::kNumberOfPairs, static_cast<float>(pair) / 128.0f);
    filter->SetParameter(FFTFilter::kFFTSize, (8192.0f - 32.0f) / 23968.0f);
    filter->SetParameter(FFTFilter::kWindowType, 0.0f);
    filter->Resume();
    return filter;
}

void FFTFilterProcess(benchmark::State& state) { ProcessInMemory(state, BandPass); }
void FFTFilterFileToFile(benchmark::State& state) { FileToFile(state, BandPass); }

void SoxSinc(benchmark::State& state) {
    RunSox(state, "sinc 100-8000");
    CompareWithSox(state);
}

} // namespace

BENCHMARK(FFTFilterProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FFTFilterFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxSinc)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
