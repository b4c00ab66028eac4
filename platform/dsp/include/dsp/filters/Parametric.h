#pragma once
// One channel of a parametric equalizer: a low and a high shelf, five peaking
// bands, high- and low-pass Butterworth filters and a master gain.
//
// Parameters are set in real units (Hz, dB, Q, 0/1 switches) from any thread;
// Process picks the newest values up at the start of its next block and
// crossfades from the old filters to the new ones over a few milliseconds, so
// neither automation nor switching sections on and off clicks.
#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/Smoothing.h"
#include "dsp/filters/Biquad.h"

namespace dsp {

class Parametric {
public:
    enum Index {
        kLowShelfFrequency = 0,
        kLowShelfGain = 1,
        kHighShelfFrequency = 2,
        kHighShelfGain = 3,
        // Band b (0..4) uses kBandFrequency + 4b .. kBandEnable + 4b.
        kBandFrequency = 4,
        kBandQ = 5,
        kBandGain = 6,
        kBandEnable = 7,
        kMasterGain = 24,
        kConstantQ = 25,
        kLowShelfOrder = 26,
        kHighShelfOrder = 27,
        kUltraQuiet = 28,
        kLowShelfEnable = 29,
        kHighShelfEnable = 30,
        kOriginalSampleRate = 31,
        // Band b's bandwidth in Hz is kBandBandwidth + b.
        kBandBandwidth = 32,
        kHighPassEnable = 37,
        kHighPassFrequency = 38,
        kHighPassSlope = 39,
        kLowPassEnable = 40,
        kLowPassFrequency = 41,
        kLowPassSlope = 42,
        kBypass = 43,
        kLowGraphRange = 44,
        kParameterCount = 45,
    };
    static constexpr int kBandCount = 5;
    static constexpr int kDefaultSampleRate = 44100;

    Parametric();
    ~Parametric();
    Parametric(const Parametric&) = delete;
    Parametric& operator=(const Parametric&) = delete;

    // Values are clamped to their bounds; NaN and unknown indices are ignored.
    // A frequency follows the rate's Nyquist frequency as its upper bound.
    // Setting kOriginalSampleRate declares the rate the frequencies set since
    // the last such call were chosen at: they are moved so that they keep
    // their place between 20 Hz and Nyquist (settings saved at 44.1 kHz keep
    // their sound at 48 kHz). Slopes are filter orders, 1..12 (6 dB/octave each).
    void SetParameter(int index, float value);
    // The value in force; kOriginalSampleRate is the kernel's own rate, the
    // rate all frequencies now refer to.
    float GetParameter(int index) const;
    void GetBounds(int index, float& lo, float& hi) const;
    // Every kernel filters one channel; the count is accepted and kept.
    void SetChannels(int channels);
    // Rates below 1 Hz are ignored (the kernel keeps its rate).
    void SetSampleRate(int rate);
    int GetSampleRate() const { return rate_.load(std::memory_order_relaxed); }

    // in and out may be the same buffer.
    void Process(const float* in, float* out, int frames);
    void Suspend();
    // Clears the filter memory before the next block.
    void Resume();
    int GetLatency() const { return 0; }

    // Linear magnitude of the whole equalizer at hz for the values set now
    // (1 while bypassed).
    float ComputeFilterResponse(float hz) const;

private:
    // Section slots: shelves, bands, then the two Butterworth cascades.
    static constexpr int kLowShelfSlot = 0;
    static constexpr int kHighShelfSlot = 1;
    static constexpr int kBandSlot = 2;
    static constexpr int kHighPassSlot = kBandSlot + kBandCount;
    static constexpr int kLowPassSlot = kHighPassSlot + biquad::kMaxButterworthSections;
    static constexpr int kSlotCount = kLowPassSlot + biquad::kMaxButterworthSections;

    using Values = std::array<float, kParameterCount>;
    struct Design {
        std::array<BiquadCoefficients, kSlotCount> sections{};
        double gain = 1.0;
    };
    // A cascade as it runs: coefficients, memory, and the sections that are
    // not plain wires.
    struct Chain {
        Design design;
        std::array<BiquadState, kSlotCount> state{};
        std::array<int, kSlotCount> active{};
        int activeCount = 0;
    };

    static bool IsFrequency(int index);
    Values Snapshot() const;
    static Design MakeDesign(const Values& values, int rate);
    void RescaleFrequencies(float originalRate);

    void Adopt(const Design& design);
    void StartCrossfade(const Design& design);
    void Steady(const float* in, float* out, int frames);
    void Crossfade(const float* in, float* out, int frames);

    // Written by the control thread, read by Process and the response.
    std::array<std::atomic<float>, kParameterCount> values_;
    std::atomic<int> rate_{kDefaultSampleRate};
    std::atomic<std::uint32_t> version_{1};
    std::atomic<bool> resetPending_{false};
    int channels_ = 1;
    // Frequencies set since the last kOriginalSampleRate (control thread only).
    std::array<bool, kParameterCount> touched_{};

    // Process state (audio thread only): the chain heard, and the one faded in.
    std::uint32_t seenVersion_ = 0;
    bool designed_ = false;
    Chain chains_[2];
    int live_ = 0;
    dsp::Crossfade<double> fade_;
    // The last two input samples, the memory a section switched on starts from.
    double lastInput_[2] = {0.0, 0.0};
};

} // namespace dsp
