/*
 * Adds repeating, equalized echoes to the undelayed input. Each channel reads its echo from its
 * own circular line and writes fresh input plus that echo back to it, or to its partner's line
 * when bounce is on. Process settles the layout and the settings, then runs ProcessFade or
 * ProcessSteady. Both work in chunks: Tap reads and equalizes the echoes of all channels, then
 * MixChunk writes output and lines. A change of settings crossfades from currentSet_ to fadeSet_
 * with one equalizer bank for each, and EndFade makes the incoming bank the live one.
 */
#include "components/delay/Echo.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

// Values are in index order and in each parameter's own units, as the base class stores them
// without conversion.
constexpr std::array<float, Echo::kParameterCount> kInitialValues = {348.8f, 232.6f, 64.0f, 64.0f, 85.0f, 85.0f,
                                                         -9.8f,  -9.9f,  -9.6f, -9.5f, -2.4f, -7.0f,
                                                         -1.1f,  0.0f,   0.0f,  0.0f,  0.0f,  0.0f};
// This bounds the delay parameters and also sizes the lines, so that the longest setting fits: at
// 44100 Hz it takes 88200 samples of a line of 88400.
constexpr float kLongestDelayMs = 2000.0f;
constexpr float kFadeMs = 100.0f;
// Lines longer than the longest delay by this much.
constexpr int kLineSpare = 200;
constexpr float kOverallGainPercent = 100.0f;

// The line never leaves -1..1; a NaN becomes silence rather than poisoning
// every later repeat.
inline float Clamp(float v) {
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -1.0f;
    // A NaN fails both comparisons above and also differs from itself, so it ends here as 0. An
    // infinity has already been caught by the limits.
    return v == v ? v : 0.0f;
}

} // namespace

Echo::Echo()
    : DelayLineComponent(kEchoComponentID, LocalizeString("$$$/AudioComponents/EchoTitle=Echo"), kInitialValues,
                         kEchoPresets) {
    // This has to follow the base constructor, which sets the channelCount_ used as the table's
    // upper channel limit.
    SetupStereoParameterInfos();
}

Echo::~Echo() = default;

void Echo::SetupStereoParameterInfos() {
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/DelayLeft=Delay Time (Left Channel)"), "ms", kDelayLeft,
                            0.0f, kLongestDelayMs, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/DelayRight=Delay Time (Right Channel)"), "ms",
                            kDelayRight, 0.0f, kLongestDelayMs, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/DecayLeft=Feedback (Left Channel)"), "%", kFeedbackLeft,
                            0.1f, 100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/DecayRight=Feedback (Right Channel)"), "%",
                            kFeedbackRight, 0.1f, 100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/InitEchoLeft=Echo Level (Left Channel)"), "%",
                            kLevelLeft, 0.1f, 100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/InitEchoRight=Echo Level (Right Channel)"), "%",
                            kLevelRight, 0.1f, 100.0f, true);
    // The bands take consecutive indices from kFirstEqualizerGain on, and ComputeSet reads them
    // back in the same order. Names count from 1, indices from 0.
    for (int band = 0; band < QFILT::kBands; ++band)
        AddGenericParameterInfo(LocalizeNumbered("$$$/Effects/Echo/EQGain%d=EQ Band %d", band + 1), "dB",
                                kFirstEqualizerGain + band, -15.0f, 15.0f, true);
    const UTF16String on = LocalizeString("$$$/Effects/Echo/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Echo/Off=Off");
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Echo/LockLR=Lock Left & Right Channels"), kLock, on, off,
                           true);
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Echo/EchoBounce=Echo Bounce"), kBounce, on, off, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/TimeUnit=Delay Time Units"), "", kTimeUnit, 0.0f, 2.0f,
                            false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/NumChannels=Number of Channels"), "", kChannelCount, 1.0f,
                            static_cast<float>(channelCount_), false);
}

