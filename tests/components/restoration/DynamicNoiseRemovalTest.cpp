/*
 * Plays a known tone mixed with a five-note chord through the sound remover and measures,
 * frequency by frequency, how far each has moved between input and output. The sound tests
 * synthesize the tone, capture it as a print inside a core, hand that core to the component, run
 * the mix through in blocks, and compare the result with the input delayed by the component's
 * latency. Further tests cover saved and cloned prints, parameters, presets and the replacement of
 * one core by another, also while a second thread does it. Where a test changes the FFT size and
 * then measures, it calls Resume in between.
 */
#include "components/restoration/DynamicNoiseRemoval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "dsp/restoration/DNZNoisePrint.h"
#include "PrintHolderChecks.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "framework/ParameterInfo.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::DynamicNoiseRemoval;
using kwc::components::DynamicNoiseRemovalCorePtr;
using Core = DynamicNoiseRemoval::Core;
using kwctest::Channels;

constexpr double kRate = 48000.0;
// Samples in one second at kRate; the two constants have to change together, or the measuring
// windows no longer last the seconds they are written as.
constexpr std::size_t kSecond = 48000;
// The sound to remove: a 440 Hz tone with three harmonics.
constexpr double kHumHz = 440.0;
// Amplitudes relative to the fundamental. Their squares sum to about 1.421, which Hum uses to set
// the level of the whole tone.
constexpr double kHumPartials[] = {1.0, 0.5, 0.33, 0.25};
// Five notes none of whose frequencies lies near a partial of the tone.
constexpr double kChordHz[] = {261.63, 329.63, 392.00, 523.25, 659.26};
constexpr float kNoteAmplitude = 0.1f;

using TestSoundRemoverPtr = boost::intrusive_ptr<kwctest::WithOpenLock<DynamicNoiseRemoval>>;

TestSoundRemoverPtr Make(int channels) { return kwctest::MakeResumed<DynamicNoiseRemoval>(channels, kRate); }

std::vector<float> Hum(std::size_t frames, double phase) {
    std::vector<float> v(frames, 0.0f);
    // Chord RMS minus 10 dB: five notes of RMS a / sqrt(2) against the partials'.
    double partialsPower = 0.0;
    for (double p : kHumPartials) partialsPower += p * p;
    // With the partials' power sum at 1.421 this gives 0.1 * 1.876 * 0.316, about 0.059 for the
    // fundamental. The tone's RMS is then 0.050 against 0.158 for the chord, which is the 10 dB
    // wanted.
    const double scale = kNoteAmplitude * std::sqrt(5.0 / partialsPower) * std::pow(10.0, -10.0 / 20.0);
    for (std::size_t h = 0; h < std::size(kHumPartials); ++h) {
        // The phase grows with the harmonic number, so a new phase moves all partials by the same
        // time and the waveform keeps its shape.
        const auto partial = kwctest::Sine(kHumHz * static_cast<double>(h + 1), kRate, frames,
                                           static_cast<float>(scale * kHumPartials[h]), phase * static_cast<double>(h + 1));
        for (std::size_t i = 0; i < frames; ++i) v[i] += partial[i];
    }
    return v;
}

std::vector<float> Chord(std::size_t frames) {
    std::vector<float> v(frames, 0.0f);
    for (double hz : kChordHz) {
        // A different starting phase for each note keeps the five from starting in step and piling
        // up into one peak.
        const auto note = kwctest::Sine(hz, kRate, frames, kNoteAmplitude, hz / 100.0);
        for (std::size_t i = 0; i < frames; ++i) v[i] += note[i];
    }
    return v;
}

DynamicNoiseRemovalCorePtr CapturedCore(const Channels& sound) {
    return kwctest::CapturedHolder<Core, dsp::dnz::DNZNoisePrint>(sound);
}

