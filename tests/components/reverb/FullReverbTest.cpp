// Full Reverb, measured on its output: the direct sound at the room's
// direct-path delay (own and cross paths, without the room's delay, a room
// larger than its impulse), the early and tail levels each alone, the
// coloration curve against the measured spectrum of the early reflections,
// every preset's tail decaying; the impulse cache seen from the component
// (a second instance loads, earlier settings come back, a damaged or
// out-of-bounds file is calculated again); layout and rate changes; too low a
// rate; and the parameter rules.
#include "components/reverb/FullReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "components/reverb/FullReverbImpulse.h"
#include "support/CacheFolder.h"
#include "support/ComponentHarness.h"
#include "support/ReverbMeter.h"
#include "support/Signals.h"

namespace {

using kwc::components::FullReverb;
using kwctest::CacheFolder;
using kwctest::Channels;
using kwctest::NoCacheFolder;
using kwctest::Real;
using kwctest::SetReal;
using FullReverbPtr = boost::intrusive_ptr<FullReverb>;
namespace fs = std::filesystem;

FullReverbPtr Make(float rate, int channels) {
    FullReverbPtr reverb(new FullReverb);
    reverb->SetSampleRate(rate);
    kwctest::Configure(*reverb, channels);
    return reverb;
}

// A short decay keeps the impulses small and the tests quick.
FullReverbPtr Room(float rate, int channels, float dry, float early, float tail, float decayMs = 400.0f) {
    FullReverbPtr reverb = Make(rate, channels);
    SetReal(*reverb, FullReverb::kDecayTime, decayMs);
    SetReal(*reverb, FullReverb::kDryLevel, dry);
    SetReal(*reverb, FullReverb::kEarlyLevel, early);
    SetReal(*reverb, FullReverb::kReverbLevel, tail);
    return reverb;
}

// The response to a unit impulse in the inputs `fed` (all when empty), from
// the reported latency on.
Channels ImpulseResponse(FullReverb& reverb, std::size_t frames, std::vector<int> fed = {}, int block = 4096) {
    reverb.Resume();
    const auto delay = static_cast<std::size_t>(reverb.GetInitialDelay());
    const int channels = reverb.GetNumberOfInputChannels();
    Channels in(static_cast<std::size_t>(channels), std::vector<float>(delay + frames, 0.0f));
    if (fed.empty())
        for (int c = 0; c < channels; ++c) fed.push_back(c);
    for (int c : fed) in[static_cast<std::size_t>(c)][0] = 1.0f;
    const Channels out = kwctest::ProcessBlocks(reverb, in, block);
    reverb.Suspend();
    Channels response;
    for (const auto& channel : out)
        response.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(delay), channel.end());
    return response;
}

// The settings of the room model as the component holds them.
kwc::components::FullReverbImpulseSettings SettingsOf(const FullReverb& reverb) {
    kwc::components::FullReverbImpulseSettings s;
    s.sampleRate = reverb.GetSampleRate();
    s.inputChannels = reverb.GetNumberOfInputChannels();
    s.sumInputs = Real(reverb, FullReverb::kSumInputs) != 0.0f;
    s.roomSize = Real(reverb, FullReverb::kRoomSize);
    s.dimension = Real(reverb, FullReverb::kDimension);
    s.location = Real(reverb, FullReverb::kLocation);
    return s;
}

// Where the room model puts impulse channel c's direct path, in samples.
int ModelDirectDelay(const FullReverb& reverb, int c) {
    const auto images = kwc::components::ComputeImageSources(SettingsOf(reverb), c);
    return images.images[images.direct].delay;
}

// |sum x[i] e^(-2 pi i f t)| in double.
double Magnitude(const std::vector<float>& x, double hz, double rate) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im -= x[i] * std::sin(w * static_cast<double>(i));
    }
    return std::hypot(re, im);
}

double ErrorDb(const std::vector<float>& got, const std::vector<float>& want) {
    double error = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double d = static_cast<double>(got[i]) - want[i];
        error += d * d;
        energy += static_cast<double>(want[i]) * want[i];
    }
    return 10.0 * std::log10(error / std::max(energy, 1e-30));
}

