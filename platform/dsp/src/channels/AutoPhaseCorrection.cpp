#include "dsp/channels/AutoPhaseCorrection.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/core/FiniteSamples.h"

namespace dsp {

namespace {

constexpr std::array<ParameterBounds, AutoPhaseCorrection::kParameterCount> kBounds = {{
    {0, 1, 0},       // Global Time Shift
    {0, 1, 0},       // Lock
    {0, 1, 1},       // Frequency Scale
    {0, 3, 0},       // Range Index
    {64, 8192, 256}, // Analysis Size
    {1, 3, 2},       // Channel
    {0.1f, 1000, 3}, // Time Resolution, ms
    {0, 1, 1},       // Responsiveness
    {-AutoPhaseCorrection::kMaxManualShiftUs, AutoPhaseCorrection::kMaxManualShiftUs, 0},
    {-AutoPhaseCorrection::kMaxManualShiftUs, AutoPhaseCorrection::kMaxManualShiftUs, 0},
    {0, 1, 1}, // Auto Align Channels
    {0, 1, 0}, // Auto Center Panning
    {0, 1, 0}, // Is Processing
}};

constexpr double kRangeMs[4] = {1.0, 2.0, 3.0, AutoPhaseCorrection::kMaxAutomaticLagMs};

// Below this correlation at the measured lag, the channels have too little in
// common for the lag or the polarity to mean anything, and the estimate is kept.
constexpr double kMinConfidence = 0.3;
// Below this coherence the peak is one of the chance maxima that unrelated
// stretches of the two channels give (up to about 0.35 on coloured noise);
// one channel delayed gives 0.6 or more, even halfway between two samples.
constexpr double kMinCoherence = 0.45;
// Largest change of a shift per sample: a 1 % speed change while it glides.
constexpr double kShiftGlide = 0.01;
constexpr double kPolarityFadeSeconds = 0.01;
constexpr double kBalanceSeconds = 0.02;

bool On(float value) { return value > 0.5f; }

int Rounded(float value, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(value)), lo, hi); }

} // namespace

struct AutoPhaseCorrection::Settings {
    bool globalShift = false, lock = false, whitened = true, autoAlign = true, autoCenter = false;
    int window = 256;
    int hop = 128;
    int maxLag = 44;
    int channelMode = 2;
    double responsiveness = 1.0;
    double manual[2] = {0.0, 0.0}; // samples
    // Targets the applied state glides to.
    double shift[2] = {0.0, 0.0};
    float polarity[2] = {1.0f, 1.0f};
    float gain[2] = {1.0f, 1.0f};
    float polarityStep = 1.0f;
    float gainCoefficient = 1.0f;
};

AutoPhaseCorrection::AutoPhaseCorrection() : parameters_(kBounds), settings_(std::make_unique<Settings>()) {
    SetSampleRate(44100);
}

AutoPhaseCorrection::~AutoPhaseCorrection() = default;

void AutoPhaseCorrection::SetChannels(int channels) { channels_ = std::max(channels, 0); }

void AutoPhaseCorrection::SetSampleRate(int rate) {
    if (rate < 1 || rate > kMaxSampleRate) return;
    sampleRate_ = rate;
    // Room for the largest manual shift plus the largest automatic lag either
    // way, and the interpolation's neighbours.
    const double reach = rate * (kMaxManualShiftUs / 1e6 + kMaxAutomaticLagMs / 1e3);
    latency_ = static_cast<int>(std::ceil(reach)) + 2;
    for (auto& line : lines_) line.SetCapacity(2 * latency_);
    ApplyParameters();
    ClearState();
}

void AutoPhaseCorrection::SetParameter(long index, float value) {
    if (index == kIsProcessing) return;
    parameters_.Set(index, value);
}

float AutoPhaseCorrection::GetParameter(long index) const {
    if (index == kIsProcessing) return resumed_.load(std::memory_order_acquire) ? 1.0f : 0.0f;
    return parameters_.Get(index);
}

void AutoPhaseCorrection::GetBounds(long index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

void AutoPhaseCorrection::ApplyParameters() {
    parameters_.Acknowledge();
    Settings& s = *settings_;
    const double rate = sampleRate_;
    s.globalShift = On(parameters_.Get(kGlobalTimeShift));
    s.lock = On(parameters_.Get(kLock));
    s.whitened = On(parameters_.Get(kFrequencyScale));
    s.autoAlign = On(parameters_.Get(kAutoAlignChannels));
    s.autoCenter = On(parameters_.Get(kAutoCenterPanning));
    s.window = ChannelLagEstimator::WindowFor(parameters_.Get(kAnalysisSize));
    const double rangeMs = kRangeMs[Rounded(parameters_.Get(kRangeIndex), 0, 3)];
    s.maxLag = std::min(static_cast<int>(std::lround(rangeMs / 1000.0 * rate)), s.window / 2);
    s.channelMode = Rounded(parameters_.Get(kChannel), 1, 3);
    // An analysis at least every eighth of its window keeps the cost bounded.
    const double hop = std::lround(parameters_.Get(kTimeResolution) / 1000.0 * rate);
    s.hop = std::max({static_cast<int>(hop), s.window / 8, 1});
    s.responsiveness = parameters_.Get(kResponsiveness);
    for (int c = 0; c < 2; ++c) {
        const float us = parameters_.Get(c == 0 ? kLeftChannelShift : kRightChannelShift);
        s.manual[c] = s.globalShift ? us / 1e6 * rate : 0.0;
    }
    s.polarityStep = static_cast<float>(1.0 / (kPolarityFadeSeconds * rate));
    s.gainCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (kBalanceSeconds * rate)));
    if (!s.autoAlign) {
        estimated_ = false;
        lag_ = 0.0;
        invert_ = false;
    }
    if (!s.autoCenter) balanceDb_ = 0.0;
    Retarget();
}

