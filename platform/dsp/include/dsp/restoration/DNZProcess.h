#pragma once
// Removes a captured sound from one channel: every short-time magnitude
// spectrum (|X|^SpectralPower, Hann frames of the record's FFT size every
// SampleInterval samples) is written as a non-negative combination of the
// channel's sound templates (the print, held fixed) and NumBasis free
// templates that learn the rest of the signal as it plays (online
// Kullback-Leibler factorisation, SoundTemplates.h), in at most Iterations
// updates per frame starting from the previous frame's activations. The part
// the sound templates explain is then masked out of the frame.
//
// Per bin, with S the sound part (times Emphasis) and O the free part plus
// whatever the model leaves unexplained, both back in magnitudes:
//   mask m = S^2 / (S^2 + O^2) with Wienerize on, S / (S + O) off;
//   BinaryMask b (percent) blends m towards 1 where m > 1/2, else 0;
//   the kept gain is g = 1 - m, squared with Suppression on, and with
//   CleanMusicalNoise on averaged over neighbouring bins and frames;
//   Sparsity s shrinks the free activations by 1 / (1 + s / 10) per update.
// The output is X g, or with OutputNoiseOnly the removed part X (1 - g), so
// the two outputs add up to the input. The output lags the input by the FFT
// size. Without a print for the channel (none held, a channel the record does
// not have, templates of another FFT size) the output is the input delayed,
// or silence for the removed part.
//
// The kernel copies what it needs from the record (sizes, settings and the
// channel's templates) in InitAsSingleChannel, SetParamFromMultiChannelParam
// and ParameterChanged, which allocate and plan transforms; Process reads the
// record never, and neither allocates nor waits.
#include <cstdint>
#include <vector>

#include "dsp/fft/OverlapSave.h"
#include "dsp/restoration/DynamicNoise.h"
#include "dsp/restoration/SoundTemplates.h"

namespace dsp::dnz {

class DNZProcess : public OverlapSave {
public:
    // The free templates forget what they learned with this time constant.
    static constexpr double kLearningSeconds = 2.0;
    // A frame's activations stop updating once they change by less than this
    // fraction in one update.
    static constexpr float kSettled = 1e-4f;

    DNZProcess();
    ~DNZProcess() override;

    // Processes `channel` of `record` from now on, from a cleared state.
    void InitAsSingleChannel(const DNZNONOISE& record, int channel);
    // Takes the record's current settings and print; the streaming state
    // stays unless the frame size or the template counts changed.
    void SetParamFromMultiChannelParam(DNZNONOISE& record, int channel);
    // The record given last changed.
    void ParameterChanged();
    void Suspend() {}
    // Starts the stream again from silence, the free templates unlearned.
    void Resume();

    bool HasPrint() const { return soundTemplates_ > 0; }
    // Updates used by the last frame.
    int GetLastIterations() const { return lastIterations_; }

private:
    struct Settings {
        float power = 1.0f;
        float emphasis = 1.0f;
        float shrink = 1.0f;
        float binary = 0.0f;
        int iterations = 1;
        bool wiener = true;
        bool suppression = false;
        bool clean = false;
        bool noiseOnly = false;
    };

    void Configure();
    void ResetModel();
    void ProcessFrame(double* frame) override;
    void Decompose(const float* v);
    void LearnFreeTemplates();
    void ComputeGains(const float* v);

    const DNZNONOISE* record_ = nullptr;
    int channel_ = 0;
    Settings settings_;
    int bins_ = 0;
    int soundTemplates_ = 0;
    int freeTemplates_ = 0;
    float forget_ = 0.0f;
    int lastIterations_ = 0;
    MagnitudeFrame frame_;
    std::vector<float> templates_;  // (sound + free) x bins: the sound ones first
    std::vector<float> numerator_;   // free x bins: what each free template explained, forgetting
    std::vector<float> denominator_; // free: its activations, forgetting
    std::vector<float> h_;           // activations, sound then free
    std::vector<float> previousH_;
    std::vector<float> spectrum_;    // |X|^p
    std::vector<float> model_;
    std::vector<float> ratio_;
    std::vector<float> gain_;
    std::vector<float> smoothed_;
    std::vector<float> synthesis_;   // window / overlap-added squared windows
};

} // namespace dsp::dnz
