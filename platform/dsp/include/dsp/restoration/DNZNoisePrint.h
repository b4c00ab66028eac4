#pragma once
// Captures the print of a sound to remove: the magnitude spectra of the sound
// (frames of the record's FFT size every SampleInterval samples, raised to
// SpectralPower) factorised into NumSoundBasis spectral templates per channel
// in SoundIterations updates (SoundTemplates.h), written into the channel
// arrays of the record the analyzer was built on, with the noise length and
// the can-recalculate flag. The has-noise-print flag is its owner's to set.
//
// Every Analyze that completes at least one frame learns the print again from
// all the frames fed so far (at most kMaxFrames per channel: past that, every
// other frame is dropped and frames are kept half as often), starting from the
// templates learned before. RecalcNoisePrint learns it again with the record's
// current counts, from the frames fed, or without any from the print the
// record holds (its templates, resampled to the record's FFT size).
//
// Non-finite samples count as silence. A failed allocation leaves the record
// without a print (noise length 0, no arrays).
#include <cstdint>
#include <vector>

#include "dsp/core/DSPAnalyzer.h"
#include "dsp/restoration/DynamicNoise.h"
#include "dsp/restoration/SoundTemplates.h"

namespace dsp::dnz {

class DNZNoisePrint : public DSPAnalyzer {
public:
    static constexpr int kMaxFrames = 256;

    // The record stays the caller's and must outlive the analyzer; the
    // analyzer writes only the print (arrays, noise length, the flag) into it.
    explicit DNZNoisePrint(const DNZNONOISE& record);
    ~DNZNoisePrint() override;

    // channels[c] for c below GetChannelCount() (a null pointer is silence).
    void Analyze(const float* const* channels, int frames);
    void RecalcNoisePrint();
    DNZNONOISE* GetParam() const { return record_; }

    int GetChannelCount() const { return channels_; }
    int GetFFTSize() const { return frameSize_; }
    // Frames kept for learning, per channel.
    int GetFrameCount() const { return kept_; }

private:
    void Keep(int channel);
    void Learn(const std::vector<std::vector<float>>& spectra, int count, int bins);
    void LearnFromRecord();
    void Write(int bins);

    DNZNONOISE* record_;
    int frameSize_ = 0;
    int hop_ = 1;
    int channels_ = 0;
    float power_ = 1.0f;
    int filled_ = 0;     // samples in the frame being filled
    int skip_ = 1;       // keep every skip-th frame
    long seen_ = 0;      // frames completed
    int kept_ = 0;
    MagnitudeFrame frame_;
    std::vector<std::vector<float>> input_;   // per channel, the last N samples
    std::vector<std::vector<float>> spectra_; // per channel, kept_ x bins
    std::vector<std::vector<float>> learned_; // per channel, templates x bins
    std::vector<float> spectrum_;
};

} // namespace dsp::dnz
