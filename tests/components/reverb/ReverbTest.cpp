// Reverb, measured on its output: how long it rings against Decay Time, where
// the tail arrives against Pre-Delay Time, the dry and wet levels and the
// latency, the stereo image without summed inputs; the impulse cache seen
// from the component (a second instance loads instead of calculating, other
// settings never match, a damaged file is recalculated and replaced, no
// folder only disables caching); layout changes while processing; and the
// parameter rules.
#include "components/reverb/Reverb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/LibraryServices.h"
#include "support/CacheFolder.h"
#include "support/ComponentHarness.h"
#include "support/ReverbMeter.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::Reverb;
using kwctest::Channels;
using kwctest::SetReal;
using ReverbPtr = boost::intrusive_ptr<Reverb>;
namespace fs = std::filesystem;

using kwctest::CacheFolder;
using kwctest::NoCacheFolder;

ReverbPtr Make(float rate, int channels) {
    ReverbPtr reverb(new Reverb);
    reverb->SetSampleRate(rate);
    kwctest::Configure(*reverb, channels);
    return reverb;
}

// The reverberation alone: no dry signal, the wet signal at 100 %.
ReverbPtr WetOnly(float rate, int channels, float decayMs) {
    ReverbPtr reverb = Make(rate, channels);
    SetReal(*reverb, Reverb::kDecayTime, decayMs);
    SetReal(*reverb, Reverb::kDryOutputLevel, 0.0f);
    SetReal(*reverb, Reverb::kWetOutputLevel, 100.0f);
    return reverb;
}

// The response to a unit impulse, from the reported latency on.
Channels ImpulseResponse(Reverb& reverb, std::size_t frames, int block = 4096) {
    reverb.Resume();
    const auto delay = static_cast<std::size_t>(reverb.GetInitialDelay());
    const Channels out =
        kwctest::ProcessBlocks(reverb, kwctest::Replicate(kwctest::Impulse(delay + frames), reverb.GetNumberOfInputChannels()), block);
    reverb.Suspend();
    Channels response;
    for (const auto& channel : out) response.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(delay), channel.end());
    return response;
}

TEST(ReverbSound, RingsAsLongAsDecayTime) {
    NoCacheFolder noCache;
    // Longer decays ring shorter than set (2000 ms rings about 1600 ms): the
    // table's diffusion, which makes the decay, slows less than the setting grows.
    for (float decayMs : {300.0f, 700.0f, 1500.0f}) {
        ReverbPtr reverb = WetOnly(44100.0f, 1, decayMs);
        const Channels response = ImpulseResponse(*reverb, static_cast<std::size_t>(44100 * decayMs / 1000 * 1.8));
        const double rt60 = kwctest::DecayTime(response[0], 44100.0);
        EXPECT_NEAR(rt60 * 1000.0, decayMs, 0.15 * decayMs) << decayMs;
    }
}

// A least-squares line y = slope * x + intercept.
struct Line {
    double slope = 0.0;
    double intercept = 0.0;
};

template <class Take>
Line FitLine(const std::vector<double>& y, Take take) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!take(i)) continue;
        const double x = double(i) + 0.5;
        n += 1;
        sx += x;
        sy += y[i];
        sxx += x * x;
        sxy += x * y[i];
    }
    Line line;
    line.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    line.intercept = (sy - line.slope * sx) / n;
    return line;
}

// Where the tail arrives, in ms after the latency: the knee where the rising
// straight line of the attack meets the falling line of the decay (levels in
// dB of the energy of every channel over 1 ms windows; the channels' tails
// differ, so their mean energy is steadier than any one of them).
double AttackKnee(const Channels& response, double rate, double expectedMs) {
    const auto window = static_cast<std::size_t>(rate / 1000.0);
    std::vector<double> db;
    for (std::size_t at = 0; at + window <= response[0].size(); at += window) {
        double energy = 0.0;
        for (const auto& channel : response) energy += std::pow(kwctest::Rms(channel.data() + at, window), 2);
        db.push_back(10.0 * std::log10(energy / double(response.size()) + 1e-30));
    }
    const auto from = static_cast<std::size_t>(expectedMs + 5.0), to = from + 60;
    const Line decay = FitLine(db, [&](std::size_t i) { return i >= from && i < to; });
    const double level = decay.slope * expectedMs + decay.intercept;
    // The attack between 60 and 10 dB below the level it rises to.
    const Line attack = FitLine(db, [&](std::size_t i) {
        return i < from && db[i] > level - 60.0 && db[i] < level - 10.0;
    });
    return (decay.intercept - attack.intercept) / (attack.slope - decay.slope);
}

