/*
 * Turns chorus settings into a Layout: voice offsets, pan gains, noise filters and their warmed-up
 * state. RunPendingRecalculations takes flags that choose either a complete rebuild or single
 * steps which leave the rest of the layout as it was. Raw values from the layout's NoiseGenerator
 * are scaled by a gain and filtered into a modulator's block, first by the warm-up and later by
 * NextBlock. The first kMaxVoices modulators carry delay noise, the next kMaxVoices level noise.
 * All steps draw from the same generator, so their order decides which random numbers each one
 * gets.
 */
#include "components/modulation/ChorusVoices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kwc::components::chorus {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kStateMask = 2097151; // 21 bits
constexpr double kNoiseCentre = 5000.0;
constexpr double kNoiseLimit = 3.0;

double Value(const Settings& s, int index) { return static_cast<double>(s.values[static_cast<std::size_t>(index)]); }

int VoicesInUse(const Settings& s) { return std::clamp(s.voiceCount, 0, kMaxVoices); }

// A fresh start of the filters of modulators [first, first + count).
void ClearModulators(Layout& layout, int first, int count) {
    for (int m = first; m < first + count; ++m) {
        LPNOISE& mod = layout.modulators[static_cast<std::size_t>(m)];
        std::fill(std::begin(mod.inputHistory), std::end(mod.inputHistory), 0.0);
        std::fill(std::begin(mod.outputHistory), std::end(mod.outputHistory), 0.0);
        // A position at the end marks the block as used up; WarmUpModulator and NextBlock set it
        // back to 0 once they have filled it.
        mod.blockPosition = kNoiseBlock;
    }
}

// The modulators' raw noise amplitude for a filter cutoff `rate` Hz: lower
// cutoffs leave less of the noise, so they get more of it to start with.
double NoiseGain(double sampleRate, double rate, double slope) {
    // The slope is in decibels per octave below half the sample rate. At 48000 Hz with slope 3, a
    // 3000 Hz cutoff lies 3 octaves down and gets 3.18 dB, a factor of 1.44; 1500 Hz gets 6.18 dB,
    // or 2.04. The rate must be above zero.
    return std::pow(10.0, ((std::log2(sampleRate * 0.5 / rate) - 2.94) * slope + 3.0) / 20.0);
}

// The samples a modulator's warm-up runs: about two thirds of a period of
// its cutoff.
std::int32_t WarmUpSamples(double sampleRate, double rate) {
    return static_cast<std::int32_t>(sampleRate / rate / 1.5);
}

} // namespace

void NoiseGenerator::Seed(std::uint32_t seed) {
    modulus = 10000;
    index = 0;
    multiplier = 524309;
    std::uint32_t x = seed % 412123u;
    for (auto& entry : table) {
        // The 32-bit product may wrap without harm, since only its low 21 bits are kept.
        x = (x * multiplier + 1u) & kStateMask;
        // Scales 21 bits to 0..9999, so 1048576 becomes 5000. The product can exceed 32 bits,
        // hence the wider type.
        entry = static_cast<std::int32_t>((static_cast<std::uint64_t>(x) * 10000u) >> 21);
    }
    state = x;
}

// An additive generator over a ring of 55 entries: each new value is the sum, modulo 10000, of the
// one before it and the one written 32 steps ago. It leaves `state` alone, so drawing noise does
// not disturb NextRandomUniform.
std::int32_t NoiseGenerator::NextNoiseValue() {
    if (++index == 55) index = 0;
    const int previous = index == 0 ? 54 : index - 1;
    const int older = index + 23 < 55 ? index + 23 : index - 32;
    // Both terms lie below the modulus, so one subtraction reduces the sum.
    std::int32_t v = table[static_cast<std::size_t>(previous)] + table[static_cast<std::size_t>(older)];
    if (v >= modulus) v -= modulus;
    table[static_cast<std::size_t>(index)] = v;
    return v;
}

std::int32_t NoiseGenerator::NextRandomUniform(std::int32_t n) {
    // The state advances even when n is below 1, so a call uses up one step whatever its range.
    // Otherwise the result lies in 0..n-1.
    state = (state * multiplier + 1u) & kStateMask;
    if (n < 1) return 0;
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(state) * static_cast<std::uint64_t>(n)) >> 21);
}

