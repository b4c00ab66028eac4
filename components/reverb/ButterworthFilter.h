#pragma once
// A Butterworth low-pass, high-pass, band-pass or band-stop filter over
// single-precision buffers of any stride, designed in double precision.
// Frequencies are fractions of the sample rate (0.5 is half the rate).
namespace kwc::components {

class ButterworthFilter {
public:
    enum Type { kLowPass = 1, kHighPass = 2, kBandPass = 3, kBandStop = 4 };

    // A new filter that has not been designed (it passes sound unchanged);
    // null when memory runs out. The caller deletes it.
    static ButterworthFilter* Create();

    virtual ~ButterworthFilter();

    // f is the cutoff of a low-pass or high-pass and the lower edge of a band,
    // f2 the upper edge of a band; both edges are -3 dB points. Types outside
    // 1..4 design a low-pass. Orders run 1..26 for low- and high-passes and
    // 1..16 for bands; lower orders take 1, higher ones the largest. f above
    // 0.49 is taken as 0.49. A design that cannot be made (f not above 0, or
    // a band whose upper edge is not above its lower edge or lies above 0.5)
    // gives a filter that outputs silence. Clears the filter's memory.
    virtual void Design(double f, double f2, int type, int order) = 0;
    // New frequencies for the type and order of the last design, keeping the
    // memory; with ramp the coefficients glide there over rampSamples
    // processed samples and stop on the new design. Frequencies that cannot
    // be designed keep the previous design.
    virtual void Redesign(double f, double f2, bool ramp, int rampSamples) = 0;
    // samples[0], samples[stride], ..., samples[(count - 1) * stride], in place.
    virtual void Process(float* samples, int count, int stride) = 0;
    // One sample through the first section alone, in double precision.
    virtual double ProcessSample(double x) = 0;
};

} // namespace kwc::components
