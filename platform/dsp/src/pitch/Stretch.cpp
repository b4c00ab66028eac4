/*
 * Shifts the pitch of a live stream and keeps its length: Rubber Band runs at time ratio 1 while
 * the transpose ratio sets its pitch scale. Process applies changed parameters, then cuts the
 * block into pieces that go through the engine into a ring queue, from which as many frames leave
 * as came in. The queue starts with a measured length of silence, which covers the engine's uneven
 * delivery and is the latency reported. Build replaces the engine when channels, rate or window
 * differ, so a changed frequency waits for the next Build.
 */
#include "dsp/pitch/Stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <rubberband/RubberBandStretcher.h>

#include "dsp/core/FiniteSamples.h"

namespace dsp {
namespace {

using RubberBand::RubberBandStretcher;

constexpr float kLowestRatio = 0.5f;
constexpr float kHighestRatio = 2.0f;
constexpr int kLowestRate = 1000;
// Frames taken from the engine per call.
constexpr int kRetrieveFrames = 4096;
constexpr int kPieceFrames = Stretch::kPieceFrames;

constexpr std::array<ParameterBounds, Stretch::kParameterCount> kBounds = {{
    {kLowestRatio, kHighestRatio, 1.0f},  // transpose ratio
    {0.0f, 2.0f, 0.0f},                   // precision
    {1.0f, 100.0f, 4.0f},                 // frequency, Hz
    {0.0f, 1.0f, 0.2f},                   // overlapping
    {0.0f, 1.0f, 0.0f},                   // use default setting
}};

// A switch held as a float: 0.5 and above is on, and then the three option functions below ignore
// their own parameter.
bool UsesDefaults(float useDefault) { return useDefault >= 0.5f; }

// Both limits belong to the standard window: 16 and 40 Hz give standard, 4 Hz gives long and 50 Hz
// gives short.
RubberBandStretcher::Options WindowOption(float frequency, float useDefault) {
    if (UsesDefaults(useDefault) || (frequency >= 16.0f && frequency <= 40.0f))
        return RubberBandStretcher::OptionWindowStandard;
    return frequency < 16.0f ? RubberBandStretcher::OptionWindowLong : RubberBandStretcher::OptionWindowShort;
}

RubberBandStretcher::Options PitchOption(float precision, float useDefault) {
    if (UsesDefaults(useDefault)) return RubberBandStretcher::OptionPitchHighSpeed;
    // lround takes halves away from zero, so 0.5 already selects 1 and 1.5 selects 2.
    switch (static_cast<int>(std::lround(precision))) {
    case 1: return RubberBandStretcher::OptionPitchHighQuality;
    case 2: return RubberBandStretcher::OptionPitchHighConsistency;
    default: return RubberBandStretcher::OptionPitchHighSpeed;
    }
}

// The range is split in thirds: 0.2 is crisp, 0.5 is mixed, and two thirds or more is smooth.
RubberBandStretcher::Options TransientsOption(float overlapping, float useDefault) {
    if (UsesDefaults(useDefault) || overlapping < 1.0f / 3.0f) return RubberBandStretcher::OptionTransientsCrisp;
    return overlapping < 2.0f / 3.0f ? RubberBandStretcher::OptionTransientsMixed
                                     : RubberBandStretcher::OptionTransientsSmooth;
}

// The frames the engine can owe its input at the most, whatever the ratio:
// one channel of an engine like it is fed three seconds of a tone in whole
// pieces, and of a tone and a tone in noise in uneven pieces, at the ends
// and the middle of the range (its debt takes up to two seconds to settle),
// its start delay taken out. The largest debt,
// with a quarter more for sounds that move the engine's hops further and a
// piece for the feeding, is the latency that never runs the queue dry.
int MeasureLatencyOnce(RubberBandStretcher::Options window, int sampleRate) {
    std::vector<float> in(kPieceFrames), out(kRetrieveFrames);
    float* inPointer = in.data();
    float* outPointer = out.data();
    long owedMost = 0;
    // A fixed seed and unsigned wraparound make the noise, and so the measured latency, the same
    // in each run of the program.
    std::uint32_t noise = 1;
    struct Feed {
        bool fullPieces;
        double noiseLevel;
    };
    // Three ways of feeding times three ratios: nine separate engines, with owedMost kept across
    // them all.
    for (Feed feed : {Feed{true, 0.0}, Feed{false, 0.0}, Feed{false, 0.2}})
    for (double ratio : {0.5, 1.0, 2.0}) {
        RubberBandStretcher engine(static_cast<std::size_t>(sampleRate), 1,
                                   RubberBandStretcher::OptionProcessRealTime |
                                       RubberBandStretcher::OptionEngineFaster |
                                       RubberBandStretcher::OptionThreadingNever | window,
                                   1.0, ratio);
        engine.setMaxProcessSize(kPieceFrames);
        std::fill(in.begin(), in.end(), 0.0f);
        // The padding is not added to fed, since the start delay that answers it is dropped below
        // and not counted as delivered.
        for (int pad = static_cast<int>(engine.getPreferredStartPad()); pad > 0; pad -= kPieceFrames)
            engine.process(&inPointer, static_cast<std::size_t>(std::min(pad, kPieceFrames)), false);
        long toDiscard = static_cast<long>(engine.getStartDelay());
        long fed = 0, delivered = 0;
        for (int step = 0; fed < 3L * sampleRate; ++step) {
            // The uneven sizes stay within 1 and kPieceFrames, starting with a single frame at
            // step 0.
            const int frames = feed.fullPieces ? kPieceFrames : 1 + (step * 7919) % kPieceFrames;
            for (int i = 0; i < frames; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double t = static_cast<double>(fed + i) / sampleRate;
                // The upper 24 bits of the noise divided by 2^23, less 1, lie from -1 up to just
                // under 1 before the noise level scales them.
                in[static_cast<std::size_t>(i)] = static_cast<float>(
                    0.3 * std::sin(2.0 * M_PI * 440.0 * t) + feed.noiseLevel * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
            }
            engine.process(&inPointer, static_cast<std::size_t>(frames), false);
            fed += frames;
            for (int a; (a = engine.available()) > 0;) {
                const long got = static_cast<long>(engine.retrieve(&outPointer, std::min(a, kRetrieveFrames)));
                const long dropped = std::min(toDiscard, got);
                toDiscard -= dropped;
                delivered += got - dropped;
            }
            // Taken after the engine is drained, so this counts only frames it still holds back,
            // not output waiting to be fetched.
            owedMost = std::max(owedMost, fed - delivered);
        }
    }
    // A largest debt of 2000 frames gives 2000 + 500 + kPieceFrames.
    return static_cast<int>(owedMost + owedMost / 4 + kPieceFrames);
}

// The measurement depends only on the window and the rate: made once each.
int MeasureLatency(RubberBandStretcher::Options window, int sampleRate) {
    // The lock is held during the measurement too, so two streams built at once with the same key
    // do not both run it. The first build for a window and rate therefore takes far longer than
    // later ones, and other builds wait for it.
    static std::mutex mutex;
    static std::map<std::pair<RubberBandStretcher::Options, int>, int> measured;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(window, sampleRate);
    auto it = measured.find(key);
    if (it == measured.end()) it = measured.emplace(key, MeasureLatencyOnce(window, sampleRate)).first;
    return it->second;
}

} // namespace

// What can't be changed on a running engine. Build compares it with the current settings to decide
// whether a new engine is needed; ratio, pitch and transients go through Apply instead.
struct Stretch::EngineSetup {
    int channels;
    int sampleRate;
    RubberBandStretcher::Options window;
    bool operator==(const EngineSetup&) const = default;
};

// One Rubber Band stream with its pieces and the queue that evens out its
// delivery. Everything is sized when it is built.
struct Stretch::Engine {
    Engine(const EngineSetup& s, float ratio)
        : setup(s),
          stretcher(static_cast<std::size_t>(s.sampleRate), static_cast<std::size_t>(s.channels),
                    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster |
                        RubberBandStretcher::OptionThreadingNever | s.window,
                    1.0, ratio),
          pieces(static_cast<std::size_t>(s.channels) * (kPieceFrames + kRetrieveFrames), 0.0f) {
        for (int c = 0; c < s.channels; ++c) {
            // A channel's share of the buffer is its input piece followed directly by its output
            // piece, so the two never overlap.
            inPiece[c] = pieces.data() + static_cast<std::size_t>(c) * (kPieceFrames + kRetrieveFrames);
            outPiece[c] = inPiece[c] + kPieceFrames;
        }
        // The engine sizes its buffers for the largest piece at the current
        // ratio; doing so at both ends of the range means no later ratio
        // makes it grow them while streaming.
        for (double r : {double(kLowestRatio), double(kHighestRatio), double(ratio)}) {
            // The wanted ratio has to come last. appliedRatio starts at 1, so Apply skips a ratio
            // of 1, and the engine would stay at an end of the range if the loop finished there.
            stretcher.setPitchScale(r);
            stretcher.setMaxProcessSize(kPieceFrames);
        }
        latency = MeasureLatency(s.window, s.sampleRate);
        // The space beyond the latency takes bursts from the engine, since Push runs before Pop
        // has made room.
        queueCapacity = latency + 4 * kPieceFrames + 2 * kRetrieveFrames;
        queue.assign(static_cast<std::size_t>(s.channels) * static_cast<std::size_t>(queueCapacity), 0.0f);
    }

