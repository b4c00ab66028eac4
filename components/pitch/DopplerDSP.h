#pragma once
// The Doppler Shifter's renderer: the selection as two ears hear it while the
// source moves past on a straight line through the origin or around a circle
// centred on it. Sound reaches each ear after its distance over the speed of
// sound, so every ear reads the input faster while the source approaches
// (pitch up) and slower while it recedes, each at its own delay. Input channel
// 0 is the source; the left ear goes to output channel 0, the right ear to 1.
// The level may follow the distance, (ref / d)^2 with ref the closest approach
// (at least 2 m), and the balance the direction.
//
// Each pass records a time map, the left ear's read offset for every 100
// output frames, published whole when the pass ends; positions beyond it come
// from a silent run of the same motion.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/OfflineEngineCore.h"

namespace kwc::components {

class DopplerDSP : public OfflineEngineCore {
public:
    static constexpr double kSpeedOfSound = 360.0; // metres per second
    static constexpr double kHalfEarDistance = 0.18;
    static constexpr double kMinReference = 2.0;
    // The nearest a source counts as for the gains, so an ear on the path
    // never divides by 0.
    static constexpr double kMinGainDistance = 0.01;
    static constexpr std::int32_t kInputWindow = 65536, kPreviewInputWindow = 32768;
    static constexpr std::int32_t kHistory = 8192;
    static constexpr std::int32_t kOutputBlock = 32768, kPreviewOutputBlock = 16384;
    static constexpr double kTimeMapStep = 100.0;
    // The limits a pass holds the values to, so that the read always moves on.
    static constexpr float kMaxQuality = 6.0f;
    static constexpr float kMinDistance = 0.01f;
    static constexpr float kMaxVelocity = 355.0f;

    enum Value { kQuality, kStartingDistance, kVelocity, kDirection, kFront, kRight, kValueCount };
    enum Flag { kCircular, kAdjustDistance, kAdjustDirection, kProcessing, kPreview, kFlagCount };

    DopplerDSP();
    ~DopplerDSP() override;

    float GetValue(Value v) const { return values_[v].load(); }
    // Stores it; a pass under way stops, and the job starts a new one with it.
    void SetValue(Value v, float value);
    bool GetFlag(Flag f) const { return flags_[f].load(); }
    // Circular restarts a pass under way; the others only store.
    void SetFlag(Flag f, bool on);

    // Output offset -> input offset (the left ear's), and back.
    double GetOriginalPosition(double position) const;
    double GetProcessedPosition(double position) const;
    std::vector<double> GetTimeMap() const;

protected:
    void RunPass() override;
    void ProcessBlock(const float* const*, float* const*, std::int32_t) override {}
    bool IsPreviewLooping() const override { return flags_[kPreview].load(); }
    void OnStart(std::int64_t start, std::int64_t length) override;
    void OnResume() override;

private:
    struct Motion;
    Motion StartMotion(std::int64_t p0) const;
    void Prepare(std::int32_t channels, int taps, bool sinc);
    void PublishTimeMap(std::vector<double>& map);
    // The silent run of the motion from offset 0: the left ear's read offset
    // after `frames` output frames, or the frames until it reaches `offset`.
    double SimulateReadOffset(double frames) const;
    double SimulateFrames(double offset) const;

    std::atomic<float> values_[kValueCount];
    std::atomic<bool> flags_[kFlagCount];
    std::atomic<std::int64_t> inputLength_{0};

    mutable std::mutex timeMapMutex_;
    std::vector<double> timeMap_;

    // The job's alone: the window, the output block and the table, made again
    // when the channel count or the tap count changes.
    std::vector<float> window_;
    std::vector<float> output_;
    std::int32_t bufferChannels_ = 0;
    std::vector<float> table_;
    int tableTaps_ = 0;
};

} // namespace kwc::components
