#include "dsp/generators/TonesDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/generators/GeneratorInteraction.h"

namespace dsp::tones {

namespace {

// The frequency values are stored up to the Nyquist frequency of the fastest
// rate a host offers; the current rate's Nyquist frequency bounds what is set.
constexpr float kHighestStoredHz = 384000.0f;
constexpr float kLowestBaseHz = 0.01f;
// Row 0 of the component's presets holds its first level at this value.
constexpr float kDefaultLevelDb = 0.849485f * 120.0f - 120.0f;

constexpr std::array<ParameterBounds, TonesDSP::kParameterCount> MakeBounds() {
    std::array<ParameterBounds, TonesDSP::kParameterCount> b{};
    b[TonesDSP::kFlavor] = {0.0f, 3.0f, 0.0f};
    b[TonesDSP::kFrequency] = {kLowestBaseHz, kHighestStoredHz, 440.0f};
    b[TonesDSP::kFinalFrequency] = {kLowestBaseHz, kHighestStoredHz, 440.0f};
    b[TonesDSP::kModulateBy] = {0.0f, kHighestStoredHz, 0.0f};
    b[TonesDSP::kFinalModulateBy] = {0.0f, kHighestStoredHz, 0.0f};
    b[TonesDSP::kModulateFreq] = {0.0f, kHighestStoredHz, 10.0f};
    b[TonesDSP::kFinalModulateFreq] = {0.0f, kHighestStoredHz, 10.0f};
    b[TonesDSP::kSubFlavor] = {0.0f, 1.0f, 0.01f};
    b[TonesDSP::kFinalSubFlavor] = {0.0f, 1.0f, 0.01f};
    for (int k = 0; k < TonesDSP::kComponents; ++k) {
        const float level = k == 0 ? kDefaultLevelDb : TonesDSP::kSilentLevelDb;
        b[TonesDSP::kLevel + k] = {TonesDSP::kSilentLevelDb, 0.0f, level};
        b[TonesDSP::kFinalLevel + k] = {TonesDSP::kSilentLevelDb, 0.0f, level};
        b[TonesDSP::kRatio + k] = {0.0f, 1200.0f, static_cast<float>(k + 1)};
        b[TonesDSP::kFinalRatio + k] = {0.0f, 1200.0f, static_cast<float>(k + 1)};
        b[TonesDSP::kEnable + k] = {0.0f, 1.0f, k == 0 ? 0.75f : 0.0f};
    }
    b[TonesDSP::kLocked] = {0.0f, 1.0f, 1.0f};
    b[TonesDSP::kDurationHint] = {0.0f, 36.0f, 30.0f};
    b[TonesDSP::kGain] = {TonesDSP::kSilentLevelDb, 0.0f, 0.0f};
    b[TonesDSP::kStartPhase] = {0.0f, 360.0f, 0.0f};
    b[TonesDSP::kPhaseDifference] = {0.0f, 360.0f, 0.0f};
    b[TonesDSP::kPhaseChangeRate] = {0.0f, kHighestStoredHz, 0.0f};
    b[TonesDSP::kInteractionMode] = {kInteractionLo, kInteractionHi, 0.0f};
    b[TonesDSP::kDCOffset] = {-100.0f, 100.0f, 0.0f};
    b[TonesDSP::kLogSweeping] = {0.0f, 1.0f, 0.0f};
    b[TonesDSP::kOriginalSampleRate] = {0.0f, 1.0f, TonesDSP::kDefaultSampleRate / TonesDSP::kOriginalRateScale};
    b[TonesDSP::kPreview] = {0.0f, 1.0f, 0.0f};
    return b;
}

constexpr std::array<ParameterBounds, TonesDSP::kParameterCount> kBounds = MakeBounds();
constexpr int kRateBound[] = {TonesDSP::kFrequency,     TonesDSP::kFinalFrequency,    TonesDSP::kModulateBy,
                              TonesDSP::kFinalModulateBy, TonesDSP::kModulateFreq, TonesDSP::kFinalModulateFreq,
                              TonesDSP::kPhaseChangeRate};

bool On(float v) { return v >= 0.5f; }

double Amplitude(double db) { return db <= TonesDSP::kSilentLevelDb ? 0.0 : std::pow(10.0, db / 20.0); }

double Fraction(double x) { return x - std::floor(x); }

// Fraction for the phases of one sub-block, which stay within a few cycles of
// 0: truncation is much cheaper than floor on the sample path.
double Wrap(double x) {
    x -= static_cast<double>(static_cast<long long>(x));
    return x < 0.0 ? x + 1.0 : x;
}

// sin(2 pi p) for p in [0, 1): folded onto a quarter period without branches,
// then the Taylor series to the 11th power (error below 6e-8, under float
// resolution).
float SinCycles(double p) {
    const double t = p >= 0.5 ? p - 1.0 : p; // [-0.5, 0.5)
    const double a = std::fabs(t);
    const double y = 2.0 * std::numbers::pi * std::min(a, 0.5 - a); // sin(pi - x) = sin(x)
    const double y2 = y * y;
    const double s =
        y * (1.0 + y2 * (-1.0 / 6.0 +
                         y2 * (1.0 / 120.0 + y2 * (-1.0 / 5040.0 + y2 * (1.0 / 362880.0 - y2 / 39916800.0)))));
    return static_cast<float>(std::copysign(s, t));
}

// Two-sample polynomial corrections: a unit step (BLEP, times half the step's
// height) and a unit change of slope per sample (BLAMP), around phase 0 for a
// phase increment dt per sample.
double Blep(double t, double dt) {
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

double Blamp(double t, double dt) {
    if (t < dt) {
        const double x = 1.0 - t / dt;
        return x * x * x / 6.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt + 1.0;
        return x * x * x / 6.0;
    }
    return 0.0;
}

// How far the lopsided shapes lean: the triangle's rising part and the
// square's high part as a fraction of the period.
double Lean(double subFlavor) { return std::clamp(0.5 * (1.0 - subFlavor), 0.01, 0.5); }

template <int Shape>
double Wave(double p, double dt, double subFlavor) {
    if constexpr (Shape == TonesDSP::kSine) {
        return SinCycles(p);
    } else if constexpr (Shape == TonesDSP::kTriangle) {
        const double r = Lean(subFlavor);
        const double q = Wrap(p + 0.5 * r); // from its rising zero crossing
        const double naive = q < r ? -1.0 + 2.0 * q / r : 1.0 - 2.0 * (q - r) / (1.0 - r);
        const double kink = 2.0 / (r * (1.0 - r)) * dt;
        return naive + kink * (Blamp(q, dt) - Blamp(Wrap(q - r), dt));
    } else if constexpr (Shape == TonesDSP::kSquare) {
        const double d = Lean(subFlavor);
        const double naive = p < d ? 1.0 : -1.0;
        // Centred, so a narrow pulse adds no DC.
        return naive + Blep(p, dt) - Blep(Wrap(p - d), dt) - (2.0 * d - 1.0);
    } else {
        const double q = Wrap(p + 0.5); // from its rising zero crossing
        return 2.0 * q - 1.0 - Blep(q, dt);
    }
}

// Full level up to 0.45 of the rate, silence from the Nyquist frequency on.
float BandLimitGain(double increment) {
    return static_cast<float>(std::clamp((0.5 - std::fabs(increment)) * 20.0, 0.0, 1.0));
}

// With few harmonics below the Nyquist frequency (high notes) the BLEP shapes
// alias audibly, so there the shapes are summed from their Fourier series,
// each harmonic fading out as it nears the Nyquist frequency. Over the last
// kBlendHarmonics the two ways crossfade, so a sweep changes over smoothly.
constexpr int kMaxHarmonics = 64;
constexpr double kBlendHarmonics = 16.0;
using Series = std::array<double, kMaxHarmonics + 1>;

// value(p) = sum over k of a[k] sin(2 pi k p) + b[k] cos(2 pi k p); the same
// phase origins as Wave.
template <int Shape>
void Harmonics(double subFlavor, Series& a, Series& b) {
    constexpr double pi = std::numbers::pi;
    const double lean = Lean(subFlavor);
    for (int k = 1; k <= kMaxHarmonics; ++k) {
        if constexpr (Shape == TonesDSP::kTriangle) {
            a[k] = 2.0 * std::sin(pi * k * lean) / (pi * pi * k * k * lean * (1.0 - lean));
            b[k] = 0.0;
        } else if constexpr (Shape == TonesDSP::kSquare) {
            const double s = std::sin(pi * k * lean);
            a[k] = 4.0 / (pi * k) * s * s;
            b[k] = 2.0 / (pi * k) * std::sin(2.0 * pi * k * lean);
        } else {
            a[k] = (k % 2 == 1 ? 2.0 : -2.0) / (pi * k);
            b[k] = 0.0;
        }
    }
}

double SumHarmonics(double p, double dt, const Series& a, const Series& b) {
    const double zr = SinCycles(Wrap(p + 0.25));
    const double zi = SinCycles(p);
    double wr = zr, wi = zi, sum = 0.0;
    for (int k = 1; k <= kMaxHarmonics; ++k) {
        const float gain = BandLimitGain(k * dt);
        if (gain == 0.0f) break;
        sum += gain * (a[k] * wi + b[k] * wr);
        const double r = wr * zr - wi * zi;
        wi = wr * zi + wi * zr;
        wr = r;
    }
    return sum;
}

// One over the highest peak a band-limited shape reaches at unit level, by
// how far it leans: the shape times this never peaks above its level. The
// peak is the largest over every count of harmonics the shape may be summed
// from (a square of its fundamental alone peaks at 4 / pi, a sawtooth of many
// at 1.16 for Gibbs' overshoot) and over the naive shape the BLEP corrections
// follow; the BLEP and summed blend lies between the two. Found once, on a
// grid of leans fine enough that the highest neighbour bounds what lies
// between.
template <int Shape>
class PeakScale {
public:
    static const PeakScale& Get() {
        static const PeakScale table;
        return table;
    }
    float operator()(double lean) const {
        const double at = (lean - kLeastLean) / (0.5 - kLeastLean) * (kLeans - 1);
        const int i = std::clamp(static_cast<int>(at), 0, kLeans - 2);
        return std::min(scale_[i], scale_[i + 1]);
    }

private:
    static constexpr int kLeans = Shape == TonesDSP::kSawtooth ? 2 : 129;
    static constexpr double kLeastLean = 0.01; // Lean's lowest
    static constexpr int kPhases = 32 * kMaxHarmonics;
    // The grid's samples may miss a peak by a little of the top harmonic's level.
    static constexpr double kMargin = 1.005;

    PeakScale() {
        std::vector<double> sine(kPhases), sum(kPhases);
        for (int j = 0; j < kPhases; ++j) sine[j] = std::sin(2.0 * std::numbers::pi * j / kPhases);
        for (int i = 0; i < kLeans; ++i) {
            const double lean = kLeastLean + (0.5 - kLeastLean) * i / (kLeans - 1);
            // Lean() inverted: the sub-flavor that leans this far.
            Series a{}, b{};
            Harmonics<Shape>(1.0 - 2.0 * lean, a, b);
            double peak = Shape == TonesDSP::kSquare ? 2.0 - 2.0 * lean : 1.0;
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int k = 1; k <= kMaxHarmonics; ++k) {
                // With harmonic k the last one summed: whole, or half faded out.
                for (int j = 0; j < kPhases; ++j) {
                    const int at = static_cast<int>((static_cast<long>(k) * j) % kPhases);
                    const double term = a[k] * sine[at] + b[k] * sine[(at + kPhases / 4) % kPhases];
                    peak = std::max({peak, std::fabs(sum[j] + term), std::fabs(sum[j] + 0.5 * term)});
                    sum[j] += term;
                }
            }
            scale_[i] = static_cast<float>(1.0 / (kMargin * peak));
        }
    }

    std::array<float, kLeans> scale_{};
};

template <int Shape>
void AccumulateComponent(const double* phase, const float* increment, const float* amplitude, const float* subFlavor,
                         double offset, double offsetStep, float* signal, int frames) {
    if constexpr (Shape == TonesDSP::kSine) {
        // The common case, kept free of branches: both phases lie in [0, 1).
        if (offsetStep == 0.0) {
            for (int i = 0; i < frames; ++i) {
                const double p = phase[i] + offset;
                signal[i] += amplitude[i] * SinCycles(p >= 1.0 ? p - 1.0 : p);
            }
        } else {
            for (int i = 0; i < frames; ++i)
                signal[i] += amplitude[i] * SinCycles(Wrap(phase[i] + offset + offsetStep * i));
        }
        return;
    }
    bool summed = false;
    for (int i = 0; i < frames && !summed; ++i)
        summed = amplitude[i] != 0.0f && std::fabs(increment[i]) * kMaxHarmonics > 0.5f;
    Series a{}, b{};
    if (summed) Harmonics<Shape>(subFlavor[0], a, b);
    const PeakScale<Shape>& peakScale = PeakScale<Shape>::Get();
    for (int i = 0; i < frames; ++i) {
        if (amplitude[i] == 0.0f) continue;
        const double p = Wrap(phase[i] + offset + offsetStep * i);
        const double dt = std::min(std::fabs(static_cast<double>(increment[i])), 0.5);
        // Weight of the BLEP shape: 1 with kMaxHarmonics or more below Nyquist.
        const double blep =
            summed ? std::clamp((0.5 / dt - (kMaxHarmonics - kBlendHarmonics)) / kBlendHarmonics, 0.0, 1.0) : 1.0;
        double v = 0.0;
        if (blep > 0.0) v += blep * Wave<Shape>(p, dt, subFlavor[i]);
        if (blep < 1.0) v += (1.0 - blep) * SumHarmonics(p, dt, a, b);
        signal[i] += amplitude[i] * peakScale(Lean(subFlavor[i])) * static_cast<float>(v);
    }
}

// A sine at a steady frequency: phasors turned by the frames' increments,
// started afresh from the exact phase every sub-block, so no error builds up.
// Four phasors a frame apart, each turned by four frames at a time, keep the
// multiplications independent of each other.
void AccumulateSteadySine(double phase, double increment, float a0, float a1, float* signal, int frames) {
    constexpr int kLanes = 4;
    const double start = 2.0 * std::numbers::pi * phase;
    const double turn = 2.0 * std::numbers::pi * increment;
    const double ur = std::cos(turn), ui = std::sin(turn);
    double zr[kLanes] = {std::cos(start)}, zi[kLanes] = {std::sin(start)};
    for (int j = 1; j < kLanes; ++j) {
        zr[j] = zr[j - 1] * ur - zi[j - 1] * ui;
        zi[j] = zr[j - 1] * ui + zi[j - 1] * ur;
    }
    const double vr = ur * ur - ui * ui, vi = 2.0 * ur * ui; // two frames
    const double wr = vr * vr - vi * vi, wi = 2.0 * vr * vi;   // four
    const float step = (a1 - a0) / static_cast<float>(frames);
    int i = 0;
    for (; i + kLanes <= frames; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            signal[i + j] += (a0 + step * static_cast<float>(i + j)) * static_cast<float>(zi[j]);
            const double r = zr[j] * wr - zi[j] * wi;
            zi[j] = zr[j] * wi + zi[j] * wr;
            zr[j] = r;
        }
    }
    for (int j = 0; i < frames; ++i, ++j) signal[i] += (a0 + step * static_cast<float>(i)) * static_cast<float>(zi[j]);
}

using Accumulator = void (*)(const double*, const float*, const float*, const float*, double, double, float*, int);
constexpr Accumulator kAccumulators[] = {AccumulateComponent<TonesDSP::kSine>, AccumulateComponent<TonesDSP::kTriangle>,
                                         AccumulateComponent<TonesDSP::kSquare>,
                                         AccumulateComponent<TonesDSP::kSawtooth>};

} // namespace

