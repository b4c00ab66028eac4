// The sound-removal kernel and its print analyzer on their own.
#include "dsp/restoration/DNZProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/restoration/DNZNoisePrint.h"
#include "support/Signals.h"

namespace {

using dsp::dnz::DNZNONOISE;
using dsp::dnz::DNZNoisePrint;
using dsp::dnz::DNZProcess;

constexpr double kRate = 48000.0;

// A one-channel record at FFT size 1024 holding the print of `sound`.
void Capture(DNZNONOISE& record, const std::vector<float>& sound) {
    // Defaults are loaded first and the sizes changed before the analyzer receives the record.
    dsp::dnz::SetDefaultParameter(record);
    record.FFTSize = 1024;
    record.SampleInterval = 256;
    record.channelCount = 1;
    DNZNoisePrint analyzer(record);
    const float* in[] = {sound.data()};
    analyzer.Analyze(in, static_cast<int>(sound.size()));
    record.hasNoisePrint = 1;
}

// Each call builds a fresh kernel, so two runs over the same input start from the same state and
// can be added sample by sample. The record is read as it stands at the call, and the output is
// cut to the input's length.
std::vector<float> Removal(const DNZNONOISE& record, const std::vector<float>& in) {
    DNZProcess kernel;
    kernel.SetSampleRate(static_cast<int>(kRate));
    kernel.InitAsSingleChannel(record, 0);
    std::vector<float> out(in.size());
    // Blocks of 500 match neither the hop of 256 nor the frame of 1024, so the kernel has to
    // buffer between calls.
    for (std::size_t start = 0; start < in.size(); start += 500) {
        const int n = static_cast<int>(std::min<std::size_t>(500, in.size() - start));
        kernel.Process(in.data() + start, out.data() + start, n);
    }
    return out;
}

TEST(DNZNoisePrint, LearnsNonNegativeTemplatesThatEachSumToOne) {
    DNZNONOISE record;
    Capture(record, kwctest::Sine(700.0, kRate, 24000, 0.3f));
    // A real transform of 1024 points has 1024 / 2 + 1 distinct bins. The print stores one row of
    // them per template, so template j starts at j * 513.
    const int bins = 513;
    ASSERT_EQ(record.noiseLength, record.NumSoundBasis * bins);
    EXPECT_TRUE(record.canRecalcNoisePrint);
    const float* print = record.channels[0].data;
    for (int j = 0; j < record.NumSoundBasis; ++j) {
        double sum = 0.0;
        for (int k = 0; k < bins; ++k) {
            ASSERT_TRUE(std::isfinite(print[j * bins + k]) && print[j * bins + k] >= 0.0f);
            sum += print[j * bins + k];
        }
        EXPECT_NEAR(sum, 1.0, 1e-4) << j;
    }
    // Silence teaches it nothing harmful either.
    DNZNONOISE quiet;
    // An all-zero spectrum gives a template no total to be scaled by, so a division by zero would
    // show here as NaN.
    Capture(quiet, std::vector<float>(24000, 0.0f));
    for (int i = 0; i < quiet.noiseLength; ++i) ASSERT_TRUE(std::isfinite(quiet.channels[0].data[i]));
}

// What the kernel keeps and what it removes add up to the input: nothing is
// lost or made up, whatever the print explains.
TEST(DNZProcess, KeptAndRemovedPartsAddUpToTheInput) {
    DNZNONOISE record;
    Capture(record, kwctest::Sine(700.0, kRate, 24000, 0.3f));
    std::vector<float> in = kwctest::WhiteNoise(30000, 0.2f, 5);
    const auto tone = kwctest::Sine(700.0, kRate, in.size(), 0.3f);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] += tone[i];
    for (bool suppression : {false, true}) {
        record.Suppression = suppression;
        record.OutputNoiseOnly = 0;
        const auto kept = Removal(record, in);
        record.OutputNoiseOnly = 1;
        const auto removed = Removal(record, in);
        double worst = 0.0;
        // The output lags the input by 1024 frames, so out[i] belongs to in[i - 1024]; starting at
        // 1024 also keeps the unsigned index from wrapping.
        for (std::size_t i = 1024; i < in.size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(kept[i]) + removed[i] - in[i - 1024]));
        EXPECT_LT(worst, 1e-4) << "suppression " << suppression;
        // Without this, a kernel that removed nothing would pass the sum above. The tone alone has
        // an RMS of about 0.21.
        EXPECT_GT(kwctest::Rms(removed), 0.05);
    }
}

TEST(DNZProcess, NonFiniteAndExtremeSettingsStayFinite) {
    DNZNONOISE record;
    Capture(record, kwctest::Sine(700.0, kRate, 24000, 0.3f));
    // The settings are spoilt only after the capture, so the print was learned with ordinary ones
    // and the kernel alone has to bear them.
    record.SpectralPower = 1.7f;
    record.Emphasis = std::nanf("");
    record.Sparsity = 1e30f;
    record.BinaryMask = 100.0f;
    record.Wienerize = 0;
    record.CleanMusicalNoise = 1;
    record.Iterations = -5;
    // Far more templates than the stored print has room for, so the kernel cannot use this count
    // unchecked to size its reads.
    record.NumBasis = 100000;
    // A bad value inside the print itself, besides those in the settings and the infinite input
    // sample below.
    record.channels[0].data[7] = std::nanf("");
    std::vector<float> in = kwctest::Sine(700.0, kRate, 20000, 0.5f);
    in[9000] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(kwctest::AllFinite(Removal(record, in)));
}

} // namespace
