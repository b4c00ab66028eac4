/*
 * Builds the racers. Each factory returns a name and a maker; the maker creates a component, a
 * plugin or a gain loop, finishes all its setup, and wraps it behind the same Process and Latency
 * calls. A plugin maker checks port counts and control names, then, if files are set, drives audio
 * through the new contender until it sounds and flushes it with silence. Plugin makers hold the
 * world by reference, so it must outlive both them and the contenders they make.
 */
#include "Contender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace kwcrace {

namespace {

class ComponentContender final : public Contender {
public:
    explicit ComponentContender(ComponentPtr component) : component_(std::move(component)) {}
    void Process(const float* const* in, float* const* out, int frames) override {
        // The component takes non-const channel pointers, hence the casts; that `in` stays
        // unwritten rests on the component itself.
        float* ins[kChannels] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outs[kChannels] = {out[0], out[1]};
        component_->Process(ins, outs, frames);
    }
    int Latency() const override { return component_->GetInitialDelay(); }

private:
    ComponentPtr component_;
};

// Runs in one of three ways: a single instance on the averaged input, a single instance on both
// channels, or one mono instance per channel. A non-empty `average_` is what marks the first way,
// so `maxBlock` must be above zero there and no block may be longer than it.
class PluginContender final : public Contender {
public:
    // With `monoIn`, blocks of up to `maxBlock` frames are averaged into one
    // input first.
    PluginContender(std::vector<std::unique_ptr<Lv2Instance>> instances, bool monoIn, int maxBlock)
        : instances_(std::move(instances)), average_(monoIn ? static_cast<std::size_t>(maxBlock) : 0) {}
    void Process(const float* const* in, float* const* out, int frames) override {
        if (!average_.empty()) {
            // Halving the sum keeps the level of a signal common to both channels: 0.8 and 0.2
            // give 0.5, while 0.5 and 0.5 stay 0.5.
            for (int i = 0; i < frames; ++i) average_[i] = 0.5f * (in[0][i] + in[1][i]);
            const float* mono[1] = {average_.data()};
            instances_[0]->Run(mono, out, frames);
            return;
        }
        if (instances_.size() == 1) {
            instances_[0]->Run(in, out, frames);
            return;
        }
        // Instance c gets a pointer array starting at its own channel, and reads and writes just
        // the first entry because it has one input and one output.
        for (std::size_t c = 0; c < instances_.size(); ++c) instances_[c]->Run(in + c, out + c, frames);
    }
    // Mono instances share one plugin and one set of controls, so the first answers for both.
    int Latency() const override { return instances_.front()->Latency(); }

private:
    std::vector<std::unique_ptr<Lv2Instance>> instances_;
    std::vector<float> average_;
};

// Clicks into the contender, a block at a time, until something comes out:
// a plugin that loads its impulse on a worker or a thread of its own plays
// silence until it has. Then `flushFrames` of silence. False when nothing
// came out within a few seconds.
bool WaitForOutput(Contender& contender, int maxBlock, int flushFrames) {
    std::vector<float> left(static_cast<std::size_t>(maxBlock)), right(left.size()), outLeft(left.size()),
        outRight(left.size());
    const float* in[kChannels] = {left.data(), right.data()};
    float* out[kChannels] = {outLeft.data(), outRight.data()};
    // Plays one block and answers its summed squared output over both channels. The first sample
    // is rewritten on each call, which also clears the click of the block before.
    const auto block = [&](bool click) {
        left[0] = right[0] = click ? 0.5f : 0.0f;
        contender.Process(in, out, maxBlock);
        double energy = 0.0;
        for (int i = 0; i < maxBlock; ++i) energy += outLeft[i] * outLeft[i] + outRight[i] * outRight[i];
        return energy;
    };
    // A click every half second, heard for the half second after it.
    const int period = std::max(1, static_cast<int>(kRate / 2) / maxBlock);
    // The limit is wall-clock time, not frames, since a loading thread needs real time however
    // fast the blocks run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        // The click is in the first block of a period. With blocks of 512 a period is 24000 / 512
        // = 46 blocks; blocks longer than 24000 frames make it one, so each of them carries a
        // click.
        for (int b = 0; b < period && !heard; ++b) heard = block(b == 0) > 1e-12;
        // Gives a plugin's own loading thread some time before the next click.
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!heard) return false;
    // Rounds up to whole blocks: 48000 frames in blocks of 512 take 94 calls.
    for (int done = 0; done < flushFrames; done += maxBlock) block(false);
    return true;
}