// Filters in place, so the second delay section reads what the first one wrote. The histories
// carry over between calls, which makes consecutive blocks one continuous signal.
void Layout::FilterNoise(double* values, int count, int m) {
    LPNOISE& mod = modulators[static_cast<std::size_t>(m)];
    const bool delay = m < kMaxVoices;
    const int sections = delay ? 2 : 1;
    for (int s = 0; s < sections; ++s) {
        const BiquadCoefficients& c = delay ? delayNoiseFilter[static_cast<std::size_t>(s)] : levelNoiseFilter;
        double* x = mod.inputHistory + 3 * s;
        double* y = mod.outputHistory + 2 * s;
        double x0 = x[0], x1 = x[1], x2 = x[2], y1 = y[0], y2 = y[1];
        for (int i = 0; i < count; ++i) {
            x0 = values[i];
            const double out = c.b0 * x0 + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = out;
            // Only the value handed on is limited; the recursion keeps the unclamped output in y1,
            // so the filter itself stays linear.
            values[i] = std::clamp(out, -kNoiseLimit, kNoiseLimit);
        }
        x[0] = x0;
        x[1] = x1;
        x[2] = x2;
        y[0] = y1;
        y[1] = y2;
    }
}

void Layout::NextBlock(int m, double amplitude) {
    LPNOISE& mod = modulators[static_cast<std::size_t>(m)];
    for (double& v : mod.block) v = (static_cast<double>(noise.NextNoiseValue()) - kNoiseCentre) / kNoiseCentre * amplitude;
    FilterNoise(mod.block, kNoiseBlock, m);
    mod.blockPosition = 0;
}

void Layout::WarmUpModulator(int m, std::int32_t samples, double amplitude) {
    LPNOISE& mod = modulators[static_cast<std::size_t>(m)];
    // Whole blocks only: a remainder is dropped. The last block filtered stays in place as the
    // first one to be read, and a warm-up shorter than one block leaves silence there instead.
    const std::int32_t blocks = samples / kNoiseBlock;
    if (blocks <= 0) std::fill(std::begin(mod.block), std::end(mod.block), 0.0);
    for (std::int32_t b = 0; b < blocks; ++b) {
        for (double& v : mod.block) v = (static_cast<double>(noise.NextNoiseValue()) - kNoiseCentre) / kNoiseCentre * amplitude;
        FilterNoise(mod.block, kNoiseBlock, m);
    }
    mod.blockPosition = 0;
}

// Equal settings give an equal seed, and so the same voice layout after a full rebuild. The
// binaural switch is not part of the hash, so toggling it does not move the voices.
std::uint32_t SettingsHash(const Settings& s) {
    // Rounds positive values to four decimals, so that tiny differences in a setting do not change
    // the seed.
    const auto q = [](double x) { return std::trunc(x * 10000.0 + 0.5) / 10000.0; };
    const std::pair<double, double> pairs[] = {
        {Value(s, kStereoField) / 100.0, 1946157056.0}, {Value(s, kFeedback) / 100.0, 1912602624.0},
        {Value(s, kModulationDepth), 1979711488.0},     {Value(s, kModulationRate), 1962934272.0},
        {Value(s, kSpread), 1929379840.0},              {Value(s, kDelayRate), 1895825408.0},
        {Value(s, kDelayTime), 1879048192.0}};
    std::uint32_t h = 0;
    // Going through 64 bits lets a product above the 32-bit range keep its low bits; a direct
    // conversion from double would be undefined there.
    for (const auto& [x, m] : pairs) h ^= static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(q(x) * m)));
    return h ^ static_cast<std::uint32_t>(s.voiceCount);
}

void PlaceVoices(Layout& layout, const Settings& s) {
    const std::int32_t n = s.voiceCount;
    if (n < 1) return;
    auto& mods = layout.modulators;
    if (n == 1) {
        mods[0].voiceOffset = 0;
        return;
    }
    const auto spread = static_cast<std::int32_t>(Value(s, kSpread) / 1000.0 * s.rate);
    // Keeps the random range at least 1 wide; with a spread of 0 all voices land on offset 0.
    const std::int32_t s1 = std::max(spread, 1);
    // The gap is 65% of an even share. A spread of 20 ms at 48000 Hz is 960 samples; four voices
    // then keep 156 apart and are drawn from 156..959.
    const auto minimum = static_cast<std::int32_t>(static_cast<double>(spread) / n * 0.65);
    std::int32_t attempts = 10 * n;
    std::int32_t placed = 0;
    while (placed < n && attempts > 0) {
        const std::int32_t r = layout.noise.NextRandomUniform(s1 - minimum) + minimum;
        --attempts;
        bool apart = true;
        for (std::int32_t j = 0; j < placed && apart; ++j)
            apart = std::abs(r - mods[static_cast<std::size_t>(j)].voiceOffset) >= minimum;
        if (placed == 0 || apart) mods[static_cast<std::size_t>(placed++)].voiceOffset = r;
    }
    // Random placement can run out of room before all voices fit. After 10 tries per voice the
    // partial result is dropped and every modulator gets a new offset, with no minimum gap.
    if (placed < n)
        for (LPNOISE& mod : mods) mod.voiceOffset = layout.noise.NextRandomUniform(s1);
}

