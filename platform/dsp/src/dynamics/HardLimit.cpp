#include "dsp/dynamics/HardLimit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace dsp {

namespace {

// The initial values are the component's "(Default)" preset: -0.1 dB
// ceiling, no boost, 2 ms look-ahead, 150 ms release, linked.
constexpr std::array<ParameterBounds, HardLimit::kParameterCount> kBounds = {{
    {-100.0f, 0.0f, -0.1f},
    {-48.0f, 24.0f, 0.0f},
    {0.0f, 15.0f, 2.0f},
    {0.0f, 400.0f, 150.0f},
    {0.0f, 1.0f, 1.0f},
}};

float DecibelsToGain(float dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }

} // namespace

// The gain of one channel, or of all channels when linked. Each sample it
// takes the gain that sample needs (ceiling / peak, at most 1) and answers the
// gain for the sample leaving the delay line.
//
// The window's minimum is the van Herk / Gil-Werman running minimum: the
// stream is cut into blocks of the window's length; the minimum over a window
// is that of a suffix of the previous block (prepared once per block) and a
// prefix of the current one. Constant work per sample and no data-dependent
// branches, which matters on noise.
struct HardLimit::GainChain {
    std::vector<float> needed;       // this block's needed gains
    std::vector<float> previousTail; // minima of the previous block's suffixes
    std::vector<float> box;          // released gains of the window, for the average
    float prefixMin = 1.0f;
    float released = 1.0f;
    double boxSum = 0.0;

    void Allocate(int capacity) {
        needed.assign(static_cast<std::size_t>(capacity), 1.0f);
        previousTail.assign(static_cast<std::size_t>(capacity) + 1, 1.0f);
        box.assign(static_cast<std::size_t>(capacity), 1.0f);
    }

    void Clear(int window) {
        std::fill(needed.begin(), needed.end(), 1.0f);
        std::fill(previousTail.begin(), previousTail.end(), 1.0f);
        std::fill(box.begin(), box.end(), 1.0f);
        prefixMin = 1.0f;
        released = 1.0f;
        boxSum = window;
    }

    // The chain as it runs through a block: its scalars in locals the
    // compiler keeps in registers (stored in the chain, they would make every
    // sample wait for the previous one's stores), its arrays by pointer.
    struct Cursor {
        float* needed = nullptr;
        float* previousTail = nullptr;
        float* box = nullptr;
        float prefixMin = 1.0f;
        float released = 1.0f;
        double boxSum = 0.0;

        Cursor() = default;
        explicit Cursor(GainChain& chain)
            : needed(chain.needed.data()), previousTail(chain.previousTail.data()), box(chain.box.data()),
              prefixMin(chain.prefixMin), released(chain.released), boxSum(chain.boxSum) {}

        void StoreInto(GainChain& chain) const {
            chain.prefixMin = prefixMin;
            chain.released = released;
            chain.boxSum = boxSum;
        }

        // `position` is the sample's place in its block, 0 to window - 1.
        float Next(float need, int position, int window, double inverseWindow, float release) {
            const auto p = static_cast<std::size_t>(position);
            needed[p] = need;
            prefixMin = position == 0 ? need : std::min(prefixMin, need);
            // previousTail[window] stays 1: with p = window - 1 the window is this block alone.
            const float held = std::min(prefixMin, previousTail[p + 1]);

            // Falls at once, recovers exponentially; never above the held gain.
            released = std::min(held, held + (released - held) * release);

            boxSum += static_cast<double>(released) - box[p];
            box[p] = released;
            const float gain = static_cast<float>(boxSum * inverseWindow);
            if (position == window - 1) EndBlock(window);
            return gain;
        }

        void EndBlock(int window) {
            float tail = 1.0f;
            double exact = 0.0;
            for (int i = window - 1; i >= 0; --i) {
                const auto k = static_cast<std::size_t>(i);
                tail = std::min(tail, needed[k]);
                previousTail[k] = tail;
                exact += box[k];
            }
            // Re-summed once per window so rounding cannot drift.
            boxSum = exact;
        }
    };
};

HardLimit::HardLimit() : parameters_(kBounds) { Allocate(); }

HardLimit::~HardLimit() = default;

void HardLimit::SetChannels(int channels) {
    channels_ = std::clamp(channels, 0, kMaxChannels);
    Allocate();
}

void HardLimit::SetSampleRate(int rate) {
    if (rate <= 0) return;
    sampleRate_ = rate;
    Allocate();
}

int HardLimit::LatencyFor(float lookAheadMs) const {
    return static_cast<int>(std::llround(static_cast<double>(lookAheadMs) * sampleRate_ / 1000.0));
}

int HardLimit::GetLatency() const { return LatencyFor(parameters_.Get(kLookAhead)); }

void HardLimit::SetParameter(int index, float value) { parameters_.Set(index, value); }

float HardLimit::GetParameter(int index) const { return parameters_.Get(index); }

