/*
 * Hosts LV2 plugins through lilv. The world finds plugins, numbers URIs and supplies the features
 * passed at instantiation; an instance owns the control values and atom buffers its ports are
 * connected to. The order of use is Instantiate, Set, Activate, SetPath if there are files, then
 * Run for each block. Run connects the audio, delivers queued path messages, runs the plugin, and
 * then carries out the work it scheduled on the calling thread. Instances point back to their
 * world for URI numbers and features, so it must outlive them.
 */
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kwcrace {

namespace {

// Bytes of every atom port's buffer: more than any peer writes in a block.
constexpr std::size_t kAtomBytes = 64 * 1024;

LV2_URID MapCallback(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2World*>(handle)->Map(uri); }

const char* UnmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<Lv2World*>(handle)->Unmap(urid);
}

// Errors and warnings reach stderr (a peer that cannot read its file says
// so); notes and traces are dropped.
int LogV(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    auto* world = static_cast<Lv2World*>(handle);
    if (type != world->Map(LV2_LOG__Error) && type != world->Map(LV2_LOG__Warning)) return 0;
    std::fputs("plugin: ", stderr);
    return std::vfprintf(stderr, format, args);
}

// The variadic form of the log callback; it packs its arguments so that LogV alone does the
// filtering.
int LogF(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = LogV(handle, type, format, args);
    va_end(args);
    return written;
}

// Copies the bytes, since a plugin's work or response data need not outlast the call that passes
// it. A size of zero gives an empty vector.
std::vector<std::uint8_t> Bytes(const void* data, std::uint32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + size};
}

} // namespace

// What a plugin is given at instantiation. Options are made per instance
// (they carry its rate and block length) and live as long as the world, since
// a plugin may keep the pointers.
struct Lv2World::Features {
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Log_Log log{};
    LV2_Feature logFeature{LV2_LOG__log, &log};

    // Option values, the option array and the feature list of one instance, pointing into each
    // other. A copy would still point into its source, so each set is allocated once and only its
    // unique_ptr moves, even when `sets` grows.
    struct OptionSet {
        std::int32_t minBlock = 1;
        std::int32_t maxBlock = 0;
        std::int32_t nominalBlock = 0;
        std::int32_t sequenceSize = static_cast<std::int32_t>(kAtomBytes);
        float rate = 0.0f;
        LV2_Options_Option options[6]{};
        LV2_Feature feature{LV2_OPTIONS__options, options};
        const LV2_Feature* list[7]{};
    };
    std::vector<std::unique_ptr<OptionSet>> sets;
};

Lv2World::Lv2World() : features_(std::make_unique<Features>()) {
    world_ = lilv_world_new();
    // Reads the data of the installed LV2 bundles; Find looks plugins up in the result.
    lilv_world_load_all(world_);
    audioClass_ = lilv_new_uri(world_, LV2_CORE__AudioPort);
    controlClass_ = lilv_new_uri(world_, LV2_CORE__ControlPort);
    atomClass_ = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    inputClass_ = lilv_new_uri(world_, LV2_CORE__InputPort);
    outputClass_ = lilv_new_uri(world_, LV2_CORE__OutputPort);
    latencyDesignation_ = lilv_new_uri(world_, LV2_CORE__latency);
    reportsLatency_ = lilv_new_uri(world_, LV2_CORE__reportsLatency);
    minimumSize_ = lilv_new_uri(world_, LV2_RESIZE_PORT__minimumSize);
    // The callbacks get this world as their handle, which ties the features to its address: the
    // world must not be moved.
    features_->map = {this, MapCallback};
    features_->unmap = {this, UnmapCallback};
    features_->log = {this, LogF, LogV};
}

// The nodes belong to the lilv world, so they are freed before it.
Lv2World::~Lv2World() {
    for (LilvNode* n : {audioClass_, controlClass_, atomClass_, inputClass_, outputClass_, latencyDesignation_,
                        reportsLatency_, minimumSize_})
        lilv_node_free(n);
    lilv_world_free(world_);
}

// Gives each distinct URI one number, the same on every later call. Numbers are positions in
// `uris_` plus one: the first URI gets 1, the second 2. Zero is kept free because LV2 reserves it
// for no URI.
std::uint32_t Lv2World::Map(const char* uri) {
    auto it = ids_.find(uri);
    if (it != ids_.end()) return it->second;
    uris_.emplace_back(uri);
    const auto id = static_cast<std::uint32_t>(uris_.size());
    ids_.emplace(uri, id);
    return id;
}

