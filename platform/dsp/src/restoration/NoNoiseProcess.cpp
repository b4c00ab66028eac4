#include "dsp/restoration/NoNoiseProcess.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/restoration/GainSmoothing.h"

namespace dsp::nonoise {

namespace {

// The kernel's reading of the defaults, for values that are not finite.
constexpr double kDefaultLevelPercent = 65.0;
constexpr double kDefaultDepthDb = 40.0;
constexpr double kDefaultSmoothing = 1.0;
constexpr double kMaxDepthDb = 150.0;
constexpr double kMaxOverSubtractionDb = 30.0;
// Threshold positions beyond these mean nothing on the curve and would only
// push the threshold towards infinity.
constexpr double kLowestPosition = -4.0;
constexpr double kHighestPosition = 4.0;

} // namespace

NoNoiseProcess::NoNoiseProcess() = default;
NoNoiseProcess::~NoNoiseProcess() = default;

void NoNoiseProcess::InitAsSingleChannel(const NONOISE& record, int channel) {
    record_ = &record;
    channel_ = channel;
    Resize();
    Resume();
}

void NoNoiseProcess::SetParamFromMultiChannelParam(NONOISE& record, int channel) {
    record_ = &record;
    channel_ = channel;
    Resize();
}

void NoNoiseProcess::ParameterChanged() { Resize(); }

void NoNoiseProcess::Resume() {
    ClearFrames();
    std::fill(gain_.begin(), gain_.end(), 1.0);
}

void NoNoiseProcess::Resize() {
    if (!record_) return;
    const int n = std::max<int>(record_->fftSize, kMinFFTSize);
    if (n == GetFrameSize()) return;
    if (!fft_.Init(n)) return; // keeps the previous size
    const int hop = std::max(n / kHopDivisor, 1);
    SetFrame(n, hop);
    const auto size = static_cast<std::size_t>(n);
    re_.assign(size, 0.0);
    im_.assign(size, 0.0);
    rawGain_.assign(size / 2 + 1, 1.0);
    gain_.assign(size / 2 + 1, 1.0);
    const double sum = PeriodicHann(window_, n);
    double squares = 0.0;
    for (double w : window_) squares += w * w;
    // A sine of amplitude a on a bin reads a, as in the captured print.
    amplitudeScale_ = 2.0 / sum;
    // The squared windows of the frames covering a sample add up to
    // squares / hop on average (exactly, when the hop divides N).
    synthesisScale_ = static_cast<double>(hop) / (squares * static_cast<double>(n));
}

bool NoNoiseProcess::HasPrint() const {
    const NONOISE* r = record_;
    return r && r->hasNoisePrint && r->tableA && r->tableB && r->tableC && r->curveTable && channel_ >= 0 &&
           channel_ < r->allocatedChannels && r->allocatedFFTSize == GetFrameSize() && r->tableA[channel_] &&
           r->tableB[channel_] && r->tableC[channel_];
}

NoNoiseProcess::Settings NoNoiseProcess::ReadSettings() const {
    Settings s;
    const double level = std::clamp(FiniteOr(record_->parameter2, kDefaultLevelPercent), 0.0, 100.0);
    const double depth = std::clamp(FiniteOr(record_->parameter8, kDefaultDepthDb), 0.0, kMaxDepthDb);
    s.floor = std::pow(10.0, -(level / 100.0) * depth / 20.0);
    const double over = std::clamp(FiniteOr(record_->parameter6, 0.0), -kMaxOverSubtractionDb, kMaxOverSubtractionDb);
    s.overSubtraction = std::pow(10.0, over / 20.0);
    const double smoothing =
        std::clamp(FiniteOr(record_->parameter5, kDefaultSmoothing), 0.0, static_cast<double>(kMaxSmoothingBins));
    s.smoothingBins = static_cast<int>(std::lround(smoothing));
    s.timeSmoothing = smoothing / (smoothing + 3.0);
    s.noiseOnly = record_->outputMode == 2;
    return s;
}

void NoNoiseProcess::ComputeGains(const Settings& settings) {
    const int n = GetFrameSize();
    const int half = n / 2;
    const double* a = record_->tableA[channel_];
    const double* b = record_->tableB[channel_];
    const double* c = record_->tableC[channel_];
    const float* curve = record_->curveTable;
    const double offset = FiniteOr(record_->curveOffset, 1.0);
    for (int k = 0; k <= half; ++k) {
        // The curve table holds bins 1 .. half - 1; the ends take their neighbours'.
        const int curveBin = std::clamp(k, 1, std::max(half - 1, 1));
        const double t = std::clamp(FiniteOr(curve[curveBin] + offset, 0.0), kLowestPosition, kHighestPosition);
        const double sign = t > 0.0 ? 1.0 : (t < 0.0 ? -1.0 : 0.0);
        double v = sign * t * t * (4.0 * a[k] - c[k] - 3.0 * b[k]) + t * (2.0 * c[k] - 4.0 * a[k] + 2.0 * b[k]) + b[k];
        v = std::isfinite(v) ? std::max(v, 0.0) * settings.overSubtraction : 0.0;
        const auto s = static_cast<std::size_t>(k);
        const double re = re_[s] * amplitudeScale_;
        const double im = im_[s] * amplitudeScale_;
        const double power = re * re + im * im;
        const double g = power > 0.0 ? std::sqrt(std::max(1.0 - v * v / power, 0.0)) : 0.0;
        rawGain_[s] = std::max(g, settings.floor);
    }
    // Averaging over neighbouring bins and frames keeps isolated bins from
    // flickering through the floor (musical noise).
    SmoothGains(rawGain_, gain_, half, settings.smoothingBins, settings.timeSmoothing);
}

void NoNoiseProcess::ProcessFrame(double* frame) {
    const int n = GetFrameSize();
    const auto size = static_cast<std::size_t>(n);
    const bool print = HasPrint();
    const bool noiseOnly = record_ && record_->outputMode == 2;
    if (!print) {
        // Nothing to remove: the windows alone, which reconstruct the input.
        const double scale = noiseOnly ? 0.0 : synthesisScale_ * static_cast<double>(n);
        for (std::size_t i = 0; i < size; ++i) frame[i] *= window_[i] * window_[i] * scale;
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        re_[i] = frame[i] * window_[i];
        im_[i] = 0.0;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT::kForward);
    const Settings settings = ReadSettings();
    ComputeGains(settings);
    const int half = n / 2;
    for (int k = 0; k < n; ++k) {
        const int bin = k <= half ? k : n - k;
        const double g = gain_[static_cast<std::size_t>(bin)];
        const double applied = settings.noiseOnly ? 1.0 - g : g;
        re_[static_cast<std::size_t>(k)] *= applied;
        im_[static_cast<std::size_t>(k)] *= applied;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT::kInverse);
    for (std::size_t i = 0; i < size; ++i) frame[i] = re_[i] * window_[i] * synthesisScale_;
}

} // namespace dsp::nonoise
