/*
 * Turns a drawn gain curve into the sound of an FIR filter and into points for a display. The base
 * class keeps the parameter values and calls back into AdjustValue, AllocateBuffers and Design;
 * the window type is also held in an atomic that AdjustValue writes and Design reads.
 * AllocateBuffers sizes the engine dsp_ and leaves its response at zero, so a Design has to follow
 * before sound comes out. Process serves pending changes first and then runs the engine.
 * GetCurveData takes no part in that path: it evaluates the stored pairs itself.
 */
#include "components/filters/FFTFilter.h"

#include <algorithm>
#include <cmath>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

using zoraudiofilterhost::kParameterUnitDecibel;
using zoraudiofilterhost::kParameterUnitHertz;
using zoraudiofilterhost::kParameterUnitPlain;

// The fader law of the curve's Y: 0.75 is 0 dB, 0.5 is −15 dB.
constexpr double kUnityPosition = 0.75;
constexpr double kFaderRange = 15.0;
constexpr float kUnityY = 0.75f;
// FFT Size is normalized over this span, 24000 − 32 = 23968: 0 stands for a size of 32 and 1 for
// 24000.
constexpr float kFilterSizeSpan = FFTFilterDSP::kLargestFilterSize - FFTFilterDSP::kSmallestFilterSize;
// One window type in normalized form, 1 / kLastWindowType, so type 3 is written as 0.375. The two
// constants have to change together.
constexpr float kWindowStep = 0.125f;
constexpr int kLastWindowType = 8;
// A display never needs more points; a larger request gets this many.
constexpr std::uint64_t kMostCurvePoints = 65536;

constexpr drawncurve::CurveLayout kCurve{FFTFilter::kNumberOfPairs, FFTFilter::kFirstX, FFTFilter::kFrequencyStart,
                                         FFTFilter::kFrequencyEnd};
// The chunk's leading values, in the order they are saved.
constexpr int kChunkLeading[] = {FFTFilter::kSplines,   FFTFilter::kFFTSize,        FFTFilter::kWindowType,
                                 FFTFilter::kScale,     FFTFilter::kFrequencyStart, FFTFilter::kFrequencyEnd,
                                 FFTFilter::kGainStart, FFTFilter::kGainEnd};
const DrawnCurveParameters kParameters{FFTFilter::kParameterCount,
                                       FFTFilter::kSplines,
                                       FFTFilter::kFFTSize,
                                       FFTFilter::kLock,
                                       FFTFilterDSP::kSmallestFilterSize,
                                       FFTFilterDSP::kLargestFilterSize,
                                       {kChunkLeading, FFTFilter::kLock, kCurve, kUnityY}};

// Zero, a negative rate and NaN all fail the comparison and give the default.
double RateOrDefault(float rate) { return rate > 0.0f ? rate : drawncurve::kRateBeforeAnyRate; }

} // namespace

// The first record has no preset number, so factory preset i is record i + 1. Records point into
// kFFTFilterPresetCurves and hold no copy of the points.
const std::array<FFTFilterPresetRecord, 5>& FFTFilter::PresetRecords() {
    // Built on first use: the curves are built while the library loads.
    static const std::array<FFTFilterPresetRecord, 5> records{{
        {"$$$/AudioComponents/FFTFilterPreset/Default=Default", &kFFTFilterPresetCurves[0], 2048, 3, true, false,
         384000.0},
        {"$$$/AudioComponents/FFTFilterPreset/CMajorTriad=C Major Triad", &kFFTFilterPresetCurves[1], 8192, 0, true,
         false, 44100.0},
        {"$$$/AudioComponents/FFTFilterPreset/"
         "CassetteTapeFrequencyResponse=Cassette Tape Frequency Response",
         &kFFTFilterPresetCurves[2], 8192, 0, true, true, 44100.0},
        {"$$$/AudioComponents/FFTFilterPreset/DeEsser=De-Esser", &kFFTFilterPresetCurves[3], 8192, 0, false, true,
         44100.0},
        {"$$$/AudioComponents/FFTFilterPreset/KillTheMicRumble=Kill The Mic "
         "Rumble",
         &kFFTFilterPresetCurves[4], 8192, 0, true, false, 44100.0},
    }};
    return records;
}

FFTFilter::FFTFilter()
    : DrawnCurveFilter(kFFTFilterComponentID, LocalizeString("$$$/AudioComponents/FFTFilterTitle=FFT Filter"),
                       kMaxChannels, kParameters, 2048),
      fader_(kUnityPosition, kFaderRange) {
    // Both calls belong in the body: fader_ is built by then, which the preset's dB conversion
    // needs, and virtual calls already reach this class's AdjustValue.
    SetupParameterInfos();
    ApplyPresetRecord(PresetRecords()[0]);
}

FFTFilter::~FFTFilter() = default;

