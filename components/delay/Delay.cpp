#include "components/delay/Delay.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/core/FiniteOrSilence.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

enum : int {
    kDelayLeft = 0,
    kInvertLeft = 1,
    kMixLeft = 2,
    kDelayRight = 3,
    kInvertRight = 4,
    kMixRight = 5,
    kTimeUnit = 6,
    kChannelCount = 7,
};

constexpr float kInitialValues[Delay::kParameterCount] = {120.0f, 0.0f, 75.0f, 180.0f, 0.0f, 65.0f, 0.0f, 0.0f};
constexpr float kLongestDelayMs = 500.0f;
constexpr float kFadeMs = 100.0f;
// Lines longer than twice the longest delay by this much.
constexpr int kLineSpare = 200;
// Rates beyond this would make the lines absurdly long; they are refused.
constexpr float kHighestSampleRate = 768000.0f;

// Values by parameter index: left delay, invert, mix, right delay, invert,
// mix, time units, channel count.
constexpr PresetRow<Delay::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.62f, 0.251256f, 0.75f, 0.68f, 0.251256f, 0.65f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/100msDelayOnLeft=100ms Delay on Left",
     {0.6f, 0.251256f, 0.5f, 0.5f, 0.251256f, 0.5f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/Bounce=Bounce", {0.62f, 0.251256f, 0.75f, 0.68f, 0.251256f, 0.65f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/DuelingDrunkDrummers=Dueling Drunk Drummers",
     {0.018f, 0.753769f, 0.43f, 0.784f, 0.251256f, 0.57f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/MonoRepeater=Mono Repeater",
     {0.62f, 0.251256f, 0.65f, 0.5f, 0.251256f, 1.0f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/OutOfTime=Out of Time",
     {0.0f, 0.251256f, 0.75f, 0.833f, 0.251256f, 0.65f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/RichDouble=Rich Double",
     {0.56f, 0.251256f, 0.75f, 0.565f, 0.251256f, 0.65f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/Rockabilly=Rockabilly",
     {0.65f, 0.251256f, 0.5f, 0.65f, 0.251256f, 0.5f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/RoomAmbience=Room Ambience",
     {0.61f, 0.251256f, 0.24f, 0.6267f, 0.251256f, 0.23f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/SlapBack=Slap Back",
     {0.62f, 0.251256f, 0.75f, 0.68f, 0.251256f, 0.65f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/SpatialEcho=Spatial Echo",
     {0.3f, 0.251256f, 0.6f, 0.7f, 0.251256f, 0.6f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/Stutter=Stutter",
     {0.575f, 0.251256f, 0.75f, 0.575f, 0.251256f, 0.65f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/TapeSlap=Tape Slap",
     {0.3f, 0.251256f, 0.8f, 0.7f, 0.251256f, 0.8f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/DelayPresets/WideMaxDelay=Wide Max Delay",
     {0.0f, 0.753769f, 0.5f, 1.0f, 0.251256f, 0.5f, 0.0f, 0.0625f}},
};

// Samples per line at `rate`: twice the longest delay and the spare, as
// 200 - trunc(rate * -2 * 500 / 1000).
std::int32_t LineLengthFor(float rate) {
    return kLineSpare - static_cast<std::int32_t>(static_cast<double>(rate) * -2.0 * kLongestDelayMs / 1000.0);
}

// What one channel hears of a parameter set.
struct Side {
    float dry;
    float wet;
    std::int32_t tap; // where the delayed sample is read
};

// Runs one channel through `frames` frames without a wrap of any position:
// stores each input sample, then mixes the undelayed and the delayed sample.
// While fading, frame i hears `from` at weight (remaining - i) / length.
template <bool kFading>
void MixRun(const float* in, float* out, float* line, std::int32_t write, std::int32_t read, const Side& from,
            const Side& to, int frames, std::int32_t remaining, float length) {
    float* stored = line + write;
    const float* undelayed = line + read;
    const float* fromTap = line + from.tap;
    const float* toTap = line + to.tap;
    for (int i = 0; i < frames; ++i) {
        stored[i] = dsp::FiniteOrSilence(in[i]);
        const float a = from.dry * undelayed[i] + from.wet * fromTap[i];
        if constexpr (kFading) {
            const float r = static_cast<float>(remaining - i) / length;
            const float b = to.dry * undelayed[i] + to.wet * toTap[i];
            out[i] = r * a + (1.0f - r) * b;
        } else {
            out[i] = a;
        }
    }
}

} // namespace

Delay::Delay()
    : MultiChannelComponentBase(kDelayComponentID, LocalizeString("$$$/AudioComponents/DelayTitle=Delay"),
                                kMaxChannels) {
    for (int i = 0; i < kParameterCount; ++i) parameterValues_[i].store(kInitialValues[i], std::memory_order_relaxed);
    channelCount_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                          kMaxChannels);
    SetupStereoParameterInfos();
}

Delay::~Delay() = default;

void Delay::AddGenericParameterInfo(const UTF16String& name, const char* unit, int index, float lo, float hi,
                                    bool automatable) {
    AddParameterInfo(index, ParameterInfoPtr(new GenericParameterInfo(name, AsciiToUTF16String(unit),
                                                                      zoraudiofilterhost::kParameterUnitPlain, index,
                                                                      lo, hi, automatable, false, 1, 6)));
}

void Delay::SetupStereoParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/Delay/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Delay/Off=Off");
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/LeftDelayTime=Left Channel Delay Time"), "ms",
                            kDelayLeft, -kLongestDelayMs, kLongestDelayMs, true);
    AddParameterInfo(kInvertLeft, ParameterInfoPtr(new BoolParameterInfo(
                                      LocalizeString("$$$/Effects/Delay/LeftInvert=Invert Left Channel"),
                                      UTF16String(), on, off, true)));
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/LeftMix=Left Channel Mix"), "%", kMixLeft, 0.0f, 100.0f,
                            true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/RightDelayTime=Right Channel Delay Time"), "ms",
                            kDelayRight, -kLongestDelayMs, kLongestDelayMs, true);
    AddParameterInfo(kInvertRight, ParameterInfoPtr(new BoolParameterInfo(
                                       LocalizeString("$$$/Effects/Delay/RightInvert=Invert Right Channel"),
                                       UTF16String(), on, off, true)));
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/RightMix=Right Channel Mix"), "%", kMixRight, 0.0f,
                            100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/TimeUnit=Delay Time Units"), "", kTimeUnit, 0.0f, 2.0f,
                            false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/NumChannels=Number of Channels"), "", kChannelCount,
                            1.0f, static_cast<float>(channelCount_), false);
}

void Delay::SetupMultichannelParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/Delay/OnChannelsChanged/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Off=Off");
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Delay=Delay Time"), "ms", kDelayLeft,
                            -kLongestDelayMs, kLongestDelayMs, true);
    AddParameterInfo(kInvertLeft, ParameterInfoPtr(new BoolParameterInfo(
                                      LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Invert=Invert All Channels"),
                                      UTF16String(), on, off, true)));
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Mix=Mix"), "%", kMixLeft, 0.0f, 100.0f,
                            true);
    AddGenericParameterInfo(
        LocalizeString("$$$/Effects/Delay/OnChannelsChanged/RightDelayTime=Right Channel Delay Time"), "ms",
        kDelayRight, -kLongestDelayMs, kLongestDelayMs, false);
    AddParameterInfo(kInvertRight,
                     ParameterInfoPtr(new BoolParameterInfo(
                         LocalizeString("$$$/Effects/Delay/OnChannelsChanged/RightInvert=Invert Right Channel"),
                         UTF16String(), on, off, false)));
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/RightMix=Right Channel Mix"), "%",
                            kMixRight, 0.0f, 100.0f, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/TimeUnit=Delay Time Units"), "",
                            kTimeUnit, 0.0f, 2.0f, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/NumChannels=Number of Channels"), "",
                            kChannelCount, 1.0f, static_cast<float>(channelCount_), false);
}

