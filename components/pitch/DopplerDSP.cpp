#include "components/pitch/DopplerDSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "components/common/WindowedSinc.h"
#include "components/pitch/TimeMap.h"
#include "dsp/core/FiniteSamples.h"

namespace kwc::components {

namespace {

constexpr float kDefaults[DopplerDSP::kValueCount] = {2.0f, 100.0f, 50.0f, 275.0f, 25.0f, 0.0f};
constexpr bool kFlagDefaults[DopplerDSP::kFlagCount] = {false, true, true, false, false};
// Spare samples after a window, for the kernel's reach past a clamped read.
constexpr std::size_t kSpare = 100;

double Finite(float v, double otherwise) { return std::isfinite(v) ? static_cast<double>(v) : otherwise; }

} // namespace

// The source's path and the two ears' read positions, one output frame at a time.
struct DopplerDSP::Motion {
    double c = 0.0;  // speed of sound, metres per sample
    double vs = 0.0; // source speed, metres per emission sample
    bool circular = false;
    double radius = 0.0, phi = 0.0, dphi = 0.0; // circular path
    double dx = 0.0, dy = 0.0;                   // straight path, per emission sample
    double x = 0.0, y = 0.0;
    double leftX = 0.0, rightX = 0.0, earY = 0.0;
    double dL = 0.0, dR = 0.0; // distances to the ears
    double tL = 0.0, tR = 0.0, t0 = 0.0;
    double step = 1.0;
    double reference = kMinReference;

