#include "Render.h"

#include <algorithm>

#include "framework/MultiChannelComponentBase.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwchost {

bool ConfigureBuses(kwc::AudioFilter& component, int channels, std::string& error) {
    if (auto* base = dynamic_cast<kwc::components::MultiChannelComponentBase*>(&component)) {
        if (channels > base->GetMaxChannels()) {
            error = "the component takes at most " + std::to_string(base->GetMaxChannels()) + " channels, the input has " +
                    std::to_string(channels);
            return false;
        }
    }
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(channels);
    component.RequestIOConfiguration({layout}, {layout});
    if (component.GetNumberOfInputChannels() != channels) {
        error = "the component does not accept " + std::to_string(channels) + " input channel(s); it takes " +
                std::to_string(component.GetNumberOfInputChannels());
        return false;
    }
    return true;
}

void RenderRealtime(kwc::AudioFilter& component, const AudioBuffer& input, AudioBuffer& output, int blockFrames,
                    const ProgressCallback& progress) {
    const int inChannels = input.ChannelCount();
    const int outChannels = component.GetNumberOfOutputChannels();
    const std::int64_t frames = input.FrameCount();
    blockFrames = std::max(1, blockFrames);

    component.SetSampleRate(static_cast<float>(input.sampleRate));
    component.SetBlockSize(blockFrames);
    component.SetSelectionLeft(0.0);
    component.SetCurrentDuration(static_cast<double>(frames));
    component.Resume();
    const std::int64_t delay = std::max(0, component.GetInitialDelay());

    output.sampleRate = input.sampleRate;
    output.channels.assign(static_cast<std::size_t>(outChannels), std::vector<float>(static_cast<std::size_t>(frames)));

    // Planar block buffers; the tail beyond the input is silence that flushes
    // out the component's latency.
    const int bufferChannels = std::max(inChannels, outChannels);
    std::vector<std::vector<float>> in(bufferChannels, std::vector<float>(blockFrames)),
        out(bufferChannels, std::vector<float>(blockFrames));
    std::vector<float*> inPointers(bufferChannels), outPointers(bufferChannels);
    for (int c = 0; c < bufferChannels; ++c) {
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }

    const std::int64_t total = frames + delay;
    for (std::int64_t start = 0; start < total; start += blockFrames) {
        const int n = static_cast<int>(std::min<std::int64_t>(blockFrames, total - start));
        for (int c = 0; c < bufferChannels; ++c) {
            for (int i = 0; i < n; ++i) {
                const std::int64_t at = start + i;
                in[c][i] = (c < inChannels && at < frames) ? input.channels[c][static_cast<std::size_t>(at)] : 0.0f;
            }
            std::fill(out[c].begin(), out[c].begin() + n, 0.0f);
        }
        component.SetCurrentOffset(start);
        component.Process(inPointers.data(), outPointers.data(), n);
        for (int c = 0; c < outChannels; ++c)
            for (int i = 0; i < n; ++i) {
                const std::int64_t at = start + i - delay;
                if (at >= 0 && at < frames) output.channels[c][static_cast<std::size_t>(at)] = out[c][i];
            }
        if (progress) progress(static_cast<double>(std::min(start + n, total)) / static_cast<double>(total));
    }
    component.Suspend();
}

} // namespace kwchost
