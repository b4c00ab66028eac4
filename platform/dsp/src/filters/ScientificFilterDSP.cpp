/*
 * Turns a set of filter parameters into a cascade of second-order sections and runs each channel
 * through it. The setters only store values under the mutex; Redesign then builds a complete Slot
 * and passes its index through the atomic middle_. Process picks it up there without locking and
 * fades from the old filter to the new one over kFadeFrames. Of the three indices, one belongs to
 * the writing side, one to the audio side and one waits in between, so neither side touches a slot
 * the other is using. The analysis queries read designed_, a separate copy guarded by the mutex.
 */
#include "dsp/filters/ScientificFilterDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/FiniteSamples.h"

namespace dsp {
namespace {

using scientific::Mode;
using scientific::Type;

struct Bounds {
    float low, high;
};

// Edges over 0 .. 44.1 kHz, attenuations over 0 .. 192 dB, ripples over
// 0 .. 12 dB and the gain over -30 .. 30 dB.
constexpr std::array<Bounds, ScientificFilterDSP::kParameterCount> kBounds{{
    {0.0f, 4.0f},
    {0.0f, 3.0f},
    {0.0f, static_cast<float>(scientific::kMaxOrder)},
    {0.0f, 1.0f},
    {0.0f, 192.0f},
    {0.0f, 44100.0f},
    {0.0f, 44100.0f},
    {0.0f, 44100.0f},
    {0.0f, 44100.0f},
    {0.0f, 12.0f},
    {0.0f, 12.0f},
    {-30.0f, 30.0f},
    {0.0f, 192000.0f},
}};

// The "(Default)" settings: a first-order Butterworth low-pass at 59 Hz.
constexpr std::array<float, ScientificFilterDSP::kParameterCount> kDefaults{
    0.0f, 0.0f, 1.0f, 1.0f, 10.0f, 59.0f, 66.37f, 53.38f, 61.0f, 0.0f, 0.1f, 0.0f, 44100.0f};

// Stands in for the rate while rate_ is still 0, so the constructor can already make a design.
constexpr double kRateBeforeAnyRate = 44100.0;
// Ripples below this are taken as this, and a stop band lies at least this
// far below the ripple: both keep every design finite.
constexpr double kSmallestRippleDb = 0.001;
constexpr double kStopAboveRippleDb = 1.0;
// Steps per pass band. The scan includes both ends and so takes 2049 points.
constexpr int kRipplePoints = 2048;

// SetParameter rounds these values, which lets MakeRequest and Redesign cast them to int or an
// enum without cutting off a fraction.
bool IsWhole(int index) {
    return index == ScientificFilterDSP::kFilterType || index == ScientificFilterDSP::kFilterMode ||
           index == ScientificFilterDSP::kOrderValue || index == ScientificFilterDSP::kOrderEnabled;
}

// The gain must be above 0; QueryActualRipple puts a floor under it before calling.
double Db(double gain) { return 20.0 * std::log10(gain); }


using ChannelState = std::array<std::array<double, 2>, scientific::kMaxSections>;

// One transposed direct form II step of section k.
inline double Step(const scientific::Section& k, std::array<double, 2>& z, double x) {
    // The order matters: y needs the old z[0], and z[0] takes the old z[1] before the last line
    // replaces that.
    const double y = k.b0 * x + z[0];
    z[0] = k.b1 * x - k.a1 * y + z[1];
    z[1] = k.b2 * x - k.a2 * y;
    return y;
}

// Each sample through the whole cascade; a sample that is not a number is
// heard as silence.
void RunCascade(const scientific::Section* sections, int count, double gain, const float* in, float* out,
                ChannelState& state, int frames) {
    // Without both buffers the state stays as it was.
    if (!in || !out) return;
    for (int i = 0; i < frames; ++i) {
        double x = FiniteOrSilence(in[i]);
        for (int s = 0; s < count; ++s) x = Step(sections[s], state[static_cast<std::size_t>(s)], x);
        // The gain comes after the cascade, so the section states do not depend on it.
        out[i] = static_cast<float>(x * gain);
    }
}

// The same result as RunCascade on each channel, but all four buffers must exist; Run checks that
// before choosing this path.
void RunCascades(const scientific::Section* sections, int count, double gain, float* const* in, float* const* out,
                 ChannelState& left, ChannelState& right, int frames) {
    for (int i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so the outputs may be the input
        // buffers themselves.
        double x = FiniteOrSilence(in[0][i]), y = FiniteOrSilence(in[1][i]);
        for (int s = 0; s < count; ++s) {
            x = Step(sections[s], left[static_cast<std::size_t>(s)], x);
            y = Step(sections[s], right[static_cast<std::size_t>(s)], y);
        }
        out[0][i] = static_cast<float>(x * gain);
        out[1][i] = static_cast<float>(y * gain);
    }
}

} // namespace

// Feeds the same input to both filters, each with its own state, and mixes their outputs with
// weights that sum to 1. The argument done counts the frames faded in earlier blocks, so a fade
// can stretch over several calls.
void ScientificFilterDSP::Crossfade(const Slot& from, const Slot& to, const float* in, float* out, ChannelState& fromState,
                                    ChannelState& toState, int done, int frames) {
    if (!in || !out) return;
    for (int i = 0; i < frames; ++i) {
        const double x = FiniteOrSilence(in[i]);
        double a = x, b = x;
        for (int s = 0; s < from.design.count; ++s)
            a = Step(from.design.sections[static_cast<std::size_t>(s)], fromState[static_cast<std::size_t>(s)], a);
        for (int s = 0; s < to.design.count; ++s)
            b = Step(to.design.sections[static_cast<std::size_t>(s)], toState[static_cast<std::size_t>(s)], b);
        // Adding 1 makes the very last frame of the fade reach t = 1, which is the new filter
        // alone, so Run can carry on from there without a step.
        const double t = static_cast<double>(done + i + 1) / kFadeFrames;
        out[i] = static_cast<float>(a * from.gain * (1.0 - t) + b * to.gain * t);
    }
}

ScientificFilterDSP::ScientificFilterDSP() : values_(kDefaults) {
    Redesign();
}

ScientificFilterDSP::~ScientificFilterDSP() = default;

void ScientificFilterDSP::GetBounds(int index, float& low, float& high) const {
    if (index < 0 || index >= kParameterCount) {
        low = high = 0.0f;
        return;
    }
    low = kBounds[static_cast<std::size_t>(index)].low;
    high = kBounds[static_cast<std::size_t>(index)].high;
}

// Stores a value without designing anything, so a host can change several values and pay for one
// design in ParamsHaveBeenUpdated. An unknown index or a value that is not finite is ignored; a
// finite value out of range is clamped.
void ScientificFilterDSP::SetParameter(int index, float value) {
    if (index < 0 || index >= kParameterCount || !std::isfinite(value)) return;
    const Bounds b = kBounds[static_cast<std::size_t>(index)];
    value = std::clamp(value, b.low, b.high);
    if (IsWhole(index)) value = std::round(value);
    // An order of 0.3 rounds to 0 and is stored as 1, although GetBounds reports 0 as the low end.
    if (index == kOrderValue) value = std::max(value, 1.0f);
    std::lock_guard lock(mutex_);
    values_[static_cast<std::size_t>(index)] = value;
}

float ScientificFilterDSP::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    std::lock_guard lock(mutex_);
    return values_[static_cast<std::size_t>(index)];
}

