// The room reverb's impulses measured as a listener would hear them: how long
// the tail rings, when the early reflections arrive, how the coloration
// shapes the tail, where the impulse ends, and that equal settings give equal
// impulses.
#include "components/reverb/FullReverbImpulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/filters/FilterSections.h"
#include "support/ReverbMeter.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "support/TransferFunction.h"

namespace {

using kwc::components::CalculateFullReverbImpulses;
using kwc::components::FullReverbImpulses;
using kwc::components::FullReverbImpulseSettings;

constexpr double kFeetPerMetre = 3.280839895;

// A mono room with the equalizer flat.
FullReverbImpulseSettings Flat(double decayMs) {
    FullReverbImpulseSettings s;
    s.inputChannels = 1;
    s.decayMs = decayMs;
    s.preDelayMs = 0.0;
    s.lowShelfDb = s.midDb = s.highShelfDb = 0.0;
    return s;
}

std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int c) {
    std::vector<float> out;
    for (std::size_t i = c; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
    return out;
}

TEST(FullReverbImpulse, TheTailRingsInProportionToTheDecayTimeSet) {
    // The tail's decay time as an acoustician measures it (T30) is the set
    // time scaled by a factor that the diffusion sets: the pulses grow
    // denser along the tail, the more so the lower the diffusion.
    for (double diffusion : {200.0, 823.0}) {
        double ratio = 0.0;
        for (double decayMs : {1000.0, 500.0, 2636.0, 5000.0}) {
            FullReverbImpulseSettings s = Flat(decayMs);
            s.diffusion = diffusion;
            const FullReverbImpulses r = CalculateFullReverbImpulses(s);
            ASSERT_TRUE(kwctest::AllFinite(r.reverb));
            const double rt60 = kwctest::DecayTime(r.reverb, s.sampleRate);
            if (ratio == 0.0) ratio = rt60 / (decayMs / 1000.0);
            EXPECT_NEAR(rt60, ratio * decayMs / 1000.0, 0.15 * ratio * decayMs / 1000.0)
                << "decay " << decayMs << " ms, diffusion " << diffusion;
            // Never shorter than the time set, never twice as long.
            EXPECT_GT(rt60, decayMs / 1000.0);
            EXPECT_LT(rt60, 2.0 * decayMs / 1000.0);
        }
    }
}

// The wall reflections of a rectangular room: the listener mirrored in the
// left, right, front and back walls, heard after the direct sound.
TEST(FullReverbImpulse, WallReflectionsArriveWhenTheRoomGeometrySays) {
    for (double rate : {44100.0, 96000.0}) {
        FullReverbImpulseSettings s = Flat(1000.0);
        s.sampleRate = rate;
        s.roomSize = 2000.0;
        s.dimension = 1.5;
        s.location = 20.0;
        s.earlyHighPassHz = 20.0;
        const FullReverbImpulses r = CalculateFullReverbImpulses(s);
        const kwc::components::RoomDimensions room = kwc::components::ComputeRoomDimensions(s.roomSize, s.dimension);
        const double w = room.width * kFeetPerMetre, d = room.depth * kFeetPerMetre;
        // Mono: the source at 0.42 of the location right of centre, 0.22 of
        // the depth from the front; the listener 0.1 of it to the left, 0.824
        // of the depth in; 6.51 ft and 3.54 ft above the floor.
        const double p = s.location / 100.0;
        const double sx = (p * 0.42 + 0.5) * w, sy = 0.22 * d;
        const double lx = (0.5 - p * 0.1) * w, ly = 0.6180339887 * 4.0 / 3.0 * d;
        const double dz2 = std::pow(6.510214840197056 - 3.5390069743952925, 2.0);
        const auto distance = [&](double x, double y) { return std::sqrt(std::pow(x - sx, 2) + std::pow(y - sy, 2) + dz2); };
        const double direct = distance(lx, ly);
        const double images[] = {distance(-lx, ly), distance(2 * w - lx, ly), distance(lx, -ly),
                                 distance(lx, 2 * d - ly)};
        // The path lengths are scattered by up to 1/16 ft per reflection so
        // that the images never line up exactly.
        const double scatter = 3.0 / 48.0 / 1130.0 * rate;
        for (double path : images) {
            const double delay = (path - direct) / 1130.0 * rate;
            // One wall on the way: inverted, and quieter than the direct
            // sound (the loudest image, 1) by the square of the distance.
            const double expected = -std::pow(direct / path, 2.0);
            const int from = static_cast<int>(std::floor(delay - 1.0 - scatter));
            const int to = static_cast<int>(std::ceil(delay + 1.0 + scatter));
            int best = std::max(from, 0);
            for (int i = std::max(from, 0); i <= to; ++i)
                if (std::fabs(r.early[i] - expected) < std::fabs(r.early[best] - expected)) best = i;
            EXPECT_NEAR(r.early[best], expected, 0.3 * std::fabs(expected))
                << "rate " << rate << ": nothing near sample " << delay << " for the path of " << path << " ft";
        }
        EXPECT_EQ(r.directDelays[0], 0); // a single listener is the reference
        // The direct sound itself is left to the mix: the loudest image (the
        // direct path, 1 after scaling) is not in the impulse.
        EXPECT_LT(kwctest::Peak(r.early), 0.99);
    }
}

TEST(FullReverbImpulse, ColorationAgreesWithTheEqualizerSectionsAndGrowsWithTime) {
    FullReverbImpulseSettings flat = Flat(3000.0);
    flat.colorationDecayMs = 500.0;
    FullReverbImpulseSettings colored = flat;
    colored.lowShelfHz = 400.0;
    colored.lowShelfDb = -4.0;
    colored.midHz = 3000.0;
    colored.midDb = 3.0;
    colored.midQ = 1.0;
    colored.highShelfHz = 9000.0;
    colored.highShelfDb = -5.0;
    const FullReverbImpulses a = CalculateFullReverbImpulses(flat);
    const FullReverbImpulses b = CalculateFullReverbImpulses(colored);
    ASSERT_EQ(a.length, b.length);

    // The three sections as the host's curve draws them.
    dsp::fLOSHELVE low;
    dsp::fPARA mid;
    dsp::fHISHELVE high;
    const float rate = static_cast<float>(flat.sampleRate);
    low.Setup(rate, 400.0f, -4.0f, 1.0f, 0.1f, 0.1f);
    mid.Setup(rate, 3000.0f, 3.0f, 1.0f, 0.1f, 0.1f);
    high.Setup(rate, 9000.0f, -5.0f, 1.0f, 0.1f, 0.1f);
    const auto sectionsDb = [&](double hz) {
        const float f = static_cast<float>(hz);
        return 20.0 * std::log10(high.computeResponse(f, low.computeResponse(f, mid.computeResponse(f, 1.0f))));
    };

    const int segment = static_cast<int>(flat.sampleRate * flat.colorationDecayMs / 1000.0);
    const int fft = 1024;
    for (int passes : {1, 3}) {
        // Early in a segment: `passes` full passes of the equalizer, and the
        // one that starts there barely begun (on average 1/16 of the way).
        const std::size_t start = static_cast<std::size_t>(passes) * segment;
        const std::size_t frames = segment / 8;
        const std::vector<double> h = kwctest::TransferMagnitude(a.reverb, b.reverb, start, frames, fft);
        for (double hz : {300.0, 1000.0, 3000.0, 6000.0, 12000.0, 16000.0}) {
            const std::size_t bin = static_cast<std::size_t>(std::lround(hz * fft / flat.sampleRate));
            const double binHz = bin * flat.sampleRate / fft;
            EXPECT_NEAR(20.0 * std::log10(h[bin]), (passes + 1.0 / 16.0) * sectionsDb(binHz), 1.0)
                << passes << " passes at " << binHz << " Hz";
        }
    }
}

// The coloration as a sample-by-sample equalizer would do it: at every
// segment start the three sections start afresh, glide in from flat over the
// segment and filter everything from there to the end.
void ColorTheLongWay(std::vector<float>& x, int channels, int c, const FullReverbImpulseSettings& s) {
    const int length = static_cast<int>(x.size()) / channels;
    const int segment = static_cast<int>(s.sampleRate * s.colorationDecayMs / 1000.0);
    const float smoothing = segment > 0 ? static_cast<float>(s.colorationDecayMs / 1000.0) : 0.0f;
    const int step = segment > 0 ? segment : length;
    const float rate = static_cast<float>(s.sampleRate);
    for (int start = 0; start < length; start += step) {
        dsp::fPARA mid;
        dsp::fLOSHELVE low;
        dsp::fHISHELVE high;
        for (dsp::FilterSection* f : {static_cast<dsp::FilterSection*>(&mid), static_cast<dsp::FilterSection*>(&low),
                                      static_cast<dsp::FilterSection*>(&high)})
            f->setSmoothingTime(smoothing);
        low.Setup(rate, static_cast<float>(s.lowShelfHz), static_cast<float>(s.lowShelfDb), 1.0f, 0.1f, 0.1f);
        mid.Setup(rate, static_cast<float>(s.midHz), static_cast<float>(s.midDb), static_cast<float>(s.midQ), 0.1f,
                  0.1f);
        high.Setup(rate, static_cast<float>(s.highShelfHz), static_cast<float>(s.highShelfDb), 1.0f, 0.1f, 0.1f);
        for (int i = start; i < length; ++i) {
            float& v = x[static_cast<std::size_t>(i) * channels + c];
            v = high.processOneSample(low.processOneSample(mid.processOneSample(v)));
        }
    }
}

TEST(FullReverbImpulse, ColorationMatchesTheEqualizerRestartedAtEverySegment) {
    namespace fr = kwc::components;
    struct Case {
        double rate;
        double colorationMs; // segment length
        int frames;
        int channels;
        double db; // mid band boost; the shelves cut by about as much
    };
    // Many short segments, a segment that does not divide the length, one
    // longer than the impulse, none at all, and interleaved channels. Every
    // segment adds its boost again: the gains keep the sum inside the float
    // range.
    for (const Case k : {Case{44100.0, 20.0, 12000, 1, 12.0}, Case{48000.0, 7.3, 9001, 2, 6.0},
                         Case{96000.0, 200.0, 5000, 1, 12.0}, Case{44100.0, 0.0, 4000, 3, 12.0},
                         Case{22050.0, 1.0, 3000, 2, 0.5}}) {
        SCOPED_TRACE(k.colorationMs);
        FullReverbImpulseSettings s;
        s.sampleRate = k.rate;
        s.colorationDecayMs = k.colorationMs;
        s.midDb = k.db;
        s.midHz = 1500.0;
        s.midQ = 2.0;
        s.lowShelfDb = -0.75 * k.db;
        s.highShelfDb = -1.25 * k.db;
        const std::vector<float> noise = kwctest::WhiteNoise(static_cast<std::size_t>(k.frames) * k.channels, 0.5f);
        std::vector<float> tail = noise, early = noise, wanted = noise;
        const int c = k.channels - 1;
        fr::ColorImpulses(tail.data(), early.data(), k.channels, c, k.frames, s);
        ColorTheLongWay(wanted, k.channels, c, s);
        float peak = 0.0f, error = 0.0f;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            peak = std::max(peak, std::fabs(wanted[i]));
            error = std::max({error, std::fabs(tail[i] - wanted[i]), std::fabs(early[i] - wanted[i])});
            // The other channels are left alone.
            if (static_cast<int>(i % k.channels) != c) {
                ASSERT_EQ(tail[i], noise[i]) << i;
            }
        }
        ASSERT_TRUE(std::isfinite(peak));
        ASSERT_GT(peak, 0.0f);
        EXPECT_LT(kwctest::ToDecibels(std::max(error, 1e-30f) / peak), -100.0);
        EXPECT_EQ(tail, early);
    }
}

