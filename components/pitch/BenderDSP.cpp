#include "components/pitch/BenderDSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "components/common/WindowedSinc.h"
#include "components/pitch/TimeMap.h"
#include "dsp/core/FiniteSamples.h"
#include "framework/LogicalKeyframes.h"
#include "vec/Vector.h"

namespace kwc::components {

namespace {

constexpr float kNeutralValue = 0.5f;

// v limited to lo..hi; NaN gives `otherwise`.
float Limit(float v, float lo, float hi, float otherwise) { return std::isnan(v) ? otherwise : std::clamp(v, lo, hi); }

// The sinc length of a quality: 16 per whole step, 16 (for the margins) at 0.
int TapsOf(float quality) { return quality > 0.0f ? 16 * static_cast<int>(quality) : 16; }

} // namespace

// How the curve value becomes a read step in one pass.
struct BenderDSP::Law {
    bool bpm = false;
    double k = 0.0;           // semitones: ln 2 x range / 12
    double lo = 0.0, hi = 0.0; // tempo: the tempo at 0 and at 1
    double base = 120.0;

    double Step(float v) const { return bpm ? ((hi - lo) * v + lo) / base : std::exp((2.0 * v - 1.0) * k); }
};

BenderDSP::BenderDSP() : OfflineEngineCore(OfflineEngineSettings{kOutputBlock, 0, true, true}) {}

BenderDSP::~BenderDSP() { Shutdown(); }

void BenderDSP::Store(std::atomic<float>& field, float v) {
    field.store(v);
    // The pass under way stops at its next block; the job starts a new one.
    if (IsRunning()) {
        RequestRestart();
        SetRunning(false);
    }
}

BenderDSP::Law BenderDSP::LimitValues() {
    Law law;
    // Only a flag of 1 or more (or -1 or less) counts; NaN does not.
    const float flag = isBPMRange_.load();
    law.bpm = std::fabs(flag) >= 1.0f;
    quality_.store(Limit(quality_.load(), 0.0f, kMaxQuality, kMaxQuality));
    const float base = Limit(baseBPM_.load(), kMinBaseBPM, std::numeric_limits<float>::max(), kMinBaseBPM);
    baseBPM_.store(base);
    law.base = base;
    if (law.bpm) {
        const float range = Limit(bpmRange_.load(), kMinBPMRange, kMaxBPMRange, kMinBPMRange);
        bpmRange_.store(range);
        law.lo = std::max(static_cast<double>(base) - range, static_cast<double>(kMinTempo));
        law.hi = static_cast<double>(base) + range;
    } else {
        const float range = Limit(semiRange_.load(), kMinSemiRange, kMaxSemiRange, kMinSemiRange);
        semiRange_.store(range);
        law.k = range * 0.69314718055995 / 12.0;
    }
    return law;
}

void BenderDSP::PrepareTable(int taps) {
    if (taps == tableTaps_ && !table_.empty()) return;
    table_.assign(static_cast<std::size_t>(kResamplingSincPhases) * static_cast<std::size_t>(taps), 0.0f);
    BuildSincTable(kResamplingSincPhases, taps, table_.data(), kResamplingSinc);
    tableTaps_ = taps;
}

void BenderDSP::RunPass() {
    const std::int64_t start = GetSelectionStart();
    const std::int64_t duration = GetDuration();
    const std::int64_t p0 = GetPosition();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Fewer than two samples left (or a selection whose end does not fit)
    // render nothing: back to the selection start.
    if (duration <= 0 || start > kMax - duration || p0 >= start + duration - 1 || p0 < kMin / 2) {
        EndPass();
        return;
    }
    SetRunning(true);
    std::int64_t remaining = start + duration - 1 - p0 + 1;

    Law law = LimitValues();
    const float quality = quality_.load();
    const int taps = TapsOf(quality);
    // A quality between 0 and 1 has no whole step of taps: the cubic then too.
    const bool sinc = quality >= 1.0f;
    const std::int32_t margin = (3 * taps + 50) & ~1;
    if (sinc) PrepareTable(taps);

    const std::int32_t channels = GetRunChannels();
    const std::size_t inLength = 2 * static_cast<std::size_t>(margin) + kInputBlock;
    std::vector<float> input(inLength * channels, 0.0f);
    std::vector<float> output(static_cast<std::size_t>(kOutputBlock) * channels, 0.0f);
    std::array<float*, kMaxChannels> in{}, inTail{}, out{};
    for (std::int32_t c = 0; c < channels; ++c) {
        in[c] = input.data() + c * inLength;
        inTail[c] = in[c] + 2 * margin;
        out[c] = output.data() + static_cast<std::size_t>(c) * kOutputBlock;
    }
    auto readFinite = [&](float* const* buffers, std::int64_t position, std::int32_t count) {
        ReadStep(buffers, position, count);
        for (std::int32_t c = 0; c < channels; ++c) dsp::CopyFinite(buffers[c], buffers[c], count);
    };

    std::vector<double> map;
    map.reserve(static_cast<std::size_t>(std::min<std::int64_t>(remaining / 100 + 2, 1 << 24)));
    map.push_back(0.0);
    std::vector<float> values(kInputBlock, kNeutralValue);
    float weights[kMaxBlendedTaps + 1];

    // The input block holds samples b - margin .. b + len + margin - 1.
    readFinite(in.data(), p0 - margin, 2 * margin);
    double t = static_cast<double>(p0);
    const double t0 = t;
    std::int32_t pending = 0;
    std::int64_t flushed = 0;
    std::int64_t entries = 0;
    float lastValue = std::numeric_limits<float>::quiet_NaN();
    double step = 1.0;
    for (std::int64_t b = p0; IsRunning() && remaining > 0;) {
        const auto len = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kInputBlock));
        remaining -= len;
        readFinite(inTail.data(), b + margin, len);
        {
            std::lock_guard lock(curveMutex_);
            if (!curve_ || !curve_->GetValues(b, len, values.data()))
                std::fill(values.begin(), values.begin() + len, kNeutralValue);
            const double end = static_cast<double>(b) + len;
            while (t < end) {
                const double whole = std::floor(t);
                const auto offset = static_cast<std::int32_t>(static_cast<std::int64_t>(whole) - b);
                // Curve values beyond 0..1 would stop the read or run it backwards.
                const float v = Limit(values[static_cast<std::size_t>(offset)], 0.0f, 1.0f, kNeutralValue);
                if (v != lastValue) {
                    step = law.Step(v);
                    lastValue = v;
                }
                const auto frac = static_cast<float>(t - whole);
                const std::int32_t at = margin + offset;
                if (sinc) {
                    const int first = BlendSincKernel(frac, table_.data(), kResamplingSincPhases, taps, weights);
                    for (std::int32_t c = 0; c < channels; ++c)
                        out[c][pending] = vec::DotProductSingle(weights, in[c] + at + first, taps + 1);
                } else {
                    for (std::int32_t c = 0; c < channels; ++c) out[c][pending] = CatmullRom(frac, in[c] + at);
                }
                if (++pending == kOutputBlock) {
                    WriteStep(out.data(), pending);
                    flushed += pending;
                    pending = 0;
                }
                t += step;
                while ((t - t0) / kTimeMapStep >= static_cast<double>(entries + 1)) {
                    map.push_back(static_cast<double>(pending + flushed));
                    ++entries;
                }
            }
        }
        for (std::int32_t c = 0; c < channels; ++c)
            std::memmove(in[c], in[c] + len, 2 * static_cast<std::size_t>(margin) * sizeof(float));
        b += len;
        if (previewMode_.load()) {
            const bool bpm = law.bpm;
            law = LimitValues();
            law.bpm = bpm;
            lastValue = std::numeric_limits<float>::quiet_NaN();
        }
    }
    if (pending > 0) {
        WriteStep(out.data(), pending);
        flushed += pending;
    }
    // A pass that read the whole selection leaves the read position at its
    // end, so a looping preview starts again from the selection start.
    if (remaining == 0 && IsRunning()) SetPosition(start + duration - 1);
    // The last entry, extrapolated to the next whole step from the read's end.
    const double travelled = t - t0;
    const double covered = static_cast<double>(entries) * kTimeMapStep;
    if (travelled > covered) {
        const double last = map.back();
        map.push_back(last + kTimeMapStep / (travelled - covered) * (static_cast<double>(flushed) - last));
    }
    PublishTimeMap(map);
    if (IsPreviewLooping()) RequestRestart();
}