// The left entries serve all channels here. The right ones and the lock keep their indices, so
// stored values still match, but they are closed to automation. Bounce stays open to it because
// the first two channels can still exchange echoes.
void Echo::SetupMultichannelParameterInfos() {
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/Delay=Delay Time"), "ms", kDelayLeft,
                            0.0f, kLongestDelayMs, true);
    AddGenericParameterInfo(
        LocalizeString("$$$/Effects/Echo/OnChannelsChanged/DelayRight=Delay Time (Right Channel)"), "ms",
        kDelayRight, 0.0f, kLongestDelayMs, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/Feedback=Feedback"), "%",
                            kFeedbackLeft, 0.1f, 100.0f, true);
    AddGenericParameterInfo(
        LocalizeString("$$$/Effects/Echo/OnChannelsChanged/DecayRight=Feedback (Right Channel)"), "%",
        kFeedbackRight, 0.1f, 100.0f, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/InitEcho=Echo Level"), "%",
                            kLevelLeft, 0.1f, 100.0f, true);
    AddGenericParameterInfo(
        LocalizeString("$$$/Effects/Echo/OnChannelsChanged/InitEchoRight=Echo Level (Right Channel)"), "%",
        kLevelRight, 0.1f, 100.0f, false);
    for (int band = 0; band < QFILT::kBands; ++band)
        AddGenericParameterInfo(
            LocalizeNumbered("$$$/Effects/Echo/OnChannelsChanged/EQGain%d=EQ Band %d", band + 1), "dB",
            kFirstEqualizerGain + band, -15.0f, 15.0f, true);
    const UTF16String on = LocalizeString("$$$/Effects/Echo/OnChannelsChanged/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Echo/OnChannelsChanged/Off=Off");
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/LockLR=Lock Left & Right Channels"),
                           kLock, on, off, false);
    AddSwitchParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/EchoBounce=Echo Bounce"), kBounce, on,
                           off, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/TimeUnit=Delay Time Units"), "",
                            kTimeUnit, 0.0f, 2.0f, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Echo/OnChannelsChanged/NumChannels=Number of Channels"), "",
                            kChannelCount, 1.0f, static_cast<float>(channelCount_), false);
}

// Switching the lock on copies the three left values to the right side. While it is on, a change
// to either side is published for both: index 2 goes to 3 as well, and 3 to 2. Switching it off
// leaves the values as they are. A value equal to the stored one triggers none of this, so setting
// the lock again does not repeat the copy.
void Echo::SetParameter(int index, float normalized) {
    float value = 0.0f;
    if (ValueOf(index, normalized, value) && value != Value(index)) {
        Publish(index, value);
        if (index == kLock && value != 0.0f) {
            for (int left : {kDelayLeft, kFeedbackLeft, kLevelLeft}) Publish(left + 1, Value(left));
        } else if (index <= kLevelRight && Value(kLock) != 0.0f) {
            // Left and right pairs sit side by side: 0-1, 2-3, 4-5.
            Publish(index ^ 1, value);
        }
    }
    MultiChannelComponentBase::SetParameter(index, normalized);
}

// The dry signal leaves in the same frame it arrives, so there is no latency to report.
int Echo::GetInitialDelay() const { return 0; }

EchoParameterSet Echo::ComputeSet() const {
    auto value = [&](int index) { return Value(index); };
    auto delay = [&](int index) {
        // Fractions of a sample are dropped: 348.8 ms at 44100 Hz is about 15382.08 and becomes
        // 15382. The limit of one less than the line length keeps each read position within a
        // single wrap.
        const double samples = std::trunc(static_cast<double>(value(index)) / 1000.0 * lineRate_);
        return static_cast<std::int32_t>(std::clamp(samples, 0.0, static_cast<double>(delayLineLength_ - 1)));
    };
    EchoParameterSet set;
    set.delayLeft = delay(kDelayLeft);
    set.delayRight = delay(kDelayRight);
    set.levelLeft = value(kLevelLeft) / 100.0f;
    set.levelRight = value(kLevelRight) / 100.0f;
    set.feedbackLeft = value(kFeedbackLeft) / 100.0f;
    set.feedbackRight = value(kFeedbackRight) / 100.0f;
    for (int band = 0; band < QFILT::kBands; ++band)
        set.equalizerGains[static_cast<std::size_t>(band)] = value(kFirstEqualizerGain + band);
    return set;
}

