#include "components/reverb/FullReverbImpulse.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "components/common/ThreadRandom.h"
#include "components/reverb/ButterworthFilter.h"
#include "dsp/filters/FilterSections.h"

namespace kwc::components {

namespace {

constexpr double kFeetPerMetre = 3.280839895;
constexpr double kSourceHeightFeet = 6.510214840197056;
constexpr double kListenerHeightFeet = 3.5390069743952925;
// The squared height difference of source and listener, in square feet.
constexpr double kHeightDifferenceSquared = 8.828076181802272;
constexpr double kSpeedOfSoundFeet = 1130.0;
constexpr int kMostImagesPerAxis = 100;
constexpr double kTailThreshold = 9.536743e-07; // 2^-20
constexpr int kTailChunk = 1000;

int Truncate(double x) {
    if (!(x > 0.0)) return 0; // NaN too
    return x >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(x);
}

std::int64_t Truncate64(double x) {
    if (!std::isfinite(x)) return 0;
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(x, -kLimit, kLimit));
}

// Runs job(0) .. job(count - 1), on up to eight threads at once; where no
// thread can be started the calling thread does the rest.
template <class Job>
void ForEachChannel(int count, Job job) {
    std::atomic<int> next{0};
    auto work = [&] {
        for (int c = next++; c < count; c = next++) job(c);
    };
    const int helpers = std::min({count - 1, 7, static_cast<int>(std::thread::hardware_concurrency()) - 1});
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Source and listener of impulse channel c, in feet on the floor plan.
struct Pairing {
    Point source;
    Point listener;
    double referenceDistance = 0.0;
    RoomDimensions roomFeet;
};

double PlanDistance(const Point& a, const Point& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy + kHeightDifferenceSquared);
}

Pairing PairChannel(const FullReverbImpulseSettings& s, int c) {
    const RoomDimensions room = ComputeRoomDimensions(s.roomSize, s.dimension);
    const double w = room.width;
    const double d = room.depth;
    const double p = s.location / 100.0;
    const bool stereo = s.inputChannels == 2;
    const double listenerY = d * 0.6180339887 * 4.0 / 3.0;
    const double x0 = w / 2.0 - p * w * 0.1;
    const Point listenerA{stereo ? x0 - 0.167 : x0, listenerY};
    const Point listenerB{stereo ? x0 + 0.167 : x0, listenerY};
    Point sourceA{p * w * 0.42 + w / 2.0, d * 0.22};
    Point sourceB = sourceA;
    const bool twoSources = stereo && !s.sumInputs;
    if (twoSources) {
        sourceA = {(p - 0.23) * w * 0.26 + w / 2.0, d * 0.28};
        sourceB = {(p + 0.23) * w * 0.26 + w / 2.0, d * 0.28};
    }
    const auto feet = [](Point q) { return Point{q.x * kFeetPerMetre, q.y * kFeetPerMetre}; };
    Pairing pair;
    pair.roomFeet = {w * kFeetPerMetre, d * kFeetPerMetre, room.height * kFeetPerMetre};
    const Point la = feet(listenerA), lb = feet(listenerB), sa = feet(sourceA), sb = feet(sourceB);
    if (stereo) {
        pair.source = c >= 2 ? sb : sa;
        pair.listener = (c % 2) != 0 ? lb : la;
        double reference = std::min(PlanDistance(sa, la), PlanDistance(sa, lb));
        if (twoSources) reference = std::min({reference, PlanDistance(sb, la), PlanDistance(sb, lb)});
        pair.referenceDistance = reference;
    } else {
        pair.source = sa;
        pair.listener = la;
        pair.referenceDistance = PlanDistance(sa, la);
    }
    return pair;
}

int ImageCount(double count) {
    int n = Truncate(std::min(count, 400.0));
    if (n <= 4) n = 4;
    return std::min(n, kMostImagesPerAxis);
}

// Position of the listener's image along one axis of the mirrored rooms.
double Mirror(int i, double size, double position) {
    return (i % 2) != 0 ? (i + 1) * size - position : i * size + position;
}

// Loss of k reflections from floor and ceiling, which alternate.
double HeightLoss(int k) {
    double g = 1.0;
    const double first = k > 0 ? 0.85 : 0.75;
    const double second = k > 0 ? 0.75 : 0.85;
    for (int r = 0; r < std::abs(k); ++r) g *= (r % 2) == 0 ? first : second;
    return g;
}

} // namespace

