#pragma once
// Real speech for the tests that judge speech processing: espeak-ng (the
// Debian package of that name) reads a text aloud at test time.
#include <optional>
#include <string>
#include <vector>

namespace kwctest {

struct Speech {
    std::vector<float> samples; // mono
    double sampleRate = 0.0;
};

// Whether the espeak-ng command can be run at all.
bool SpeechSynthesizerInstalled();

// `text` read aloud; empty when the synthesizer failed or gave no audio.
std::optional<Speech> SynthesizeSpeech(const std::string& text);

} // namespace kwctest
