#pragma once
// Shared engine of the convolution reverbs: every channel is convolved with a
// long impulse by FFT blocks with overlap-add, on a worker thread of its own.
//
// Geometry: for an impulse of L samples the transform has N points, the
// smallest power of two not below 2L, and a block holds B = N - L + 1 input
// frames, so that B + L - 1 = N and no circular wrap-around occurs. The audio
// side collects one block while the worker convolves the previous one; the two
// sets of block buffers swap roles at every block boundary, so the convolved
// signal leaves 2B frames after it entered.
//
// A component on this base synthesizes or loads the impulse, fills the impulse
// spectra, computes the product spectrum of a job (Convolve) and mixes the
// convolved signal into its output (ExchangeFrames).
//
// A job costs O(log N) per frame: one real transform of N points per channel
// forward and one back, each on half spectra (bins 0..N/2), which is all the
// product reads and writes; the impulse spectra stay full N-bin arrays, the
// form the impulse cache files hold.
#include <array>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/fft/IppFFT.h"
#include "dsp/fft/RealFFT.h"
#include "framework/MultiChannelComponentBase.h"
#include "zorcore/Threads.h"

namespace kwc::components {

class ConvolutionReverbBase : public MultiChannelComponentBase {
public:
    static constexpr int kMaxChannels = 32;
    // How long the audio side waits for a job at a block boundary before it
    // repeats the block rather than stalling the host.
    static constexpr int kHandOffTimeoutMs = 5000;
    // How often the idle worker looks at the quit request.
    static constexpr int kWorkerPollMs = 20;

    ConvolutionReverbBase(const UTF16String& componentID, const UTF16String& title, int maxChannels,
                          int parameterCount);
    ~ConvolutionReverbBase() override;
    ConvolutionReverbBase(const ConvolutionReverbBase&) = delete;
    ConvolutionReverbBase& operator=(const ConvolutionReverbBase&) = delete;

    int GetParameterCount() const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;

    // FFT size N (0 until a geometry is set) and block length B.
    std::uint32_t GetFFTSize() const { return fftSize_; }
    int GetBlockLength() const { return blockLength_; }
    bool IsWorkerRunning() const { return workerRunning_.load(std::memory_order_acquire); }

    // N for an impulse of `length` samples: the smallest power of two not
    // below 2 * length (at least 2).
    static std::uint32_t FFTSizeFor(std::int64_t length);

protected:
    // One convolution job: transforms, product spectrum, inverse, scaling.
    // Runs on the worker; implementations use RunJob.
    virtual void Convolve() = 0;
    virtual void SelectBuffersA();
    virtual void SelectBuffersB();

    // The component's step of the block loop for one channel: exchanges
    // `frames` frames of `in` and `out` with the audio input and output
    // buffers of `channel` at `position`.
    virtual void ExchangeFrames(std::size_t channel, const float* in, float* out, int position, int frames) = 0;

    void AddParameter(const UTF16String& name, const char* unit, int index, float low, float high,
                      bool automatable, bool logarithmic);

    // Sizes every buffer for N points (existing elements kept, new ones 0)
    // and prepares the transform. Called outside the audio thread or under
    // the process mutex when a size really changes.
    void SetFFTSize(std::uint32_t n);
    // N and B for an impulse of `length` samples, then SelectBuffersA.
    void ConfigureGeometry(std::int64_t length);
    // Block position 0 and all block buffers silent.
    void ClearBlockBuffers();

    // Two real signals of N samples through one complex transform; x and y
    // may be the same array, and so may the two result pairs.
    void ForwardTransformPair(const float* x, const float* y, float* xRe, float* xIm, float* yRe, float* yIm);
    // Two spectra of real signals back to time through one inverse transform;
    // the results are N times the signals.
    void InverseTransformPair(float* a, float* b, const float* aRe, const float* aIm, const float* bRe,
                              const float* bIm);

    // The frame of a job around the component's product spectrum: forward
    // transforms of the worker input into bins 0..N/2 of the input spectra,
    // `product` (bins 0..N/2 of every channel's product spectrum), inverse
    // transforms scaled by 1/N into the worker output, job done.
    // A job that finds the tables being rebuilt (a layout change that the
    // next impulse update completes) only reports itself done.
    template <typename Product>
    void RunJob(Product&& product) {
        std::lock_guard lock(bufferMutex_);
        if (HasBlockBuffers()) {
            TransformWorkerInput();
            product();
            FinishJob();
        }
        jobDoneGate_.Open();
    }

    // Every channel has its block buffers for the current geometry.
    bool HasBlockBuffers() const;

    // The audio-side block loop; the caller holds the process mutex.
    void RunBlockLoop(float** inputs, float** outputs, int frames);
    // At a block boundary: collect the previous job, switch the sets, carry
    // the tail over and start the next job.
    void HandOffBlock();

    // Worker start and stop. StartWorker ends a worker that still runs first;
    // StopWorker returns once the worker loop has ended and the thread is
    // joined. Resume of a component runs BeginProcessing, Suspend StopWorker.
    void StartWorker();
    bool StopWorker();
    // The base part of a component's Resume after its impulse is ready: no
    // job pending, the gates closed, a fresh worker, buffer set A.
    void BeginProcessing();

    void SetHandOffTimeoutForTesting(int milliseconds) { handOffTimeoutMs_ = milliseconds; }

    using FloatTable = std::array<std::vector<float>, kMaxChannels>;
    using PointerTable = std::array<float*, kMaxChannels>;

    std::vector<float> parameterValues_;
    // Set by the host's threads, read by the audio thread.
    std::atomic<bool> resetRequest_{true};
    std::atomic<bool> impulseDirty_{true};
    std::size_t channelCount_ = 0;

    std::recursive_mutex bufferMutex_;
    std::recursive_mutex processMutex_;

    std::vector<float> impulseSamples_;
    FloatTable inputA_, outputA_, inputB_, outputB_;
    FloatTable impulseRe_, impulseIm_;
    // Left into right and right into left.
    std::array<std::vector<float>, 4> crossSpectra_;
    FloatTable inputRe_, inputIm_;
    FloatTable productRe_, productIm_;

    int blockPosition_ = 0;
    int blockLength_ = 0;
    bool jobPending_ = false;
    PointerTable workerInput_{}, workerOutput_{}, audioInput_{}, audioOutput_{};
    std::vector<float> combinedRe_, combinedIm_;

private:
    void AssignRoles(FloatTable& workerIn, FloatTable& workerOut, FloatTable& audioIn, FloatTable& audioOut);
    void WorkerLoop();
    void TransformWorkerInput();
    void FinishJob();

    std::atomic<bool> quit_{false};
    std::atomic<bool> workerRunning_{false};
    zorcore::threads::Gate workGate_{false};
    zorcore::threads::Gate jobDoneGate_{false};
    zorcore::threads::Gate workerEndedGate_{true};
    int handOffTimeoutMs_ = kHandOffTimeoutMs;

    std::vector<float> mirror_;
    std::unique_ptr<dsp::IppFFT32> fft_;
    // The jobs' transforms, one channel at a time.
    std::unique_ptr<dsp::RealFFT> jobFft_;
    std::uint32_t fftSize_ = 0;
    std::vector<float> workRe_, workIm_;
    boost::thread worker_;
};

} // namespace kwc::components