int FullReverbImpulseChannels(int inputChannels, bool sumInputs) {
    return inputChannels == 2 && !sumInputs ? 4 : inputChannels;
}

RoomDimensions ComputeRoomDimensions(double roomSize, double dimension) {
    RoomDimensions room;
    room.height = (std::pow(roomSize, 0.333) - 3.1) * 27.5 / 43.0 + 2.5;
    room.depth = std::sqrt(static_cast<double>(static_cast<float>(roomSize / dimension)) / room.height);
    room.width = dimension * room.depth;
    return room;
}

FullReverbLengths ComputeFullReverbLengths(const FullReverbImpulseSettings& s) {
    FullReverbLengths l;
    l.preDelay = std::max(Truncate(s.preDelayMs * s.sampleRate / 1000.0), 10);
    const float samples = static_cast<float>(s.sampleRate) * static_cast<float>(s.decayMs);
    l.reverbLength = Truncate(static_cast<double>(samples) / 1000.0);
    l.allocation = Truncate(l.reverbLength * 1.45);
    l.nominal = Truncate(l.reverbLength * 1.2);
    return l;
}

std::uint32_t FullReverbSeed(const FullReverbImpulseSettings& s, const FullReverbLengths& l) {
    const std::int64_t h = Truncate64(s.roomSize * 10000019.0) ^ Truncate64(s.location * 100000007.0) ^
                           Truncate64(s.dimension * 10007.0) ^ Truncate64(s.perception * 100003.0) ^
                           Truncate64(s.diffusion * 1000003.0) ^ l.reverbLength ^ l.preDelay;
    return static_cast<std::uint32_t>(h);
}

void SynthesizeTail(float* reverb, int channels, int c, int length, const FullReverbLengths& l,
                    const FullReverbImpulseSettings& s, TailNoise& noise) {
    if (length < 2 || l.reverbLength <= 0) return;
    const double sigma = 4.5 - static_cast<double>(static_cast<float>(s.diffusion * 3300.0)) / 1000000.0;
    double amplitude = std::pow(10.0, (sigma - 2.24) * 6.0 / 20.0);
    const double p = static_cast<float>(std::pow(2.0, s.perception * 7.0 / 200.0));
    const double spread = std::pow(10.0, sigma);
    const double warp = 1.0 / std::log(spread + 1.0);
    const double decay = static_cast<double>(l.nominal) / l.reverbLength * -2.6;
    double sum = 0.0;
    for (int i = 0; i < 100; ++i) sum += std::pow(i / 100.0, p);
    amplitude = amplitude * 2.0 / sum / (p / 12.0 + 1.0) / std::sqrt(0.6);

    const int pulses = Truncate(l.nominal * 0.6);
    double u = noise.Next();
    for (const double sign : {1.0, -1.0}) {
        for (int n = 0; n < pulses; ++n) {
            const double level = std::pow(u, p) * amplitude;
            u = noise.Next();
            const double x = std::log(u * spread + 1.0) * warp;
            const int index = std::clamp(static_cast<int>((length - 2) * x), 0, length - 1);
            const double fall = 1.0 - x + 0.2;
            const double value = fall * fall * std::sqrt(fall) * level * std::exp(x * decay * std::numbers::ln10);
            float& sample = reverb[static_cast<std::size_t>(index) * channels + c];
            sample = static_cast<float>(sample + sign * value);
        }
    }

    // The attack rises from -96 dB to full level over the pre-delay.
    const float growth = static_cast<float>(std::exp(std::log(65536.0) / l.preDelay));
    float e = 1.0f / 65536.0f;
    for (int i = 0; i < length; ++i) {
        e *= growth;
        reverb[static_cast<std::size_t>(i) * channels + c] *= e;
        if (e >= 1.0f) break;
    }
}