    double Distance(double earX) const {
        const double ex = earX - x, ey = earY - y;
        return std::sqrt(ex * ex + ey * ey);
    }
    void Move(double samples) {
        if (circular) {
            phi += samples * dphi;
            x = radius * std::sin(phi);
            y = -radius * std::cos(phi);
        } else {
            x += samples * dx;
            y += samples * dy;
        }
    }
    // Moves the source on by the step and takes the next step: the ears read
    // c / (c - approach) input samples per output frame.
    void Advance() {
        Move(step);
        const double l = Distance(leftX), r = Distance(rightX);
        const double approach = (dL - l) / step;
        step = approach / (c - approach) + 1.0;
        tL += step;
        tR = tL - (r - l) / c;
        dL = l;
        dR = r;
    }
};

DopplerDSP::DopplerDSP() : OfflineEngineCore(OfflineEngineSettings{kOutputBlock, 0, true, true}) {
    for (int i = 0; i < kValueCount; ++i) values_[i].store(kDefaults[i]);
    for (int i = 0; i < kFlagCount; ++i) flags_[i].store(kFlagDefaults[i]);
}

DopplerDSP::~DopplerDSP() { Shutdown(); }

void DopplerDSP::SetValue(Value v, float value) {
    if (v < 0 || v >= kValueCount) return;
    values_[v].store(value);
    if (IsRunning()) {
        RequestRestart();
        SetRunning(false);
    }
}

void DopplerDSP::SetFlag(Flag f, bool on) {
    if (f < 0 || f >= kFlagCount) return;
    flags_[f].store(on);
    if (f == kCircular && IsRunning()) {
        RequestRestart();
        SetRunning(false);
    }
}

void DopplerDSP::OnStart(std::int64_t start, std::int64_t length) {
    SetSelection(start, length);
    inputLength_.store(std::max<std::int64_t>(length, 0));
}

void DopplerDSP::OnResume() {
    flags_[kProcessing].store(true);
    inputLength_.store(GetDuration());
}

DopplerDSP::Motion DopplerDSP::StartMotion(std::int64_t p0) const {
    Motion m;
    const double rate = GetSampleRate();
    m.c = kSpeedOfSound / rate;
    // Slower than sound, so the read always moves on; no closer than 1 cm.
    m.vs = std::clamp(Finite(values_[kVelocity].load(), 0.0), 0.0, static_cast<double>(kMaxVelocity)) / rate;
    const double distance =
        std::max(Finite(values_[kStartingDistance].load(), kMinDistance), static_cast<double>(kMinDistance));
    const double theta = Finite(values_[kDirection].load(), 0.0) * std::numbers::pi / 180.0;
    const double front = Finite(values_[kFront].load(), 0.0);
    const double right = Finite(values_[kRight].load(), 0.0);
    m.leftX = -kHalfEarDistance - right;
    m.rightX = kHalfEarDistance - right;
    m.earY = front;
    m.circular = flags_[kCircular].load();
    const double sinT = std::sin(theta), cosT = std::cos(theta);
    if (m.circular) {
        m.radius = distance;
        m.phi = theta;
        m.dphi = m.vs / distance;
        m.Move(0.0);
    } else {
        m.x = distance * sinT;
        m.y = -distance * cosT;
        m.dx = -sinT * m.vs;
        m.dy = cosT * m.vs;
    }
    const double dL0 = m.Distance(m.leftX), dR0 = m.Distance(m.rightX);
    m.tL = static_cast<double>(p0);
    m.t0 = m.tL;
    // The nearer ear starts ahead, so that the farther one starts at p0.
    if (dR0 > dL0) m.tL += (dR0 - dL0) / m.c;

    // The level's reference: the closest either ear comes to the path.
    auto closest = [&](double earX) {
        if (m.circular) return std::fabs(std::sqrt(earX * earX + front * front) - distance);
        return std::fabs((earX - m.x) * cosT + (front - m.y) * sinT);
    };
    m.reference = std::max(std::min(closest(m.leftX), closest(m.rightX)), kMinReference);

    m.dL = dL0;
    m.dR = dR0;
    m.step = 1.0;
    m.Move(1.0);
    const double dL1 = m.Distance(m.leftX), dR1 = m.Distance(m.rightX);
    const double approach = dL0 - dL1;
    m.step = approach / (m.c - approach) + 1.0;
    m.tL += m.step;
    m.tR = m.tL - (dR1 - dL1) / m.c;
    m.dL = dL1;
    m.dR = dR1;
    return m;
}

void DopplerDSP::Prepare(std::int32_t channels, int taps, bool sinc) {
    // Made again for another channel count, so a grown count never outgrows them.
    if (channels != bufferChannels_) {
        window_.assign(static_cast<std::size_t>(channels) * (kInputWindow + kSpare), 0.0f);
        output_.assign(static_cast<std::size_t>(channels) * (kOutputBlock + kSpare), 0.0f);
        bufferChannels_ = channels;
    }
    if (sinc && (taps != tableTaps_ || table_.empty())) {
        table_.assign(static_cast<std::size_t>(kResamplingSincPhases) * static_cast<std::size_t>(taps), 0.0f);
        BuildSincTable(kResamplingSincPhases, taps, table_.data(), kResamplingSinc);
        tableTaps_ = taps;
    }
}

void DopplerDSP::RunPass() {
    const std::int64_t start = GetSelectionStart();
    const std::int64_t duration = GetDuration();
    const std::int64_t p0 = GetPosition();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Fewer than two samples left: back to the selection start.
    if (duration <= 0 || start > kMax - duration || p0 >= start + duration - 1 || p0 < -(kMax / 2)) {
        EndPass();
        return;
    }
    SetRunning(true);
    const std::int64_t end = start + duration;

    const float quality = std::clamp(static_cast<float>(Finite(values_[kQuality].load(), 2.0)), 0.0f, kMaxQuality);
    const int taps = quality > 0.0f ? 16 * static_cast<int>(quality) : 16;
    const bool sinc = taps > 0 && quality >= 1.0f;
    // Reads stay this far inside the window, so the kernel never leaves it.
    const int margin = std::max(taps, 16);
    const bool preview = flags_[kPreview].load();
    const std::int32_t inLength = preview ? kPreviewInputWindow : kInputWindow;
    const std::int32_t outLength = preview ? kPreviewOutputBlock : kOutputBlock;
    const bool adjustDistance = flags_[kAdjustDistance].load();
    const bool adjustDirection = flags_[kAdjustDirection].load();

    const std::int32_t channels = GetRunChannels();
    Prepare(channels, taps, sinc);
    const float* table = sinc ? table_.data() : nullptr;
    std::array<float*, kMaxChannels> window{}, at{}, out{};
    for (std::int32_t c = 0; c < channels; ++c) {
        window[c] = window_.data() + static_cast<std::size_t>(c) * (kInputWindow + kSpare);
        out[c] = output_.data() + static_cast<std::size_t>(c) * (kOutputBlock + kSpare);
    }
    // The history before the pass's first read is silence.
    std::fill(window[0], window[0] + kHistory, 0.0f);

    Motion m = StartMotion(p0);
    std::int64_t w = p0 - kHistory; // input position of window index 0
    std::int64_t f = kHistory;      // samples held
    bool allRead = false, stopped = false;
    std::int32_t pending = 0;
    std::int64_t flushed = 0;
    std::vector<double> map{0.0};
    std::int64_t next = 1;
    auto read = [&](double position) {
        const double i = std::clamp(position - static_cast<double>(w), static_cast<double>(margin),
                                    static_cast<double>(inLength - margin));
        const double whole = std::floor(i);
        return InterpolateSample(static_cast<float>(i - whole), window[0] + static_cast<std::ptrdiff_t>(whole), table,
                                 kResamplingSincPhases, sinc ? taps : 0);
    };

    for (;;) {
        // The farther ear's sample, as a window index.
        std::int64_t k = static_cast<std::int64_t>(std::floor(std::max(m.tL, m.tR))) - w;
        if (k + kHistory >= f && !allRead) {
            const std::int64_t shift = std::clamp<std::int64_t>(k - std::min<std::int64_t>(k, kHistory), 0, f);
            if (shift > 0 && f > shift)
                for (std::int32_t c = 0; c < channels; ++c)
                    std::memmove(window[c], window[c] + shift, static_cast<std::size_t>(f - shift) * sizeof(float));
            w += shift;
            f -= shift;
            k -= shift; // the same sample in the moved window
            std::int64_t room = inLength - f;
            const std::int64_t rest = end - (w + f);
            if (rest <= room) {
                allRead = true;
                room = std::max<std::int64_t>(rest, 0);
                // Past the selection's end the window holds silence.
                for (std::int32_t c = 0; c < channels; ++c)
                    std::fill(window[c] + f + room, window[c] + kInputWindow + kSpare, 0.0f);
            }
            if (room > 0) {
                for (std::int32_t c = 0; c < channels; ++c) at[c] = window[c] + f;
                ReadStep(at.data(), w + f, static_cast<std::int32_t>(room));
                dsp::CopyFinite(at[0], at[0], static_cast<long>(room));
                f += room;
                if (!IsRunning()) {
                    stopped = true;
                    break;
                }
            }
        }
        if (allRead && k >= f) break; // the input is used up

        const double dl = std::max(m.dL, kMinGainDistance), dr = std::max(m.dR, kMinGainDistance);
        double left = read(m.tL);
        if (adjustDistance) left *= (m.reference / dl) * (m.reference / dl);
        if (channels == 1) {
            out[0][pending] = static_cast<float>(left);
        } else {
            double right = read(m.tR);
            if (adjustDistance) right *= (m.reference / dr) * (m.reference / dr);
            if (adjustDirection) {
                left *= ((m.leftX - m.x) / dl + 3.0) / 3.0;
                right *= ((m.x - m.rightX) / dr + 3.0) / 3.0;
            }
            out[0][pending] = static_cast<float>(left);
            out[1][pending] = static_cast<float>(right);
        }
        if (++pending == outLength) {
            WriteStep(out.data(), pending);
            flushed += pending;
            pending = 0;
            if (!IsRunning()) {
                stopped = true;
                break;
            }
        }
        if (flushed + pending >= static_cast<std::int64_t>(kTimeMapStep) * next) {
            map.push_back(m.tL - m.t0);
            ++next;
        }
        m.Advance();
    }

    if (!stopped && pending > 0) {
        WriteStep(out.data(), pending);
        flushed += pending;
        // The last entry, extrapolated to the next whole step; it reaches at
        // least the selection's length. A render ending on a whole step has
        // no slope left to extrapolate.
        const double last = map.back();
        const double span = static_cast<double>(flushed) - kTimeMapStep * static_cast<double>(map.size() - 1);
        double e = span > 0.0 ? kTimeMapStep / span * ((m.tL - m.t0) - last) : 0.0;
        e = std::max(e, static_cast<double>(duration) - last);
        map.push_back(last + std::max(e, 0.0));
    }
    // A pass that used up the input leaves the read position at the end, so a
    // looping preview starts again from the selection start.
    if (!stopped && IsRunning()) SetPosition(end - 1);
    PublishTimeMap(map);
    if (IsPreviewLooping()) RequestRestart();
}

void DopplerDSP::PublishTimeMap(std::vector<double>& map) {
    std::lock_guard lock(timeMapMutex_);
    timeMap_.swap(map);
}

std::vector<double> DopplerDSP::GetTimeMap() const {
    std::lock_guard lock(timeMapMutex_);
    return timeMap_;
}

double DopplerDSP::GetOriginalPosition(double position) const {
    if (!std::isfinite(position)) return position;
    {
        std::lock_guard lock(timeMapMutex_);
        if (auto v = MapForward(timeMap_, kTimeMapStep, position)) return *v;
    }
    return SimulateReadOffset(position);
}

double DopplerDSP::GetProcessedPosition(double position) const {
    if (!std::isfinite(position)) return position;
    {
        std::lock_guard lock(timeMapMutex_);
        if (auto v = MapBackward(timeMap_, kTimeMapStep, position)) return *v;
    }
    return SimulateFrames(position);
}

double DopplerDSP::SimulateReadOffset(double frames) const {
    Motion m = StartMotion(0);
    const double end = static_cast<double>(inputLength_.load());
    for (double count = 0.0;;) {
        if (std::floor(std::max(m.tL, m.tR)) >= end) return m.tL;
        count += 1.0;
        if (count >= frames) return m.tL;
        m.Advance();
    }
}

double DopplerDSP::SimulateFrames(double offset) const {
    Motion m = StartMotion(0);
    const double end = static_cast<double>(inputLength_.load());
    for (double count = 0.0;;) {
        if (std::floor(std::max(m.tL, m.tR)) >= end) return count;
        count += 1.0;
        if (m.tL >= offset) return count;
        m.Advance();
    }
}

} // namespace kwc::components