TEST(FullReverbImpulse, EqualSettingsGiveEqualImpulses) {
    FullReverbImpulseSettings s;
    s.decayMs = 800.0;
    s.sumInputs = false;
    const FullReverbImpulses a = CalculateFullReverbImpulses(s);
    const FullReverbImpulses b = CalculateFullReverbImpulses(s);
    EXPECT_EQ(a.reverb, b.reverb);
    EXPECT_EQ(a.early, b.early);
    EXPECT_EQ(a.directDelays, b.directDelays);
    s.roomSize = 500.0;
    const FullReverbImpulses c = CalculateFullReverbImpulses(s);
    EXPECT_NE(a.reverb, c.reverb);
    EXPECT_NE(a.early, c.early);
}

TEST(FullReverbImpulse, ChannelsWorkedSideBySideGiveTheImpulseOfOneAfterTheOther) {
    namespace fr = kwc::components;
    // Four impulse channels (stereo, two sources): the calculation's
    // channels, however they are shared out, against the steps in turn.
    FullReverbImpulseSettings s;
    s.sumInputs = false;
    s.decayMs = 500.0;
    const FullReverbImpulses got = CalculateFullReverbImpulses(s);
    const fr::FullReverbLengths lengths = fr::ComputeFullReverbLengths(s);
    const int channels = 4;
    const int length = lengths.allocation;
    std::vector<float> reverb(static_cast<std::size_t>(channels) * length, 0.0f), early(reverb.size(), 0.0f);
    fr::TailNoise noise(fr::FullReverbSeed(s, lengths) % 412123u);
    int end = 0;
    for (int c = 0; c < channels; ++c) {
        fr::SynthesizeTail(reverb.data(), channels, c, length, lengths, s, noise);
        EXPECT_EQ(fr::SynthesizeEarlyReflections(early.data(), channels, c, length, 1.0f, s), got.directDelays[c]) << c;
        fr::ColorImpulses(reverb.data(), early.data(), channels, c, length, s);
        end = std::max(end, fr::TailEnd(reverb.data(), channels, c, length));
    }
    ASSERT_EQ(got.length, end);
    reverb.resize(static_cast<std::size_t>(channels) * end);
    early.resize(reverb.size());
    fr::FadeOutTail(reverb.data(), channels, end);
    for (int c = 0; c < channels; ++c) {
        fr::BlockDC(early.data() + c, end, channels);
        fr::BlockDC(reverb.data() + c, end, channels);
    }
    EXPECT_EQ(got.reverb, reverb);
    EXPECT_EQ(got.early, early);
}

