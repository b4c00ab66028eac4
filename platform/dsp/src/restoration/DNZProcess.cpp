/*
 * Splits each frame's spectrum into fixed templates taken from a channel's noise print and free
 * templates learned from the stream, then turns the print's share of each bin into a gain that
 * removes it. Configure turns the record into settings, templates and the synthesis window, and
 * has to run before frames are processed. For each frame, ProcessFrame analyses the input,
 * Decompose fits the activations, LearnFreeTemplates adapts the free rows and ComputeGains derives
 * the gains, in that order because they share model_ and ratio_. The members named "sound" hold
 * the print, which is the part taken out.
 */
#include "dsp/restoration/DNZProcess.h"

#include <algorithm>
#include <cmath>

namespace dsp::dnz {

namespace {

constexpr int kDefaultRate = 44100;

// std::clamp passes a NaN through, so non-finite parameters have to be replaced before they are
// clamped.
float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

DNZProcess::DNZProcess() = default;
DNZProcess::~DNZProcess() = default;

// Keeps a pointer to the record, which must outlive its use here. Resume comes after Configure
// because the reset works on buffers that Configure sizes.
void DNZProcess::InitAsSingleChannel(const DNZNONOISE& record, int channel) {
    record_ = &record;
    channel_ = channel;
    Configure();
    Resume();
}

// Unlike InitAsSingleChannel this does not call Resume, so a running stream keeps its frames, and
// its learned templates too unless Configure finds a new layout.
void DNZProcess::SetParamFromMultiChannelParam(DNZNONOISE& record, int channel) {
    record_ = &record;
    channel_ = channel;
    Configure();
}

void DNZProcess::ParameterChanged() { Configure(); }

void DNZProcess::Resume() {
    ClearFrames();
    ResetModel();
}

void DNZProcess::Configure() {
    if (!record_) return;
    const DNZNONOISE& r = *record_;
    const int size = FrameSizeOf(r);
    if (!frame_.Init(size)) return; // keeps the previous size
    const int hop = HopOf(r, size);
    // Compared before SetFrame, while the getters still report the old layout.
    const bool reframed = size != GetFrameSize() || hop != GetHop();
    SetFrame(size, hop);
    bins_ = BinsOf(size);
    const auto bins = static_cast<std::size_t>(bins_);

    Settings s;
    s.power = PowerOf(r);
    s.emphasis = std::clamp(FiniteOr(r.Emphasis, 1.0f), 0.0f, 100.0f);
    // Sparsity 0 gives a factor of 1, 10 gives 0.5 and 100 gives about 0.09; Decompose multiplies
    // the free activations by it in each iteration.
    s.shrink = 1.0f / (1.0f + std::clamp(FiniteOr(r.Sparsity, 0.0f), 0.0f, 100.0f) / 10.0f);
    s.binary = std::clamp(FiniteOr(r.BinaryMask, 0.0f), 0.0f, 100.0f) / 100.0f;
    s.iterations = IterationCountOf(r.Iterations);
    s.wiener = r.Wienerize != 0;
    s.suppression = r.Suppression != 0;
    s.clean = r.CleanMusicalNoise != 0;
    s.noiseOnly = r.OutputNoiseOnly != 0;
    settings_ = s;

    // The channel's print, when it is one for this frame size.
    int sound = 0;
    const std::int64_t length = r.noiseLength;
    // The channel index is checked before it is used, and the array must hold the whole length, so
    // the copy below stays in bounds. With 2049 bins, a length of 20490 makes 10 templates; a
    // length that is no multiple of the bins is ignored.
    if (r.hasNoisePrint && channel_ >= 0 && channel_ < std::min<int>(r.channelCount, kMaxChannels) && length > 0 &&
        length % bins_ == 0 && length / bins_ <= kMaxTemplates && r.channels[channel_].Size() >= length)
        sound = static_cast<int>(length / bins_);
    const int free = sound > 0 ? TemplateCountOf(r.NumBasis) : 0;
    const bool recounted = sound != soundTemplates_ || free != freeTemplates_;
    const auto total = static_cast<std::size_t>(sound + free);
    templates_.resize(total * bins);
    int kept = 0;
    for (int j = 0; j < sound; ++j) {
        const float* from = r.channels[channel_].data + static_cast<std::ptrdiff_t>(j) * bins_;
        // Rows are packed by the count kept so far, so the next row overwrites one that turned out
        // empty.
        float* to = &templates_[static_cast<std::size_t>(kept) * bins];
        for (std::size_t k = 0; k < bins; ++k) to[k] = std::isfinite(from[k]) && from[k] > 0.0f ? from[k] : 0.0f;
        if (NormaliseRow(to, bins_) > 0.0f) ++kept; // an empty template explains nothing
    }
    soundTemplates_ = kept;
    // Without a usable print there is nothing to separate from, so the free templates are dropped
    // as well and ProcessFrame passes the input through.
    freeTemplates_ = kept > 0 ? free : 0;
    templates_.resize(static_cast<std::size_t>(soundTemplates_ + freeTemplates_) * bins);
    numerator_.resize(static_cast<std::size_t>(freeTemplates_) * bins);
    denominator_.resize(static_cast<std::size_t>(freeTemplates_));
    h_.resize(static_cast<std::size_t>(soundTemplates_ + freeTemplates_));
    previousH_.resize(h_.size());
    spectrum_.assign(bins, 0.0f);
    model_.assign(bins, 0.0f);
    ratio_.assign(bins, 0.0f);
    // Resized rather than assigned, so that a parameter change in mid-stream does not jump the
    // gains back to 1; the three buffers above are scratch that is filled anew for each fit.
    gain_.resize(bins, 1.0f);
    smoothed_.resize(bins, 1.0f);
    const int rate = GetSampleRate() > 0 ? GetSampleRate() : kDefaultRate;
    // Decay per hop: after kLearningSeconds of audio, a frame's weight in the free templates has
    // fallen to 1/e.
    forget_ = static_cast<float>(std::exp(-static_cast<double>(hop) / (kLearningSeconds * rate)));

    // Synthesis: the window over the sum of the squared windows of all frames
    // that cover a sample, so that the frames add back to the input exactly
    // whatever the hop.
    synthesis_.assign(static_cast<std::size_t>(size), 0.0f);
    const std::vector<float>& w = frame_.Window();
    std::vector<double> covering(static_cast<std::size_t>(hop), 0.0);
    // Samples that share a remainder modulo the hop are covered together: with size 4096 and hop
    // 1024, the squares at 5, 1029, 2053 and 3077 add into one sum.
    for (int i = 0; i < size; ++i) covering[static_cast<std::size_t>(i % hop)] += static_cast<double>(w[i]) * w[i];
    for (int i = 0; i < size; ++i) {
        const double sum = covering[static_cast<std::size_t>(i % hop)];
        synthesis_[static_cast<std::size_t>(i)] = sum > 1e-9 ? static_cast<float>(w[i] / sum) : 0.0f;
    }
    // Last, because it fills the buffers sized above. Other parameter changes keep what the free
    // templates have learned.
    if (reframed || recounted) ResetModel();
}

// Leaves the print's templates alone. Activations of zero make the next Decompose start from an
// even split.
void DNZProcess::ResetModel() {
    const auto bins = static_cast<std::size_t>(bins_);
    // Free templates start as gently different broad spectra (a fixed
    // pseudo-random draw, so every run sounds the same).
    std::uint32_t seed = 12345u;
    for (int j = 0; j < freeTemplates_; ++j) {
        float* row = &templates_[static_cast<std::size_t>(soundTemplates_ + j) * bins];
        for (std::size_t k = 0; k < bins; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed divided by 2^24 spread the values between 0.5 and 1.5.
            // The rows have to differ, since identical ones would receive identical updates and
            // stay the same.
            row[k] = 0.5f + static_cast<float>(seed >> 8) / 16777216.0f;
        }
        NormaliseRow(row, bins_);
    }
    std::fill(numerator_.begin(), numerator_.end(), 0.0f);
    std::fill(denominator_.begin(), denominator_.end(), 0.0f);
    std::fill(h_.begin(), h_.end(), 0.0f);
    std::fill(gain_.begin(), gain_.end(), 1.0f);
    std::fill(smoothed_.begin(), smoothed_.end(), 1.0f);
}

// Works in place: takes the input frame and leaves the part to be overlap-added.
void DNZProcess::ProcessFrame(double* frame) {
    const int n = GetFrameSize();
    const int hop = GetHop();
    if (soundTemplates_ == 0) {
        // Nothing to remove: each input sample leaves once, through the
        // oldest hop of the frame that holds it there.
        const double keep = settings_.noiseOnly ? 0.0 : 1.0;
        for (int i = 0; i < n; ++i) frame[i] = i < hop ? frame[i] * keep : 0.0;
        return;
    }
    frame_.Analyse(frame, settings_.power, spectrum_.data());
    double energy = 0.0;
    for (float v : spectrum_) energy += v;
    // A silent frame skips the fit and the learning, so silence does not wear down the learned
    // templates or the activations.
    if (energy > 0.0) {
        Decompose(spectrum_.data());
        LearnFreeTemplates();
        ComputeGains(spectrum_.data());
    } else {
        std::fill(gain_.begin(), gain_.end(), 1.0f);
    }
    std::vector<float>& re = frame_.Re();
    std::vector<float>& im = frame_.Im();
    for (int k = 0; k < n; ++k) {
        // The upper half mirrors the lower: with n = 8 and 5 bins, k = 5 uses bin 3 and k = 7 uses
        // bin 1. Equal gains on mirrored bins keep the inverse transform real.
        const int bin = k < bins_ ? k : n - k;
        const float g = gain_[static_cast<std::size_t>(bin)];
        // The complement of the gain, so the noise-only output and the normal one add up to the
        // input.
        const float applied = settings_.noiseOnly ? 1.0f - g : g;
        re[static_cast<std::size_t>(k)] *= applied;
        im[static_cast<std::size_t>(k)] *= applied;
    }
    frame_.Inverse();
    const auto inverseN = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        frame[i] = static_cast<double>(re[static_cast<std::size_t>(i)] * inverseN * synthesis_[static_cast<std::size_t>(i)]);
}

// Multiplicative updates of the activations, the templates held; each
// template sums to 1, so the update's denominator is 1 (plus the shrink of
// the free ones).
void DNZProcess::Decompose(const float* v) {
    const int K = soundTemplates_ + freeTemplates_;
    const auto bins = static_cast<std::size_t>(bins_);
    double sum = 0.0;
    for (std::size_t k = 0; k < bins; ++k) sum += v[k];
    // As each template sums to 1, this makes the model's total equal the spectrum's: a sum of 40
    // over 20 templates starts each at 2. K is above zero because ProcessFrame returns early
    // without print templates.
    const float start = static_cast<float>(sum / K);
    const float floor = start * 1e-6f;
    for (int j = 0; j < K; ++j) {
        float& h = h_[static_cast<std::size_t>(j)];
        // A multiplicative update can never lift an activation off zero, so each is held at a
        // millionth of the even share or more, letting a template come back when its sound does.
        h = h > 0.0f && std::isfinite(h) ? std::max(h, floor) : start;
    }
    lastIterations_ = 0;
    for (int it = 0; it < settings_.iterations; ++it) {
        std::fill(model_.begin(), model_.end(), kModelFloor);
        for (int j = 0; j < K; ++j) AddScaled(model_.data(), &templates_[static_cast<std::size_t>(j) * bins], h_[static_cast<std::size_t>(j)], bins_);
        for (std::size_t k = 0; k < bins; ++k) ratio_[k] = v[k] / model_[k];
        double changed = 0.0;
        double total = 0.0;
        // All activations are updated from the same ratio_, so the order of the templates does not
        // matter.
        for (int j = 0; j < K; ++j) {
            float& h = h_[static_cast<std::size_t>(j)];
            const float before = h;
            h *= Dot(&templates_[static_cast<std::size_t>(j) * bins], ratio_.data(), bins_);
            if (j >= soundTemplates_) h *= settings_.shrink;
            changed += std::fabs(h - before);
            total += before;
        }
        ++lastIterations_;
        if (changed <= kSettled * total) break;
    }
    // The loop changed the activations after its last model, so the model and ratio are built once
    // more.
    std::fill(model_.begin(), model_.end(), kModelFloor);
    for (int j = 0; j < K; ++j) AddScaled(model_.data(), &templates_[static_cast<std::size_t>(j) * bins], h_[static_cast<std::size_t>(j)], bins_);
    for (std::size_t k = 0; k < bins; ++k) ratio_[k] = v[k] / model_[k];
}

// One online update of the free templates from the frame's fit: each becomes
// the forgetting average of the parts of the frames it was given (its
// activation times its template times the fit's ratio), which keeps every
// template the weighted mean of what it explained.
void DNZProcess::LearnFreeTemplates() {
    const auto bins = static_cast<std::size_t>(bins_);
    for (int f = 0; f < freeTemplates_; ++f) {
        const float h = h_[static_cast<std::size_t>(soundTemplates_ + f)];
        float* num = &numerator_[static_cast<std::size_t>(f) * bins];
        float& den = denominator_[static_cast<std::size_t>(f)];
        float* w = &templates_[static_cast<std::size_t>(soundTemplates_ + f) * bins];
        den = forget_ * den + h;
        // A template that has not been activated since the reset keeps its starting shape.
        if (!(den > 0.0f)) continue;
        for (std::size_t k = 0; k < bins; ++k) {
            // Reads the old template before the next line replaces it. The numerator stays
            // unnormalised so that past frames keep their weight: with a decay of 0.9, 2.0 and a
            // new part of 0.5 become 2.3.
            num[k] = forget_ * num[k] + h * w[k] * ratio_[k];
            w[k] = num[k];
        }
        // A row that has lost all its content restarts flat with no history, since an all-zero
        // template could never grow again.
        if (NormaliseRow(w, bins_) == 0.0f) {
            std::fill(w, w + bins, 1.0f / static_cast<float>(bins));
            std::fill(num, num + bins, 0.0f);
            den = 0.0f;
        }
    }
}

// Must run after LearnFreeTemplates, because it reuses ratio_ to add up the print's part and so
// destroys the fit's ratio.
void DNZProcess::ComputeGains(const float* v) {
    const auto bins = static_cast<std::size_t>(bins_);
    const Settings& s = settings_;
    const float inversePower = 1.0f / s.power;
    // The sound part, into model_; the rest of the model follows from the fit.
    std::fill(ratio_.begin(), ratio_.end(), 0.0f);
    for (int j = 0; j < soundTemplates_; ++j)
        AddScaled(ratio_.data(), &templates_[static_cast<std::size_t>(j) * bins], h_[static_cast<std::size_t>(j)], bins_);
    for (std::size_t k = 0; k < bins; ++k) {
        const float sound = ratio_[k];
        const float free = std::max(model_[k] - kModelFloor - sound, 0.0f);
        // Energy that no template explains counts with the part to keep, so unfamiliar sound is
        // not removed.
        const float unexplained = std::max(v[k] - model_[k], 0.0f);
        float S = s.emphasis * sound;
        float O = free + unexplained;
        if (s.power != 1.0f) {
            S = std::pow(S, inversePower);
            O = std::pow(O, inversePower);
        }
        float m = 0.0f;
        // With power 2, S = 9 and O = 16 become 3 and 4: the Wiener share is 9/25 = 0.36 and the
        // gain 0.64, while the plain share is 3/7, about 0.43. If both are zero the share is 0 and
        // the bin passes.
        if (s.wiener) {
            const float S2 = S * S;
            const float denominator = S2 + O * O;
            m = denominator > 0.0f ? S2 / denominator : 0.0f;
        } else {
            const float denominator = S + O;
            m = denominator > 0.0f ? S / denominator : 0.0f;
        }
        // Pulls the share towards a hard 0 or 1: at half strength 0.8 becomes 0.9, and a share of
        // exactly 0.5 is pulled towards 0.
        if (s.binary > 0.0f) m = (1.0f - s.binary) * m + s.binary * (m > 0.5f ? 1.0f : 0.0f);
        float g = std::clamp(1.0f - m, 0.0f, 1.0f);
        if (s.suppression) g *= g;
        gain_[k] = g;
    }
    if (!s.clean) return;
    // Musical noise: isolated bins that flicker between kept and removed.
    // Average over three bins and follow the previous frame halfway.
    float previous = gain_[0];
    for (std::size_t k = 0; k < bins; ++k) {
        // The end bins count themselves twice in place of the missing neighbour. A lone 0 between
        // two 1s averages to 0.67 and, after a previous value of 1, comes out at 0.83.
        const float next = k + 1 < bins ? gain_[k + 1] : gain_[k];
        const float here = gain_[k];
        const float averaged = (previous + here + next) / 3.0f;
        previous = here;
        smoothed_[k] = 0.5f * smoothed_[k] + 0.5f * averaged;
    }
    std::copy(smoothed_.begin(), smoothed_.end(), gain_.begin());
}

} // namespace dsp::dnz
