#pragma once
// The tone generator: up to five components of one wave shape, each at its own
// ratio of a base frequency and its own level, with frequency modulation, a
// start-to-final sweep of every value over the rendered duration (linear, or
// logarithmic for the frequency), a phase offset between channels that can
// turn at a steady rate, and a choice of how the tone meets the audio already
// there.
//
// Shapes (parameter kFlavor, rounded): 0 sine, 1 triangle, 2 square, 3
// sawtooth. The sub-flavor (0 .. 1) bends the triangle from symmetric (0)
// towards a falling ramp (1) and narrows the square's duty cycle from 50 % (0)
// towards 0 % (1); sine and sawtooth ignore it. Triangle, square and sawtooth
// are band-limited: high notes are summed from their harmonics below the
// Nyquist frequency, low notes (whose aliasing lies far below their harmonics)
// take polynomial BLEP and BLAMP corrections. Harmonics and whole components
// fade out as they approach the Nyquist frequency, so sweeps do not alias.
// Each shape is scaled so that, at any note, its peak never exceeds the
// component's level (a band-limited square of its fundamental alone would
// peak at 4 / pi of it, a sawtooth of many harmonics at 1.16).
// Every shape but the square starts on a rising zero crossing, so a render
// begins without a click.
//
// Units: frequencies in Hz (the base frequencies from 0.01, the others from 0,
// all up to half the sample rate), levels and gain in dB, phases in degrees,
// ratios as multiples of the base frequency, the DC offset in percent of full
// scale, the duration hint in seconds. Switches are on at 0.5 and above.
// "Original Sample Rate" is the rate divided by 192000: setting it to a rate
// other than the current one rescales the frequency values (made for a range
// of 0 .. rate / 2 of that rate) to the current range; it always reads as the
// current rate.
//
// Threads: SetParameter, GetParameter, GetBounds, SetSampleRate, SetDuration
// and GetProcessedDuration may be called on any thread, also while another
// thread processes; the processing thread picks the values up at its next
// block. SetChannels, Resume, Suspend and Process belong to one thread at a
// time.
#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/generators/GeneratorKernel.h"
#include "dsp/core/PublishedParameters.h"

namespace dsp::tones {

class TonesDSP : public GeneratorKernel {
public:
    enum Parameter : int {
        kFlavor = 0,
        kFrequency = 1,
        kFinalFrequency = 2,
        kModulateBy = 3, // frequency deviation of the modulation
        kFinalModulateBy = 4,
        kModulateFreq = 5, // rate of the modulation
        kFinalModulateFreq = 6,
        kSubFlavor = 7,
        kFinalSubFlavor = 8,
        kLevel = 9,       // levels of components 1 to 5: 9 .. 13, dB
        kFinalLevel = 14, // 14 .. 18
        kLocked = 19,     // the start values hold for the whole render
        kDurationHint = 20, // seconds a host may offer when nothing is selected; a render fills the selection
        kGain = 21,
        kStartPhase = 22,
        kPhaseDifference = 23, // between neighbouring channels
        kPhaseChangeRate = 24, // Hz at which that difference turns
        kInteractionMode = 25, // dsp::Interaction
        kRatio = 26,      // frequency ratios of components 1 to 5: 26 .. 30
        kFinalRatio = 31, // 31 .. 35
        kEnable = 36,     // 36 .. 40
        kDCOffset = 41,
        kLogSweeping = 42,
        kOriginalSampleRate = 43,
        kPreview = 44,
        kParameterCount = 45,
    };
    enum Flavor : int { kSine = 0, kTriangle = 1, kSquare = 2, kSawtooth = 3 };

    static constexpr int kComponents = 5;
    static constexpr float kOriginalRateScale = 192000.0f;
    static constexpr float kSilentLevelDb = -120.0f;

    TonesDSP();
    TonesDSP(const TonesDSP&) = delete;
    TonesDSP& operator=(const TonesDSP&) = delete;

    // The sweeps run from the first to the last frame of the duration.
    unsigned GetLatency() const { return 0; }

    // Clamped to the bounds; NaN and unknown indices are ignored.
    void SetParameter(int index, float value);
    // 0 for an unknown index.
    float GetParameter(int index) const;
    // 0 to 0 for an unknown index.
    void GetBounds(int index, float& lo, float& hi) const;

    // Starts a render from its first frame.
    void Resume();
    // Writes `frames` samples of every channel; in[c] is the audio already
    // there (a null `in` or channel reads as silence). `out` may be `in`.
    void Process(const float* const* in, float* const* out, int frames);

private:
    struct Controls;
    struct Snapshot;
    // A component whose sine keeps its frequency through a sub-block.
    struct SteadySine {
        bool on = false;
        double phase = 0.0;
        double increment = 0.0;
        float a0 = 0.0f;
        float a1 = 0.0f;
    };

    static constexpr int kSubBlock = 64;

    bool IsRateBound(int index) const;
    void RescaleFrequencies(float originalRate);
    void TakeSnapshot(Snapshot& s) const;
    void RenderSubBlock(const Snapshot& s, const float* const* in, float* const* out, int offset, int frames);

    PublishedParameters<kParameterCount> parameters_;

    // State of the processing thread.
    std::int64_t frame_ = 0;
    std::array<double, kComponents> phases_{};
    double modulationPhase_ = 0.0;
    std::array<std::array<double, kSubBlock>, kComponents> componentPhase_{};
    std::array<std::array<float, kSubBlock>, kComponents> componentIncrement_{};
    std::array<std::array<float, kSubBlock>, kComponents> componentAmplitude_{};
    std::array<float, kSubBlock> subFlavor_{};
    std::array<float, kSubBlock> signal_{};
};

} // namespace dsp::tones
