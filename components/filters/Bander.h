#pragma once
// One band of the Frequency Band Splitter: the selection through a
// linear-phase FIR band-pass in every channel, written to the band's own
// writer aligned with the input and exactly the selection's length. The
// filter's delay of half its length is taken out by reading half a filter
// ahead and feeding silence after the selection's end.
#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/filters/BlockConvolver.h"
#include "dsp/filters/FIRFilter.h"
#include "framework/OfflineEngineCore.h"

namespace kwc::components {

class Bander : public OfflineEngineCore {
public:
    enum Parameter : int { kLowerEdge = 0, kUpperEdge = 1, kFIRLength = 2, kParameterCount = 3 };
    static constexpr std::int32_t kBlockSize = 8192;
    // FIR lengths outside this range are taken as its nearest end.
    static constexpr int kShortestFIR = 2;
    static constexpr int kLongestFIR = dsp::FIRFilter::kMaxOrder;
    static constexpr float kInitialFIRLength = 320.0f;

    Bander();
    ~Bander() override;

    void SetParameter(int index, float value);
    float GetParameter(int index) const;
    void SetEnabled(bool enabled) { enabled_.store(enabled); }
    bool IsEnabled() const { return enabled_.load(); }

    // Taps the next pass designs with: the FIR length made whole and even.
    int Taps() const;

protected:
    void RunPass() override;
    void ProcessBlock(const float* const*, float* const*, std::int32_t) override {}

private:
    void DesignFilters(std::int32_t channels);

    std::array<std::atomic<float>, kParameterCount> parameters_;
    std::atomic<bool> enabled_{false};
    std::array<dsp::FIRFilter, kMaxChannels> filters_;
    // Runs the filters' design on whole blocks by FFT; the filters themselves
    // filter when it cannot be set up.
    dsp::BlockConvolver convolver_;
    bool convolving_ = false;
};

} // namespace kwc::components