    // Silence into the engine, its start delay out, and the queue filled
    // with `latency` frames of silence.
    void Restart() {
        // Both the start pad and the start delay depend on the pitch scale, which is why Build
        // calls Apply before this. The shortfall is left alone and keeps counting across restarts.
        stretcher.reset();
        // The input pieces still hold the last audio; they must be zero before they serve as
        // padding.
        std::fill(pieces.begin(), pieces.end(), 0.0f);
        for (int pad = static_cast<int>(stretcher.getPreferredStartPad()); pad > 0; pad -= kPieceFrames)
            stretcher.process(inPiece, static_cast<std::size_t>(std::min(pad, kPieceFrames)), false);
        toDiscard = static_cast<long>(stretcher.getStartDelay());
        std::fill(queue.begin(), queue.end(), 0.0f);
        readAt = 0;
        queued = latency;
    }

    // Calls the engine only for what differs from the last applied values. The initial applied
    // values match the options the constructor leaves at their defaults, so the first comparison
    // is valid too.
    void Apply(float ratio, RubberBandStretcher::Options pitch, RubberBandStretcher::Options transients) {
        if (ratio != appliedRatio) stretcher.setPitchScale(ratio);
        if (pitch != appliedPitch) stretcher.setPitchOption(pitch);
        if (transients != appliedTransients) stretcher.setTransientsOption(transients);
        appliedRatio = ratio;
        appliedPitch = pitch;
        appliedTransients = transients;
    }