void ScientificFilterDSP::ParamsHaveBeenUpdated() { Redesign(); }

// Reads rate_ without locking, so callers hold mutex_. The same goes for MakeRequest.
double ScientificFilterDSP::Rate() const { return rate_ > 0 ? static_cast<double>(rate_) : kRateBeforeAnyRate; }

// Translates the stored values into what the design functions take. With fromEdges the four edges
// describe both pass and stop bands and the order follows from them; otherwise the order is given
// and just the cutoffs are taken from the edges.
scientific::Request ScientificFilterDSP::MakeRequest(bool fromEdges) const {
    scientific::Request r;
    r.type = static_cast<Type>(static_cast<int>(values_[kFilterType]));
    r.mode = static_cast<Mode>(static_cast<int>(values_[kFilterMode]));
    r.rate = Rate();
    const double e1 = values_[kEdge1], e2 = values_[kEdge2], e3 = values_[kEdge3], e4 = values_[kEdge4];
    const bool ripplePassBand = r.type == Type::kChebyshevI || r.type == Type::kElliptic;
    if (fromEdges) {
        // The mode decides which edges bound which band. In band-pass mode, edges of 100, 200, 400
        // and 800 Hz pass 200 to 400 Hz and stop below 100 and above 800 Hz. Modes with a single
        // transition put the same edge in both places.
        switch (r.mode) {
        case Mode::kLowPass: r.pass = {e1, e1}, r.stop = {e2, e2}; break;
        case Mode::kHighPass: r.stop = {e1, e1}, r.pass = {e2, e2}; break;
        case Mode::kBandPass: r.stop = {e1, e4}, r.pass = {e2, e3}; break;
        case Mode::kBandStop: r.pass = {e1, e4}, r.stop = {e2, e3}; break;
        }
        r.rippleDb = values_[kPassRipple];
    } else {
        // Only the cutoffs count; the stop edges are put where they let the
        // cutoffs stand.
        switch (r.mode) {
        // A cutoff of 1000 Hz gets its stop edge an octave up, at 2000 Hz; the high-pass case goes
        // an octave down instead.
        case Mode::kLowPass: r.pass = {e1, e1}, r.stop = {2.0 * e1, 2.0 * e1}; break;
        case Mode::kHighPass: r.pass = {e2, e2}, r.stop = {0.5 * e2, 0.5 * e2}; break;
        case Mode::kBandPass: r.pass = {e2, e3}, r.stop = {0.5 * e2, 2.0 * e3}; break;
        case Mode::kBandStop: {
            // The geometric mean lies between the two cutoffs: 100 and 400 Hz give 200 Hz.
            const double centre = std::sqrt(std::max(e1, 0.0) * std::max(e4, 0.0));
            r.pass = {e1, e4}, r.stop = {centre, centre};
            break;
        }
        }
        // Types without pass-band ripple use the fixed kCutoffDb as the loss at the cutoff, and
        // the floor below leaves that constant alone.
        r.rippleDb = ripplePassBand ? values_[kActualRipple] : scientific::kCutoffDb;
    }
    if (fromEdges || ripplePassBand) r.rippleDb = std::max(r.rippleDb, kSmallestRippleDb);
    // A stop attenuation of 10 dB stands beside a ripple of 0.1 dB, but a ripple of 12 dB raises
    // it to 13 dB.
    r.stopDb = std::max<double>(values_[kStopAttenuation], r.rippleDb + kStopAboveRippleDb);
    return r;
}