TEST(ReverbSound, PreDelayPlacesTheArrivalOfTheTail) {
    NoCacheFolder noCache;
    // The knee lands within 1 ms up to about 60 ms; beyond, the measurement
    // drifts late by about 1.5 % of the setting (the slowly rising second read
    // position bends the attack line), 1.5 ms at 100 ms.
    for (float preDelayMs : {20.0f, 60.0f, 100.0f}) {
        ReverbPtr reverb = WetOnly(48000.0f, 32, 1000.0f);
        SetReal(*reverb, Reverb::kPreDelayTime, preDelayMs);
        const Channels response = ImpulseResponse(*reverb, 48000 / 2);
        const double knee = AttackKnee(response, 48000.0, preDelayMs);
        EXPECT_NEAR(knee, preDelayMs, 1.0 + 0.01 * preDelayMs) << preDelayMs;
        // Nothing of note before: the tail starts 96 dB down.
        EXPECT_LT(kwctest::Peak(response[0].data(), 48), 1e-4) << preDelayMs;
    }
}

TEST(ReverbSound, DryAndWetLevelsAfterTheLatency) {
    NoCacheFolder noCache;
    // 700 ms at 44100 Hz: L = 51861, N = 131072, two blocks of 79212.
    ReverbPtr reverb = Make(44100.0f, 2);
    EXPECT_EQ(reverb->GetInitialDelay(), 158424);
    const Channels defaults = ImpulseResponse(*reverb, 44100);
    SetReal(*reverb, Reverb::kDryOutputLevel, 50.0f);
    SetReal(*reverb, Reverb::kWetOutputLevel, 70.0f);
    const Channels changed = ImpulseResponse(*reverb, 44100);
    // The levels alone change nothing in the impulse.
    EXPECT_EQ(reverb->GetCalculationCount(), 1);
    for (std::size_t c = 0; c < 2; ++c) {
        // The dry impulse at its level, exactly at the latency.
        EXPECT_NEAR(defaults[c][0], 1.0f, 1e-3f) << c;
        EXPECT_NEAR(changed[c][0], 0.5f, 1e-3f) << c;
        // The tail twice as loud with twice the wet level.
        const double before = kwctest::Rms(defaults[c].data() + 1000, 40000);
        const double after = kwctest::Rms(changed[c].data() + 1000, 40000);
        EXPECT_GT(before, 1e-4) << c;
        EXPECT_NEAR(kwctest::ToDecibels(after / before), 6.02, 0.05) << c;
    }
}

TEST(ReverbSound, UnsummedInputsGiveAStereoImage) {
    NoCacheFolder noCache;
    ReverbPtr reverb = WetOnly(44100.0f, 2, 700.0f);
    SetReal(*reverb, Reverb::kSumInputs, 0.0f);
    reverb->Resume();
    const auto delay = static_cast<std::size_t>(reverb->GetInitialDelay());
    // The same signal in both channels: any difference between the outputs is the reverb's.
    const Channels out = kwctest::ProcessBlocks(*reverb, kwctest::Replicate(kwctest::WhiteNoise(delay + 44100, 0.5f), 2), 1024);
    reverb->Suspend();
    EXPECT_EQ(reverb->GetImpulseChannels(), 4);
    EXPECT_LT(std::fabs(kwctest::Correlation(out[0], out[1], delay + 4410, 30000)), 0.5);
    EXPECT_GT(kwctest::Rms(out[0].data() + delay, 44100), 1e-3);
}

