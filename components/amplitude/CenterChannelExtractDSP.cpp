#include "components/amplitude/CenterChannelExtractDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/core/FiniteSamples.h"

namespace kwc::components {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kCapacity = CenterChannelExtractDSP::kMaxFFTSize + CenterChannelExtractDSP::kMaxDelaySamples;

// Raising the synthesis window to a higher power for more overlapping frames
// keeps its overlap-add sum flat.
int WindowExponent(int overlays) {
    if (overlays <= 3) return 2;
    if (overlays <= 6) return 3;
    if (overlays <= 9) return 4;
    return 5;
}

bool IsTableSize(int n) {
    const auto& sizes = CenterChannelExtractDSP::kFFTSizes;
    return std::find(sizes.begin(), sizes.end(), n) != sizes.end();
}

// A bin index from a frequency, rounded, kept inside 0..half.
int BinOf(double hz, int fftSize, double sampleRate) {
    const double bin = std::trunc(fftSize * hz / sampleRate + 0.5);
    return static_cast<int>(std::clamp(bin, 0.0, fftSize / 2.0));
}

} // namespace

CenterChannelExtractDSP::CenterChannelExtractDSP() : fft_(new dsp::IppFFT) {
    for (auto* buffer : {&frame1_, &frame2_, &accumulator1_, &accumulator2_}) buffer->Resize(kCapacity);
    for (auto* buffer : {&synthesisWindow_, &analysisWindow_, &inverseAnalysisWindow_}) buffer->Resize(kMaxFFTSize);
    for (auto* buffer : {&re_, &im_, &history_}) buffer->Resize(kMaxFFTSize);
    exponent_.Resize(kMaxFFTSize / 2);
    // Planned here so that switching sizes at a rebuild on the audio thread
    // never reaches the planner.
    for (int n : kFFTSizes) fft_->Prepare(n);
}

CenterChannelExtractDSP::~CenterChannelExtractDSP() = default;

void CenterChannelExtractDSP::ChannelDelays(float delayMs, double sampleRate, int& first, int& second) {
    const double ms = std::clamp(static_cast<double>(delayMs), -double(kMaxDelayMs), double(kMaxDelayMs));
    const double d = sampleRate > 0.0 ? ms / 1000.0 * sampleRate : 0.0;
    first = second = 0;
    if (ms > 0.0)
        second = static_cast<int>(std::min(std::trunc(d + 0.5), double(kMaxDelaySamples)));
    else
        first = static_cast<int>(std::min(std::trunc(0.5 - d), double(kMaxDelaySamples)));
}

int CenterChannelExtractDSP::Latency(int fftSize, int hop, int overlays, float delayMs, double sampleRate) {
    int first = 0, second = 0;
    ChannelDelays(delayMs, sampleRate, first, second);
    const int frames = std::max(overlays, 1);
    const long long span = 1LL * frames * std::clamp(hop, 1, std::max(fftSize / frames, 1));
    return std::max(first, second) + static_cast<int>(2 * (span / 2));
}

double CenterChannelExtractDSP::PhaseDifference(double x1, double y1, double x2, double y2) {
    if ((x2 == 0.0 && y2 == 0.0) || (x1 == 0.0 && y1 == 0.0)) return 0.0;
    double d = std::atan2(y2, x2) - std::atan2(y1, x1);
    if (d < -kPi)
        d += 2.0 * kPi;
    else if (d > kPi)
        d -= 2.0 * kPi;
    return d / (-2.0 * kPi);
}

