#include "components/delay/QFILT.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kwc::components {

QFILT::QFILT() {
    Reset();
    std::fill(std::begin(gains_), std::end(gains_), 0.0f);
    std::fill(std::begin(weights_), std::end(weights_), 0.0f);
    std::fill(std::begin(stageWeights_), std::end(stageWeights_), 0.0f);
}

QFILT::~QFILT() = default;

void QFILT::SetGains(const float* decibels, float overall) {
    bool shaped = false;
    for (int k = 0; k < kBands; ++k) {
        gains_[kBands - 1 - k] = static_cast<float>(std::pow(10.0, decibels[k] / 20.0));
        if (std::fabs(decibels[k]) > 0.001f) shaped = true;
    }
    gains_[kBands] = overall / 100.0f;
    weights_[0] = gains_[0];
    for (int k = 0; k < kStages; ++k) weights_[k + 1] = gains_[k + 1] - gains_[k];
    // Stage k's unhalved sums are 2^((k+1)(k+2)/2) times its average.
    for (int k = 0; k < kStages; ++k)
        stageWeights_[k] = std::ldexp(weights_[k + 1], -(k + 1) * (k + 2) / 2);
    active_ = shaped || std::fabs(gains_[kBands] - 1.0f) > 0.0001f;
}

void QFILT::ProcessBlock(float* samples, int frames) {
    if (!active_) return;
    // Each pass reads one buffer and writes the other. The samples start
    // kLead floats in, so a pass's history fits in front of its input and
    // the partners of input i sit just before it.
    constexpr int kLead = kLongestStage / 2;
    float buffers[2][kLead + kBlock];
    for (int start = 0; start < frames; start += kBlock) {
        const int n = std::min(kBlock, frames - start);
        float* x = samples + start;
        float mixed[kBlock];
        for (int i = 0; i < n; ++i) mixed[i] = weights_[0] * x[i];
        std::copy(x, x + n, buffers[0] + kLead);
        int from = 0;
        float* history = history_;
        for (int k = 0; k < kStages; ++k) {
            // Two sums per pass where they pair up: (x[i] + x[i-a]) + (x[i-2a] +
            // x[i-3a]) is exactly the second sum of the first, with one store.
            for (int j = 0; j <= k; j += 2) {
                const int a = 1 << j;
                const bool pair = j + 1 <= k;
                const int span = pair ? 3 * a : a;
                float* in = buffers[from] + kLead;
                float* out = buffers[1 - from] + kLead;
                // Short copies as plain loops: a library call costs more than they do.
                for (int i = 0; i < span; ++i) in[i - span] = history[i];
                if (pair) {
                    for (int i = 0; i < n; ++i) out[i] = (in[i] + in[i - a]) + (in[i - 2 * a] + in[i - 3 * a]);
                } else {
                    for (int i = 0; i < n; ++i) out[i] = in[i] + in[i - a];
                }
                for (int i = 0; i < span; ++i) history[i] = in[n - span + i];
                history += span;
                from = 1 - from;
            }
            // The sums are left unhalved; the weight takes the powers of two.
            const float weight = stageWeights_[k];
            const float* stage = buffers[from] + kLead;
            for (int i = 0; i < n; ++i) mixed[i] += weight * stage[i];
        }
        for (int i = 0; i < n; ++i) x[i] = gains_[kBands] * mixed[i];
    }
}

void QFILT::Reset() { std::fill(std::begin(history_), std::end(history_), 0.0f); }

} // namespace kwc::components
