#include "Contender.h"

#include <cmath>
#include <cstdio>

namespace kwcrace {

namespace {

class ComponentContender final : public Contender {
public:
    explicit ComponentContender(ComponentPtr component) : component_(std::move(component)) {}
    void Process(const float* const* in, float* const* out, int frames) override {
        float* ins[kChannels] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outs[kChannels] = {out[0], out[1]};
        component_->Process(ins, outs, frames);
    }

private:
    ComponentPtr component_;
};

class PluginContender final : public Contender {
public:
    explicit PluginContender(std::vector<std::unique_ptr<Lv2Instance>> instances) : instances_(std::move(instances)) {}
    void Process(const float* const* in, float* const* out, int frames) override {
        if (instances_.size() == 1) {
            instances_[0]->Run(in, out, frames);
            return;
        }
        for (std::size_t c = 0; c < instances_.size(); ++c) instances_[c]->Run(in + c, out + c, frames);
    }

private:
    std::vector<std::unique_ptr<Lv2Instance>> instances_;
};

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

private:
    float gain_;
};

} // namespace

void SetValue(kwc::AudioFilter& component, int index, float value) {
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
                    auto instance = world.Instantiate(uri, kRate, maxBlock);
                    if (!instance) return nullptr;
                    const int wanted = settings.mono ? 1 : kChannels;
                    if (instance->AudioInputs() != wanted || instance->AudioOutputs() != wanted) return nullptr;
                    for (const auto& [symbol, value] : settings.controls) {
                        // A misspelt control would race the plugin with other settings than written.
                        if (!instance->Set(symbol, value)) {
                            std::fprintf(stderr, "%s has no control '%s'\n", uri.c_str(), symbol.c_str());
                            return nullptr;
                        }
                    }
                    instance->Activate();
                    instances.push_back(std::move(instance));
                }
                return std::make_unique<PluginContender>(std::move(instances));
            }};
}

Entrant GainLoop(float gainDb) {
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    return {"plain gain loop", [gain](int) { return std::make_unique<GainLoopContender>(gain); }};
}

} // namespace kwcrace
