/*
 * Creates components, sets them up and runs whole signals through them in blocks, as a host would.
 * Parameter access converts between real units and the normalized values that the component
 * stores. Processing copies each block into scratch buffers, surrounds the call with guard checks
 * and collects the output, so the caller's input is never handed to the component itself.
 * Configure a component before processing, because the number of output channels is read once at
 * the start.
 */
#include "support/ComponentHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/MultiChannelComponentBase.h"
#include "support/Signals.h"
#include "zoraudiofilterhost/Registry.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwctest {

namespace {
constexpr int kGuardFrames = 16;
// An exactly repeatable value far outside normal sample levels, so an overwrite is unlikely to
// leave it unchanged.
constexpr float kGuardValue = 12345.678f;
} // namespace

kwc::AudioFilterPtr Create(const kwc::UTF16String& identifier) {
    return zoraudiofilterhost::utility::CreateAudioFilter(identifier);
}

void SetReal(kwc::AudioFilter& component, int index, float real) {
    component.SetParameterAutomated(index, component.GetParameterInfo(index)->ToNormalized(real));
}

float Real(const kwc::AudioFilter& component, int index) {
    return component.GetParameterInfo(index)->FromNormalized(component.GetParameter(index));
}

bool Configure(kwc::AudioFilter& component, int channels) {
    // Components with a known channel maximum are refused before any request is made, so their
    // present layout stays as it was.
    if (auto* base = dynamic_cast<kwc::components::MultiChannelComponentBase*>(&component))
        if (channels > base->GetMaxChannels()) return false;
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(channels);
    component.RequestIOConfiguration({layout}, {layout});
    return component.GetNumberOfInputChannels() == channels;
}

Channels ProcessBlocks(kwc::AudioFilter& component, const Channels& input, int block,
                       std::optional<std::int64_t> firstOffset) {
    const int inChannels = static_cast<int>(input.size());
    const int outChannels = component.GetNumberOfOutputChannels();
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    // Both sides get the larger channel count, so a component with more outputs than the given
    // inputs still finds valid, silent input buffers.
    const int bufferChannels = std::max(inChannels, outChannels);
    block = std::max(1, block);

    // The guard space comes on top of a full block, so the guards fit even when n equals `block`.
    std::vector<std::vector<float>> in(bufferChannels, std::vector<float>(block + kGuardFrames, kGuardValue));
    std::vector<std::vector<float>> out(bufferChannels, std::vector<float>(block + kGuardFrames, kGuardValue));
    std::vector<float*> inPointers(bufferChannels), outPointers(bufferChannels);
    for (int c = 0; c < bufferChannels; ++c) {
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    Channels result(outChannels, std::vector<float>(frames));
    for (std::size_t start = 0; start < frames; start += block) {
        // The last block may be short: 10 frames in blocks of 4 run as 4, 4 and 2.
        const int n = static_cast<int>(std::min<std::size_t>(block, frames - start));
        for (int c = 0; c < bufferChannels; ++c) {
            for (int i = 0; i < n; ++i) in[c][i] = c < inChannels ? input[c][start + i] : 0.0f;
            std::fill(out[c].begin(), out[c].begin() + n, 0.0f);
            // Guards right after this call's frames catch a component that
            // writes more frames than it was given.
            std::fill(in[c].begin() + n, in[c].begin() + n + kGuardFrames, kGuardValue);
            // Guards are laid again on every call, since a short last block puts them where the
            // samples of earlier blocks were.
            std::fill(out[c].begin() + n, out[c].begin() + n + kGuardFrames, kGuardValue);
        }
        if (firstOffset) component.SetCurrentOffset(*firstOffset + static_cast<std::int64_t>(start));
        component.Process(inPointers.data(), outPointers.data(), n);
        for (int c = 0; c < bufferChannels; ++c) {
            for (int g = 0; g < kGuardFrames; ++g) {
                if (out[c][n + g] != kGuardValue || in[c][n + g] != kGuardValue) {
                    ADD_FAILURE() << "Process wrote past the end of channel " << c << " (" << n << " frames)";
                    // Stops at the first damaged guard; this block and the later ones stay zero in
                    // the result.
                    return result;
                }
            }
        }
        for (int c = 0; c < outChannels; ++c) std::copy(out[c].begin(), out[c].begin() + n, result[c].begin() + start);
    }
    return result;
}

Channels Replicate(const std::vector<float>& signal, int channels) { return Channels(channels, signal); }

bool AllFinite(const Channels& channels) {
    // The inner call takes one channel's samples, so it picks the overload for a single vector and
    // does not recurse. No channels at all count as finite.
    return std::all_of(channels.begin(), channels.end(), [](const auto& c) { return kwctest::AllFinite(c); });
}

} // namespace kwctest
