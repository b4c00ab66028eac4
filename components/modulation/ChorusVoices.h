#pragma once
// The Chorus voices: their random layout (delay offsets inside the spread,
// pan gains, interaural delays) and the low-pass filtered noise that makes
// each voice's delay and level wander, with the steps that recompute them
// from the settings. A layout is plain data: the recalculation builds one
// away from the audio thread and Process adopts it whole.
#include <array>
#include <cstdint>

namespace kwc::components::chorus {

inline constexpr int kMaxVoices = 16;
inline constexpr int kModulatorCount = 2 * kMaxVoices; // delay modulators, then level modulators
inline constexpr int kNoiseBlock = 128;
inline constexpr int kParameterCount = 13;

// Parameter indices.
enum Parameter : int {
    kDelayTime = 0,   // ms
    kDelayRate = 1,   // Hz (the cutoff of the delay noise)
    kFeedback = 2,    // %
    kDryLevel = 3,    // %
    kWetLevel = 4,    // %
    kSpread = 5,      // ms
    kStereoField = 6, // %
    kModulationRate = 7,
    kModulationDepth = 8, // dB
    kVoices = 9,          // the voice count itself
    kAverageInputs = 10,
    kBinauralCues = 11,
    kHighestQuality = 12,
};

// Pending recalculation steps.
enum DirtyFlag : std::int32_t {
    kPlaceVoicesFlag = 1,
    kPanVoicesFlag = 2,
    kDelayNoiseFlag = 4,
    kLevelNoiseFlag = 8,
    kRecalculateAllFlag = 16,
};

// An additive lagged-Fibonacci noise source, x(n) = (x(n - 1) + x(n - 32))
// mod 10000, with a 21-bit congruential generator for uniform draws. The
// same seed gives the same sequence.
struct NoiseGenerator {
    std::array<std::int32_t, 55> table{};
    int index = 0;
    std::int32_t modulus = 10000;
    std::uint32_t state = 0;
    std::uint32_t multiplier = 524309;

    void Seed(std::uint32_t seed);
    // 0 .. 9999.
    std::int32_t NextNoiseValue();
    // An integer in 0 .. n - 1 (0 for n below 1).
    std::int32_t NextRandomUniform(std::int32_t n);
};

// One biquad section in direct form I: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// One low-pass noise modulator, with the layout fields of its voice.
class LPNOISE {
public:
    LPNOISE() = default;
    virtual ~LPNOISE() = default;
    LPNOISE(const LPNOISE&) = default;
    LPNOISE& operator=(const LPNOISE&) = default;

    double inputHistory[32] = {};  // per section: input, previous input, the one before
    double outputHistory[32] = {}; // per section: previous output, the one before
    double block[kNoiseBlock] = {};
    std::int32_t blockPosition = kNoiseBlock; // a new block is due
    std::int32_t voiceOffset = 0;             // samples
    double panLeft = 0, panRight = 0;
    std::int32_t interauralDelay = 0; // samples, signed
    std::int32_t extraDelayLeft = 0, extraDelayRight = 0;
};

// What a recalculation reads: the settings at the moment it runs.
struct Settings {
    std::array<float, kParameterCount> values{};
    std::int32_t voiceCount = 2;
    double rate = 44100.0;
};

struct Layout {
    std::array<LPNOISE, kModulatorCount> modulators;
    std::array<BiquadCoefficients, 2> delayNoiseFilter;
    BiquadCoefficients levelNoiseFilter;
    double delayNoiseGain = 0, levelNoiseGain = 0;
    // The settings the voices were laid out for.
    double delaySamples = 0;
    double modulationDepth = 0;
    std::int32_t voiceCount = 0;
    NoiseGenerator noise;
    // Made by a full recalculation: the dry level ramps in after it.
    bool full = false;

    // The next value of modulator m, drawing a new filtered block of noise of
    // the given amplitude when the current one is used up.
    double NextModulatorValue(int m, double amplitude) {
        LPNOISE& mod = modulators[static_cast<std::size_t>(m)];
        if (mod.blockPosition >= kNoiseBlock) NextBlock(m, amplitude);
        return mod.block[mod.blockPosition++];
    }
    // Draws modulator m's next filtered block of noise.
    void NextBlock(int m, double amplitude);
    // Runs m's filter bank over values[0 .. count) in place.
    void FilterNoise(double* values, int count, int m);
    // Runs L / 128 blocks of noise through m's filters; the last one becomes
    // its current block.
    void WarmUpModulator(int m, std::int32_t samples, double amplitude);
};

// The 32-bit hash of the settings that seeds the noise, so the same settings
// always give the same layout.
std::uint32_t SettingsHash(const Settings& s);

// The recalculation steps.
void RecalculateAll(Layout& layout, const Settings& s);
void PlaceVoices(Layout& layout, const Settings& s);
void PanVoices(Layout& layout, const Settings& s);
void DesignDelayNoise(Layout& layout, const Settings& s);
void DesignLevelNoise(Layout& layout, const Settings& s);
// The steps that `flags` asks for, in their order: a full recalculation
// first, then placement, panning, delay noise, level noise.
void RunPendingRecalculations(Layout& layout, const Settings& s, std::int32_t flags);

// Section k (1-based) of the order-n Chebyshev type I analog low-pass
// prototype with ripple factor epsilon (cutoff 1 rad/s): numerator and
// denominator polynomials in s, highest power first (a first-order section
// has num[0] = den[0] = 0).
struct AnalogSection {
    double num[3];
    double den[3];
};
AnalogSection ChebyshevSection(int order, int section, double ripple);
// The section mapped to a digital biquad by the pre-warped bilinear
// transform for the cutoff `fc` (cycles per sample).
BiquadCoefficients BilinearTransform(const AnalogSection& section, double fc);

} // namespace kwc::components::chorus