    // Appends the first `frames` frames of outPiece to the ring. If they don't fit, the newest are
    // dropped and unread ones are never overwritten. With a capacity of 10, readAt 7 and 2 queued,
    // writing starts at 9 and goes on at 0.
    void Push(long frames) {
        const long room = queueCapacity - queued;
        const long kept = std::min(frames, room);
        for (int c = 0; c < setup.channels; ++c) {
            float* q = queue.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(queueCapacity);
            long at = (readAt + queued) % queueCapacity;
            for (long i = 0; i < kept; ++i) {
                q[at] = outPiece[c][i];
                if (++at == queueCapacity) at = 0;
            }
        }
        // Changed only after the loop, because each channel works out its start from the same
        // readAt and queued.
        queued += kept;
    }

    // Always fills the `frames` asked for. With 200 queued and 256 wanted, the last 56 become
    // silence and shortfall grows by 56.
    void Pop(float** out, long offset, long frames) {
        const long available = std::min(frames, queued);
        for (int c = 0; c < setup.channels; ++c) {
            const float* q = queue.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(queueCapacity);
            long at = readAt;
            float* o = out[c] + offset;
            for (long i = 0; i < available; ++i) {
                o[i] = q[at];
                if (++at == queueCapacity) at = 0;
            }
            std::fill(o + available, o + frames, 0.0f);
        }
        readAt = (readAt + available) % queueCapacity;
        queued -= available;
        shortfall += frames - available;
    }

    // Takes at most kPieceFrames, the size of inPiece and the limit given to the engine. All
    // channels are copied in before any output is written, so in and out may be the same buffers.
    void ProcessPiece(float** in, float** out, long offset, int frames) {
        for (int c = 0; c < setup.channels; ++c) CopyFinite(in[c] + offset, inPiece[c], frames);
        stretcher.process(inPiece, static_cast<std::size_t>(frames), false);
        // The engine returns nothing for some pieces and a burst for others; taking all it has
        // leaves the evening out to the queue.
        for (int a; (a = stretcher.available()) > 0;) {
            const long got = static_cast<long>(stretcher.retrieve(outPiece, std::min(a, kRetrieveFrames)));
            // The start delay can span several retrievals. With 1000 to discard and 600 got twice,
            // the first batch goes entirely, then 400 of the second, and its remaining 200 move to
            // the front for Push.
            const long dropped = std::min(toDiscard, got);
            toDiscard -= dropped;
            if (dropped > 0)
                for (int c = 0; c < setup.channels; ++c)
                    std::copy(outPiece[c] + dropped, outPiece[c] + got, outPiece[c]);
            Push(got - dropped);
        }
        // Comes after the pushes, so that what this piece released can still serve it.
        Pop(out, offset, frames);
    }

