/*
 * Turns the host's normalized settings into plain values, keeps the coupled ones consistent and
 * passes the engine two snapshots: frame geometry and extraction coefficients. SetParameter does
 * most of this: it converts a value, checks whether the current mode locks it, moves its partners
 * and raises a mark. Process takes the marks and copies the values over, geometry before
 * coefficients, because the engine computes its bin limits from the FFT size it holds at that
 * moment. The values and the figures derived from them are separate atomics, so a snapshot can
 * catch a group of them half changed. The Spectrum mode has to be set before a free frequency
 * range, or the range is refused.
 */
#include "components/amplitude/CenterChannelExtract.h"

#include <algorithm>
#include <cmath>

#include "components/amplitude/CenterChannelExtractPresets.h"
#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "vec/Vector.h"

namespace kwc::components {

namespace {

using Engine = CenterChannelExtractDSP;

// The Overlays parameter holds a position in this table, not the count itself: position 1 means 4
// overlapping frames, which is the initial state.
constexpr std::array<int, 10> kOverlayCounts = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr float kLowestFrequency = 20.0f;
constexpr float kNarrowestWidth = 20.0f;
constexpr float kLargestValue = 1.0e7f;

// Preset rows are indexed with the Parameter enum, so the two counts have to move together.
static_assert(CenterChannelExtract::kParameterCount == kCenterChannelExtractParameterCount);

// A mode or table index from its value: rounded half up, and kept to a range
// that any int holds, so that a wild value selects nothing rather than
// overflowing.
int WholeNumber(double value) {
    // Truncation goes toward zero, so 2.5 gives 3, while -1.4 becomes -0.9 and gives 0. The first
    // negative result appears at -1.5. The value must not be NaN, because clamp would hand it on
    // to the cast; SetParameter filters that out beforehand.
    return static_cast<int>(std::clamp(std::trunc(value + 0.5), -1.0e9, 1.0e9));
}

// These four hold whole numbers. SetParameter rounds them before comparing with the stored value,
// so a tiny difference in the normalized input does not count as a change.
bool IsModeIndex(int index) {
    return index == CenterChannelExtract::kExtract || index == CenterChannelExtract::kFFTSize ||
           index == CenterChannelExtract::kOverlays || index == CenterChannelExtract::kSpectrum;
}

} // namespace

CenterChannelExtract::CenterChannelExtract()
    : AudioFilter(kCenterChannelExtractComponentID,
                  LocalizeString("$$$/AudioComponents/CenterChannelExtractorTitle=Center Channel Extractor")) {
    SetHasHighCPU(true);
    AddInputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo In"), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo Out"), 0));

    const float rate = GetSampleRate();
    // The frequency bounds start from the rate known at construction; ApplySampleRate moves them
    // whenever the rate changes.
    const float half = rate / 2.0f;
    // For the mode parameters, the bounds 0 and 1 are a scale and not the list of choices: the
    // code distinguishes modes 0 to 3 from 4 and up.
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/Extract=Extract", "", kExtract, 0, 1, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/PhaseDegree=Phase Degree", "\xB0", kPhaseDegree, -360,
                              360, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/Pan=Pan", "%", kPan, -100, 100, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/Delay=Delay", "ms", kDelay, -5, 5, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/CenterFrequency=Center Frequency", "Hz",
                              kCenterFrequency, 20, half, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/FrequencyWidth=Frequency Width", "Hz",
                              kFrequencyWidth, 20, half, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/StartFrequency=Start Frequency", "Hz",
                              kStartFrequency, 20, half, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/EndFrequency=End Frequency", "Hz", kEndFrequency, 20,
                              half, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/CrossoverBleed=Crossover Bleed", "%",
                              kCrossoverBleed, 0, 100, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/PhaseDiscrimination=Phase Discrimination", "\xB0",
                              kPhaseDiscrimination, 0, 20, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/AmplitudeDiscrimination=Amplitude Discrimination",
                              "dB", kAmplitudeDiscrimination, 0, 40, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/AmplitudeBandwidth=Amplitude Bandwidth", "dB",
                              kAmplitudeBandwidth, 0, 40, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/SpectralDecayRate=Spectral Decay Rate",
                              "ms/(60 dB)", kSpectralDecayRate, 0, 100, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/CenterChannelLevel=Center Channel Level", "dB",
                              kCenterChannelLevel, -48, 48, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/SideChannelLevels=Side Channel Levels", "dB",
                              kSideChannelLevels, -48, 48, true, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/FFTSize=FFT Size", "", kFFTSize, 0, 1, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/Interval=Interval", "ms", kInterval, 0, 500, false,
                              false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/Overlays=Overlays", "", kOverlays, 0, 1, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/WindowWidth=Window Width", "%", kWindowWidth, 10, 100,
                              false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/Spectrum=Spectrum", "", kSpectrum, 0, 1, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/IsProcessing=Is Processing", "", kIsProcessing, -0.5f,
                              1.49f, false, false);
    AddCenterChannelParameter("$$$/Effects/CenterChannelExtract/OriginalSampleRate=Original Sample Rate", "Hz",
                              kOriginalSampleRate, 0, 192000, false, false);

    // Plain values in the order of the enum, which have to agree with each other and with the
    // atomics' initial values. Start 20 and End 22050 give centre 11035 and width 22030, and
    // Crossover Bleed 50 matches the fraction 0.5 in crossoverBleed_.
    constexpr float kInitial[kParameterCount] = {0, 0, 0, 0, 11035, 22030, 20, 22050, 50, 5, 1,
                                                 4, 0, 0, -30, 4, 0, 1, 0, 3, 0, 0};
    for (int i = 0; i < kParameterCount; ++i) Store(i, kInitial[i]);
    Store(kOriginalSampleRate, rate);
    if (rate != 0.0f) {
        // Interval is derived from the initial hop here and not the reverse: 1124 samples at 44100
        // Hz are about 25.5 ms. Window Width is computed from Interval, so it comes second.
        Store(kInterval, static_cast<float>(GetHop()) * 1000.0f / rate);
        UpdateWindowWidth();
    }
}