// The inverse of Map: 1 reads `uris_[0]`. Zero and numbers not yet given out answer null.
const char* Lv2World::Unmap(std::uint32_t urid) const {
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

const LilvPlugin* Lv2World::Find(const std::string& uri) const {
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    // Only the lookup node is ours to free; the plugin belongs to the lilv world.
    lilv_node_free(node);
    return plugin;
}

bool Lv2World::Has(const std::string& uri) const { return Find(uri) != nullptr; }

// Creates the plugin with its features, then walks its ports: controls are connected to their
// values at once, atom ports to their buffers at the end, and audio ports are only listed, as Run
// connects them. The result is not yet active. Null means an unknown URI or a plugin that refused
// to start.
std::unique_ptr<Lv2Instance> Lv2World::Instantiate(const std::string& uri, double rate, int maxBlock,
                                                   bool offerWorker) {
    const LilvPlugin* plugin = Find(uri);
    if (!plugin) return nullptr;

    auto set = std::make_unique<Features::OptionSet>();
    set->maxBlock = set->nominalBlock = maxBlock;
    set->rate = static_cast<float>(rate);
    const LV2_URID intType = Map(LV2_ATOM__Int);
    const LV2_URID floatType = Map(LV2_ATOM__Float);
    const LV2_Options_Context instance = LV2_OPTIONS_INSTANCE;
    set->options[0] = {instance, 0, Map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &set->minBlock};
    set->options[1] = {instance, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &set->maxBlock};
    set->options[2] = {instance, 0, Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType,
                       &set->nominalBlock};
    set->options[3] = {instance, 0, Map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), intType,
                       &set->sequenceSize};
    set->options[4] = {instance, 0, Map("http://lv2plug.in/ns/lv2core#sampleRate"), sizeof(float), floatType,
                       &set->rate};
    // An option with key 0 and a null value ends the array.
    set->options[5] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    set->list[0] = &features_->mapFeature;
    set->list[1] = &features_->unmapFeature;
    set->list[2] = &features_->bounded;
    set->list[3] = &set->feature;
    set->list[4] = &features_->logFeature;

    // Created before the plugin because the schedule feature in the list lives inside the instance
    // and needs a lasting address.
    std::unique_ptr<Lv2Instance> result(new Lv2Instance);
    result->plugin_ = plugin;
    result->world_ = this;
    // Without a worker this entry is null and ends the list early; with one, the next entry ends
    // it.
    set->list[5] = offerWorker ? &result->scheduleFeature_ : nullptr;
    set->list[6] = nullptr;
    result->instance_ = lilv_plugin_instantiate(plugin, rate, set->list);
    // Stored before the check for failure, so the set is kept either way. Moving the pointer
    // leaves the addresses the plugin has seen unchanged.
    features_->sets.push_back(std::move(set));
    if (!result->instance_) return nullptr;
    if (offerWorker) {
        // Stays null when the plugin has no worker interface; RunWorker then does nothing.
        const void* worker = lilv_instance_get_extension_data(result->instance_, LV2_WORKER__interface);
        result->worker_ = static_cast<const LV2_Worker_Interface*>(worker);
    }

    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // One slot per port of any kind, so a port index is also the index here. The plugin is given
    // addresses of these elements, so the vector must not be resized afterwards.
    result->controls_.assign(ports, 0.0f);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    const LilvPort* latency = lilv_plugin_get_port_by_designation(plugin, outputClass_, latencyDesignation_);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass_);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, audioClass_)) {
            (input ? result->audioIn_ : result->audioOut_).push_back(i);
        } else if (lilv_port_is_a(plugin, port, controlClass_)) {
            // Starts at the default, else at the minimum, else at 0, as lilv reports a missing
            // value as NaN. No default and a minimum of -12 give -12.
            result->controls_[i] = std::isnan(defaults[i]) ? (std::isnan(mins[i]) ? 0.0f : mins[i]) : defaults[i];
            (input ? result->controlInputs_ : result->controlOutputs_)[symbol] = i;
            lilv_instance_connect_port(result->instance_, i, &result->controls_[i]);
            // A latency output can be marked by its designation or by the older port property;
            // both are accepted.
            if (!input && (port == latency || lilv_port_has_property(plugin, port, reportsLatency_)))
                result->latencyPort_ = static_cast<int>(i);
        } else if (lilv_port_is_a(plugin, port, atomClass_)) {
            Lv2Instance::AtomBuffer atom;
            atom.index = i;
            atom.output = !input;
            std::size_t bytes = kAtomBytes;
            // A port may ask for more than the usual buffer, never get less.
            if (LilvNode* least = lilv_port_get(plugin, port, minimumSize_)) {
                if (lilv_node_is_int(least)) bytes = std::max<std::size_t>(bytes, lilv_node_as_int(least));
                lilv_node_free(least);
            }
            // Rounded up to whole 64-bit words, which also gives the 8-byte alignment atoms need:
            // 65536 bytes make 8192 words, 65537 make 8193.
            atom.storage.assign((bytes + 7) / sizeof(std::uint64_t), 0);
            result->atoms_.push_back(std::move(atom));
        } else {
            lilv_instance_connect_port(result->instance_, i, nullptr);
        }
    }
    for (auto& atom : result->atoms_)
        lilv_instance_connect_port(result->instance_, atom.index, atom.storage.data());
    // Puts valid empty atoms in the buffers before the plugin is first activated or run.
    result->ResetAtomPorts();
    return result;
}

