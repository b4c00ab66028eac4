#pragma once
// What runs in the race: one of our components, an LV2 plugin (one stereo
// instance, or one mono instance per channel), or a plain loop. Every run
// gets a fresh contender from its maker, so no state carries over and
// instantiation is never timed.
#include <boost/intrusive_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lv2Host.h"
#include "framework/Types.h"

namespace kwcrace {

inline constexpr int kChannels = 2;
inline constexpr double kRate = 48000.0;

class Contender {
public:
    virtual ~Contender() = default;
    // Planar stereo; `in` is never written.
    virtual void Process(const float* const* in, float* const* out, int frames) = 0;
    // Frames by which the output lags the input, as the contender reports it.
    virtual int Latency() const = 0;
};

// Makes a ready contender for blocks of at most `maxBlock` frames; null when
// it cannot be made (a plugin that is not installed).
using ContenderMaker = std::function<std::unique_ptr<Contender>(int maxBlock)>;

struct Entrant {
    std::string name;
    ContenderMaker make;
};

using ComponentPtr = boost::intrusive_ptr<kwc::AudioFilter>;

// Sets a parameter in its own unit (dB, Hz, ms) through its description.
void SetValue(kwc::AudioFilter& component, int index, float value);

// `configure` receives a component already set to 48 kHz; the maker resumes it.
Entrant Ours(const std::string& name, std::function<ComponentPtr()> create,
             std::function<void(kwc::AudioFilter&)> configure);

// Controls by symbol. `mono` runs one instance per channel; `monoIn` runs one
// instance of a plugin with one input and two outputs on the average of the
// two channels. `paths` are path parameters by property URI (impulse files):
// the maker then waits until a click comes out of the plugin (it has really
// loaded them), and runs `flushFrames` frames of silence after it so that
// the click has died away before the contender is handed over.
struct PluginSettings {
    using Controls = std::vector<std::pair<std::string, float>>;
    PluginSettings(Controls c = {}, bool m = false) : controls(std::move(c)), mono(m) {}

    Controls controls;
    bool mono = false;
    bool monoIn = false;
    std::vector<std::pair<std::string, std::string>> paths;
    int flushFrames = 0;
};
Entrant Plugin(Lv2World& world, const std::string& name, const std::string& uri, PluginSettings settings);

// out = in * gain, the fastest anything can apply a gain: the reference for Amplify.
Entrant GainLoop(float gainDb);

} // namespace kwcrace