CenterChannelExtract::~CenterChannelExtract() = default;

// Registers a description under its index; a second call with the same index would replace the
// first. It sets no value, so the constructor stores the initial ones afterwards.
void CenterChannelExtract::AddCenterChannelParameter(const char* name, const char* unitLabel, int index, float lo,
                                                     float hi, bool exposed, bool logarithmic) {
    // Unit labels are Latin-1 ("\xB0" is the degree sign), widened unit by unit.
    UTF16String unit;
    // Where char is signed, widening 0xB0 without the unsigned step would sign-extend it to
    // 0xFFB0, a different character.
    for (const char* c = unitLabel; *c; ++c) unit.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    parameters_[index] = ParameterInfoPtr(new GenericParameterInfo(LocalizeString(name), unit,
                                                                   zoraudiofilterhost::kParameterUnitPlain, index, lo,
                                                                   hi, exposed, logarithmic, 1, 6));
}

// The pointer is borrowed from parameters_ and is null for an unknown index. Callers rely on that
// null to reject an index before Value or Store, which do no range check of their own. The cast
// holds because the map is filled with GenericParameterInfo objects alone.
GenericParameterInfo* CenterChannelExtract::Description(int index) const {
    auto it = parameters_.find(index);
    return it == parameters_.end() ? nullptr : static_cast<GenericParameterInfo*>(it->second.get());
}

int CenterChannelExtract::Mode(int index) const { return WholeNumber(Value(index)); }

// Start and End themselves are not moved, so the width can exceed their distance: 90 and 20000
// give centre 10045 and width 19910, but 30 and 35 give centre 32.5 and width 20.
void CenterChannelExtract::DeriveCenterAndWidth() {
    const float start = Value(kStartFrequency), end = Value(kEndFrequency);
    Store(kCenterFrequency, (start + end) / 2.0f);
    Store(kFrequencyWidth, std::max(end - start, kNarrowestWidth));
}

// The hop follows Interval, which stays between a tenth of the largest hop
// and the largest hop (a frame's length over the overlays).
void CenterChannelExtract::UpdateHop() {
    const float rate = GetSampleRate();
    // Written as a negated comparison so that NaN is turned away together with zero. Interval and
    // hop then keep their previous values.
    if (!(rate > 0.0f)) return;
    const int n = GetFFTSize(), overlays = GetOverlays();
    // The result is in milliseconds: 8192 samples with 4 overlays at 44100 Hz give 204800 / 44100
    // * 10, about 46.4 ms, so the shortest interval is about 4.64 ms.
    const float largest = static_cast<float>(n * 100 / overlays) / rate * 10.0f;
    const float interval = std::clamp(Value(kInterval), largest / 10.0f, largest);
    // The limited value replaces the requested one, so the parameter reports the interval in use.
    Store(kInterval, interval);
    const double samples = std::trunc(interval / 1000.0f * rate + 0.5f);
    // Keeping the hop at or below n / overlays means that overlays * hop, the engine's window
    // length, never exceeds the FFT size.
    hop_.store(static_cast<int>(std::clamp(samples, 1.0, double(n / overlays))), std::memory_order_relaxed);
}