Lv2Instance::~Lv2Instance() {
    // Null when instantiation failed and the half-built instance is thrown away.
    if (!instance_) return;
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

// Writes straight into the value the port is connected to, so the plugin sees it on its next run.
// The value is not clamped to the port's range, and an output's symbol is refused like an unknown
// one.
bool Lv2Instance::Set(const std::string& symbol, float value) {
    auto it = controlInputs_.find(symbol);
    if (it == controlInputs_.end()) return false;
    controls_[it->second] = value;
    return true;
}

float Lv2Instance::Get(const std::string& symbol) const {
    for (const auto* ports : {&controlInputs_, &controlOutputs_}) {
        auto it = ports->find(symbol);
        if (it != ports->end()) return controls_[it->second];
    }
    // NaN marks an unknown symbol, since any ordinary number could be a real value.
    return NAN;
}

// The plugin writes this port while running, so before the first Run it holds the starting value.
// Rounded to the nearest frame: 63.6 gives 64. A plugin without such a port counts as 0.
int Lv2Instance::Latency() const { return latencyPort_ < 0 ? 0 : static_cast<int>(std::lround(controls_[latencyPort_])); }

void Lv2Instance::Activate() {
    if (!active_) lilv_instance_activate(instance_);
    active_ = true;
    // Carries out work the plugin scheduled while being created or activated, instead of leaving
    // it until after the first block.
    RunWorker();
}

// Builds a patch:Set message naming the property and the path, and queues it for the next Run.
// True means only that the plugin has an atom input to receive it, not that it knows the property
// or could read the file.
bool Lv2Instance::SetPath(const std::string& property, const std::string& path) {
    if (std::none_of(atoms_.begin(), atoms_.end(), [](const AtomBuffer& a) { return !a.output; })) return false;
    // The extra 256 bytes hold the object's headers, keys and padding around the path.
    std::vector<std::uint8_t> message(path.size() + 256);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &world_->features_->map);
    lv2_atom_forge_set_buffer(&forge, message.data(), message.size());
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(&forge, &frame, 0, world_->Map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, world_->Map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, world_->Map(property.c_str()));
    lv2_atom_forge_key(&forge, world_->Map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge, path.c_str(), static_cast<std::uint32_t>(path.size() + 1));
    // Closes the object; its size, which the next step reads, covers everything forged inside it.
    lv2_atom_forge_pop(&forge, &frame);
    message.resize(lv2_atom_total_size(reinterpret_cast<const LV2_Atom*>(message.data())));
    messages_.push_back(std::move(message));
    return true;
}

// Called by the plugin when it wants work done outside its run. The request is only stored;
// RunWorker carries it out.
LV2_Worker_Status Lv2Instance::Schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data) {
    static_cast<Lv2Instance*>(handle)->requests_.push_back(Bytes(data, size));
    return LV2_WORKER_SUCCESS;
}

// Called from within the plugin's work function; the answer waits until that round's requests are
// done.
LV2_Worker_Status Lv2Instance::Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
    static_cast<Lv2Instance*>(handle)->responses_.push_back(Bytes(data, size));
    return LV2_WORKER_SUCCESS;
}

void Lv2Instance::RunWorker() {
    if (!worker_) return;
    LV2_Handle handle = lilv_instance_get_handle(instance_);
    // A response may schedule more work: go on until nothing is pending (or
    // a plugin that keeps asking has had a hundred rounds).
    for (int round = 0; round < 100 && (!requests_.empty() || !responses_.empty()); ++round) {
        std::vector<std::vector<std::uint8_t>> requests;
        // The queue is emptied into a local first, because plugin calls may add to the member
        // queues while these loops run. Additions are picked up in this round's responses or in
        // the next round.
        requests.swap(requests_);
        for (const auto& r : requests)
            if (worker_->work) worker_->work(handle, Respond, this, static_cast<std::uint32_t>(r.size()), r.data());
        std::vector<std::vector<std::uint8_t>> responses;
        responses.swap(responses_);
        for (const auto& r : responses)
            if (worker_->work_response) worker_->work_response(handle, static_cast<std::uint32_t>(r.size()), r.data());
    }
}