// The print is learned from two seconds of the tone alone, at phase 0.3. Mix uses phase 1.1, so
// the sound being removed is never a sample-for-sample copy of what was captured.
TestSoundRemoverPtr MakeWithPrint(int channels) {
    TestSoundRemoverPtr component = Make(channels);
    component->SetDynamicNoiseRemoval(CapturedCore(kwctest::Replicate(Hum(2 * kSecond, 0.3), channels)));
    return component;
}

std::vector<float> Mix(std::size_t frames) {
    std::vector<float> mix = Chord(frames);
    const auto hum = Hum(frames, 1.1);
    for (std::size_t i = 0; i < frames; ++i) mix[i] += hum[i];
    return mix;
}

// Both values are in dB, and 0 means unchanged.
struct Measured {
    double humDb;        // the tone's partials, output against input (power sum)
    double worstNoteDb;  // the chord note that moved most
};

// Six seconds of the mix; measured over the last three, once the free
// templates have learned the chord.
Measured Measure(TestSoundRemoverPtr component) {
    // The same mix feeds two channels, so the component passed in has to be set up for two.
    const auto mix = Mix(6 * kSecond);
    const Channels out = kwctest::ProcessBlocks(*component, {mix, mix}, 1024);
    // The output lags the input by the latency. Delaying the reference by the same amount makes
    // both measuring windows cover the same stretch of sound.
    const auto in = kwctest::Delayed(mix, component->GetInitialDelay());
    const std::size_t from = 3 * kSecond;
    const std::size_t frames = 3 * kSecond;
    double inPower = 0.0;
    double outPower = 0.0;
    for (std::size_t h = 0; h < std::size(kHumPartials); ++h) {
        const double hz = kHumHz * static_cast<double>(h + 1);
        inPower += std::pow(kwctest::ToneAmplitude(in, hz, kRate, from, frames), 2.0);
        // Squared amplitudes are summed before the ratio is taken, so strong partials weigh more
        // than weak ones. The second channel is the one read, here and for the notes.
        outPower += std::pow(kwctest::ToneAmplitude(out[1], hz, kRate, from, frames), 2.0);
    }
    Measured m{10.0 * std::log10(outPower / inPower), 0.0};
    for (double hz : kChordHz) {
        const double db = kwctest::ToneGainDb(in, out[1], hz, kRate, from, frames);
        // The magnitudes are compared but the sign is kept: gains of +0.5 and -1.2 dB leave -1.2.
        if (std::fabs(db) > std::fabs(m.worstNoteDb)) m.worstNoteDb = db;
    }
    return m;
}

TEST(SoundRemoverSound, ACapturedToneLeavesTheMixAndTheChordStays) {
    const Measured m = Measure(MakeWithPrint(2));
    RecordProperty("humDb", std::to_string(m.humDb));
    RecordProperty("worstNoteDb", std::to_string(m.worstNoteDb));
    // At -15 dB about 3 percent of the tone's power is left.
    EXPECT_LT(m.humDb, -15.0);
    EXPECT_NEAR(m.worstNoteDb, 0.0, 2.0);
}

// The mirror image of the test above: the tone now has to stay within 2 dB and the limit of -15 dB
// falls on the chord.
TEST(SoundRemoverSound, NoiseOnlyGivesTheCapturedToneBack) {
    auto component = MakeWithPrint(2);
    component->SetParameter(Core::kOutputNoiseOnly, 1.0f);
    const Measured m = Measure(component);
    RecordProperty("humDb", std::to_string(m.humDb));
    RecordProperty("worstNoteDb", std::to_string(m.worstNoteDb));
    EXPECT_NEAR(m.humDb, 0.0, 2.0);
    EXPECT_LT(m.worstNoteDb, -15.0);
}


