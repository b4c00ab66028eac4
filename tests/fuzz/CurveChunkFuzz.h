#pragma once
// Arbitrary bytes as the settings chunk of a component that saves a drawn
// curve (32-bit floats: the sample rate, the control values, a pair count,
// the pairs).
//
// Invariants, for every input:
// - nothing is read beyond the chunk and nothing undefined happens (ASan,
//   UBSan);
// - fewer bytes than the leading fields always answer false;
// - a refused chunk answers false and changes nothing: the settings save as
//   before, Lock stays off, the reported delay stays;
// - an accepted chunk leaves every parameter finite and within 0 .. 1, 1 to
//   128 pairs of which the last ends at Nyquist (X = 1), settings that save,
//   load into a fresh component and save again unchanged, and a filter whose
//   output stays finite.
#include <cmath>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "framework/Types.h"

namespace kwcfuzz {

template <class Component>
std::vector<std::uint8_t> SavedChunk(Component& component) {
    kwc::PresetData preset;
    KWC_FUZZ_CHECK(component.SaveChunkData(preset));
    return preset.GetChunkData();
}

template <class Component>
boost::intrusive_ptr<Component> Prepared(void (*setUp)(Component&)) {
    boost::intrusive_ptr<Component> component(new Component);
    component->SetSampleRate(48000.0f);
    setUp(*component);
    return component;
}

// `leadingBytes`: the rate, the control values and the pair count.
template <class Component>
void FuzzCurveChunk(const std::uint8_t* data, std::size_t size, std::size_t leadingBytes,
                    void (*setUp)(Component&)) {
    auto component = Prepared<Component>(setUp);
    const std::vector<std::uint8_t> before = SavedChunk(*component);
    const int delay = component->GetInitialDelay();

    kwc::PresetData preset;
    preset.SetPresetType(1);
    preset.SetVersion(1.0f);
    preset.SetChunkData(data, size);
    const bool loaded = component->LoadChunkData(preset);
    KWC_FUZZ_CHECK(component->GetParameter(Component::kLock) == 0.0f);
    if (size < leadingBytes) KWC_FUZZ_CHECK(!loaded);
    if (!loaded) {
        KWC_FUZZ_CHECK(SavedChunk(*component) == before);
        KWC_FUZZ_CHECK(component->GetInitialDelay() == delay);
        return;
    }
    for (int i = 0; i < component->GetParameterCount(); ++i) {
        const float v = component->GetParameter(i);
        KWC_FUZZ_CHECK(std::isfinite(v) && v >= 0.0f && v <= 1.0f);
    }
    const std::vector<std::uint8_t> after = SavedChunk(*component);
    KWC_FUZZ_CHECK(after.size() >= leadingBytes + 8 && after.size() <= leadingBytes + 8 * 128);
    const std::size_t pairs = (after.size() - leadingBytes) / 8;
    KWC_FUZZ_CHECK(component->GetParameter(Component::kFirstX + 2 * static_cast<int>(pairs - 1)) == 1.0f);

    auto fresh = Prepared<Component>(setUp);
    kwc::PresetData again;
    again.SetChunkData(after.data(), after.size());
    KWC_FUZZ_CHECK(fresh->LoadChunkData(again));
    KWC_FUZZ_CHECK(SavedChunk(*fresh) == after);

    component->Resume();
    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    left[3] = 1.0f;
    float* in[2] = {left.data(), right.data()};
    std::vector<float> outLeft(512), outRight(512);
    float* out[2] = {outLeft.data(), outRight.data()};
    for (int block = 0; block < 4; ++block) {
        component->Process(in, out, 512);
        for (int i = 0; i < 512; ++i) KWC_FUZZ_CHECK(std::isfinite(outLeft[i]) && std::isfinite(outRight[i]));
    }
}

} // namespace kwcfuzz