void BenderDSP::PublishTimeMap(std::vector<double>& map) {
    std::lock_guard lock(timeMapMutex_);
    timeMap_.swap(map);
}

std::vector<double> BenderDSP::GetTimeMap() const {
    std::lock_guard lock(timeMapMutex_);
    return timeMap_;
}

double BenderDSP::GetProcessedPosition(double position) const {
    std::lock_guard lock(timeMapMutex_);
    return MapForward(timeMap_, kTimeMapStep, position).value_or(position);
}

double BenderDSP::GetOriginalPosition(double position) const {
    std::lock_guard lock(timeMapMutex_);
    return MapBackward(timeMap_, kTimeMapStep, position).value_or(position);
}

// ---------------------------------------------------------------------------
// The curve

void BenderDSP::SetKeyframeContainer(KeyframeContainer::Ptr curve) {
    std::lock_guard lock(curveMutex_);
    curve_ = std::move(curve);
}

void BenderDSP::SetKeyframes(const KeyframeSet& keyframes) {
    std::lock_guard lock(curveMutex_);
    if (!curve_) return;
    for (const Keyframe& k : keyframes)
        if (!std::isfinite(k.value)) return; // refused whole, as the curve refuses it
    curve_->SetKeyframes(keyframes, true);
    const std::int64_t duration = GetDuration();
    if (duration <= 0) return;
    const double start = static_cast<double>(GetSelectionStart());
    std::vector<LogicalKeyframe> logical;
    logical.reserve(keyframes.size());
    for (const Keyframe& k : keyframes)
        logical.emplace_back(static_cast<float>((static_cast<double>(k.time) - start) / static_cast<double>(duration)),
                             std::clamp(k.value, 0.0f, 1.0f));
    // Saved within the selection and the curve's range, so that settings read
    // back as they were written.
    CleanLogicalKeyframes(logical);
    logicalKeyframes_.swap(logical);
}

