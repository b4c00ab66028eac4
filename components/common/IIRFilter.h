#pragma once
// The library's recursive filter: Butterworth low-pass, high-pass, band-pass
// and band-stop designs as a cascade of sections, run in double precision.
// Frequencies are fractions of the sample rate.
namespace kwc::components {

class IIRFilter {
public:
    enum Type { kLowPass = 1, kHighPass = 2, kBandPass = 3, kBandStop = 4 };

    virtual ~IIRFilter();

    // f1 is the cutoff of a low-pass or high-pass and the lower edge of a
    // band; f2 the upper edge of a band. Clears the state and enables.
    virtual void Design(double f1, double f2, int type, int order) = 0;
    // New frequencies with the type and order of the last design. With ramp,
    // the coefficients glide there over rampLength processed samples.
    virtual void SetFrequencies(double f1, double f2, bool ramp, int rampLength) = 0;
    virtual void Reset() = 0;
    virtual void Enable() = 0;
    // Passes input through untouched, keeping coefficients and state.
    virtual void Disable() = 0;
    // In place, samples[i * stride] for i < count, through every section.
    virtual void ProcessBuffer(float* samples, int count, int stride) = 0;
    // Every section, each taken as second order.
    virtual double ProcessSampleCascade(double x) = 0;
    // The first section only, of its full order.
    virtual double ProcessSample(double x) = 0;
};

// A new, disabled filter owned by the caller; null when memory runs out.
IIRFilter* CreateIIRFilter();

} // namespace kwc::components