// The rate cancels out, leaving hop * overlays / FFT size: 1124 * 4 / 8192 is about 55 %. It reads
// Interval, so UpdateHop has to run first when the geometry changes; the limits applied there keep
// the result between about 10 and 100 %.
void CenterChannelExtract::UpdateWindowWidth() {
    const float rate = GetSampleRate();
    if (!(rate > 0.0f)) return;
    const float frameMs = static_cast<float>(GetFFTSize()) / rate * 1000.0f / static_cast<float>(GetOverlays());
    Store(kWindowWidth, Value(kInterval) / frameMs * 100.0f);
}

void CenterChannelExtract::ApplySpectrumMode(int mode) {
    // Modes from 4 up leave the range to the user, so the stored frequencies stay as they are.
    if (mode < 0 || mode >= 4) return;
    const float half = HalfRate();
    // The upper ends follow the rate where it is low: at 32000 Hz modes 0 and 1 stop at 16000
    // instead of 20000.
    const float ranges[4][2] = {{90, std::min(half, 20000.0f)}, {140, std::min(half, 20000.0f)}, {20, 120},
                                {20, half}};
    Store(kStartFrequency, ranges[mode][0]);
    Store(kEndFrequency, ranges[mode][1]);
    DeriveCenterAndWidth();
}

void CenterChannelExtract::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate()) return;
    // A rate that is not a number or below zero is refused; 0 means no rate yet.
    if (!std::isfinite(sampleRate) || sampleRate < 0.0f) return;
    rebuildPending_.store(true, std::memory_order_release);
    updatePending_.store(true, std::memory_order_release);
    AudioFilter::SetSampleRate(sampleRate);
    // Has to follow the base call, since it reads the new rate back through GetSampleRate.
    ApplySampleRate();
    // Process may have taken the first pair of marks while the values were still changing and
    // copied a mixture of old and new. Raising them again makes the next block copy the finished
    // set.
    rebuildPending_.store(true, std::memory_order_release);
    updatePending_.store(true, std::memory_order_release);
}

void CenterChannelExtract::ApplySampleRate() {
    const float rate = GetSampleRate();
    const float half = HalfRate();
    // The constructor registers these four, so Description cannot return null here.
    for (int index : {kCenterFrequency, kFrequencyWidth, kStartFrequency, kEndFrequency})
        Description(index)->SetHiBound(half);
    // A falling rate can leave the range above what exists. With Start 90 and End 20000, a change
    // to 32000 Hz gives End 16000, centre 8045 and width 15910. A rising rate leaves a free range
    // alone.
    if (Value(kEndFrequency) > half) {
        Store(kEndFrequency, half);
        Store(kStartFrequency, std::min(Value(kStartFrequency), half));
        Store(kCenterFrequency, (Value(kStartFrequency) + half) / 2.0f);
        Store(kFrequencyWidth, half - Value(kStartFrequency));
    }
    // A range mode is defined by the rate ("20 Hz to half the rate"), and
    // loading the same settings applies it at the new rate; following the rate
    // here keeps a running instance sounding as its saved settings will.
    ApplySpectrumMode(Mode(kSpectrum));
    // SetParameter compares an incoming recorded rate with this one, so settings saved at the
    // running rate skip the rescaling.
    Store(kOriginalSampleRate, rate);
    if (rate != 0.0f) {
        // The hop keeps its length in samples and Interval is restated in milliseconds: 1124
        // samples become about 11.7 ms at 96000 Hz. Keeping the old milliseconds would change the
        // hop instead.
        Store(kInterval, static_cast<float>(GetHop()) * 1000.0f / rate);
        UpdateHop();
        UpdateWindowWidth();
    }
    updatePending_.store(true, std::memory_order_release);
}