class GainLoopContender final : public Contender {
public:
    explicit GainLoopContender(float gain) : gain_(gain) {}
    void Process(const float* const* in, float* const* out, int frames) override {
        for (int c = 0; c < kChannels; ++c) {
            const float* x = in[c];
            float* y = out[c];
            for (int i = 0; i < frames; ++i) y[i] = x[i] * gain_;
        }
    }
    int Latency() const override { return 0; }

private:
    float gain_;
};

} // namespace

void SetValue(kwc::AudioFilter& component, int index, float value) {
    // A parameter without a description has no unit to convert from, so its value is passed on
    // unchanged.
    if (auto info = component.GetParameterInfo(index))
        component.SetParameter(index, info->ToNormalized(value));
    else
        component.SetParameter(index, value);
}

Entrant Ours(const std::string& name, std::function<ComponentPtr()> create,
             std::function<void(kwc::AudioFilter&)> configure) {
    return {name, [create, configure](int maxBlock) -> std::unique_ptr<Contender> {
                ComponentPtr component = create();
                if (!component) return nullptr;
                // Rate and block size come before `configure`, and Resume last, so that the
                // component resumes with its final settings.
                component->SetSampleRate(static_cast<float>(kRate));
                component->SetBlockSize(maxBlock);
                configure(*component);
                component->Resume();
                return std::make_unique<ComponentContender>(component);
            }};
}

Entrant Plugin(Lv2World& world, const std::string& name, const std::string& uri, PluginSettings settings) {
    return {name, [&world, uri, settings](int maxBlock) -> std::unique_ptr<Contender> {
                std::vector<std::unique_ptr<Lv2Instance>> instances;
                const int count = settings.mono ? kChannels : 1;
                for (int i = 0; i < count; ++i) {
                    // The worker is offered only when there are files to load.
                    auto instance = world.Instantiate(uri, kRate, maxBlock, !settings.paths.empty());
                    if (!instance) return nullptr;
                    const int outputs = settings.mono ? 1 : kChannels;
                    const int inputs = settings.mono || settings.monoIn ? 1 : kChannels;
                    // Process passes exactly this many channel pointers to Run, so a plugin with
                    // other port counts must be turned away here.
                    if (instance->AudioInputs() != inputs || instance->AudioOutputs() != outputs) return nullptr;
                    for (const auto& [symbol, value] : settings.controls) {
                        // A misspelt control would race the plugin with other settings than written.
                        if (!instance->Set(symbol, value)) {
                            std::fprintf(stderr, "%s has no control '%s'\n", uri.c_str(), symbol.c_str());
                            return nullptr;
                        }
                    }
                    instance->Activate();
                    // SetPath only queues a message; the plugin receives it in the first block
                    // that WaitForOutput runs.
                    for (const auto& [property, path] : settings.paths)
                        if (!instance->SetPath(property, path)) {
                            std::fprintf(stderr, "%s takes no files\n", uri.c_str());
                            return nullptr;
                        }
                    instances.push_back(std::move(instance));
                }
                auto contender = std::make_unique<PluginContender>(std::move(instances), settings.monoIn, maxBlock);
                if (!settings.paths.empty() && !WaitForOutput(*contender, maxBlock, settings.flushFrames)) {
                    std::fprintf(stderr, "%s: no sound came out after its files were set\n", uri.c_str());
                    return nullptr;
                }
                return contender;
            }};
}

Entrant GainLoop(float gainDb) {
    // Decibels to an amplitude factor: 20 dB gives 10, 0 dB gives 1, -20 dB gives 0.1.
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    return {"plain gain loop", [gain](int) { return std::make_unique<GainLoopContender>(gain); }};
}

} // namespace kwcrace
