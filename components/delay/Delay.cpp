/*
 * Mixes each channel with one shifted copy of itself, reading both from a circular line whose
 * write position runs half a line ahead. Process first lays out the lines if a new rate or channel
 * count is waiting, then turns the parameter values into a set, then hands runs of frames to
 * ProcessFrames, which splits them at line wraps for MixRun. A changed set is faded in: the output
 * moves from currentSet_ to fadeSet_, while latestSet_ keeps what arrives during the fade until
 * EndFade takes it up. The channels share one write and one read position, which move after all of
 * them are done.
 */
#include "components/delay/Delay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/FiniteOrSilence.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

// These are in the parameters' own units and in index order, unlike the normalized preset rows
// below. A host does not read back the zero for the channel count, because GetParameter answers
// that index from the live count.
constexpr std::array<float, Delay::kParameterCount> kInitialValues = {120.0f, 0.0f, 75.0f, 180.0f,
                                                                      0.0f,   65.0f, 0.0f, 0.0f};
// This is both the range of the delay parameters and the basis of the line length, so raising it
// also lengthens the lines and the reported latency.
constexpr float kLongestDelayMs = 500.0f;
constexpr float kFadeMs = 100.0f;
// Lines longer than twice the longest delay by this much.
constexpr int kLineSpare = 200;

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
    // At 44100 Hz the product is -44100, which gives 44300 samples. Half of that is 22150, so 100
    // samples remain beyond the 22050 that 500 ms needs on either side of the undelayed point.
    return kLineSpare - static_cast<std::int32_t>(static_cast<double>(rate) * -2.0 * kLongestDelayMs / 1000.0);
}

// What one channel hears of a parameter set.
struct Side {
    float dry;
    // Negative when the copy is inverted; dry keeps its sign.
    float wet;
    std::int32_t tap; // where the delayed sample is read
};

// Runs one channel through `frames` frames without a wrap of any position:
// stores each input sample, then mixes the undelayed and the delayed sample.
// While fading, frame i hears `from` at fade.FromWeight(first + i).
template <bool kFading>
void MixRun(const float* in, float* out, float* line, std::int32_t write, std::int32_t read, const Side& from,
            const Side& to, int frames, const dsp::Crossfade<float>& fade, int first) {
    // The order inside the loop matters. When the copy leads by half a line, its tap is the write
    // position itself, so the input must be stored before the tap is read. At the longest delay
    // the tap is one slot ahead of the write position and still holds the oldest sample. Because
    // in[i] is read before out[i] is written, a channel may use one buffer for both.
    float* stored = line + write;
    const float* undelayed = line + read;
    const float* fromTap = line + from.tap;
    const float* toTap = line + to.tap;
    // The weight falls by 1 / length a frame.
    const float weight = kFading ? fade.FromWeight(first) : 1.0f;
    // With a fade of 4410 frames, the old set's weight is 0.1 lower after 441 frames and the new
    // set's is 0.1 higher.
    const float step = kFading ? 1.0f / static_cast<float>(fade.Length()) : 0.0f;
    for (int i = 0; i < frames; ++i) {
        stored[i] = dsp::FiniteOrSilence(in[i]);
        const float a = from.dry * undelayed[i] + from.wet * fromTap[i];
        if constexpr (kFading) {
            const float r = weight - step * static_cast<float>(i);
            const float b = to.dry * undelayed[i] + to.wet * toTap[i];
            out[i] = r * a + (1.0f - r) * b;
        } else {
            out[i] = a;
        }
    }
}

} // namespace

Delay::Delay()
    : DelayLineComponent(kDelayComponentID, LocalizeString("$$$/AudioComponents/DelayTitle=Delay"), kInitialValues,
                         kPresets) {
    // The table's upper channel limit comes from channelCount_, which the base constructor has set
    // by now.
    SetupStereoParameterInfos();
}

Delay::~Delay() = default;

// Both tables must describe the same indices in the same units, because the stored values stay as
// they are when one table replaces the other.
void Delay::SetupStereoParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/Delay/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Delay/Off=Off");
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/LeftDelayTime=Left Channel Delay Time"), "ms",
                            kDelayLeft, -kLongestDelayMs, kLongestDelayMs, true);
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Delay/LeftInvert=Invert Left Channel"), kInvertLeft, on, off,
                           true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/LeftMix=Left Channel Mix"), "%", kMixLeft, 0.0f, 100.0f,
                            true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/RightDelayTime=Right Channel Delay Time"), "ms",
                            kDelayRight, -kLongestDelayMs, kLongestDelayMs, true);
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Delay/RightInvert=Invert Right Channel"), kInvertRight, on,
                           off, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/RightMix=Right Channel Mix"), "%", kMixRight, 0.0f,
                            100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/TimeUnit=Delay Time Units"), "", kTimeUnit, 0.0f, 2.0f,
                            false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/NumChannels=Number of Channels"), "", kChannelCount,
                            1.0f, static_cast<float>(channelCount_), false);
}

