/*
 * Splits a stereo pair into mid and side, then rebuilds it with a separate mid gain for each
 * output and one side gain shared by both. Process looks for changed parameters once per block and
 * glides the gains to their new targets, while Resume jumps to them at once. A lone channel, or
 * channels past the second, are copied through.
 */
#include "dsp/channels/StereoExpanderDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/core/FiniteSamples.h"

namespace dsp {

namespace {

constexpr std::array<ParameterBounds, StereoExpanderDSP::kParameterCount> kBounds = {{
    {-100.0f, 100.0f, 0.0f},
    {0.0f, 300.0f, 100.0f},
}};

constexpr double kGlideSeconds = 0.01;

} // namespace

StereoExpanderDSP::StereoExpanderDSP() : parameters_(kBounds) { Resume(); }

void StereoExpanderDSP::SetChannels(long channels) { channels_ = std::max(0L, channels); }

void StereoExpanderDSP::SetSampleRate(long rate) {
    if (rate > 0) sampleRate_ = rate;
}

void StereoExpanderDSP::SetParameter(long index, float value) { parameters_.Set(index, value); }

float StereoExpanderDSP::GetParameter(long index) const { return parameters_.Get(index); }

void StereoExpanderDSP::GetBounds(long index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

void StereoExpanderDSP::LoadTargets() {
    // Constant-power pan scaled by sqrt(2) so that the centre is unity: pan 0 gives pi/4 and both
    // gains 1, pan -100 gives angle 0, so 1.414 left and 0 right.
    const double pan = parameters_.Get(kCenterPan) / 100.0;
    const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    coefficients_.SetTarget(kLeft, static_cast<float>(std::numbers::sqrt2 * std::cos(angle)));
    coefficients_.SetTarget(kRight, static_cast<float>(std::numbers::sqrt2 * std::sin(angle)));
    coefficients_.SetTarget(kWidth, parameters_.Get(kExpansion) / 100.0f);
}

void StereoExpanderDSP::Suspend() {}

void StereoExpanderDSP::Resume() {
    parameters_.Acknowledge();
    LoadTargets();
    coefficients_.Jump();
}

void StereoExpanderDSP::StartGlide() {
    parameters_.Acknowledge();
    LoadTargets();
    // 441 samples at 44100 Hz; the floor of 1 matters only at very low rates.
    coefficients_.Start(std::max(1L, std::lround(kGlideSeconds * static_cast<double>(sampleRate_))));
}

void StereoExpanderDSP::Process(float** in, float** out, long frames) {
    if (frames <= 0 || !in || !out) return;
    if (parameters_.Changed()) StartGlide();

    const long passThroughFrom = channels_ >= 2 ? 2 : 0;
    for (long c = passThroughFrom; c < channels_; ++c)
        if (in[c] && out[c]) CopyFinite(in[c], out[c], frames);
    if (channels_ < 2 || !in[0] || !in[1] || !out[0] || !out[1]) return;

    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    // Gliding part, then the steady part at the exact targets.
    const auto mix = [&](long f, const float* k) {
        // Both inputs are read before either output is written, so processing in place works.
        const float l = FiniteOrSilence(inL[f]), r = FiniteOrSilence(inR[f]);
        const float mid = 0.5f * (l + r);
        const float side = 0.5f * (l - r);
        // With all gains at 1 this returns l and r unchanged; width 0 leaves only the panned mid.
        outL[f] = k[kLeft] * mid + k[kWidth] * side;
        outR[f] = k[kRight] * mid - k[kWidth] * side;
    };
    const int chunk = static_cast<int>(std::min<long>(frames, std::numeric_limits<int>::max()));
    long f = coefficients_.RunAll(chunk, mix);
    const float* k = coefficients_.Values();
    for (; f < frames; ++f) mix(f, k);
}

} // namespace dsp