// The values that sweep, at one point of the render.
struct TonesDSP::Controls {
    double baseHz = 0.0;
    double deviationHz = 0.0;
    double modulationHz = 0.0;
    double subFlavor = 0.0;
    std::array<double, kComponents> levelDb{};
    std::array<double, kComponents> ratio{};
};

// Everything a block renders with, read once at its start.
struct TonesDSP::Snapshot {
    int flavor = kSine;
    bool logSweep = false;
    double rate = kDefaultSampleRate;
    std::int64_t duration = 0;
    Controls start;
    Controls final;
    std::array<bool, kComponents> active{};
    double gain = 1.0;
    float dc = 0.0f;
    Interaction mode = Interaction::kReplace;
    double startPhase = 0.0;      // cycles
    double phaseDifference = 0.0; // cycles between neighbouring channels
    double phaseRate = 0.0;       // cycles per second that difference turns by
    bool modulated = false;

    double Progress(std::int64_t frame) const {
        if (duration <= 1) return 0.0;
        return std::clamp(static_cast<double>(frame) / static_cast<double>(duration - 1), 0.0, 1.0);
    }

    Controls At(double x) const {
        Controls c;
        const auto lerp = [x](double a, double b) { return a + (b - a) * x; };
        c.baseHz = logSweep ? start.baseHz * std::pow(final.baseHz / start.baseHz, x) : lerp(start.baseHz, final.baseHz);
        c.deviationHz = lerp(start.deviationHz, final.deviationHz);
        c.modulationHz = lerp(start.modulationHz, final.modulationHz);
        c.subFlavor = lerp(start.subFlavor, final.subFlavor);
        for (int k = 0; k < kComponents; ++k) {
            c.levelDb[k] = lerp(start.levelDb[k], final.levelDb[k]);
            c.ratio[k] = lerp(start.ratio[k], final.ratio[k]);
        }
        return c;
    }
};

