#include "Commands.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "ComponentLookup.h"
#include "Failure.h"
#include "FormatOptions.h"
#include "Json.h"
#include "NoisePrint.h"
#include "PitchCurve.h"
#include "BandSplit.h"
#include "OfflineRender.h"
#include "Plot.h"
#include "ProgressBar.h"
#include "Render.h"
#include "Settings.h"
#include "SoundReader.h"
#include "SoundWriter.h"
#include "Text.h"
#include "library/Library.h"
#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Console.h"

namespace kwchost {

namespace {

constexpr const char* kUsage =
    "usage: kwc-host list [--json]\n"
    "       kwc-host info NAME [--rate R] [--channels N] [--json]\n"
    "       kwc-host process NAME IN OUT [SETTINGS] [--block FRAMES (16384)] [--tail SECONDS] [--keep-latency]\n"
    "                [--side-chain FILE] [--noise-print FILE] [--pitch-curve CENTS] [--bits 16|24] [--quiet]\n"
    "       kwc-host generate NAME OUT --seconds S [--rate R] [--channels N] [SETTINGS] [--bits 16|24] [--quiet]\n"
    "       kwc-host plot NAME OUT.png [SETTINGS] [--rate R] [--channels N] [--csv FILE] [--width W] [--height H]\n"
    "       kwc-host console \"LINE\"\n"
    "SETTINGS, applied in order: --preset INDEX|NAME, --set INDEX=NORMALIZED, --value NAME|INDEX=VALUE\n"
    "NAME is a component's identifier, title or class name (any case). IN or OUT '-' is standard input or output.\n";

// Frames per Process call. Large blocks keep the per-call cost (the channel
// fan-out's hand-over above all) small against the work in a file-to-file run.
constexpr int kDefaultBlock = 16384;
constexpr double kMaxSeconds = 24.0 * 3600.0;

using text::ParseInteger;
using text::ParseNumber;

struct InfoOptions {
    int rate = kDefaultRate;
    int channels = kDefaultChannels;
    bool channelsGiven = false;
    bool json = false;
};

// Options of process and generate.
struct RenderOptions {
    std::vector<Setting> settings;
    SampleFormat format = SampleFormat::kFloat32;
    bool bitsGiven = false;
    bool quiet = false;
    int block = kDefaultBlock;
    double tailSeconds = 0.0;
    bool keepLatency = false;
    std::string sideChain;
    std::string noisePrint;
    std::optional<double> pitchCurve;
    std::optional<double> seconds;
    int rate = kDefaultRate;
    int channels = kDefaultChannels;
};

// Parses the options after the positional arguments; `allowed` lists the
// options this command takes.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args, std::size_t first,
                                 const std::vector<std::string>& allowed) {
    RenderOptions o;
    auto takes = [&](const std::string& option) {
        return std::find(allowed.begin(), allowed.end(), option) != allowed.end();
    };
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (!takes(option)) throw UsageError{"unexpected argument '" + option + "'"};
        if (option == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (option == "--keep-latency") {
            o.keepLatency = true;
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
        const std::string& value = args[++i];
        if (IsSettingOption(option)) {
            o.settings.emplace_back(option, value);
        } else if (option == "--block") {
            const auto frames = ParseInteger(value);
            if (!frames || *frames < 1 || *frames > (1 << 20)) throw Failure("--block takes 1 to 1048576 frames");
            o.block = static_cast<int>(*frames);
        } else if (option == "--tail") {
            const auto s = ParseNumber(value);
            if (!s || *s < 0 || *s > 3600) throw Failure("--tail takes 0 to 3600 seconds");
            o.tailSeconds = *s;
        } else if (option == "--side-chain") {
            o.sideChain = value;
        } else if (option == "--noise-print") {
            o.noisePrint = value;
        } else if (option == "--pitch-curve") {
            o.pitchCurve = ParseNumber(value);
            if (!o.pitchCurve) throw Failure("--pitch-curve takes a number of cents");
        } else if (option == "--bits") {
            if (value == "16") o.format = SampleFormat::kPcm16;
            else if (value == "24") o.format = SampleFormat::kPcm24;
            else throw Failure("--bits takes 16 or 24 (32-bit float is the default)");
            o.bitsGiven = true;
        } else if (option == "--seconds") {
            o.seconds = ParseNumber(value);
            if (!o.seconds || *o.seconds <= 0 || *o.seconds > kMaxSeconds)
                throw Failure("--seconds takes a length above 0, up to a day");
        } else if (option == "--rate") {
            o.rate = ParseRate(value);
        } else if (option == "--channels") {
            o.channels = ParseChannels(value);
        }
    }
    return o;
}

// FLAC holds integers only: 24-bit unless asked otherwise.
SampleFormat OutputFormat(const std::string& path, const RenderOptions& o) {
    if (!o.bitsGiven && text::EndsWith(text::Lowercase(path), ".flac")) return SampleFormat::kPcm24;
    return o.format;
}

// The line that says what was written, on standard error when standard output
// carries the audio.
void Report(const SoundWriter& writer, const std::string& path, const RenderOptions& o, const std::string& completion,
            std::ostream& out, std::ostream& err) {
    if (o.quiet) return;
    std::ostream& to = writer.ToStandardOutput() ? err : out;
    if (!completion.empty()) to << completion << "\n";
    to << "wrote " << (writer.ToStandardOutput() ? std::string("standard output") : path) << ": "
       << writer.Channels() << " channel(s), " << writer.Frames() << " frames at " << writer.SampleRate() << " Hz, "
       << writer.Description();
    if (o.format != SampleFormat::kFloat32 || writer.Clipped() > 0) to << ", " << writer.Clipped() << " samples clipped";
    to << "\n";
}

bool ProgressWanted(const RenderOptions& o) { return !o.quiet && ::isatty(STDERR_FILENO); }

int List(bool asJson, std::ostream& out) {
    const auto& types = kwc::components::GetComponentTypes();
    if (asJson) out << "[\n";
    for (std::size_t i = 0; i < types.size(); ++i) {
        const auto& type = types[i];
        const bool available = static_cast<bool>(zoraudiofilterhost::utility::CreateAudioFilter(type.identifier));
        const std::string identifier = Utf8(type.identifier);
        const std::string guid = Utf8(type.descriptorGuid.AsString());
        if (asJson) {
            out << "  {\"identifier\": " << json::Quote(identifier) << ", \"descriptorGuid\": " << json::Quote(guid)
                << ", \"category\": " << type.category << ", \"title\": " << json::Quote(TitleOf(type))
                << ", \"available\": " << json::Bool(available) << "}" << (i + 1 < types.size() ? "," : "") << "\n";
        } else {
            out << identifier << "  " << guid << "  " << type.category << "  " << TitleOf(type)
                << (available ? "" : "  (not available yet)") << "\n";
        }
    }
    if (asJson) out << "]\n";
    return 0;
}

struct ParameterFacts {
    int index;
    std::string name, unit, display;
    double min, max, normalized;
    bool automatable;
};

std::vector<ParameterFacts> DescribeParameters(kwc::AudioFilter& component) {
    std::vector<ParameterFacts> facts;
    const int count = component.GetParameterCount();
    for (int i = 0; i < count; ++i) {
        kwc::ParameterInfoPtr info = component.GetParameterInfo(i);
        ParameterFacts f{i, "", "", Utf8(component.GetParameterString(i)), 0, 1, component.GetParameter(i), true};
        if (info) {
            f.name = Utf8(info->GetName());
            f.unit = Utf8(info->GetUnitLabel());
            f.min = info->FromNormalized(0.0f);
            f.max = info->FromNormalized(1.0f);
            f.automatable = info->CanBeAutomated();
        }
        facts.push_back(f);
    }
    return facts;
}

void WriteBusesJson(const std::vector<kwc::AudioFilterBusDescription>& buses, std::ostream& out) {
    out << "[";
    for (std::size_t i = 0; i < buses.size(); ++i)
        out << (i ? ", " : "") << "{\"name\": " << json::Quote(Utf8(buses[i].GetName()))
            << ", \"channels\": " << buses[i].GetChannelCount() << "}";
    out << "]";
}

int Info(const std::string& name, const InfoOptions& options, std::ostream& out) {
    const bool asJson = options.json;
    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(name, error);
    if (!component) throw Failure(error);
    const auto* type = FindComponentType(name);
    // Described as configured: buses, rate, and the latency a render then has.
    int channels = options.channels;
    if (options.channelsGiven) {
        ConfigureBuses(*component, channels);
    } else if (std::string refused; !ConfigureBuses(*component, channels, refused)) {
        // Not stereo: described with the buses it starts with.
        channels = component->GetInputBuses().empty() ? 0 : component->GetInputBuses().front().GetChannelCount();
    }
    component->SetSampleRate(static_cast<float>(options.rate));
    component->SetBlockSize(kDefaultBlock);
    component->SetSelectionLeft(0.0);
    component->SetCurrentDuration(static_cast<double>(options.rate) * 10.0);
    component->Resume();
    const int latency = std::max(0, component->GetInitialDelay());
    component->Suspend();
    const auto parameters = DescribeParameters(*component);
    const int presetCount = component->GetNumFactoryPresets();

    if (asJson) {
        out << "{\n  \"identifier\": " << json::Quote(Utf8(component->GetComponentID()))
            << ",\n  \"title\": " << json::Quote(Utf8(component->GetDisplayName()))
            << ",\n  \"category\": " << type->category
            << ",\n  \"offline\": " << json::Bool(component->IsOfflineProcess())
            << ",\n  \"generator\": " << json::Bool(component->IsGenerator())
            << ",\n  \"sampleRate\": " << options.rate << ",\n  \"channels\": " << channels
            << ",\n  \"initialDelay\": " << latency << ",\n  \"inputs\": ";
        WriteBusesJson(component->GetInputBuses(), out);
        out << ",\n  \"outputs\": ";
        WriteBusesJson(component->GetOutputBuses(), out);
        out << ",\n  \"parameters\": [";
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const auto& p = parameters[i];
            out << (i ? "," : "") << "\n    {\"index\": " << p.index << ", \"name\": " << json::Quote(p.name)
                << ", \"unit\": " << json::Quote(p.unit) << ", \"min\": " << json::Number(p.min)
                << ", \"max\": " << json::Number(p.max) << ", \"normalized\": " << json::Number(p.normalized)
                << ", \"display\": " << json::Quote(p.display) << ", \"automatable\": " << json::Bool(p.automatable)
                << "}";
        }
        out << (parameters.empty() ? "]" : "\n  ]") << ",\n  \"presets\": [";
        for (int i = 0; i < presetCount; ++i)
            out << (i ? "," : "") << "\n    {\"index\": " << i
                << ", \"name\": " << json::Quote(Utf8(component->GetFactoryPresetName(i))) << "}";
        out << (presetCount > 0 ? "\n  ]" : "]") << "\n}\n";
        return 0;
    }

    out << Utf8(component->GetDisplayName()) << "  (" << type->className << ", "
        << Utf8(component->GetComponentID()) << ", category " << type->category << ")\n";
    out << "offline: " << (component->IsOfflineProcess() ? "yes" : "no")
        << "  generator: " << (component->IsGenerator() ? "yes" : "no")
        << "  latency at " << options.rate << " Hz, " << channels << " channel(s): " << latency
        << " frames\n";
    for (const auto& bus : component->GetInputBuses())
        out << "input bus:  " << Utf8(bus.GetName()) << " (" << bus.GetChannelCount() << " ch)\n";
    for (const auto& bus : component->GetOutputBuses())
        out << "output bus: " << Utf8(bus.GetName()) << " (" << bus.GetChannelCount() << " ch)\n";
    out << "parameters: " << parameters.size() << "\n";
    for (const auto& p : parameters) {
        out << "  [" << p.index << "] " << (p.name.empty() ? "(no description)" : p.name);
        if (!p.unit.empty()) out << " (" << p.unit << ")";
        out << "  range " << p.min << " .. " << p.max << "  now " << p.normalized << " = " << p.display
            << (p.automatable ? "" : "  [not automatable]") << "\n";
    }
    out << "factory presets: " << presetCount << "\n";
    for (int i = 0; i < presetCount; ++i) out << "  [" << i << "] " << Utf8(component->GetFactoryPresetName(i)) << "\n";
    return 0;
}

int Console(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (args.size() != 2) throw UsageError{"console takes one LINE"};
    zorcore::console::UTF16StringOutputStream reply;
    if (!zorcore::console::CommandRegistry::ExecuteLine(zorcore::FromUTF8(args[1]), reply)) {
        std::string names;
        for (const auto& n : zorcore::console::CommandRegistry::Names()) names += (names.empty() ? "" : ", ") + Utf8(n);
        throw Failure("no console command in '" + args[1] + "' (the commands are: " + names + ")");
    }
    std::string text = Utf8(reply.Text());
    // Console replies end their lines with CR LF; a terminal wants LF.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    out << plain;
    return 0;
}


// Process: IN through the component into OUT.
int ProcessWith(kwc::AudioFilter& component, const std::string& inPath, const std::string& outPath,
                const RenderOptions& o, std::ostream& out, std::ostream& err) {
    if (inPath == "-" && o.sideChain == "-") throw Failure("only one of IN and the side chain can be standard input");
    SoundReader input(inPath);
    std::unique_ptr<SoundReader> sideChain;
    if (!o.sideChain.empty()) {
        sideChain = std::make_unique<SoundReader>(o.sideChain);
        if (sideChain->SampleRate() != input.SampleRate())
            throw Failure("the side chain runs at " + std::to_string(sideChain->SampleRate()) + " Hz, the input at " +
                          std::to_string(input.SampleRate()) + " Hz");
    }
    const int rate = input.SampleRate();
    ConfigureBuses(component, input.Channels(), sideChain ? sideChain->Channels() : 0);
    component.SetSampleRate(static_cast<float>(rate));
    component.SetSelectionLeft(0.0);
    component.SetCurrentDuration(static_cast<double>(std::max<std::int64_t>(input.DeclaredFrames(), 0)));
    ApplySettings(component, o.settings);
    if (std::string error; !o.noisePrint.empty() && !AdoptNoisePrint(component, o.noisePrint, error))
        throw Failure(error);
    if (std::string error;
        o.pitchCurve && !AdoptPitchCurve(component, *o.pitchCurve, input.DeclaredFrames(), rate, error))
        throw Failure(error);
    const int outChannels = component.GetNumberOfOutputChannels();
    const SampleFormat format = OutputFormat(outPath, o);
    ProgressBar bar(err, ProgressWanted(o), rate);
    auto progress = [&bar](std::int64_t done, std::int64_t total) { bar(done, total); };

    auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(&component);
    if (offline && component.IsOfflineProcess()) {
        if (o.tailSeconds > 0 || o.keepLatency)
            throw Failure("--tail and --keep-latency apply to realtime components only");
        kwc::OfflineReaderPtr reader = OpenOfflineReader(input);
        const std::int64_t frames = reader->GetSampleCount();
        component.SetCurrentDuration(static_cast<double>(frames));
        if (auto* splitter = dynamic_cast<kwc::components::FrequencyBandSplitter*>(&component)) {
            const std::vector<BandFile> files = SplitIntoBandFiles(*splitter, reader, frames, outPath, format);
            bar.End(true);
            if (!o.quiet)
                for (std::size_t b = 0; b < files.size(); ++b)
                    out << "wrote " << files[b].path << ": band " << b + 1 << " " << files[b].name << ", "
                        << files[b].channels << " channel(s), " << files[b].frames << " frames at "
                        << files[b].sampleRate << " Hz, " << files[b].description << "\n";
            return 0;
        }
        SoundWriter writer(outPath, rate, outChannels, format, OfflineOutputFrames(component, frames));
        const std::string completion = StreamOffline(*offline, reader, frames, writer, progress);
        writer.Commit();
        bar.End(true);
        Report(writer, outPath, o, completion, out, err);
        return 0;
    }

    // A component that names a largest block gets no larger one.
    const int maxBlock = component.GetMaxProcessingBlockSize();
    const int block = maxBlock > 0 ? std::min(o.block, maxBlock) : o.block;
    component.SetBlockSize(block);
    component.Resume();
    RealtimePlan plan;
    plan.block = block;
    plan.latency = std::max(0, component.GetInitialDelay());
    plan.keepLatency = o.keepLatency;
    plan.tailFrames = std::llround(o.tailSeconds * rate);
    plan.inputFrames = input.DeclaredFrames();
    try {
        const std::int64_t known = plan.inputFrames < 0 ? -1 : RealtimeOutputFrames(plan, plan.inputFrames);
        SoundWriter writer(outPath, rate, outChannels, format, known);
        StreamRealtime(component, input, sideChain.get(), writer, plan, progress);
        component.Suspend();
        writer.Commit();
        bar.End(true);
        Report(writer, outPath, o, "", out, err);
    } catch (...) {
        component.Suspend();
        throw;
    }
    return 0;
}

const std::vector<std::string> kProcessOptions = {"--preset",       "--set",        "--value",
                                                  "--block",        "--tail",       "--keep-latency",
                                                  "--side-chain",   "--noise-print", "--pitch-curve", "--bits",
                                                  "--quiet"};

int Process(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 4) throw UsageError{"process needs NAME, IN and OUT"};
    const RenderOptions o = ParseRenderOptions(args, 4, kProcessOptions);
    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(args[1], error);
    if (!component) throw Failure(error);
    return ProcessWith(*component, args[2], args[3], o, out, err);
}