// LayOutLines comes first because the fade length and the delays below depend on the rate and
// length it sets.
void Echo::InitializeBuffers() {
    const float rate = std::max(GetSampleRate(), 0.0f);
    LayOutLines(rate, kLineSpare - static_cast<int>(rate * -kLongestDelayMs / 1000.0f));
    fade_.Stop();
    fadeLength_ = std::max(1, static_cast<int>(lineRate_ * kFadeMs / 1000.0f));
    // Both banks are cleared, since either may be the live one and old filter state would ring
    // into the emptied lines.
    for (auto& bank : equalizers_)
        for (QFILT& eq : bank) eq.Reset();
    writePosition_ = 0;
    currentSet_ = ComputeSet();
    // The live bank is enough here, as StartFade copies it before setting the gains of the other.
    for (std::size_t c = 0; c < channelCount_; ++c)
        equalizers_[liveEqualizers_][c].SetGains(currentSet_.equalizerGains.data(), kOverallGainPercent);
    fadeQueued_ = false;
    fadeSet_ = latestSet_ = currentSet_;
    // The next StartFade then fades even if the settings are unchanged, so that fresh input enters
    // the emptied lines gradually.
    gateNextFade_ = true;
}

// During a fade the target stays fixed and the newest set waits in latestSet_. Several changes
// within one fade therefore lead to a single further fade.
void Echo::ApplyParameters() {
    latestSet_ = ComputeSet();
    if (!fade_.Running())
        StartFade(latestSet_);
    else
        fadeQueued_ = true;
}

// Call this only when no fade is running, because it overwrites fadeSet_ and the bank that is not
// live. Both callers keep to that.
void Echo::StartFade(const EchoParameterSet& set) {
    const bool gated = gateNextFade_;
    // The gate is used up by one fade; later changes blend between settings with the fresh input
    // at full weight.
    gateNextFade_ = false;
    if (set == currentSet_ && !gated) return;
    fadeSet_ = set;
    fade_.Start(fadeLength_);
    fadeGated_ = gated;
    // The incoming equalizers continue from the state of the ones heard.
    auto& incoming = equalizers_[1 - liveEqualizers_];
    for (std::size_t c = 0; c < channelCount_; ++c) {
        // The gains must be set after this copy, which would otherwise overwrite them with those
        // of the outgoing bank.
        incoming[c] = equalizers_[liveEqualizers_][c];
        incoming[c].SetGains(set.equalizerGains.data(), kOverallGainPercent);
    }
}

// The roles change before a queued fade starts, because StartFade compares with currentSet_ and
// copies from the live bank.
void Echo::EndFade() {
    currentSet_ = fadeSet_;
    liveEqualizers_ = 1 - liveEqualizers_;
    fadeGated_ = false;
    if (fadeQueued_) {
        fadeQueued_ = false;
        StartFade(latestSet_);
    }
}

// Spreads a set over the channels: a stereo pair takes left and right, while any other channel
// count takes the left values throughout. Entries beyond channelCount_ are not filled.
Echo::Routing Echo::Route(const EchoParameterSet& set, bool bounce) const {
    Routing r;
    for (std::size_t c = 0; c < channelCount_; ++c) {
        const bool right = channelCount_ == 2 && c == 1;
        r.delay[c] = right ? set.delayRight : set.delayLeft;
        r.feedback[c] = right ? set.feedbackRight : set.feedbackLeft;
        r.level[c] = right ? set.levelRight : set.levelLeft;
    }
    // With three or more channels only the bounced pair keeps the right level.
    if (channelCount_ > 2 && bounce) r.level[1] = set.levelRight;
    return r;
}

// A chunk may not be longer than the shortest delay, or a tap would need samples that the same
// chunk has yet to write. With delays of 20 and 500 samples it is at most 20. It also starts from
// kBlock, the size of the tap buffers.
int Echo::ChunkLimit(const Routing& routing) const {
    int limit = QFILT::kBlock;
    for (std::size_t c = 0; c < channelCount_; ++c) {
        // A delay of 0 reads what was written one line length ago.
        const std::int32_t delay = routing.delay[c] > 0 ? routing.delay[c] : delayLineLength_;
        limit = std::min(limit, static_cast<int>(delay));
    }
    // The callers advance by this amount, so a result of 0 would leave their loops standing still.
    return std::max(limit, 1);
}

