/*
 * Turns a component name and its options into a picture and, on request, a table of the same
 * numbers. Plot parses the options, sets the component up, and picks one of three builders by
 * class name. Each builder returns a Picture whose series line up by index with their panel's x
 * values. The builders run measurements on the component itself, so its buses, rate and settings
 * must be in place before they start. Drawing and the CSV both work from the finished Picture.
 */
#include "Plot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <sstream>

#include "Chart.h"
#include "ComponentLookup.h"
#include "Destination.h"
#include "DisplayCurves.h"
#include "Failure.h"
#include "FormatOptions.h"
#include "Measurements.h"
#include "OfflineRender.h"
#include "Render.h"
#include "Settings.h"
#include "framework/AudioOfflineComponent.h"

namespace kwchost {

namespace {

constexpr int kDefaultWidth = 1000, kDefaultHeight = 600;
// The quietest level a picture in dB shows.
constexpr double kFloorDb = -120.0;

// The settings stay in command-line order, because Title reads a preset differently depending on
// what follows it. They are only collected here, since no component exists yet when the options
// are parsed.
struct PlotOptions {
    std::vector<Setting> settings;
    int rate = kDefaultRate;
    int channels = kDefaultChannels;
    std::string csv;
    int width = kDefaultWidth, height = kDefaultHeight;
};

int ParsePixels(const std::string& option, const std::string& value) {
    const auto pixels = text::ParseInteger(value);
    // The range is checked on the parsed integer, before the cast to int could cut a large value
    // down to one that looks valid.
    if (!pixels || *pixels < kSmallestPicture || *pixels > kLargestPicture)
        throw Failure(option + " takes " + std::to_string(kSmallestPicture) + " to " +
                      std::to_string(kLargestPicture) + " pixels");
    return static_cast<int>(*pixels);
}

PlotOptions ParseOptions(const std::vector<std::string>& args) {
    PlotOptions o;
    // The first three arguments are the command, NAME and OUT, so options start at index 3 and
    // come in pairs of option and value.
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& option = args[i];
        // An unknown option is reported as such even when it is the last argument. This test also
        // lets the final else below stand for --height, so a new option has to be added in both
        // places.
        const bool known = IsSettingOption(option) || option == "--rate" || option == "--channels" ||
                           option == "--csv" || option == "--width" || option == "--height";
        if (!known) throw UsageError{"unexpected argument '" + option + "'"};
        if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
        const std::string& value = args[++i];
        if (IsSettingOption(option)) o.settings.emplace_back(option, value);
        else if (option == "--rate") o.rate = ParseRate(value);
        else if (option == "--channels") o.channels = ParseChannels(value);
        else if (option == "--csv") o.csv = value;
        else if (option == "--width") o.width = ParsePixels(option, value);
        else o.height = ParsePixels(option, value);
    }
    // The names are compared as text, which also catches "-" given for both outputs; two different
    // spellings of one path pass.
    if (!o.csv.empty() && o.csv == args[2]) throw Failure("--csv must name a file other than the picture");
    return o;
}

// "Parametric Equalizer, preset 'Rumble Reduction', 48000 Hz".
std::string Title(kwc::AudioFilter& component, const std::string& title, const PlotOptions& o) {
    std::string text = title;
    std::optional<std::string> preset;
    // True once a setting follows the latest preset. A later preset clears it again, so settings
    // given before a preset leave no "(edited)" in the title.
    bool edited = false;
    for (const auto& [option, value] : o.settings) {
        if (option != "--preset") {
            edited = preset.has_value();
            continue;
        }
        edited = false;
        const auto index = text::ParseInteger(value);
        // A valid index is shown by its preset's name; anything else, a name or a number out of
        // range, is shown as typed.
        preset = index && *index >= 0 && *index < component.GetNumFactoryPresets()
                     ? Utf8(component.GetFactoryPresetName(static_cast<int>(*index)))
                     : value;
    }
    if (preset) text += ", preset '" + *preset + "'" + (edited ? " (edited)" : "");
    else if (!o.settings.empty()) text += ", edited settings";
    return text + ", " + std::to_string(o.rate) + " Hz";
}

// A dB axis around the values shown, in steps of 6 dB, at least 24 dB tall.
void FitDecibels(Panel& panel, double floor) {
    // Values of -3 to 7 dB give an axis from -12 to 18: each end goes out to a multiple of 6, then
    // one step further. Infinite values, NaN and values below the floor don't count, so silence
    // can't stretch the axis.
    double lo = 0, hi = 0;
    bool any = false;
    for (const Series& s : panel.series)
        for (double y : s.y)
            if (std::isfinite(y) && y >= floor) {
                lo = any ? std::min(lo, y) : y;
                hi = any ? std::max(hi, y) : y;
                any = true;
            }
    if (!any) lo = hi = 0;
    panel.yMin = std::max(floor, std::floor(lo / 6.0) * 6.0 - 6.0);
    panel.yMax = std::ceil(hi / 6.0) * 6.0 + 6.0;
    // The height is made up at the bottom. A flat line at 0 dB first gets -6 to 6, then -18 to 6;
    // for very quiet curves this can take the axis below the floor.
    if (panel.yMax - panel.yMin < 24.0) panel.yMin = panel.yMax - 24.0;
}

// Needs at least one frequency, in ascending order, because the first and last become the ends of
// the axis.
Panel FrequencyPanel(const std::vector<double>& hz) {
    Panel p;
    p.xLabel = "Frequency (Hz)";
    p.yLabel = "Level (dB)";
    p.xColumn = "frequency_hz";
    p.xScale = AxisScale::kLog;
    p.xMin = hz.front();
    p.xMax = hz.back();
    p.x = hz;
    return p;
}

// With a display curve, the response is measured at that curve's own frequencies, so both series
// share one x grid. Without one, the grid runs from 20 Hz to half the sample rate and the
// measurement stands alone.
Picture FrequencyPicture(kwc::AudioFilter& component, const PlotOptions& o, const std::optional<Curve>& display) {
    std::vector<double> hz =
        display && !display->x.empty() ? display->x : LogSpacedFrequencies(20.0, o.rate / 2.0, kDisplayPoints);
    Picture picture;
    Panel panel = FrequencyPanel(hz);
    if (display && !display->x.empty()) panel.series.push_back({"display curve", display->y});
    panel.series.push_back({"measured response", MeasureMagnitudeResponse(component, o.rate, hz)});
    FitDecibels(panel, kFloorDb);
    picture.panels.push_back(std::move(panel));
    return picture;
}

Picture DynamicsPicture(kwc::AudioFilter& component, const PlotOptions& o) {
    const Curve display = TransferDisplayCurve(component);
    // The tones run from -90 dBFS, where the display's x axis reads dB too.
    constexpr double kQuietest = -90.0;
    Panel p;
    p.xLabel = "Input level (dBFS)";
    p.yLabel = "Output level (dBFS)";
    p.xColumn = "input_db";
    p.xMin = kQuietest;
    p.xMax = 0;
    Series shown{"display curve", {}}, identity{"input level", {}, true};
    for (std::size_t i = 0; i < display.x.size(); ++i) {
        // A skipped point is left out of x and of both series together, which keeps them aligned;
        // the measurement below then uses only the levels that remain.
        if (display.x[i] < kQuietest) continue;
        p.x.push_back(display.x[i]);
        shown.y.push_back(display.y[i]);
        identity.y.push_back(display.x[i]);
    }
    Series measured{"measured with 1 kHz sines (peak level)", MeasureStaticCurve(component, o.rate, p.x)};
    p.series = {shown, measured, identity};
    p.legendOnTheLeft = true;
    FitDecibels(p, kFloorDb);
    // This cap comes after the fit, so a curve with a lot of gain is cut off at 24 dB rather than
    // squeezing the rest of the plot.
    p.yMax = std::min(p.yMax, 24.0);
    Picture picture;
    picture.panels.push_back(std::move(p));
    return picture;
}

Picture TonesPicture(kwc::AudioFilter& component, const PlotOptions& o) {
    auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(&component);
    if (!offline) throw Failure("the tone generator cannot run offline");
    Picture picture;
    const Curve wave = WaveShapeDisplay(component, o.rate);
    Panel shape;
    shape.xLabel = "Periods";
    shape.yLabel = "Amplitude";
    shape.xColumn = "periods";
    shape.xMin = 0;
    shape.xMax = 2;
    shape.yMin = -1.1;
    shape.yMax = 1.1;
    shape.x = wave.x;
    shape.series.push_back({"wave shape preview", wave.y});
    picture.panels.push_back(std::move(shape));

    AudioBuffer none, output;
    // The empty buffer means no input, and the rate passed as the frame count asks for exactly one
    // second. The spectrum below is taken from the first channel only.
    const OfflineResult run = RenderOffline(*offline, none, o.rate, o.rate, output);
    if (!run.ok) throw Failure("generating a second of tones failed: " + run.error);
    if (output.channels.empty()) throw Failure("the tone generator wrote no channels");
    const std::vector<double> hz = LogSpacedFrequencies(20.0, o.rate / 2.0, 1000);
    Panel spectrum = FrequencyPanel(hz);
    spectrum.series.push_back({"spectrum of one second", SpectrumDb(output.channels[0], o.rate, hz)});
    FitDecibels(spectrum, kFloorDb);
    picture.panels.push_back(std::move(spectrum));
    return picture;
}

void WriteText(const std::string& path, const std::string& text) {
    std::string name;
    Destination out(path, name, "a table");
    out.WriteAll(text.data(), text.size());
    out.Finish();
}

} // namespace