int Generate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 3) throw UsageError{"generate needs NAME and OUT"};
    const RenderOptions o = ParseRenderOptions(
        args, 3, {"--seconds", "--rate", "--channels", "--preset", "--set", "--value", "--bits", "--quiet"});
    if (!o.seconds) throw Failure("generate needs --seconds");
    const std::string& outPath = args[2];

    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(args[1], error);
    if (!component) throw Failure(error);
    auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(component.get());
    if (!component->IsGenerator() || !offline) throw Failure(Utf8(component->GetDisplayName()) + " is not a generator");
    const std::int64_t frames = std::llround(*o.seconds * static_cast<double>(o.rate));
    ConfigureBuses(*component, o.channels);
    component->SetSampleRate(static_cast<float>(o.rate));
    component->SetSelectionLeft(0.0);
    component->SetCurrentDuration(static_cast<double>(frames));
    ApplySettings(*component, o.settings);

    ProgressBar bar(err, ProgressWanted(o), o.rate);
    SoundWriter writer(outPath, o.rate, component->GetNumberOfOutputChannels(), OutputFormat(outPath, o),
                       OfflineOutputFrames(*component, frames));
    const std::string completion = StreamOffline(*offline, {}, frames, writer,
                                                 [&bar](std::int64_t done, std::int64_t total) { bar(done, total); });
    writer.Commit();
    bar.End(true);
    Report(writer, outPath, o, completion, out, err);
    return 0;
}

