#pragma once
// Setting Dynamics Processing up the way a user would: values in their own
// units, a transfer curve of points, a configured and resumed instance.
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <utility>
#include <vector>

#include "components/amplitude/Dynamics.h"
#include "framework/ComponentIDs.h"
#include "support/ComponentHarness.h"

namespace dynamicstest {

using kwc::components::Dynamics;
using DynamicsPtr = boost::intrusive_ptr<Dynamics>;
namespace idx = kwc::components::dynamics;

// A Dynamics made through the registry, as the host makes it.
inline DynamicsPtr Create() {
    kwc::AudioFilterPtr filter = kwctest::Create(kwc::components::kDynamicsComponentID);
    return DynamicsPtr(dynamic_cast<Dynamics*>(filter.get()));
}

// Sets a parameter to a value in its own unit.
inline void SetValue(Dynamics& d, int index, float value) {
    d.SetParameter(index, d.GetParameterInfo(index)->ToNormalized(value));
}

inline void SetCurve(Dynamics& d, const std::vector<std::pair<float, float>>& points) {
    SetValue(d, idx::kPointCount, static_cast<float>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        SetValue(d, idx::kFirstPoint + 2 * static_cast<int>(i), points[i].first);
        SetValue(d, idx::kFirstPoint + 2 * static_cast<int>(i) + 1, points[i].second);
    }
}

// 4:1 above -20 dB, straight lines.
inline void SetFourToOneAboveMinus20(Dynamics& d) { SetCurve(d, {{-100, -100}, {-20, -20}, {0, -15}}); }

// The four smoothing times, in ms.
inline void SetTimes(Dynamics& d, float levelAttack, float levelRelease, float gainAttack, float gainRelease) {
    SetValue(d, idx::kLevelAttack, levelAttack);
    SetValue(d, idx::kLevelRelease, levelRelease);
    SetValue(d, idx::kGainAttack, gainAttack);
    SetValue(d, idx::kGainRelease, gainRelease);
}

// Rate, channels and whatever `configure` sets, then Resume.
template <class Configure>
DynamicsPtr Prepared(float rate, int channels, Configure configure) {
    DynamicsPtr d = Create();
    EXPECT_TRUE(d);
    if (!d) return d;
    d->SetSampleRate(rate);
    EXPECT_TRUE(kwctest::Configure(*d, channels));
    d->SetBlockSize(512);
    configure(*d);
    d->Resume();
    return d;
}

inline DynamicsPtr Prepared(float rate, int channels) {
    return Prepared(rate, channels, [](Dynamics&) {});
}

} // namespace dynamicstest
