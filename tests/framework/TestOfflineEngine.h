/*
 * Gives tests an engine whose output can be predicted and whose behaviour can be steered while it
 * runs. The base class calls the overridden hooks, which raise counters or read switches set by
 * the test. Those members are atomic, so a test may touch them from another thread than the one
 * running the pass.
 */
#pragma once
// A minimal engine on the offline engine core: it doubles its input and adds
// one, counts its passes, and can loop like a preview or fail a block.
#include <atomic>
#include <stdexcept>

#include "framework/OfflineEngineCore.h"

namespace kwctest {

class TestOfflineEngine : public kwc::OfflineEngineCore {
public:
    static constexpr std::int32_t kBlock = 64;

    static kwc::OfflineEngineSettings Settings(bool preRollAdvances = true) {
        kwc::OfflineEngineSettings s;
        s.blockSize = kBlock;
        s.preRollAdvancesPosition = preRollAdvances;
        return s;
    }

    explicit TestOfflineEngine(const kwc::OfflineEngineSettings& settings = Settings()) : OfflineEngineCore(settings) {}
    // Shutdown is called here because the overrides and counters still exist; in the base
    // destructor virtual calls would no longer reach this class.
    ~TestOfflineEngine() override { Shutdown(); }

    static float Transform(float x) { return 2.0f * x + 1.0f; }

    std::atomic<int> passes{0};
    std::atomic<int> blocks{0};
    std::atomic<int> resumes{0};
    std::atomic<std::int64_t> latency{0};
    std::atomic<bool> preview{false};
    std::atomic<bool> failBlocks{false};

protected:
    void RunPass() override {
        ++passes;
        OfflineEngineCore::RunPass();
    }
    std::int64_t BeginPass() override { return latency.load(); }
    void ProcessBlock(const float* const* inputs, float* const* outputs, std::int32_t frames) override {
        ++blocks;
        // Thrown after the count and before any output is written, so a failed block is still
        // counted.
        if (failBlocks.load()) throw std::runtime_error("block failed");
        for (std::int32_t c = 0; c < GetRunChannels(); ++c)
            for (std::int32_t i = 0; i < frames; ++i) outputs[c][i] = Transform(inputs[c][i]);
    }
    bool IsPreviewLooping() const override { return preview.load(); }
    void OnResume() override { ++resumes; }
};

} // namespace kwctest
