/*
 * Produces binary files of raw 32-bit floats by letting a component save its settings and then
 * editing copies of the result. SavedFloats fetches the chunk as floats, and WriteSeed turns a
 * list back into bytes, optionally dropping some from the end. The damaged seeds start from one
 * saved chunk, so whatever is not edited stays as the component wrote it.
 */
#pragma once
// Seeds for the drawn-curve chunk targets: the chunks a component saves, and
// the same chunks cut short, with too many pairs, with values that are not
// numbers, out of range or out of order, saved at another rate and at none.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/Types.h"

namespace kwcfuzz {

using Floats = std::vector<float>;

// `cut` counts bytes, not floats, so a file can end inside a value; a cut larger than the data
// leaves an empty file.
inline void WriteSeed(const std::filesystem::path& folder, const std::string& name, const Floats& floats,
                      std::size_t cut = 0) {
    std::vector<std::uint8_t> bytes(floats.size() * 4);
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    bytes.resize(bytes.size() - std::min(cut, bytes.size()));
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

template <class Component>
Floats SavedFloats(Component& component) {
    kwc::PresetData preset;
    component.SaveChunkData(preset);
    Floats floats(preset.GetChunkData().size() / 4);
    std::memcpy(floats.data(), preset.GetChunkData().data(), floats.size() * 4);
    return floats;
}

// `countAt`: index of the pair-count float. `presets`: the component's
// factory presets (0 for none).
template <class Component>
void WriteCurveChunkSeeds(const std::filesystem::path& folder, std::size_t countAt, int presets) {
    std::filesystem::create_directories(folder);
    // The round at -1 leaves the component without a factory preset, so a default chunk is written
    // even when `presets` is 0.
    for (int preset = -1; preset < presets; ++preset) {
        boost::intrusive_ptr<Component> component(new Component);
        component->SetSampleRate(preset == 0 ? 44100.0f : 48000.0f);
        if (preset >= 0) component->SetFactoryPreset(preset);
        const std::string name = preset < 0 ? "saved-default" : "saved-preset-" + std::to_string(preset);
        WriteSeed(folder, name, SavedFloats(*component));
    }
    boost::intrusive_ptr<Component> component(new Component);
    component->SetSampleRate(48000.0f);
    if (presets > 0) component->SetFactoryPreset(presets - 1);
    const Floats saved = SavedFloats(*component);
    // Works on a fresh copy each time, so edits never add up. `at` must lie within the saved list.
    auto with = [&](std::size_t at, float v) {
        Floats f = saved;
        f[at] = v;
        return f;
    };
    const std::size_t firstX = countAt + 1;
    // Leaves countAt * 4 - 2 bytes, ending halfway through the float before the count: 34 bytes
    // when countAt is 9.
    WriteSeed(folder, "truncated-leading", saved, saved.size() * 4 - countAt * 4 + 2);
    // Five bytes remove the last Y and one byte of its X.
    WriteSeed(folder, "truncated-pairs", saved, 5);
    Floats trailing = saved;
    trailing.push_back(1.0f);
    // One byte of the added float is cut off again, leaving three stray bytes.
    WriteSeed(folder, "trailing-bytes", trailing, 1);
    Floats none(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(firstX));
    none[countAt] = 0.0f;
    WriteSeed(folder, "no-pairs", none);
    WriteSeed(folder, "count-129", with(countAt, 129.0f));
    WriteSeed(folder, "count-fraction", with(countAt, std::trunc(saved[countAt]) - 0.5f));
    WriteSeed(folder, "count-nan", with(countAt, NAN));
    WriteSeed(folder, "rate-zero", with(0, 0.0f));
    WriteSeed(folder, "rate-96k", with(0, 96000.0f));
    WriteSeed(folder, "rate-negative", with(0, -48000.0f));
    WriteSeed(folder, "rate-infinite", with(0, INFINITY));
    WriteSeed(folder, "leading-nan", with(1, NAN));
    WriteSeed(folder, "leading-above-one", with(2, 3.0f));
    WriteSeed(folder, "x-nan", with(firstX, NAN));
    WriteSeed(folder, "y-huge", with(firstX + 1, 1e30f));
    Floats backwards = saved;
    // Pairs are X then Y, so a distance of 2 swaps the first two X values and leaves their Y in
    // place. With fewer than two pairs the chunk stays as saved.
    if (saved[countAt] >= 2) std::swap(backwards[firstX], backwards[firstX + 2]);
    WriteSeed(folder, "x-out-of-order", backwards);
    Floats full(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(firstX));
    full[countAt] = 128.0f;
    // The last X is 0.5 * 127 / 128, about 0.496, so the curve never gets to X = 1.
    for (int k = 0; k < 128; ++k) full.insert(full.end(), {0.5f * static_cast<float>(k) / 128.0f, 0.5f});
    WriteSeed(folder, "full-never-at-nyquist", full);
}

} // namespace kwcfuzz