void HardLimit::GetBounds(int index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

void HardLimit::Suspend() {}

void HardLimit::Resume() {
    ApplyParameters();
    ClearState();
}

void HardLimit::Allocate() {
    capacity_ = LatencyFor(kBounds[kLookAhead].hi) + 1;
    delayLine_.assign(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(channels_), 0.0f);
    chains_.resize(static_cast<std::size_t>(std::max(channels_, 1)));
    for (auto& chain : chains_) chain.Allocate(capacity_);
    ApplyParameters();
    ClearState();
}

void HardLimit::ApplyParameters() {
    parameters_.Acknowledge();
    ceiling_ = DecibelsToGain(parameters_.Get(kCeiling));
    boost_ = DecibelsToGain(parameters_.Get(kInputBoost));
    const double releaseSamples = static_cast<double>(parameters_.Get(kRelease)) * sampleRate_ / 1000.0;
    release_ = releaseSamples > 0.0 ? static_cast<float>(std::exp(-1.0 / releaseSamples)) : 0.0f;

    const int delay = std::min(GetLatency(), capacity_ - 1);
    const bool linked = parameters_.Get(kLinkChannels) >= 0.5f;
    // Another window or another sharing of the gain has no history to go on:
    // start over. (Peaks already in the delay line still meet the ceiling.)
    if (delay != delay_ || linked != linked_) {
        delay_ = delay;
        linked_ = linked;
        window_ = delay + 1;
        inverseWindow_ = 1.0 / window_;
        ClearState();
    }
}

void HardLimit::ClearState() {
    std::fill(delayLine_.begin(), delayLine_.end(), 0.0f);
    for (auto& chain : chains_) chain.Clear(window_);
    writeFrame_ = 0;
    blockPosition_ = 0;
}

// Every frame reads all its inputs into the delay line before it writes any
// output, so `in` and `out` may be the same buffers. `kChannels` is the count
// when the compiler should know it (the loops over channels then vanish), or 0.
// Linked, one chain serves all channels and lives in registers for the block.
template <int kChannels, bool kLinked>
void HardLimit::Run(const float* const* in, float* const* out, int frames) {
    constexpr int kSlots = kChannels > 0 ? kChannels : kMaxChannels;
    const int n = kChannels > 0 ? kChannels : channels_;
    const float ceiling = ceiling_;
    const float boost = boost_;
    const float release = release_;
    const int window = window_;
    const double inverseWindow = inverseWindow_;
    const int capacity = capacity_;
    const int delay = delay_;
    int writeFrame = writeFrame_;
    int position = blockPosition_;
    float* const line = delayLine_.data();
    const float* ins[kSlots];
    float* outs[kSlots];
    for (int c = 0; c < n; ++c) {
        ins[c] = in[c];
        outs[c] = out[c];
    }

    constexpr int kCursors = kLinked ? 1 : kSlots;
    const int chains = kLinked ? 1 : n;
    GainChain::Cursor cursors[kCursors];
    for (int c = 0; c < chains; ++c) cursors[c] = GainChain::Cursor(chains_[static_cast<std::size_t>(c)]);

    // At most 1, and never a division by zero.
    const auto needed = [ceiling](float magnitude) { return ceiling / std::max(magnitude, ceiling); };
    const auto limit = [ceiling](float y) { return std::clamp(y, -ceiling, ceiling); };
    for (int f = 0; f < frames; ++f) {
        float* written = line + static_cast<std::size_t>(writeFrame) * n;
        int readFrame = writeFrame - delay;
        if (readFrame < 0) readFrame += capacity;
        const float* delayed = line + static_cast<std::size_t>(readFrame) * n;

        float peak = 0.0f;
        for (int c = 0; c < n; ++c) {
            float x = ins[c][f] * boost;
            // A NaN or infinity would stay in the gain's history; it counts as silence.
            if (!(std::fabs(x) <= FLT_MAX)) x = 0.0f;
            written[c] = x;
            peak = std::max(peak, std::fabs(x));
        }
        if constexpr (kLinked) {
            const float gain = cursors[0].Next(needed(peak), position, window, inverseWindow, release);
            for (int c = 0; c < n; ++c) outs[c][f] = limit(delayed[c] * gain);
        } else {
            for (int c = 0; c < n; ++c) {
                const float gain =
                    cursors[c].Next(needed(std::fabs(written[c])), position, window, inverseWindow, release);
                outs[c][f] = limit(delayed[c] * gain);
            }
        }
        if (++position == window) position = 0;
        if (++writeFrame == capacity) writeFrame = 0;
    }
    for (int c = 0; c < chains; ++c) cursors[c].StoreInto(chains_[static_cast<std::size_t>(c)]);
    writeFrame_ = writeFrame;
    blockPosition_ = position;
}

template <int kChannels>
void HardLimit::RunFor(const float* const* in, float* const* out, int frames) {
    if (linked_)
        Run<kChannels, true>(in, out, frames);
    else
        Run<kChannels, false>(in, out, frames);
}

void HardLimit::Process(const float* const* in, float* const* out, int frames) {
    if (parameters_.Changed()) ApplyParameters();
    if (channels_ == 0 || frames <= 0) return;
    switch (channels_) {
    case 1:
        RunFor<1>(in, out, frames);
        break;
    case 2:
        RunFor<2>(in, out, frames);
        break;
    default:
        RunFor<0>(in, out, frames);
        break;
    }
}

void HardLimit::ProcessOneSample(const float* in, float* out) {
    const float* ins[kMaxChannels];
    float* outs[kMaxChannels];
    for (int c = 0; c < channels_; ++c) {
        ins[c] = in + c;
        outs[c] = out + c;
    }
    Process(ins, outs, 1);
}

} // namespace dsp