void Lv2Instance::Deactivate() {
    if (active_) lilv_instance_deactivate(instance_);
    active_ = false;
}

// Prepares each atom buffer for one block. It has to run before every block, as the plugin
// overwrites its outputs and an input left alone would deliver the same messages again.
void Lv2Instance::ResetAtomPorts() {
    const std::uint32_t sequence = world_->Map(LV2_ATOM__Sequence);
    const std::uint32_t chunk = world_->Map(LV2_ATOM__Chunk);
    for (auto& atom : atoms_) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atom.storage.data());
        if (atom.output) {
            // An output port is handed its capacity as an empty chunk.
            seq->atom.type = chunk;
            // The size of an atom leaves out its own header: a 65536-byte buffer offers 65528.
            seq->atom.size = static_cast<std::uint32_t>(atom.storage.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
        } else {
            seq->atom.type = sequence;
            // A sequence holding just its 8-byte body header has no events.
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
            // The waiting messages, all at the block's first frame (one that
            // does not fit is dropped: the peer then never plays its file and
            // is reported as not made).
            const std::size_t capacity = atom.storage.size() * sizeof(std::uint64_t);
            for (const auto& message : messages_) {
                // Where the next event goes: 16 bytes in for an empty sequence. An 80-byte message
                // with its 8-byte time stamp then raises the size from 8 to 96, and the next event
                // goes at 104.
                const std::size_t at = sizeof(LV2_Atom) + lv2_atom_pad_size(seq->atom.size);
                if (at + sizeof(LV2_Atom_Event::time) + message.size() > capacity) continue;
                auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(seq) + at);
                event->time.frames = 0;
                std::memcpy(&event->body, message.data(), message.size());
                // The padding is counted in the size, so the following event starts on an 8-byte
                // boundary.
                seq->atom.size += static_cast<std::uint32_t>(lv2_atom_pad_size(
                    static_cast<std::uint32_t>(sizeof(LV2_Atom_Event::time) + message.size())));
            }
        }
    }
    // Cleared after the loop over ports, so that each atom input gets a copy of every message that
    // fits.
    messages_.clear();
}

// `in` and `out` need one pointer per audio port of the plugin, and `frames` must not exceed the
// block length given at instantiation. Audio ports are reconnected each time because the caller
// may pass other buffers.
void Lv2Instance::Run(const float* const* in, float* const* out, int frames) {
    for (std::size_t c = 0; c < audioIn_.size(); ++c)
        lilv_instance_connect_port(instance_, audioIn_[c], const_cast<float*>(in[c]));
    for (std::size_t c = 0; c < audioOut_.size(); ++c) lilv_instance_connect_port(instance_, audioOut_[c], out[c]);
    if (!atoms_.empty()) ResetAtomPorts();
    lilv_instance_run(instance_, static_cast<std::uint32_t>(frames));
    RunWorker();
    // Comes after the responses, as the worker interface has it: end_run tells the plugin that
    // this block's have all been delivered.
    if (worker_ && worker_->end_run) worker_->end_run(lilv_instance_get_handle(instance_));
}

// Lists the ports as text, with range and current value for controls, so values changed by Set or
// written by the last Run show up rather than the defaults.
std::string Lv2Instance::Describe() const {
    std::ostringstream text;
    text << lilv_node_as_string(lilv_plugin_get_uri(plugin_)) << "\n";
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin_, mins.data(), maxs.data(), defaults.data());
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        // The name is a new node and is freed below; the symbol belongs to the port and is not.
        LilvNode* name = lilv_port_get_name(plugin_, port);
        const bool input = controlInputs_.count(symbol) != 0;
        const bool output = controlOutputs_.count(symbol) != 0;
        text << "  " << i << " " << symbol << " (" << (name ? lilv_node_as_string(name) : "") << ")";
        if (input || output)
            text << (input ? " in " : " out ") << mins[i] << ".." << maxs[i] << " = " << controls_[i];
        text << "\n";
        LilvScalePoints* points = lilv_port_get_scale_points(plugin_, port);
        LILV_FOREACH(scale_points, p, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, p);
            text << "      " << lilv_node_as_string(lilv_scale_point_get_value(point)) << ": "
                 << lilv_node_as_string(lilv_scale_point_get_label(point)) << "\n";
        }
        lilv_scale_points_free(points);
        lilv_node_free(name);
    }
    return text.str();
}

} // namespace kwcrace
