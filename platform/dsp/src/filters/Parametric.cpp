/*
 * Runs an equalizer of shelves, peaking bands and Butterworth pass filters as one cascade of
 * biquads, whose parameters can change while audio plays. Setters store values in atomics and
 * raise a version; Process sees the new version, turns a snapshot of the values into a design and
 * fades from the live chain to the other one. Only the first design after a reset is taken over
 * without a fade. Both chains keep their own filter memory, and the last two input samples are
 * carried between blocks so that a section switched on can pick up the running signal.
 */
#include "dsp/filters/Parametric.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/FiniteSamples.h"
#include "dsp/filters/BiquadCascade.h"

namespace dsp {
namespace {

// Also the mark by which IsFrequency knows a frequency, so no other kind of parameter may have
// this lower bound.
constexpr float kLowestFrequency = 20.0f;
constexpr float kGainRange = 48.0f;
constexpr float kMasterGainLow = -48.0f;
constexpr float kMasterGainHigh = 24.0f;
// Also the lower bound of the bandwidths, which keeps the division by a bandwidth in MakeDesign
// away from zero.
constexpr float kQLow = 0.0001f;
constexpr float kQHigh = 10000.0f;
constexpr float kHighestOriginalRate = 192000.0f;
constexpr float kFlatGain = 0.0f;
// New filters fade in over this part of a second.
constexpr int kFadeDivisor = 200;
// Takes over below 3200 Hz, where a two-hundredth of a second is fewer than 16 frames.
constexpr int kShortestFade = 16;

// The bands' parameters are interleaved four to a band, so the third band's gain is at kBandGain +
// 8. The master gain ends that range and has bounds of its own.
bool IsGain(int index) {
    return index == Parametric::kLowShelfGain || index == Parametric::kHighShelfGain ||
           (index >= Parametric::kBandGain && index < Parametric::kMasterGain &&
            (index - Parametric::kBandGain) % 4 == 0);
}

bool IsQ(int index) {
    return index >= Parametric::kBandQ && index < Parametric::kMasterGain && (index - Parametric::kBandQ) % 4 == 0;
}

// Unlike the other band parameters, the bandwidths lie next to each other, one per band.
bool IsBandwidth(int index) {
    return index >= Parametric::kBandBandwidth && index < Parametric::kBandBandwidth + Parametric::kBandCount;
}

bool IsSlope(int index) { return index == Parametric::kHighPassSlope || index == Parametric::kLowPassSlope; }

// What no branch claims is a switch or a plain 0 to 1 value. An index out of range gets 0 to 0.
void BoundsAt(int index, int rate, float& lo, float& hi) {
    lo = 0.0f;
    hi = 1.0f;
    if (index < 0 || index >= Parametric::kParameterCount) {
        hi = 0.0f;
    } else if (index == Parametric::kHighPassFrequency || index == Parametric::kLowPassFrequency ||
               index == Parametric::kLowShelfFrequency || index == Parametric::kHighShelfFrequency ||
               (index >= Parametric::kBandFrequency && index < Parametric::kMasterGain &&
                (index - Parametric::kBandFrequency) % 4 == 0)) {
        lo = kLowestFrequency;
        // Keeps hi from falling below lo at rates under 40 Hz, since std::clamp needs ordered
        // bounds.
        hi = std::max(kLowestFrequency, static_cast<float>(rate) * 0.5f);
    } else if (IsGain(index)) {
        lo = -kGainRange;
        hi = kGainRange;
    } else if (IsQ(index) || IsBandwidth(index)) {
        lo = kQLow;
        hi = kQHigh;
    } else if (index == Parametric::kMasterGain) {
        lo = kMasterGainLow;
        hi = kMasterGainHigh;
    } else if (index == Parametric::kOriginalSampleRate) {
        hi = kHighestOriginalRate;
    } else if (IsSlope(index)) {
        lo = 1.0f;
        hi = static_cast<float>(biquad::kMaxButterworthOrder);
    }
}

bool Same(const BiquadCoefficients& a, const BiquadCoefficients& b) {
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// Exact comparison is enough because equal parameters compute equal coefficients. It catches
// changes with no effect on the sound, such as moving a band that is at 0 dB, and spares them a
// crossfade.
bool SameDesign(const auto& a, const auto& b) {
    if (a.gain != b.gain) return false;
    for (std::size_t k = 0; k < a.sections.size(); ++k)
        if (!Same(a.sections[k], b.sections[k])) return false;
    return true;
}

// Lists the sections that do something, in slot order, so the sample loops can skip the rest. Must
// run again after every assignment to chain.design.
template <typename Chain>
void CollectActive(Chain& chain) {
    chain.activeCount = 0;
    for (int k = 0; k < static_cast<int>(chain.design.sections.size()); ++k)
        if (!chain.design.sections[k].IsIdentity()) chain.active[chain.activeCount++] = k;
}

// A flat equalizer: shelves and bands at 0 dB, pass filters off.
constexpr float kInitialValues[Parametric::kParameterCount] = {
    40.0f, kFlatGain, 18000.0f, kFlatGain,                 // shelves
    50.0f, 2.0f, kFlatGain, 1.0f, 200.0f, 2.0f, kFlatGain, 1.0f, 800.0f, 2.0f, kFlatGain, 1.0f, // bands 1-3
    3200.0f, 2.0f, kFlatGain, 1.0f, 12800.0f, 2.0f, kFlatGain, 1.0f,                           // bands 4-5
    kFlatGain, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,         // master, ConstantQ, orders, ultra-quiet, enables
    static_cast<float>(Parametric::kDefaultSampleRate),    // original rate
    25.0f, 100.0f, 400.0f, 1600.0f, 6400.0f,               // bandwidths
    0.0f, 40.0f, 4.0f, 0.0f, 18000.0f, 4.0f,               // high- and low-pass
    0.0f, 0.0f};                                           // bypass, graph range

} // namespace

Parametric::Parametric() {
    for (int i = 0; i < kParameterCount; ++i) values_[i].store(kInitialValues[i], std::memory_order_relaxed);
}

Parametric::~Parametric() = default;

// Asks at the default rate, so the answer does not depend on the rate in force.
bool Parametric::IsFrequency(int index) {
    float lo = 0.0f, hi = 0.0f;
    BoundsAt(index, kDefaultSampleRate, lo, hi);
    return lo == kLowestFrequency;
}

void Parametric::SetParameter(int index, float value) {
    // NaN has to be turned away here, as std::clamp would let it through into the filters.
    if (index < 0 || index >= kParameterCount || std::isnan(value)) return;
    // The original rate is not stored: setting it is a command that moves the frequencies set
    // before it, and reading it gives the current rate.
    if (index == kOriginalSampleRate) {
        RescaleFrequencies(value);
        return;
    }
    float lo = 0.0f, hi = 0.0f;
    GetBounds(index, lo, hi);
    values_[index].store(std::clamp(value, lo, hi), std::memory_order_relaxed);
    if (IsFrequency(index)) touched_[index] = true;
    // Raised after the value is stored; the release pairs with the acquire in Process, so whoever
    // sees the new version also sees the value.
    version_.fetch_add(1, std::memory_order_release);
}

float Parametric::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    if (index == kOriginalSampleRate) return static_cast<float>(GetSampleRate());
    const float value = values_[index].load(std::memory_order_relaxed);
    if (!IsFrequency(index)) return value;
    // A frequency set at a higher rate is kept, but what is in force now stops at Nyquist.
    float lo = 0.0f, hi = 0.0f;
    GetBounds(index, lo, hi);
    return std::min(value, hi);
}

void Parametric::GetBounds(int index, float& lo, float& hi) const { BoundsAt(index, GetSampleRate(), lo, hi); }

void Parametric::SetChannels(int channels) { channels_ = channels; }

void Parametric::SetSampleRate(int rate) {
    if (rate < 1) return;
    rate_.store(rate, std::memory_order_relaxed);
    // The coefficients depend on the rate, so a new rate needs a new design even with unchanged
    // parameters.
    version_.fetch_add(1, std::memory_order_release);
}

// Maps the range from 20 Hz to the current Nyquist linearly onto 20 Hz to the original one. With
// an original rate of 44100 and a current one of 48000 the scale is 22030 / 23980 = 0.9187, so
// 1000 Hz becomes about 920 Hz and 24000 Hz becomes 22050 Hz.
void Parametric::RescaleFrequencies(float originalRate) {
    const double original = std::round(std::clamp(originalRate, 0.0f, kHighestOriginalRate));
    const int rate = GetSampleRate();
    const double originalTop = original * 0.5;
    const double top = rate * 0.5;
    if (original != rate && originalTop > kLowestFrequency && top > kLowestFrequency) {
        const double scale = (originalTop - kLowestFrequency) / (top - kLowestFrequency);
        for (int i = 0; i < kParameterCount; ++i) {
            // Only frequencies set since the last call move; the others keep their values.
            if (!touched_[i]) continue;
            const double f = values_[i].load(std::memory_order_relaxed);
            const double moved = kLowestFrequency + (f - kLowestFrequency) * scale;
            // With an original rate above the current one the mapping can pass Nyquist, so the
            // result is held there.
            values_[i].store(static_cast<float>(std::clamp(moved, double(kLowestFrequency), top)),
                             std::memory_order_relaxed);
        }
        version_.fetch_add(1, std::memory_order_release);
    }
    // Cleared even when nothing was scaled, so that a repeated call cannot move the same frequency
    // twice.
    touched_.fill(false);
}

// The values are read one by one, so a setter may slip in between; its version then differs from
// the one Process noted and leads to another design.
Parametric::Values Parametric::Snapshot() const {
    Values v;
    for (int i = 0; i < kParameterCount; ++i) v[i] = values_[i].load(std::memory_order_relaxed);
    return v;
}

Parametric::Design Parametric::MakeDesign(const Values& v, int rate) {
    Design d;
    // Bypass is the untouched default design, without the master gain, so switching it fades like
    // any other change.
    if (v[kBypass] > 0.5f) return d;
    const double r = rate;
    auto on = [&](int index) { return v[index] > 0.5f; };
    // A shelf at 0 dB would change nothing; leaving its slot alone keeps it out of the active
    // list.
    if (on(kLowShelfEnable) && v[kLowShelfGain] != 0.0f) {
        d.sections[kLowShelfSlot] = on(kLowShelfOrder) ? biquad::LowShelf(r, v[kLowShelfFrequency], v[kLowShelfGain])
                                                       : biquad::FirstOrderLowShelf(r, v[kLowShelfFrequency],
                                                                                    v[kLowShelfGain]);
    }
    if (on(kHighShelfEnable) && v[kHighShelfGain] != 0.0f) {
        d.sections[kHighShelfSlot] =
            on(kHighShelfOrder) ? biquad::HighShelf(r, v[kHighShelfFrequency], v[kHighShelfGain])
                                : biquad::FirstOrderHighShelf(r, v[kHighShelfFrequency], v[kHighShelfGain]);
    }
    const bool constantQ = v[kConstantQ] >= 0.5f;
    for (int b = 0; b < kBandCount; ++b) {
        const float gain = v[kBandGain + 4 * b];
        if (!on(kBandEnable + 4 * b) || gain == 0.0f) continue;
        const double f = v[kBandFrequency + 4 * b];
        // Without constant Q the band keeps its width in Hz and Q follows the frequency: 800 Hz
        // with a bandwidth of 400 gives Q = 2, and moving it to 1600 Hz gives 4.
        const double q = constantQ ? v[kBandQ + 4 * b] : f / v[kBandBandwidth + b];
        d.sections[kBandSlot + b] = biquad::Peaking(r, f, gain, std::clamp(q, double(kQLow), double(kQHigh)));
    }
    // The slope is the Butterworth order, rounded to a whole number; the design fills consecutive
    // sections from the given slot on.
    if (on(kHighPassEnable))
        biquad::ButterworthHighPass(r, v[kHighPassFrequency], static_cast<int>(std::lround(v[kHighPassSlope])),
                                    &d.sections[kHighPassSlot]);
    if (on(kLowPassEnable))
        biquad::ButterworthLowPass(r, v[kLowPassFrequency], static_cast<int>(std::lround(v[kLowPassSlope])),
                                   &d.sections[kLowPassSlot]);
    // Decibels to a linear factor: -6 dB gives about 0.501.
    d.gain = std::pow(10.0, v[kMasterGain] / 20.0);
    return d;
}

// Multiplies the magnitudes of the sections and the master gain into a linear factor. It designs
// from the current parameters, so it shows where a crossfade is heading, not what is heard during
// it.
float Parametric::ComputeFilterResponse(float hz) const {
    const int rate = GetSampleRate();
    const Design d = MakeDesign(Snapshot(), rate);
    const double f = std::isnan(hz) ? 0.0 : std::clamp(static_cast<double>(hz), 0.0, rate * 0.5);
    double magnitude = d.gain;
    for (const BiquadCoefficients& c : d.sections)
        if (!c.IsIdentity()) magnitude *= c.Magnitude(f, rate);
    return static_cast<float>(magnitude);
}

void Parametric::Suspend() {}

// Only leaves a request; Process clears the filter memory itself at its next block, so the memory
// is not changed in the middle of one.
void Parametric::Resume() { resetPending_.store(true, std::memory_order_release); }

// Replaces the live design at once, without a fade. Process uses it only while no design is in
// force.
void Parametric::Adopt(const Design& design) {
    Chain& chain = chains_[live_];
    chain.design = design;
    CollectActive(chain);
    fade_.Stop();
}

// Prepares the idle chain to continue from the live one's memory. The live chain stays in charge
// until Crossfade reports the end and swaps the two.
void Parametric::StartCrossfade(const Design& design) {
    Chain& from = chains_[live_];
    // A section that is a plain wire has no memory of its own: its input and
    // output were the signal at its place in the cascade, which the section
    // before it (or the input) remembers. Starting from that memory, a section
    // switched on continues the signal instead of starting from silence.
    double h1 = lastInput_[0], h2 = lastInput_[1];
    for (int k = 0; k < kSlotCount; ++k) {
        BiquadState& s = from.state[k];
        if (from.design.sections[k].IsIdentity()) {
            s.x1 = s.y1 = h1;
            s.x2 = s.y2 = h2;
        } else {
            // An active section's last outputs are the past input of whatever follows it, so they
            // are handed down the cascade.
            h1 = s.y1;
            h2 = s.y2;
        }
    }
    Chain& to = chains_[1 - live_];
    to.state = from.state;
    to.design = design;
    CollectActive(to);
    // At 48000 Hz this is 240 frames, or 5 ms.
    fade_.Start(std::max(kShortestFade, GetSampleRate() / kFadeDivisor));
}

namespace {

template <typename Chain>
double RunChain(Chain& chain, double x) {
    for (int j = 0; j < chain.activeCount; ++j) {
        const int k = chain.active[j];
        x = chain.state[k].Process(chain.design.sections[k], x);
    }
    return x * chain.design.gain;
}

} // namespace

// Runs both chains on every frame, so both memories stay current, and blends their outputs.
// `frames` must not go past the end of the fade.
void Parametric::Crossfade(const float* in, float* out, int frames) {
    Chain& from = chains_[live_];
    Chain& to = chains_[1 - live_];
    for (int i = 0; i < frames; ++i) {
        // Read before out[i] is written, because both may be the same buffer.
        const double x = in[i];
        // The new filters are heard alone on the crossfade's last frame.
        const double w = fade_.FromWeight(i + 1);
        out[i] = static_cast<float>(w * RunChain(from, x) + (1.0 - w) * RunChain(to, x));
    }
    // On the last frame the new chain becomes the live one, ready for Steady to finish the block.
    if (fade_.Advance(frames)) live_ = 1 - live_;
}

// Runs the live chain alone. With no active section it comes down to a copy or a plain gain.
void Parametric::Steady(const float* in, float* out, int frames) {
    Chain& chain = chains_[live_];
    const int count = chain.activeCount;
    const double gain = chain.design.gain;
    if (count == 0) {
        if (gain == 1.0) {
            if (in != out) std::memmove(out, in, sizeof(float) * static_cast<std::size_t>(frames));
        } else {
            for (int i = 0; i < frames; ++i) out[i] = static_cast<float>(in[i] * gain);
        }
        return;
    }
    // Local copies let the compiler keep the sections out of this object.
    BiquadCoefficients c[kSlotCount];
    BiquadState s[kSlotCount];
    for (int j = 0; j < count; ++j) {
        // Packs the active sections together: slots 1 and 4 become entries 0 and 1.
        c[j] = chain.design.sections[chain.active[j]];
        s[j] = chain.state[chain.active[j]];
    }
    RunBiquadCascade(c, s, count, in, out, frames, gain);
    // The cascade advanced only the copies; without this the next block would start from stale
    // memory and click.
    for (int j = 0; j < count; ++j) chain.state[chain.active[j]] = s[j];
}

void Parametric::Process(const float* in, float* out, int frames) {
    if (frames <= 0 || !in || !out) return;
    // The exchange takes the request exactly once. Clearing designed_ makes the next design take
    // effect without a fade, as there is no earlier sound to fade from.
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
        for (Chain& chain : chains_)
            for (BiquadState& s : chain.state) s.Clear();
        lastInput_[0] = lastInput_[1] = 0.0;
        fade_.Stop();
        designed_ = false;
    }
    // A change waits for a running crossfade to end, so automation moves in
    // steps of one crossfade at the most.
    const std::uint32_t version = version_.load(std::memory_order_acquire);
    if (!designed_ || (!fade_.Running() && version != seenVersion_)) {
        // Noted before the snapshot, so a change arriving in between is picked up later, not lost.
        // While a fade runs it stays behind, and several changes merge into one design.
        seenVersion_ = version;
        const Design design = MakeDesign(Snapshot(), GetSampleRate());
        if (!designed_)
            Adopt(design);
        else if (!SameDesign(design, chains_[live_].design))
            StartCrossfade(design);
        designed_ = true;
    }
    // Every section runs in place from here on, on the input with its
    // non-finite samples silenced.
    CopyFinite(in, out, frames);
    in = out;
    // Read before an in-place block overwrites them.
    const double last = in[frames - 1];
    // A block of one frame has no second sample, so the previous block's last one takes its place.
    const double beforeLast = frames >= 2 ? in[frames - 2] : lastInput_[0];
    int done = 0;
    if (fade_.Running()) {
        // With 240 frames of fade left, a block of 512 crossfades 240 and leaves 272 to Steady on
        // the new chain.
        done = fade_.Within(frames);
        Crossfade(in, out, done);
    }
    if (done < frames) Steady(in + done, out + done, frames - done);
    // Stored last, since StartCrossfade needs the samples from before the current block.
    lastInput_[0] = last;
    lastInput_[1] = beforeLast;
}

} // namespace dsp