// Runs on the control side. The mutex keeps the values consistent during the design and also
// ensures a single writer for writer_ and its slot.
void ScientificFilterDSP::Redesign() {
    std::lock_guard lock(mutex_);
    const bool fromEdges = values_[kOrderEnabled] < 0.5f;
    const scientific::Request request = MakeRequest(fromEdges);
    // Edges that demand more than kMaxOrder get kMaxOrder, and so may miss the attenuation they
    // ask for.
    int order = fromEdges ? std::min(scientific::MinimumOrder(request), scientific::kMaxOrder)
                          : static_cast<int>(values_[kOrderValue]);
    Slot slot;
    // The master gain travels in the slot, so a gain change is crossfaded along with the filter. A
    // setting of 20 dB becomes a factor of 10.
    slot.gain = std::pow(10.0, values_[kMasterGain] / 20.0);
    // A design that cannot be made stable at this order is made at the
    // highest order that can; none at all leaves the sound as it is.
    while (order >= 1 && !scientific::DesignFilter(request, order, slot.design)) --order;
    designed_ = slot;
    slots_[static_cast<std::size_t>(writer_)] = slot;
    // The slot must be completely written before this exchange publishes it. What comes back is
    // the slot that was waiting, perhaps with a design never picked up, which the next call
    // overwrites: the newest design wins. The mask strips kFresh from the index.
    writer_ = middle_.exchange(writer_ | kFresh, std::memory_order_acq_rel) & 3;
}