void CenterChannelExtract::RebuildFrameBuffers() {
    // Cleared before the values are read, so that a setter raising the mark during the copy is
    // served by the next block. Clearing it afterwards would lose that change. Process has already
    // taken the mark; Resume has not.
    rebuildPending_.store(false, std::memory_order_release);
    CenterChannelGeometry geometry;
    geometry.fftSize = GetFFTSize();
    geometry.hop = GetHop();
    geometry.overlays = GetOverlays();
    geometry.delayMs = Value(kDelay);
    geometry.spectralDecayRate = Value(kSpectralDecayRate);
    geometry.sampleRate = GetSampleRate();
    // The engine empties its frames and overlap sums here and starts again under a fading copy of
    // the dry input, so a rebuild during playback can be heard.
    engine_.RebuildFrameBuffers(geometry);
}

void CenterChannelExtract::UpdateExtractionCoefficients() {
    updatePending_.store(false, std::memory_order_release);
    CenterChannelCoefficients c;
    c.centerLevelDb = Value(kCenterChannelLevel);
    c.sideLevelsDb = Value(kSideChannelLevels);
    // Pan and Crossover Bleed come from their own atomics as fractions, where the values in the
    // parameter array are percentages: a pan of -100 % is -1, a bleed of 50 % is 0.5.
    c.panFactor = GetPanFactor();
    c.phaseDegree = Value(kPhaseDegree);
    c.startHz = Value(kStartFrequency);
    c.endHz = Value(kEndFrequency);
    c.crossoverBleed = crossoverBleed_.load(std::memory_order_relaxed);
    c.phaseDiscrimination = Value(kPhaseDiscrimination);
    c.amplitudeDiscrimination = Value(kAmplitudeDiscrimination);
    c.amplitudeBandwidth = Value(kAmplitudeBandwidth);
    c.sampleRate = GetSampleRate();
    engine_.UpdateExtractionCoefficients(c);
}

void CenterChannelExtract::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0 || !inputs || !outputs) return;
    // With a missing channel the call returns without writing to either output.
    if (!inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    // Without a sample rate there are no frequencies to work with: the
    // signal passes unchanged until the host sets one.
    if (!(GetSampleRate() > 0.0f)) {
        for (int c = 0; c < 2; ++c) dsp::CopyFinite(inputs[c], outputs[c], frames);
        return;
    }
    // The exchange reads and clears in one step, so a mark raised at the same moment is either
    // taken now or kept for the next block. The order matters: the coefficient update converts
    // Start and End into bins of the FFT size set by the rebuild.
    if (rebuildPending_.exchange(false, std::memory_order_acq_rel)) RebuildFrameBuffers();
    if (updatePending_.exchange(false, std::memory_order_acq_rel)) UpdateExtractionCoefficients();
    engine_.Process(inputs[0], inputs[1], outputs[0], outputs[1], frames);
}

void CenterChannelExtract::Suspend() {
    AudioFilter::Suspend();
    Store(kIsProcessing, 0.0f);
}

// Rebuilds whether or not a mark is up; otherwise the overlap left from before the pause would
// sound at the start.
void CenterChannelExtract::Resume() {
    RebuildFrameBuffers();
    UpdateExtractionCoefficients();
    Store(kIsProcessing, 1.0f);
    AudioFilter::Resume();
}

int CenterChannelExtract::GetParameterCount() const { return kParameterCount; }

