#pragma once
// A scientific filter: one of the classic designs of dsp/filters/
// ScientificDesign.h, chosen by thirteen values, run in every channel as
// cascaded second-order sections in double precision.
//
// With Order Mode Enabled the design takes the order asked and puts its
// cutoffs on the pass edges (low-pass: Param6; high-pass: Param7; band-pass:
// Param7 to Param8; band-stop: Param6 to Param9): Butterworth, Chebyshev II
// and Bessel designs are 3 dB down there, Chebyshev I and elliptic ones by
// Actual Ripple. Without it the design takes all four edges
//   low-pass:  pass Param6,  stop Param7
//   high-pass: stop Param6,  pass Param7
//   band-pass: stop Param6,  pass Param7 .. Param8,  stop Param9
//   band-stop: pass Param6,  stop Param7 .. Param8,  pass Param9
// with Pass Ripple at the pass edges and at least Stop Attn beyond the stop
// edges, at the lowest order that meets both (QueryOrderValues).
//
// Values are taken by SetParameter and designed into a filter by
// ParamsHaveBeenUpdated (or a new sample rate) on the caller's thread; the
// new filter reaches Process at its next block through a lock-free hand-over,
// so Process never waits, allocates or sees a half-written design. There the
// new filter, started from rest, fades in over 512 frames while the one before
// it, with its own state, fades out: no design rings with another's state.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "dsp/core/StreamLimits.h"
#include "dsp/filters/ScientificDesign.h"

namespace dsp {

class ScientificFilterDSP {
public:
    enum Parameter : int {
        kFilterType = 0,   // Butterworth, Chebyshev I, Bessel, Chebyshev II, elliptic
        kFilterMode = 1,   // low-pass, high-pass, band-pass, band-stop
        kOrderValue = 2,   // 1..20
        kOrderEnabled = 3, // 1: design from the order, 0: from the edges
        kStopAttenuation = 4,
        kEdge1 = 5, // Param6 .. Param9, in hertz
        kEdge2 = 6,
        kEdge3 = 7,
        kEdge4 = 8,
        kPassRipple = 9,
        kActualRipple = 10,
        kMasterGain = 11,
        kOriginalSampleRate = 12,
        kParameterCount = 13,
    };

    ScientificFilterDSP();
    ~ScientificFilterDSP();
    ScientificFilterDSP(const ScientificFilterDSP&) = delete;
    ScientificFilterDSP& operator=(const ScientificFilterDSP&) = delete;

    // Ranges in real units; an index outside the table gives 0..0.
    void GetBounds(int index, float& low, float& high) const;
    // Clamped into the bounds; type, mode and order are rounded to whole
    // numbers, Order Mode Enabled to 0 or 1. Not a number, or an index
    // outside the table, is ignored.
    void SetParameter(int index, float value);
    float GetParameter(int index) const;
    void ParamsHaveBeenUpdated();

    void Process(float** inputs, float** outputs, int frames);
    void SetSampleRate(int rate);
    void SetChannels(int channels);
    void SetDuration(std::int64_t frames);
    void Suspend();
    void Resume();

    // At `hz`: the magnitude (linear, Master Gain included), the phase in
    // degrees and the group delay in milliseconds.
    void GetAnalysisData(double hz, double& magnitude, double& phaseDegrees, double& groupDelayMs) const;
    // The ripple of the current design: the spread of its gain over the pass
    // band, in dB.
    double QueryActualRipple() const;
    // The lowest order that meets the edges, Pass Ripple and Stop Attn of the
    // current type and mode (at most 20).
    double QueryOrderValues() const;

private:
    struct Slot {
        scientific::Design design;
        double gain = 1.0;
    };

    using ChannelState = std::array<std::array<double, 2>, scientific::kMaxSections>;
    // Frames over which a new design takes over from the one before it.
    static constexpr int kFadeFrames = 512;

    scientific::Request MakeRequest(bool fromEdges) const;
    void Redesign();
    double Rate() const;
    // True when a new design was taken; the last one then starts fading out.
    bool TakeNewDesign();
    void ClearState();
    void Run(const Slot& slot, float* const* inputs, float* const* outputs, int channels, int frames);
    static void Crossfade(const Slot& from, const Slot& to, const float* in, float* out, ChannelState& fromState,
                          ChannelState& toState, int done, int frames);

    mutable std::mutex mutex_; // the values and the designer's slot; never taken by Process
    std::array<float, kParameterCount> values_{};
    int rate_ = 0;
    std::int64_t duration_ = 0;
    Slot designed_; // what the editor's queries see

    // Triple buffer: the designer writes slots_[writer_], Process reads
    // slots_[reader_], and the third index with a fresh-flag sits in middle_.
    std::array<Slot, 3> slots_{};
    int writer_ = 0;
    int reader_ = 1;
    std::atomic<int> middle_{2};
    static constexpr int kFresh = 4;

    std::atomic<int> channels_{0};
    std::array<ChannelState, kMaxChannels> state_{};
    // The design being faded out, with its state, for fadeLeft_ more frames.
    Slot fading_;
    std::array<ChannelState, kMaxChannels> fadingState_{};
    int fadeLeft_ = 0;
};

} // namespace dsp