ImageSources ComputeImageSources(const FullReverbImpulseSettings& s, int c) {
    const Pairing pair = PairChannel(s, c);
    const double W = pair.roomFeet.width, D = pair.roomFeet.depth, H = pair.roomFeet.height;
    const double q1 = W / D;
    const double q2 = (W / H) * 0.85 * 0.75 * 0.85 * 0.75;
    const int k = Truncate(std::exp(std::log(3333.3333333333335 / q1 / q2) / 3.0) + 2.0);
    const int nx = ImageCount(2 * (k / 2) + 1);
    const int ny = ImageCount(2 * (Truncate(std::min(k * q1, 1000.0)) / 2) + 1);
    const int nz = ImageCount(2 * (Truncate(std::min(k * q2, 1000.0)) / 2) + 1);

    ImageSources out;
    out.images.reserve(static_cast<std::size_t>(nx) * ny * nz);
    const double rate = s.sampleRate;
    for (int i = -(nx / 2); i <= nx - 1 - nx / 2; ++i) {
        const double dx = Mirror(i, W, pair.listener.x) - pair.source.x;
        for (int j = -(ny / 2); j <= ny - 1 - ny / 2; ++j) {
            const double dy = Mirror(j, D, pair.listener.y) - pair.source.y;
            for (int h = -(nz / 2); h <= nz - 1 - nz / 2; ++h) {
                if (i == 0 && j == 0 && h == -1) continue;
                const double dz = Mirror(h, H, kListenerHeightFeet) - kSourceHeightFeet;
                const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                // A small, fixed scatter of the path lengths that grows with
                // the number of reflections keeps the images from lining up.
                const int order = std::abs(i) + std::abs(j) + std::abs(h);
                const int scatter = ((h * 41 + 29 + i * 17 + j) * 1933) % 59;
                const double path = distance + (scatter / 59.0 * 2.0 - 1.0) * order / 48.0;
                double gain = HeightLoss(h) / (path * path);
                if (((i + j + h) % 2) != 0) gain = -gain;
                const double delay = std::max(0.0, (path - pair.referenceDistance) / kSpeedOfSoundFeet * rate);
                if (i == 0 && j == 0 && h == 0) out.direct = out.images.size();
                out.images.push_back({Truncate(delay), static_cast<float>(gain)});
            }
        }
    }
    return out;
}

namespace {

// Channel `pairing`'s early reflections into `samples` (its first sample;
// `stride` apart), high-passed; returns the direct sound's delay.
int AddEarlyReflections(float* samples, int stride, int pairing, int length, float gain,
                        const FullReverbImpulseSettings& s) {
    const ImageSources sources = ComputeImageSources(s, pairing);
    double loudest = 1e-9;
    for (const ImageSource& image : sources.images) loudest = std::max(loudest, std::fabs(double{image.gain}));
    for (std::size_t n = 0; n < sources.images.size(); ++n) {
        const ImageSource& image = sources.images[n];
        if (n == sources.direct || image.delay >= length) continue;
        float& sample = samples[static_cast<std::size_t>(image.delay) * stride];
        sample = static_cast<float>(sample + gain * image.gain / loudest);
    }
    const std::unique_ptr<ButterworthFilter> highPass(ButterworthFilter::Create());
    if (highPass) {
        highPass->Design(static_cast<float>(s.earlyHighPassHz / s.sampleRate), 0.5, ButterworthFilter::kHighPass, 10);
        highPass->Process(samples, length, stride);
    }
    return sources.images.empty() ? 0 : sources.images[sources.direct].delay;
}

} // namespace

int SynthesizeEarlyReflections(float* early, int channels, int c, int length, float gain,
                               const FullReverbImpulseSettings& s) {
    return AddEarlyReflections(early + c, channels, c, length, gain, s);
}

