/*
 * Shifts the phase of a stereo pair by an angle drawn over frequency as X/Y pairs. The constructor
 * settles a sample rate, sets up the parameters and loads the default curve. Process first serves
 * pending changes, then hands the first two channels to dsp_ and silences any others.
 * AllocateBuffers sizes dsp_ for the current FFT size, and Design gives it the curve's heights,
 * read along a linear or a logarithmic axis.
 */
#include "components/filters/GraphicPhaseShifter.h"

#include <algorithm>
#include <cmath>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

using zoraudiofilterhost::kParameterUnitHertz;
using zoraudiofilterhost::kParameterUnitPlain;

// Maps an FFT size to its normalized value: the smallest size gives 0 and the largest gives 1.
constexpr float kSizeSpan = GraphicPhaseShifterDSP::kLargestSize - GraphicPhaseShifterDSP::kSmallestSize;
constexpr float kHighestAngle = 360.0f;
// The normalized Y of 0 degrees, the closing pair of a chunk without pairs.
constexpr float kNoShiftY = 0.5f;
// The angle spans Design chooses between: 360 degrees with the vertical range switch on, 720 with
// it off.
constexpr double kFullTurn = 360.0;
constexpr double kTwoTurns = 720.0;
// The logarithmic axis: ten octaves up to Nyquist.
constexpr double kAxisBase = 2.0;
// Belongs with kAxisBase and kAxisRatio: 2 to the power of 10 is 1024, so the three can only
// change together.
constexpr double kOctaves = 10.0;
constexpr double kAxisRatio = 1024.0;
// Keeps the logarithm's argument above zero when the position is 0.
constexpr double kSmallestAxisValue = 1e-8;

constexpr drawncurve::CurveLayout kCurve{GraphicPhaseShifter::kNumberOfPairs, GraphicPhaseShifter::kFirstX,
                                         GraphicPhaseShifter::kFrequencyStart, GraphicPhaseShifter::kFrequencyEnd};
// The chunk's leading values, in the order they are saved.
constexpr int kChunkLeading[] = {
    GraphicPhaseShifter::kSplines,      GraphicPhaseShifter::kFFTSize,       GraphicPhaseShifter::kChannel,
    GraphicPhaseShifter::kScale,        GraphicPhaseShifter::kVerticalRange, GraphicPhaseShifter::kFrequencyStart,
    GraphicPhaseShifter::kFrequencyEnd, GraphicPhaseShifter::kAngleStart,    GraphicPhaseShifter::kAngleEnd};
const DrawnCurveParameters kParameters{GraphicPhaseShifter::kParameterCount,
                                       GraphicPhaseShifter::kSplines,
                                       GraphicPhaseShifter::kFFTSize,
                                       GraphicPhaseShifter::kLock,
                                       GraphicPhaseShifterDSP::kSmallestSize,
                                       GraphicPhaseShifterDSP::kLargestSize,
                                       {kChunkLeading, GraphicPhaseShifter::kLock, kCurve, kNoShiftY}};

} // namespace

// The record lives in a static, so the returned reference stays valid after the call. It points to
// the curve and does not copy it.
const PhaseShifterPresetRecord& GraphicPhaseShifter::DefaultRecord() {
    // Built on first use: the curve is built while the library loads.
    static const PhaseShifterPresetRecord record{"$$$/AudioComponents/GraphicPhaseShifterPreset/Default=Default",
                                                 &kGraphicPhaseShifterDefaultCurve,
                                                 4096,
                                                 0,
                                                 true,
                                                 false,
                                                 false,
                                                 drawncurve::kRateBeforeAnyRate};
    return record;
}

// Maps v to its place on a logarithmic axis, scaled back to low..high. With low 0 and high 1, low
// becomes 1/1024: v = 1 gives 1, v = 0.5 gives log2(512) / 10 * 1023/1024 + 1/1024, about 0.9, and
// v = 1/1024 gives 1/1024. Smaller values fall below low, down to about -2.65 for v = 0, so
// callers must expect negative results.
double GraphicPhaseShifter::LogAxisPosition(double v, double base, double low, double high) {
    double exponent = kOctaves;
    double ratio = kAxisRatio;
    if (low < 1e-15) {
        // A logarithmic axis cannot start at 0, so it starts ten octaves below high. The preset
        // exponent of 10 fits this ratio for base 2 alone.
        low = high / kAxisRatio;
    } else {
        ratio = high / low;
        // The number of powers of base between low and high; dividing by it makes v = high land
        // exactly on high.
        exponent = std::log(ratio) / std::log(base);
    }
    const double r = std::max(kSmallestAxisValue, ratio * v / high);
    return std::log(r) / std::log(base) / exponent * (high - low) + low;
}

