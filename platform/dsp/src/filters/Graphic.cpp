/*
 * Equalizes several channels with long filters by partitioned overlap-save convolution.
 * UpdateImpulses designs a set of band filters and passes it through a lock-free triple buffer;
 * ComputeBlock takes it, sums the bands with their gains into one filter and cross-fades to it
 * over a block. ProcessOneSample gathers kBlock frames per ComputeBlock while playing out the
 * block before, which delays the sound by kBlock. SetChannels and Resume rework the buffers the
 * audio path uses, so they must not overlap with processing.
 */
#include "dsp/filters/Graphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GraphicFilterSet.h"

namespace dsp {

namespace {

constexpr int kBlock = Graphic::kBlockFrames;
constexpr int kSpectrum = 2 * kBlock;
// A real filter's spectrum is settled by its lower half and the middle bin; Recombine mirrors the
// rest.
constexpr std::size_t kBins = kBlock + 1;
constexpr int kMaxPoints = 16384;
// Rounds 4 * 16384 + 1 = 65537 taps up to whole blocks; a block of 1024, for instance, would give
// 65 partitions.
constexpr int kMaxPartitions = (4 * kMaxPoints + 1 + kBlock - 1) / kBlock;

std::array<ParameterBounds, Graphic::kParameterCount> Bounds() {
    std::array<ParameterBounds, Graphic::kParameterCount> b{};
    b[Graphic::kAccuracy] = {20.0f, static_cast<float>(kMaxPoints), 2000.0f};
    b[Graphic::kGain] = {-32.0f, 32.0f, 0.0f};
    b[Graphic::kRange] = {1.0f, 80.0f, 32.0f};
    b[Graphic::kReset] = {0.0f, 1.0f, 0.0f};
    for (int i = Graphic::kFirstBand; i < Graphic::kFirstBand + Graphic::kMaxBands; ++i) b[i] = {-35.0f, 35.0f, 0.0f};
    b[Graphic::kLayout] = {0.0f, 2.0f, 0.0f};
    return b;
}

float DecibelsToGain(float db) { return std::pow(10.0f, db / 20.0f); }

} // namespace

// Triple buffer of filter sets: the designer owns `back`, the audio thread
// the set it took last, and `middle` (with kFresh while it holds a set the
// audio thread has not taken) passes sets between them.
struct Graphic::SetExchange {
    // Set numbers 0 to 2 fit in two bits, so 4 can ride along as a flag and & 3 strips it.
    static constexpr int kFresh = 4;
    std::array<GraphicFilterSet, 3> sets;
    int back = 0;
    int front = 2;
    std::atomic<int> middle{1};