TEST(ReverbSound, ChangingRateOrChannelsAndBackPlaysTheRightImpulse) {
    NoCacheFolder noCache;
    ReverbPtr fresh = WetOnly(44100.0f, 2, 300.0f);
    const Channels want = ImpulseResponse(*fresh, 20000);

    ReverbPtr reverb = WetOnly(44100.0f, 2, 300.0f);
    reverb->Resume();
    const Channels noise = kwctest::Replicate(kwctest::WhiteNoise(30000, 0.5f), 2);
    kwctest::ProcessBlocks(*reverb, noise, 512);
    // While resumed: another rate, then the old one; one channel, then two.
    reverb->SetSampleRate(22050.0f);
    kwctest::ProcessBlocks(*reverb, noise, 512);
    EXPECT_EQ(reverb->GetImpulseLength(), static_cast<int>(std::trunc(6615 * 1.4 * 1.2)));
    reverb->SetSampleRate(44100.0f);
    kwctest::ProcessBlocks(*reverb, noise, 512);
    kwctest::Configure(*reverb, 1);
    kwctest::ProcessBlocks(*reverb, {noise[0]}, 512);
    kwctest::Configure(*reverb, 2);
    reverb->Suspend();
    const Channels got = ImpulseResponse(*reverb, 20000);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c)
        for (std::size_t i = 0; i < want[c].size(); ++i) ASSERT_EQ(got[c][i], want[c][i]) << c << " " << i;
}

TEST(ReverbSound, ATooLowRatePassesTheDrySignal) {
    NoCacheFolder noCache;
    ReverbPtr reverb = Make(500.0f, 1);
    reverb->Resume();
    EXPECT_EQ(reverb->GetInitialDelay(), 0);
    const std::vector<float> in = kwctest::WhiteNoise(2000, 0.5f);
    const Channels out = kwctest::ProcessBlocks(*reverb, {in}, 256);
    reverb->Suspend();
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[0][i], in[i]) << i;
}

TEST(ReverbCache, ASecondInstanceLoadsTheImpulseInsteadOfCalculating) {
    CacheFolder folder;
    ReverbPtr first = WetOnly(44100.0f, 2, 300.0f);
    const Channels a = ImpulseResponse(*first, 20000);
    EXPECT_EQ(first->GetCalculationCount(), 1);
    ASSERT_EQ(folder.Files().size(), 1u);
    // 80-byte header, two channels of impulse, four spectra.
    const std::uintmax_t length = 22226, n = 65536;
    EXPECT_EQ(fs::file_size(folder.Files()[0]), 80 + 2 * length * 4 + 4 * n * 4);

    ReverbPtr second = WetOnly(44100.0f, 2, 300.0f);
    const Channels b = ImpulseResponse(*second, 20000);
    EXPECT_EQ(second->GetCalculationCount(), 0);
    EXPECT_EQ(second->GetImpulse(), first->GetImpulse());
    EXPECT_EQ(b, a);
    EXPECT_EQ(second->GetParameter(Reverb::kCalculatingImpulse), 1.0f);
    EXPECT_FALSE(second->IsCalculatingImpulse());
    EXPECT_EQ(folder.Files().size(), 1u) << "a load writes nothing";
}

TEST(ReverbCache, OtherSettingsNeverMatch) {
    CacheFolder folder;
    ReverbPtr first = WetOnly(44100.0f, 2, 300.0f);
    first->Resume();
    struct Change {
        int index;
        float value;
    };
    for (const Change& change : {Change{Reverb::kDecayTime, 301.0f}, Change{Reverb::kPreDelayTime, 11.0f},
                                 Change{Reverb::kPerception, 21.0f}, Change{Reverb::kDiffusion, 1800.0f},
                                 Change{Reverb::kSumInputs, 0.0f}}) {
        ReverbPtr other = WetOnly(44100.0f, 2, 300.0f);
        SetReal(*other, change.index, change.value);
        other->Resume();
        other->Suspend();
        EXPECT_EQ(other->GetCalculationCount(), 1) << change.index;
        EXPECT_NE(other->GetImpulse(), first->GetImpulse()) << change.index;
    }
    // Another rate, and another channel count, are other impulses too.
    ReverbPtr rate = WetOnly(48000.0f, 2, 300.0f);
    rate->Resume();
    EXPECT_EQ(rate->GetCalculationCount(), 1);
    ReverbPtr mono = WetOnly(44100.0f, 1, 300.0f);
    mono->Resume();
    EXPECT_EQ(mono->GetCalculationCount(), 1);
    first->Suspend();
    rate->Suspend();
    mono->Suspend();
}