namespace {

// The coloration's three sections, mid band, low shelf and high shelf, in
// the order a sample passes them.
constexpr int kColorSections = 3;
using ColorCoefficients = std::array<dsp::BiquadCoefficients, kColorSections>;

// The designs a cascade started at a segment start filters with: one set for
// each sample of its glide in from no coloration, then the steady set.
struct ColorationDesigns {
    std::vector<ColorCoefficients> glide;
    ColorCoefficients steady;
};

ColorationDesigns DesignColoration(const FullReverbImpulseSettings& s, float smoothing, int length) {
    dsp::fPARA mid;
    dsp::fLOSHELVE low;
    dsp::fHISHELVE high;
    dsp::FilterSection* const sections[kColorSections] = {&mid, &low, &high};
    for (dsp::FilterSection* section : sections) {
        section->setSmoothingTime(smoothing);
        section->ClearCoefficients();
    }
    const float rate = static_cast<float>(s.sampleRate);
    low.Setup(rate, static_cast<float>(s.lowShelfHz), static_cast<float>(s.lowShelfDb), 1.0f, 0.1f, 0.1f);
    mid.Setup(rate, static_cast<float>(s.midHz), static_cast<float>(s.midDb), static_cast<float>(s.midQ), 0.1f,
              0.1f);
    high.Setup(rate, static_cast<float>(s.highShelfHz), static_cast<float>(s.highShelfDb), 1.0f, 0.1f, 0.1f);
    const auto current = [&] {
        ColorCoefficients c;
        for (int j = 0; j < kColorSections; ++j) c[static_cast<std::size_t>(j)] = sections[j]->DirectForm();
        return c;
    };
    ColorationDesigns designs;
    const auto gliding = [&] {
        return std::any_of(std::begin(sections), std::end(sections), [](auto* x) { return x->rampCount > 0; });
    };
    while (gliding() && static_cast<int>(designs.glide.size()) < length) {
        // A sample moves every gliding section one step on before filtering.
        for (dsp::FilterSection* section : sections) section->processOneSample(0.0f);
        designs.glide.push_back(current());
    }
    designs.steady = current();
    return designs;
}

// One sample through the three sections of lane k, each section's output
// rounded to a float on its way to the next. The lanes' memory lies value by
// value: x1, x2, y1, y2 of the first section for every lane, then of the
// second, and so on.
inline float RunLane(const ColorCoefficients& c, double* memory, std::size_t lanes, std::size_t k, float v) {
    for (std::size_t j = 0; j < kColorSections; ++j) {
        const dsp::BiquadCoefficients& d = c[j];
        double* const x1 = memory + (4 * j) * lanes;
        double* const x2 = x1 + lanes;
        double* const y1 = x2 + lanes;
        double* const y2 = y1 + lanes;
        const double x = v;
        const double y = d.b1 * x1[k] + d.b2 * x2[k] - d.a2 * y2[k] - d.a1 * y1[k] + d.b0 * x;
        x2[k] = x1[k];
        x1[k] = x;
        y2[k] = y1[k];
        y1[k] = y;
        v = static_cast<float>(y);
    }
    return v;
}

// Lanes first .. end - 1, all with the same designs. The lanes are
// independent, so the loop runs several side by side in vector registers.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void RunSteadyLanesLoop(const ColorCoefficients& designs, double* memory, std::size_t lanes, const float* in,
                               float* out, std::size_t first, std::size_t end) {
    const ColorCoefficients c = designs;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (std::size_t k = first; k < end; ++k) out[k] = RunLane(c, memory, lanes, k, in[k]);
}

using SteadyLanes = void (*)(const ColorCoefficients&, double*, std::size_t, const float*, float*, std::size_t,
                             std::size_t);

