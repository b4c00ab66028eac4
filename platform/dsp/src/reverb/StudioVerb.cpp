#include "dsp/reverb/StudioVerb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "dsp/core/FiniteOrSilence.h"

namespace dsp {
namespace {

constexpr std::array<ParameterBounds, StudioVerb::kParameterCount> kBounds = {{
    {10.0f, 2000.0f, 440.0f},    // low cut, Hz
    {20.0f, 20000.0f, 13800.0f}, // high cut, Hz
    {1.0f, 100.0f, 70.0f},       // room size
    {0.0f, 100.0f, 25.0f},       // width
    {0.0f, 100.0f, 50.0f},       // diffusion, %
    {0.0f, 100.0f, 50.0f},       // damping, %
    {200.0f, 10000.0f, 2500.0f}, // decay, ms
    {0.0f, 100.0f, 52.0f},       // early reflections, %
    {0.0f, 100.0f, 50.0f},       // early reflections delay, %
    {0.0f, 100.0f, 75.0f},       // dry, %
    {0.0f, 100.0f, 25.0f},       // wet, %
    {0.0f, 1.0f, 0.0f},          // is processing
}};

// Line lengths in ms in the largest room: spread over a bit more than a
// factor of three, none a multiple of another, so the echoes never line up.
constexpr std::array<double, StudioVerb::kLines> kLineMs = {29.7, 33.1, 37.3, 41.1, 43.7, 47.9, 53.3, 57.1,
                                                            61.9, 66.7, 71.3, 75.1, 79.9, 85.3, 90.7, 97.1};
// The share of the largest room that a room of size 1 keeps.
constexpr double kSmallestRoom = 0.1;
// Schroeder all-pass lengths in ms in the largest room, and the share a room
// of size 1 keeps of them.
constexpr std::array<double, 4> kDiffuserMs = {4.77, 3.59, 12.73, 9.31};
constexpr double kSmallestDiffusion = 0.3;
constexpr float kLargestDiffuserGain = 0.7f;
// Early reflections: where they fall within the reflection time, and their
// levels (alternating signs, each quieter than the last).
constexpr std::array<double, 8> kReflectionAt = {0.043, 0.131, 0.215, 0.322, 0.467, 0.595, 0.781, 1.0};
constexpr std::array<float, 8> kReflectionLevel = {0.84f, -0.71f, 0.62f, -0.53f, 0.45f, -0.38f, 0.32f, -0.27f};
// Reflection time and the longest pre-delay in ms, from a room of size 0 to
// one of size 100.
constexpr double kReflectionMs[2] = {5.0, 50.0};
constexpr double kPreDelayMs[2] = {10.0, 50.0};
// How much the channels' reflections and diffusers differ in time.
constexpr double kReflectionJitter = 0.1;
constexpr double kDiffuserJitter = 0.08;
// At full damping, the decay time at the highest frequencies against the set one.
constexpr double kFullDampingRatio = 0.15;
// Levels change over this long rather than at once.
constexpr double kGlideMs = 20.0;
// Butterworth sections for the cuts.
constexpr double kCutQ = 0.7071067811865476;
// The level of the late reverb against the input of one channel, for decays
// up to kLevelDecaySeconds. A tail's energy grows with its decay time; above
// that the input is lowered by the fourth root of the excess, so a long hall
// still sounds fuller than a short room but a steady tone does not pile up
// by 10 dB and more.
constexpr float kInputLevel = 0.5f;
constexpr double kLevelDecaySeconds = 1.0;
// Signs that turn line k's sign pattern into a second set for channels 16
// to 31: half of them negative and not one of the Hadamard rows.
constexpr std::array<float, StudioVerb::kLines> kSecondSet = {1, 1, 1, -1, 1, 1, -1, -1, -1, 1, -1, -1, 1, -1, 1, -1};

int PowerOfTwoAtLeast(long long n) { return static_cast<int>(std::bit_ceil(static_cast<unsigned long long>(std::max(n, 2LL)))); }

int Samples(double ms, int rate) { return static_cast<int>(std::lround(ms * rate / 1000.0)); }

// A fixed value in -1..1 for a channel and a slot, so that the channels'
// reflections and diffusers differ but stay the same from run to run.
double Jitter(int channel, int slot) { return ((channel * 7 + slot * 13 + channel * slot * 5) % 17) / 8.0 - 1.0; }

// Calls f(ring index, chunk index, length) for the (at most two) runs of
// `frames` ring positions from `from` on.
template <class F>
void ForRingRuns(int mask, int from, int frames, F&& f) {
    from &= mask;
    const int first = std::min(frames, mask + 1 - from);
    f(from, 0, first);
    if (first < frames) f(0, first, frames - first);
}

void ReadRing(const float* ring, int mask, int from, int frames, float* out) {
    ForRingRuns(mask, from, frames, [&](int at, int i, int n) { std::memcpy(out + i, ring + at, sizeof(float) * n); });
}

void AddRing(const float* ring, int mask, int from, int frames, float gain, float* out) {
    ForRingRuns(mask, from, frames, [&](int at, int i, int n) {
        for (int j = 0; j < n; ++j) out[i + j] += gain * ring[at + j];
    });
}

} // namespace

StudioVerb::StudioVerb() : parameters_(kBounds) {
    for (int c = 0; c < kMaxChannels; ++c) {
        for (int k = 0; k < kLines; ++k) {
            float sign = (std::popcount(static_cast<unsigned>((c % kLines) & k)) & 1) ? -1.0f : 1.0f;
            if (c >= kLines) sign *= kSecondSet[static_cast<std::size_t>(k)];
            signs_[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] = sign;
        }
    }
    Allocate();
}

StudioVerb::~StudioVerb() = default;

void StudioVerb::SetChannels(int channels) {
    channels_ = std::clamp(channels, 0, kMaxChannels);
    Allocate();
}

void StudioVerb::SetSampleRate(int rate) {
    if (rate < 1 || rate > kMaxSampleRate) return;
    sampleRate_ = rate;
    Allocate();
}

void StudioVerb::SetParameter(int index, float value) {
    if (index == kIsProcessing) return;
    parameters_.Set(index, value);
}

float StudioVerb::GetParameter(int index) const {
    if (index == kIsProcessing) return processing_ ? 1.0f : 0.0f;
    return parameters_.Get(index);
}

void StudioVerb::GetBounds(int index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

void StudioVerb::Suspend() { processing_ = false; }

void StudioVerb::Resume() {
    parameters_.Acknowledge();
    ApplyParameters(true);
    ClearState();
    processing_ = true;
}

void StudioVerb::Allocate() {
    const int rate = sampleRate_;
    const auto channels = static_cast<std::size_t>(channels_);
    // Room for the longest of everything in the largest room, the jitter, the
    // bumps that keep the lines coprime, and one chunk written ahead.
    inputMask_ = PowerOfTwoAtLeast(Samples(kPreDelayMs[1] + kReflectionMs[1] * (1.0 + kReflectionJitter), rate) +
                                   kChunk + 2) - 1;
    diffuserMask_ = PowerOfTwoAtLeast(Samples(kDiffuserMs[2] * (1.0 + kDiffuserJitter), rate) + 2) - 1;
    lineMask_ = PowerOfTwoAtLeast(Samples(kLineMs.back(), rate) + 4 * kLines + kChunk + 2) - 1;
    inputRing_.assign(channels * static_cast<std::size_t>(inputMask_ + 1), 0.0f);
    diffuserRing_.assign(channels * kDiffusers * static_cast<std::size_t>(diffuserMask_ + 1), 0.0f);
    lineRing_.assign(static_cast<std::size_t>(kLines) * static_cast<std::size_t>(lineMask_ + 1), 0.0f);
    cutState_.assign(2 * channels, BiquadState{});
    dryIn_.assign(channels * kChunk, 0.0f);
    earlyIn_.assign(channels * kChunk, 0.0f);
    lateIn_.assign(channels * kChunk, 0.0f);
    feed_.assign(static_cast<std::size_t>(kLines) * kChunk, 0.0f);
    tap_.assign(static_cast<std::size_t>(kLines) * kChunk, 0.0f);
    parameters_.Acknowledge();
    ApplyParameters(true);
    ClearState();
}

void StudioVerb::ClearState() {
    std::fill(inputRing_.begin(), inputRing_.end(), 0.0f);
    std::fill(diffuserRing_.begin(), diffuserRing_.end(), 0.0f);
    std::fill(lineRing_.begin(), lineRing_.end(), 0.0f);
    for (BiquadState& s : cutState_) s.Clear();
    lineState_.fill(0.0f);
    inputWrite_ = diffuserWrite_ = lineWrite_ = 0;
}

void StudioVerb::LayOut() {
    const int rate = sampleRate_;
    const double room = parameters_.Get(kRoomSize) / 100.0;

    // Line lengths, each made coprime with the ones before it.
    const double scale = kSmallestRoom + (1.0 - kSmallestRoom) * room;
    const int longest = lineMask_ + 1 - kChunk - 1;
    int shortest = longest;
    for (int k = 0; k < kLines; ++k) {
        int length = std::max(8, Samples(kLineMs[static_cast<std::size_t>(k)] * scale, rate));
        auto shared = [&] {
            for (int j = 0; j < k; ++j)
                if (std::gcd(length, lineLength_[static_cast<std::size_t>(j)]) > 1) return true;
            return false;
        };
        while (shared() && length < longest) ++length;
        lineLength_[static_cast<std::size_t>(k)] = std::min(length, longest);
        shortest = std::min(shortest, lineLength_[static_cast<std::size_t>(k)]);
    }
    chunk_ = std::clamp(shortest, 1, kChunk);

    // Each line loses 60 dB per Decay at low frequencies and 60 dB per
    // Decay * ratio at the highest: Jot's one-pole absorption filter.
    const double seconds = parameters_.Get(kDecay) / 1000.0;
    const double ratio = std::pow(kFullDampingRatio, parameters_.Get(kDamping) / 100.0);
    for (std::size_t k = 0; k < kLines; ++k) {
        const double samples = lineLength_[k];
        const double low = std::pow(10.0, -3.0 * samples / (rate * seconds));
        const double high = std::pow(10.0, -3.0 * samples / (rate * seconds * ratio));
        const double r = high / low;
        const double pole = (1.0 - r) / (1.0 + r);
        linePole_[k] = static_cast<float>(pole);
        // The Hadamard matrix's 1/4 makes the feedback orthogonal.
        lineGain_[k] = static_cast<float>(0.25 * low * (1.0 - pole));
    }
    inputScale_ = channels_ > 0 ? static_cast<float>(kInputLevel / std::sqrt(channels_) *
                                                     std::pow(std::min(1.0, kLevelDecaySeconds / seconds), 0.25))
                                : 0.0f;

    // Pre-delay, reflections and diffusers of every channel.
    const int inputLongest = inputMask_ + 1 - kChunk - 1;
    preDelay_ = Samples(parameters_.Get(kEarlyReflectionsDelay) / 100.0 *
                            (kPreDelayMs[0] + (kPreDelayMs[1] - kPreDelayMs[0]) * room),
                        rate);
    preDelay_ = std::min(preDelay_, inputLongest - 1);
    const double reflectionMs = kReflectionMs[0] + (kReflectionMs[1] - kReflectionMs[0]) * room;
    const double diffuserScale = kSmallestDiffusion + (1.0 - kSmallestDiffusion) * room;
    for (int c = 0; c < kMaxChannels; ++c) {
        auto& reflections = reflectionDelay_[static_cast<std::size_t>(c)];
        for (int j = 0; j < kReflections; ++j) {
            const double at = kReflectionAt[static_cast<std::size_t>(j)] * (1.0 + kReflectionJitter * Jitter(c, j));
            reflections[static_cast<std::size_t>(j)] =
                std::min(preDelay_ + std::max(1, Samples(reflectionMs * at, rate)), inputLongest);
        }
        auto& diffusers = diffuserDelay_[static_cast<std::size_t>(c)];
        for (int m = 0; m < kDiffusers; ++m) {
            const double ms = kDiffuserMs[static_cast<std::size_t>(m)] * diffuserScale *
                              (1.0 + kDiffuserJitter * Jitter(c, kReflections + m));
            diffusers[static_cast<std::size_t>(m)] = std::clamp(Samples(ms, rate), 1, diffuserMask_);
        }
    }
    // Levels whose squares add up to 1: the reflections as loud as the input.
    float energy = 0.0f;
    for (float level : kReflectionLevel) energy += level * level;
    for (int j = 0; j < kReflections; ++j)
        reflectionGain_[static_cast<std::size_t>(j)] = kReflectionLevel[static_cast<std::size_t>(j)] / std::sqrt(energy);
    diffuserGain_ = kLargestDiffuserGain * parameters_.Get(kDiffusion) / 100.0f;

    cuts_[0] = biquad::HighPass(rate, parameters_.Get(kLowCut), kCutQ);
    cuts_[1] = biquad::LowPass(rate, parameters_.Get(kHighCut), kCutQ);
}

void StudioVerb::ApplyParameters(bool jump) {
    LayOut();
    levels_.SetTarget(kDryLevel, parameters_.Get(kDry) / 100.0f);
    levels_.SetTarget(kWetLevel, parameters_.Get(kWet) / 100.0f);
    levels_.SetTarget(kEarlyLevel, parameters_.Get(kEarlyReflections) / 100.0f);
    levels_.SetTarget(kWidthLevel, parameters_.Get(kWidth) / 100.0f);
    if (jump)
        levels_.Jump();
    else
        levels_.Start(Samples(kGlideMs, sampleRate_), true);
}

void StudioVerb::Diffuse(int channel, float* samples, int frames) {
    const float g = diffuserGain_;
    const int size = diffuserMask_ + 1;
    for (int m = 0; m < kDiffusers; ++m) {
        float* ring = diffuserRing_.data() + static_cast<std::size_t>(channel * kDiffusers + m) * size;
        const int delay = diffuserDelay_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(m)];
        // Schroeder all-pass: w = x + g w[-M], y = w[-M] - g w; in runs no
        // longer than M and without a wrap, where what is read was written
        // before the run.
        for (int i = 0; i < frames;) {
            const int write = (diffuserWrite_ + i) & diffuserMask_;
            const int read = (write - delay) & diffuserMask_;
            const int n = std::min({frames - i, delay, size - write, size - read});
            float* __restrict out = ring + write;
            const float* __restrict delayed = ring + read;
            float* __restrict x = samples + i;
            for (int j = 0; j < n; ++j) {
                const float w = x[j] + g * delayed[j];
                out[j] = w;
                x[j] = delayed[j] - g * w;
            }
            i += n;
        }
    }
}

void StudioVerb::ProcessChunk(const float* const* inputs, float* const* outputs, int offset, int frames) {
    const int channels = channels_;
    const int inputSize = inputMask_ + 1;
    const int lineSize = lineMask_ + 1;

    // The input of every channel, kept for the dry path, cut and stored; two
    // channels at a time, so that their filters' recursions overlap.
    for (int c = 0; c < channels; c += 2) {
        if (c + 1 < channels)
            CutAndStore<2>(inputs, offset, c, frames);
        else
            CutAndStore<1>(inputs, offset, c, frames);
    }

    // Reflections, and the pre-delayed input blurred by the diffusers.
    for (int c = 0; c < channels; ++c) {
        const float* ring = inputRing_.data() + static_cast<std::size_t>(c) * inputSize;
        float* early = earlyIn_.data() + c * kChunk;
        float* late = lateIn_.data() + c * kChunk;
        std::fill(early, early + frames, 0.0f);
        for (int j = 0; j < kReflections; ++j)
            AddRing(ring, inputMask_, inputWrite_ - reflectionDelay_[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)],
                    frames, reflectionGain_[static_cast<std::size_t>(j)], early);
        ReadRing(ring, inputMask_, inputWrite_ - preDelay_, frames, late);
        Diffuse(c, late, frames);
    }
    inputWrite_ = (inputWrite_ + frames) & inputMask_;
    diffuserWrite_ = (diffuserWrite_ + frames) & diffuserMask_;