// Runs in three steps: convert and check the value, let the switch move the values tied to it,
// then store the value itself if it differs and raise the marks. A value locked by the current
// mode is dropped by clearing stored, yet the base class still receives the call.
void CenterChannelExtract::SetParameter(int index, float normalized) {
    // Is Processing reports the component's state; nothing outside sets it.
    if (index == kIsProcessing) return;
    GenericParameterInfo* info = Description(index);
    if (!info) return;
    float value = info->FromNormalized(normalized);
    // NaN or infinity would reach the mode conversions and the bin arithmetic.
    if (!std::isfinite(value)) return;
    // Nothing means anything this far out, and the coupled frequencies stay
    // finite through their sums and products.
    value = std::clamp(value, -kLargestValue, kLargestValue);
    int n = 0;
    if (IsModeIndex(index)) {
        n = WholeNumber(value);
        value = static_cast<float>(n);
    }

    // Both locks reflect the modes in force before this call. Modes 0 to 3 dictate the direction
    // or the range; from 4 up they are free.
    const bool freeDirection = Mode(kExtract) >= 4;
    const bool freeRange = Mode(kSpectrum) >= 4;
    const float rate = GetSampleRate();
    bool stored = true;
    switch (index) {
    case kPhaseDegree:
    case kDelay: stored = freeDirection; break;
    case kPan:
        stored = freeDirection;
        if (stored) {
            float pan = static_cast<float>(value / 100.0);
            // The engine runs its pan matrix for any factor other than zero, so a rounding
            // remainder such as 0.005 % is treated as no pan.
            if (std::fabs(pan) < 0.0001f) pan = 0.0f;
            panFactor_.store(pan, std::memory_order_relaxed);
        }
        break;
    case kExtract: {
        // Phase Degree, Pan, Delay and the pan factor of each direction mode.
        constexpr float kModes[4][4] = {{0, 0, 0, 0}, {0, -100, 0, -1}, {0, 100, 0, 1}, {-180, 0, 0, 0}};
        // Modes outside the table leave these values alone, so switching to a free direction
        // starts from the last preset direction.
        if (n >= 0 && n < 4) {
            Store(kPhaseDegree, kModes[n][0]);
            Store(kPan, kModes[n][1]);
            Store(kDelay, kModes[n][2]);
            panFactor_.store(kModes[n][3], std::memory_order_relaxed);
        }
        break;
    }
    case kCenterFrequency:
    case kFrequencyWidth:
        stored = freeRange;
        if (stored) {
            const float center = index == kCenterFrequency ? value : Value(kCenterFrequency);
            const float width = index == kFrequencyWidth ? value : Value(kFrequencyWidth);
            // The edges are limited but the entered centre and width are kept: centre 100 and
            // width 400 give 20 to 300 Hz, while Center Frequency still reads 100.
            Store(kEndFrequency, std::min(center + width / 2.0f, HalfRate()));
            Store(kStartFrequency, std::max(center - width / 2.0f, kLowestFrequency));
        }
        break;
    case kStartFrequency:
        stored = freeRange;
        if (stored) {
            // Start pushes End ahead of it instead of being refused: Start 5000 with End 3000 puts
            // both at 5000, centre 5000, and the width shows its minimum of 20. End pushes Start
            // down in the same way.
            if (value > Value(kEndFrequency)) Store(kEndFrequency, value);
            Store(kFrequencyWidth, Value(kEndFrequency) - value);
            Store(kCenterFrequency, (Value(kEndFrequency) + value) / 2.0f);
            if (Value(kFrequencyWidth) < kNarrowestWidth) Store(kFrequencyWidth, kNarrowestWidth);
        }
        break;
    case kEndFrequency:
        stored = freeRange;
        if (stored) {
            if (Value(kStartFrequency) > value) Store(kStartFrequency, value);
            Store(kFrequencyWidth, value - Value(kStartFrequency));
            Store(kCenterFrequency, (Value(kStartFrequency) + value) / 2.0f);
            if (Value(kFrequencyWidth) < kNarrowestWidth) Store(kFrequencyWidth, kNarrowestWidth);
        }
        break;
    case kCrossoverBleed: crossoverBleed_.store(value / 100.0f, std::memory_order_relaxed); break;
    case kFFTSize:
        if (n >= 0 && n < static_cast<int>(Engine::kFFTSizes.size()))
            fftSize_.store(Engine::kFFTSizes[static_cast<std::size_t>(n)], std::memory_order_relaxed);
        break;
    case kOverlays:
        if (n >= 0 && n < static_cast<int>(kOverlayCounts.size()))
            overlays_.store(kOverlayCounts[static_cast<std::size_t>(n)], std::memory_order_relaxed);
        break;
    case kWindowWidth:
        // Without a rate there is no Interval to derive.
        if (rate > 0.0f) {
            const int size = GetFFTSize(), overlays = GetOverlays();
            const float interval =
                static_cast<float>(size) / rate * 1000.0f / static_cast<float>(overlays) * (value / 100.0f);
            // This interval is provisional, since UpdateHop below still limits it. A width of 50 %
            // with 8192 samples, 4 overlays and 44100 Hz gives about 23.2 ms and a hop of 1024; a
            // width of 5 % ends up at about 10 %.
            Store(kInterval, interval);
            const double samples = std::trunc(interval / 1000.0f * rate + 0.5f);
            hop_.store(static_cast<int>(std::clamp(samples, 1.0, double(size / overlays))), std::memory_order_relaxed);
        }
        break;
    case kSpectrum: ApplySpectrumMode(n); break;
    default: break;
    }

    // An unchanged value raises no mark, which spares the signal a needless rebuild.
    if (value != Value(index)) {
        if (index == kOriginalSampleRate) {
            // The free range was given against the recorded rate: re-read its
            // normalized positions in that rate's scale.
            if (freeRange) {
                // Positions are stretched over 20 Hz to half the recorded rate: with 96000
                // recorded, a position of 0.25 becomes 0.25 * 47980 + 20 = 12015 Hz. Start and End
                // must therefore have been set before this parameter. The recorded rate itself is
                // not stored, so the parameter keeps showing the running rate.
                const double recordedHalf = std::trunc(value + 0.5) / 2.0;
                const double span = recordedHalf - kLowestFrequency;
                Store(kEndFrequency, static_cast<float>(GetParameter(kEndFrequency) * span + kLowestFrequency));
                Store(kStartFrequency, static_cast<float>(GetParameter(kStartFrequency) * span + kLowestFrequency));
            }
            // A range recorded at a higher rate can reach past what the running rate can carry, so
            // it is cut off at half that rate.
            Store(kEndFrequency, std::min(Value(kEndFrequency), HalfRate()));
            Store(kStartFrequency, std::min(Value(kStartFrequency), HalfRate()));
            DeriveCenterAndWidth();
        } else {
            if (stored) Store(index, value);
            // Relies on FFT Size, Interval, Overlays and Window Width being neighbours in the
            // enum. After any of them changes, Interval is fitted to the new limits and the width
            // follows: going from 8192 to 4096 samples with 4 overlays at 44100 Hz cuts 25.5 ms to
            // about 23.2 ms, a width of 100 %.
            if (index >= kFFTSize && index <= kWindowWidth) {
                rebuildPending_.store(true, std::memory_order_release);
                UpdateHop();
                UpdateWindowWidth();
            }
        }
        // Raised for geometry changes too, because the engine's bin limits depend on the FFT size.
        updatePending_.store(true, std::memory_order_release);
    }
    AudioFilter::SetParameter(index, normalized);
}