void BenderDSP::SetDefaultValue(float v) {
    std::lock_guard lock(curveMutex_);
    logicalKeyframes_.clear();
    if (!curve_) return;
    curve_->Clear();
    curve_->SetDefaultValue(v);
}

void BenderDSP::ResetKeyframes() {
    std::lock_guard lock(curveMutex_);
    logicalKeyframes_.clear();
    UpdateAbsoluteKeyframes();
}

void BenderDSP::SetLogicalKeyframes(const std::vector<LogicalKeyframe>& keyframes) {
    std::lock_guard lock(curveMutex_);
    logicalKeyframes_ = keyframes;
    UpdateAbsoluteKeyframes();
}

std::vector<LogicalKeyframe> BenderDSP::GetLogicalKeyframes() const {
    std::lock_guard lock(curveMutex_);
    return logicalKeyframes_;
}

void BenderDSP::SetSplines(bool on) {
    std::lock_guard lock(curveMutex_);
    if (!curve_) return;
    curve_->EnableSplines(on);
    // The spline is built here rather than at the first block of a pass.
    curve_->CanShowSplines();
}

void BenderDSP::UpdateAbsoluteKeyframes() {
    std::lock_guard lock(curveMutex_);
    ConvertToAbsoluteKeyframes(curve_, static_cast<double>(GetSelectionStart()), static_cast<double>(GetDuration()));
}

void BenderDSP::ConvertToAbsoluteKeyframes(const KeyframeContainer::Ptr& curve, double start, double duration) const {
    if (!curve) return;
    std::lock_guard lock(curveMutex_);
    curve->SetSampleRange(LogicalSample(start), LogicalSample(duration));
    // Handed over whole: a pass sees the old curve or the new one.
    curve->ReplaceKeyframes(AbsoluteKeyframes(logicalKeyframes_, start, duration));
    curve->CanShowSplines();
}

} // namespace kwc::components