// Feedback is applied on reading, so it already scales the first echo. With level 85 %, feedback
// 64 % and equalizers left aside, an input of 1 is stored as 0.85 and repeats at 0.544, then about
// 0.348.
void Echo::Tap(const Routing& routing, std::array<QFILT, kMaxChannels>& equalizers, std::int32_t position,
               int frames, std::array<std::array<float, QFILT::kBlock>, kMaxChannels>& taps) {
    const std::int32_t length = delayLineLength_;
    for (std::size_t c = 0; c < channelCount_; ++c) {
        const float* line = delayLines_[c].data();
        const float feedback = routing.feedback[c];
        float* tap = taps[c].data();
        std::int32_t read = position - routing.delay[c];
        // In a line of 88400, position 100 with a delay of 15382 gives -15282, then 73118. From
        // there 15282 samples remain before the wrap.
        if (read < 0) read += length;
        // At most one wrap of the line within a chunk.
        const int first = std::min(frames, static_cast<int>(length - read));
        for (int i = 0; i < first; ++i) tap[i] = line[read + i] * feedback;
        for (int i = first; i < frames; ++i) tap[i] = line[i - first] * feedback;
        // Works in place and carries filter state to the next chunk, so each bank must see each
        // frame once and in order.
        equalizers[c].ProcessBlock(tap, frames);
    }
}

namespace {

// Mixes one channel's chunk and writes its line: output = dry + echo, line =
// the fresh input at its level plus the echo, kept within full scale. The
// weights give the crossfade position of each frame (both 1 and 0 outside a
// fade); `gate` says whether the fresh input fades in with it.
struct ChunkMix {
    const float* in;
    float* out;
    const float* tapFrom;
    // Null outside a fade, where the fading branch that reads it is not compiled in.
    const float* tapTo;
    float levelFrom;
    float levelTo;
};

template <bool kFading>
void MixChunk(const ChunkMix& m, float* line, std::int32_t position, std::int32_t length, int frames,
              const dsp::Crossfade<float>& fade, bool gate) {
    int i = 0;
    while (i < frames) {
        // Up to the end of the line, then on from its start.
        const int end = std::min(frames, i + static_cast<int>(length - position));
        // The shift by i lets one index serve input, taps and line. With length 100, position 96
        // and 10 frames, frames 0 to 3 go to slots 96 to 99; then position is 0, i is 4, and
        // frames 4 to 9 go to slots 0 to 5.
        float* write = line + position - i;
        for (; i < end; ++i) {
            const float x = dsp::FiniteOrSilence(m.in[i]); // a non-finite sample is silence
            float y;
            float level;
            float weight = 1.0f;
            if constexpr (kFading) {
                const float r = fade.FromWeight(i);
                y = r * m.tapFrom[i] + (1.0f - r) * m.tapTo[i];
                level = r * m.levelFrom + (1.0f - r) * m.levelTo;
                // The weight rises as the old set's falls and acts on what enters the line; the
                // dry signal in the output stays at full level.
                if (gate) weight = 1.0f - r;
            } else {
                y = m.tapFrom[i];
                level = m.levelFrom;
            }
            // The output is the plain sum and may pass full scale; the limit applies to the stored
            // sample, which would otherwise build up over the repeats. The input was read into x
            // first, so the output may share its buffer.
            m.out[i] = x + y;
            write[i] = Clamp(weight * x * level + y);
        }
        position = 0;
    }
}

} // namespace

