#include "Commands.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "AudioFile.h"
#include "ComponentLookup.h"
#include "Json.h"
#include "NoisePrint.h"
#include "OfflineRender.h"
#include "Render.h"
#include "library/Library.h"
#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Console.h"

namespace kwchost {

namespace {

constexpr const char* kUsage =
    "usage: kwc-host list [--json]\n"
    "       kwc-host info NAME [--json]\n"
    "       kwc-host process NAME IN OUT [--preset INDEX|NAME] [--set INDEX=NORMALIZED]... [--block FRAMES]\n"
    "                [--noise-print FILE]\n"
    "       kwc-host generate NAME OUT --seconds S [--rate R] [--channels N] [--preset INDEX|NAME]\n"
    "                [--set INDEX=NORMALIZED]...\n"
    "       kwc-host console \"LINE\"\n"
    "NAME is a component's identifier, title or class name (any case).\n";

struct Failure {
    std::string message;
};

std::optional<long long> ParseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
}

std::optional<double> ParseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string Lowercase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Progress on the terminal for long renders only.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    ~ProgressBar() {
        if (shown_) err_ << "\n";
    }
    void operator()(double fraction) {
        if (!enabled_) return;
        const int percent = static_cast<int>(fraction * 100.0);
        if (percent == last_) return;
        last_ = percent;
        shown_ = true;
        const int width = 40;
        const int filled = percent * width / 100;
        err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << percent << "%"
             << std::flush;
    }

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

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

int Info(const std::string& name, bool asJson, std::ostream& out, std::ostream& err) {
    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(name, error);
    if (!component) {
        err << "kwc-host: " << error << "\n";
        return 1;
    }
    const auto* type = FindComponentType(name);
    component->SetSampleRate(48000.0f);
    const auto parameters = DescribeParameters(*component);
    const int presetCount = component->GetNumFactoryPresets();

    if (asJson) {
        out << "{\n  \"identifier\": " << json::Quote(Utf8(component->GetComponentID()))
            << ",\n  \"title\": " << json::Quote(Utf8(component->GetDisplayName()))
            << ",\n  \"category\": " << type->category
            << ",\n  \"offline\": " << json::Bool(component->IsOfflineProcess())
            << ",\n  \"generator\": " << json::Bool(component->IsGenerator())
            << ",\n  \"initialDelay\": " << component->GetInitialDelay() << ",\n  \"inputs\": ";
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
        << "  initial delay at 48 kHz: " << component->GetInitialDelay() << " frames\n";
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

// Applies --preset and --set options in the order given.
void ApplySettings(kwc::AudioFilter& component, const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [option, value] : settings) {
        if (option == "--preset") {
            const int count = component.GetNumFactoryPresets();
            int chosen = -1;
            if (auto index = ParseInteger(value)) {
                if (*index < 0 || *index >= count)
                    throw Failure{"preset index " + value + " is out of range (the component has " +
                                  std::to_string(count) + " presets)"};
                chosen = static_cast<int>(*index);
            } else {
                for (int i = 0; i < count && chosen < 0; ++i)
                    if (Lowercase(Utf8(component.GetFactoryPresetName(i))) == Lowercase(value)) chosen = i;
                if (chosen < 0) throw Failure{"no factory preset named '" + value + "'"};
            }
            component.SetFactoryPreset(chosen);
        } else {
            const auto equals = value.find('=');
            const auto index = equals == std::string::npos ? std::nullopt : ParseInteger(value.substr(0, equals));
            const auto normalized = equals == std::string::npos ? std::nullopt : ParseNumber(value.substr(equals + 1));
            if (!index || !normalized) throw Failure{"--set takes INDEX=NORMALIZED, not '" + value + "'"};
            if (*index < 0 || *index >= component.GetParameterCount())
                throw Failure{"parameter index " + std::to_string(*index) + " is out of range (the component has " +
                              std::to_string(component.GetParameterCount()) + " parameters)"};
            if (*normalized < 0.0 || *normalized > 1.0)
                throw Failure{"normalized value " + value.substr(equals + 1) + " is outside 0..1"};
            component.SetParameterAutomated(static_cast<int>(*index), static_cast<float>(*normalized));
        }
    }
}

int Process(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 4) {
        err << kUsage;
        return 2;
    }
    const std::string& name = args[1];
    const std::string& inPath = args[2];
    const std::string& outPath = args[3];
    std::vector<std::pair<std::string, std::string>> settings;
    int block = 4096;
    std::optional<std::string> noisePrint;
    for (std::size_t i = 4; i < args.size(); ++i) {
        const std::string& option = args[i];
        if ((option == "--preset" || option == "--set" || option == "--block" || option == "--noise-print") &&
            i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (option == "--noise-print") {
                noisePrint = value;
            } else if (option == "--block") {
                auto frames = ParseInteger(value);
                if (!frames || *frames < 1 || *frames > (1 << 20)) throw Failure{"--block takes 1 to 1048576 frames"};
                block = static_cast<int>(*frames);
            } else {
                settings.emplace_back(option, value);
            }
        } else {
            err << "kwc-host: unexpected argument '" << option << "'\n" << kUsage;
            return 2;
        }
    }

    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(name, error);
    if (!component) throw Failure{error};
    AudioBuffer input;
    if (!ReadAudioFile(inPath, input, error)) throw Failure{error};
    if (!ConfigureBuses(*component, input.ChannelCount(), error)) throw Failure{error};
    component->SetSampleRate(static_cast<float>(input.sampleRate));
    component->SetSelectionLeft(0.0);
    component->SetCurrentDuration(static_cast<double>(input.FrameCount()));
    ApplySettings(*component, settings);
    if (noisePrint && !AdoptNoisePrint(*component, *noisePrint, error)) throw Failure{error};

    AudioBuffer output;
    ProgressBar bar(err, isatty(STDERR_FILENO) && input.FrameCount() > 10 * input.sampleRate);
    if (auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(component.get());
        offline && component->IsOfflineProcess()) {
        const OfflineResult result = RenderOffline(*offline, input, input.FrameCount(), input.sampleRate, output,
                                                   [&bar](double f) { bar(f); });
        if (!result.ok) throw Failure{result.error};
        if (!result.completionText.empty()) out << result.completionText << "\n";
    } else {
        RenderRealtime(*component, input, output, block, [&bar](double f) { bar(f); });
    }
    if (!WriteAudioFile(outPath, output, error)) throw Failure{error};
    out << "wrote " << outPath << ": " << output.ChannelCount() << " channel(s), " << output.FrameCount()
        << " frames at " << output.sampleRate << " Hz\n";
    return 0;
}

int Generate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 3) {
        err << kUsage;
        return 2;
    }
    const std::string& name = args[1];
    const std::string& outPath = args[2];
    std::vector<std::pair<std::string, std::string>> settings;
    std::optional<double> seconds;
    long long rate = 48000, channels = 2;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) {
            err << "kwc-host: " << option << " needs a value\n" << kUsage;
            return 2;
        }
        const std::string& value = args[++i];
        if (option == "--seconds") {
            seconds = ParseNumber(value);
            if (!seconds || *seconds <= 0 || *seconds > 24 * 3600) throw Failure{"--seconds takes a length up to a day"};
        } else if (option == "--rate") {
            auto r = ParseInteger(value);
            if (!r || *r < 1000 || *r > 768000) throw Failure{"--rate takes 1000 to 768000 Hz"};
            rate = *r;
        } else if (option == "--channels") {
            auto c = ParseInteger(value);
            if (!c || *c < 1 || *c > 32) throw Failure{"--channels takes 1 to 32"};
            channels = *c;
        } else if (option == "--preset" || option == "--set") {
            settings.emplace_back(option, value);
        } else {
            err << "kwc-host: unexpected argument '" << option << "'\n" << kUsage;
            return 2;
        }
    }
    if (!seconds) throw Failure{"generate needs --seconds"};

    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(name, error);
    if (!component) throw Failure{error};
    auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(component.get());
    if (!component->IsGenerator() || !offline) throw Failure{Utf8(component->GetDisplayName()) + " is not a generator"};
    const std::int64_t frames = static_cast<std::int64_t>(*seconds * static_cast<double>(rate) + 0.5);
    if (!ConfigureBuses(*component, static_cast<int>(channels), error)) throw Failure{error};
    component->SetSampleRate(static_cast<float>(rate));
    component->SetSelectionLeft(0.0);
    component->SetCurrentDuration(static_cast<double>(frames));
    ApplySettings(*component, settings);

    AudioBuffer silence, output;
    ProgressBar bar(err, isatty(STDERR_FILENO) && *seconds > 10);
    const OfflineResult result =
        RenderOffline(*offline, silence, frames, static_cast<int>(rate), output, [&bar](double f) { bar(f); });
    if (!result.ok) throw Failure{result.error};
    if (!WriteAudioFile(outPath, output, error)) throw Failure{error};
    out << "wrote " << outPath << ": " << output.ChannelCount() << " channel(s), " << output.FrameCount()
        << " frames at " << output.sampleRate << " Hz\n";
    return 0;
}