    GraphicFilterSet& Back() { return sets[static_cast<std::size_t>(back)]; }
    // From back 0, middle 1 and front 2, publishing stores 4 in middle and makes back 1; Take then
    // leaves 2 there and gets front 0. Publishing twice before a Take returns the untaken set to
    // the designer for overwriting. The release order makes the finished design visible before its
    // number.
    void Publish() { back = middle.exchange(back | kFresh, std::memory_order_acq_rel) & 3; }
    // The newest set, or null when none arrived since the last call.
    const GraphicFilterSet* Take() {
        // Just Take clears kFresh, so a set seen here is still there at the exchange, or a newer
        // one is. The designer cannot touch the returned set until a later successful Take gives
        // it back.
        if ((middle.load(std::memory_order_acquire) & kFresh) == 0) return nullptr;
        front = middle.exchange(front, std::memory_order_acq_rel) & 3;
        return &sets[static_cast<std::size_t>(front)];
    }
};

// The filter buffers are sized for the longest filter up front, so taking a longer set allocates
// nothing on the audio thread. combinedRe_ has to be declared ahead of the vectors sized from it.
Graphic::Graphic()
    : parameters_(Bounds()), exchange_(std::make_unique<SetExchange>()), fft_(kSpectrum),
      combinedRe_(static_cast<std::size_t>(kMaxPartitions) * kSpectrum),
      combinedIm_(combinedRe_.size()), nextRe_(combinedRe_.size()), nextIm_(combinedRe_.size()),
      workRe_(kSpectrum), workIm_(kSpectrum), fadeRe_(kSpectrum), fadeIm_(kSpectrum) {}

Graphic::~Graphic() = default;

void Graphic::SetParameter(int index, float value) {
    // Layout truncates, so without rounding 1.6 would select layout 1 instead of 2.
    if (index == kLayout) value = std::round(value);
    parameters_.Set(index, value);
}

float Graphic::GetParameter(int index) const { return parameters_.Get(index); }

void Graphic::GetBounds(int index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

void Graphic::SetChannels(int channels) {
    channels_ = std::clamp(channels, 0, kMaxChannels);
    // Two channels share one complex transform, so five channels need three pairs. A pair owns a
    // real and an imaginary window and a ring of kMaxPartitions spectra.
    pairs_ = (channels_ + 1) / 2;
    inputBlock_.assign(static_cast<std::size_t>(channels_) * kBlock, 0.0f);
    outputBlock_.assign(inputBlock_.size(), 0.0f);
    window_.assign(static_cast<std::size_t>(pairs_) * 2 * kSpectrum, 0.0f);
    spectraRe_.assign(static_cast<std::size_t>(pairs_) * kMaxPartitions * kSpectrum, 0.0f);
    spectraIm_.assign(spectraRe_.size(), 0.0f);
    ClearSignal();
}

// Recorded for the next design; the filters in force stay as they are until UpdateImpulses or
// Resume.
void Graphic::SetSampleRate(int rate) {
    if (rate > 0) sampleRate_.store(rate, std::memory_order_relaxed);
}

int Graphic::Layout() const { return static_cast<int>(parameters_.Get(kLayout)); }

int Graphic::BandCount(int layout) { return layout == 2 ? 30 : layout == 1 ? 20 : 10; }

double Graphic::BandCentre(int layout, int band) {
    if (layout == 2) return 1000.0 * std::exp2((band - 16) / 3.0);
    if (layout == 1) return 1000.0 * std::exp2((band - 10) / 2.0);
    return 1000.0 * std::exp2(band - 5);
}

double Graphic::BandShare(int layout, int band, double hz) { return GraphicBandShare(layout, band, hz); }

void Graphic::UpdateImpulses() { Publish(false); }

void Graphic::Publish(bool takeNow) {
    {
        // Keeps two designing threads from writing the same back set; the audio path exchanges
        // sets without this lock.
        std::lock_guard<std::mutex> lock(designMutex_);
        const int points = static_cast<int>(std::lround(parameters_.Get(kAccuracy)));
        DesignGraphicFilterSet(exchange_->Back(), Layout(), points, sampleRate_.load(std::memory_order_relaxed));
        exchange_->Publish();
    }
    if (!takeNow) return;
    // Not processing: the new filters are in force at once, without a fade.
    TakeNewFilters();
    fade_.Stop();
    std::swap(combinedRe_, nextRe_);
    std::swap(combinedIm_, nextIm_);
    combinedPartitions_ = nextPartitions_;
}

void Graphic::Suspend() {}

void Graphic::Resume() {
    ClearSignal();
    Publish(true);
}

int Graphic::GetLatency() const {
    // While latency_ is negative the answer is an estimate from the current accuracy: 2000 points
    // give kBlock + 4000 frames.
    const int inForce = latency_.load(std::memory_order_relaxed);
    if (inForce >= 0) return inForce;
    return kBlock + 2 * static_cast<int>(std::lround(parameters_.Get(kAccuracy)));
}

// Drops past sound but keeps the filters. With position_ at 0 the next block is gathered from its
// start, and kBlock frames of silence come out first.
void Graphic::ClearSignal() {
    std::fill(inputBlock_.begin(), inputBlock_.end(), 0.0f);
    std::fill(outputBlock_.begin(), outputBlock_.end(), 0.0f);
    std::fill(window_.begin(), window_.end(), 0.0f);
    std::fill(spectraRe_.begin(), spectraRe_.end(), 0.0f);
    std::fill(spectraIm_.begin(), spectraIm_.end(), 0.0f);
    position_ = 0;
    history_ = 0;
}

void Graphic::ProcessOneSample(const float* in, float* out) {
    float* input = inputBlock_.data() + position_;
    const float* output = outputBlock_.data() + position_;
    for (int c = 0; c < channels_; ++c) {
        const float x = in[c];
        // One NaN would spread over a whole spectrum and spoil the output for as long as that
        // spectrum stays in use. The input is read before out is written, so both may be the same
        // array.
        input[c * kBlock] = std::isfinite(x) ? x : 0.0f;
        out[c] = output[c * kBlock];
    }
    if (++position_ == kBlock) {
        position_ = 0;
        ComputeBlock();
    }
}

// Takes the newest filter set if one arrived, with its gains combined into
// next*_. Answers through nextPartitions_ > 0.
void Graphic::TakeNewFilters() {
    const GraphicFilterSet* set = exchange_->Take();
    if (!set) return;
    // Set before Recombine, which reads the bands through front_.
    front_ = set;
    latency_.store(set->latency, std::memory_order_relaxed);
    parameters_.Acknowledge();
    Recombine(nextRe_, nextIm_);
    nextPartitions_ = set->partitions;
}

// The filter in force for the current gains: Gain x sum of band gain x band.
void Graphic::Recombine(std::vector<float>& re, std::vector<float>& im) const {
    const GraphicFilterSet& set = *front_;
    // The range limits the bands but not the master: a band at 20 dB with range 12 and Gain at -6
    // ends up at 6 dB, a factor of about 2.
    const float range = parameters_.Get(kRange);
    const float master = DecibelsToGain(parameters_.Get(kGain));
    std::array<float, kMaxBands> gains{};
    for (int b = 0; b < set.bands; ++b)
        gains[static_cast<std::size_t>(b)] =
            master * DecibelsToGain(std::clamp(parameters_.Get(kFirstBand + b), -range, range));
    for (int p = 0; p < set.partitions; ++p) {
        float* r = re.data() + static_cast<std::size_t>(p) * kSpectrum;
        float* i = im.data() + static_cast<std::size_t>(p) * kSpectrum;
        std::fill(r, r + kBins, 0.0f);
        std::fill(i, i + kBins, 0.0f);
        for (int b = 0; b < set.bands; ++b) {
            const float g = gains[static_cast<std::size_t>(b)];
            // Spectra lie band by band, and within a band partition by partition, kBins values
            // each.
            const std::size_t at = (static_cast<std::size_t>(b) * set.partitions + p) * kBins;
            const float* br = set.re.data() + at;
            const float* bi = set.im.data() + at;
            for (std::size_t k = 0; k < kBins; ++k) {
                r[k] += g * br[k];
                i[k] += g * bi[k];
            }
        }
        // Signal spectra hold two channels as real and imaginary parts, so the product needs all
        // kSpectrum bins. The upper bins are conjugates of the lower ones; bins 0 and kBlock have
        // no partner.
        for (int k = 1; k < kBlock; ++k) {
            r[kSpectrum - k] = r[k];
            i[kSpectrum - k] = -i[k];
        }
    }
}

void Graphic::ConvolvePair(int pair, const std::vector<float>& re, const std::vector<float>& im, int partitions,
                           float* outRe, float* outIm) const {
    std::fill(outRe, outRe + kSpectrum, 0.0f);
    std::fill(outIm, outIm + kSpectrum, 0.0f);
    const std::size_t base = static_cast<std::size_t>(pair) * kMaxPartitions;
    for (int p = 0; p < partitions; ++p) {
        // history_ marks the newest spectrum, and partition p filters the input p blocks back,
        // wrapping round the ring: history_ 1 and p 3 read slot kMaxPartitions - 2.
        const int slot = (history_ - p + kMaxPartitions) % kMaxPartitions;
        const float* xr = spectraRe_.data() + (base + static_cast<std::size_t>(slot)) * kSpectrum;
        const float* xi = spectraIm_.data() + (base + static_cast<std::size_t>(slot)) * kSpectrum;
        const float* hr = re.data() + static_cast<std::size_t>(p) * kSpectrum;
        const float* hi = im.data() + static_cast<std::size_t>(p) * kSpectrum;
        for (int k = 0; k < kSpectrum; ++k) {
            outRe[k] += xr[k] * hr[k] - xi[k] * hi[k];
            outIm[k] += xr[k] * hi[k] + xi[k] * hr[k];
        }
    }
}

void Graphic::ComputeBlock() {
    const bool hadFilter = front_ != nullptr;
    nextPartitions_ = 0;
    TakeNewFilters();
    // Until a first set arrives the output is silence, and the input of these blocks is not kept.
    if (!front_) {
        std::fill(outputBlock_.begin(), outputBlock_.end(), 0.0f);
        return;
    }
    // A gain change needs no new design, just a new sum of the bands. A set taken a moment ago was
    // already combined with the current gains.
    if (nextPartitions_ == 0 && parameters_.Changed()) {
        parameters_.Acknowledge();
        Recombine(nextRe_, nextIm_);
        nextPartitions_ = front_->partitions;
    }
    const bool fading = hadFilter && nextPartitions_ > 0;
    // The first filter has nothing to fade from, so it is in force for this whole block.
    if (!hadFilter) {
        std::swap(combinedRe_, nextRe_);
        std::swap(combinedIm_, nextIm_);
        combinedPartitions_ = nextPartitions_;
    }
    if (fading) fade_.Start(kBlock);

    // Advanced once per block, ahead of the pairs, so their rings all use the same slot.
    history_ = (history_ + 1) % kMaxPartitions;
    constexpr float kScale = 1.0f / static_cast<float>(kSpectrum);
    for (int pair = 0; pair < pairs_; ++pair) {
        const int first = 2 * pair;
        const bool second = first + 1 < channels_;
        float* wr = window_.data() + static_cast<std::size_t>(pair) * 2 * kSpectrum;
        float* wi = wr + kSpectrum;
        // The window slides by one block: what was new last time becomes the past that
        // overlap-save needs.
        std::memmove(wr, wr + kBlock, kBlock * sizeof(float));
        std::memmove(wi, wi + kBlock, kBlock * sizeof(float));
        std::memcpy(wr + kBlock, inputBlock_.data() + static_cast<std::size_t>(first) * kBlock,
                    kBlock * sizeof(float));
        if (second)
            std::memcpy(wi + kBlock, inputBlock_.data() + static_cast<std::size_t>(first + 1) * kBlock,
                        kBlock * sizeof(float));
        else
            std::fill(wi + kBlock, wi + kSpectrum, 0.0f);
        const std::size_t slot = static_cast<std::size_t>(pair) * kMaxPartitions + static_cast<std::size_t>(history_);
        fft_.FFT(wr, wi, spectraRe_.data() + slot * kSpectrum, spectraIm_.data() + slot * kSpectrum,
                 IppFFT32::kForward);

        ConvolvePair(pair, combinedRe_, combinedIm_, combinedPartitions_, workRe_.data(), workIm_.data());
        fft_.FFT(workRe_.data(), workIm_.data(), IppFFT32::kInverse);
        if (fading) {
            // Both filters read the same input spectra, so a fade adds a multiplication and an
            // inverse transform but no forward one. Each has its own partition count, as their
            // lengths may differ.
            ConvolvePair(pair, nextRe_, nextIm_, nextPartitions_, fadeRe_.data(), fadeIm_.data());
            fft_.FFT(fadeRe_.data(), fadeIm_.data(), IppFFT32::kInverse);
            for (int j = 0; j < kBlock; ++j) {
                const float w = fade_.FromWeight(j);
                workRe_[kBlock + j] = w * workRe_[kBlock + j] + (1.0f - w) * fadeRe_[kBlock + j];
                workIm_[kBlock + j] = w * workIm_[kBlock + j] + (1.0f - w) * fadeIm_[kBlock + j];
            }
        }
        float* outFirst = outputBlock_.data() + static_cast<std::size_t>(first) * kBlock;
        // The first half of the result holds circular wrap-around and is dropped. kScale makes up
        // for the gain of a forward and an inverse transform.
        for (int j = 0; j < kBlock; ++j) outFirst[j] = workRe_[kBlock + j] * kScale;
        if (second) {
            float* outSecond = outFirst + kBlock;
            for (int j = 0; j < kBlock; ++j) outSecond[j] = workIm_[kBlock + j] * kScale;
        }
    }
    if (fading) {
        fade_.Advance(kBlock);
        // Swapped after the last pair, since each pair still fades from the old filter. The fade
        // spans exactly this block, so the next one starts with the new filter alone.
        std::swap(combinedRe_, nextRe_);
        std::swap(combinedIm_, nextIm_);
        combinedPartitions_ = nextPartitions_;
    }
}

} // namespace dsp