TonesDSP::TonesDSP() : GeneratorKernel(0), parameters_(kBounds) {
    // The peak tables are worked out here, once, rather than in a render.
    PeakScale<kTriangle>::Get();
    PeakScale<kSquare>::Get();
    PeakScale<kSawtooth>::Get();
}

bool TonesDSP::IsRateBound(int index) const { return std::find(std::begin(kRateBound), std::end(kRateBound), index) != std::end(kRateBound); }

void TonesDSP::SetParameter(int index, float value) {
    if (index < 0 || index >= kParameterCount || std::isnan(value)) return;
    if (index == kOriginalSampleRate) {
        RescaleFrequencies(std::clamp(value, 0.0f, 1.0f) * kOriginalRateScale);
        return;
    }
    if (IsRateBound(index)) value = std::min(value, 0.5f * static_cast<float>(GetSampleRate()));
    parameters_.Set(index, value);
}

float TonesDSP::GetParameter(int index) const {
    if (index == kOriginalSampleRate) return static_cast<float>(GetSampleRate()) / kOriginalRateScale;
    return parameters_.Get(index);
}

void TonesDSP::GetBounds(int index, float& lo, float& hi) const {
    parameters_.GetBounds(index, lo, hi);
    if (IsRateBound(index)) hi = 0.5f * static_cast<float>(GetSampleRate());
}