void RunSteadyLanes(const ColorCoefficients& c, double* memory, std::size_t lanes, const float* in, float* out,
                    std::size_t first, std::size_t end) {
    RunSteadyLanesLoop(c, memory, lanes, in, out, first, end);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same with AVX2's four doubles a register (and no fused multiply-add:
// the results are the same to the bit).
__attribute__((target("avx2"))) void RunSteadyLanesWide(const ColorCoefficients& c, double* memory,
                                                        std::size_t lanes, const float* in, float* out,
                                                        std::size_t first, std::size_t end) {
    RunSteadyLanesLoop(c, memory, lanes, in, out, first, end);
}
#endif

// The widest loop this processor runs; asked when needed rather than by a
// loader-time resolver, which sanitized builds cannot run.
SteadyLanes ChooseSteadyLanes() {
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return &RunSteadyLanesWide;
#endif
    return &RunSteadyLanes;
}

// Runs each of `signals` (`stride` apart) through the cascade started at
// every multiple of `step`, each cascade's output feeding the next. The
// cascades run as a wavefront: at time t cascade k filters sample t - k,
// which cascade k - 1 filtered the time before, so the cascades alive at once
// are independent. Lane k * signals + q is cascade k of signal q.
template <std::size_t Signals>
void RunColoration(const std::array<float*, Signals>& signals, std::size_t stride, int length, int step,
                   const ColorationDesigns& designs) {
    constexpr std::size_t S = Signals;
    const long long cascades = (static_cast<long long>(length) + step - 1) / step;
    const std::size_t lanes = static_cast<std::size_t>(cascades) * S;
    std::vector<double> memory(4 * kColorSections * lanes, 0.0);
    // in[lane] is what the lane filters next; out[lane] what it gave.
    std::vector<float> in(lanes + S, 0.0f), out(lanes, 0.0f);
    const long long period = static_cast<long long>(step) + 1;
    const long long glide = static_cast<long long>(designs.glide.size());
    long long next = 0; // the next sample whose last cascade is still to run
    const SteadyLanes runSteady = ChooseSteadyLanes();
    for (long long t = 0; t < length + cascades - 1; ++t) {
        if (t < length)
            for (std::size_t q = 0; q < S; ++q) in[q] = signals[q][static_cast<std::size_t>(t) * stride];
        const long long first = std::max(0LL, t - length + 1);
        const long long last = std::min(t / period, cascades - 1);
        // Cascades still gliding are the youngest: their own designs.
        long long steady = last + 1;
        for (long long k = last; k >= first && t - k * period < glide; --k) {
            steady = k;
            const ColorCoefficients& c = designs.glide[static_cast<std::size_t>(t - k * period)];
            for (std::size_t lane = static_cast<std::size_t>(k) * S; lane < static_cast<std::size_t>(k + 1) * S; ++lane)
                out[lane] = RunLane(c, memory.data(), lanes, lane, in[lane]);
        }
        const std::size_t from = static_cast<std::size_t>(first) * S, to = static_cast<std::size_t>(last + 1) * S;
        runSteady(designs.steady, memory.data(), lanes, in.data(), out.data(), from,
                  static_cast<std::size_t>(steady) * S);
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to),
                  in.begin() + static_cast<std::ptrdiff_t>(from + S));
        while (next < length && next + next / step == t) {
            for (std::size_t q = 0; q < S; ++q)
                signals[q][static_cast<std::size_t>(next) * stride] = out[static_cast<std::size_t>(next / step) * S + q];
            ++next;
        }
    }
}

} // namespace

void ColorImpulses(float* reverb, float* early, int channels, int c, int length,
                   const FullReverbImpulseSettings& s) {
    if (length <= 0 || channels <= 0) return;
    const int segment = Truncate(s.sampleRate * s.colorationDecayMs / 1000.0);
    // With no segment length the equalizer is applied once, at once.
    const float smoothing = segment > 0 ? static_cast<float>(s.colorationDecayMs / 1000.0) : 0.0f;
    const int step = segment > 0 ? segment : length;
    const ColorationDesigns designs = DesignColoration(s, smoothing, length);
    // The reflections pass through cascades alike, each starting from silence
    // as the tail's do.
    RunColoration<2>({reverb + c, early + c}, static_cast<std::size_t>(channels), length, step, designs);
}

int TailEnd(const float* reverb, int channels, int c, int length) {
    int end = length / 4;
    int i = length / 4;
    while (i < length) {
        const int stop = std::min(i + kTailChunk, length);
        bool loud = false;
        for (int n = i; n < stop && !loud; ++n) loud = reverb[static_cast<std::size_t>(n) * channels + c] > kTailThreshold;
        if (loud) {
            end = stop + kTailChunk;
            // The next run starts with this run's last sample.
            i = stop > i + 1 ? stop - 1 : stop;
        } else {
            i = stop;
        }
    }
    return std::min(end, length);
}

void FadeOutTail(float* reverb, int channels, int length) {
    const int start = 19 * length / 20;
    const int m = length - start;
    for (int c = 0; c < channels; ++c) {
        float f = 1.0f;
        for (int i = start; i < length; ++i) {
            reverb[static_cast<std::size_t>(i) * channels + c] *= f;
            f -= 1.0f / static_cast<float>(m);
        }
    }
}