// OnNumberOfChannelsChanged calls this after it has stored the new count and cleared the old
// table, so each index has to be described again. The left entries now apply to all channels. The
// right ones keep their indices but lose automation, since ProcessFrames reads them for a stereo
// pair only.
void Delay::SetupMultichannelParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/Delay/OnChannelsChanged/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Off=Off");
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Delay=Delay Time"), "ms", kDelayLeft,
                            -kLongestDelayMs, kLongestDelayMs, true);
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Invert=Invert All Channels"),
                           kInvertLeft, on, off, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/Mix=Mix"), "%", kMixLeft, 0.0f, 100.0f,
                            true);
    AddGenericParameterInfo(
        LocalizeString("$$$/Effects/Delay/OnChannelsChanged/RightDelayTime=Right Channel Delay Time"), "ms",
        kDelayRight, -kLongestDelayMs, kLongestDelayMs, false);
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/RightInvert=Invert Right Channel"),
                           kInvertRight, on, off, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/RightMix=Right Channel Mix"), "%",
                            kMixRight, 0.0f, 100.0f, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/TimeUnit=Delay Time Units"), "",
                            kTimeUnit, 0.0f, 2.0f, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Delay/OnChannelsChanged/NumChannels=Number of Channels"), "",
                            kChannelCount, 1.0f, static_cast<float>(channelCount_), false);
}

