#pragma once
// Butterworth designs by the bilinear transform of the analog prototype, one
// section per pole pair (a first-order section for the odd pole), run in
// direct form I. All storage is inside the object: designing, redesigning and
// processing never allocate.
#include "components/common/IIRFilter.h"
#include "dsp/core/Smoothing.h"

namespace kwc::components {

class IIRFilter_impl : public IIRFilter {
public:
    // The coefficient storage: sections x (section order + 1) never exceeds it.
    static constexpr int kStorage = 40;
    // Frequencies are kept within (kLowestFrequency, kHighestFrequency]: at 0
    // and at or beyond Nyquist the prewarped frequency is 0 or infinite.
    static constexpr double kLowestFrequency = 1e-6;
    static constexpr double kHighestFrequency = 0.49;

    IIRFilter_impl();
    ~IIRFilter_impl() override;

    void Design(double f1, double f2, int type, int order) override;
    void SetFrequencies(double f1, double f2, bool ramp, int rampLength) override;
    void Reset() override;
    void Enable() override { enabled_ = true; }
    void Disable() override { enabled_ = false; }
    void ProcessBuffer(float* samples, int count, int stride) override;
    double ProcessSampleCascade(double x) override;
    double ProcessSample(double x) override;

    bool IsEnabled() const { return enabled_; }
    bool IsRamping() const { return coefficients_.Running(); }
    int GetType() const { return type_; }
    int GetPrototypeOrder() const { return prototypeOrder_; }
    int GetSectionCount() const { return sectionCount_; }
    int GetSectionOrder() const { return sectionOrder_; }

private:
    // Designs every section for (f1, f2) into b (b0..bm per section) and a (a1..am).
    void DesignSections(double f1, double f2, double* b, double* a);
    // Transforms the prototype section held in prototypeNumerator_/Denominator_
    // and stores it at section `index` of b and a.
    void TransformSection(double f1, double f2, int index, double* b, double* a);
    void ShiftIn(int section, double x);
    void ShiftOut(int section, double y);

    double prototypeNumerator_[25];
    double prototypeDenominator_[25];
    // Numerators (b0..bm per section) in the first kStorage values, then the
    // denominators (a1..am per section); a new design glides there.
    dsp::LinearRamp<double, 2 * kStorage> coefficients_;
    const double* Numerator() const { return coefficients_.Values(); }
    const double* Denominator() const { return coefficients_.Values() + kStorage; }
    double inputHistory_[kStorage];
    double outputHistory_[kStorage];
    int sectionOrder_ = 0;
    int numeratorLength_ = 0;
    int denominatorLength_ = 0;
    int sectionCount_ = 0;
    int type_ = 0;
    int prototypeOrder_ = 0;
    bool enabled_ = false;
};

} // namespace kwc::components
