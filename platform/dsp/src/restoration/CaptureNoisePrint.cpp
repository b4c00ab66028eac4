/*
 * Learns a noise print from audio and writes it into the caller's record. Analyze gathers samples
 * into half-overlapping frames; a full frame is windowed, transformed two channels at a time and
 * added to running sums per bin. When a call has completed at least one frame, WriteRecord turns
 * the sums into a mean level with a lower and an upper bound per bin. The sums run until Reset, so
 * a later write covers all the audio since then.
 */
#include "dsp/restoration/CaptureNoisePrint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::nonoise {

namespace {

// The log power of silent bins is counted from here (-300 dB) rather than from -inf.
constexpr double kPowerFloor = 1e-30;

// A single NaN or infinity would otherwise stay in the running sums until Reset.
float Finite(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

} // namespace

// One channel's partly filled frame and its totals; the fill position is shared by all channels
// and kept in filled_.
struct CaptureNoisePrint::Channel {
    std::vector<float> input;       // the frame being filled
    std::vector<double> sumPower;   // per bin, over frames
    std::vector<double> sumLevel;   // natural log of the power
    std::vector<double> sumLevelSq; // its square
    double sumSquares = 0.0;        // every sample fed
    long samples = 0;

    Channel(int fftSize, int bins)
        : input(static_cast<std::size_t>(fftSize), 0.0f), sumPower(static_cast<std::size_t>(bins), 0.0),
          sumLevel(static_cast<std::size_t>(bins), 0.0), sumLevelSq(static_cast<std::size_t>(bins), 0.0) {}

    void Clear() {
        std::fill(input.begin(), input.end(), 0.0f);
        std::fill(sumPower.begin(), sumPower.end(), 0.0);
        std::fill(sumLevel.begin(), sumLevel.end(), 0.0);
        std::fill(sumLevelSq.begin(), sumLevelSq.end(), 0.0);
        sumSquares = 0.0;
        samples = 0;
    }

    // The floor applies to the logarithm only, so silence adds nothing to the power sum and the
    // logs stay finite.
    void Accumulate(int bin, double power) {
        const double level = std::log(std::max(power, kPowerFloor));
        sumPower[static_cast<std::size_t>(bin)] += power;
        sumLevel[static_cast<std::size_t>(bin)] += level;
        sumLevelSq[static_cast<std::size_t>(bin)] += level * level;
    }
};

CaptureNoisePrint::CaptureNoisePrint(const NONOISE& record)
    // The record is the caller's mutable noise record; the analyzer writes
    // only the captured print into it.
    : record_(const_cast<NONOISE*>(&record)) {
    if (record.allocatedFFTSize < 1 || record.allocatedChannels < 1 || !record.tableA || !record.tableB ||
        !record.tableC)
        return; // nothing to capture into: the analyzer stays inert
    if (!fft_.Init(record.allocatedFFTSize)) return;
    fftSize_ = record.allocatedFFTSize;
    channels_ = record.allocatedChannels;
    // The lower limit keeps the hop at 1 for an FFT size of 1, where half would be 0 and the frame
    // would never empty.
    hop_ = std::max(fftSize_ / 2, 1);
    bins_ = fftSize_ / 2 + 1;
    const auto n = static_cast<std::size_t>(fftSize_);
    window_.resize(n);
    re_.resize(n);
    im_.resize(n);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Periodic Hann, so that overlapping frames at half the size sum flat.
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        windowSum += window_[i];
    }
    // The window sums to half its length, so a size of 1024 gives 2 / 512. With an unscaled
    // transform, a sine of amplitude 1 centred on a bin then reads 1. For a size of 1 the window
    // is all zero and so is the scale.
    amplitudeScale_ = windowSum > 0.0 ? 2.0 / windowSum : 0.0;
    for (int c = 0; c < channels_; ++c) state_.push_back(std::make_unique<Channel>(fftSize_, bins_));
}

CaptureNoisePrint::~CaptureNoisePrint() = default;

// The record keeps its last print until another frame is complete.
void CaptureNoisePrint::Reset() {
    for (auto& channel : state_) channel->Clear();
    filled_ = 0;
    frameCount_ = 0;
}

void CaptureNoisePrint::Analyze(const float* const* channels, int frames) {
    if (fftSize_ < 1 || frames <= 0) return;
    const long before = frameCount_;
    int offset = 0;
    while (offset < frames) {
        const int take = std::min(frames - offset, fftSize_ - filled_);
        for (int c = 0; c < channels_; ++c) {
            Channel& channel = *state_[static_cast<std::size_t>(c)];
            // A missing channel counts as silence, so all channels stay in step with the shared
            // filled_.
            const float* in = channels ? channels[c] : nullptr;
            float* to = channel.input.data() + filled_;
            double squares = 0.0;
            for (int i = 0; i < take; ++i) {
                const float x = in ? Finite(in[offset + i]) : 0.0f;
                to[i] = x;
                squares += static_cast<double>(x) * x;
            }
            // Summed as samples arrive, so the overlap doesn't count them twice, and those of an
            // unfinished frame are included.
            channel.sumSquares += squares;
            channel.samples += take;
        }
        offset += take;
        filled_ += take;
        if (filled_ == fftSize_) {
            AnalyzeFrame();
            // The end of the frame becomes the start of the next. At size 1024 the first frame is
            // complete after 1024 samples and later ones after 512 more each.
            for (auto& channel : state_)
                std::copy(channel->input.begin() + hop_, channel->input.end(), channel->input.begin());
            filled_ = fftSize_ - hop_;
        }
    }
    // Once per call, however many frames it completed, since the sums already hold them all.
    if (frameCount_ != before) WriteRecord();
}

