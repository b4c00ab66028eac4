/*
 * Whitens a signal with a lattice whose coefficients adapt at each sample, and reverses that
 * filter on a resampled signal. AnalyzeThrough runs Update and then Analyze on each sample,
 * leaving one coefficient set per sample in a ring. Synthesize reads the ring at its own slot,
 * which AdvanceSynthesis moves by input frames, so analysis must stay ahead of it by less than the
 * ring's width. Until Reset succeeds the order is 0 and samples pass through unchanged.
 */
#include "components/pitch/RLS.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace kwc::components {

namespace {

// sqrt(1 - v^2), never NaN: normalized errors can leave [-1, 1] by a rounding.
float Complement(float v) { return std::sqrt(std::max(0.0f, 1.0f - v * v)); }

} // namespace

RLS::RLS() = default;
RLS::~RLS() = default;

bool RLS::Reset(std::int32_t newOrder, std::int32_t newWidth) {
    analysisIndex = analysisSlot = synthesisSlot = updateSlot = updateCount = analyzedCount = 0;
    synthesisFraction = 0.0;
    energy = 0.0f;
    forgetting = kForgetting;
    order = width = 0;
    if (newOrder <= 0 || newWidth <= 0) return false;
    try {
        // Every stage starts as the identity (rho 0, c 1, 1 / c 1).
        coefficients.assign(static_cast<std::size_t>(newOrder) * static_cast<std::size_t>(newWidth), kparameter_tag{});
        const auto n = static_cast<std::size_t>(newOrder) + 1;
        updateCurrent.assign(n, 0.0f);
        updatePrevious.assign(n, 0.0f);
        analysisCurrent.assign(n, 0.0f);
        analysisPrevious.assign(n, 0.0f);
        synthesisState.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    updatePrevious[0] = 1.0f;
    order = newOrder;
    width = newWidth;
    return true;
}

void RLS::Update(float x) {
    if (order == 0) return;
    // The coefficients are recursive in time, so each set is computed from the one in the slot
    // before, wrapping from slot 0 to the last.
    const std::int32_t previous = updateSlot == 0 ? width - 1 : updateSlot - 1;
    const kparameter_tag* before = Slot(previous);
    kparameter_tag* now = Slot(updateSlot);

    energy = forgetting * energy + x * x;
    // Dividing by the root of the decaying energy keeps the error within about [-1, 1]; a first
    // sample of 0.5 gives 0.5 / sqrt(0.25) = 1. Near-silence gives 0 instead of a division by
    // zero.
    float f = std::fabs(energy) < 1e-40f ? 0.0f : x / std::sqrt(energy);
    updateCurrent[0] = f;
    // One more stage joins with each sample, since stage m needs a backward error from m samples
    // of past: the third Update runs two stages.
    const std::int32_t stages = std::min(updateCount, order);
    for (std::int32_t m = 0; m < stages; ++m) {
        const float b = updatePrevious[m];
        const float cf = Complement(f), cb = Complement(b);
        float rho = cf * cb * before[m].rho + b * f;
        float g = 1.0f;
        if (std::fabs(rho) >= 1.0f || !std::isfinite(rho)) {
            // A stage that has reached the edge of stability passes the errors on.
            now[m] = kparameter_tag{};
            rho = 0.0f;
        } else {
            // A rho of 0.6 gives c = 0.8 and g = 1.25.
            const float c = std::sqrt(1.0f - rho * rho);
            g = 1.0f / c;
            now[m] = {rho, c, g};
        }
        // Needs the forward error entering this stage, so it must come before f is overwritten.
        updateCurrent[m + 1] = (b - rho * f) * cf * g;
        f = (f - rho * b) * cb * g;
    }
    // Stages not yet reached by the adaptation stay the identity.
    for (std::int32_t m = stages; m < order; ++m) now[m] = kparameter_tag{};

    // This sample's backward errors become the delayed ones of the next sample.
    std::swap(updateCurrent, updatePrevious);
    updateSlot = updateSlot + 1 == width ? 0 : updateSlot + 1;
    ++updateCount;
}

// Filters the plain sample with its own delay line, apart from the normalized errors of Update.
// With rho 0.6, a forward value of 1 and a delayed value of 0.5 leave as 0.875 and -0.125.
float RLS::Analyze(float x) {
    if (order == 0) return x;
    const kparameter_tag* stage = Slot(analysisSlot);
    float f = x;
    analysisCurrent[0] = x;
    for (std::int32_t m = 0; m < order; ++m) {
        const float b = analysisPrevious[m];
        analysisCurrent[m + 1] = (b - stage[m].rho * f) * stage[m].inverseC;
        f = (f - stage[m].rho * b) * stage[m].inverseC;
    }
    std::swap(analysisCurrent, analysisPrevious);
    return f;
}

float RLS::Synthesize(float e) {
    if (order == 0) return e;
    const kparameter_tag* stage = Slot(synthesisSlot);
    // Runs from the last stage down, so each synthesisState[m] is read before it is replaced. With
    // rho 0.6, an error of 0.875 and a state of 0.5 give back 0.7 + 0.3 = 1.
    for (std::int32_t m = order - 1; m >= 0; --m) {
        const float b = synthesisState[m];
        synthesisState[m + 1] = stage[m].c * b - stage[m].rho * e;
        e = e * stage[m].c + stage[m].rho * b;
    }
    synthesisState[0] = e;
    return e;
}

void RLS::AnalyzeThrough(float* history, std::int32_t through) {
    if (order == 0) return;
    // analysisIndex remembers how far the history is whitened, so overlapping calls never filter a
    // sample twice.
    for (; analysisIndex <= through; ++analysisIndex, ++analyzedCount) {
        float& x = history[analysisIndex];
        // Must see the original sample, and must fill the slot that Analyze then reads; both slots
        // start at 0 and move together.
        Update(x);
        x = Analyze(x);
        analysisSlot = analysisSlot + 1 == width ? 0 : analysisSlot + 1;
    }
}

void RLS::AdvanceSynthesis(double step) {
    if (order == 0) return;
    synthesisFraction += step;
    if (!(synthesisFraction >= 1.0)) return;
    const double whole = std::floor(synthesisFraction);
    // A fraction of 0.7 and a step of 0.6 move one slot on and leave 0.3.
    synthesisFraction -= whole;
    synthesisSlot = static_cast<std::int32_t>(std::fmod(synthesisSlot + whole, static_cast<double>(width)));
}

void RLS::ShiftHistory(std::int32_t count) {
    // At least count frames must have been analysed already, or the index would turn negative and
    // point before the history.
    analysisIndex -= count;
    analyzedCount -= count;
}

} // namespace kwc::components