TEST(FullReverbSound, TheDirectSoundLandsAtTheRoomsDirectPathDelay) {
    NoCacheFolder noCache;
    struct Case {
        const char* what;
        int channels;
        float sumInputs;
        float includeDirect;
        float decayMs;
        float roomSize, dimension, location;
    };
    const Case cases[] = {
        {"mono", 1, 1, 1, 400, 20000, 2, -60},
        {"stereo, summed inputs", 2, 1, 1, 400, 20000, 2, -60},
        {"stereo, two sources", 2, 0, 1, 400, 20000, 2, -60},
        {"stereo, two sources, no room delay", 2, 0, 0, 400, 20000, 2, -60},
        // Delays of thousands of samples in an impulse of about a thousand.
        {"a room larger than its impulse", 2, 0, 1, 20, 60000, 20, -100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FullReverbPtr reverb = Room(44100.0f, k.channels, 100.0f, 0.0f, 0.0f, k.decayMs);
        SetReal(*reverb, FullReverb::kSumInputs, k.sumInputs);
        SetReal(*reverb, FullReverb::kIncludeDirect, k.includeDirect);
        SetReal(*reverb, FullReverb::kRoomSize, k.roomSize);
        SetReal(*reverb, FullReverb::kDimension, k.dimension);
        SetReal(*reverb, FullReverb::kLocation, k.location);
        for (int input = 0; input < k.channels; ++input) {
            const Channels out = ImpulseResponse(*reverb, 30000, {input});
            ASSERT_TRUE(kwctest::AllFinite(out));
            const int last = reverb->GetImpulseLength() - 1;
            for (int output = 0; output < k.channels; ++output) {
                // Impulse channels: 0 and 1 the inputs' own paths, 2 the right
                // source into the left output, 3 the left source into the right.
                int path = output;
                if (input != output) path = output == 0 ? 2 : 3;
                const bool cross = input != output;
                const bool heard = !cross || (k.sumInputs == 0 && k.includeDirect != 0);
                const auto& channel = out[static_cast<std::size_t>(output)];
                if (!heard) {
                    EXPECT_LT(kwctest::Peak(channel), 1e-5) << input << " into " << output;
                    continue;
                }
                int delay = 0;
                float level = 1.0f;
                if (k.includeDirect != 0) {
                    delay = std::min(ModelDirectDelay(*reverb, path), last);
                    level = 1.0f - std::min(0.7f, static_cast<float>(delay) / 60.0f);
                    EXPECT_EQ(reverb->GetDirectDelay(path), delay);
                }
                const auto peak = static_cast<int>(kwctest::PeakIndex(channel));
                EXPECT_NEAR(peak, delay, 1) << input << " into " << output;
                EXPECT_NEAR(channel[static_cast<std::size_t>(peak)], level, 1e-4) << input << " into " << output;
            }
        }
    }
}

TEST(FullReverbSound, EarlyReflectionsAndTailPlayAloneAtTheirLevels) {
    NoCacheFolder noCache;
    FullReverbPtr reverb = Room(44100.0f, 1, 0.0f, 100.0f, 0.0f);
    const std::size_t frames = 30000;
    const std::vector<float> early = ImpulseResponse(*reverb, frames)[0];
    const auto length = static_cast<std::size_t>(reverb->GetImpulseLength());
    ASSERT_LT(length, frames);
    std::vector<float> wantEarly = reverb->GetEarlyImpulse();
    for (float& x : wantEarly) x *= 0.5f;
    wantEarly.resize(frames, 0.0f);
    EXPECT_LT(ErrorDb(early, wantEarly), -80.0);

    SetReal(*reverb, FullReverb::kEarlyLevel, 0.0f);
    SetReal(*reverb, FullReverb::kReverbLevel, 100.0f);
    const std::vector<float> tail = ImpulseResponse(*reverb, frames)[0];
    std::vector<float> wantTail = reverb->GetReverbImpulse();
    wantTail.resize(frames, 0.0f);
    EXPECT_LT(ErrorDb(tail, wantTail), -80.0);
    // The two differ: the early reflections are no part of the tail.
    EXPECT_GT(ErrorDb(tail, wantEarly), -3.0);

    // Levels are applied in the convolution: no new impulse for them.
    SetReal(*reverb, FullReverb::kReverbLevel, 200.0f);
    const std::vector<float> louder = ImpulseResponse(*reverb, frames)[0];
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::Rms(louder) / kwctest::Rms(tail)), 6.02, 0.05);
    EXPECT_EQ(reverb->GetCalculationCount(), 1);

    SetReal(*reverb, FullReverb::kReverbLevel, 0.0f);
    EXPECT_LT(kwctest::Peak(ImpulseResponse(*reverb, frames)[0]), 1e-6);
}

