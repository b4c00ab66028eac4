#include "dsp/channels/StereoExpanderDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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

StereoExpanderDSP::Coefficients StereoExpanderDSP::Targets() const {
    const double pan = parameters_.Get(kCenterPan) / 100.0;
    const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    Coefficients c;
    c.left = static_cast<float>(std::numbers::sqrt2 * std::cos(angle));
    c.right = static_cast<float>(std::numbers::sqrt2 * std::sin(angle));
    c.width = parameters_.Get(kExpansion) / 100.0f;
    return c;
}

void StereoExpanderDSP::Suspend() {}

void StereoExpanderDSP::Resume() {
    parameters_.Acknowledge();
    target_ = current_ = Targets();
    step_ = {0.0f, 0.0f, 0.0f};
    glideRemaining_ = 0;
}

void StereoExpanderDSP::StartGlide() {
    parameters_.Acknowledge();
    target_ = Targets();
    const long length = std::max(1L, std::lround(kGlideSeconds * static_cast<double>(sampleRate_)));
    step_.left = (target_.left - current_.left) / static_cast<float>(length);
    step_.right = (target_.right - current_.right) / static_cast<float>(length);
    step_.width = (target_.width - current_.width) / static_cast<float>(length);
    glideRemaining_ = length;
}

void StereoExpanderDSP::Process(float** in, float** out, long frames) {
    if (frames <= 0 || !in || !out) return;
    if (parameters_.Changed()) StartGlide();

    const long passThroughFrom = channels_ >= 2 ? 2 : 0;
    for (long c = passThroughFrom; c < channels_; ++c)
        if (in[c] && out[c] && in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * static_cast<std::size_t>(frames));
    if (channels_ < 2 || !in[0] || !in[1] || !out[0] || !out[1]) return;

    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    long f = 0;

    // Gliding part, then the steady part at the exact targets.
    for (; f < frames && glideRemaining_ > 0; ++f) {
        const float mid = 0.5f * (inL[f] + inR[f]);
        const float side = 0.5f * (inL[f] - inR[f]);
        outL[f] = current_.left * mid + current_.width * side;
        outR[f] = current_.right * mid - current_.width * side;
        if (--glideRemaining_ == 0) {
            current_ = target_;
        } else {
            current_.left += step_.left;
            current_.right += step_.right;
            current_.width += step_.width;
        }
    }
    const Coefficients k = current_;
    for (; f < frames; ++f) {
        const float mid = 0.5f * (inL[f] + inR[f]);
        const float side = 0.5f * (inL[f] - inR[f]);
        outL[f] = k.left * mid + k.width * side;
        outR[f] = k.right * mid - k.width * side;
    }
}

} // namespace dsp