void CenterChannelExtractDSP::RebuildFrameBuffers(const CenterChannelGeometry& geometry) {
    const int n = IsTableSize(geometry.fftSize) ? geometry.fftSize : 8192;
    const int overlays = std::clamp(geometry.overlays, 3, 12);
    fftSize_ = n;
    windowExponent_ = WindowExponent(overlays);
    hop_ = std::clamp(geometry.hop, 1, n / overlays);
    window_ = 2 * ((overlays * hop_) / 2);
    ChannelDelays(geometry.delayMs, geometry.sampleRate, delay1_, delay2_);
    maxDelay_ = std::max(delay1_, delay2_);
    fft_->Init(n);

    const auto span = static_cast<vec::Length>(window_ + maxDelay_);
    vec::Zero(accumulator1_.data(), span);
    vec::Zero(accumulator2_.data(), span);
    vec::Zero(frame1_.data(), span);
    vec::Zero(frame2_.data(), span);
    vec::Zero(history_.data(), n);
    inputPosition_ = outputPosition_ = 0;
    firstFrame_ = true;

    // Raised cosine to the power E, scaled so that copies one hop apart sum to 1.
    const int w = window_;
    for (int i = 0; i < w; ++i)
        synthesisWindow_[i] =
            static_cast<float>(std::pow(std::cos((double(i) / w + 0.5) * 2.0 * kPi) + 1.0, windowExponent_));
    float sum = 0.0f;
    for (int j = hop_ / 2; j < w; j += hop_) sum += synthesisWindow_[j];
    const float normalize = 1.0f / sum;
    for (int i = 0; i < w; ++i) synthesisWindow_[i] *= normalize;

    fftScale_ = static_cast<float>(1.0 / (n * 0.25));
    decay_ = std::clamp(static_cast<float>(geometry.spectralDecayRate / 100.0), 0.0f, 1.0f);
    oneMinusDecay_ = 1.0f - decay_;

    // 4-term Blackman-Harris; its smallest value (6e-5, at the frame's start)
    // keeps the reciprocal finite.
    for (int i = 0; i < w; ++i) {
        const double x = 2.0 * kPi * i / w;
        const double a = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        analysisWindow_[i] = static_cast<float>(a);
        inverseAnalysisWindow_[i] = 1.0f / analysisWindow_[i];
    }
    FillExponents();
}

// The power that sharpens the phase measure: Phase Discrimination at the low
// end, a tenth of it at the top bin.
void CenterChannelExtractDSP::FillExponents() {
    const int half = fftSize_ / 2;
    for (int k = 0; k < half; ++k) {
        const double x = double(k) / half;
        exponent_[k] = phaseDiscrimination_ * (1.0 - 0.9 * x * x * x);
    }
}

void CenterChannelExtractDSP::UpdateExtractionCoefficients(const CenterChannelCoefficients& c) {
    const float center = std::clamp(c.centerLevelDb, -48.0f, 48.0f);
    const float side = std::clamp(c.sideLevelsDb, -48.0f, 48.0f);
    sideDominant_ = side > center;
    levelGain_ = sideDominant_ ? std::pow(10.0, (center - side) / 20.0) : 1.0 - std::pow(10.0, (side - center) / 20.0);
    centerGain_ = static_cast<float>(std::pow(10.0, center / 20.0));
    sideGain_ = static_cast<float>(std::pow(10.0, side / 20.0));

    const float p = std::clamp(c.panFactor, -1.0f, 1.0f);
    panned_ = p != 0.0f;
    if (!panned_) {
        m11_ = m22_ = 1.0f;
        m12_ = m21_ = 0.0f;
        panNorm_ = 1.0f;
    } else {
        const float magnitude = std::fabs(p);
        m11_ = m22_ = (2.0f - magnitude) / 2.0f;
        m12_ = p / 2.0f;
        m21_ = -p / 2.0f;
        panNorm_ = 1.0f / (1.0f - (1.0f - magnitude / 2.0f) * magnitude);
    }

    const double lo = std::min(c.startHz, c.endHz);
    const double hi = std::max(c.startHz, c.endHz);
    const bool rated = c.sampleRate > 0.0;
    firstBin_ = (lo == 0.0 || !rated) ? 0 : BinOf(lo, fftSize_, c.sampleRate);
    lastBin_ = (hi == 0.0 || !rated) ? fftSize_ / 2 : BinOf(hi, fftSize_, c.sampleRate);

    const double discrimination = std::clamp(c.phaseDiscrimination, 0.0f, 20.0f);
    if (discrimination != phaseDiscrimination_) {
        phaseDiscrimination_ = discrimination;
        FillExponents();
    }
    const float bleedPercent = std::clamp(c.crossoverBleed, 0.0f, 1.0f) * 100.0f;
    bleedFactor_ = std::pow(10.0, bleedPercent / 10.0) * 0.001 * 11.0;
    discriminationLo_ = std::clamp(c.amplitudeDiscrimination, 0.0f, 40.0f);
    discriminationHi_ = discriminationLo_ + std::clamp(c.amplitudeBandwidth, 0.0f, 40.0f);

    const double degrees = std::clamp(c.phaseDegree, -360.0f, 360.0f);
    phaseTurned_ = degrees != 0.0;
    const double turn = 2.0 * kPi * std::fmod(degrees / 360.0 + 1.0, 1.0);
    turnCos_ = std::cos(turn);
    turnSin_ = std::sin(turn);
}

