#pragma once
// The Butterworth filter on the library's shared design: the bilinear
// transform of the prewarped analog prototype, one section per pole pair
// (a first-order section for the odd pole), run in direct form I with a
// single-precision running sum. Everything lives inside the object.
#include "components/common/IIRFilter_impl.h"
#include "components/reverb/ButterworthFilter.h"

namespace kwc::components {

class ButterworthFilter_impl : public ButterworthFilter {
public:
    ButterworthFilter_impl();
    ~ButterworthFilter_impl() override;

    void Design(double f, double f2, int type, int order) override;
    void Redesign(double f, double f2, bool ramp, int rampSamples) override;
    void Process(float* samples, int count, int stride) override;
    double ProcessSample(double x) override;

    int GetType() const { return cascade_.GetType(); }
    int GetOrder() const { return cascade_.GetPrototypeOrder(); }
    int GetSectionCount() const { return cascade_.GetSectionCount(); }
    // Designed, but at frequencies that give no filter: the output is silence.
    bool IsSilent() const { return silent_; }

private:
    // Whether (f, f2) can be designed for `type`, after f is limited to 0.49.
    static bool Designable(double& f, double f2, int type);

    IIRFilter_impl cascade_;
    bool designed_ = false;
    bool silent_ = false;
};

} // namespace kwc::components
