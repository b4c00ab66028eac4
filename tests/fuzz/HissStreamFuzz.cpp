// Arbitrary bytes as Hiss Reduction's variable-length parameter list: the
// first byte picks 1 to 6 channels, the rest are little-endian floats loaded
// through LoadParams (which walks the writing stream).
//
// Invariants, for every input:
// - nothing undefined happens and no exception leaves the component;
// - every curve has at most 4096 points;
// - a block processed afterwards is finite;
// - the list the component then saves loads into a fresh component and saves
//   back bit for bit.
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "components/restoration/HissReduction.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::HissReduction;
using HissPtr = boost::intrusive_ptr<HissReduction>;

HissPtr Make(int channels) {
    HissPtr component(new HissReduction);
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(channels);
    component->RequestIOConfiguration({layout}, {layout});
    component->SetSampleRate(48000.0f);
    component->Resume();
    return component;
}

bool Load(HissReduction& component, const std::vector<float>& list) {
    kwc::PresetData preset;
    preset.SetParamList(list);
    return component.LoadParams(preset);
}

std::vector<float> Saved(HissReduction& component) {
    std::vector<float> list;
    component.SaveParams(list);
    return list;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int channels = 1 + data[0] % 6;
    std::vector<float> list((size - 1) / 4);
    if (!list.empty()) std::memcpy(list.data(), data + 1, list.size() * 4);

    HissPtr component = Make(channels);
    KWC_FUZZ_CHECK(Load(*component, list));
    const auto holder = component->GetHissParam();
    for (int c = 0; c < channels; ++c)
        KWC_FUZZ_CHECK(holder->GetNumControlPoints(c) <= HissReduction::kMaxStreamPoints);

    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(channels), std::vector<float>(256, 0.1f));
    std::vector<float*> io;
    for (auto& b : buffers) io.push_back(b.data());
    component->Process(io.data(), io.data(), 256);
    for (const auto& b : buffers)
        for (float x : b) KWC_FUZZ_CHECK(std::isfinite(x));
    std::vector<double> curve;
    holder->GetCurveData(0, 1, curve);
    KWC_FUZZ_CHECK(curve.size() == 1);

    const std::vector<float> saved = Saved(*component);
    HissPtr fresh = Make(channels);
    KWC_FUZZ_CHECK(Load(*fresh, saved));
    KWC_FUZZ_CHECK(SameBits(Saved(*fresh), saved));
    return 0;
}
