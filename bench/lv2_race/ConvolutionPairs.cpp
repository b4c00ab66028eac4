// The convolution reverbs against the convolvers of LSP and x42: each peer
// is handed the very impulse our component convolves with, written to a WAV
// file, and everything but the convolution is off on every side (no dry
// signal, no pre-delay, no equalizer), so that the race is of convolution
// engines and the sound figures compare each output with the file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ImpulseFile.h"
#include "Pairs.h"
#include "components/reverb/FullReverb.h"
#include "components/reverb/Reverb.h"
#include "zorcore/Strings.h"

namespace kwcrace {

namespace {

using kwc::components::FullReverb;
using kwc::components::Reverb;

constexpr const char* kLspImpulseReverb = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo";
// The property the plugin maps for its first file (its .ttl names another,
// which it ignores).
constexpr const char* kLspFirstFile = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo/ports#ifn0";
constexpr const char* kConvoMonoToStereo = "http://gareus.org/oss/lv2/convoLV2#MonoToStereo";
constexpr const char* kConvoStereo = "http://gareus.org/oss/lv2/convoLV2#Stereo";
constexpr const char* kConvoImpulse = "http://gareus.org/oss/lv2/convoLV2#impulse";

// Planar channels of an interleaved impulse.
std::vector<std::vector<float>> Planar(const std::vector<float>& interleaved, int channels) {
    std::vector<std::vector<float>> planar(static_cast<std::size_t>(std::max(channels, 0)));
    for (std::size_t i = 0; i < interleaved.size() && channels > 0; ++i)
        planar[i % static_cast<std::size_t>(channels)].push_back(interleaved[i]);
    return planar;
}

std::string Seconds(int frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", frames / kRate);
    return text;
}

// How the file's channels feed the outputs: two channels, each output
// convolving the average of the inputs with its own; or four, true stereo,
// left to left, left to right, right to left and right to right (the order
// convoLV2 reads them in).
enum class Routing { kSummedInputs, kTrueStereo };

// LSP impulse_reverb_stereo with the file's tracks in its convolvers, one
// track each: summed, two convolvers fed the middle of the inputs, each heard
// on one side, the other two off; true stereo, all four, each fed its input
// and heard on its output. The dry signal, the pre-delays and the wet
// equalizer off; its FFT size stays at the default (32768).
Entrant LspImpulseReverb(Lv2World& world, const std::string& file, int impulseFrames, Routing routing) {
    PluginSettings lsp;
    lsp.controls = {{"fsel", 0.0f}, {"pd", 0.0f},   {"pl", -100.0f}, {"pr", 100.0f}, {"dry", 0.0f},
                    {"wet", 1.0f},  {"g_out", 1.0f}, {"ihc0", 0.0f},  {"itc0", 0.0f}, {"ifi0", 0.0f},
                    {"ifo0", 0.0f}, {"ils0", 0.0f},  {"irv0", 0.0f},  {"wpp", 0.0f},  {"lcm", 0.0f},
                    {"hcm", 0.0f}};
    const bool trueStereo = routing == Routing::kTrueStereo;
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        const bool used = trueStereo || k < 2;
        // Tracks 0 and 1 read the left input, 0 and 2 play on the left.
        const float input = !trueStereo ? 0.0f : (k < 2 ? -100.0f : 100.0f);
        const float output = k % 2 == 0 ? -100.0f : 100.0f;
        lsp.controls.insert(lsp.controls.end(), {{"cim" + n, input},
                                                 {"csf" + n, used ? 1.0f : 0.0f},
                                                 {"cst" + n, used ? static_cast<float>(k) : 0.0f},
                                                 {"mk" + n, 1.0f},
                                                 {"cam" + n, used ? 0.0f : 1.0f},
                                                 {"pd" + n, 0.0f},
                                                 {"com" + n, output}});
    }
    lsp.paths = {{kLspFirstFile, file}};
    lsp.flushFrames = impulseFrames + static_cast<int>(kRate);
    return Plugin(world, "LSP impulse_reverb_stereo", kLspImpulseReverb, lsp);
}

// x42 convoLV2: summed, the mono-to-stereo variant with a two-channel
// impulse on the average of the inputs; true stereo, the stereo variant with
// a four-channel impulse. It plays every impulse channel at half level
// (-6 dB, as it says when it loads one): its gain at +6.02 dB brings the
// file's own level back.
Entrant Convo(Lv2World& world, const std::string& file, int impulseFrames, Routing routing) {
    PluginSettings convo;
    const bool trueStereo = routing == Routing::kTrueStereo;
    convo.controls = {{"gain", static_cast<float>(20.0 * std::log10(2.0))}};
    convo.monoIn = !trueStereo;
    convo.paths = {{kConvoImpulse, file}};
    convo.flushFrames = impulseFrames + static_cast<int>(kRate);
    return Plugin(world, "x42 convoLV2", trueStereo ? kConvoStereo : kConvoMonoToStereo, convo);
}

// What one of our convolution reverbs convolves with, once it is resumed.
struct Convolver {
    std::string component; // the pair's name
    std::string settings;  // ours, in words
    std::string file;      // the WAV file's name
    Entrant ours;
    Routing routing = Routing::kSummedInputs;
    std::vector<std::vector<float>> channels; // the impulse, planar, as the file holds it
    int latency = 0;
};

// Per output, the response to the same click on both inputs: summed, the
// output's own channel; true stereo, the paths into it from both sides.
std::vector<std::vector<float>> ClickResponse(const Convolver& c) {
    if (c.routing == Routing::kSummedInputs || c.channels.size() != 4) return c.channels;
    std::vector<std::vector<float>> response = {c.channels[0], c.channels[1]};
    for (std::size_t i = 0; i < response[0].size(); ++i) {
        response[0][i] += c.channels[2][i];
        response[1][i] += c.channels[3][i];
    }
    return response;
}

// The pair of a convolver and both peers, all on the same impulse file.
Pair ConvolverPair(Lv2World& world, Convolver c) {
    const bool trueStereo = c.routing == Routing::kTrueStereo;
    const std::size_t expected = trueStereo ? 4 : 2;
    Pair p;
    p.component = c.component;
    p.ours = std::move(c.ours);
    p.measure = Pair::kImpulse;
    const int frames = c.channels.empty() ? 0 : static_cast<int>(c.channels[0].size());
    const std::string file = c.channels.size() == expected ? WriteImpulseFile(c.file, c.channels, kRate) : "";
    if (file.empty()) std::fprintf(stderr, "%s: its impulse could not be written\n", c.component.c_str());
    p.impulse = ClickResponse(c);
    const std::string routing =
        trueStereo ? "in four channels, true stereo: the paths left to left, left to right, right to left and right "
                     "to right"
                   : "in two channels, each output convolving the average of the inputs with its own channel";
    const std::string lsp =
        trueStereo ? "the file's four tracks in its four convolvers, each fed its input and panned to its output"
                   : "the file's two tracks in two convolvers, each fed the middle of the inputs and panned to its "
                     "side, the other two off";
    const std::string convo =
        std::string(trueStereo ? "Stereo: the file as its four-channel impulse"
                               : "MonoToStereo: the file as its two-channel impulse, on the average of the inputs "
                                 "(averaged by the race before each block)") +
        ", gain +6.02 dB (it plays every channel of an impulse 6 dB down)";
    p.settings = c.settings + "; the impulse is " + std::to_string(frames) + " frames (" + Seconds(frames) +
                 " s) " + routing + ". The peers load the same impulse as a 32-bit float WAV file. LSP impulse_reverb_stereo: " + lsp +
                 ", dry 0, wet 1, no pre-delay, no head or tail cut or fades, no wet equalizer, FFT size 32768 (its "
                 "default). x42 convoLV2 " + convo + ". Ours convolves a block as long as its FFT and answers " +
                 std::to_string(c.latency) + " frames (" + Seconds(c.latency) +
                 " s) late; both peers are zero-latency partitioned convolvers.";
    if (!file.empty()) {
        p.peers.push_back(LspImpulseReverb(world, file, frames, c.routing));
        p.peers.push_back(Convo(world, file, frames, c.routing));
    }
    return p;
}

// Reverb: a 2 s decay, the defaults otherwise, wet only, the inputs summed
// or true stereo (Sum Inputs off).
Convolver ReverbConvolver(Routing routing) {
    const bool sum = routing == Routing::kSummedInputs;
    const auto configure = [sum](kwc::AudioFilter& c) {
        SetValue(c, Reverb::kDecayTime, 2000.0f);
        SetValue(c, Reverb::kDryOutputLevel, 0.0f);
        SetValue(c, Reverb::kWetOutputLevel, 100.0f);
        SetValue(c, Reverb::kSumInputs, sum ? 1.0f : 0.0f);
    };
    Convolver c;
    c.component = sum ? "Reverb (2 s decay)" : "Reverb (2 s decay, true stereo)";
    c.settings = std::string("the impulse Reverb synthesizes for a 2 s decay (its defaults otherwise, Sum Inputs ") +
                 (sum ? "on" : "off") + "), wet 100 %, dry 0 %";
    c.file = sum ? "reverb" : "reverb-true-stereo";
    c.routing = routing;
    c.ours = Ours("Reverb", [] { return ComponentPtr(new Reverb); }, configure);
    boost::intrusive_ptr<Reverb> reference(new Reverb);
    reference->SetSampleRate(static_cast<float>(kRate));
    configure(*reference);
    reference->Resume();
    c.channels = Planar(reference->GetImpulse(), reference->GetImpulseChannels());
    // Ours holds the true-stereo paths as left to left, right to right, left
    // to right, right to left.
    if (!sum && c.channels.size() == 4) c.channels = {c.channels[0], c.channels[2], c.channels[3], c.channels[1]};
    c.latency = reference->GetInitialDelay();
    reference->Suspend();
    return c;
}

// Full Reverb: its "Great Hall" preset (Sum Inputs on), the dry signal off.
// What it convolves with is its early reflections at half their level
// setting plus its tail at its own, per channel.
Convolver FullReverbConvolver() {
    const auto configure = [](kwc::AudioFilter& c) {
        for (int i = 0; i < c.GetNumFactoryPresets(); ++i)
            if (zorcore::ToUTF8(c.GetFactoryPresetName(i)) == "Great Hall") c.SetFactoryPreset(i);
        SetValue(c, FullReverb::kDryLevel, 0.0f);
    };
    Convolver c;
    c.component = "Full Reverb (Great Hall)";
    c.settings = "the impulse Full Reverb calculates for its \"Great Hall\" preset (Sum Inputs on), its early "
                 "reflections and tail at the preset's levels, the dry signal off";
    c.file = "full-reverb";
    c.ours = Ours("Full Reverb", [] { return ComponentPtr(new FullReverb); }, configure);
    boost::intrusive_ptr<FullReverb> reference(new FullReverb);
    reference->SetSampleRate(static_cast<float>(kRate));
    configure(*reference);
    reference->Resume();
    const auto percent = [&](int index) {
        return reference->GetParameterInfo(index)->FromNormalized(reference->GetParameter(index)) / 100.0f;
    };
    const float early = percent(FullReverb::kEarlyLevel) * 0.5f;
    const float tail = percent(FullReverb::kReverbLevel);
    std::vector<float> mixed = reference->GetReverbImpulse();
    const std::vector<float>& reflections = reference->GetEarlyImpulse();
    for (std::size_t i = 0; i < mixed.size() && i < reflections.size(); ++i)
        mixed[i] = early * reflections[i] + tail * mixed[i];
    c.channels = Planar(mixed, reference->GetImpulseChannels());
    c.latency = reference->GetInitialDelay();
    reference->Suspend();
    return c;
}

} // namespace

std::vector<Pair> ConvolutionPairs(Lv2World& world) {
    return {ConvolverPair(world, ReverbConvolver(Routing::kSummedInputs)),
            ConvolverPair(world, ReverbConvolver(Routing::kTrueStereo)),
            ConvolverPair(world, FullReverbConvolver())};
}

} // namespace kwcrace