TEST(SoundRemoverSound, APrintRecalculatedForAnotherFFTSizeStillRemovesTheTone) {
    auto component = MakeWithPrint(2);
    // This is the core the component itself uses, not a copy, so recalculating through this
    // pointer changes the print the component plays with.
    const DynamicNoiseRemovalCorePtr core = component->GetDynamicNoiseRemoval();
    component->SetParameter(Core::kFFTSize, 2048.0f);
    component->SetParameter(Core::kNumSoundBasis, 6.0f);
    core->DoRecalcNoisePrint();
    // A 2048-point transform has 2048 / 2 + 1 = 1025 bins, and each of the 6 sound bases holds one
    // value per bin, 6150 in all.
    EXPECT_EQ(core->GetNoiseLength(), 6u * 1025u);
    EXPECT_TRUE(core->CanDoRecalcNoisePrint());
    // The recalculation was called on the core directly, so the component is notified and resumed
    // before its latency is read and sound is played.
    component->NotifyParamChange();
    component->Resume();
    EXPECT_EQ(component->GetInitialDelay(), 2048);
    const Measured m = Measure(component);
    RecordProperty("humDb", std::to_string(m.humDb));
    RecordProperty("worstNoteDb", std::to_string(m.worstNoteDb));
    EXPECT_LT(m.humDb, -15.0);
    EXPECT_NEAR(m.worstNoteDb, 0.0, 2.0);
}

TEST(SoundRemoverSound, ASavedAndLoadedPrintAndACloneSoundTheSame) {
    auto source = MakeWithPrint(2);
    std::uint64_t size = 0;
    const unsigned char* blob = source->GetProfileSettings(size);
    // The bytes are copied at once, so the test does not depend on how long the returned pointer
    // stays valid.
    const std::vector<unsigned char> saved(blob, blob + size);
    auto loaded = Make(2);
    ASSERT_TRUE(loaded->SetProfileSettings(saved.data(), saved.size()));
    kwc::AudioFilterPtr clone = source->Clone();
    ASSERT_TRUE(clone);
    auto* copy = dynamic_cast<DynamicNoiseRemoval*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone needs a core of its own; with a shared one, a later change to either component
    // would be heard in both.
    EXPECT_NE(copy->GetDynamicNoiseRemoval(), source->GetDynamicNoiseRemoval());
    EXPECT_TRUE(copy->GetDynamicNoiseRemoval()->HasNoisePrint());
    clone->Resume();
    const auto mix = Mix(kSecond);
    // Outputs are compared for exact equality, so all three components must get the same input in
    // the same block size. 700 does not divide 4096, so block edges drift against the transform
    // frames.
    const Channels expected = kwctest::ProcessBlocks(*source, {mix, mix}, 700);
    EXPECT_EQ(kwctest::ProcessBlocks(*loaded, {mix, mix}, 700), expected);
    EXPECT_EQ(kwctest::ProcessBlocks(*clone, {mix, mix}, 700), expected);
}

TEST(SoundRemoverSound, WithoutAPrintTheInputPassesDelayedAndNoiseOnlyIsSilent) {
    // 1000 does not divide the 4096-point frame evenly and 4096 leaves no overlap between frames.
    // The latency has to stay 4096 for all three intervals.
    for (float interval : {1024.0f, 1000.0f, 4096.0f}) {
        auto component = Make(1);
        component->SetParameter(Core::kSampleInterval, interval);
        component->Resume();
        const auto in = kwctest::WhiteNoise(3 * 4096, 0.5f, 9);
        const Channels out = kwctest::ProcessBlocks(*component, {in}, 333);
        const int latency = component->GetInitialDelay();
        ASSERT_EQ(latency, 4096);
        // Exact equality, not a tolerance: without a print the signal must come out as a pure
        // delay, with no rounding from a transform. With 12288 samples in and 4096 of latency,
        // 8192 are compared.
        for (std::size_t i = 0; i + latency < in.size(); ++i) ASSERT_EQ(out[0][i + latency], in[i]) << i;
        component->SetParameter(Core::kOutputNoiseOnly, 1.0f);
        component->Resume();
        EXPECT_EQ(kwctest::Peak(kwctest::ProcessBlocks(*component, {in}, 333)[0]), 0.0);
    }
}