void FFTFilter::SetupParameterInfos() {
    ClearParameterInfos();
    const UTF16String on = LocalizeString("$$$/Effects/FFTFilter/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/FFTFilter/Off=Off");
    AddSwitchInfo(kSplines, LocalizeString("$$$/Effects/FFTFilter/Splines=Splines"), on, off);
    AddFloatInfo(kFFTSize, LocalizeString("$$$/Effects/FFTFilter/FFTSize=FFT Size"), "", kParameterUnitPlain,
                 FFTFilterDSP::kSmallestFilterSize, FFTFilterDSP::kLargestFilterSize);
    AddFloatInfo(kWindowType, LocalizeString("$$$/Effects/FFTFilter/WindowType=Window Type"), "", kParameterUnitPlain,
                 0.0f, static_cast<float>(kLastWindowType));
    AddSwitchInfo(kLock, LocalizeString("$$$/Effects/FFTFilter/Lock=Lock"), on, off);
    // The first label is the one for on, as with Splines above: a Scale of 1 reads Linear and 0
    // reads Logarithmic.
    AddSwitchInfo(kScale, LocalizeString("$$$/Effects/FFTFilter/Scale=Scale"),
                  LocalizeString("$$$/Effects/FFTFilter/Linear=Linear"),
                  LocalizeString("$$$/Effects/FFTFilter/Logarithmic=Logarithmic"));
    // The range is 0 .. 1 although the unit is hertz: GetCurveData uses Start and End directly as
    // X positions on the linear axis.
    AddFloatInfo(kFrequencyStart, LocalizeString("$$$/Effects/FFTFilter/FrequencyStart=Frequency Start"), "Hz",
                 kParameterUnitHertz, 0.0f, 1.0f);
    AddFloatInfo(kFrequencyEnd, LocalizeString("$$$/Effects/FFTFilter/FrequencyEnd=Frequency End"), "Hz",
                 kParameterUnitHertz, 0.0f, 1.0f);
    AddFloatInfo(kGainStart, LocalizeString("$$$/Effects/FFTFilter/GainStart=Gain Start"), "dB", kParameterUnitDecibel,
                 0.0f, 1.0f);
    AddFloatInfo(kGainEnd, LocalizeString("$$$/Effects/FFTFilter/GainEnd=Gain End"), "dB", kParameterUnitDecibel, 0.0f,
                 1.0f);
    AddPairInfos("$$$/Effects/FFTFilter/NumberOfPairs=Number of X/Y pairs", "$$$/Effects/FFTFilter/XCoord_NUM=X @0",
                 "$$$/Effects/FFTFilter/YCoord_NUM=Y @0", 0.0f, 1.0f);
}

float FFTFilter::AdjustValue(int index, float value) {
    if (index != kWindowType) return value;
    // The window type goes into an atomic as a whole number within 0 .. 8, and that same number is
    // returned, so the caller's value and the one Design reads agree.
    windowType_.store(drawncurve::TruncatedInto(value, 0, kLastWindowType));
    return static_cast<float>(windowType_.load());
}

// Writes a record as ordinary parameter changes: pairs first, then size, switches and window. Lock
// and the display's frequency and gain limits are not written here. The current sample rate goes
// into the placing of the points, so applying a record at another rate can give other X values.
void FFTFilter::ApplyPresetRecord(const FFTFilterPresetRecord& record) {
    const auto toY = [this](float decibels) { return static_cast<float>(fader_.GetNormalizedValue(decibels)); };
    drawncurve::ApplyPairs(*this, kCurve,
                           drawncurve::PresetPairs(record.curve->points, record.curveRate, GetSampleRate(), toY));
    // Normalized by hand: a size of 2048 becomes (2048 − 32) / 23968, about 0.084.
    SetParameterAutomated(kFFTSize,
                          static_cast<float>(record.fftSize - FFTFilterDSP::kSmallestFilterSize) / kFilterSizeSpan);
    SetParameterAutomated(kSplines, record.splines ? 1.0f : 0.0f);
    // Inverted on purpose, since Scale is 1 for linear and the record's flag is true for
    // logarithmic.
    SetParameterAutomated(kScale, record.logarithmicScale ? 0.0f : 1.0f);
    SetParameterAutomated(kWindowType, static_cast<float>(record.windowType) * kWindowStep);
}

int FFTFilter::GetNumFactoryPresets() { return kFactoryPresetCount; }

UTF16String FFTFilter::GetFactoryPresetName(int index) {
    if (!IsFactoryPresetIndex(index, kFactoryPresetCount)) return {};
    // Skips record 0: index 0 names the C Major Triad, index 3 Kill The Mic Rumble.
    return LocalizeString(PresetRecords()[static_cast<std::size_t>(index) + 1].name);
}