// A value that is NaN, has no description or equals the stored one is not published, so a host
// repeating itself causes no work on the audio thread. The base class gets the normalized value in
// every case.
void Delay::SetParameter(int index, float normalized) {
    float value = 0.0f;
    if (ValueOf(index, normalized, value) && value != Value(index)) Publish(index, value);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

// The latency is the distance from the write position back to the undelayed read position, for
// example 22150 samples at 44100 Hz. The delay settings do not change it, as they move only the
// taps.
int Delay::GetInitialDelay() const {
    // Until the next block lays the lines out for a new rate, the latency is
    // the one that block will have.
    if (delayLineLength_ == 0 || LayoutPending()) return LineLengthFor(GetSampleRate()) / 2;
    return delayLineLength_ / 2;
}

runtimeParameters Delay::ComputeSet() const {
    auto value = [&](int index) { return Value(index); };
    // The tap stays inside the line: at most half a line either side of the
    // undelayed point, whatever the values.
    const std::int32_t half = delayLineLength_ / 2;
    auto delay = [&](int index) {
        // Adding 0.5 before truncating rounds a positive delay to the nearest sample: 120 ms at
        // 44100 Hz gives 5292.5 and so 5292. The rate is the one the lines were laid out for, so
        // that delay and line length agree.
        const double samples = std::trunc(static_cast<double>(value(index)) / 1000.0 * lineRate_ + 0.5);
        return static_cast<std::int32_t>(
            std::clamp(samples, -static_cast<double>(half), static_cast<double>(delayLineLength_ - 1 - half)));
    };
    runtimeParameters set;
    set.delayLeft = delay(kDelayLeft);
    set.delayRight = delay(kDelayRight);
    // A mix of 75 % gives 0.75 wet and 0.25 dry.
    set.wetLeft = value(kMixLeft) / 100.0f;
    set.dryLeft = 1.0f - set.wetLeft;
    set.wetRight = value(kMixRight) / 100.0f;
    set.dryRight = 1.0f - set.wetRight;
    // The sign changes after dry has been derived. Done earlier, a 75 % mix would give a dry
    // weight of 1.75.
    if (value(kInvertLeft) != 0.0f) set.wetLeft = -set.wetLeft;
    if (value(kInvertRight) != 0.0f) set.wetRight = -set.wetRight;
    return set;
}

// Everything that depends on the rate or the line length is derived here after LayOutLines, which
// sets both. A fade in progress is dropped along with the zeroed samples.
void Delay::InitializeBuffers() {
    const float rate = std::max(GetSampleRate(), 0.0f);
    LayOutLines(rate, LineLengthFor(rate));
    fade_.Stop();
    // This is 4410 frames at 44100 Hz. The minimum of 1 covers very low rates, including 0,
    // because MixRun divides by the fade's length.
    fadeLength_ = std::max(1, static_cast<int>(lineRate_ * kFadeMs / 1000.0f));
    readPosition_ = 0;
    // This gap of half a line is the reported latency. It lasts because both positions advance by
    // the same number of frames.
    writePosition_ = delayLineLength_ / 2;
    currentSet_ = ComputeSet();
    // With the three sets equal, the ApplyParameters call that follows a layout starts no fade
    // unless a value has changed in between.
    fadeSet_ = latestSet_ = currentSet_;
    fadeQueued_ = false;
}

// A running fade keeps its target, since replacing fadeSet_ midway would make the output jump.
// Later values overwrite latestSet_, so a control moved through several positions during a fade
// causes one further fade, to the last of them.
void Delay::ApplyParameters() {
    latestSet_ = ComputeSet();
    if (fade_.Running()) {
        fadeQueued_ = true;
        return;
    }
    // A fade between equal sets would sound the same as none.
    if (latestSet_ == currentSet_) return;
    fadeSet_ = latestSet_;
    fade_.Start(fadeLength_);
}

// currentSet_ must take the finished target first, because the comparison and the next fade start
// from it. If the values have returned to that target by now, no new fade starts.
void Delay::EndFade() {
    currentSet_ = fadeSet_;
    if (fadeQueued_) {
        fadeQueued_ = false;
        fadeSet_ = latestSet_;
        if (fadeSet_ != currentSet_) fade_.Start(fadeLength_);
    }
}

void Delay::ProcessFrames(float** inputs, float** outputs, int offset, int frames) {
    const std::int32_t length = delayLineLength_;
    const bool fading = fade_.Running();
    // One channel and three or more hear the left settings (with one tap for
    // all); a stereo pair hears left and right.
    auto side = [&](const runtimeParameters& set, std::size_t channel) {
        const bool right = channelCount_ == 2 && channel == 1;
        const std::int32_t delay = right ? set.delayRight : set.delayLeft;
        std::int32_t tap = readPosition_ - delay;
        // The clamp in ComputeSet keeps the tap above -length and below one and a half lengths, so
        // one addition and one remainder are enough. In a line of 44300, read position 0 with a
        // delay of 5292 gives -5292, then 39008. Read position 30000 with a lead of 22150 gives
        // 52150, then 7850.
        if (tap < 0) tap += length;
        return Side{right ? set.dryRight : set.dryLeft, right ? set.wetRight : set.wetLeft, tap % length};
    };
    for (std::size_t c = 0; c < channelCount_; ++c) {
        Side from = side(currentSet_, c);
        Side to = fading ? side(fadeSet_, c) : from;
        // Each channel walks copies of the shared positions; moving the members here would put the
        // next channel out of step.
        std::int32_t write = writePosition_;
        std::int32_t read = readPosition_;
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        float* line = delayLines_[c].data();
        // Each position is below length, so a run has at least one frame and the loop moves on.
        for (int done = 0; done < frames;) {
            // Up to the next wrap of any position.
            const int n = std::min({frames - done, static_cast<int>(length - write), static_cast<int>(length - read),
                                    static_cast<int>(length - from.tap), static_cast<int>(length - to.tap)});
            // The fade has not advanced yet, so done is the offset from its present frame and all
            // channels hear the same weights.
            if (fading)
                MixRun<true>(in + done, out + done, line, write, read, from, to, n, fade_, done);
            else
                MixRun<false>(in + done, out + done, line, write, read, from, to, n, fade_, done);
            done += n;
            auto advance = [&](std::int32_t& position) { position = (position + n) % length; };
            advance(write);
            advance(read);
            advance(from.tap);
            advance(to.tap);
        }
    }
    writePosition_ = (writePosition_ + frames) % length;
    readPosition_ = (readPosition_ + frames) % length;
}

void Delay::Process(float** inputs, float** outputs, int frames) {
    if (!CanProcess(inputs, outputs, frames)) return;
    DenormalGuard guard;
    // The layout comes before the settings, because ComputeSet needs the new rate and line length.
    if (LayoutPending()) InitializeBuffers();
    if (TakeParameterChanges()) ApplyParameters();
    // LayOutLines leaves 0 when memory runs out, and then there is no line to write or read.
    if (delayLineLength_ <= 0) {
        MultiChannelComponentBase::Process(inputs, outputs, frames);
        return;
    }
    for (int done = 0; done < frames;) {
        // A running fade ends within the block at a frame of its own.
        const bool fading = fade_.Running();
        // With 300 frames of a fade left in a block of 512, the first pass takes 300 and the
        // second 212. EndFade may have started a queued fade in between, so each pass asks again.
        const int n = fading ? fade_.Within(frames - done) : frames - done;
        ProcessFrames(inputs, outputs, done, n);
        done += n;
        if (fading && fade_.Advance(n)) EndFade();
    }
}

} // namespace kwc::components
