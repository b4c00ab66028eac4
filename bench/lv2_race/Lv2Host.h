#pragma once
// A minimal LV2 host on lilv for the race: one world, plugins found by URI,
// instantiated at a sample rate with the features the peers ask for (URID
// map and unmap, options with the block lengths, bounded block length, a
// log, and on request a worker run synchronously), all ports connected,
// controls set by symbol, and files handed over as patch:Set messages on the
// atom input.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <cstdint>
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
    // Sets a path parameter (a patch:writable property of range atom:Path):
    // the message goes to every atom input with the next Run. False when the
    // plugin has no atom input.
    bool SetPath(const std::string& property, const std::string& path);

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
    // The worker, run in the caller's thread: every request the plugin
    // scheduled is worked off, its responses delivered, then end_run.
    void RunWorker();
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);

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
    // Whole atoms waiting for the next Run.
    std::vector<std::vector<std::uint8_t>> messages_;
    LV2_Worker_Schedule schedule_{this, Schedule};
    LV2_Feature scheduleFeature_{LV2_WORKER__schedule, &schedule_};
    const LV2_Worker_Interface* worker_ = nullptr;
    std::vector<std::vector<std::uint8_t>> requests_, responses_;
};

class Lv2World {
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    bool Has(const std::string& uri) const;
    // Null when the plugin is not installed or refuses to start. The worker
    // is offered only on request (to plugins that load files): LSP's
    // art_delay, given one, schedules work every block, which the race's
    // synchronous worker would then count against it.
    std::unique_ptr<Lv2Instance> Instantiate(const std::string& uri, double rate, int maxBlock,
                                             bool offerWorker = false);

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
    LilvNode* minimumSize_ = nullptr;
};

} // namespace kwcrace