TEST(SoundRemoverParameters, DescriptionsRangesAndRawDisplayStrings) {
    auto component = Make(2);
    EXPECT_EQ(component->GetParameterCount(), 14);
    EXPECT_TRUE(component->IsOfflineProcess());
    EXPECT_FALSE(component->ArePresetsSafeForPlayback());
    auto* onOff = dynamic_cast<const kwc::components::BoolParameterInfo*>(component->GetParameterInfo(1).get());
    ASSERT_NE(onOff, nullptr);
    EXPECT_EQ(onOff->GetParameterString(1.0f), kwc::LocalizeString("On"));
    EXPECT_EQ(onOff->GetParameterString(0.0f), kwc::LocalizeString("Off"));
    auto* size = dynamic_cast<const kwc::components::GenericParameterInfo*>(component->GetParameterInfo(0).get());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->GetLoBound(), 512.0f);
    EXPECT_EQ(size->GetHiBound(), 16384.0f);
    EXPECT_FALSE(size->CanBeAutomated());
    EXPECT_TRUE(size->IsExposed());
    for (int index : {11, 12, 13})
        EXPECT_NE(dynamic_cast<const kwc::components::BoolParameterInfo*>(component->GetParameterInfo(index).get()),
                  nullptr)
            << index;
    // With 14 parameters the last index is 13, so 14 is the first one out of range. It gives a
    // null description here and an empty string below.
    EXPECT_FALSE(component->GetParameterInfo(14));
    // The raw value, not the description's mapping of it.
    EXPECT_EQ(component->GetParameterString(Core::kFFTSize), kwc::LocalizeString("4096.00"));
    EXPECT_EQ(component->GetParameterString(Core::kSpectralPower), kwc::LocalizeString("1.00"));
    EXPECT_EQ(component->GetParameterString(Core::kOutputNoiseOnly), kwc::LocalizeString("Off"));
    EXPECT_EQ(component->GetParameterString(Core::kWienerize), kwc::LocalizeString("On"));
    EXPECT_TRUE(component->GetParameterString(14).empty());
}

TEST(SoundRemoverPresets, RowsApplyTheirRawValuesAndKeepThePrint) {
    auto component = MakeWithPrint(2);
    int changes = 0;
    component->GetChangedSignal().connect([&] { ++changes; });
    component->SetFactoryPreset(4); // Maximum: 150 iterations, beyond the descriptions
    // A preset writes several parameters but must raise the signal once, so listeners never react
    // to a half-applied row.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(component->GetParameter(Core::kSoundIterations), 150.0f);
    EXPECT_EQ(component->GetParameter(Core::kIterations), 150.0f);
    EXPECT_EQ(component->GetParameter(Core::kFFTSize), 8192.0f);
    EXPECT_EQ(component->GetParameter(Core::kSampleInterval), 2048.0f);
    EXPECT_EQ(component->GetInitialDelay(), 8192);
    EXPECT_TRUE(component->GetDynamicNoiseRemoval()->HasNoisePrint());
    component->SetFactoryPreset(10);
    EXPECT_EQ(component->GetParameter(Core::kIterations), 140.0f);
    EXPECT_EQ(component->GetParameter(Core::kSampleInterval), 1024.0f);
    // Rows run from 0 to 10; an index past the end gives an empty name.
    EXPECT_EQ(component->GetFactoryPresetName(5), kwc::LocalizeString("Remove \"Ahh\" and \"Umm\""));
    EXPECT_TRUE(component->GetFactoryPresetName(11).empty());
    // The print was learned at 4096: back there the tone goes again.
    component->SetFactoryPreset(0);
    // The earlier presets moved the FFT size to 8192, so the component is resumed at its new size
    // before sound is measured.
    component->Resume();
    EXPECT_LT(Measure(component).humDb, -15.0);
}

TEST(SoundRemoverPresets, ALoadedParameterListReachesTheKernels) {
    auto component = Make(2);
    // 14 is the full parameter count, the same number the description test expects.
    kwctest::ExpectALoadedListToReachTheKernels(*component, 14u, Core::kFFTSize);
}