TEST(FullReverbSound, TheColorationCurveIsTheMeasuredColorationOfTheEarlyReflections) {
    NoCacheFolder noCache;
    // The equalizer applied once, at once: the early reflections pass it a
    // single time, so their spectrum over the flat room's is its response.
    auto make = [](bool colored) {
        FullReverbPtr reverb = Room(44100.0f, 1, 0.0f, 100.0f, 0.0f, 600.0f);
        SetReal(*reverb, FullReverb::kColorationDecay, 0.0f);
        SetReal(*reverb, FullReverb::kLowShelfGain, colored ? -6.0f : 0.0f);
        SetReal(*reverb, FullReverb::kLowShelfFrequency, 300.0f);
        SetReal(*reverb, FullReverb::kMidGain, colored ? 6.0f : 0.0f);
        SetReal(*reverb, FullReverb::kMidFrequency, 2000.0f);
        SetReal(*reverb, FullReverb::kMidQ, 1.0f);
        SetReal(*reverb, FullReverb::kHighShelfGain, colored ? -9.0f : 0.0f);
        SetReal(*reverb, FullReverb::kHighShelfFrequency, 8000.0f);
        return reverb;
    };
    FullReverbPtr flat = make(false);
    FullReverbPtr colored = make(true);
    const std::vector<float> flatResponse = ImpulseResponse(*flat, 40000)[0];
    const std::vector<float> coloredResponse = ImpulseResponse(*colored, 40000)[0];

    constexpr std::uint64_t kPoints = 200;
    std::vector<float> curve;
    EXPECT_EQ(colored->GetCurveData(0, kPoints, curve), 0u);
    ASSERT_EQ(curve.size(), kPoints);
    const double nyquist = 22050.0;
    double largestError = 0.0;
    for (std::uint64_t i = 60; i < kPoints; i += 10) {
        const double x = static_cast<double>(static_cast<float>(i) / kPoints * (nyquist - 20.0) + 20.0);
        const double hz = 20.0 * std::pow(nyquist / 20.0, (x - 20.0) / (nyquist - 20.0));
        const double measured = kwctest::ToDecibels(Magnitude(coloredResponse, hz, 44100.0) /
                                                    Magnitude(flatResponse, hz, 44100.0));
        EXPECT_NEAR(measured, curve[i], 1.0) << hz << " Hz";
        largestError = std::max(largestError, std::fabs(measured - curve[i]));
    }
    // The curve really shows the settings: about -9 dB near the top, +6 dB at 2 kHz.
    EXPECT_NEAR(curve.back(), -9.0, 1.0);
    EXPECT_NEAR(*std::max_element(curve.begin(), curve.end()), 5.0, 1.0);
    RecordProperty("LargestCurveErrorDb", std::to_string(largestError));
}

TEST(FullReverbSound, EveryPresetRendersATailThatDecays) {
    CacheFolder folder("kwc-full-reverb-test-");
    FullReverbPtr reverb = Make(44100.0f, 1);
    const int presets = reverb->GetNumFactoryPresets();
    ASSERT_EQ(presets, 29);
    for (int p = 0; p < presets; ++p) {
        reverb->SetFactoryPreset(p);
        // The tail alone.
        SetReal(*reverb, FullReverb::kDryLevel, 0.0f);
        SetReal(*reverb, FullReverb::kEarlyLevel, 0.0f);
        SetReal(*reverb, FullReverb::kReverbLevel, 100.0f);
        const float decayMs = Real(*reverb, FullReverb::kDecayTime);
        const auto frames = static_cast<std::size_t>(decayMs * 44.1f * 1.45f) + 1000;
        const std::vector<float> tail = ImpulseResponse(*reverb, frames)[0];
        ASSERT_TRUE(kwctest::AllFinite(tail)) << p;
        ASSERT_GT(kwctest::Rms(tail), 0.0) << p;
        const double rt60 = kwctest::DecayTime(tail, 44100.0);
        EXPECT_GT(rt60 * 1000.0, 0.5 * decayMs) << p;
        EXPECT_LT(rt60 * 1000.0, 2.5 * decayMs) << p;
        // The last tenth of the impulse is below its loudest tenth.
        const std::size_t length = static_cast<std::size_t>(reverb->GetImpulseLength());
        double loudest = 0.0;
        for (std::size_t t = 0; t < 10; ++t)
            loudest = std::max(loudest, kwctest::Rms(tail.data() + t * length / 10, length / 10));
        // Some presets (the echoes, the doubling) swell over a long
        // pre-delay before they fall; all of them end in silence.
        EXPECT_LT(kwctest::ToDecibels(kwctest::Rms(tail.data() + 9 * length / 10, length / 10) / loudest), -6.0) << p;
        EXPECT_LT(kwctest::ToDecibels(kwctest::Rms(tail.data() + length, frames - length) / loudest), -100.0) << p;
    }
}

