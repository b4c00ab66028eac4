#pragma once
// Adaptive normalized least-squares lattice predictor (the normalized LSL of
// Lee, Morf and Friedlander), one per channel of the varying-ratio resampler.
//
// Update adapts the reflection coefficients to each new input sample and keeps
// every sample's coefficient set in a ring; Analyze whitens the signal (its
// prediction error) with them, and Synthesize is the exact inverse lattice,
// which puts the spectral envelope back. Run on a resampled error signal with
// the coefficients of each output sample's input position, the envelope (the
// formants of a voice) stays where it was while the pitch moves.
#include <cstdint>
#include <vector>

namespace kwc::components {

// One lattice stage: the reflection coefficient, c = sqrt(1 - rho^2) and 1 / c.
struct kparameter_tag {
    float rho = 0.0f;
    float c = 1.0f;
    float inverseC = 1.0f;
};

class RLS {
public:
    static constexpr std::int32_t kOrder = 150;
    static constexpr float kForgetting = 0.999f;

    RLS();
    virtual ~RLS();

    // Clears the predictor and sizes it for `order` stages and a ring of `width`
    // coefficient sets. Allocates; false (and an unusable predictor) when the
    // sizes are not positive or memory runs out.
    bool Reset(std::int32_t order, std::int32_t width);

    // Adapts the coefficients to the next input sample into the next ring slot.
    void Update(float x);
    // The prediction error of x with the coefficients of the analysis slot.
    float Analyze(float x);
    // The inverse of Analyze, with the coefficients of the synthesis slot.
    float Synthesize(float e);

    // Updates and analyses history[analysisIndex .. through] in place, each
    // sample with its own coefficient set.
    void AnalyzeThrough(float* history, std::int32_t through);
    // The synthesis follows the input position: `step` input frames further on.
    void AdvanceSynthesis(double step);
    // The history the analysis indexes has moved `count` frames toward its start.
    void ShiftHistory(std::int32_t count);

    std::int32_t GetAnalysisIndex() const { return analysisIndex; }
    std::int32_t GetOrder() const { return order; }
    std::int32_t GetWidth() const { return width; }

private:
    kparameter_tag* Slot(std::int32_t slot) { return coefficients.data() + static_cast<std::size_t>(slot) * order; }

    std::vector<kparameter_tag> coefficients; // width x order stages
    std::vector<float> updateCurrent, updatePrevious;
    std::int32_t order = 0;
    std::int32_t width = 0;
    std::int32_t analysisIndex = 0;
    std::int32_t analysisSlot = 0;
    std::int32_t synthesisSlot = 0;
    std::int32_t updateSlot = 0;
    std::int32_t updateCount = 0;
    std::int32_t analyzedCount = 0;
    double synthesisFraction = 0.0;
    float energy = 0.0f;
    float forgetting = kForgetting;
    std::vector<float> analysisCurrent, analysisPrevious;
    std::vector<float> synthesisState;
};

} // namespace kwc::components