TEST(FullReverbImpulse, StereoWithoutSumInputsPairsEachSourceWithEachListener) {
    FullReverbImpulseSettings s;
    s.decayMs = 600.0;
    s.sumInputs = false;
    s.location = 0.0;
    const FullReverbImpulses r = CalculateFullReverbImpulses(s);
    ASSERT_EQ(r.channels, 4);
    ASSERT_EQ(r.early.size(), 4u * r.length);
    // Left source to right listener mirrors right source to left listener.
    EXPECT_EQ(r.directDelays[1], r.directDelays[2]);
    EXPECT_EQ(r.directDelays[0], r.directDelays[3]);
    const std::vector<float> cross1 = Channel(r.early, 4, 1), cross2 = Channel(r.early, 4, 2);
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::Rms(cross1) / kwctest::Rms(cross2)), 0.0, 0.5);
    // Every channel has its own tail noise.
    const std::vector<float> tail0 = Channel(r.reverb, 4, 0), tail1 = Channel(r.reverb, 4, 1);
    EXPECT_LT(std::fabs(kwctest::Correlation(tail0, tail1, 0, tail0.size())), 0.2);
    s.sumInputs = true;
    EXPECT_EQ(CalculateFullReverbImpulses(s).channels, 2);
}

TEST(FullReverbImpulse, TheImpulseEndsWhereTheTailFallsSilentAndFadesOut) {
    // A tail that a strong high cut and a short coloration decay make fall
    // below 2^-20 long before 1.45 times the decay.
    FullReverbImpulseSettings quiet = Flat(2000.0);
    quiet.highShelfHz = 200.0;
    quiet.highShelfDb = -30.0;
    quiet.lowShelfDb = -30.0;
    quiet.lowShelfHz = 2000.0;
    quiet.colorationDecayMs = 20.0;
    const FullReverbImpulses r = CalculateFullReverbImpulses(quiet);
    EXPECT_LT(r.length, r.lengths.allocation * 3 / 4);
    EXPECT_GE(r.length, r.lengths.allocation / 4);
    // The loud flat tail keeps the whole allocation.
    const FullReverbImpulses full = CalculateFullReverbImpulses(Flat(2000.0));
    EXPECT_EQ(full.length, full.lengths.allocation);
    // The fade leaves no step at the end.
    EXPECT_LT(std::fabs(full.reverb.back()), 1e-4);

    // The scan on a made-up tail: loud up to sample 30000, with a negative
    // sample below the threshold's magnitude later that does not count.
    std::vector<float> tail(100000, 0.0f);
    for (int i = 0; i < 30000; ++i) tail[i] = 0.01f;
    tail[60000] = -0.5f;
    EXPECT_EQ(kwc::components::TailEnd(tail.data(), 1, 0, 100000), 31995);
    EXPECT_EQ(kwc::components::TailEnd(std::vector<float>(1000, 0.0f).data(), 1, 0, 1000), 250);
}