// Values made for another rate were normalized over that rate's range, so the
// same place in the current range is found again.
void TonesDSP::RescaleFrequencies(float originalRate) {
    const double current = GetSampleRate();
    const double original = std::round(static_cast<double>(originalRate));
    if (original < 1.0 || original == current) return;
    for (int index : kRateBound) {
        const double lo = kBounds[static_cast<std::size_t>(index)].lo;
        const double v = parameters_.Get(index);
        const double scaled = lo + (v - lo) * (0.5 * original - lo) / (0.5 * current - lo);
        SetParameter(index, static_cast<float>(scaled));
    }
}

void TonesDSP::Resume() {
    frame_ = 0;
    phases_.fill(0.0);
    modulationPhase_ = 0.0;
}

void TonesDSP::TakeSnapshot(Snapshot& s) const {
    const auto p = [this](int index) { return static_cast<double>(parameters_.Get(index)); };
    s.rate = GetSampleRate();
    s.duration = GetDuration();
    s.flavor = static_cast<int>(std::lround(p(kFlavor)));
    s.logSweep = On(parameters_.Get(kLogSweeping));
    const double nyquist = 0.5 * s.rate;
    const auto read = [&](Controls& c, bool final) {
        c.baseHz = std::clamp(p(final ? kFinalFrequency : kFrequency), double{kLowestBaseHz}, nyquist);
        c.deviationHz = std::min(p(final ? kFinalModulateBy : kModulateBy), nyquist);
        c.modulationHz = std::min(p(final ? kFinalModulateFreq : kModulateFreq), nyquist);
        c.subFlavor = p(final ? kFinalSubFlavor : kSubFlavor);
        for (int k = 0; k < kComponents; ++k) {
            c.levelDb[k] = p((final ? kFinalLevel : kLevel) + k);
            c.ratio[k] = p((final ? kFinalRatio : kRatio) + k);
        }
    };
    read(s.start, false);
    if (On(parameters_.Get(kLocked)))
        s.final = s.start;
    else
        read(s.final, true);
    for (int k = 0; k < kComponents; ++k)
        s.active[k] = On(parameters_.Get(kEnable + k)) &&
                      (s.start.levelDb[k] > kSilentLevelDb || s.final.levelDb[k] > kSilentLevelDb);
    s.gain = Amplitude(p(kGain));
    s.dc = static_cast<float>(p(kDCOffset) / 100.0);
    s.mode = InteractionFromValue(parameters_.Get(kInteractionMode));
    s.startPhase = p(kStartPhase) / 360.0;
    s.phaseDifference = p(kPhaseDifference) / 360.0;
    s.phaseRate = std::min(p(kPhaseChangeRate), nyquist);
    s.modulated = s.start.deviationHz > 0.0 || s.final.deviationHz > 0.0;
}

