#pragma once
// Drives a volume envelope over a selection the way the host does, and reads
// its gain off the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "components/amplitude/VolumeEnvelope.h"
#include "support/ComponentHarness.h"
#include "zorcore/PropList.h"

namespace kwc {
inline void PrintTo(const LogicalKeyframe& k, std::ostream* os) { *os << "(" << k.position << ", " << k.value << ")"; }
} // namespace kwc

namespace kwctest {

constexpr float kEnvelopeRate = 48000.0f;

// A fresh envelope with the host's usual setup for a selection.
template <class Envelope>
boost::intrusive_ptr<Envelope> MakeEnvelope(double selectionLeft, double duration, int channels = 2) {
    boost::intrusive_ptr<Envelope> e(new Envelope);
    e->SetSampleRate(kEnvelopeRate);
    if (channels != 2) {
        EXPECT_TRUE(Configure(*e, channels));
    }
    e->SetBlockSize(4096);
    e->SetSelectionLeft(selectionLeft);
    e->SetCurrentDuration(duration);
    e->Resume();
    return e;
}

// The gain the envelope applies to each of `frames` samples from `first`:
// a constant 1 through it, processed in blocks with each block's position set.
inline std::vector<float> MeasureGain(kwc::AudioFilter& envelope, std::int64_t first, std::size_t frames,
                                      int block = 512) {
    const Channels in(static_cast<std::size_t>(envelope.GetNumberOfInputChannels()), std::vector<float>(frames, 1.0f));
    const Channels out = ProcessBlocks(envelope, in, block, first);
    return out.empty() ? std::vector<float>() : out[0];
}

// The gain over the whole selection, its last sample (at position 1) included.
inline std::vector<float> SelectionGain(kwc::AudioFilter& envelope, int block = 512) {
    return MeasureGain(envelope, static_cast<std::int64_t>(envelope.GetSelectionLeft()),
                       static_cast<std::size_t>(envelope.GetCurrentDuration()) + 1, block);
}

// The sample index of a position in the selection, counted from its start.
inline std::size_t IndexOf(float position, double duration) {
    return static_cast<std::size_t>(std::floor(position * duration + 0.5));
}

// Custom settings (preset type 3) with the given parts.
inline kwc::PresetData EnvelopeSettings(std::optional<std::vector<float>> keyframes, std::optional<bool> splines = {},
                                        std::optional<float> defaultValue = {}, float version = 1.0f) {
    kwc::PresetData preset;
    preset.SetVersion(version);
    preset.SetPresetType(zoraudiofilterhost::kPresetTypeCustom);
    auto& list = preset.EnsureCustomDataSection();
    if (keyframes) list.SetFloatVector("LogicalKeyframes", *keyframes);
    if (splines) list.SetBool("Splines", *splines);
    if (defaultValue) list.SetFloat("DefaultValue", *defaultValue);
    return preset;
}

inline kwc::PresetData Saved(kwc::AudioFilter& envelope) {
    kwc::PresetData preset;
    EXPECT_TRUE(envelope.SaveSettings(preset));
    return preset;
}

inline std::vector<kwc::LogicalKeyframe> StoredKeyframes(kwc::AudioFilter& envelope) {
    std::vector<float> flat;
    const kwc::PresetData preset = Saved(envelope);
    if (preset.GetCustomDataSection()) preset.GetCustomDataSection()->GetFloatVector("LogicalKeyframes", flat);
    std::vector<kwc::LogicalKeyframe> keyframes;
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2) keyframes.emplace_back(flat[i], flat[i + 1]);
    return keyframes;
}

// (time, value) pairs of the envelope's curve.
inline std::vector<std::pair<std::int64_t, float>> CurvePoints(const kwc::components::VolumeEnvelope& envelope) {
    kwc::KeyframeSet set;
    envelope.GetKeyframes(set);
    std::vector<std::pair<std::int64_t, float>> points;
    for (const auto& k : set) points.emplace_back(k.time, k.value);
    return points;
}

} // namespace kwctest