TEST(ReverbCache, GoingBackToEarlierSettingsPlaysTheirImpulse) {
    CacheFolder folder;
    ReverbPtr reverb = WetOnly(44100.0f, 1, 300.0f);
    const Channels a = ImpulseResponse(*reverb, 20000);
    const std::vector<float> impulseA = reverb->GetImpulse();
    SetReal(*reverb, Reverb::kDiffusion, 500.0f);
    ImpulseResponse(*reverb, 20000);
    EXPECT_NE(reverb->GetImpulse(), impulseA);
    SetReal(*reverb, Reverb::kDiffusion, 1812.0f);
    const Channels back = ImpulseResponse(*reverb, 20000);
    EXPECT_EQ(reverb->GetImpulse(), impulseA);
    EXPECT_EQ(back, a);
}

TEST(ReverbCache, ADamagedFileIsCalculatedAgainAndReplaced) {
    CacheFolder folder;
    ReverbPtr first = WetOnly(44100.0f, 1, 300.0f);
    const Channels a = ImpulseResponse(*first, 20000);
    ASSERT_EQ(folder.Files().size(), 1u);
    const fs::path file = folder.Files()[0];
    const std::uintmax_t size = fs::file_size(file);
    fs::resize_file(file, size / 2);

    ReverbPtr second = WetOnly(44100.0f, 1, 300.0f);
    const Channels b = ImpulseResponse(*second, 20000);
    EXPECT_EQ(second->GetCalculationCount(), 1);
    EXPECT_EQ(b, a);
    // The slot written again is whole; a third instance loads it.
    std::uintmax_t whole = 0;
    for (const auto& f : folder.Files()) whole = std::max(whole, fs::file_size(f));
    EXPECT_EQ(whole, size);
    ReverbPtr third = WetOnly(44100.0f, 1, 300.0f);
    EXPECT_EQ(ImpulseResponse(*third, 20000), a);
    EXPECT_EQ(third->GetCalculationCount(), 0);
}

TEST(ReverbCache, NoFolderOrAnUnwritableOneOnlyDisablesCaching) {
    const kwc::UTF16String before = kwc::GetTempDir();
    const fs::path cwd = fs::current_path();
    auto slotFilesHere = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(cwd))
            if (entry.path().filename().string().rfind("KwfxReverb", 0) == 0) ++n;
        return n;
    };
    const int already = slotFilesHere();
    for (const char* folder : {"", "/nonexistent-kwc-folder/"}) {
        kwc::SetupTempDir(zorcore::FromUTF8(folder));
        ReverbPtr first = WetOnly(44100.0f, 1, 200.0f);
        const Channels a = ImpulseResponse(*first, 10000);
        ReverbPtr second = WetOnly(44100.0f, 1, 200.0f);
        const Channels b = ImpulseResponse(*second, 10000);
        EXPECT_EQ(first->GetCalculationCount(), 1) << folder;
        EXPECT_EQ(second->GetCalculationCount(), 1) << folder;
        EXPECT_EQ(a, b) << folder;
        EXPECT_TRUE(kwctest::AllFinite(b)) << folder;
    }
    kwc::SetupTempDir(before);
    EXPECT_EQ(slotFilesHere(), already) << "nothing lands in the working directory";
}

