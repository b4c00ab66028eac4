#pragma once
// Varying-ratio resampler of a multi-channel selection: the ratio changes
// linearly across the selection, either over the output frames (pitch ratios,
// when pulling frames out of the selection or pushing a signal through to the
// writer) or, as a speed, with its inverse linear over the input frames
// (varying-speed playback). Fractional input positions are read through a
// 4000-phase windowed-sinc table of 16 x q taps, or by Catmull-Rom at q = 0.
//
// With the lattice on, every channel's input is whitened by an adaptive
// lattice predictor before interpolation and every output sample is coloured
// again by the inverse lattice with the coefficients of its input position, so
// that the spectral envelope (the vowels) stays put while the pitch moves.
//
// One RESAMP serves one pass of one rendering method. Init allocates; Read,
// Write and Flush allocate nothing.
#include <cstdint>
#include <vector>

#include "components/pitch/RLS.h"
#include "components/pitch/ResamplerEngine.h"
#include "dsp/core/StreamLimits.h"

namespace kwc::components {

class RESAMP {
public:
    static constexpr std::int32_t kMaxChannels = dsp::kMaxChannels;
    static constexpr std::int32_t kMaxQuality = 5;

    RESAMP();
    virtual ~RESAMP();
    RESAMP(const RESAMP&) = delete;
    RESAMP& operator=(const RESAMP&) = delete;

    // For pulling with Read (and for varying speed). q gives 16 x q sinc taps,
    // 0 for Catmull-Rom; ratio0 and ratio1 are the ratio at the start and the
    // end: inverse frequency ratios (output frames per input frame) when
    // outputTimed, speeds (input frames per output frame) otherwise; it varies
    // over `length` frames from `start`, and holds ratio1 beyond them. `extra`
    // sizes the input blocks. False, leaving the resampler unusable, for a
    // channel count outside 1 .. 32, a quality outside 0 .. 5, ratios outside
    // 1/64 .. 64, a length that is not positive and finite, buffers beyond
    // reason or no memory. Also resets the lattices when they are used.
    bool InitForReading(ResamplerEngine& engine, std::int32_t q, double ratio0, double ratio1, std::int64_t start,
                        double length, std::int32_t extra, bool outputTimed, bool useLattice);
    // The same for pushing with Write.
    bool InitForWriting(ResamplerEngine& engine, std::int32_t q, double ratio0, double ratio1, std::int64_t start,
                        double length, std::int32_t extra, bool outputTimed, bool useLattice);

    // Before the first Read: silence before `first`, and the first margin
    // input frames from `first` on.
    void PrimeForReading(ResamplerEngine& engine, std::int64_t first);

    // Output frames [position, position + count), output frames numbered from
    // `start`, into the destination channels. Answers count, or 0 for frames
    // before those it still holds (reading goes forward only) or a request too
    // large for its buffers.
    std::int32_t Read(ResamplerEngine& engine, float* const* destination, std::int64_t position,
                      std::int32_t count);
    // Pushes the next `count` frames of a signal that starts at `start`, hands
    // the output frames they complete to the engine's writer and answers how
    // many there were. The output lags the input by `margin` frames until Flush.
    std::int32_t Write(ResamplerEngine& engine, const float* const* source, std::int32_t count);
    // Ends a push: the margin input frames from `last` on serve as what follows
    // the signal, so every frame pushed comes out.
    void Flush(ResamplerEngine& engine, std::int64_t last);

    std::int32_t GetTaps() const { return taps; }
    std::int32_t GetMargin() const { return margin; }
    // Slots in each lattice's coefficient ring.
    std::int32_t GetLatticeWidth() const { return 2 * margin + 1; }
    bool UsesLattice() const { return useLattice; }
    const RLS& GetLattice(std::int32_t channel) const { return lattices[channel]; }

private:
    bool Init(ResamplerEngine& engine, std::int32_t q, double ratio0, double ratio1, std::int64_t start,
              double length, std::int64_t block, std::int32_t historySpare, std::int32_t capacityFactor,
              bool outputTimed, bool useLattice);
    // Input frames a step goes forward after the output frame `outputFrame`.
    double Step(std::int64_t outputFrame) const;
    // The most output frames `inputFrames` input frames can make.
    std::int64_t MostFramesFor(std::int64_t inputFrames) const;
    // Makes output frames from index `at` on while the input position lies
    // within the next `inputFrames` input frames.
    std::int32_t Generate(std::int32_t inputFrames, std::int32_t at);
    // Reads input frames into every history channel from index `at`.
    void ReadHistory(ResamplerEngine& engine, std::int64_t position, std::int32_t at, std::int32_t count);
    // Drops the first `count` history frames, keeping 2 x margin.
    void ShiftHistory(std::int32_t count);
    std::int32_t Push(ResamplerEngine& engine, const float* const* source, std::int32_t offset,
                      std::int32_t count, bool finishing);

    bool outputTimed = false;
    double ratio0 = 1.0, ratio1 = 1.0;
    double slope = 0.0;
    double length = 0.0;
    std::int64_t inputOrigin = 0;
    std::int32_t blockLength = 0;
    std::vector<float> history;
    float* historyChannels[kMaxChannels] = {};
    std::int32_t margin = 0;
    double inputPosition = 0.0;
    std::vector<float> sincTable;
    std::int32_t taps = 0;
    std::int64_t start = 0;
    std::int64_t cacheStart = 0;
    std::int32_t cacheCount = 0;
    std::int32_t historyLength = 0;
    std::int32_t outputCapacity = 0;
    std::vector<float> output;
    float* outputChannels[kMaxChannels] = {};
    bool priming = true;
    bool useLattice = false;
    RLS lattices[kMaxChannels];

    std::int32_t channels = 0; // 0 until an Init succeeds
    std::int32_t primed = 0;   // frames received while priming
    // The step while the ratio does not change.
    double constantStep = 1.0;
    // History frames the interpolation reads beyond the integer position.
    std::int32_t lookAhead = 2;
    // Flush's frames after the signal.
    std::vector<float> tail;
    float* tailChannels[kMaxChannels] = {};
};

} // namespace kwc::components