// With an odd number of channels the last one is transformed alone, with zeros as the imaginary
// part.
void CaptureNoisePrint::AnalyzeFrame() {
    for (int c = 0; c < channels_; c += 2) {
        Channel* second = c + 1 < channels_ ? state_[static_cast<std::size_t>(c) + 1].get() : nullptr;
        AccumulatePair(*state_[static_cast<std::size_t>(c)], second);
    }
    ++frameCount_;
}

// Two real signals share one complex transform, as its real and imaginary parts, and are separated
// afterwards by symmetry.
void CaptureNoisePrint::AccumulatePair(Channel& first, Channel* second) {
    const int n = fftSize_;
    for (int i = 0; i < n; ++i) {
        const auto s = static_cast<std::size_t>(i);
        re_[s] = window_[s] * first.input[s];
        im_[s] = second ? window_[s] * second->input[s] : 0.0;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT::kForward);
    // Z = X1 + i X2 for real x1, x2: X1[k] = (Z[k] + conj Z[N-k]) / 2 and
    // X2[k] = (Z[k] - conj Z[N-k]) / 2i.
    const double scale = 0.25 * amplitudeScale_ * amplitudeScale_;
    for (int k = 0; k < bins_; ++k) {
        const auto a = static_cast<std::size_t>(k);
        // The modulo maps bin 0 to itself; n - 0 would lie past the end.
        const auto b = static_cast<std::size_t>((n - k) % n);
        const double firstRe = re_[a] + re_[b];
        const double firstIm = im_[a] - im_[b];
        first.Accumulate(k, scale * (firstRe * firstRe + firstIm * firstIm));
        if (second) {
            const double secondRe = im_[a] + im_[b];
            // Dividing by i swaps the parts: the real part comes from the imaginary sum, the
            // imaginary part from the negated real difference.
            const double secondIm = re_[b] - re_[a];
            second->Accumulate(k, scale * (secondRe * secondRe + secondIm * secondIm));
        }
    }
}

// The caller may reallocate the record between calls. While its sizes differ or a table is missing
// nothing is written, but the sums keep growing.
bool CaptureNoisePrint::RecordMatches() const {
    return record_->allocatedFFTSize == fftSize_ && record_->allocatedChannels == channels_ && record_->tableA &&
           record_->tableB && record_->tableC && record_->capturedFrames && record_->printLevel;
}

void CaptureNoisePrint::WriteRecord() const {
    if (frameCount_ < 1 || !RecordMatches()) return;
    const double frames = static_cast<double>(frameCount_);
    for (int c = 0; c < channels_; ++c) {
        const Channel& channel = *state_[static_cast<std::size_t>(c)];
        double* tableA = record_->tableA[c];
        double* tableB = record_->tableB[c];
        double* tableC = record_->tableC[c];
        for (int k = 0; k < bins_; ++k) {
            const auto s = static_cast<std::size_t>(k);
            const double level = std::sqrt(channel.sumPower[s] / frames);
            // One standard deviation of the log power, as an amplitude
            // factor: 10^(s_dB / 20) = e^(s_ln / 2).
            const double meanLog = channel.sumLevel[s] / frames;
            // Mean of the squares less the square of the mean. Rounding can take this slightly
            // below zero for a steady bin, and the root would then be NaN.
            const double deviation = std::sqrt(std::max(channel.sumLevelSq[s] / frames - meanLog * meanLog, 0.0));
            // A deviation of 2 gives a factor of about 2.72, so a level of 0.01 gets the bounds
            // 0.0037 and 0.027. After a single frame the deviation is 0, or nearly so, and the
            // three tables agree.
            const double spread = std::exp(0.5 * deviation);
            tableA[k] = level;
            tableB[k] = level / spread;
            tableC[k] = level * spread;
        }
        // The upper half mirrors the lower, as in the spectrum of a real signal. At size 8, bins
        // 5, 6 and 7 copy 3, 2 and 1.
        for (int k = bins_; k < fftSize_; ++k) {
            tableA[k] = tableA[fftSize_ - k];
            tableB[k] = tableB[fftSize_ - k];
            tableC[k] = tableC[fftSize_ - k];
        }
        record_->capturedFrames[c] = frames;
        record_->printLevel[c] = channel.samples > 0 ? std::sqrt(channel.sumSquares / static_cast<double>(channel.samples)) : 0.0;
    }
}

} // namespace dsp::nonoise