void Delay::SetSampleRate(float rate) {
    if (!(rate >= 0.0f && rate <= kHighestSampleRate)) return;
    if (rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    needsReinitialize_.store(true);
    needsApply_.store(true);
}

void Delay::OnNumberOfChannelsChanged(std::size_t channels) {
    channels = std::min<std::size_t>(channels, kMaxChannels);
    if (channels == channelCount_) return;
    channelCount_ = channels;
    if (channels != 2) {
        ClearParameterInfos();
        SetupMultichannelParameterInfos();
    }
    needsReinitialize_.store(true);
    needsApply_.store(true);
}

int Delay::GetParameterCount() const { return kParameterCount; }

void Delay::SetParameter(int index, float normalized) {
    ParameterInfoPtr info = GetParameterInfo(index);
    if (info && index < kParameterCount && !std::isnan(normalized)) {
        // Beyond 0..1 a delay would reach outside its line.
        float value = info->FromNormalized(std::clamp(normalized, 0.0f, 1.0f));
        if (index == kInvertLeft || index == kInvertRight)
            value = value < 0.5f ? 0.0f : 1.0f;
        else if (index == kTimeUnit)
            value = value > 1.5f ? 2.0f : (value > 0.5f ? 1.0f : 0.0f);
        if (value != parameterValues_[index].load(std::memory_order_relaxed)) {
            parameterValues_[index].store(value, std::memory_order_relaxed);
            needsApply_.store(true, std::memory_order_release);
        }
    }
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float Delay::GetParameter(int index) const {
    if (index >= kParameterCount) return 0.0f;
    if (index == kChannelCount) return static_cast<float>(channelCount_) / static_cast<float>(kMaxChannels);
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    return info->ToNormalized(parameterValues_[index].load(std::memory_order_relaxed));
}

int Delay::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String Delay::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void Delay::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

int Delay::GetInitialDelay() const {
    // Until the next block lays the lines out for a new rate, the latency is
    // the one that block will have.
    if (delayLineLength_ == 0 || needsReinitialize_.load()) return LineLengthFor(GetSampleRate()) / 2;
    return delayLineLength_ / 2;
}

void Delay::Suspend() { MultiChannelComponentBase::Suspend(); }

void Delay::Resume() {
    MultiChannelComponentBase::Resume();
    InitializeBuffers();
    needsApply_.store(false);
    ApplyParameters();
}

runtimeParameters Delay::ComputeSet() const {
    auto value = [&](int index) { return parameterValues_[index].load(std::memory_order_relaxed); };
    // The tap stays inside the line: at most half a line either side of the
    // undelayed point, whatever the values.
    const std::int32_t half = delayLineLength_ / 2;
    auto delay = [&](int index) {
        const double samples = std::trunc(static_cast<double>(value(index)) / 1000.0 * lineRate_ + 0.5);
        return static_cast<std::int32_t>(
            std::clamp(samples, -static_cast<double>(half), static_cast<double>(delayLineLength_ - 1 - half)));
    };
    runtimeParameters set;
    set.delayLeft = delay(kDelayLeft);
    set.delayRight = delay(kDelayRight);
    set.wetLeft = value(kMixLeft) / 100.0f;
    set.dryLeft = 1.0f - set.wetLeft;
    set.wetRight = value(kMixRight) / 100.0f;
    set.dryRight = 1.0f - set.wetRight;
    if (value(kInvertLeft) != 0.0f) set.wetLeft = -set.wetLeft;
    if (value(kInvertRight) != 0.0f) set.wetRight = -set.wetRight;
    return set;
}

void Delay::InitializeBuffers() {
    needsReinitialize_.store(false);
    const float rate = GetSampleRate();
    lineRate_ = rate > 0.0f ? rate : 0.0f;
    fadeRemaining_ = 0;
    fadeLength_ = std::max(1, static_cast<int>(lineRate_ * kFadeMs / 1000.0f));
    delayLineLength_ = LineLengthFor(lineRate_);
    try {
        for (std::size_t c = 0; c < channelCount_; ++c) {
            std::vector<float>& line = delayLines_[c];
            // A line only grows; a shorter layout reuses the front of it.
            if (line.size() < static_cast<std::size_t>(delayLineLength_))
                line.assign(static_cast<std::size_t>(delayLineLength_), 0.0f);
            else
                std::fill(line.begin(), line.begin() + delayLineLength_, 0.0f);
        }
    } catch (const std::bad_alloc&) {
        // Without lines the block passes dry until the next layout.
        delayLineLength_ = 0;
    }
    readPosition_ = 0;
    writePosition_ = delayLineLength_ / 2;
    currentSet_ = ComputeSet();
    fadeSet_ = latestSet_ = currentSet_;
    fadeQueued_ = false;
}

void Delay::ApplyParameters() {
    latestSet_ = ComputeSet();
    if (fadeRemaining_ != 0) {
        fadeQueued_ = true;
        return;
    }
    // A fade between equal sets would sound the same as none.
    if (latestSet_ == currentSet_) return;
    fadeSet_ = latestSet_;
    fadeRemaining_ = fadeLength_;
}

void Delay::EndFade() {
    currentSet_ = fadeSet_;
    if (fadeQueued_) {
        fadeQueued_ = false;
        fadeSet_ = latestSet_;
        if (fadeSet_ != currentSet_) fadeRemaining_ = fadeLength_;
    }
}

void Delay::ProcessFrames(float** inputs, float** outputs, int offset, int frames) {
    const std::int32_t length = delayLineLength_;
    const bool fading = fadeRemaining_ > 0;
    // One channel and three or more hear the left settings (with one tap for
    // all); a stereo pair hears left and right.
    auto side = [&](const runtimeParameters& set, std::size_t channel) {
        const bool right = channelCount_ == 2 && channel == 1;
        const std::int32_t delay = right ? set.delayRight : set.delayLeft;
        std::int32_t tap = readPosition_ - delay;
        if (tap < 0) tap += length;
        return Side{right ? set.dryRight : set.dryLeft, right ? set.wetRight : set.wetLeft, tap % length};
    };
    for (std::size_t c = 0; c < channelCount_; ++c) {
        Side from = side(currentSet_, c);
        Side to = fading ? side(fadeSet_, c) : from;
        std::int32_t write = writePosition_;
        std::int32_t read = readPosition_;
        std::int32_t remaining = fadeRemaining_;
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        float* line = delayLines_[c].data();
        for (int done = 0; done < frames;) {
            // Up to the next wrap of any position.
            const int n = std::min({frames - done, static_cast<int>(length - write), static_cast<int>(length - read),
                                    static_cast<int>(length - from.tap), static_cast<int>(length - to.tap)});
            if (fading)
                MixRun<true>(in + done, out + done, line, write, read, from, to, n, remaining,
                             static_cast<float>(fadeLength_));
            else
                MixRun<false>(in + done, out + done, line, write, read, from, to, n, 0, 1.0f);
            done += n;
            remaining -= n;
            auto advance = [&](std::int32_t& position) { position = (position + n) % length; };
            advance(write);
            advance(read);
            advance(from.tap);
            advance(to.tap);
        }
    }
    writePosition_ = (writePosition_ + frames) % length;
    readPosition_ = (readPosition_ + frames) % length;
    if (fading) fadeRemaining_ -= frames;
}

void Delay::Process(float** inputs, float** outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs) return;
    for (std::size_t c = 0; c < channelCount_; ++c)
        if (!inputs[c] || !outputs[c]) return;
    DenormalGuard guard;
    if (needsReinitialize_.load()) InitializeBuffers();
    if (needsApply_.exchange(false, std::memory_order_acquire)) ApplyParameters();
    if (delayLineLength_ <= 0) {
        MultiChannelComponentBase::Process(inputs, outputs, frames);
        return;
    }
    for (int done = 0; done < frames;) {
        // A running fade ends within the block at a frame of its own.
        const int n = fadeRemaining_ > 0 ? std::min(frames - done, static_cast<int>(fadeRemaining_)) : frames - done;
        const bool fading = fadeRemaining_ > 0;
        ProcessFrames(inputs, outputs, done, n);
        done += n;
        if (fading && fadeRemaining_ == 0) EndFade();
    }
}

} // namespace kwc::components