int InfoCommand(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) throw UsageError{"info needs NAME"};
    InfoOptions o;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--json") {
            o.json = true;
        } else if ((option == "--rate" || option == "--channels") && i + 1 < args.size()) {
            if (option == "--rate") {
                o.rate = ParseRate(args[++i]);
            } else {
                o.channels = ParseChannels(args[++i]);
                o.channelsGiven = true;
            }
        } else {
            throw UsageError{"unexpected argument '" + option + "'"};
        }
    }
    return Info(args[1], o, out);
}

// Runs a command whose failures are thrown: one line and status 1, or the
// usage and status 2.
template <typename Command>
int Guarded(Command command, std::ostream& err) {
    try {
        return command();
    } catch (const UsageError& usage) {
        err << "kwc-host: " << usage.message << "\n" << kUsage;
        return 2;
    } catch (const std::bad_alloc&) {
        err << "kwc-host: out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        err << "kwc-host: " << e.what() << "\n";
        return 1;
    }
}

// The library is initialised for as long as a command runs, as the editor does.
struct LibraryScope {
    LibraryScope() { kwc::Initialize(); }
    ~LibraryScope() { kwc::Terminate(); }
};

} // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LibraryScope library;
    return Guarded(
        [&]() -> int {
            if (args.empty()) throw UsageError{"no command given"};
            const std::string& command = args[0];
            if (command == "help" || command == "--help" || command == "-h") {
                out << kUsage;
                return 0;
            }
            const bool asJson = args.size() > 1 && args.back() == "--json";
            if (command == "list" && args.size() <= 2 && (args.size() == 1 || asJson)) return List(asJson, out);
            if (command == "info") return InfoCommand(args, out);
            if (command == "process") return Process(args, out, err);
            if (command == "generate") return Generate(args, out, err);
            if (command == "plot") return Plot(args, out, err);
            if (command == "console") return Console(args, out, err);
            throw UsageError{"unknown command or arguments"};
        },
        err);
}

int ProcessComponent(kwc::AudioFilter& component, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
    return Guarded(
        [&]() -> int {
            if (args.size() < 2) throw UsageError{"process needs IN and OUT"};
            return ProcessWith(component, args[0], args[1], ParseRenderOptions(args, 2, kProcessOptions), out, err);
        },
        err);
}

} // namespace kwchost
