#include "Pairs.h"

#include <cmath>

#include "components/amplitude/Amplify.h"
#include "components/amplitude/Dynamics.h"
#include "components/amplitude/HardLimiter.h"
#include "components/filters/ParametricEQ.h"
#include "components/delay/Echo.h"

namespace kwcrace {

namespace {

using namespace kwc::components;

float Linear(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

template <typename T>
std::function<ComponentPtr()> Create() {
    return [] { return ComponentPtr(new T); };
}

std::function<void(kwc::AudioFilter&)> Preset(int index) {
    return [index](kwc::AudioFilter& c) { c.SetFactoryPreset(index); };
}

constexpr const char* kLsp = "http://lsp-plug.in/plugins/lv2/";

// ---------------------------------------------------------------------------
// Amplify: its "+6dB Boost" preset; every peer adds 6 dB and nothing else.

Pair AmplifyPair(Lv2World& world) {
    constexpr int kPlus6dB = 4;
    Pair p;
    p.component = "Amplify";
    p.settings = "+6 dB on both channels (the \"+6dB Boost\" preset); the plain loop multiplies by 10^(6/20); "
                 "the LV2 example amplifier eg-amp (one instance per channel) and x42 balance (trim) at +6 dB.";
    p.ours = Ours("Amplify", Create<Amplify>(), Preset(kPlus6dB));
    p.peers.push_back(GainLoop(6.0f));
    p.peers.push_back(Plugin(world, "eg-amp", "http://lv2plug.in/plugins/eg-amp", {{{"gain", 6.0f}}, true}));
    p.peers.push_back(Plugin(world, "x42 balance", "http://gareus.org/oss/lv2/balance", {{{"trim", 6.0f}}}));
    p.measure = Pair::kThdN;
    return p;
}

// ---------------------------------------------------------------------------
// Dynamics: "Classic Soft Knee", a 3:1 compressor above about -29 dB with a
// spline knee (unity below -40 dB, -20 dB in gives -26 dB out, 0 dB gives
// -19.3 dB), RMS detection, 3 ms look-ahead, level rising in 10 ms and
// falling in 200 ms, gain falling in 1 ms and rising in 200 ms, +6 dB
// make-up. LSP's hard-threshold curve through the same points: -29 dB, 3:1,
// its knee at -6 dB; attack 10 ms, release 200 ms; RMS over 0.25 ms, the
// time constant of our detector.

Pair DynamicsPair(Lv2World& world) {
    constexpr int kClassicSoftKnee = 6;
    Pair p;
    p.component = "Dynamics Processing";
    p.settings = "\"Classic Soft Knee\": 3:1 above about -29 dB with a soft knee (-20 dB in, -26 dB out), RMS "
                 "detection, 3 ms look-ahead, 10 ms attack, 200 ms release, +6 dB make-up, channels unlinked. LSP "
                 "compressor_stereo: threshold -29 dB, ratio 3, knee -6 dB, attack 10 ms, release 200 ms, RMS with "
                 "0.25 ms reactivity (our detector's time constant), 3 ms look-ahead, +6 dB make-up, "
                 "side chain from the middle signal.";
    p.ours = Ours("Dynamics", Create<Dynamics>(), Preset(kClassicSoftKnee));
    p.peers.push_back(Plugin(world, "LSP compressor_stereo", std::string(kLsp) + "compressor_stereo",
                             {{{"scm", 1.0f},
                               {"scs", 0.0f},
                               {"sla", 3.0f},
                               {"scr", 0.25f},
                               {"al", Linear(-29.0)},
                               {"cr", 3.0f},
                               {"kn", Linear(-6.0)},
                               {"at", 10.0f},
                               {"rt", 200.0f},
                               {"mk", Linear(6.0)}}}));
    p.measure = Pair::kThdN;
    return p;
}

// ---------------------------------------------------------------------------
// Hard Limiter: ceiling -1 dB, +6 dB input boost, channels linked, and per
// peer the look-ahead and release both can take: LSP's release ends at
// 20 ms; x42 dpl's look-ahead is fixed at 64 samples (1.33 ms at 48 kHz).

std::function<void(kwc::AudioFilter&)> OurLimiter(float lookAheadMs, float releaseMs) {
    return [=](kwc::AudioFilter& c) {
        SetValue(c, dsp::HardLimit::kCeiling, -1.0f);
        SetValue(c, dsp::HardLimit::kInputBoost, 6.0f);
        SetValue(c, dsp::HardLimit::kLookAhead, lookAheadMs);
        SetValue(c, dsp::HardLimit::kRelease, releaseMs);
        SetValue(c, dsp::HardLimit::kLinkChannels, 1.0f);
    };
}

Pair LimiterLspPair(Lv2World& world) {
    Pair p;
    p.component = "Hard Limiter (5 ms look-ahead)";
    p.settings = "ceiling -1 dB, +6 dB input boost, 5 ms look-ahead, 20 ms release, linked channels. LSP "
                 "limiter_stereo: threshold -1 dB, input gain +6 dB, look-ahead 5 ms, attack 5 ms, release 20 ms, "
                 "Herm Thin mode, no gain boost, no automatic level regulation, no oversampling or dither, 100 % "
                 "stereo link.";
    p.ours = Ours("Hard Limiter", Create<HardLimiter>(), OurLimiter(5.0f, 20.0f));
    p.peers.push_back(Plugin(world, "LSP limiter_stereo", std::string(kLsp) + "limiter_stereo",
                             {{{"g_in", Linear(6.0)},
                               {"th", Linear(-1.0)},
                               {"alr", 0.0f},
                               {"mode", 0.0f},
                               {"boost", 0.0f},
                               {"lk", 5.0f},
                               {"at", 5.0f},
                               {"rt", 20.0f},
                               {"ovs", 0.0f},
                               {"dith", 0.0f},
                               {"slink", 100.0f}}}));
    p.measure = Pair::kThdN;
    return p;
}

Pair LimiterDplPair(Lv2World& world) {
    Pair p;
    p.component = "Hard Limiter (1.33 ms look-ahead)";
    p.settings = "ceiling -1 dB, +6 dB input boost, 1.33 ms look-ahead (64 samples), 150 ms release (the default "
                 "preset's), linked channels. x42 dpl: threshold -1 dB, input gain +6 dB, release 150 ms, no "
                 "true-peak mode; its look-ahead is 64 samples.";
    p.ours = Ours("Hard Limiter", Create<HardLimiter>(), OurLimiter(64.0f / 48.0f, 150.0f));
    p.peers.push_back(Plugin(world, "x42 dpl", "http://gareus.org/oss/lv2/dpl#stereo",
                             {{{"gain", 6.0f}, {"threshold", -1.0f}, {"release", 0.15f}, {"truepeak", 0.0f}}}));
    p.measure = Pair::kThdN;
    return p;
}

// ---------------------------------------------------------------------------
// Parametric Equalizer. Bells as frequency, gain, Q.

struct Bell {
    float hz, db, q;
};
constexpr Bell kBells[] = {{80.0f, 4.0f, 0.9f}, {300.0f, -3.0f, 1.5f}, {1200.0f, 2.5f, 1.0f},
                           {3500.0f, -4.0f, 2.0f}, {8000.0f, 3.0f, 1.2f}};
constexpr int kBellCount = 5;
constexpr float kHighShelfHz = 10000.0f;
constexpr float kHighShelfDb = 3.0f;

// Our equalizer with the first `bells` bells, the shelves off (or the high
// shelf on), the pass filters off, Q as the band width.
std::function<void(kwc::AudioFilter&)> OurEqualizer(int bells, bool highShelf) {
    return [bells, highShelf](kwc::AudioFilter& c) {
        using K = dsp::Parametric;
        SetValue(c, K::kConstantQ, 1.0f);
        SetValue(c, K::kLowShelfEnable, 0.0f);
        SetValue(c, K::kHighShelfEnable, highShelf ? 1.0f : 0.0f);
        SetValue(c, K::kHighShelfOrder, 1.0f);
        SetValue(c, K::kHighShelfFrequency, kHighShelfHz);
        SetValue(c, K::kHighShelfGain, kHighShelfDb);
        SetValue(c, K::kHighPassEnable, 0.0f);
        SetValue(c, K::kLowPassEnable, 0.0f);
        SetValue(c, K::kMasterGain, 0.0f);
        for (int b = 0; b < K::kBandCount; ++b) {
            const bool on = b < bells;
            SetValue(c, K::kBandEnable + 4 * b, on ? 1.0f : 0.0f);
            SetValue(c, K::kBandFrequency + 4 * b, kBells[b].hz);
            SetValue(c, K::kBandQ + 4 * b, kBells[b].q);
            SetValue(c, K::kBandGain + 4 * b, on ? kBells[b].db : 0.0f);
        }
        SetValue(c, K::kBypass, 0.0f);
    };
}

std::vector<Section> Design(int bells, bool highShelf) {
    std::vector<Section> sections;
    for (int b = 0; b < bells; ++b) sections.push_back({Section::kBell, kBells[b].hz, kBells[b].db, kBells[b].q});
    if (highShelf) sections.push_back({Section::kHighShelf, kHighShelfHz, kHighShelfDb, 0.0});
    return sections;
}

Pair EqualizerLspPair(Lv2World& world) {
    Pair p;
    p.component = "Parametric Equalizer (5 bells)";
    p.settings = "five bells: 80 Hz +4 dB Q 0.9, 300 Hz -3 dB Q 1.5, 1.2 kHz +2.5 dB Q 1, 3.5 kHz -4 dB Q 2, "
                 "8 kHz +3 dB Q 1.2; shelves and pass filters off. LSP para_equalizer_x16_stereo: IIR mode, the "
                 "same five bells in APO (DR) mode (the audio-EQ cookbook, as ours), slope x1, the other eleven "
                 "filters off.";
    p.ours = Ours("Parametric Equalizer", Create<ParametricEQ>(), OurEqualizer(kBellCount, false));
    PluginSettings lsp;
    lsp.controls.push_back({"mode", 0.0f});
    for (int b = 0; b < kBellCount; ++b) {
        const std::string n = std::to_string(b);
        lsp.controls.push_back({"ft_" + n, 1.0f});
        lsp.controls.push_back({"fm_" + n, 6.0f});
        lsp.controls.push_back({"s_" + n, 0.0f});
        lsp.controls.push_back({"f_" + n, kBells[b].hz});
        lsp.controls.push_back({"g_" + n, Linear(kBells[b].db)});
        lsp.controls.push_back({"q_" + n, kBells[b].q});
    }
    p.peers.push_back(Plugin(world, "LSP para_equalizer_x16_stereo", std::string(kLsp) + "para_equalizer_x16_stereo",
                             lsp));
    p.measure = Pair::kResponse;
    p.design = Design(kBellCount, false);
    return p;
}

// fil4 has four bells and two shelves: four of the bells and a high shelf on
// both sides. Its bells take a "bandwidth" that is not the cookbook's octave
// bandwidth: a third of that (N octaves make a Q of sqrt(2^N) / (2^N - 1))
// fits the designed bells best, measured against them from 0.2 to 0.5.
float OctavesForQ(float q) {
    const double x = 1.0 + 1.0 / (2.0 * q * q);
    return static_cast<float>(std::log2(x + std::sqrt(x * x - 1.0)));
}

Pair EqualizerFil4Pair(Lv2World& world) {
    Pair p;
    p.component = "Parametric Equalizer (4 bells + high shelf)";
    p.settings = "the first four bells above and a second-order high shelf at 10 kHz +3 dB. x42 fil4: the same "
                 "four bells (its bandwidth control at a third of the octave bandwidth, which fits them best), its "
                 "high shelf at 10 kHz +3 dB, low shelf and pass filters off.";
    p.ours = Ours("Parametric Equalizer", Create<ParametricEQ>(), OurEqualizer(4, true));
    PluginSettings fil4;
    fil4.controls = {{"HighPass", 0.0f}, {"LowPass", 0.0f}, {"LSsec", 0.0f}, {"HSsec", 1.0f},
                     {"HSfreq", kHighShelfHz}, {"HSgain", kHighShelfDb}, {"HSq", 1.0f}};
    for (int b = 0; b < 4; ++b) {
        const std::string n = std::to_string(b + 1);
        fil4.controls.push_back({"sec" + n, 1.0f});
        fil4.controls.push_back({"freq" + n, kBells[b].hz});
        fil4.controls.push_back({"q" + n, OctavesForQ(kBells[b].q) / 3.0f});
        fil4.controls.push_back({"gain" + n, kBells[b].db});
    }
    p.peers.push_back(Plugin(world, "x42 fil4", "http://gareus.org/oss/lv2/fil4#stereo", fil4));
    p.measure = Pair::kResponse;
    p.design = Design(4, true);
    return p;
}

// ---------------------------------------------------------------------------
// Echo: 375 ms left, 250 ms right, 50 % feedback, 50 % echo level, no
// bounce, flat equalizer.

enum EchoIndex : int {
    kEchoDelayLeft = 0,
    kEchoDelayRight = 1,
    kEchoFeedbackLeft = 2,
    kEchoFeedbackRight = 3,
    kEchoLevelLeft = 4,
    kEchoLevelRight = 5,
    kEchoFirstBand = 6,
    kEchoBands = 8,
    kEchoLock = 14,
    kEchoBounce = 15,
};

Pair EchoPair(Lv2World& world) {
    Pair p;
    p.component = "Echo";
    p.settings = "375 ms left, 250 ms right, 50 % feedback, 50 % echo level, no bounce, flat equalizer, dry signal "
                 "at unity. Calf VintageDelay: timing in ms, 500 ms over 4 subdivisions, 3 of them left and 2 right, "
                 "feedback 0.5, wet 0.5, dry 1, stereo mix, plain medium (no tape filtering). LSP art_delay_stereo: "
                 "two delay lines, 375 ms on the left and 250 ms on the right, each feeding back into itself at 0.5 "
                 "and heard at 0.5, dry at unity.";
    p.ours = Ours("Echo", Create<Echo>(), [](kwc::AudioFilter& c) {
        SetValue(c, kEchoLock, 0.0f);
        SetValue(c, kEchoBounce, 0.0f);
        SetValue(c, kEchoDelayLeft, 375.0f);
        SetValue(c, kEchoDelayRight, 250.0f);
        SetValue(c, kEchoFeedbackLeft, 50.0f);
        SetValue(c, kEchoFeedbackRight, 50.0f);
        SetValue(c, kEchoLevelLeft, 50.0f);
        SetValue(c, kEchoLevelRight, 50.0f);
        for (int b = 0; b < kEchoBands; ++b) SetValue(c, kEchoFirstBand + b, 0.0f);
    });
    p.peers.push_back(Plugin(world, "Calf VintageDelay", "http://calf.sourceforge.net/plugins/VintageDelay",
                             {{{"timing", 1.0f},
                               {"ms", 500.0f},
                               {"subdiv", 4.0f},
                               {"time_l", 3.0f},
                               {"time_r", 2.0f},
                               {"feedback", 0.5f},
                               {"amount", 0.5f},
                               {"dry", 1.0f},
                               {"mix_mode", 0.0f},
                               {"medium", 0.0f},
                               {"width", 1.0f},
                               {"fragmentation", 0.0f}}}));
    PluginSettings art;
    art.controls = {{"dmax", 1.0f}, {"dry", 1.0f}, {"wet", 1.0f}, {"fb", 1.0f}, {"fbg", 1.0f}};
    const struct {
        const char* n;
        float seconds, pan;
    } lines[] = {{"0", 0.375f, -100.0f}, {"1", 0.25f, 100.0f}};
    for (const auto& line : lines) {
        const std::string n = line.n;
        art.controls.insert(art.controls.end(), {{"on" + n, 1.0f},
                                                 {"frac" + n, 0.0f},
                                                 {"dadd" + n, line.seconds},
                                                 {"pl" + n, line.pan},
                                                 {"pr" + n, line.pan},
                                                 {"dg" + n, 0.5f},
                                                 {"fbe" + n, 1.0f},
                                                 {"fbg" + n, 0.5f},
                                                 {"fbf" + n, 0.0f},
                                                 {"fbadd" + n, line.seconds}});
    }
    p.peers.push_back(Plugin(world, "LSP art_delay_stereo", std::string(kLsp) + "art_delay_stereo", art));
    return p;
}

} // namespace

std::vector<Pair> MakePairs(Lv2World& world) {
    return {AmplifyPair(world),      DynamicsPair(world),      LimiterLspPair(world), LimiterDplPair(world),
            EqualizerLspPair(world), EqualizerFil4Pair(world), EchoPair(world)};
}

} // namespace kwcrace
