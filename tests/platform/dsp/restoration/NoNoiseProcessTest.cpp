#include "dsp/restoration/NoNoiseProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/restoration/CaptureNoisePrint.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using dsp::nonoise::NoNoiseProcess;
using dsp::nonoise::NONOISE;

constexpr double kRate = 44100.0;
// Uniform noise of this peak has an RMS of -40 dBFS.
constexpr float kNoisePeak = 0.01f * 1.7320508f;

// A one-channel record with the default parameters, a flat curve (table 0,
// so the threshold is the print's loud edge C) and a print of `noise`.
struct Record {
    NONOISE record;
    explicit Record(int fftSize) {
        dsp::nonoise::SetDefaultParameter(record);
        record.fftSize = static_cast<std::int16_t>(fftSize);
        record.channelCount = 1;
        dsp::nonoise::AllocateArrays(record);
    }
    ~Record() { dsp::nonoise::FreeArrays(record); }
    void Capture(const std::vector<float>& noise) {
        dsp::nonoise::CaptureNoisePrint capture(record);
        const float* in[] = {noise.data()};
        capture.Analyze(in, static_cast<int>(noise.size()));
        record.hasNoisePrint = 1;
    }
};

std::vector<float> RunKernel(NoNoiseProcess& kernel, std::vector<float> signal, int block = 441) {
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), signal.size() - start));
        kernel.Process(signal.data() + start, signal.data() + start, n); // in place
    }
    return signal;
}

// RMS of out from `skip` on against in, in dB.
double LevelChangeDb(const std::vector<float>& in, const std::vector<float>& out, std::size_t skip) {
    return kwctest::ToDecibels(kwctest::Rms(out.data() + skip, out.size() - skip) /
                               kwctest::Rms(in.data(), in.size() - skip));
}

TEST(NoNoiseProcess, WithoutAPrintTheSignalPassesDelayedByTheFrame) {
    for (int fft : {4096, 1000, 2}) {
        Record r(fft);
        NoNoiseProcess kernel;
        kernel.InitAsSingleChannel(r.record, 0);
        const int latency = kernel.GetLatency();
        EXPECT_EQ(latency, std::max(fft, NoNoiseProcess::kMinFFTSize));
        const auto in = kwctest::WhiteNoise(20000, 0.5f, 2);
        const auto out = RunKernel(kernel, in);
        for (std::size_t i = static_cast<std::size_t>(latency) + 2000; i < in.size(); i += 97)
            ASSERT_NEAR(out[i], in[i - static_cast<std::size_t>(latency)], 2e-3) << fft;
    }
}

TEST(NoNoiseProcess, RemovesTheCapturedNoiseAndKeepsALoudTone) {
    Record r(4096);
    r.Capture(kwctest::WhiteNoise(88200, kNoisePeak, 11));
    NoNoiseProcess kernel;
    kernel.InitAsSingleChannel(r.record, 0);
    const auto noise = kwctest::WhiteNoise(176400, kNoisePeak, 12);
    // The defaults reduce by 65 % of 40 dB at most.
    EXPECT_LT(LevelChangeDb(noise, RunKernel(kernel, noise), 8192), -15.0);
    r.record.parameter2 = 100.0;
    kernel.Resume();
    EXPECT_LT(LevelChangeDb(noise, RunKernel(kernel, noise), 8192), -20.0);
    r.record.parameter2 = 65.0;

    kernel.Resume();
    const auto tone = kwctest::Sine(1000.0, kRate, 176400, 0.5f);
    const auto out = RunKernel(kernel, tone);
    EXPECT_NEAR(kwctest::ToneAmplitude(out, 1000.0, kRate, 20000, 100000), 0.5, 0.5 * 0.122); // 1 dB
}

TEST(NoNoiseProcess, NonFiniteParametersAndCurveKeepTheOutputFinite) {
    Record r(1024);
    r.Capture(kwctest::WhiteNoise(44100, kNoisePeak, 3));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.record.parameter2 = nan;
    r.record.parameter8 = std::numeric_limits<double>::infinity();
    r.record.parameter5 = -nan;
    r.record.parameter6 = 1e300;
    r.record.curveOffset = nan;
    r.record.curveTable[5] = std::numeric_limits<float>::infinity();
    r.record.tableC[0][9] = 1e308;
    NoNoiseProcess kernel;
    kernel.InitAsSingleChannel(r.record, 0);
    const auto out = RunKernel(kernel, kwctest::WhiteNoise(20000, 0.5f, 4));
    EXPECT_TRUE(kwctest::AllFinite(out));
}

TEST(NoNoiseProcess, AChannelTheRecordDoesNotHaveIsPassedUnchanged) {
    Record r(512);
    r.Capture(kwctest::WhiteNoise(44100, 0.5f, 3));
    NoNoiseProcess kernel;
    kernel.InitAsSingleChannel(r.record, 3);
    const auto in = kwctest::WhiteNoise(8000, 0.5f, 3);
    EXPECT_NEAR(LevelChangeDb(in, RunKernel(kernel, in), 1024), 0.0, 0.1);
}

} // namespace