GraphicPhaseShifter::GraphicPhaseShifter()
    : DrawnCurveFilter(kGraphicPhaseShifterComponentID,
                       LocalizeString("$$$/AudioComponents/GraphicPhaseShifterTitle=Graphic "
                                      "Phase Shifter"),
                       kMaxChannels, kParameters, 4096) {
    // The curve's X values always refer to a rate: this one until the host
    // gives its own.
    if (GetSampleRate() != static_cast<float>(drawncurve::kRateBeforeAnyRate))
        MultiChannelComponentBase::SetSampleRate(static_cast<float>(drawncurve::kRateBeforeAnyRate));
    SetupParameterInfos();
    // Needs the rate set above, since the curve is converted to GetSampleRate(). The default
    // record names the same rate, so source and target agree here.
    ApplyPresetRecord(DefaultRecord());
}

GraphicPhaseShifter::~GraphicPhaseShifter() = default;

void GraphicPhaseShifter::SetupParameterInfos() {
    // Starts from an empty list, so a repeated call does not add entries twice.
    ClearParameterInfos();
    const UTF16String on = LocalizeString("$$$/Effects/GraphicPhaseShifter/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/GraphicPhaseShifter/Off=Off");
    AddSwitchInfo(kSplines, LocalizeString("$$$/Effects/GraphicPhaseShifter/Splines=Splines"), on, off);
    AddFloatInfo(kFFTSize, LocalizeString("$$$/Effects/GraphicPhaseShifter/FFTSize=FFT Size"), "", kParameterUnitPlain,
                 GraphicPhaseShifterDSP::kSmallestSize, GraphicPhaseShifterDSP::kLargestSize);
    AddSwitchInfo(kLock, LocalizeString("$$$/Effects/GraphicPhaseShifter/Lock=Lock"), on, off);
    AddFloatInfo(kChannel, LocalizeString("$$$/Effects/GraphicPhaseShifter/Channel=Channel"), "", kParameterUnitPlain,
                 0.0f, static_cast<float>(kLastChannel));
    // The on label comes first. The labels give half of the span used in Design: 180 stands for
    // 360 degrees in total, 360 for 720.
    AddSwitchInfo(kVerticalRange, LocalizeString("$$$/Effects/GraphicPhaseShifter/VerticalRange=Vertical Range"),
                  AsciiToUTF16String("180"), AsciiToUTF16String("360"));
    // On means linear and off logarithmic, which is why Design and ApplyPresetRecord negate the
    // switch.
    AddSwitchInfo(kScale, LocalizeString("$$$/Effects/GraphicPhaseShifter/Scale=Scale"),
                  LocalizeString("$$$/Effects/GraphicPhaseShifter/Linear=Linear"),
                  LocalizeString("$$$/Effects/GraphicPhaseShifter/Logarithmic=Logarithmic"));
    AddFloatInfo(kFrequencyStart, LocalizeString("$$$/Effects/GraphicPhaseShifter/FrequencyStart=Frequency Start"),
                 "Hz", kParameterUnitHertz, 0.0f, 1.0f);
    AddFloatInfo(kFrequencyEnd, LocalizeString("$$$/Effects/GraphicPhaseShifter/FrequencyEnd=Frequency End"), "Hz",
                 kParameterUnitHertz, 0.0f, 1.0f);
    AddFloatInfo(kAngleStart, LocalizeString("$$$/Effects/GraphicPhaseShifter/AngleStart=Angle Start"), "",
                 kParameterUnitPlain, 0.0f, 1.0f);
    AddFloatInfo(kAngleEnd, LocalizeString("$$$/Effects/GraphicPhaseShifter/AngleEnd=Angle End"), "",
                 kParameterUnitPlain, 0.0f, 1.0f);
    // The Y bounds are 360 and -360 degrees, so the normalized middle, 0.5, is 0 degrees, as
    // kNoShiftY expects.
    AddPairInfos("$$$/Effects/GraphicPhaseShifter/NumberOfPairs=Number of X/Y pairs",
                 "$$$/Effects/GraphicPhaseShifter/XCoord_NUM=X @0", "$$$/Effects/GraphicPhaseShifter/YCoord_NUM=Y @0",
                 kHighestAngle, -kHighestAngle);
}

