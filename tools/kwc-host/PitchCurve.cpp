/*
 * Gives a Manual Pitch Correction component an all-zero pitch profile and a level correction
 * curve. The checks run before the component is touched, so a false return has changed only
 * `error`.
 */
#include "PitchCurve.h"

#include <algorithm>
#include <cmath>

#include "components/pitch/ManualPitchCorrection.h"

namespace kwchost {

bool AdoptPitchCurve(kwc::AudioFilter& component, double cents, std::int64_t frames, int rate, std::string& error) {
    auto* manual = dynamic_cast<kwc::components::ManualPitchCorrection*>(&component);
    if (!manual) {
        error = "--pitch-curve: the component takes no drawn pitch curve (Manual Pitch Correction does)";
        return false;
    }
    if (!std::isfinite(cents) || std::fabs(cents) > kMostCurveCents) {
        error = "--pitch-curve takes -500 to 500 cents";
        return false;
    }
    if (frames <= 0) {
        error = "--pitch-curve: the input's length must be known (a file, not a stream)";
        return false;
    }
    // The profile's values are pitches the host does not know here: 0.
    const std::int64_t step = std::max(1, rate / 100);
    // At 48000 Hz a point falls every 480 frames; the minimum of 1 keeps the loop moving at rates
    // under 100.
    kwc::KeyframeSet profile;
    for (std::int64_t t = 0; t < frames; t += step) profile.insert(kwc::Keyframe(t, 0.0f, false, false));
    manual->SetPitchProfile(profile);
    // The curve's 0..1 spans -500..500 cents.
    const auto value = static_cast<float>(0.5 + cents / (2.0 * kMostCurveCents));
    // 250 cents gives a value of 0.75. Two equal keyframes, at 0 and at `frames`, hold it over the
    // whole input.
    kwc::KeyframeContainer::Ptr curve(new kwc::KeyframeContainer);
    curve->InsertKeyframe(0, value, false, false);
    curve->InsertKeyframe(frames, value, false, false);
    manual->UpdateCorrectionEnvelope(curve);
    return true;
}

} // namespace kwchost