void AutoPhaseCorrection::Retarget() {
    Settings& s = *settings_;
    double automatic[2] = {0.0, 0.0};
    float polarity[2] = {1.0f, 1.0f};
    // The second channel is lag_ samples late: delay the first by as much, or
    // bring the second forward, or both halfway.
    switch (s.channelMode) {
    case 1:
        automatic[0] = lag_;
        polarity[0] = invert_ ? -1.0f : 1.0f;
        break;
    case 2:
        automatic[1] = -lag_;
        polarity[1] = invert_ ? -1.0f : 1.0f;
        break;
    default:
        automatic[0] = lag_ / 2;
        automatic[1] = -lag_ / 2;
        polarity[1] = invert_ ? -1.0f : 1.0f;
        break;
    }
    const double reach = latency_ - 2;
    const float balance = static_cast<float>(std::pow(10.0, balanceDb_ / 20.0));
    for (int c = 0; c < 2; ++c) {
        s.shift[c] = std::clamp(s.manual[c] + automatic[c], -reach, reach);
        s.polarity[c] = polarity[c];
    }
    s.gain[0] = balance;
    s.gain[1] = 1.0f / balance;
}

void AutoPhaseCorrection::Analyze() {
    const Settings& s = *settings_;
    if (s.lock || (!s.autoAlign && !s.autoCenter)) return;
    const ChannelLagEstimator::Estimate e = estimator_.Measure(s.window, s.maxLag, s.whitened);
    if (!e.valid) return;
    const double share = std::clamp(s.responsiveness, 0.0, 1.0);
    // A peak on the edge of the range says the channels are further apart
    // than the search reaches, and a weak one is chance: following either
    // would only move the channels further apart.
    const bool trusted =
        !e.atRangeEdge && e.coherence >= kMinCoherence && std::fabs(e.correlation) >= kMinConfidence;
    if (s.autoAlign && trusted) {
        lag_ = estimated_ ? lag_ + share * (e.lag - lag_) : e.lag;
        invert_ = e.correlation < 0.0;
        estimated_ = true;
    }
    if (s.autoCenter) {
        // Each channel takes half the level difference, in opposite directions.
        const double target = std::clamp(5.0 * std::log10(e.energySecond / e.energyFirst), -double(kMaxBalanceDb),
                                         double(kMaxBalanceDb));
        balanceDb_ += share * (target - balanceDb_);
    }
    Retarget();
}

void AutoPhaseCorrection::ClearState() {
    for (auto& line : lines_) line.Clear();
    estimator_.Clear();
    sinceAnalysis_ = 0;
    estimated_ = false;
    lag_ = 0.0;
    invert_ = false;
    balanceDb_ = 0.0;
    Retarget();
    const Settings& s = *settings_;
    for (int c = 0; c < 2; ++c) {
        shift_[c] = s.shift[c];
        polarity_[c] = s.polarity[c];
        gain_[c] = s.gain[c];
    }
}

void AutoPhaseCorrection::ProcessReplacing(float** inputs, float** outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs) return;
    playing_.store(true, std::memory_order_release);
    if (channels_ != 2) {
        for (int c = 0; c < channels_; ++c)
            if (inputs[c] && outputs[c]) CopyFinite(inputs[c], outputs[c], frames);
        return;
    }
    if (!inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    if (parameters_.Changed()) ApplyParameters();
    const Settings& s = *settings_;
    for (int f = 0; f < frames; ++f) {
        const float in[2] = {FiniteOrSilence(inputs[0][f]), FiniteOrSilence(inputs[1][f])};
        estimator_.Push(in[0], in[1]);
        if (++sinceAnalysis_ >= s.hop) {
            sinceAnalysis_ = 0;
            Analyze();
        }
        for (int c = 0; c < 2; ++c) {
            lines_[c].Write(in[c]);
            shift_[c] += std::clamp(s.shift[c] - shift_[c], -kShiftGlide, kShiftGlide);
            polarity_[c] += std::clamp(s.polarity[c] - polarity_[c], -s.polarityStep, s.polarityStep);
            gain_[c] += (s.gain[c] - gain_[c]) * s.gainCoefficient;
            outputs[c][f] = lines_[c].Read(latency_ + shift_[c]) * polarity_[c] * gain_[c];
        }
    }
}

void AutoPhaseCorrection::Suspend() {
    playing_.store(false, std::memory_order_release);
    resumed_.store(false, std::memory_order_release);
}

void AutoPhaseCorrection::Resume() {
    playing_.store(false, std::memory_order_release);
    if (parameters_.Changed()) ApplyParameters();
    ClearState();
    resumed_.store(true, std::memory_order_release);
}

} // namespace dsp