void PanVoices(Layout& layout, const Settings& s) {
    const std::int32_t n = s.voiceCount;
    if (n < 1) return;
    auto& mods = layout.modulators;
    if (n == 1) {
        mods[0].interauralDelay = 0;
        mods[0].extraDelayLeft = mods[0].extraDelayRight = 0;
        mods[0].panLeft = mods[0].panRight = 1.0;
        return;
    }
    const bool binaural = Value(s, kBinauralCues) >= 0.5;
    const double o = binaural ? 0.17 : 0.0;
    // With this scale a centred voice has a gain of about 1 on each side, and one fully to the
    // side reaches 1.414. The offset o keeps the far side from falling below 0.17 when cues are
    // on.
    const double c = 1.4142135624 - o;
    const double field = Value(s, kStereoField) / 100.0;
    for (std::int32_t v = 0; v < n; ++v) {
        // Voices are spread evenly from -100 to 100. Dividing by 150 keeps x at 2/3 or less, so
        // the exponent below stays positive and a field of 0 puts every voice in the centre.
        const double x = std::fabs((v * 200.0 / (n - 1) - 100.0) / 150.0);
        double theta = kPi / 2.0, phi = kPi / 4.0;
        // The middle voice of an odd count has x = 0, whose logarithm is infinite, so it keeps the
        // centre angles.
        if (x != 0.0) {
            // A field of 0.5 gives p = x. With two voices p is then 2/3 and phi 15 degrees, so
            // without cues the gains are 1.366 and 0.366.
            const double p = std::pow(field, std::log(x) / std::log(0.5));
            theta = kPi / 2.0 - p * kPi / 2.0;
            phi = kPi / 4.0 - p * kPi / 4.0;
        }
        const double a = std::cos(phi) * c + o, b = std::sin(phi) * c + o;
        LPNOISE& mod = mods[static_cast<std::size_t>(v)];
        const bool left = v < n / 2;
        mod.panLeft = left ? a : b;
        mod.panRight = left ? b : a;
        const double dl = std::hypot(5.0 * std::cos(theta) - 0.5, 5.0 * std::sin(theta));
        const double dr = std::hypot(5.0 * std::cos(theta) + 0.5, 5.0 * std::sin(theta));
        mod.interauralDelay = static_cast<std::int32_t>((dl - dr) * s.rate / 1000.0);
        mod.extraDelayLeft = mod.extraDelayRight = 0;
        if (binaural) {
            if (mod.interauralDelay < 0) mod.extraDelayRight = -mod.interauralDelay;
            else mod.extraDelayLeft = mod.interauralDelay;
        }
    }
}

// One section of a low-pass prototype with its cutoff at 1 rad/s, built from a conjugate pole
// pair. Sections count from 1; coefficients run from s squared down to the constant.
AnalogSection ChebyshevSection(int order, int section, double ripple) {
    const double r = std::pow((std::sqrt(ripple * ripple + 1.0) + 1.0) / ripple, 1.0 / order);
    const double sinhA = (r - 1.0 / r) / 2.0, coshA = (r + 1.0 / r) / 2.0;
    const double x = (2.0 * section - 1.0) * kPi / (2.0 * order);
    const double sigma = -sinhA * std::sin(x), omega = coshA * std::cos(x);
    // An odd order has one real pole, which forms a first-order section.
    if (order % 2 == 1 && section == (order + 1) / 2) return {{0.0, 0.0, -sigma}, {0.0, 1.0, -sigma}};
    double gain = sigma * sigma + omega * omega;
    // An even order starts at the bottom of its ripple, so one section takes the whole reduction
    // and the peaks stay at 1.
    if (order % 2 == 0 && section == 1) gain /= std::sqrt(ripple * ripple + 1.0);
    return {{0.0, 0.0, gain}, {1.0, -2.0 * sigma, sigma * sigma + omega * omega}};
}