bool ScientificFilterDSP::TakeNewDesign() {
    // Without this test the exchange below would swap an older slot back in whenever nothing new
    // is waiting.
    if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) return false;
    // The filter running until now fades out with its own state while the
    // new one starts from rest: states of one design would make another ring.
    fading_ = slots_[static_cast<std::size_t>(reader_)];
    fadingState_ = state_;
    // The copies above have to come first, because this exchange gives the old slot to the writing
    // side, which may overwrite it at its next Redesign.
    reader_ = middle_.exchange(reader_, std::memory_order_acq_rel) & 3;
    ClearState();
    fadeLeft_ = kFadeFrames;
    return true;
}

void ScientificFilterDSP::ClearState() {
    for (auto& channel : state_)
        for (auto& section : channel) section = {0.0, 0.0};
}

void ScientificFilterDSP::Process(float** inputs, float** outputs, int frames) {
    TakeNewDesign();
    if (!inputs || !outputs || frames <= 0) return;
    // The slot stays put for the whole block, since reader_ changes only in TakeNewDesign.
    const Slot& slot = slots_[static_cast<std::size_t>(reader_)];
    const int channels = channels_.load(std::memory_order_relaxed);
    if (fadeLeft_ > 0) {
        // A block may outlast the fade: with 10 frames left and 64 asked for, 10 are crossfaded
        // and Run renders the other 54.
        const int fading = std::min(frames, fadeLeft_);
        const int done = kFadeFrames - fadeLeft_;
        for (int ch = 0; ch < channels; ++ch)
            Crossfade(fading_, slot, inputs[ch], outputs[ch], fadingState_[static_cast<std::size_t>(ch)],
                      state_[static_cast<std::size_t>(ch)], done, fading);
        fadeLeft_ -= fading;
        if (fading == frames) return;
        float* restIn[kMaxChannels];
        float* restOut[kMaxChannels];
        for (int ch = 0; ch < channels; ++ch) {
            // A missing buffer stays null instead of becoming an offset from null, so Run still
            // recognises it.
            restIn[ch] = inputs[ch] ? inputs[ch] + fading : nullptr;
            restOut[ch] = outputs[ch] ? outputs[ch] + fading : nullptr;
        }
        Run(slot, restIn, restOut, channels, frames - fading);
        return;
    }
    Run(slot, inputs, outputs, channels, frames);
}

void ScientificFilterDSP::Run(const Slot& slot, float* const* inputs, float* const* outputs, int channels,
                              int frames) {
    const int count = slot.design.count;
    const scientific::Section* sections = slot.design.sections.data();
    int c = 0;
    // Two channels side by side: their cascades are independent, so the
    // processor works on both at once.
    for (; c + 1 < channels; c += 2) {
        if (inputs[c] && outputs[c] && inputs[c + 1] && outputs[c + 1]) {
            RunCascades(sections, count, slot.gain, inputs + c, outputs + c, state_[static_cast<std::size_t>(c)],
                        state_[static_cast<std::size_t>(c + 1)], frames);
        } else {
            RunCascade(sections, count, slot.gain, inputs[c], outputs[c], state_[static_cast<std::size_t>(c)], frames);
            RunCascade(sections, count, slot.gain, inputs[c + 1], outputs[c + 1],
                       state_[static_cast<std::size_t>(c + 1)], frames);
        }
    }
    // With five channels, 0 to 3 went in pairs and channel 4 is left for this call.
    if (c < channels)
        RunCascade(sections, count, slot.gain, inputs[c], outputs[c], state_[static_cast<std::size_t>(c)], frames);
    // A cascade that a new design's transient drove past the range of a
    // float (or of its double state, where it would stay for good) starts
    // again from rest, and its block is silence.
    for (c = 0; c < channels; ++c) {
        auto& state = state_[static_cast<std::size_t>(c)];
        bool finite = true;
        for (int s = 0; s < count; ++s)
            finite = finite && std::isfinite(state[static_cast<std::size_t>(s)][0]) &&
                     std::isfinite(state[static_cast<std::size_t>(s)][1]);
        // The outputs need their own check: 1e39 is an ordinary double in the state but too large
        // for a float.
        if (finite && outputs[c])
            for (int i = 0; i < frames && finite; ++i) finite = std::isfinite(outputs[c][i]);
        if (finite) continue;
        for (auto& section : state) section = {0.0, 0.0};
        if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, 0.0f);
    }
}