// Gives back the same whole number that it stores in channel_, so the parameter's value and the
// channel Process reads cannot differ. Other parameters pass unchanged.
float GraphicPhaseShifter::AdjustValue(int index, float value) {
    if (index != kChannel) return value;
    channel_.store(drawncurve::TruncatedInto(value, 0, kLastChannel));
    return static_cast<float>(channel_.load());
}

// Converts the recorded curve from its own rate to the current one, leaving the Y values as they
// are, and then sets the remaining parameters as normalized values.
void GraphicPhaseShifter::ApplyPresetRecord(const PhaseShifterPresetRecord& record) {
    drawncurve::ApplyPairs(
        *this, kCurve,
        drawncurve::PresetPairs(record.curve->points, record.curveRate, GetSampleRate(), [](float y) { return y; }));
    SetParameterAutomated(kFFTSize,
                          static_cast<float>(record.fftSize - GraphicPhaseShifterDSP::kSmallestSize) / kSizeSpan);
    SetParameterAutomated(kSplines, record.splines ? 1.0f : 0.0f);
    SetParameterAutomated(kScale, record.logarithmicScale ? 0.0f : 1.0f);
    SetParameterAutomated(kVerticalRange, record.verticalRange ? 1.0f : 0.0f);
    SetParameterAutomated(kChannel, static_cast<float>(record.channel) / static_cast<float>(kLastChannel));
}

// No presets are offered to the host; the default record is applied by the constructor alone.
int GraphicPhaseShifter::GetNumFactoryPresets() { return 0; }
UTF16String GraphicPhaseShifter::GetFactoryPresetName(int) { return {}; }
void GraphicPhaseShifter::SetFactoryPreset(int) {}
// Reports no curve data and leaves the vector untouched.
std::uint64_t GraphicPhaseShifter::GetCurveData(int, std::uint64_t, std::vector<float>&) { return 0; }
void GraphicPhaseShifter::RequestIOConfiguration(const std::vector<ChannelLayout>&, const std::vector<ChannelLayout>&) {
}

void GraphicPhaseShifter::AllocateBuffers() { dsp_.Allocate(GetSize()); }

// Each t asked for by dsp_ becomes an X up to lastX. For t = 0.5 the linear axis reads the curve
// at 0.5 * lastX, the logarithmic one at about 0.9 * lastX.
void GraphicPhaseShifter::Design(double lastX) {
    const bool logarithmic = !IsOn(kScale);
    dsp_.Design(IsOn(kVerticalRange) ? kFullTurn : kTwoTurns, [&](double t) {
        if (logarithmic) t = LogAxisPosition(t, kAxisBase, 0.0, 1.0);
        return static_cast<double>(CurveAt(lastX * t, 0.0f));
    });
}

void GraphicPhaseShifter::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard guard;
    // Returns before pending changes are served, so an empty block leaves them to the next one
    // with frames.
    if (frames <= 0) return;
    ServePendingChanges();
    const int channels = std::clamp(GetNumberOfOutputChannels(), 0, kMaxChannels);
    if (channels >= 2 && dsp_.HasBuffers()) {
        // Read once, so a change from another thread takes effect at a block boundary.
        const int channel = channel_.load();
        // 1 shifts the first channel, 2 the second, and any other value, 0 included, both.
        const auto shifted = channel == 1   ? GraphicPhaseShifterDSP::Shifted::kFirst
                             : channel == 2 ? GraphicPhaseShifterDSP::Shifted::kSecond
                                            : GraphicPhaseShifterDSP::Shifted::kBoth;
        dsp_.Process(inputs[0], inputs[1], outputs[0], outputs[1], shifted, frames);
    } else {
        // With a single channel or without buffers the output is silence, not the unshifted input;
        // writing it keeps old data out of the host's buffers.
        for (int c = 0; c < std::min(channels, 2); ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
    }
    // Only the stereo pair is processed.
    for (int c = 2; c < channels; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
}

// While a reallocation is pending or no buffers exist, the delay is worked out from the chosen
// size, because dsp_ does not yet reflect it.
int GraphicPhaseShifter::GetInitialDelay() const {
    return IsReallocationPending() || !dsp_.HasBuffers() ? GraphicPhaseShifterDSP::LatencyFor(GetSize())
                                                         : dsp_.GetLatency();
}

} // namespace kwc::components