TEST(SoundRemoverProfileLock, ABlockWhileTheLockIsHeldElsewhereIsSilence) {
    auto component = MakeWithPrint(3);
    // Three channels, so the silence is checked beyond a stereo pair.
    kwctest::ExpectSilenceWhileTheLockIsHeldElsewhere(*component, component->GetProfileLock(), 3);
}

// The audio thread never sees a holder half handed over: every block is either
// silence or the output of one complete print (ThreadSanitizer checks the rest).
TEST(SoundRemoverProfileLock, HandOversOnAnotherThreadNeverRaceTheAudioThread) {
    auto component = MakeWithPrint(2);
    // Two prints of different sounds, tone and chord, so each hand-over really changes what the
    // kernels work with.
    const DynamicNoiseRemovalCorePtr prints[] = {CapturedCore(kwctest::Replicate(Hum(8192, 0.1), 2)),
                                                 CapturedCore(kwctest::Replicate(Chord(8192), 2))};
    std::vector<unsigned char> blob;
    {
        std::uint64_t size = 0;
        const unsigned char* data = prints[1]->GetProfileSettings(size);
        blob.assign(data, data + size);
    }
    std::atomic<bool> stop{false};
    std::thread host([&] {
        // The print alternates every round and the smaller FFT size comes every third, so over six
        // rounds each print meets both sizes. The profile load and the preset then add two more
        // kinds of change per round.
        for (int i = 0; !stop; ++i) {
            component->SetDynamicNoiseRemoval(prints[i % 2]);
            component->SetParameter(Core::kFFTSize, i % 3 == 0 ? 2048.0f : 4096.0f);
            component->SetProfileSettings(blob.data(), blob.size());
            component->SetFactoryPreset(0);
        }
    });
    const auto mix = Mix(kSecond);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    float* outputs[] = {out[0].data(), out[1].data()};
    // Only full blocks are played: 48000 samples give 93 blocks of 512, and the last 384 samples
    // are left out.
    for (std::size_t start = 0; start + 512 <= mix.size(); start += 512) {
        // Process takes pointers to non-const samples, hence the casts. Both channels read the
        // same buffer.
        float* inputs[] = {const_cast<float*>(mix.data() + start), const_cast<float*>(mix.data() + start)};
        component->Process(inputs, outputs, 512);
        ASSERT_TRUE(kwctest::AllFinite(out[0]) && kwctest::AllFinite(out[1]));
    }
    // The flag must be set before join, since the host loop has no other way to end.
    stop = true;
    host.join();
}

TEST(SoundRemoverHandOver, TheKernelsMoveToTheNewCoreBeforeTheOldOneGoes) {
    auto component = Make(2);
    component->SetDynamicNoiseRemoval(CapturedCore(kwctest::Replicate(Hum(2 * kSecond, 0.3), 2)));
    EXPECT_EQ(component->GetParameter(Core::kFFTSize), 4096.0f);
    // The component holds the only reference to its core now: replacing it
    // releases the record the kernels were set up on.
    DynamicNoiseRemovalCorePtr replacement(new Core);
    replacement->SetParameter(Core::kFFTSize, 1024.0f);
    component->SetDynamicNoiseRemoval(replacement);
    EXPECT_EQ(component->GetParameter(Core::kFFTSize), 1024.0f);
    EXPECT_EQ(component->GetInitialDelay(), 1024);
    component->SetParameter(Core::kEmphasis, 2.0f); // reaches the kernels through the new record
    // Handing over a null pointer is ignored: the component keeps the core it has and can still
    // process.
    component->SetDynamicNoiseRemoval(DynamicNoiseRemovalCorePtr());
    EXPECT_EQ(component->GetDynamicNoiseRemoval(), replacement);
    const auto mix = Mix(kSecond / 2);
    EXPECT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*component, {mix, mix}, 512)));
}

} // namespace
