#include "dsp/restoration/DNZNoisePrint.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace dsp::dnz {

namespace {

// Bin k of a template of `to` bins, from one of `from` bins. Towards a coarser
// frame each new bin takes the largest of the old bins it covers (a tone's
// lobe spans as many bins at either size, so it is wider in frequency in the
// coarser one); towards a finer frame it interpolates between them.
float ResampledBin(const float* src, int from, int to, int k) {
    const double ratio = to > 1 ? static_cast<double>(from - 1) / (to - 1) : 0.0;
    const double x = k * ratio;
    double v = 0.0;
    if (ratio > 1.0) {
        const int first = std::max(static_cast<int>(std::ceil(x - ratio / 2.0)), 0);
        const int last = std::min(static_cast<int>(std::floor(x + ratio / 2.0)), from - 1);
        for (int i = first; i <= last; ++i) v = std::max(v, static_cast<double>(src[i]));
    } else {
        const int i = std::min(static_cast<int>(x), from - 1);
        const int j = std::min(i + 1, from - 1);
        const double f = x - i;
        v = (1.0 - f) * src[i] + f * src[j];
    }
    return std::isfinite(v) && v > 0.0 ? static_cast<float>(v) : 0.0f;
}

} // namespace

DNZNoisePrint::DNZNoisePrint(const DNZNONOISE& record)
    // The record is the caller's mutable one; only the print is written.
    : record_(const_cast<DNZNONOISE*>(&record)) {
    const int size = FrameSizeOf(record);
    if (!frame_.Init(size)) return;
    frameSize_ = size;
    hop_ = HopOf(record, size);
    channels_ = std::clamp<int>(record.channelCount, 0, kMaxChannels);
    power_ = PowerOf(record);
    input_.assign(static_cast<std::size_t>(channels_), std::vector<float>(static_cast<std::size_t>(size), 0.0f));
    spectra_.resize(static_cast<std::size_t>(channels_));
    learned_.resize(static_cast<std::size_t>(channels_));
    spectrum_.resize(static_cast<std::size_t>(BinsOf(size)));
}

DNZNoisePrint::~DNZNoisePrint() = default;

void DNZNoisePrint::Analyze(const float* const* channels, int frames) {
    if (frameSize_ < 1 || channels_ < 1 || frames <= 0 || !channels) return;
    const int bins = BinsOf(frameSize_);
    int added = 0;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            const float x = channels[c] ? channels[c][i] : 0.0f;
            input_[static_cast<std::size_t>(c)][static_cast<std::size_t>(filled_)] = std::isfinite(x) ? x : 0.0f;
        }
        if (++filled_ < frameSize_) continue;
        if (seen_ % skip_ == 0) {
            if (kept_ == kMaxFrames) {
                // Half the frames, kept half as often from now on.
                for (auto& s : spectra_)
                    for (int t = 0; t < kMaxFrames / 2; ++t)
                        std::copy_n(&s[static_cast<std::size_t>(2 * t * bins)], bins, &s[static_cast<std::size_t>(t * bins)]);
                kept_ = kMaxFrames / 2;
                skip_ *= 2;
            }
            if (seen_ % skip_ == 0) {
                for (int c = 0; c < channels_; ++c) Keep(c);
                ++added;
            }
        }
        ++seen_;
        for (auto& in : input_) std::copy(in.begin() + hop_, in.end(), in.begin());
        filled_ = frameSize_ - hop_;
    }
    if (added > 0) Learn(spectra_, kept_, bins);
}

void DNZNoisePrint::Keep(int channel) {
    const int bins = BinsOf(frameSize_);
    auto& s = spectra_[static_cast<std::size_t>(channel)];
    s.resize(static_cast<std::size_t>(kMaxFrames * bins));
    frame_.Analyse(input_[static_cast<std::size_t>(channel)].data(), power_,
                   &s[static_cast<std::size_t>(kept_ * bins)]);
    if (channel == channels_ - 1) ++kept_;
}

void DNZNoisePrint::RecalcNoisePrint() {
    if (frameSize_ < 1) return;
    if (kept_ > 0) {
        Learn(spectra_, kept_, BinsOf(frameSize_));
        return;
    }
    LearnFromRecord();
}

void DNZNoisePrint::Learn(const std::vector<std::vector<float>>& spectra, int count, int bins) {
    const int templates = std::max(TemplateCountOf(record_->NumSoundBasis), 1);
    const int iterations = IterationCountOf(record_->SoundIterations);
    try {
        for (int c = 0; c < channels_; ++c) {
            auto& w = learned_[static_cast<std::size_t>(c)];
            const bool warm = w.size() == static_cast<std::size_t>(templates * bins);
            LearnTemplates(spectra[static_cast<std::size_t>(c)].data(), count, bins, templates, iterations, warm, w);
        }
        Write(bins);
    } catch (const std::exception&) {
        for (auto& a : record_->channels) a.Release();
        record_->noiseLength = 0;
        record_->canRecalcNoisePrint = 0;
    }
}

// The record's templates as spectra: a print of another FFT size is resampled
// along the frequency axis. The templates' own FFT size is the one whose bin
// count divides the noise length, the record's own first, else the largest
// power of two that does.
void DNZNoisePrint::LearnFromRecord() {
    const int bins = BinsOf(frameSize_);
    const std::int64_t length = record_->noiseLength;
    if (length <= 0 || channels_ < 1) return;
    int from = 0;
    if (length % bins == 0 && length / bins <= kMaxTemplates) from = bins;
    for (int size = kMaxFrameSize; from == 0 && size >= kMinFrameSize; size /= 2) {
        const int b = BinsOf(size);
        if (length % b == 0 && length / b <= kMaxTemplates) from = b;
    }
    if (from == 0) return;
    const int count = static_cast<int>(length / from);
    std::vector<std::vector<float>> spectra(static_cast<std::size_t>(channels_),
                                            std::vector<float>(static_cast<std::size_t>(count * bins), 0.0f));
    for (int c = 0; c < channels_; ++c) {
        const Array& a = record_->channels[c];
        if (a.Size() < length) continue;
        for (int t = 0; t < count; ++t) {
            const float* src = a.data + static_cast<std::ptrdiff_t>(t) * from;
            float* dst = &spectra[static_cast<std::size_t>(c)][static_cast<std::size_t>(t * bins)];
            for (int k = 0; k < bins; ++k) dst[k] = ResampledBin(src, from, bins, k);
        }
        learned_[static_cast<std::size_t>(c)].clear();
    }
    Learn(spectra, count, bins);
}

void DNZNoisePrint::Write(int bins) {
    if (FrameSizeOf(*record_) != frameSize_) return; // the record moved on to another size
    const int templates = std::max(TemplateCountOf(record_->NumSoundBasis), 1);
    const std::int32_t length = templates * bins;
    for (int c = 0; c < channels_; ++c) {
        Array& a = record_->channels[c];
        if (a.Size() != length) {
            a.Release();
            a.rows = length;
            a.cols = 1;
            a.Alloc();
        }
        a.rows = length;
        a.cols = 1;
        const auto& w = learned_[static_cast<std::size_t>(c)];
        std::copy_n(w.data(), std::min<std::size_t>(w.size(), static_cast<std::size_t>(length)), a.data);
    }
    record_->noiseLength = length;
    record_->canRecalcNoisePrint = 1;
}

} // namespace dsp::dnz
