#pragma once
// A minimal LV2 host on lilv for the race: one world, plugins found by URI,
// instantiated at a sample rate with the features the peers ask for (URID
// map and unmap, options with the block lengths, bounded block length), all
// ports connected, controls set by symbol.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kwcrace {

class Lv2World;

// One instance of a plugin. Audio ports are connected per run to the
// caller's buffers; every other port has storage of its own.
class Lv2Instance {
public:
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // False when the plugin has no control input of that symbol.
    bool Set(const std::string& symbol, float value);
    float Get(const std::string& symbol) const;
    int AudioInputs() const { return static_cast<int>(audioIn_.size()); }
    int AudioOutputs() const { return static_cast<int>(audioOut_.size()); }
    // The latency the plugin reports on its latency output, 0 without one.
    int Latency() const;

    void Activate();
    void Deactivate();
    // Connects the audio ports to in[c] and out[c] and runs `frames` frames.
    void Run(const float* const* in, float* const* out, int frames);

    // Every port with its direction, kind, range and current value.
    std::string Describe() const;

private:
    friend class Lv2World;
    Lv2Instance() = default;

    struct AtomBuffer {
        std::uint32_t index = 0;
        bool output = false;
        std::vector<std::uint64_t> storage; // 8-byte aligned
    };

    void ResetAtomPorts();

    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    Lv2World* world_ = nullptr;
    bool active_ = false;
    std::vector<std::uint32_t> audioIn_, audioOut_;
    std::vector<float> controls_;
    std::map<std::string, std::uint32_t> controlInputs_;
    std::map<std::string, std::uint32_t> controlOutputs_;
    std::vector<AtomBuffer> atoms_;
    int latencyPort_ = -1;
};

class Lv2World {
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    bool Has(const std::string& uri) const;
    // Null when the plugin is not installed or refuses to start.
    std::unique_ptr<Lv2Instance> Instantiate(const std::string& uri, double rate, int maxBlock);

    std::uint32_t Map(const char* uri);
    const char* Unmap(std::uint32_t urid) const;

private:
    friend class Lv2Instance;
    struct Features;

    const LilvPlugin* Find(const std::string& uri) const;

    LilvWorld* world_ = nullptr;
    std::vector<std::string> uris_;
    std::map<std::string, std::uint32_t> ids_;
    std::unique_ptr<Features> features_;
    LilvNode* audioClass_ = nullptr;
    LilvNode* controlClass_ = nullptr;
    LilvNode* atomClass_ = nullptr;
    LilvNode* inputClass_ = nullptr;
    LilvNode* outputClass_ = nullptr;
    LilvNode* latencyDesignation_ = nullptr;
    LilvNode* reportsLatency_ = nullptr;
};

} // namespace kwcrace