    EngineSetup setup;
    RubberBandStretcher stretcher;
    std::vector<float> pieces;
    // These point into `pieces`, which must not be resized after construction.
    float* inPiece[kMaxChannels] = {};
    float* outPiece[kMaxChannels] = {};
    std::vector<float> queue;
    long queueCapacity = 0;
    long readAt = 0;
    long queued = 0;
    long toDiscard = 0;
    int latency = 0;
    // Frames of silence handed out because the queue ran dry, since this engine was built.
    std::int64_t shortfall = 0;
    float appliedRatio = 1.0f;
    RubberBandStretcher::Options appliedPitch = RubberBandStretcher::OptionPitchHighSpeed;
    RubberBandStretcher::Options appliedTransients = RubberBandStretcher::OptionTransientsCrisp;
};

Stretch::Stretch() : values_(kBounds) { Build(); }

// Defined here because Engine is a complete type only in this file.
Stretch::~Stretch() = default;

void Stretch::GetBounds(int index, float& lo, float& hi) const { values_.GetBounds(index, lo, hi); }

void Stretch::SetParameter(int index, float value) { values_.Set(index, value); }

float Stretch::GetParameter(int index) const { return values_.Get(index); }

Stretch::EngineSetup Stretch::CurrentSetup() const {
    return {channels_, sampleRate_, WindowOption(values_.Get(kFrequency), values_.Get(kUseDefaultSetting))};
}

// Allocates and may run the latency measurement, so it doesn't belong in the audio callback. With
// an unchanged setup it only applies the parameters and restarts the stream.
void Stretch::Build() {
    const EngineSetup setup = CurrentSetup();
    if (!engine_ || !(engine_->setup == setup)) {
        // The old engine goes first, so two are never held at once. If building the new one
        // throws, engine_ stays null, which Process and the getters allow for.
        engine_.reset();
        engine_ = std::make_unique<Engine>(setup, values_.Get(kTransposeRatio));
    }
    values_.Acknowledge();
    engine_->Apply(values_.Get(kTransposeRatio), PitchOption(values_.Get(kPrecision), values_.Get(kUseDefaultSetting)),
                   TransientsOption(values_.Get(kOverlapping), values_.Get(kUseDefaultSetting)));
    engine_->Restart();
}

void Stretch::SetChannels(int channels) {
    // An unsupported or unchanged count is ignored without a restart, so the running stream isn't
    // interrupted.
    if (channels < 1 || channels > kMaxChannels || channels == channels_) return;
    channels_ = channels;
    Build();
}

void Stretch::SetSampleRate(int rate) {
    if (rate < kLowestRate || static_cast<float>(rate) > kHighestSampleRate || rate == sampleRate_) return;
    sampleRate_ = rate;
    Build();
}

void Stretch::Initialize() { Build(); }

// Clears what is left of the earlier sound but keeps the engine and its latency.
void Stretch::Resume() {
    if (engine_) engine_->Restart();
}

// Independent of the transpose ratio, as the measurement covers both ends of its range; it changes
// only with a new engine.
int Stretch::GetLatency(bool) const { return engine_ ? engine_->latency : 0; }

std::int64_t Stretch::GetShortfallFrames() const { return engine_ ? engine_->shortfall : 0; }

void Stretch::Process(float** in, float** out, int frames) {
    // The output is left untouched in this case, not silenced.
    if (!engine_ || frames <= 0) return;
    if (values_.Changed()) {
        // Acknowledged before the values are read; the other way round could clear the mark of one
        // set in between.
        values_.Acknowledge();
        const float useDefault = values_.Get(kUseDefaultSetting);
        engine_->Apply(values_.Get(kTransposeRatio), PitchOption(values_.Get(kPrecision), useDefault),
                       TransientsOption(values_.Get(kOverlapping), useDefault));
    }
    // A block of two and a half pieces runs as full, full and half; `done` is the offset into both
    // in and out.
    for (long done = 0; done < frames;) {
        const int piece = static_cast<int>(std::min<long>(kPieceFrames, frames - done));
        engine_->ProcessPiece(in, out, done, piece);
        done += piece;
    }
}

} // namespace dsp
