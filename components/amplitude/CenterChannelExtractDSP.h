#pragma once
// The short-time Fourier engine of the Center Channel Extractor. Both channels
// go through one complex transform per frame (first channel as the real part,
// second as the imaginary part); per bin, a side share g says how far the two
// channels differ in level and phase, and the frame comes back either as the
// centre part (input minus g times the input) or as the side part, each at its
// own output level, overlap-added under a raised-cosine window.
//
// Every array is allocated once, at construction, for the largest geometry, and
// the transforms of every table size are planned there too, so a rebuild at
// the top of a block neither allocates nor waits.
#include <array>
#include <memory>

#include "dsp/fft/IppFFT.h"
#include "vec/AlignedBuffer.h"

namespace kwc::components {

// What a rebuild applies: the frame geometry and the values read only then.
struct CenterChannelGeometry {
    int fftSize = 8192;
    int hop = 1124;
    int overlays = 4;
    float delayMs = 0.0f;          // positive pairs the first channel with the second's later samples
    float spectralDecayRate = 0.0f; // percent of the phase measure carried from frame to frame
    double sampleRate = 0.0;
};

// What an update applies: levels, direction and the discrimination settings.
struct CenterChannelCoefficients {
    float centerLevelDb = 0.0f;
    float sideLevelsDb = -30.0f;
    float panFactor = 0.0f; // -1 (first channel) to 1 (second channel)
    float phaseDegree = 0.0f;
    float startHz = 20.0f;
    float endHz = 22050.0f;
    float crossoverBleed = 0.5f; // 0 to 1
    float phaseDiscrimination = 5.0f;
    float amplitudeDiscrimination = 1.0f;
    float amplitudeBandwidth = 4.0f;
    double sampleRate = 0.0;
};

class CenterChannelExtractDSP {
public:
    static constexpr std::array<int, 7> kFFTSizes = {512, 1024, 2048, 4096, 8192, 16384, 32768};
    static constexpr int kMaxFFTSize = 32768;
    static constexpr float kMaxDelayMs = 5.0f;
    // The largest channel delay the buffers hold: 5 ms at 768 kHz.
    static constexpr int kMaxDelaySamples = 3840;

    CenterChannelExtractDSP();
    ~CenterChannelExtractDSP();
    CenterChannelExtractDSP(const CenterChannelExtractDSP&) = delete;
    CenterChannelExtractDSP& operator=(const CenterChannelExtractDSP&) = delete;

    // Applies the geometry and starts the analysis from empty buffers.
    void RebuildFrameBuffers(const CenterChannelGeometry& geometry);
    void UpdateExtractionCoefficients(const CenterChannelCoefficients& coefficients);

    void ProcessStereoSample(float* out1, float* out2, float in1, float in2);
    void Process(const float* in1, const float* in2, float* out1, float* out2, int frames);

    // The two channel delays a geometry gives, in samples (one of them is 0).
    static void ChannelDelays(float delayMs, double sampleRate, int& first, int& second);
    // Samples from input to output of the channel that waits longest, for a
    // geometry as the component holds it.
    static int Latency(int fftSize, int hop, int overlays, float delayMs, double sampleRate);

    // The phase of (x2, y2) minus that of (x1, y1), wrapped to -pi..pi and
    // given in turns of -1: -0.5 to 0.5, 0 when either vector is zero.
    static double PhaseDifference(double x1, double y1, double x2, double y2);

    int GetWindowLength() const { return window_; }
    int GetAppliedHop() const { return hop_; }
    int GetFirstBin() const { return firstBin_; }
    int GetLastBin() const { return lastBin_; }

private:
    void RunFrame();
    void ShapeBins();
    void FillExponents();

    std::unique_ptr<dsp::IppFFT> fft_;

    bool firstFrame_ = true;
    vec::AlignedBuffer<float> frame1_, frame2_; // W + Dmax, oldest sample first
    vec::AlignedBuffer<float> accumulator1_, accumulator2_; // W + Dmax; index 0 is the next sample out
    vec::AlignedBuffer<float> synthesisWindow_, analysisWindow_, inverseAnalysisWindow_;
    vec::AlignedBuffer<double> re_, im_, history_;
    vec::AlignedBuffer<double> exponent_; // per bin, N / 2

    int fftSize_ = 0;
    int hop_ = 1;
    int windowExponent_ = 3;
    int window_ = 2;
    int delay1_ = 0, delay2_ = 0, maxDelay_ = 0;
    int firstBin_ = 0, lastBin_ = 0;
    double levelGain_ = 0.0;
    float m11_ = 1.0f, m12_ = 0.0f, m21_ = 0.0f, m22_ = 1.0f;
    float panNorm_ = 1.0f;
    bool panned_ = false;
    float fftScale_ = 1.0f;
    float decay_ = 0.0f, oneMinusDecay_ = 1.0f;
    int inputPosition_ = 0;
    int outputPosition_ = 0;
    bool sideDominant_ = false;

    // Per-update constants of the bin loop.
    double phaseDiscrimination_ = 5.0;
    double bleedFactor_ = 0.0;
    float discriminationLo_ = 1.0f, discriminationHi_ = 5.0f;
    bool phaseTurned_ = false;
    double turnCos_ = 1.0, turnSin_ = 0.0;
    float centerGain_ = 1.0f, sideGain_ = 1.0f;
};

} // namespace kwc::components
