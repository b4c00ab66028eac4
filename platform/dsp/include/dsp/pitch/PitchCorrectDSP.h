#pragma once
// Pitch correction of up to kMaxChannels channels. Automatic (Process): the
// pitch of a reference (one channel or the mix of all) is found by YIN every
// hop, the nearest note of the key and scale becomes the target, and all
// channels are resampled together by the ratio that leads there. Drawn
// (ProcessWithEnvelope): the target is the envelope of ratios set by the host,
// read at the play position.
//
// The resampler reads a delay line with two heads that glide at the ratio
// and take turns through sin^2 crossfades. A head that reaches the end of its
// grain jumps to half a grain from the other one, rounded to a whole number
// of the detected periods, so that the two heads read the same waveform in
// phase and a tone does not beat; while both are heard, the fainter one
// drifts into phase with the louder (after a jump made without a pitch, or
// when the pitch moves). With no correction the active head rests
// in the middle of its grain: the output is the input, GetLatency samples late.
//
// Parameters (real units, as GetBounds gives them):
//   0 reference channel   0 the mix of all channels, k channel k (from 1)
//   1 FFT size            0..1: the analysis window, 512 x 2^round(3 x value)
//                         samples (analysed at about 24 kHz or less)
//   2 preview mode        -0.5..1.5, kept for the host; no effect on the sound
//   3 A4 frequency        400..480 Hz
//   4 key                 0..11 as displayed, downward from B (2 is A, 11 is C)
//   5 scale               0..2: below 2/3 major, below 4/3 minor, else chromatic
//   6 sensitivity         0..190 cents: pitches further from their note are left alone
//   7 attack              0..1: how fast the correction follows, from about
//                         0.5 s at 0 to 5 ms at 1
//   8 meter               0..1, kept for the host's display
// Values are clamped, NaN ignored; SetParameter may be called from any thread
// (the values are taken at each hop). SetSampleRate and SetChannels allocate;
// Process neither allocates nor waits, and a non-finite input sample is silence.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/pitch/YinPitch.h"

namespace dsp {

class PitchCorrectDSP {
public:
    enum Index : int {
        kReferenceChannel = 0,
        kFFTSize = 1,
        kPreviewMode = 2,
        kA4Frequency = 3,
        kKey = 4,
        kScale = 5,
        kSensitivity = 6,
        kAttack = 7,
        kMeter = 8,
        kParameterCount = 9,
    };
    static constexpr int kMaxChannels = 32;

    PitchCorrectDSP();
    ~PitchCorrectDSP();
    PitchCorrectDSP(const PitchCorrectDSP&) = delete;
    PitchCorrectDSP& operator=(const PitchCorrectDSP&) = delete;

    void GetBounds(long index, float& lo, float& hi) const;
    void SetParameter(long index, float value);
    float GetParameter(long index) const;
    void SetSampleRate(long rate);
    void SetChannels(long channels);
    // Frames of delay between input and output.
    unsigned long GetLatency(bool automatic = true) const;
    void Resume();
    void Suspend() {}
    // in[c] and out[c] for every channel set; in and out may be the same buffers.
    void Process(float** in, float** out, long frames);

    // The selection: its first sample and its length in samples. The envelope
    // is spread over it. Taken at the start of the next block.
    void SetStartOffset(std::int64_t start);
    void SetDuration(std::int64_t frames);
    // The play position (the selection's timeline) of the next block's first
    // input frame. Without it the engine counts on from the last one.
    void SetCurrentOffset(std::int64_t position);
    // Prepares a pass from the start offset (Resume then starts it). With
    // clearCorrections the list and the envelope are dropped. A pass that is
    // not automatic starts at the envelope's ratio instead of gliding there
    // from no correction.
    void Initialize(bool clearCorrections, bool automatic);
    // Corrects along the envelope: the ratios set by SetCorrectionEnvelope are
    // spread evenly over the selection, from `first` samples after its start
    // (the first ratio) to its end (the last), and followed between them in
    // cents. The output at a frame takes the ratio of the input time it plays
    // (GetLatency earlier). Before the first point the first ratio holds,
    // after the last the last; no envelope is no correction. With automatic
    // set and no envelope, the automatic correction of Process runs instead.
    // Ratios that are not finite and positive count as 1; the others are kept
    // within two octaves. Returns the frames written.
    long ProcessWithEnvelope(float** in, float** out, long frames, bool automatic);
    // The correction at each point of the correction list: the envelope's
    // ratio there, or 1 where the envelope has none. Points the envelope has
    // beyond the list count too, all but its closing ratio. From the host's
    // latest data.
    void GetSuggestedCorrections(std::vector<double>& corrections) const;