int Plot(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (args.size() < 3) throw UsageError{"plot needs NAME and OUT"};
    const PlotOptions o = ParseOptions(args);
    const auto* type = FindComponentType(args[1]);
    std::string error;
    kwc::AudioFilterPtr component = CreateComponent(args[1], error);
    if (!component || !type) throw Failure(error.empty() ? "no component named '" + args[1] + "'" : error);
    const std::string title = TitleOf(*type);

    // The settings go in last, on a component that already knows its channels and rate. The
    // duration counts frames, so the rate stands for one second.
    ConfigureBuses(*component, o.channels);
    component->SetSampleRate(static_cast<float>(o.rate));
    component->SetSelectionLeft(0.0);
    component->SetCurrentDuration(static_cast<double>(o.rate));
    ApplySettings(*component, o.settings);

    Picture picture;
    // Both class names are tested before the refusal of generators and offline processes, so that
    // refusal can't reach them.
    if (type->className == "Dynamics") {
        picture = DynamicsPicture(*component, o);
    } else if (type->className == "Tones") {
        picture = TonesPicture(*component, o);
    } else if (component->IsGenerator() || component->IsOfflineProcess()) {
        throw Failure(title + " has no picture: it is not a realtime effect and draws no display curve");
    } else {
        picture = FrequencyPicture(*component, o, FrequencyDisplayCurve(*component, type->className));
    }
    picture.title = Title(*component, title, o);

    DrawPicture(picture, o.width, o.height, args[2]);
    // The picture is already written at this point; a failure in the table leaves it in place.
    if (!o.csv.empty()) {
        std::ostringstream table;
        WriteCsv(picture, table);
        WriteText(o.csv, table.str());
    }
    // With "-" as the picture's name no confirmation is printed, so `out` gets no text from here.
    if (args[2] != "-") out << "wrote " << args[2] << (o.csv.empty() ? "" : " and " + o.csv) << "\n";
    return 0;
}

} // namespace kwchost