TEST(FullReverbSound, ChangingRateOrChannelsAndBackPlaysTheRightImpulse) {
    NoCacheFolder noCache;
    FullReverbPtr fresh = Room(44100.0f, 2, 50.0f, 100.0f, 100.0f);
    const Channels want = ImpulseResponse(*fresh, 20000);
    FullReverbPtr reverb = Room(44100.0f, 2, 50.0f, 100.0f, 100.0f);
    reverb->Resume();
    const Channels noise(2, kwctest::WhiteNoise(5000, 0.3f));
    kwctest::ProcessBlocks(*reverb, noise, 512);
    // (A lower rate would limit the frequencies to its half for good.)
    reverb->SetSampleRate(96000.0f);
    kwctest::ProcessBlocks(*reverb, noise, 512);
    reverb->SetSampleRate(44100.0f);
    kwctest::Configure(*reverb, 1);
    kwctest::ProcessBlocks(*reverb, {noise[0]}, 512);
    kwctest::Configure(*reverb, 2);
    reverb->Suspend();
    const Channels got = ImpulseResponse(*reverb, 20000);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) EXPECT_LT(ErrorDb(got[c], want[c]), -120.0) << c;
}

TEST(FullReverbSound, ATooLowRatePassesTheDrySignal) {
    NoCacheFolder noCache;
    FullReverbPtr reverb = Room(500.0f, 1, 50.0f, 100.0f, 100.0f);
    reverb->Resume();
    EXPECT_EQ(reverb->GetInitialDelay(), 0);
    const std::vector<float> in = kwctest::WhiteNoise(2000, 0.5f);
    const Channels out = kwctest::ProcessBlocks(*reverb, {in}, 256);
    reverb->Suspend();
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[0][i], 0.5f * in[i]) << i;
    std::vector<float> curve;
    reverb->GetCurveData(0, 10, curve);
    EXPECT_EQ(curve, std::vector<float>(10, 0.0f));
}

// ---------------------------------------------------------------------------
// The cache

TEST(FullReverbCache, RepeatedSettingsLoadTheImpulseInsteadOfCalculating) {
    CacheFolder folder("kwc-full-reverb-test-");
    FullReverbPtr first = Room(44100.0f, 2, 50.0f, 100.0f, 100.0f);
    SetReal(*first, FullReverb::kSumInputs, 0.0f);
    const Channels a = ImpulseResponse(*first, 20000);
    EXPECT_EQ(first->GetCalculationCount(), 1);
    ASSERT_EQ(folder.Files().size(), 1u);
    // The key, both impulses of four impulse channels, two spectra sets of eight arrays.
    const auto length = static_cast<std::uintmax_t>(first->GetImpulseLength());
    const std::uintmax_t n = kwc::components::ConvolutionReverbBase::FFTSizeFor(first->GetImpulseLength());
    EXPECT_EQ(fs::file_size(folder.Files()[0]), 212 + 2 * 4 * length * 4 + 2 * 8 * n * 4);

    FullReverbPtr second = Room(44100.0f, 2, 50.0f, 100.0f, 100.0f);
    SetReal(*second, FullReverb::kSumInputs, 0.0f);
    const Channels b = ImpulseResponse(*second, 20000);
    EXPECT_EQ(second->GetCalculationCount(), 0);
    EXPECT_EQ(second->GetReverbImpulse(), first->GetReverbImpulse());
    EXPECT_EQ(second->GetEarlyImpulse(), first->GetEarlyImpulse());
    EXPECT_EQ(b, a);
    EXPECT_EQ(Real(*second, FullReverb::kCalculatingImpulse), 100.0f);
    EXPECT_FALSE(second->IsCalculatingImpulse());
    EXPECT_EQ(folder.Files().size(), 1u) << "a load writes nothing";

    // Going to other settings and back plays the first impulse again.
    SetReal(*second, FullReverb::kRoomSize, 3000.0f);
    const Channels other = ImpulseResponse(*second, 20000);
    EXPECT_NE(other, a);
    EXPECT_EQ(second->GetCalculationCount(), 1);
    SetReal(*second, FullReverb::kRoomSize, 8879.6f);
    EXPECT_EQ(ImpulseResponse(*second, 20000), a);
    EXPECT_EQ(second->GetCalculationCount(), 1);
}