void TonesDSP::Process(const float* const* in, float* const* out, int frames) {
    if (!out || frames <= 0) return;
    Snapshot s;
    TakeSnapshot(s);
    for (int offset = 0; offset < frames; offset += kSubBlock)
        RenderSubBlock(s, in, out, offset, std::min(kSubBlock, frames - offset));
}

void TonesDSP::RenderSubBlock(const Snapshot& s, const float* const* in, float* const* out, int offset, int frames) {
    const Controls c0 = s.At(s.Progress(frame_));
    const Controls c1 = s.At(s.Progress(frame_ + frames));
    const double step = 1.0 / frames;
    const double inverseRate = 1.0 / s.rate;

    // A sine whose frequency holds over the sub-block takes the fast way.
    const bool steadyBase = s.flavor == kSine && !s.modulated && c0.baseHz == c1.baseHz;
    std::array<SteadySine, kComponents> steady{};
    bool staged = false;
    for (int k = 0; k < kComponents; ++k) {
        if (!s.active[k]) continue;
        const double a0 = Amplitude(c0.levelDb[k]) * s.gain;
        const double a1 = c1.levelDb[k] == c0.levelDb[k] ? a0 : Amplitude(c1.levelDb[k]) * s.gain;
        if (steadyBase && c0.ratio[k] == c1.ratio[k]) {
            const double increment = c0.ratio[k] * c0.baseHz * inverseRate;
            const float gain = BandLimitGain(increment);
            steady[k] = {true, phases_[k], increment, static_cast<float>(a0) * gain, static_cast<float>(a1) * gain};
            phases_[k] = Wrap(phases_[k] + frames * increment);
        } else {
            staged = true;
        }
    }

    // Otherwise every frame's phase, increment and level are staged first.
    if (staged) {
        // Base frequency of every frame, modulation included, as cycles per frame.
        std::array<double, kSubBlock> baseIncrement;
        for (int i = 0; i < frames; ++i) {
            const double t = i * step;
            double hz = c0.baseHz + (c1.baseHz - c0.baseHz) * t;
            if (s.modulated) {
                hz += (c0.deviationHz + (c1.deviationHz - c0.deviationHz) * t) * SinCycles(modulationPhase_);
                modulationPhase_ = Wrap(modulationPhase_ +
                                        (c0.modulationHz + (c1.modulationHz - c0.modulationHz) * t) * inverseRate);
            }
            baseIncrement[i] = hz * inverseRate;
            subFlavor_[i] = static_cast<float>(c0.subFlavor + (c1.subFlavor - c0.subFlavor) * t);
        }
        for (int k = 0; k < kComponents; ++k) {
            if (!s.active[k] || steady[k].on) continue;
            const double a0 = Amplitude(c0.levelDb[k]) * s.gain;
            const double a1 = Amplitude(c1.levelDb[k]) * s.gain;
            double phase = phases_[k];
            for (int i = 0; i < frames; ++i) {
                const double t = i * step;
                const double increment = (c0.ratio[k] + (c1.ratio[k] - c0.ratio[k]) * t) * baseIncrement[i];
                componentPhase_[k][i] = phase;
                componentIncrement_[k][i] = static_cast<float>(increment);
                componentAmplitude_[k][i] = static_cast<float>(a0 + (a1 - a0) * t) * BandLimitGain(increment);
                phase += increment;
                if (phase >= 1.0 || phase < 0.0) phase = Wrap(phase);
            }
            phases_[k] = phase;
        }
    }

    const Accumulator accumulate = kAccumulators[std::clamp(s.flavor, 0, 3)];
    const bool channelsAlike = s.phaseDifference == 0.0 && s.phaseRate == 0.0;
    const double turn = s.phaseRate * inverseRate; // cycles per frame between neighbours
    const int channels = GetChannels();
    for (int ch = 0; ch < channels; ++ch) {
        if (!out[ch]) continue;
        if (ch == 0 || !channelsAlike) {
            std::fill(signal_.begin(), signal_.begin() + frames, s.dc);
            const double offsetStart =
                Fraction(s.startPhase + ch * s.phaseDifference + Fraction(ch * turn * static_cast<double>(frame_)));
            for (int k = 0; k < kComponents; ++k) {
                if (!s.active[k]) continue;
                if (steady[k].on)
                    AccumulateSteadySine(steady[k].phase + offsetStart, steady[k].increment + ch * turn, steady[k].a0,
                                         steady[k].a1, signal_.data(), frames);
                else
                    accumulate(componentPhase_[k].data(), componentIncrement_[k].data(),
                               componentAmplitude_[k].data(), subFlavor_.data(), offsetStart, ch * turn,
                               signal_.data(), frames);
            }
        }
        const float* audio = in && in[ch] ? in[ch] + offset : nullptr;
        ApplyInteraction(s.mode, audio, signal_.data(), out[ch] + offset, frames);
    }
    frame_ += frames;
}

} // namespace dsp::tones