BiquadCoefficients BilinearTransform(const AnalogSection& section, double fc) {
    // s = k (1 - 1/z) / (1 + 1/z), with k = 1 / tan(pi fc) so that the
    // prototype's 1 rad/s lands on fc.
    const double k = 1.0 / std::tan(kPi * fc), k2 = k * k;
    const double* n = section.num;
    const double* d = section.den;
    double b0, b1, b2, a0, a1, a2;
    // The general formulas would give this section an extra pole at z = -1 that only an equal zero
    // cancels.
    if (d[0] == 0.0) { // first order: (n1 s + n2) / (d1 s + d2)
        b0 = n[1] * k + n[2];
        b1 = n[2] - n[1] * k;
        b2 = 0.0;
        a0 = d[1] * k + d[2];
        a1 = d[2] - d[1] * k;
        a2 = 0.0;
    } else {
        b0 = n[0] * k2 + n[1] * k + n[2];
        b1 = 2.0 * (n[2] - n[0] * k2);
        b2 = n[0] * k2 - n[1] * k + n[2];
        a0 = d[0] * k2 + d[1] * k + d[2];
        a1 = 2.0 * (d[2] - d[0] * k2);
        a2 = d[0] * k2 - d[1] * k + d[2];
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void DesignDelayNoise(Layout& layout, const Settings& s) {
    const double rate = Value(s, kDelayRate);
    // The histories must be cleared before the new filters run, and gain and filters must be set
    // before the warm-up uses them.
    ClearModulators(layout, 0, kMaxVoices);
    layout.delayNoiseGain = NoiseGain(s.rate, rate, 3.0);
    const double ripple = std::sqrt(std::pow(10.0, 0.001) - 1.0); // 0.01 dB
    for (int k = 1; k <= 2; ++k)
        layout.delayNoiseFilter[static_cast<std::size_t>(k - 1)] =
            BilinearTransform(ChebyshevSection(4, k, ripple), rate / s.rate);
    // The base delay is set in this step too, so a new delay time needs it even when the rate is
    // unchanged.
    layout.delaySamples = Value(s, kDelayTime) / 1000.0 * s.rate;
    // Only the voices in use are warmed up: a new count lays every voice out again.
    for (int m = 0; m < VoicesInUse(s); ++m) layout.WarmUpModulator(m, WarmUpSamples(s.rate, rate), layout.delayNoiseGain);
}

void DesignLevelNoise(Layout& layout, const Settings& s) {
    const double rate = Value(s, kModulationRate);
    ClearModulators(layout, kMaxVoices, kMaxVoices);
    layout.levelNoiseGain = NoiseGain(s.rate, rate, 4.2);
    // A ripple of 16 dB makes the filter resonant: slow noise is held 16 dB below a peak at about
    // 0.7 of the rate, so the level wobbles near that speed.
    const double ripple = std::sqrt(std::pow(10.0, 1.6) - 1.0);
    layout.levelNoiseFilter = BilinearTransform(ChebyshevSection(2, 1, ripple), rate / s.rate);
    layout.modulationDepth = Value(s, kModulationDepth);
    for (int m = kMaxVoices; m < kMaxVoices + VoicesInUse(s); ++m)
        layout.WarmUpModulator(m, WarmUpSamples(s.rate, rate), layout.levelNoiseGain);
}

void RecalculateAll(Layout& layout, const Settings& s) {
    // Seeding comes first because placement and both warm-ups draw from the generator; this makes
    // the result depend on the settings alone.
    layout.noise.Seed(SettingsHash(s));
    PlaceVoices(layout, s);
    DesignDelayNoise(layout, s);
    DesignLevelNoise(layout, s);
    PanVoices(layout, s);
    layout.full = true;
}

// Expects a layout that already holds valid values for whatever the flags leave out. Partial steps
// do not reseed, so they continue the random sequence where it stands.
void RunPendingRecalculations(Layout& layout, const Settings& s, std::int32_t flags) {
    layout.full = false;
    layout.voiceCount = std::clamp(s.voiceCount, 0, kMaxVoices);
    if (flags & kRecalculateAllFlag) {
        RecalculateAll(layout, s);
        return;
    }
    if (flags & kPlaceVoicesFlag) PlaceVoices(layout, s);
    if (flags & kPanVoicesFlag) PanVoices(layout, s);
    if (flags & kDelayNoiseFlag) DesignDelayNoise(layout, s);
    if (flags & kLevelNoiseFlag) DesignLevelNoise(layout, s);
}

} // namespace kwc::components::chorus
