#pragma once
// The signal path of Dynamics Processing. Every channel (the main channels,
// then the side-chain channels) runs into two delay lines, one of them through
// a linear-phase band filter; a detector reads the band ahead of the output by
// the look-ahead, turns it into a level in dB, smooths it, maps it through
// the transfer curve's gain table and smooths the gain, and the main channels
// leave the lines delayed by a fixed number of samples with that gain applied.
//
// The work is done in chunks of at most kChunk frames whatever the host's
// block, and each chunk's input enters the lines before any of its output is
// written, so any frame count is safe and the host may process in place.
#include <array>
#include <cstdint>
#include <memory>

#include "components/amplitude/DynamicsSettings.h"
#include "components/amplitude/DynamicsTransferCurve.h"
#include "components/common/IIRFilter.h"
#include "dsp/filters/FIRFilter.h"
#include "vec/AlignedBuffer.h"

namespace kwc::components {

class DynamicsSignalPath {
public:
    static constexpr int kChunk = 256;
    static constexpr int kTableSize = 8192;
    static constexpr int kMaxFirHalf = 256;

    DynamicsSignalPath();
    ~DynamicsSignalPath();
    DynamicsSignalPath(const DynamicsSignalPath&) = delete;
    DynamicsSignalPath& operator=(const DynamicsSignalPath&) = delete;

    // Lays out the delay lines for the look-ahead, the band and the channels,
    // and resets every state. Allocates only when the lines must grow; if
    // that fails the path passes its input through undelayed.
    void AllocateBuffers(const DynamicsSettings& settings);
    // Silences the output for the time a rebuild during playback takes to
    // settle (the lines were just cleared).
    void StartRebuildMute(const DynamicsSettings& settings);
    void ClearMute() { muteCountdown_ = 0; }
    // Coefficients, factors, level filters, gain table and band filters.
    void ApplySettings(const DynamicsSettings& settings, const DynamicsTransferCurve& curve);

    // inputs: the main channels, then the side-chain channels; outputs: the
    // main channels. A null side-chain channel counts as silence.
    void Process(float* const* inputs, float* const* outputs, int frames);

    // Samples between an input and its output; 0 until the lines exist.
    int GetDelayLength() const { return delayLength_; }
    int GetMainChannels() const { return mainChannels_; }
    int GetSideChainChannels() const { return sideChainChannels_; }
    int GetLookahead() const { return lookahead_; }
    int GetFirHalf() const { return firHalf_; }
    bool IsBandOn() const { return bandOn_; }
    int GetMuteCountdown() const { return muteCountdown_; }

private:
    void WriteInputs(float* const* inputs, int offset, int frames, int muted);
    void Detect(int frames);
    void ComputeGains(int frames);
    void WriteOutputs(float* const* outputs, int offset, int frames, int muted);
    [[gnu::noinline]] float GainAboveTable(float level) const;
    int RingPosition(std::int64_t delta) const;
    float* Line(vec::AlignedFloatBuffer& lines, int channel) {
        return lines.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(ringLength_);
    }
    float* Scratch(vec::AlignedFloatBuffer& buffer, int channel) {
        return buffer.data() + static_cast<std::size_t>(channel) * kChunk;
    }

    // Layout.
    int mainChannels_ = 0;
    int sideChainChannels_ = 0;
    int channels_ = 0;
    int lookahead_ = 0;
    int firHalf_ = 0;
    int delayLength_ = 0;
    // The lines are longer than the delay by one chunk, so a chunk's input
    // can go in before its output comes out.
    int ringLength_ = 0;
    int writeIndex_ = 0;
    int muteCountdown_ = 0;
    float rate_ = 44100.0f;

    // Settings.
    float detectorCoefficient_ = 0.92f;
    bool rms_ = true;
    bool link_ = false;
    bool envelopeOnly_ = false;
    bool bandOn_ = false;
    bool levelFiltersOn_ = false;
    float levelAttackCoefficient_ = 0.0f;
    float levelReleaseCoefficient_ = 0.0f;
    float gainAttackCoefficient_ = 0.0f;
    float gainReleaseCoefficient_ = 0.0f;
    float inputFactor_ = 1.0f;
    float outputFactor_ = 1.0f;
    float makeupFactor_ = 1.0f;
    // Above the table (levels over 0 dB) the gain continues from the table's
    // first entry with the curve's slope there.
    float topGain_ = 1.0f;
    float topSlope_ = 0.0f;
    vec::AlignedFloatBuffer gainTable_;

    // Per channel.
    std::array<dsp::FIRFilter, dynamics::kMaxChannels> bandFilters_;
    std::array<std::unique_ptr<IIRFilter>, dynamics::kMaxChannels> levelFilters_;
    std::array<float, dynamics::kMaxChannels> detectorState_{};
    std::array<float, dynamics::kMaxChannels> levelState_{};
    std::array<float, dynamics::kMaxChannels> gainState_{};

    // Delay lines: band-filtered input (A) and input (B), ringLength_ per channel.
    vec::AlignedFloatBuffer bandLines_;
    vec::AlignedFloatBuffer inputLines_;
    // One chunk per channel: detector samples, level in dB, smoothed level, gain.
    vec::AlignedFloatBuffer detector_;
    vec::AlignedFloatBuffer level_;
    vec::AlignedFloatBuffer smoothedLevel_;
    vec::AlignedFloatBuffer gain_;
    vec::AlignedFloatBuffer silence_;
};

} // namespace kwc::components