// Rewrites 4 bytes of `file` at `offset`.
void Patch(const fs::path& file, std::streamoff offset, std::int32_t value) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(value) >> (8 * i));
    f.write(reinterpret_cast<const char*>(bytes), 4);
}

TEST(FullReverbCache, ADamagedOrOutOfBoundsFileIsCalculatedAgain) {
    CacheFolder folder("kwc-full-reverb-test-");
    FullReverbPtr first = Room(44100.0f, 2, 100.0f, 0.0f, 0.0f);
    SetReal(*first, FullReverb::kRoomSize, 20000.0f);
    SetReal(*first, FullReverb::kLocation, -60.0f);
    const Channels a = ImpulseResponse(*first, 20000);
    ASSERT_EQ(folder.Files().size(), 1u);
    const fs::path file = folder.Files()[0];
    const std::uintmax_t size = fs::file_size(file);
    const int length = first->GetImpulseLength();

    struct Damage {
        const char* what;
        std::streamoff offset; // -1: cut the file in half
        std::int32_t value;
    };
    for (const Damage& damage : {Damage{"a direct delay past the impulse", 8 + 4, length + 5000},
                                 Damage{"a negative direct delay", 8, -7},
                                 Damage{"a length beyond the allocation", 4, length * 4},
                                 Damage{"half the file", -1, 0}}) {
        SCOPED_TRACE(damage.what);
        fs::copy_file(file, folder.Path() / "keep", fs::copy_options::overwrite_existing);
        if (damage.offset < 0)
            fs::resize_file(file, size / 2);
        else
            Patch(file, damage.offset, damage.value);
        FullReverbPtr second = Room(44100.0f, 2, 100.0f, 0.0f, 0.0f);
        SetReal(*second, FullReverb::kRoomSize, 20000.0f);
        SetReal(*second, FullReverb::kLocation, -60.0f);
        const Channels b = ImpulseResponse(*second, 20000);
        EXPECT_EQ(second->GetCalculationCount(), 1);
        EXPECT_EQ(b, a);
        // Back to the one good file for the next damage.
        for (const auto& f : folder.Files())
            if (f.filename() != "keep") fs::remove(f);
        fs::rename(folder.Path() / "keep", file);
    }
}

// ---------------------------------------------------------------------------
// Parameters