// The inner block releases the mutex before Redesign takes it again. An unchanged rate returns
// early and so starts no needless fade.
void ScientificFilterDSP::SetSampleRate(int rate) {
    {
        std::lock_guard lock(mutex_);
        if (rate <= 0 || static_cast<float>(rate) > kHighestSampleRate || rate == rate_) return;
        rate_ = rate;
    }
    Redesign();
}

void ScientificFilterDSP::SetChannels(int channels) {
    // The clamp keeps channel indices within the per-channel state and the pointer arrays in
    // Process.
    channels_.store(std::clamp(channels, 0, kMaxChannels), std::memory_order_relaxed);
}

void ScientificFilterDSP::SetDuration(std::int64_t frames) {
    std::lock_guard lock(mutex_);
    duration_ = frames;
}

void ScientificFilterDSP::Suspend() {}

// Starts playback on the newest design from rest, without a fade. TakeNewDesign sets fadeLeft_, so
// it must be zeroed afterwards. This changes fields that Process uses without a lock, so the two
// must not overlap.
void ScientificFilterDSP::Resume() {
    TakeNewDesign();
    ClearState();
    fadeLeft_ = 0;
}

// Describes the latest design, which the audio side may not have picked up yet. The magnitude is a
// linear factor that includes the master gain, and a frequency outside 0 to half the rate is moved
// to the nearest end.
void ScientificFilterDSP::GetAnalysisData(double hz, double& magnitude, double& phaseDegrees,
                                          double& groupDelayMs) const {
    std::lock_guard lock(mutex_);
    const double rate = Rate();
    if (!std::isfinite(hz)) hz = 0.0;
    hz = std::clamp(hz, 0.0, 0.5 * rate);
    const std::complex<double> h = scientific::Response(designed_.design, hz, rate);
    magnitude = std::abs(h) * designed_.gain;
    phaseDegrees = std::arg(h) * 180.0 / std::numbers::pi;
    // The delay in samples becomes milliseconds: 441 samples at 44100 Hz are 10 ms.
    groupDelayMs = scientific::GroupDelay(designed_.design, hz, rate) / rate * 1000.0;
}

// Measures the ripple by scanning the designed response over the pass bands and subtracting the
// lowest level from the highest. The bands come from the stored values but the response from the
// last design, so changed values need ParamsHaveBeenUpdated first. The master gain is left out, as
// it would cancel in the difference.
double ScientificFilterDSP::QueryActualRipple() const {
    std::lock_guard lock(mutex_);
    const scientific::Request r = scientific::Conditioned(MakeRequest(values_[kOrderEnabled] < 0.5f));
    const double nyquist = 0.5 * r.rate;
    std::array<std::array<double, 2>, 2> bands{};
    int count = 1;
    switch (r.mode) {
    case Mode::kLowPass: bands[0] = {0.0, r.pass[0]}; break;
    case Mode::kHighPass: bands[0] = {r.pass[0], nyquist}; break;
    case Mode::kBandPass: bands[0] = {r.pass[0], r.pass[1]}; break;
    case Mode::kBandStop: bands = {{{0.0, r.pass[0]}, {r.pass[1], nyquist}}}, count = 2; break;
    }
    double highest = -1e300, lowest = 1e300;
    for (int b = 0; b < count; ++b)
        for (int i = 0; i <= kRipplePoints; ++i) {
            const double hz = bands[static_cast<std::size_t>(b)][0] +
                              (bands[static_cast<std::size_t>(b)][1] - bands[static_cast<std::size_t>(b)][0]) * i /
                                  kRipplePoints;
            // The floor keeps the logarithm finite at an exact zero of the response; it
            // corresponds to -6000 dB.
            const double db = Db(std::max(std::abs(scientific::Response(designed_.design, hz, r.rate)), 1e-300));
            highest = std::max(highest, db);
            lowest = std::min(lowest, db);
        }
    return highest - lowest;
}

// Always works from the edges, even while the order is set by hand, so it gives the order Redesign
// would start from if the edges decided.
double ScientificFilterDSP::QueryOrderValues() const {
    std::lock_guard lock(mutex_);
    return std::min(scientific::MinimumOrder(MakeRequest(true)), scientific::kMaxOrder);
}

} // namespace dsp