void CenterChannelExtractDSP::ProcessStereoSample(float* out1, float* out2, float in1, float in2) {
    *out1 = accumulator1_[outputPosition_];
    *out2 = accumulator2_[outputPosition_];
    // Until the first frame is out, a fading copy of the dry input lies under
    // it, so the output starts with the signal and crosses over.
    const int fade = window_ - hop_;
    if (firstFrame_ && outputPosition_ < fade) {
        const float angle = static_cast<float>(outputPosition_) * std::numbers::pi_v<float> / static_cast<float>(fade);
        const float g = (std::cos(angle) + 1.0f) * 0.5f;
        accumulator1_[outputPosition_ + hop_] = g * in1;
        accumulator2_[outputPosition_ + hop_] = g * in2;
    }
    ++outputPosition_;
    frame1_[inputPosition_] = in1 * m11_ + in2 * m12_;
    frame2_[inputPosition_] = in1 * m21_ + in2 * m22_;
    if (++inputPosition_ != window_ + maxDelay_) return;
    RunFrame();
    outputPosition_ = 0;
    inputPosition_ = window_ - hop_ + maxDelay_;
}

void CenterChannelExtractDSP::Process(const float* in1, const float* in2, float* out1, float* out2, int frames) {
    for (int f = 0; f < frames; ++f) {
        // Read first: the buffers may be the same. A non-finite sample is
        // silence, or one would fill every bin of the frames it falls in.
        const float a = dsp::FiniteOrSilence(in1[f]), b = dsp::FiniteOrSilence(in2[f]);
        ProcessStereoSample(&out1[f], &out2[f], a, b);
    }
}

void CenterChannelExtractDSP::RunFrame() {
    firstFrame_ = false;
    const int n = fftSize_, w = window_;
    double* re = re_.data();
    double* im = im_.data();
    for (int i = 0; i < w; ++i) {
        re[i] = frame1_[delay1_ + i] * analysisWindow_[i];
        im[i] = frame2_[delay2_ + i] * analysisWindow_[i];
    }
    vec::Zero(re + w, n - w);
    vec::Zero(im + w, n - w);

    fft_->FFT(re, im, dsp::IppFFT::kForward);
    ShapeBins();
    fft_->FFT(re, im, dsp::IppFFT::kInverse);

    // Back to the unwindowed frame, then the part that leaves: the side part,
    // or the input minus it (the centre part), each at its own level.
    const double scale = static_cast<float>(1.0 / n);
    const int kept = w - hop_;
    for (int i = 0; i < w; ++i) {
        double x = re[i] * inverseAnalysisWindow_[i];
        double y = im[i] * inverseAnalysisWindow_[i];
        if (sideDominant_) {
            x = scale * x * sideGain_;
            y = scale * y * sideGain_;
        } else {
            x = (frame1_[delay1_ + i] - scale * x) * centerGain_;
            y = (frame2_[delay2_ + i] - scale * y) * centerGain_;
        }
        if (panned_) {
            const double u = x, v = y;
            x = (m11_ * u - m12_ * v) * panNorm_;
            y = (m22_ * v - m21_ * u) * panNorm_;
        }
        const float outX = static_cast<float>(x * synthesisWindow_[i]);
        const float outY = static_cast<float>(y * synthesisWindow_[i]);
        // Overlap-add while moving the accumulators on by one hop; element
        // i + hop is read before anything writes it.
        if (i < kept) {
            accumulator1_[i] = accumulator1_[i + hop_] + outX;
            accumulator2_[i] = accumulator2_[i + hop_] + outY;
        } else {
            accumulator1_[i] = outX;
            accumulator2_[i] = outY;
        }
    }
    const auto keep = static_cast<std::size_t>(w - hop_ + maxDelay_);
    std::memmove(frame1_.data(), frame1_.data() + hop_, keep * sizeof(float));
    std::memmove(frame2_.data(), frame2_.data() + hop_, keep * sizeof(float));
}