TEST(ReverbParameters, SwitchStatusAndRecalculationRules) {
    NoCacheFolder noCache;
    ReverbPtr reverb = Make(44100.0f, 2);
    // Sum Inputs is a switch: below 0.5 (in its own units) off, else on.
    SetReal(*reverb, Reverb::kSumInputs, 0.3f);
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kSumInputs), 0.0f);
    SetReal(*reverb, Reverb::kSumInputs, 0.5f);
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kSumInputs), 1.0f);
    reverb->Resume();
    EXPECT_EQ(reverb->GetParameter(Reverb::kIsProcessing), reverb->GetParameterInfo(Reverb::kIsProcessing)->ToNormalized(1.0f));
    const int calculated = reverb->GetCalculationCount();
    // The status values cannot be set.
    const float progress = reverb->GetParameter(Reverb::kCalculatingImpulse);
    reverb->SetParameter(Reverb::kCalculatingImpulse, 0.25f);
    reverb->SetParameter(Reverb::kIsProcessing, 0.0f);
    EXPECT_EQ(reverb->GetParameter(Reverb::kCalculatingImpulse), progress);
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kIsProcessing), 1.0f);
    // Out-of-range, non-finite and unknown values are held in range or ignored.
    reverb->SetParameter(Reverb::kDecayTime, 7.0f);
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kDecayTime), 6000.0f);
    reverb->SetParameter(Reverb::kDecayTime, std::nanf(""));
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kDecayTime), 6000.0f);
    reverb->SetParameter(Reverb::kDecayTime, 0.0f);
    reverb->SetParameter(42, 0.5f);
    EXPECT_EQ(reverb->GetParameter(42), 0.0f);
    // Levels never recalculate; everything else does, at the next block.
    SetReal(*reverb, Reverb::kWetOutputLevel, 200.0f);
    SetReal(*reverb, Reverb::kDryOutputLevel, 10.0f);
    kwctest::ProcessBlocks(*reverb, kwctest::Replicate(kwctest::WhiteNoise(1000, 0.1f), 2), 500);
    EXPECT_EQ(reverb->GetCalculationCount(), calculated + 1) << "the decay change of above";
    SetReal(*reverb, Reverb::kWetOutputLevel, 20.0f);
    kwctest::ProcessBlocks(*reverb, kwctest::Replicate(kwctest::WhiteNoise(1000, 0.1f), 2), 500);
    EXPECT_EQ(reverb->GetCalculationCount(), calculated + 1);
    reverb->Suspend();
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kIsProcessing), 0.0f);
}

TEST(ReverbParameters, PresetsSetTheirValues) {
    NoCacheFolder noCache;
    ReverbPtr reverb = Make(44100.0f, 2);
    EXPECT_EQ(reverb->GetNumFactoryPresets(), 11);
    EXPECT_EQ(zorcore::ToUTF8(reverb->GetFactoryPresetName(4)), "Ethereal");
    EXPECT_TRUE(reverb->GetFactoryPresetName(11).empty());
    EXPECT_FALSE(reverb->ArePresetsSafeForPlayback());
    reverb->SetFactoryPreset(4);
    EXPECT_NEAR(kwctest::Real(*reverb, Reverb::kDecayTime), 6000.0f, 0.01f);
    EXPECT_NEAR(kwctest::Real(*reverb, Reverb::kPreDelayTime), 200.0f, 0.01f);
    EXPECT_NEAR(kwctest::Real(*reverb, Reverb::kDiffusion), 1200.0f, 0.5f);
    reverb->SetFactoryPreset(1);
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kSumInputs), 0.0f);
    EXPECT_NEAR(kwctest::Real(*reverb, Reverb::kDiffusion), 2000.0f, 0.5f);
    // Megaphone: the shortest decay, no pre-delay (an attack of 10 samples).
    reverb->SetFactoryPreset(6);
    EXPECT_NEAR(kwctest::Real(*reverb, Reverb::kDecayTime), 21.0f, 0.01f);
    EXPECT_EQ(kwctest::Real(*reverb, Reverb::kPreDelayTime), 0.0f);
}

} // namespace
