/*
 * Turns command-line settings into calls on a component. ApplySettings walks the list in order and
 * hands each value to the helper for its option; the helper parses it, resolves the preset or
 * parameter it names and sets it. Both parameter forms go through FindParameter, but --set passes
 * its number on unconverted, while --value goes through the parameter's own description. A setting
 * that cannot be resolved throws Failure, which ends the walk and leaves the settings before it
 * applied.
 */
#include "Settings.h"

#include <cmath>
#include <cstdlib>

#include "ComponentLookup.h"
#include "Failure.h"
#include "Text.h"

namespace kwchost {

namespace {

using text::Lowercase;

// A value that parses as an integer is taken as an index, even if a preset has that text as its
// name. Otherwise names are compared without regard to case and the first match wins.
void ApplyPreset(kwc::AudioFilter& component, const std::string& value) {
    const int count = component.GetNumFactoryPresets();
    int chosen = -1;
    if (auto index = text::ParseInteger(value)) {
        // The range is checked before the cast to int, so a huge index is refused rather than
        // narrowed into a valid one.
        if (*index < 0 || *index >= count)
            throw Failure("preset index " + value + " is out of range (the component has " + std::to_string(count) +
                          " presets)");
        chosen = static_cast<int>(*index);
    } else {
        for (int i = 0; i < count && chosen < 0; ++i)
            if (Lowercase(Utf8(component.GetFactoryPresetName(i))) == Lowercase(value)) chosen = i;
        if (chosen < 0) throw Failure("no factory preset named '" + value + "'");
    }
    component.SetFactoryPreset(chosen);
}

// INDEX=... or NAME=...: the parameter's index.
int FindParameter(kwc::AudioFilter& component, const std::string& name) {
    const int count = component.GetParameterCount();
    if (auto index = text::ParseInteger(name)) {
        if (*index < 0 || *index >= count)
            throw Failure("parameter index " + name + " is out of range (the component has " + std::to_string(count) +
                          " parameters)");
        return static_cast<int>(*index);
    }
    int found = -1;
    std::string all;
    for (int i = 0; i < count; ++i) {
        kwc::ParameterInfoPtr info = component.GetParameterInfo(i);
        if (!info || Lowercase(Utf8(info->GetName())) != Lowercase(name)) continue;
        // Unlike presets, a repeated name is refused, since taking the first match could silently
        // set the wrong parameter.
        if (found >= 0) throw Failure("more than one parameter is named '" + name + "': give its index");
        found = i;
    }
    if (found < 0) throw Failure("no parameter named '" + name + "' (see 'kwc-host info')");
    return found;
}

void SetNormalized(kwc::AudioFilter& component, const std::string& value) {
    const auto equals = value.find('=');
    const auto number = equals == std::string::npos ? std::nullopt : text::ParseNumber(value.substr(equals + 1));
    if (!number || equals == 0) throw Failure("--set takes INDEX=NORMALIZED, not '" + value + "'");
    // FindParameter would also accept a name, so the integer check here is what keeps --set to
    // indices.
    if (!text::ParseInteger(value.substr(0, equals))) throw Failure("--set takes INDEX=NORMALIZED, not '" + value + "'");
    const int index = FindParameter(component, value.substr(0, equals));
    // Passed on as it stands: components limit what they must, and some take
    // values beyond 0..1 (raw values, modes, sizes).
    component.SetParameterAutomated(index, static_cast<float>(*number));
}

// How a unit the user wrote scales to the parameter's own.
std::optional<double> UnitScale(const std::string& given, const std::string& own) {
    const std::string g = Lowercase(given), o = Lowercase(own);
    if (g.empty() || g == o) return 1.0;
    // The factor multiplies the user's number: "1.5 kHz" for a parameter in Hz gives 1.5 * 1000 =
    // 1500. Without the check for an empty unit, a bare "k" would pass for a parameter that has
    // none.
    if (!o.empty() && g == "k" + o) return 1000.0;
    if (o == "ms" && g == "s") return 1000.0;
    if (o == "s" && g == "ms") return 0.001;
    if (o == "%" && g == "percent") return 1.0;
    return std::nullopt;
}

void SetValue(kwc::AudioFilter& component, const std::string& value) {
    const auto equals = value.find('=');
    if (equals == std::string::npos || equals == 0)
        throw Failure("--value takes NAME=VALUE or INDEX=VALUE, not '" + value + "'");
    const int index = FindParameter(component, text::Trim(value.substr(0, equals)));
    const std::string wanted = text::Trim(value.substr(equals + 1));
    kwc::ParameterInfoPtr info = component.GetParameterInfo(index);
    if (!info)
        throw Failure("parameter " + std::to_string(index) + " has no description to convert from; use --set " +
                      std::to_string(index) + "=VALUE");
    const std::string name = Utf8(info->GetName());
    const std::string unit = Utf8(info->GetUnitLabel());

    // A display text ("On", "Mid/Side", "Logarithmic") picks the value that shows it.
    const int steps = std::max(info->GetStepCount(), 1);
    // Tries each step's position, both ends included: a step count of 3 gives 0, 1/3, 2/3 and 1.
    // With no steps reported, just 0 and 1 are tried.
    for (int k = 0; k <= steps; ++k) {
        const float normalized = static_cast<float>(k) / static_cast<float>(steps);
        // Plain numbers never match a display text, so "3" is converted in the parameter's units
        // below.
        if (Lowercase(text::Trim(Utf8(info->GetParameterString(normalized)))) == Lowercase(wanted) &&
            !text::ParseNumber(wanted)) {
            component.SetParameterAutomated(index, normalized);
            return;
        }
    }
    char* end = nullptr;
    const double number = std::strtod(wanted.c_str(), &end);
    // What strtod left unread is the unit; if it read nothing there is no number, and so no scale.
    const auto scale = end == wanted.c_str() ? std::nullopt : UnitScale(text::Trim(end), unit);
    if (!scale || !std::isfinite(number))
        throw Failure("'" + wanted + "' is not a value of " + name + (unit.empty() ? "" : " (in " + unit + ")"));
    const double own = number * *scale;
    const double lo = info->FromNormalized(0.0f), hi = info->FromNormalized(1.0f);
    // Absorbs float rounding at the ends of the range: with 20 to 20000 the tolerance is 0.02, so
    // 20000.01 passes and the clamp below brings it back to 1.
    const double tolerance = 1e-6 * std::max(1.0, std::max(std::fabs(lo), std::fabs(hi)));
    if (own < std::min(lo, hi) - tolerance || own > std::max(lo, hi) + tolerance)
        throw Failure(name + " takes " + std::to_string(std::min(lo, hi)) + " to " + std::to_string(std::max(lo, hi)) +
                      (unit.empty() ? "" : " " + unit) + ", not " + wanted);
    const float normalized = info->ToNormalized(static_cast<float>(own));
    if (!std::isfinite(normalized)) throw Failure(name + " cannot take " + wanted);
    component.SetParameterAutomated(index, std::clamp(normalized, 0.0f, 1.0f));
}

} // namespace

bool IsSettingOption(const std::string& option) {
    return option == "--preset" || option == "--set" || option == "--value";
}

void ApplySettings(kwc::AudioFilter& component, const std::vector<Setting>& settings) {
    // Whatever is not --preset or --set is treated as --value, so callers must pick out options
    // with IsSettingOption first.
    for (const auto& [option, value] : settings) {
        if (option == "--preset")
            ApplyPreset(component, value);
        else if (option == "--set")
            SetNormalized(component, value);
        else
            SetValue(component, value);
    }
}

} // namespace kwchost