// Frames are handled in chunks no longer than the shortest delay: all taps of
// a chunk were written before it, so they can be read and equalized first and
// each channel then mixes and writes its line on its own.
void Echo::ProcessSteady(float** inputs, float** outputs, int offset, int frames, bool bounce) {
    const Routing r = Route(currentSet_, bounce);
    const int chunk = ChunkLimit(r);
    const std::int32_t length = delayLineLength_;
    // With bounce, the first two channels write into each other's line but still read their own,
    // so an echo changes sides at each repeat. Further channels keep to themselves, and a mono
    // signal has no partner.
    const bool swap = bounce && channelCount_ >= 2;
    std::int32_t position = writePosition_;
    for (int done = 0; done < frames;) {
        const int n = std::min(chunk, frames - done);
        // All taps are read before any line is written. With a delay of 0 the tap covers the very
        // slots this chunk overwrites, and with bounce channel 0 would overwrite those of channel
        // 1 before they were read.
        Tap(r, equalizers_[liveEqualizers_], position, n, taps_[0]);
        for (std::size_t c = 0; c < channelCount_; ++c) {
            const ChunkMix m{inputs[c] + offset + done, outputs[c] + offset + done, taps_[0][c].data(), nullptr,
                             r.level[c], 0.0f};
            MixChunk<false>(m, delayLines_[swap && c < 2 ? 1 - c : c].data(), position, length, n, fade_, false);
        }
        // The position moves once all channels have used it for this chunk.
        position = (position + n) % length;
        done += n;
    }
    writePosition_ = position;
}

// Expects no more frames than the running fade has left, which Process obtains from Within.
void Echo::ProcessFade(float** inputs, float** outputs, int offset, int frames, bool bounce) {
    const Routing from = Route(currentSet_, bounce);
    const Routing to = Route(fadeSet_, bounce);
    // Both sets read from the same lines, so the shorter of their limits applies.
    const int chunk = std::min(ChunkLimit(from), ChunkLimit(to));
    const std::int32_t length = delayLineLength_;
    const bool swap = bounce && channelCount_ >= 2;
    std::int32_t position = writePosition_;
    for (int done = 0; done < frames;) {
        const int n = std::min(chunk, frames - done);
        // Each set is read with its own delays and through its own bank, so both filter states
        // stay continuous while the weights shift between them.
        Tap(from, equalizers_[liveEqualizers_], position, n, taps_[0]);
        Tap(to, equalizers_[1 - liveEqualizers_], position, n, taps_[1]);
        // Both sets feed the lines, weighted as they are heard, so the lines
        // change as smoothly as the output. After cleared lines the fresh
        // input fades in as well.
        for (std::size_t c = 0; c < channelCount_; ++c) {
            const ChunkMix m{inputs[c] + offset + done, outputs[c] + offset + done, taps_[0][c].data(),
                             taps_[1][c].data(), from.level[c], to.level[c]};
            MixChunk<true>(m, delayLines_[swap && c < 2 ? 1 - c : c].data(), position, length, n, fade_,
                           fadeGated_);
        }
        // MixChunk counts its frames from 0 in each chunk, so the fade must advance by n here,
        // after the last channel; earlier, the channels would hear different weights.
        fade_.Advance(n);
        position = (position + n) % length;
        done += n;
    }
    writePosition_ = position;
}

void Echo::Process(float** inputs, float** outputs, int frames) {
    if (!CanProcess(inputs, outputs, frames)) return;
    DenormalGuard guard;
    // A layout must precede the settings, as the delays are computed from its rate and length. It
    // also raises the gate that the ApplyParameters below then uses.
    if (LayoutPending()) InitializeBuffers();
    if (TakeParameterChanges()) ApplyParameters();
    // Without memory for the lines the input passes through with no echo.
    if (delayLineLength_ <= 0) {
        for (std::size_t c = 0; c < channelCount_; ++c) dsp::CopyFinite(inputs[c], outputs[c], frames);
        return;
    }
    // Bounce is read once for the whole block and is not part of the faded sets, so switching it
    // changes the routing at the next block without a crossfade.
    const bool bounce = Value(kBounce) != 0.0f;
    int done = 0;
    while (done < frames) {
        if (fade_.Running()) {
            const int n = fade_.Within(frames - done);
            ProcessFade(inputs, outputs, done, n, bounce);
            done += n;
            // ProcessFade has already advanced the fade, so its end shows here. EndFade may start
            // a queued one, which the next pass picks up within the same block.
            if (!fade_.Running()) EndFade();
        } else {
            ProcessSteady(inputs, outputs, done, frames - done, bounce);
            done = frames;
        }
    }
}

} // namespace kwc::components