TEST(FullReverbParameters, RulesOfTheSettings) {
    NoCacheFolder noCache;
    FullReverbPtr reverb = Make(48000.0f, 6);
    EXPECT_FLOAT_EQ(reverb->GetParameter(FullReverb::kChannelCount), 0.1875f);
    EXPECT_EQ(Real(*reverb, FullReverb::kOriginalSampleRate), 48000.0f);

    // A setting made at 44100 Hz: the frequencies are read against that range.
    SetReal(*reverb, FullReverb::kMidFrequency, 3000.0f);
    const float normalized = reverb->GetParameter(FullReverb::kMidFrequency);
    reverb->SetParameter(FullReverb::kOriginalSampleRate, 44100.0f / 192000.0f);
    EXPECT_NEAR(Real(*reverb, FullReverb::kMidFrequency), normalized * (22050.0f - 20.0f) + 20.0f, 0.05f);
    EXPECT_EQ(Real(*reverb, FullReverb::kOriginalSampleRate), 48000.0f);
    // Frequencies stay below half the rate.
    reverb->SetParameter(FullReverb::kOriginalSampleRate, 1.0f);
    EXPECT_LE(Real(*reverb, FullReverb::kHighShelfFrequency), 24000.0f);

    // The room's dimensions follow Room Size and Dimension; with Set Reverb
    // Based on Room Size on, so do decay and pre-delay, within their bounds.
    // (The display values 26 and 27 hold the depth and the height.)
    for (float volume : {1000.0f, 8000.0f}) {
        SetReal(*reverb, FullReverb::kRoomSize, volume);
        SetReal(*reverb, FullReverb::kDimension, 1.5f);
        const float w = Real(*reverb, FullReverb::kRoomWidth);
        const float d = Real(*reverb, FullReverb::kRoomHeight);
        const float h = Real(*reverb, FullReverb::kRoomDepth);
        EXPECT_NEAR(w * d * h, volume, 0.01f * volume);
        EXPECT_NEAR(w / d, 1.5f, 0.01f);
        EXPECT_GT(h, 2.0f);
    }
    const float decayBefore = Real(*reverb, FullReverb::kDecayTime);
    SetReal(*reverb, FullReverb::kReverbFromRoomSize, 1.0f);
    EXPECT_NE(Real(*reverb, FullReverb::kDecayTime), decayBefore);
    const float smallRoomDecay = Real(*reverb, FullReverb::kDecayTime);
    SetReal(*reverb, FullReverb::kRoomSize, 60000.0f);
    EXPECT_GT(Real(*reverb, FullReverb::kDecayTime), smallRoomDecay);
    EXPECT_LE(Real(*reverb, FullReverb::kDecayTime), 6000.0f);
    EXPECT_LE(Real(*reverb, FullReverb::kPreDelayTime), 200.0f);
    EXPECT_GT(Real(*reverb, FullReverb::kPreDelayTime), 50.0f);

    // Switches take 0 or 1; status values are the component's own.
    SetReal(*reverb, FullReverb::kSumInputs, 0.3f);
    EXPECT_EQ(Real(*reverb, FullReverb::kSumInputs), 0.0f);
    SetReal(*reverb, FullReverb::kSumInputs, 0.7f);
    EXPECT_EQ(Real(*reverb, FullReverb::kSumInputs), 1.0f);
    reverb->SetParameter(FullReverb::kCalculatingImpulse, 0.0f);
    reverb->SetParameter(FullReverb::kIsProcessing, 1.0f);
    EXPECT_EQ(Real(*reverb, FullReverb::kCalculatingImpulse), 100.0f);
    EXPECT_EQ(Real(*reverb, FullReverb::kIsProcessing), 0.0f);

    // Values that are not numbers or lie beyond the range; indices without a description.
    const float decay = Real(*reverb, FullReverb::kDecayTime);
    reverb->SetParameter(FullReverb::kDecayTime, std::nanf(""));
    EXPECT_EQ(Real(*reverb, FullReverb::kDecayTime), decay);
    reverb->SetParameter(FullReverb::kDecayTime, 1000.0f);
    EXPECT_EQ(Real(*reverb, FullReverb::kDecayTime), 6000.0f);
    reverb->SetParameter(29, 0.5f);
    reverb->SetParameter(-1, 0.5f);
    EXPECT_EQ(reverb->GetParameter(29), 0.0f);

    // Other curves, or no points, give nothing.
    std::vector<float> curve(3, 1.0f);
    EXPECT_EQ(reverb->GetCurveData(1, 100, curve), 0u);
    EXPECT_TRUE(curve.empty());
    reverb->GetCurveData(0, 0, curve);
    EXPECT_TRUE(curve.empty());
}

TEST(FullReverbParameters, PresetsSetTheirValuesRelativeTo44100Hz) {
    NoCacheFolder noCache;
    FullReverbPtr at44 = Make(44100.0f, 2);
    FullReverbPtr at48 = Make(48000.0f, 2);
    for (int p = 0; p < at44->GetNumFactoryPresets(); ++p) {
        at44->SetFactoryPreset(p);
        at48->SetFactoryPreset(p);
        for (int i : {FullReverb::kEarlyHighPass, FullReverb::kLowShelfFrequency, FullReverb::kMidFrequency})
            EXPECT_NEAR(Real(*at48, i), Real(*at44, i), 0.01f * Real(*at44, i) + 0.05f) << p << " " << i;
        EXPECT_EQ(Real(*at48, FullReverb::kOriginalSampleRate), 48000.0f);
    }
    EXPECT_TRUE(at44->GetFactoryPresetName(29).empty());
    at44->SetFactoryPreset(0);
    EXPECT_NEAR(Real(*at44, FullReverb::kDecayTime), 2636.0f, 1.0f);
    EXPECT_NEAR(Real(*at44, FullReverb::kRoomSize), 8879.6f, 5.0f);
}

} // namespace
