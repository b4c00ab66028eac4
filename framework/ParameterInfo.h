#pragma once
// Parameter descriptions: a float in a range (linear or logarithmic) and an on/off switch.
#include <cstddef>

#include "framework/Types.h"

namespace kwc::components {

class GenericParameterInfo : public AudioFilterParameterInfo {
public:
    // With logScale, `hi` is the natural logarithm of top/lo: v = lo * e^(x * hi).
    GenericParameterInfo(const UTF16String& name, const UTF16String& unitLabel, AudioFilterParameterInfoUnit unit,
                         int index, float lo, float hi, bool automatable, bool logScale,
                         std::size_t firstDisplayCount, std::size_t secondDisplayCount);
    ~GenericParameterInfo() override = default;

    float ToNormalized(float value) const override;
    float FromNormalized(float normalized) const override;
    bool CanBeAutomated() const override { return automatable_; }
    // The value with 0 to 4 decimals, fewer the larger its magnitude.
    UTF16String GetParameterString(float normalized) const override;

    int GetIndex() const { return index_; }
    float GetLoBound() const { return lo_; }
    float GetHiBound() const { return hi_; }
    void SetLoBound(float lo) { lo_ = lo; }
    void SetHiBound(float hi) { hi_ = hi; }
    bool IsLogScale() const { return logScale_; }

private:
    int index_;
    float lo_;
    float hi_;
    bool automatable_;
    bool logScale_;
    std::size_t firstDisplayCount_;
    std::size_t secondDisplayCount_;
};

class BoolParameterInfo : public AudioFilterParameterInfo {
public:
    BoolParameterInfo(const UTF16String& name, const UTF16String& unitLabel, const UTF16String& onText,
                      const UTF16String& offText, bool automatable);
    ~BoolParameterInfo() override = default;

    float ToNormalized(float value) const override { return value; }
    float FromNormalized(float normalized) const override { return normalized; }
    bool CanBeAutomated() const override { return automatable_; }
    // On above 0.5, off at 0.5 and below.
    UTF16String GetParameterString(float normalized) const override;

private:
    bool automatable_;
    UTF16String onText_;
    UTF16String offText_;
};

} // namespace kwc::components