// Per bin, the side share g: near 0 for what is equal in both channels, 1 for
// what differs in level by more than the amplitude window or lies outside the
// frequency range; then limited by the output levels.
void CenterChannelExtractDSP::ShapeBins() {
    double* re = re_.data();
    double* im = im_.data();
    double* history = history_.data();
    const double* exponent = exponent_.data();
    const int n = fftSize_, half = n / 2;
    const double lo = discriminationLo_, hi = discriminationHi_;
    const double infinity = std::numeric_limits<double>::infinity();
    for (int k = 1; k < half; ++k) {
        const int m = n - k;
        // One transform carries both channels: split bin k and bin N - k.
        const double xr = (re[k] + re[m]) / 2, xi = (im[k] - im[m]) / 2;
        const double yr = (im[k] + im[m]) / 2, yi = (re[m] - re[k]) / 2;
        if (xr == 0.0 && xi == 0.0 && yr == 0.0 && yi == 0.0) continue;

        double g = 1.0;
        if (k >= firstBin_ - 1 && k <= lastBin_ + 1) {
            const double px = xr * xr + xi * xi, py = yr * yr + yi * yi;
            // The level difference in dB; the FFT scale cancels in the ratio.
            const double delta = (px > 0.0 && py > 0.0) ? 10.0 * std::fabs(std::log10(px / py)) : infinity;
            // The phase measure (1 - cos(phase difference)) / 2 comes straight
            // from the cross spectrum, with Phase Degree turning the difference.
            double cosine = 1.0;
            if (const double magnitude = std::sqrt(px * py); magnitude > 0.0) {
                cosine = (yr * xr + yi * xi) / magnitude;
                if (phaseTurned_) cosine = cosine * turnCos_ + (yi * xr - yr * xi) / magnitude * turnSin_;
            } else if (phaseTurned_) {
                cosine = turnCos_;
            }
            const double c = std::clamp((1.0 - cosine) * 0.5, 0.0, 1.0);
            double measure = c;
            if (decay_ != 0.0f) {
                const double h = history[k];
                if (h != 0.0) measure = std::min(h, c);
                history[k] = oneMinusDecay_ * c + decay_ * h;
            }
            if (delta > hi) {
                g = 1.0;
            } else {
                const double q = delta == 0.0 ? 0.0 : std::pow(measure, exponent[k]);
                g = 1.0 - 1.0 / (q * delta * bleedFactor_ + 1.0);
                if (delta > lo) g = (hi - delta) / (hi - lo) * (g - 1.0) + 1.0;
            }
        }
        g = sideDominant_ ? std::max(g, levelGain_) : std::min(g, levelGain_);
        if (k == firstBin_ - 1 || k == lastBin_ + 1) g = 0.3 * g + 0.7;

        re[k] = static_cast<float>(xr - yi) * g;
        re[m] = static_cast<float>(xr + yi) * g;
        im[k] = static_cast<float>(xi + yr) * g;
        im[m] = static_cast<float>(yr - xi) * g;
    }
}

} // namespace kwc::components