int Console(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) {
        err << kUsage;
        return 2;
    }
    zorcore::console::UTF16StringOutputStream reply;
    if (!zorcore::console::CommandRegistry::ExecuteLine(zorcore::FromUTF8(args[1]), reply)) {
        std::string names;
        for (const auto& n : zorcore::console::CommandRegistry::Names()) names += (names.empty() ? "" : ", ") + Utf8(n);
        throw Failure{"no console command in '" + args[1] + "' (the commands are: " + names + ")"};
    }
    std::string text = Utf8(reply.Text());
    // Console replies end their lines with CR LF; a terminal wants LF.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    out << plain;
    return 0;
}

// The library is initialised for as long as a command runs, as the editor does.
struct LibraryScope {
    LibraryScope() { kwc::Initialize(); }
    ~LibraryScope() { kwc::Terminate(); }
};

} // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LibraryScope library;
    try {
        if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
            (args.empty() ? err : out) << kUsage;
            return args.empty() ? 2 : 0;
        }
        const std::string& command = args[0];
        const bool asJson = args.size() > 1 && args.back() == "--json";
        if (command == "list" && args.size() <= 2 && (args.size() == 1 || asJson)) return List(asJson, out);
        if (command == "info" && args.size() >= 2 && args.size() <= 3 && (args.size() == 2 || asJson))
            return Info(args[1], asJson, out, err);
        if (command == "process") return Process(args, out, err);
        if (command == "generate") return Generate(args, out, err);
        if (command == "console") return Console(args, out, err);
        err << "kwc-host: unknown command or arguments\n" << kUsage;
        return 2;
    } catch (const Failure& failure) {
        err << "kwc-host: " << failure.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "kwc-host: " << e.what() << "\n";
        return 1;
    }
}

} // namespace kwchost