void FFTFilter::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kFactoryPresetCount)) return;
    ApplyPresetRecord(PresetRecords()[static_cast<std::size_t>(index) + 1]);
}

void FFTFilter::AllocateBuffers() {
    // The engine gets no more than kMaxChannels channels; Process clamps its count the same way,
    // so the two can be compared.
    dsp_.Allocate(GetSize(), std::clamp(GetNumberOfOutputChannels(), 0, kMaxChannels));
}

// Samples the curve through a callback that turns a fader position into dB and dB into linear
// gain: 0.75 is 0 dB and gives 1.0, 0.5 is −15 dB and gives about 0.178.
void FFTFilter::Design(double lastX) {
    dsp_.Design(lastX, windowType_.load(), [&](double x) {
        // Positions beyond the fader's travel give no more than its top.
        const double y = std::clamp<double>(CurveAt(x, kUnityY), 0.0, 1.0);
        return std::pow(10.0, fader_.GetDecibelValue(y) / 20.0);
    });
}

void FFTFilter::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard guard;
    if (frames <= 0) return;
    // Comes before the channel counts are read, because serving a change may reallocate the engine
    // and alter how many channels it has.
    ServePendingChanges();
    const int channels = std::clamp(GetNumberOfOutputChannels(), 0, kMaxChannels);
    // Before the first allocation the engine reports 0 channels, so the loop at the end fills
    // every output with zeros.
    const int filtered = std::min(channels, dsp_.GetChannelCount());
    dsp_.Process(inputs, outputs, filtered, frames);
    // Channels the buffers were not built for (Lock held a reallocation back)
    // stay silent until they are.
    for (int c = filtered; c < channels; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
}

// Needs only the filter size, not the buffers. For 2048 the transform length is 8192 and the delay
// 1024 + 8192 − 2048 + 1 = 7169 frames.
int FFTFilter::GetInitialDelay() const { return FFTFilterDSP::LatencyFor(GetSize()); }

std::uint64_t FFTFilter::GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) {
    const int pairs = GetPairCount();
    // These early returns leave `out` as it was, while an empty frequency range further down
    // clears it.
    if (curve != 0 || pairs == 0 || count == 0) return 0;
    count = std::min(count, kMostCurvePoints);
    // The display follows the stored pairs at once, whatever Lock holds back.
    std::array<double, 2 * drawncurve::kMaxPairs> points{};
    dsp::CBezier spline;
    drawncurve::PreparePoints(Values(), kCurve, pairs, points.data(), spline);
    const bool splines = IsOn(kSplines);
    auto at = [&](double x) { return drawncurve::EvaluateCurve(points.data(), pairs, splines, spline, x, kUnityY); };

    const float fs = GetParameter(kFrequencyStart);
    const float fe = GetParameter(kFrequencyEnd);
    // Written as a negation so that NaN counts as an empty range too. The test comes before the
    // choice of axis and so applies to both.
    if (!(fe - fs > 0.0f)) {
        out.clear();
        return 0;
    }
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(count));
    if (IsOn(kScale)) {
        // Dividing by count − 1 puts the last point on End: 0 .. 1 in 5 points steps by 0.25. A
        // single point has no step and sits at Start.
        const float step = count > 1 ? (fe - fs) / static_cast<float>(count - 1) : 0.0f;
        float x = fs;
        for (std::uint64_t i = 0; i < count; ++i, x += step) values.push_back(at(x));
    } else {
        const double nyquist = RateOrDefault(GetSampleRate()) * 0.5;
        const double low = drawncurve::kLowestDisplayHz;
        const zorcore::utility::LogTranslator<double> axis(10.0, low, nyquist);
        // Points from 20 Hz on; a display of 21 points or fewer spreads them
        // evenly up to Nyquist.
        const float step =
            count > 21 ? static_cast<float>(nyquist / static_cast<double>(count - 21))
                       : (count > 1 ? static_cast<float>((nyquist - low) / static_cast<double>(count - 1)) : 0.0f);
        // With 1021 points and a Nyquist frequency of 22050 Hz the step is 22.05 Hz, so f passes
        // Nyquist from i = 1000 on.
        for (std::uint64_t i = 0; i < count; ++i) {
            const double f = static_cast<float>(static_cast<double>(i) * step + low);
            // The share of the way from the lowest frequency to Nyquist, which the translator
            // bends into a logarithmic one. A Nyquist frequency not above the lowest would divide
            // by zero or less, hence the fixed 1.
            const double t = nyquist > low ? (f - low) / (nyquist - low) : 1.0;
            // The limit of 1.0 keeps the points whose f lies past Nyquist at the right end of the
            // curve.
            values.push_back(at(std::min(1.0, axis.ToValue(t) / nyquist)));
        }
    }
    out = std::move(values);
    return count;
}

} // namespace kwc::components