void BlockDC(float* samples, int count, int stride) {
    double w = 0.0;
    for (int i = 0; i < count; ++i) {
        float& x = samples[static_cast<std::size_t>(i) * stride];
        const double next = x + 0.99820796566444 * w;
        x = static_cast<float>(0.99910754994081 * next - 0.99910041572362 * w);
        w = next;
    }
}

FullReverbImpulses CalculateFullReverbImpulses(const FullReverbImpulseSettings& settings,
                                               const std::function<void(float)>& progress) {
    const auto report = [&](float fraction) {
        if (progress) progress(fraction);
    };
    FullReverbImpulseSettings s = settings;
    s.inputChannels = std::clamp(s.inputChannels, 1, 32);
    FullReverbImpulses out;
    out.channels = std::min(FullReverbImpulseChannels(s.inputChannels, s.sumInputs), 32);
    out.lengths = ComputeFullReverbLengths(s);
    const int C = out.channels;
    const int L = out.lengths.allocation;
    out.reverb.assign(static_cast<std::size_t>(C) * L, 0.0f);
    out.early.assign(static_cast<std::size_t>(C) * L, 0.0f);
    report(0.1f);

    const std::uint32_t seed = FullReverbSeed(s, out.lengths);
    TailNoise noise(seed % 412123u);
    const float coloration = static_cast<float>(s.midDb) + static_cast<float>(s.lowShelfDb) +
                             static_cast<float>(s.highShelfDb) + static_cast<float>(s.lowShelfHz) +
                             static_cast<float>(s.midHz) + static_cast<float>(s.highShelfHz);
    SeedThreadRandom(static_cast<unsigned>(Truncate64(coloration)) + seed);

    // The tails share one noise sequence, channel after channel.
    for (int c = 0; c < C; ++c) {
        report(static_cast<float>(c) / static_cast<float>(C) * 0.6f + 0.1f);
        SynthesizeTail(out.reverb.data(), C, c, L, out.lengths, s, noise);
    }
    s.dimension = std::clamp(s.dimension, 0.001, 1000.0);
    // The rest of each channel is its own: early reflections, coloration and
    // the tail's end, worked out on channels of their own, side by side.
    std::vector<int> ends(static_cast<std::size_t>(C), 0);
    ForEachChannel(C, [&](int c) {
        std::vector<float> tail(static_cast<std::size_t>(L)), early(static_cast<std::size_t>(L), 0.0f);
        for (int i = 0; i < L; ++i) tail[static_cast<std::size_t>(i)] = out.reverb[static_cast<std::size_t>(i) * C + c];
        out.directDelays[static_cast<std::size_t>(c)] = AddEarlyReflections(early.data(), 1, c, L, 1.0f, s);
        ColorImpulses(tail.data(), early.data(), 1, 0, L, s);
        ends[static_cast<std::size_t>(c)] = TailEnd(tail.data(), 1, 0, L);
        for (int i = 0; i < L; ++i) {
            out.reverb[static_cast<std::size_t>(i) * C + c] = tail[static_cast<std::size_t>(i)];
            out.early[static_cast<std::size_t>(i) * C + c] = early[static_cast<std::size_t>(i)];
        }
    });
    const int length = *std::max_element(ends.begin(), ends.end());
    out.dimension = s.dimension;
    // An impulse always holds at least one frame, and the direct sound lands inside it.
    out.length = std::max(length, 1);
    out.reverb.resize(static_cast<std::size_t>(C) * out.length, 0.0f);
    out.early.resize(static_cast<std::size_t>(C) * out.length, 0.0f);
    for (int c = 0; c < C; ++c) out.directDelays[c] = std::clamp(out.directDelays[c], 0, out.length - 1);
    FadeOutTail(out.reverb.data(), C, out.length);

    for (int c = 0; c < C; ++c) {
        report(static_cast<float>(c) / static_cast<float>(C) * 0.2f + 0.7f);
        BlockDC(out.early.data() + c, out.length, C);
        BlockDC(out.reverb.data() + c, out.length, C);
    }
    report(0.9f);
    return out;
}

} // namespace kwc::components