float CenterChannelExtract::GetParameter(int index) const {
    const GenericParameterInfo* info = Description(index);
    return info ? info->ToNormalized(Value(index)) : 0.0f;
}

AudioFilter::ParameterInfoPtr CenterChannelExtract::GetParameterInfo(int index) const {
    auto it = parameters_.find(index);
    return it == parameters_.end() ? ParameterInfoPtr() : it->second;
}

UTF16String CenterChannelExtract::GetParameterString(int index) const {
    const GenericParameterInfo* info = Description(index);
    if (!info) return {};
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(GetParameter(index))), 1, 2, 0, 31);
}

int CenterChannelExtract::GetNumFactoryPresets() { return static_cast<int>(kCenterChannelExtractPresets.size()); }

UTF16String CenterChannelExtract::GetFactoryPresetName(int index) {
    return FactoryPresetName(kCenterChannelExtractPresets, index);
}

void CenterChannelExtract::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kCenterChannelExtractPresets.size())) return;
    const auto& values = kCenterChannelExtractPresets[static_cast<std::size_t>(index)].values;
    // Spectrum first, so that a row's free frequency range is accepted.
    SetParameterAutomated(kSpectrum, values[kSpectrum]);
    ApplyFactoryPresetValues(*this, values);
}

// A preset may change the frame geometry, and the rebuild that follows discards the overlap in
// progress.
bool CenterChannelExtract::ArePresetsSafeForPlayback() { return false; }

int CenterChannelExtract::GetInitialDelay() const {
    // Computed from the parameters and not from the engine, so it is already right before the next
    // rebuild. With 8192 samples, hop 1124, 4 overlays and no delay it is 4496 samples; a delay of
    // 2 ms at 44100 Hz adds 88.
    return Engine::Latency(GetFFTSize(), GetHop(), GetOverlays(), Value(kDelay), GetSampleRate());
}

bool CenterChannelExtract::LoadParams(const PresetData& preset) {
    const std::vector<float>& list = preset.GetParamList();
    // Checked before anything is changed, and it also guarantees that the Spectrum entry read next
    // exists.
    if (list.size() != static_cast<std::size_t>(GetParameterCount())) return false;
    // If the running mode locks the range, a saved Start or End arriving ahead of a free Spectrum
    // mode would be dropped. The base class then applies the complete list.
    SetParameterAutomated(kSpectrum, list[kSpectrum]);
    return AudioFilter::LoadParams(preset);
}

} // namespace kwc::components