    // What enters each line: every channel with its signs. The first 16
    // channels' signs repeat every bit_ceil(channels) lines, so only that
    // many sums are formed for them.
    const int distinct = channels <= kLines ? static_cast<int>(std::bit_ceil(static_cast<unsigned>(channels))) : kLines;
    for (int k = 0; k < distinct; ++k) {
        float* feed = feed_.data() + k * kChunk;
        std::fill(feed, feed + frames, 0.0f);
        for (int c = 0; c < channels; ++c) {
            const float sign = signs_[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] * inputScale_;
            const float* late = lateIn_.data() + c * kChunk;
            for (int i = 0; i < frames; ++i) feed[i] += sign * late[i];
        }
    }

    // What leaves each line, absorbed: four lines at a time, so that their
    // recursions overlap.
    for (int k = 0; k < kLines; ++k)
        ReadRing(lineRing_.data() + static_cast<std::size_t>(k) * lineSize, lineMask_,
                 lineWrite_ - lineLength_[static_cast<std::size_t>(k)], frames, tap_.data() + k * kChunk);
    for (int k = 0; k < kLines; k += 4) {
        float* t[4];
        float z[4], a[4], b[4];
        for (int q = 0; q < 4; ++q) {
            t[q] = tap_.data() + (k + q) * kChunk;
            z[q] = lineState_[static_cast<std::size_t>(k + q)];
            a[q] = linePole_[static_cast<std::size_t>(k + q)];
            b[q] = lineGain_[static_cast<std::size_t>(k + q)];
        }
        for (int i = 0; i < frames; ++i)
            for (int q = 0; q < 4; ++q) t[q][i] = z[q] = b[q] * t[q][i] + a[q] * z[q];
        for (int q = 0; q < 4; ++q) lineState_[static_cast<std::size_t>(k + q)] = z[q];
    }
    // Channel c hears the lines through its signs. For the first 16 that is
    // row c of the Hadamard transform below; the others are summed here.
    for (int c = kLines; c < channels; ++c) {
        float* wet = lateIn_.data() + c * kChunk;
        std::fill(wet, wet + frames, 0.0f);
        for (int k = 0; k < kLines; ++k) {
            const float sign = signs_[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
            const float* tap = tap_.data() + k * kChunk;
            for (int i = 0; i < frames; ++i) wet[i] += sign * tap[i];
        }
    }
    // The Hadamard matrix by fast Walsh-Hadamard butterflies, two stages at
    // a time (lines 4 apart and 8 apart, then 1 and 2 apart), frame by frame.
    auto butterflies = [&](int first, int apart) {
        float* p0 = tap_.data() + first * kChunk;
        float* p1 = p0 + apart * kChunk;
        float* p2 = p1 + apart * kChunk;
        float* p3 = p2 + apart * kChunk;
        for (int i = 0; i < frames; ++i) {
            const float a = p0[i] + p2[i], b = p1[i] + p3[i], c = p0[i] - p2[i], d = p1[i] - p3[i];
            p0[i] = a + b;
            p1[i] = a - b;
            p2[i] = c + d;
            p3[i] = c - d;
        }
    };
    for (int k = 0; k < 4; ++k) butterflies(k, 4);
    for (int k = 0; k < kLines; k += 4) butterflies(k, 1);
    for (int c = 0; c < std::min(channels, kLines); ++c)
        std::memcpy(lateIn_.data() + c * kChunk, tap_.data() + c * kChunk, sizeof(float) * frames);
    // Back into the lines with their new input.
    for (int k = 0; k < kLines; ++k) {
        float* ring = lineRing_.data() + static_cast<std::size_t>(k) * lineSize;
        const float* mixed = tap_.data() + k * kChunk;
        const float* feed = feed_.data() + (k & (distinct - 1)) * kChunk;
        ForRingRuns(lineMask_, lineWrite_, frames, [&](int at, int i, int n) {
            for (int j = 0; j < n; ++j) ring[at + j] = mixed[i + j] + feed[i + j];
        });
    }
    lineWrite_ = (lineWrite_ + frames) & lineMask_;

    // Each channel's wet signal, blended towards the channels' mean by
    // Width, and mixed with the dry signal.
    if (levels_.Running()) {
        float levels[kLevels][kChunk];
        const int ramped = levels_.RunAll(frames, [&](int f, const float* values) {
            for (std::size_t l = 0; l < kLevels; ++l) levels[l][f] = values[l];
        });
        for (std::size_t l = 0; l < kLevels; ++l) std::fill(levels[l] + ramped, levels[l] + frames, levels_.Value(l));
        MixOut(outputs, offset, frames, [&](std::size_t which, int i) { return levels[which][i]; });
    } else {
        const float* levels = levels_.Values();
        MixOut(outputs, offset, frames, [&](std::size_t which, int) { return levels[which]; });
    }
}

template <int kChannelsAtOnce>
void StudioVerb::CutAndStore(const float* const* inputs, int offset, int first, int frames) {
    const float* x[kChannelsAtOnce];
    float* dry[kChannelsAtOnce];
    float* ring[kChannelsAtOnce];
    BiquadState high[kChannelsAtOnce], low[kChannelsAtOnce];
    for (int q = 0; q < kChannelsAtOnce; ++q) {
        const int c = first + q;
        x[q] = inputs[c] + offset;
        dry[q] = dryIn_.data() + c * kChunk;
        ring[q] = inputRing_.data() + static_cast<std::size_t>(c) * (inputMask_ + 1);
        high[q] = cutState_[static_cast<std::size_t>(2 * c)];
        low[q] = cutState_[static_cast<std::size_t>(2 * c + 1)];
    }
    for (int i = 0; i < frames; ++i) {
        const int at = (inputWrite_ + i) & inputMask_;
        for (int q = 0; q < kChannelsAtOnce; ++q) {
            const float v = FiniteOrSilence(x[q][i]);
            dry[q][i] = v;
            ring[q][at] = static_cast<float>(low[q].ProcessFeedbackLast(cuts_[1], high[q].ProcessFeedbackLast(cuts_[0], v)));
        }
    }
    for (int q = 0; q < kChannelsAtOnce; ++q) {
        cutState_[static_cast<std::size_t>(2 * (first + q))] = high[q];
        cutState_[static_cast<std::size_t>(2 * (first + q) + 1)] = low[q];
    }
}

template <class LevelAt>
void StudioVerb::MixOut(float* const* outputs, int offset, int frames, LevelAt&& level) {
    const int channels = channels_;
    float mean[kChunk];
    std::fill(mean, mean + frames, 0.0f);
    for (int c = 0; c < channels; ++c) {
        float* w = lateIn_.data() + c * kChunk;
        const float* e = earlyIn_.data() + c * kChunk;
        for (int i = 0; i < frames; ++i) {
            w[i] += level(kEarlyLevel, i) * e[i];
            mean[i] += w[i];
        }
    }
    const float share = 1.0f / static_cast<float>(channels);
    for (int c = 0; c < channels; ++c) {
        const float* w = lateIn_.data() + c * kChunk;
        const float* d = dryIn_.data() + c * kChunk;
        float* out = outputs[c] + offset;
        for (int i = 0; i < frames; ++i) {
            const float width = level(kWidthLevel, i);
            out[i] = level(kDryLevel, i) * d[i] + level(kWetLevel, i) * (width * w[i] + (1.0f - width) * share * mean[i]);
        }
    }
}

void StudioVerb::Process(const float* const* inputs, float* const* outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs || channels_ == 0) return;
    for (int c = 0; c < channels_; ++c)
        if (!inputs[c] || !outputs[c]) return;
    if (parameters_.Changed()) {
        parameters_.Acknowledge();
        ApplyParameters(false);
    }
    for (int done = 0; done < frames;) {
        const int n = std::min(chunk_, frames - done);
        ProcessChunk(inputs, outputs, done, n);
        done += n;
    }
}

} // namespace dsp