TEST(FullReverbImpulse, TheDCBlockerRemovesAConstant) {
    std::vector<float> x(44100, 1.0f);
    kwc::components::BlockDC(x.data(), static_cast<int>(x.size()), 1);
    EXPECT_NEAR(x.front(), 1.0f, 1e-3);
    EXPECT_LT(std::fabs(x.back()), 0.01f); // 40 dB down
    // While a bass tone passes.
    const std::vector<float> tone = kwctest::Sine(200.0, 44100.0, 44100, 0.5f);
    std::vector<float> blocked = tone;
    kwc::components::BlockDC(blocked.data(), static_cast<int>(blocked.size()), 1);
    EXPECT_NEAR(kwctest::ToneGainDb(tone, blocked, 200.0, 44100.0, 22050, 22050), 0.0, 0.1);
}

TEST(FullReverbImpulse, ExtremeSettingsStillFinish) {
    // No coloration segment: the equalizer is applied once.
    FullReverbImpulseSettings once = Flat(500.0);
    once.highShelfDb = -12.0;
    once.highShelfHz = 2000.0;
    once.colorationDecayMs = 0.0;
    const FullReverbImpulses r = CalculateFullReverbImpulses(once);
    const FullReverbImpulses flat = CalculateFullReverbImpulses(Flat(500.0));
    const std::vector<double> h = kwctest::TransferMagnitude(flat.reverb, r.reverb, 4000, 12000, 1024);
    EXPECT_NEAR(20.0 * std::log10(h[std::lround(16000.0 * 1024 / 44100.0)]), -12.0, 1.0);
    EXPECT_NEAR(20.0 * std::log10(h[std::lround(200.0 * 1024 / 44100.0)]), 0.0, 1.0);

    // Dimensions beyond 0.001 .. 1000 are taken as the limit.
    FullReverbImpulseSettings narrow = Flat(300.0);
    narrow.dimension = 1e-6;
    EXPECT_EQ(CalculateFullReverbImpulses(narrow).dimension, 0.001);
    narrow.dimension = 1e6;
    const FullReverbImpulses wide = CalculateFullReverbImpulses(narrow);
    EXPECT_EQ(wide.dimension, 1000.0);
    EXPECT_TRUE(kwctest::AllFinite(wide.early));

    // Rates far too low for a reverb still give an impulse of a frame or more.
    for (double rate : {1.0, 50.0, 200.0}) {
        FullReverbImpulseSettings slow = Flat(20.0);
        slow.sampleRate = rate;
        const FullReverbImpulses tiny = CalculateFullReverbImpulses(slow);
        EXPECT_GE(tiny.length, 1) << rate;
        EXPECT_EQ(tiny.reverb.size(), static_cast<std::size_t>(tiny.length)) << rate;
        EXPECT_TRUE(kwctest::AllFinite(tiny.reverb) && kwctest::AllFinite(tiny.early)) << rate;
    }

    // Progress is heard in order.
    std::vector<float> progress;
    FullReverbImpulseSettings stereo;
    stereo.decayMs = 300.0;
    (void)CalculateFullReverbImpulses(stereo, [&](float f) { progress.push_back(f); });
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.front(), 0.1f);
    EXPECT_FLOAT_EQ(progress.back(), 0.9f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

} // namespace
