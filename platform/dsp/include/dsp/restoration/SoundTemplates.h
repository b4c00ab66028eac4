#pragma once
// Non-negative matrix factorisation of magnitude spectra under the
// generalised Kullback-Leibler divergence (Lee and Seung's multiplicative
// updates), the shared arithmetic of the sound-print analyzer and the
// sound-removal kernel, plus the framing both use.
//
// Spectra are rows of `bins` floats. A set of K templates W (K rows, each
// summing to 1) and activations h (K per spectrum) model a spectrum v as
// W^T h; the updates never make a value negative and keep zeros at zero.
#include <cstddef>
#include <vector>

#include "dsp/fft/IppFFT.h"
#include "dsp/restoration/DynamicNoise.h"

namespace dsp::dnz {

// Bounds of the record's sizes as the kernels use them.
inline constexpr int kMinFrameSize = 16;
inline constexpr int kMaxFrameSize = 32768;
inline constexpr int kMaxTemplates = 256;
inline constexpr int kMaxIterations = 1000;
// What the models add to every modelled value, so that a silent bin divides
// by something.
inline constexpr float kModelFloor = 1e-12f;

// The record's frame size, hop and counts, held to what the kernels can run.
int FrameSizeOf(const DNZNONOISE& record);
int HopOf(const DNZNONOISE& record, int frameSize);
int TemplateCountOf(std::int32_t count);
int IterationCountOf(std::int32_t count);
// The exponent applied to magnitudes before they are modelled (0.5 .. 2; 1
// for values that are not finite or outside).
float PowerOf(const DNZNONOISE& record);

float Dot(const float* a, const float* b, int n);
// v += a x.
void AddScaled(float* v, const float* x, float a, int n);
// Makes the row sum to 1 and answers the factor it was divided by (0 for a
// row summing to 0, which is left as it is).
float NormaliseRow(float* row, int n);

// Short-time magnitude spectra: a periodic Hann window of N samples, scaled
// so that a sine of amplitude a on a bin reads a, raised to a power.
class MagnitudeFrame {
public:
    // Allocates; false when the transform cannot be planned.
    bool Init(int frameSize);
    int GetFrameSize() const { return frameSize_; }
    int GetBins() const { return BinsOf(frameSize_); }
    const std::vector<float>& Window() const { return window_; }
    // frame: N samples, oldest first. Fills out[0 .. bins) with |X|^power and
    // leaves the transform in Re() and Im() (all N bins).
    void Analyse(const float* frame, float power, float* out);
    void Analyse(const double* frame, float power, float* out);
    // Back to time from Re() and Im(), into Re().
    void Inverse();
    std::vector<float>& Re() { return re_; }
    std::vector<float>& Im() { return im_; }

private:
    void Finish(float power, float* out);

    int frameSize_ = 0;
    float scale_ = 0.0f;
    IppFFT32 fft_;
    std::vector<float> window_;
    std::vector<float> re_;
    std::vector<float> im_;
};

// Learns `templates` rows of W (templates x bins) from `count` spectra (count
// x bins, one after the other) in `iterations` alternating updates. With
// `warm`, W holds the starting templates; otherwise they start from spectra
// spread over the set. Allocates its own work arrays.
void LearnTemplates(const float* spectra, int count, int bins, int templates, int iterations, bool warm,
                    std::vector<float>& w);

} // namespace dsp::dnz
