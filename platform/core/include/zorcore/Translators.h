#pragma once
// Value translators: the fader law of the host's gain sliders and a logarithmic
// frequency axis. Their constructors belong to the component library.
#include "zorcore/RefCounted.h"

namespace zorcore::utility {

template <typename T>
class LogTranslator : public RefCountedObject {
public:
    LogTranslator(T base, T lo, T hi);
    ~LogTranslator() override = default;

    T GetBase() const { return base_; }
    T GetLogBase() const { return logBase_; }
    T GetStepCount() const { return stepCount_; }
    T GetRatio() const { return ratio_; }
    T GetLo() const { return lo_; }
    T GetHi() const { return hi_; }

    // Position 0..1 on the axis to the value lo * ratio^t, and back.
    T ToValue(T position) const;
    T ToPosition(T value) const;

private:
    T base_;
    T logBase_;
    T stepCount_;
    T ratio_;
    T lo_;
    T hi_;
};

template <typename T>
class FaderTranslator : public RefCountedObject {
public:
    FaderTranslator(T unityPosition, T range);
    ~FaderTranslator() override = default;

    T GetUnityPosition() const { return unityPosition_; }
    T GetRange() const { return range_; }
    T GetExponent() const { return exponent_; }

    // Fader position to decibels (-infinity at or below 0), and back (0 for -infinity).
    T GetDecibelValue(T position) const;
    T GetNormalizedValue(T decibels) const;

private:
    T unityPosition_;
    T range_;
    T exponent_;
};

} // namespace zorcore::utility
