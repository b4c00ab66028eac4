/*
 * Generates white, pink, brown or grey noise, spreads it over the channels and combines it with
 * the input through ApplyInteraction. Resume prepares the filters, clears the delay line and seeds
 * the sources; Process then works in pieces of at most kSubBlock frames. Generate fills noise_ at
 * roughly unit RMS, and Process adds level, sign and DC offset for each channel. All styles but
 * the independent one share source 0, and the spatial style reads it back from a ring buffer at a
 * different delay per channel.
 */
#include "dsp/generators/NoiseDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/generators/GeneratorInteraction.h"

namespace dsp::noise {

namespace {

constexpr std::array<ParameterBounds, NoiseDSP::kParameterCount> kBounds = {{
    {0.0f, 3.0f, 0.0f},                      // colour
    {0.0f, 3.0f, 0.0f},                      // style
    {-35.0f, 3.0f, 0.0f},                    // intensity
    {0.0f, NoiseDSP::kMaxDistanceMs, 500.0f}, // distance
    {-100.0f, 100.0f, 0.0f},                 // DC offset
    {0.0f, 36000.0f, 30000.0f},              // duration hint
    {0.0f, 1.0f, 0.0f},                      // preview
    {kInteractionLo, kInteractionHi, 0.0f},  // operation mode
}};

const double kReferenceRms = std::pow(10.0, NoiseDSP::kReferenceRmsDb / 20.0);
// Below this corner brown noise levels off, which keeps its power finite.
constexpr double kBrownCornerHz = 10.0;

// A-weighting's corner frequencies (IEC 61672); the inverse curve gets zeros
// where A-weighting has poles.
constexpr double kA1 = 20.598997;
constexpr double kA2 = 107.65265;
constexpr double kA3 = 737.86223;
constexpr double kA4 = 12194.217;
// Where the inverse curve's rise towards DC and towards the top levels off.
constexpr double kGreyLowHz = 31.5;
constexpr double kGreyHighHz = 40000.0;

std::uint64_t NextRandom(std::uint64_t& state) {
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The product is only the output; the state keeps the unmultiplied value.
    return state * 2685821657736338717ull;
}

// Uniform over [-sqrt 3, sqrt 3): unit variance.
double White(std::uint64_t& state) {
    constexpr double kScale = 1.7320508075688772 / 8388608.0; // sqrt(3) / 2^23
    // The signed shift keeps the top 24 bits, from -8388608 to 8388607, so the lowest draw is
    // exactly -sqrt 3. A uniform spread over plus or minus a has variance a * a / 3, here 1.
    return static_cast<double>(static_cast<std::int64_t>(NextRandom(state)) >> 40) * kScale;
}

// Paul Kellet's refined pink filter: six parallel first-order sections and a
// direct path, within 0.05 dB of -3 dB per octave from 1/4800 of the rate up.
double Pink(std::array<double, 7>& b, double w) {
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
    // Stored after the sum, so b[6] contributes the previous frame's input.
    b[6] = w * 0.115926;
    return pink;
}

// 1 / RMS of the pink filter driven by unit-variance white noise.
double PinkScale() {
    // Worked out at the first call and then shared. For white input of unit variance, the output
    // variance is the sum of the squared impulse response, which the loop measures with a single 1
    // followed by zeros. The slowest pole, 0.99886, decays over about 877 frames, so 65536 frames
    // leave nothing that matters.
    static const double scale = [] {
        std::array<double, 7> b{};
        double energy = 0.0;
        for (int n = 0; n < (1 << 16); ++n) {
            const double h = Pink(b, n == 0 ? 1.0 : 0.0);
            energy += h * h;
        }
        return 1.0 / std::sqrt(energy);
    }();
    return scale;
}

// (s + zero) / (s + pole) by the bilinear transform, both corners prewarped.
struct FirstOrder {
    double b0, b1, a1;
};

// Puts s = k (1 - 1/z) / (1 + 1/z) into the fraction and divides by k + p, so the leading
// denominator coefficient is 1. The tangent runs off to infinity at half the rate, so both corners
// must stay below that.
FirstOrder BilinearFirstOrder(double zeroHz, double poleHz, double rate) {
    const double k = 2.0 * rate;
    const auto warp = [k, rate](double hz) { return k * std::tan(std::numbers::pi * hz / rate); };
    const double z = warp(zeroHz);
    const double p = warp(poleHz);
    return {(k + z) / (k + p), (z - k) / (k + p), (p - k) / (k + p)};
}

// Multiplies the two numerators and the two denominators as polynomials, so one biquad does the
// work of both sections in series.
BiquadCoefficients Product(const FirstOrder& f, const FirstOrder& g) {
    BiquadCoefficients c;
    c.b0 = f.b0 * g.b0;
    c.b1 = f.b0 * g.b1 + f.b1 * g.b0;
    c.b2 = f.b1 * g.b1;
    c.a1 = f.a1 + g.a1;
    c.a2 = f.a1 * g.a1;
    return c;
}

} // namespace

void NoiseDSP::Source::Start(std::uint64_t seed) {
    // splitmix64 spreads neighbouring seeds apart and never gives 0.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    // The lowest bit is forced to 1 because NextRandom would stay at 0 forever.
    random = (z ^ (z >> 31)) | 1u;
    // A draw of the stationary level, so brown noise needs no settling.
    brown = White(random);
    pink.fill(0.0);
    for (BiquadState& s : grey) s.Clear();
}

// Before a host names a duration a render is two frames long.
NoiseDSP::NoiseDSP() : GeneratorKernel(2), parameters_(kBounds) { UpdateFilters(kDefaultSampleRate); }

void NoiseDSP::SetParameter(int index, float value) { parameters_.Set(index, value); }

float NoiseDSP::GetParameter(int index) const { return parameters_.Get(index); }

void NoiseDSP::GetBounds(int index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

// Turns milliseconds into frames, 500 ms at 48000 Hz being 24000. The limit leaves room for a
// whole sub-block, because Process writes one before reading: a longer delay would find its oldest
// frames already overwritten. An empty line gives 0.
int NoiseDSP::DelayFrames(float distanceMs, int rate) const {
    if (delayLine_.size() <= kSubBlock + 1u) return 0;
    const long longest = static_cast<long>(delayLine_.size()) - kSubBlock - 1;
    return static_cast<int>(std::clamp(std::lround(distanceMs / 1000.0 * rate), 0L, longest));
}

// The last channel carries the full distance, so its delay is what counts. Other styles, and a
// single channel, add none.
unsigned NoiseDSP::GetLatency() const {
    const bool spatial = std::lround(parameters_.Get(kStyle)) == kSpatial && GetChannels() > 1;
    const int delay = spatial ? DelayFrames(parameters_.Get(kDistance), GetSampleRate()) : 0;
    return kSettlingFrames + static_cast<unsigned>(delay);
}

void NoiseDSP::Resume() {
    const int rate = GetSampleRate();
    UpdateFilters(rate);
    const std::size_t capacity =
        static_cast<std::size_t>(std::ceil(kMaxDistanceMs / 1000.0 * rate)) + kSubBlock + 1;
    // The line only grows, so its size may exceed what the current rate needs; other code goes by
    // size().
    if (delayLine_.size() < capacity) delayLine_.resize(capacity);
    std::fill(delayLine_.begin(), delayLine_.end(), 0.0f);
    delayWrite_ = 0;
    // The seeds are fixed, so every restart repeats the same noise, while each channel gets a
    // sequence of its own.
    for (int c = 0; c < kMaxChannels; ++c) sources_[c].Start(static_cast<std::uint64_t>(c) + 1);
}

// Recomputes everything that depends on the rate. The energy loop runs over half a second of
// samples, so Process calls this only when the rate has changed.
void NoiseDSP::UpdateFilters(int rate) {
    filterRate_ = rate;
    brownPole_ = std::exp(-2.0 * std::numbers::pi * kBrownCornerHz / rate);
    // Keeps brown noise at unit variance, as the squares of pole and input gain sum to 1. At 44100
    // Hz the pole is about 0.99858 and the input gain about 0.0533.
    brownInput_ = std::sqrt(1.0 - brownPole_ * brownPole_);

    // Inverse A-weighting, its four zeros at DC moved to kGreyLowHz.
    const double nyquistSafe = 0.45 * rate;
    const double low = std::min(kGreyLowHz, nyquistSafe);
    greySections_[0] = Product(BilinearFirstOrder(std::min(kA1, nyquistSafe), low, rate),
                               BilinearFirstOrder(std::min(kA1, nyquistSafe), low, rate));
    greySections_[1] = Product(BilinearFirstOrder(std::min(kA2, nyquistSafe), low, rate),
                               BilinearFirstOrder(std::min(kA3, nyquistSafe), low, rate));
    // The rise above A-weighting's top corner, where the band has room for it.
    if (kA4 < nyquistSafe) {
        // At 44100 Hz the pole is capped at 19845 Hz, still above the zero at about 12194 Hz.
        // Rates below roughly 27.1 kHz take the other branch.
        const FirstOrder top = BilinearFirstOrder(kA4, std::min(kGreyHighHz, nyquistSafe), rate);
        greySections_[2] = Product(top, top);
    } else {
        greySections_[2] = BiquadCoefficients{};
    }
    // A local state, so measuring the level does not disturb the sources.
    std::array<BiquadState, kGreySections> state{};
    double energy = 0.0;
    for (int n = 0; n < rate / 2 + 1024; ++n) {
        double h = n == 0 ? 1.0 : 0.0;
        for (int s = 0; s < kGreySections; ++s) h = state[s].Process(greySections_[s], h);
        energy += h * h;
    }
    greyScale_ = 1.0 / std::sqrt(energy);
}

// The source carries the generator and filter states from one call to the next, so consecutive
// pieces join without a seam.
void NoiseDSP::Generate(Source& source, int color, float* samples, int frames) {
    switch (color) {
    case kBrown:
        for (int i = 0; i < frames; ++i) {
            source.brown = brownPole_ * source.brown + brownInput_ * White(source.random);
            samples[i] = static_cast<float>(source.brown);
        }
        break;
    case kPink: {
        const double scale = PinkScale();
        for (int i = 0; i < frames; ++i) samples[i] = static_cast<float>(scale * Pink(source.pink, White(source.random)));
        break;
    }
    case kGrey:
        for (int i = 0; i < frames; ++i) {
            double x = White(source.random);
            for (int s = 0; s < kGreySections; ++s) x = source.grey[s].Process(greySections_[s], x);
            samples[i] = static_cast<float>(greyScale_ * x);
        }
        break;
    default:
        for (int i = 0; i < frames; ++i) samples[i] = static_cast<float>(White(source.random));
        break;
    }
}

void NoiseDSP::Process(const float* const* in, float* const* out, int frames) {
    if (!out || frames <= 0) return;
    const int rate = GetSampleRate();
    // Catches a rate changed since Resume. The delay line keeps its size, and DelayFrames limits
    // the delay to it.
    if (rate != filterRate_) UpdateFilters(rate);
    const int color = static_cast<int>(std::lround(parameters_.Get(kColor)));
    const int channels = GetChannels();
    // With one channel there is nothing to spread, and the division by channels - 1 below is never
    // reached.
    const int style = channels > 1 ? static_cast<int>(std::lround(parameters_.Get(kStyle))) : kMono;
    // An intensity of 0 dB gives the reference RMS, -20 dB a tenth of it.
    const float level = static_cast<float>(kReferenceRms * std::pow(10.0, parameters_.Get(kIntensity) / 20.0));
    const float dc = parameters_.Get(kDCOffset) / 100.0f;
    const Interaction mode = InteractionFromValue(parameters_.Get(kOperationMode));
    const int spread = style == kSpatial ? DelayFrames(parameters_.Get(kDistance), rate) : 0;
    const std::size_t capacity = delayLine_.size();

    for (int offset = 0; offset < frames; offset += kSubBlock) {
        const int n = std::min(kSubBlock, frames - offset);
        if (style != kIndependent) {
            Generate(sources_[0], color, noise_.data(), n);
            // Written before any channel reads, since a delay shorter than the sub-block reaches
            // into these very frames.
            if (style == kSpatial && capacity > 0)
                for (int i = 0; i < n; ++i) delayLine_[(delayWrite_ + i) % capacity] = noise_[i];
        }
        for (int ch = 0; ch < channels; ++ch) {
            if (!out[ch]) continue;
            if (style == kIndependent) {
                Generate(sources_[ch], color, noise_.data(), n);
            } else if (style == kSpatial && capacity > 0 && ch > 0) {
                // Channels spread evenly over the distance, the last one furthest.
                const std::size_t delay = static_cast<std::size_t>(spread) * ch / (channels - 1);
                // With three channels and a spread of 24000 frames the delays are 0, 12000 and
                // 24000. Adding capacity before subtracting keeps the unsigned index from wrapping
                // below 0. Overwriting noise_ is harmless because channel 0 has had its turn and
                // the line holds the original.
                for (int i = 0; i < n; ++i) noise_[i] = delayLine_[(delayWrite_ + capacity + i - delay) % capacity];
            }
            const float sign = style == kInverse && (ch % 2) == 1 ? -level : level;
            // The sign applies to the noise alone, so inverted channels keep the same DC offset.
            for (int i = 0; i < n; ++i) signal_[i] = sign * noise_[i] + dc;
            const float* audio = in && in[ch] ? in[ch] + offset : nullptr;
            ApplyInteraction(mode, audio, signal_.data(), out[ch] + offset, n);
        }
        // Moves on only after the last channel, as all of them read relative to the start of this
        // sub-block.
        if (capacity > 0) delayWrite_ = (delayWrite_ + static_cast<std::size_t>(n)) % capacity;
    }
}

} // namespace dsp::noise
