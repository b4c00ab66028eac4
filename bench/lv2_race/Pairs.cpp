/*
 * Builds the list of comparisons for the race: one entry per component and set of peers, with both
 * sides set to the same audible result. Each builder fills a Pair with a text describing the
 * settings, a factory for our component plus a function that configures it, and the peer plugins
 * with their control values by symbol. Where the frequency response is measured, the builder also
 * lists the designed filter sections, taken from the same constants as the settings. Apart from
 * the Dynamics text, which is assembled from the preset, the settings texts are written by hand
 * and must be changed together with the numbers. MakePairs runs the builders and appends the
 * convolution pairs.
 */
#include "Pairs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "components/amplitude/Amplify.h"
#include "components/amplitude/Dynamics.h"
#include "components/amplitude/HardLimiter.h"
#include "components/filters/Notch.h"
#include "components/filters/ParametricEQ.h"
#include "components/delay/Echo.h"
#include "components/modulation/Chorus.h"

namespace kwcrace {

namespace {

using namespace kwc::components;

// Converts decibels to an amplitude factor, 20 dB per factor of ten: 6 dB gives about 1.995, -1 dB
// about 0.891, -6 dB about 0.501. Used for the LSP gains and levels, whose controls take factors;
// the x42 and eg-amp gains below take decibels as they are.
float Linear(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Yields a factory, not a component: a new T is made on each call and handed straight to a
// ComponentPtr, so runs don't share filter state. T needs a default constructor.
template <typename T>
std::function<ComponentPtr()> Create() {
    // The lambda captures nothing, so it stays valid however long the Pair is kept.
    return [] { return ComponentPtr(new T); };
}

// Wraps the choice of a factory preset as a configuring function, so that a preset and a
// hand-written list of SetValue calls can both be passed to Ours.
std::function<void(kwc::AudioFilter&)> Preset(int index) {
    // The index is captured by value because the function runs after Preset has returned.
    return [index](kwc::AudioFilter& c) { c.SetFactoryPreset(index); };
}

// Common prefix of the LSP plugin URIs; the plugin's own name is appended. It has to become a
// std::string before the +, since two C strings can't be added.
constexpr const char* kLsp = "http://lsp-plug.in/plugins/lv2/";

// ---------------------------------------------------------------------------
// Amplify: its "+6dB Boost" preset; every peer adds 6 dB and nothing else.

Pair AmplifyPair(Lv2World& world) {
    // Position of the preset in Amplify's factory list. If that list is reordered, this number has
    // to follow, or our side would no longer match the fixed 6 dB of the peers.
    constexpr int kPlus6dB = 4;
    Pair p;
    p.component = "Amplify";
    p.settings = "+6 dB on both channels (the \"+6dB Boost\" preset); the plain loop multiplies by 10^(6/20); "
                 "the LV2 example amplifier eg-amp (one instance per channel) and x42 balance (trim) at +6 dB.";
    p.ours = Ours("Amplify", Create<Amplify>(), Preset(kPlus6dB));
    // The peers get the gain as a plain 6 dB, independent of the preset's stored value.
    p.peers.push_back(GainLoop(6.0f));
    p.peers.push_back(Plugin(world, "eg-amp", "http://lv2plug.in/plugins/eg-amp", {{{"gain", 6.0f}}, true}));
    p.peers.push_back(Plugin(world, "x42 balance", "http://gareus.org/oss/lv2/balance", {{{"trim", 6.0f}}}));
    p.measure = Pair::kThdN;
    return p;
}

// ---------------------------------------------------------------------------
// Dynamics: its "Classic Soft Knee" compressor preset. LSP's compressor is
// set from the preset's own values, so the pair stays matched when the preset
// changes: the hard-threshold line through the curve's upper segment (its
// threshold and ratio) with LSP's soft knee at -6 dB, attack and release from
// the times our detected level takes to rise and to fall, the same look-ahead,
// detection and make-up gain. Our RMS detector follows within 0.25 ms, which
// is the RMS window LSP gets when the preset detects RMS.

std::string Fixed1(double v) {
    // Room for the numbers printed here; snprintf cuts off a longer text and still terminates it,
    // so the returned string is valid in either case.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Reads the preset from a scratch component first, then derives both the LSP controls and the
// settings text from those values, so the description can't drift from what is set.
Pair DynamicsPair(Lv2World& world) {
    constexpr int kClassicSoftKnee = 6;
    namespace d = dynamics;
    // Serves only as a source of values and is released on return. The component that races is a
    // separate one, made by Create and given the same preset index.
    boost::intrusive_ptr<Dynamics> preset(new Dynamics);
    preset->SetSampleRate(static_cast<float>(kRate));
    preset->SetFactoryPreset(kClassicSoftKnee);
    // At least two points are needed to draw a segment: with fewer, points - 2 would be negative
    // and the reads below would start before the first point. The upper limit keeps them within
    // the curve's parameters.
    const int points = std::clamp(static_cast<int>(preset->GetValue(d::kPointCount)), 2, d::kMaxPoints);
    // Points are stored as consecutive x, y values from kFirstPoint. With three points the upper
    // segment runs from offsets 2 and 3 (x1, y1) to offsets 4 and 5 (x2, y2).
    const double x1 = preset->GetValue(d::kFirstPoint + 2 * (points - 2));
    const double y1 = preset->GetValue(d::kFirstPoint + 2 * (points - 2) + 1);
    const double x2 = preset->GetValue(d::kFirstPoint + 2 * (points - 1));
    const double y2 = preset->GetValue(d::kFirstPoint + 2 * (points - 1) + 1);
    // Output dB per input dB along the upper segment. If the two points share an x, or are out of
    // order, slope 1 stands in, which avoids a division by zero and means no compression.
    const double slope = x2 > x1 ? (y2 - y1) / (x2 - x1) : 1.0;
    // A compressor's ratio is the inverse of its slope: 0.25 dB out per dB in is 4:1. Slopes
    // outside the open range 0 to 1 give 1:1.
    const double ratio = slope > 0.0 && slope < 1.0 ? 1.0 / slope : 1.0;
    // Where the segment, extended, meets the line output = input, solved from t = y1 + slope * (t
    // - x1). For a segment from (-20, -20) to (0, -10) the slope is 0.5 and the threshold (-20 +
    // 10) / 0.5 = -20 dB. At slope 1 or more the equation has no use here, so 0 dB is taken.
    const double threshold = slope < 1.0 ? (y1 - slope * x1) / (1.0 - slope) : 0.0;
    const double attack = preset->GetValue(d::kGainAttack);
    const double release = preset->GetValue(d::kGainRelease);
    const double lookahead = preset->GetValue(d::kLookahead);
    const double makeup = preset->GetValue(d::kMakeupGain);
    // The parameter is a switch held as a float, so it is split at the middle.
    const bool rms = preset->GetValue(d::kPeakRMS) >= 0.5f;
    const std::string detection = rms ? "RMS" : "peak";

    Pair p;
    p.component = "Dynamics Processing";
    // Text and controls use the same variables, but the text rounds to one decimal while the
    // plugin gets the full values.
    p.settings = "\"Classic Soft Knee\": " + Fixed1(ratio) + ":1 above about " + Fixed1(threshold) +
                 " dB with a soft knee, " + detection + " detection, " + Fixed1(lookahead) + " ms look-ahead, " +
                 Fixed1(attack) + " ms attack, " + Fixed1(release) + " ms release, +" + Fixed1(makeup) +
                 " dB make-up, channels unlinked. LSP compressor_stereo: threshold " + Fixed1(threshold) +
                 " dB, ratio " + Fixed1(ratio) + ", knee -6 dB, attack " + Fixed1(attack) + " ms, release " +
                 Fixed1(release) + " ms, " + (rms ? "RMS over 0.25 ms (our detector's time constant)" : "peak") +
                 ", " + Fixed1(lookahead) + " ms look-ahead, +" + Fixed1(makeup) +
                 " dB make-up, side chain from the middle signal.";
    p.ours = Ours("Dynamics", Create<Dynamics>(), Preset(kClassicSoftKnee));
    // Units differ between the controls: threshold, knee and make-up go in as factors through
    // Linear, the ratio as it is, and attack, release and look-ahead in milliseconds. scr is sent
    // in peak mode too, though the settings text mentions its 0.25 ms only for RMS.
    p.peers.push_back(Plugin(world, "LSP compressor_stereo", std::string(kLsp) + "compressor_stereo",
                             {{{"scm", rms ? 1.0f : 0.0f},
                               {"scs", 0.0f},
                               {"sla", static_cast<float>(lookahead)},
                               {"scr", 0.25f},
                               {"al", Linear(threshold)},
                               {"cr", static_cast<float>(ratio)},
                               {"kn", Linear(-6.0)},
                               {"at", static_cast<float>(attack)},
                               {"rt", static_cast<float>(release)},
                               {"mk", Linear(makeup)}}}));
    p.measure = Pair::kThdN;
    return p;
}

// ---------------------------------------------------------------------------
// Hard Limiter: ceiling -1 dB, +6 dB input boost, channels linked, and per
// peer the look-ahead and release both can take: LSP's release ends at
// 20 ms; x42 dpl's look-ahead is fixed at 64 samples (1.33 ms at 48 kHz).

std::function<void(kwc::AudioFilter&)> OurLimiter(float lookAheadMs, float releaseMs) {
    // Captures both times by value, as the function is called after OurLimiter has returned.
    // Ceiling, boost and linking are fixed here so that the two limiter pairs differ in nothing
    // but look-ahead and release.
    return [=](kwc::AudioFilter& c) {
        SetValue(c, dsp::HardLimit::kCeiling, -1.0f);
        SetValue(c, dsp::HardLimit::kInputBoost, 6.0f);
        SetValue(c, dsp::HardLimit::kLookAhead, lookAheadMs);
        SetValue(c, dsp::HardLimit::kRelease, releaseMs);
        SetValue(c, dsp::HardLimit::kLinkChannels, 1.0f);
    };
}

// The pair with the longer look-ahead. Its 20 ms release is the longest the peer takes, so our
// side is brought down to it.
Pair LimiterLspPair(Lv2World& world) {
    Pair p;
    p.component = "Hard Limiter (5 ms look-ahead)";
    p.settings = "ceiling -1 dB, +6 dB input boost, 5 ms look-ahead, 20 ms release, linked channels. LSP "
                 "limiter_stereo: threshold -1 dB, input gain +6 dB, look-ahead 5 ms, attack 5 ms, release 20 ms, "
                 "Herm Thin mode, no gain boost, no automatic level regulation, no oversampling or dither, 100 % "
                 "stereo link.";
    p.ours = Ours("Hard Limiter", Create<HardLimiter>(), OurLimiter(5.0f, 20.0f));
    // Boost and threshold are converted to factors; the times stay in milliseconds. The controls
    // for level regulation, gain boost, oversampling and dither are set to 0 explicitly, since
    // each would add processing our side isn't asked for.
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

// The pair with the peer's fixed look-ahead: there is no control for it on the x42 side, so ours
// is the one that adapts.
Pair LimiterDplPair(Lv2World& world) {
    Pair p;
    p.component = "Hard Limiter (1.33 ms look-ahead)";
    p.settings = "ceiling -1 dB, +6 dB input boost, 1.33 ms look-ahead (64 samples), 150 ms release (the default "
                 "preset's), linked channels. x42 dpl: threshold -1 dB, input gain +6 dB, release 150 ms, no "
                 "true-peak mode; its look-ahead is 64 samples.";
    // 64 samples divided by 48 samples per millisecond is 1.333 ms. The figure assumes 48 kHz; at
    // another rate the same time would no longer be 64 samples.
    p.ours = Ours("Hard Limiter", Create<HardLimiter>(), OurLimiter(64.0f / 48.0f, 150.0f));
    // Here gain and threshold are in decibels and the release is in seconds, so 0.15 matches our
    // 150 ms. Values can't be copied over from the LSP limiter.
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
// Order matters: the fil4 pair takes the first four rows and replaces the fifth with a high shelf.
// Our settings, the peers' controls and the designed response all read this one table.
constexpr Bell kBells[] = {{80.0f, 4.0f, 0.9f}, {300.0f, -3.0f, 1.5f}, {1200.0f, 2.5f, 1.0f},
                           {3500.0f, -4.0f, 2.0f}, {8000.0f, 3.0f, 1.2f}};
// Must equal the number of rows in kBells, as the loops for the LSP peer and the design index the
// table up to it.
constexpr int kBellCount = 5;
// The shelf's frequency and gain are shared by our settings, fil4's controls and the design, so
// one edit moves all three.
constexpr float kHighShelfHz = 10000.0f;
constexpr float kHighShelfDb = 3.0f;

// Our equalizer with the first `bells` bells, the shelves off (or the high
// shelf on), the pass filters off, Q as the band width.
std::function<void(kwc::AudioFilter&)> OurEqualizer(int bells, bool highShelf) {
    // Writes all the parameters the comparison depends on instead of trusting the defaults. The
    // two arguments must be the same as those given to Design for the pair, or the response would
    // be compared with a different curve.
    return [bells, highShelf](kwc::AudioFilter& c) {
        using K = dsp::Parametric;
        SetValue(c, K::kConstantQ, 1.0f);
        SetValue(c, K::kLowShelfEnable, 0.0f);
        SetValue(c, K::kHighShelfEnable, highShelf ? 1.0f : 0.0f);
        SetValue(c, K::kHighShelfOrder, 1.0f);
        // Frequency and gain are written even when the shelf is off; the enable switch above
        // decides whether it counts.
        SetValue(c, K::kHighShelfFrequency, kHighShelfHz);
        SetValue(c, K::kHighShelfGain, kHighShelfDb);
        SetValue(c, K::kHighPassEnable, 0.0f);
        SetValue(c, K::kLowPassEnable, 0.0f);
        SetValue(c, K::kMasterGain, 0.0f);
        // Goes over all bands, not just the requested ones, so the rest are switched off
        // explicitly. Since the frequency and Q of an unused band are also read from kBells, the
        // table needs a row for each of the kBandCount bands.
        for (int b = 0; b < K::kBandCount; ++b) {
            const bool on = b < bells;
            // A band's parameters lie four apart from those of the next, so band 2 has its enable
            // switch at kBandEnable + 8. The same stride holds for frequency, Q and gain.
            SetValue(c, K::kBandEnable + 4 * b, on ? 1.0f : 0.0f);
            SetValue(c, K::kBandFrequency + 4 * b, kBells[b].hz);
            SetValue(c, K::kBandQ + 4 * b, kBells[b].q);
            // An unused band gets 0 dB as well as being disabled, so the fourth bell's row still
            // describes a flat band when it isn't asked for.
            SetValue(c, K::kBandGain + 4 * b, on ? kBells[b].db : 0.0f);
        }
        SetValue(c, K::kBypass, 0.0f);
    };
}

// The target for the response measurement: the wanted sections themselves, independent of how
// either side realises them. The caller keeps bells within kBellCount.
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
        // This plugin numbers its filters from 0, so the suffix is the table index itself; fil4
        // below starts at 1.
        const std::string n = std::to_string(b);
        // Filter type 1 is the bell (the notch pair uses 6), mode 6 is APO (DR) and slope 0 is x1.
        // Filters 5 to 15 aren't written here.
        lsp.controls.push_back({"ft_" + n, 1.0f});
        lsp.controls.push_back({"fm_" + n, 6.0f});
        lsp.controls.push_back({"s_" + n, 0.0f});
        lsp.controls.push_back({"f_" + n, kBells[b].hz});
        // The table is in decibels and this control takes a factor: +4 dB becomes about 1.585, -3
        // dB about 0.708.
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
    // With x as the hyperbolic cosine of N * ln 2, the logarithm on the next line is its inverse.
    // q must not be 0; for positive q, x stays above 1, so the square root is real.
    const double x = 1.0 + 1.0 / (2.0 * q * q);
    // Q 1 gives x = 1.5 and log2(1.5 + 1.118) = 1.388 octaves; Q 2 gives about 0.714. A higher Q
    // means a narrower band.
    return static_cast<float>(std::log2(x + std::sqrt(x * x - 1.0)));
}

Pair EqualizerFil4Pair(Lv2World& world) {
    Pair p;
    p.component = "Parametric Equalizer (4 bells + high shelf)";
    p.settings = "the first four bells above and a second-order high shelf at 10 kHz +3 dB. x42 fil4: the same "
                 "four bells (its bandwidth control at a third of the octave bandwidth, which fits them best), its "
                 "high shelf at 10 kHz +3 dB, low shelf and pass filters off.";
    // Four bells and the shelf, the same arguments as in the Design call below.
    p.ours = Ours("Parametric Equalizer", Create<ParametricEQ>(), OurEqualizer(4, true));
    PluginSettings fil4;
    // The sections are switched one by one: pass filters and low shelf off, high shelf on with the
    // shared frequency and gain.
    fil4.controls = {{"HighPass", 0.0f}, {"LowPass", 0.0f}, {"LSsec", 0.0f}, {"HSsec", 1.0f},
                     {"HSfreq", kHighShelfHz}, {"HSgain", kHighShelfDb}, {"HSq", 1.0f}};
    for (int b = 0; b < 4; ++b) {
        const std::string n = std::to_string(b + 1);
        fil4.controls.push_back({"sec" + n, 1.0f});
        fil4.controls.push_back({"freq" + n, kBells[b].hz});
        // For the third bell, Q 1 is 1.388 octaves, and a third of that, about 0.463, is sent.
        fil4.controls.push_back({"q" + n, OctavesForQ(kBells[b].q) / 3.0f});
        fil4.controls.push_back({"gain" + n, kBells[b].db});
    }
    p.peers.push_back(Plugin(world, "x42 fil4", "http://gareus.org/oss/lv2/fil4#stereo", fil4));
    p.measure = Pair::kResponse;
    p.design = Design(4, true);
    return p;
}

// ---------------------------------------------------------------------------
// Notch Filter: 60 Hz hum and its next five harmonics, six notches of -96 dB
// with one section each at the sections' sharpest Q (the settings of
// bench/notch_vs_sox.cpp). LSP's notches are the cookbook's, as deep as a
// notch goes, at the same frequencies and Q: of its filter modes and of Q
// from 15 to 60, APO (DR) at Q 30 comes nearest the designed response.

constexpr float kHum = 60.0f;
// Applies to our gains and to the design. The peer gets no depth, because its notch has no gain to
// match.
constexpr float kNotchDepthDb = -96.0f;

Pair NotchLspPair(Lv2World& world) {
    // One constant feeds both the peer's q controls and the design. The settings text names Q 30
    // as a literal, so it must be updated by hand if the constant changes.
    const float q = static_cast<float>(dsp::FilterSection::kSharpestQ);
    Pair p;
    p.component = "Notch Filter (60 Hz and 5 harmonics)";
    p.settings = "six notches at 60, 120, 180, 240, 300 and 360 Hz, -96 dB each, Notch Width 0 (one section a "
                 "notch, Q 30), Ultra Quiet off. LSP para_equalizer_x16_stereo: IIR mode, six Notch filters in "
                 "APO (DR) mode (the audio-EQ cookbook notch) at the same frequencies, Q 30, slope x1, the other "
                 "ten filters off.";
    p.ours = Ours("Notch Filter", Create<Notch>(), [](kwc::AudioFilter& c) {
        SetValue(c, Notch::kNotchWidth, 0.0f);
        SetValue(c, Notch::kAmplifyAll, 0.0f);
        SetValue(c, Notch::kUltraQuiet, 0.0f);
        // Frequency, gain and enable each form a consecutive run of parameters, one per notch,
        // hence the plain + k instead of the equalizer's stride of four.
        for (int k = 0; k < Notch::kNotches; ++k) {
            // k + 1 makes the first notch the hum itself: 60, 120, up to 360 Hz for the sixth.
            SetValue(c, Notch::kFrequency1 + k, kHum * static_cast<float>(k + 1));
            SetValue(c, Notch::kGain1 + k, kNotchDepthDb);
            SetValue(c, Notch::kEnable1 + k, 1.0f);
        }
    });
    PluginSettings lsp;
    lsp.controls.push_back({"mode", 0.0f});
    for (int k = 0; k < Notch::kNotches; ++k) {
        const std::string n = std::to_string(k);
        // Type 6 selects the notch, where the bell pair sends 1. No g_ control follows, unlike for
        // the bells.
        lsp.controls.push_back({"ft_" + n, 6.0f});
        lsp.controls.push_back({"fm_" + n, 6.0f});
        lsp.controls.push_back({"s_" + n, 0.0f});
        lsp.controls.push_back({"f_" + n, kHum * static_cast<float>(k + 1)});
        lsp.controls.push_back({"q_" + n, q});
    }
    p.peers.push_back(Plugin(world, "LSP para_equalizer_x16_stereo", std::string(kLsp) + "para_equalizer_x16_stereo",
                             lsp));
    p.measure = Pair::kResponse;
    // Design builds bells and a shelf from the equalizer's table, so the notches are listed here,
    // with the same frequencies and Q as both sides were given.
    for (int k = 0; k < Notch::kNotches; ++k)
        p.design.push_back({Section::kNotch, kHum * (k + 1.0), kNotchDepthDb, q});
    return p;
}

// ---------------------------------------------------------------------------
// Echo: 375 ms left, 250 ms right, 50 % feedback, 50 % echo level, no
// bounce, flat equalizer.

enum EchoIndex : int {
    // Parameter numbers of Echo as used by SetValue below; they must follow the component's own
    // parameter order, since a shifted number would silently set something else.
    kEchoDelayLeft = 0,
    kEchoDelayRight = 1,
    kEchoFeedbackLeft = 2,
    kEchoFeedbackRight = 3,
    kEchoLevelLeft = 4,
    kEchoLevelRight = 5,
    kEchoFirstBand = 6,
    // A count, not an index: the bands take 6 to 13, right up to the lock at 14.
    kEchoBands = 8,
    kEchoLock = 14,
    kEchoBounce = 15,
};

// Leaves the Pair's measure and design at their defaults, as the chorus pair does. Units differ on
// the three sides: ours takes milliseconds and percent, Calf milliseconds and factors, LSP seconds
// and factors.
Pair EchoPair(Lv2World& world) {
    Pair p;
    p.component = "Echo";
    p.settings = "375 ms left, 250 ms right, 50 % feedback, 50 % echo level, no bounce, flat equalizer, dry signal "
                 "at unity. Calf VintageDelay: timing in ms, 500 ms over 4 subdivisions, 3 of them left and 2 right, "
                 "feedback 0.5, wet 0.5, dry 1, stereo mix, plain medium (no tape filtering). LSP art_delay_stereo: "
                 "two delay lines, 375 ms on the left and 250 ms on the right, each feeding back into itself at 0.5 "
                 "and heard at 0.5, dry at unity.";
    p.ours = Ours("Echo", Create<Echo>(), [](kwc::AudioFilter& c) {
        // Lock and bounce are cleared before the two sides receive their different delays.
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
    // One subdivision is 500 / 4 = 125 ms, so 3 of them give the left side's 375 ms and 2 the
    // right side's 250 ms.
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
    // Controls without a number belong to the whole plugin and are left at unity, so the 0.5 set
    // per line decides the level. The global fbg is a different control from fbg0 and fbg1.
    art.controls = {{"dmax", 1.0f}, {"dry", 1.0f}, {"wet", 1.0f}, {"fb", 1.0f}, {"fbg", 1.0f}};
    const struct {
        const char* n;
        float seconds, pan;
    } lines[] = {{"0", 0.375f, -100.0f}, {"1", 0.25f, 100.0f}};
    // The line's time goes to both dadd and fbadd, so repeats return at the same spacing as the
    // first echo. dg and fbg at 0.5 correspond to our 50 % level and 50 % feedback.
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

// ---------------------------------------------------------------------------
// Chorus: four voices whose delays wander over about 0 to 10 ms at 0.5 Hz,
// no feedback, no level wobble, dry and wet at half level. Calf's voices
// swing on sine LFOs (ours on low-pass filtered noise), its wet signal passes
// a two-peak band filter that cannot be switched off (set to its widest),
// and it spaces its voices by phase where ours are offset in time.

Pair ChorusPair(Lv2World& world) {
    using enum chorus::Parameter;
    Pair p;
    p.component = "Chorus (4 voices)";
    p.settings = "four voices, Delay Time 10 ms (each voice's delay wanders over about 0 to 10 ms), Delay Rate "
                 "0.5 Hz, Spread 2 ms, no feedback, no level wobble (Modulation Depth 0 dB), stereo field 100 %, "
                 "dry 50 %, wet 50 %, cubic interpolation, no binaural cues, inputs not averaged. Calf "
                 "MultiChorus: 4 voices, minimum delay 0.1 ms, modulation depth 10 ms, rate 0.5 Hz, stereo phase "
                 "180 degrees, 90 degrees between voices, overlap 0.75, amount 0.5, dry 0.5. Not matched: its "
                 "voices swing on sines where ours wander on filtered noise, and its wet signal passes its "
                 "two-peak band filter (100 Hz and 5 kHz at its widest Q, 0.125), which has no off switch.";
    // Each control that could add something the peer lacks, such as feedback, level wobble or
    // binaural cues, is set to 0 here. Dry and wet at 50 % match the peer's dry and amount of 0.5.
    p.ours = Ours("Chorus", Create<Chorus>(), [](kwc::AudioFilter& c) {
        c.SetParameter(kVoices, 4.0f);
        SetValue(c, kDelayTime, 10.0f);
        SetValue(c, kDelayRate, 0.5f);
        SetValue(c, kSpread, 2.0f);
        SetValue(c, kFeedback, 0.0f);
        SetValue(c, kModulationDepth, 0.0f);
        SetValue(c, kStereoField, 100.0f);
        SetValue(c, kDryLevel, 50.0f);
        SetValue(c, kWetLevel, 50.0f);
        SetValue(c, kAverageInputs, 0.0f);
        SetValue(c, kBinauralCues, 0.0f);
        SetValue(c, kHighestQuality, 0.0f);
    });
    // freq, freq2 and q set the band filter to its widest, to colour the wet signal as little as
    // it allows. The 90 degrees of vphase spread four voices evenly over one LFO cycle.
    p.peers.push_back(Plugin(world, "Calf MultiChorus", "http://calf.sourceforge.net/plugins/MultiChorus",
                             {{{"voices", 4.0f},
                               {"min_delay", 0.1f},
                               {"mod_depth", 10.0f},
                               {"mod_rate", 0.5f},
                               {"stereo", 180.0f},
                               {"vphase", 90.0f},
                               {"overlap", 0.75f},
                               {"amount", 0.5f},
                               {"dry", 0.5f},
                               {"freq", 100.0f},
                               {"freq2", 5000.0f},
                               {"q", 0.125f},
                               {"level_in", 1.0f},
                               {"level_out", 1.0f},
                               {"on", 1.0f}}}));
    return p;
}

} // namespace

// Builders run in the order written, which is also the order of the result. Lv2Instance holds a
// pointer to its Lv2World, so the world must outlive whatever instances are created from it for
// these pairs.
std::vector<Pair> MakePairs(Lv2World& world) {
    std::vector<Pair> pairs = {AmplifyPair(world),      DynamicsPair(world),      LimiterLspPair(world),
                               LimiterDplPair(world),   EqualizerLspPair(world),  EqualizerFil4Pair(world),
                               NotchLspPair(world),     EchoPair(world),          ChorusPair(world)};
    // The convolution pairs come last, and each is moved into the list to spare a copy of its
    // functions, peers and texts.
    for (Pair& p : ConvolutionPairs(world)) pairs.push_back(std::move(p));
    return pairs;
}

} // namespace kwcrace