    // The ratio (output over input frequency) applied at the latest sample.
    double GetCurrentRatio() const { return ratio_; }
    // The play position of the next input frame.
    std::int64_t GetPosition() const { return position_; }

    // Corrections drawn or loaded by the host: a list of values, one per point
    // of the host's pitch profile, and an envelope of ratios with its first
    // argument (ProcessWithEnvelope). The envelope steers the drawn-curve
    // correction; the list gives the points GetSuggestedCorrections answers
    // for. Neither changes the automatic correction. Set from the host's threads; the
    // audio thread takes them over at the start of its next block by a swap,
    // never reading what is being written and never freeing anything.
    void SetCorrectionWL(std::vector<float> list);
    void SetCorrectionEnvelope(unsigned long first, std::vector<double> ratios);
    // What the host set last.
    void GetCorrections(std::vector<float>& list, unsigned long& first, std::vector<double>& ratios) const;
    // The number of list values and envelope ratios the audio thread holds.
    std::size_t GetCorrectionCountInUse() const { return inUseCount_.load(std::memory_order_relaxed); }

private:
    struct Settings {
        int reference = 0;
        double a4 = 440.0;
        int key = 11;
        int scale = 0;
        double sensitivityCents = 100.0;
        double follow = 0.0;
    };

    // Where the target ratio comes from.
    enum class Steering { kNearestNote, kEnvelope };

    Settings TakeSettings() const;
    void Configure();
    void Analyse(Steering steering);
    template <Steering kSteering>
    void Run(float** in, float** out, long frames);
    // The play position from the host, when it gave one since the last block.
    void TakePosition();
    // log2 of the envelope's ratio at a play position.
    double EnvelopeAt(std::int64_t position) const;
    double ReadHead(const std::vector<float>& line, double delay) const;
    void StepHeads();
    // sin^2 of the head's place in its grain: 0 at the ends, 1 in the middle.
    double Weight(double delay) const;
    // Half a grain, in whole periods of the detected pitch.
    double PhaseJump() const;
    void AlignSilentHead(double& head, double other) const;
    // The fainter head, while it is heard, drifts into phase with the louder
    // one: a jump made before the pitch was known, or a pitch that has moved
    // since, would otherwise leave them beating until it fades out.
    void DriftIntoPhase(double weightA, double weightB);

    struct Corrections {
        std::vector<float> list;
        unsigned long first = 0;
        std::vector<double> ratios;
        std::vector<double> octaves; // log2 of the ratios, as applied
    };
    void Hand(std::unique_ptr<Corrections> fresh);
    void TakeCorrections();

    std::array<std::atomic<float>, kParameterCount> values_;
    mutable std::mutex correctionsMutex_;
    Corrections latest_;                   // the host's copy, under the mutex
    std::unique_ptr<Corrections> pending_; // under the mutex
    bool fresh_ = false;                   // pending_ holds data not yet taken
    std::unique_ptr<Corrections> inUse_;   // the audio thread's
    std::atomic<std::size_t> inUseCount_{0};
    std::atomic<std::int64_t> start_{0};
    std::atomic<std::int64_t> duration_{0};
    std::atomic<std::int64_t> givenPosition_{0};
    std::atomic<bool> positionGiven_{false};
    std::atomic<bool> startOnEnvelope_{false}; // the next pass starts at the envelope's ratio
    bool passStarting_ = false;                // no frame processed since Resume
    std::int64_t position_ = 0;
    std::int64_t selectionStart_ = 0;
    std::int64_t selectionLength_ = 0;
    double envelopeFollow_ = 0.0;
    int rate_ = 48000;
    int channels_ = 2;
    int window_ = 0;
    int hop_ = 512;
    int grain_ = 2048;
    int fill_ = 0;
    std::size_t write_ = 0;
    int decimation_ = 1;      // input samples per analysed sample
    int decimatedCount_ = 0;
    double decimated_ = 0.0;
    std::size_t ringWrite_ = 0;
    double ratio_ = 1.0;
    double target_ = 1.0;
    double period_ = 0.0; // of the detected pitch, samples; 0 unvoiced
    double delayA_ = 0.0;
    double delayB_ = 0.0;

    YinPitch yin_;
    std::vector<float> history_; // the reference signal, a ring
    std::vector<float> frame_;   // the analysis frame, oldest first
    std::vector<std::vector<float>> lines_; // one delay line per channel
};

} // namespace dsp
