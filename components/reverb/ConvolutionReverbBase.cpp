/*
 * Convolves a stream in blocks that the audio thread collects while a worker processes the block
 * before. RunBlockLoop passes frames through ExchangeFrames and, once a block is full,
 * HandOffBlock swaps the two buffer sets, carries the old tail over and opens the work gate.
 * WorkerLoop answers by calling Convolve, and RunJob opens the done gate that the next boundary
 * waits for. Both threads use the role pointers and block tables, so rebuilding them and running a
 * job both take bufferMutex_. A geometry has to be configured before blocks can be exchanged, and
 * BeginProcessing then starts the worker.
 */
#include "components/reverb/ConvolutionReverbBase.h"

#include <algorithm>
#include <bit>

#include "framework/ParameterInfo.h"
#include "vec/Vector.h"

namespace kwc::components {

ConvolutionReverbBase::ConvolutionReverbBase(const UTF16String& componentID, const UTF16String& title,
                                             int maxChannels, int parameterCount)
    : MultiChannelComponentBase(componentID, title, maxChannels),
      parameterValues_(static_cast<std::size_t>(std::max(parameterCount, 0)), 0.0f),
      fft_(std::make_unique<dsp::IppFFT32>()), jobFft_(std::make_unique<dsp::RealFFT>()) {
    SetHasHighCPU(true);
    SetHasHighLatency(true);
    // The per-channel tables have kMaxChannels entries, so the count is held to 0..32 whatever the
    // layout reports.
    channelCount_ = static_cast<std::size_t>(std::clamp(GetNumberOfOutputChannels(), 0, kMaxChannels));
}

// Convolve is virtual and the derived part is already destroyed here, so a derived class whose
// worker may still run has to call StopWorker in its own destructor.
ConvolutionReverbBase::~ConvolutionReverbBase() { StopWorker(); }

int ConvolutionReverbBase::GetParameterCount() const { return static_cast<int>(parameterValues_.size()); }

ParameterInfoPtr ConvolutionReverbBase::GetParameterInfo(int index) const {
    return MultiChannelComponentBase::GetParameterInfo(index);
}

UTF16String ConvolutionReverbBase::GetParameterString(int index) const {
    return MultiChannelComponentBase::GetParameterString(index);
}

// For example, 5 samples double to 10 and give 16 points, while 4 samples give exactly 8. A length
// of 0 or less counts as 1 and gives 2.
std::uint32_t ConvolutionReverbBase::FFTSizeFor(std::int64_t length) {
    const auto twice = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 1)) * 2u;
    return static_cast<std::uint32_t>(std::bit_ceil(twice));
}

void ConvolutionReverbBase::AddParameter(const UTF16String& name, const char* unit, int index, float low,
                                         float high, bool automatable, bool logarithmic) {
    AddParameterInfo(static_cast<std::uint64_t>(index),
                     ParameterInfoPtr(new GenericParameterInfo(name, AsciiToUTF16String(unit),
                                                               zoraudiofilterhost::kParameterUnitPlain, index, low,
                                                               high, automatable, logarithmic, 1, 6)));
}

// Resizing can move a buffer's storage, which leaves the role pointers stale until SelectBuffersA
// or SelectBuffersB runs again; ConfigureGeometry does so under the same lock. Channels at or
// above channelCount_ are not resized, so a larger channel count needs another call.
void ConvolutionReverbBase::SetFFTSize(std::uint32_t n) {
    std::lock_guard lock(bufferMutex_);
    fftSize_ = n;
    fft_->Init(static_cast<int>(n));
    jobFft_->Init(static_cast<int>(n));
    workRe_.resize(n);
    workIm_.resize(n);
    for (std::size_t c = 0; c < channelCount_; ++c)
        for (FloatTable* table : {&inputA_, &outputA_, &inputB_, &outputB_, &impulseRe_, &impulseIm_, &inputRe_,
                                  &inputIm_, &productRe_, &productIm_})
            (*table)[c].resize(n, 0.0f);
    for (auto& cross : crossSpectra_) cross.resize(n, 0.0f);
    combinedRe_.resize(n / 2 + 1);
    combinedIm_.resize(n / 2 + 1);
    mirror_.resize(n);
}

// The lock spans all steps, so a job sees either the old or the new geometry; the nested calls
// lock again, which needs the recursive mutex. For example, length 5 gives N = 16 and B = 12.
void ConvolutionReverbBase::ConfigureGeometry(std::int64_t length) {
    std::lock_guard lock(bufferMutex_);
    const std::uint32_t n = FFTSizeFor(length);
    SetFFTSize(n);
    blockLength_ = static_cast<int>(static_cast<std::int64_t>(n) - std::max<std::int64_t>(length, 1) + 1);
    SelectBuffersA();
}

// Clears all N points and not just the B that the block loop fills, because the rest of an input
// buffer is the zero padding that keeps the convolution from wrapping round.
void ConvolutionReverbBase::ClearBlockBuffers() {
    std::lock_guard lock(bufferMutex_);
    blockPosition_ = 0;
    for (std::size_t c = 0; c < channelCount_; ++c)
        for (FloatTable* table : {&inputA_, &outputA_, &inputB_, &outputB_})
            std::fill((*table)[c].begin(), (*table)[c].end(), 0.0f);
}

void ConvolutionReverbBase::ForwardTransformPair(const float* x, const float* y, float* xRe, float* xIm, float* yRe,
                                                 float* yIm) {
    const auto n = static_cast<vec::Length>(fftSize_);
    fft_->FFT(x, y, workRe_.data(), workIm_.data(), dsp::IppFFT32::kForward);
    // z = x + iy: X[k] = (Z[k] + conj Z[N-k]) / 2, Y[k] = (Z[k] - conj Z[N-k]) / 2i.
    // The mirror holds work[N - k] at index k - 1.
    const float re0 = workRe_[0];
    const float im0 = workIm_[0];
    const auto m = n - 1;
    vec::Reverse(workRe_.data() + 1, mirror_.data(), m);
    vec::Add(workRe_.data() + 1, mirror_.data(), xRe + 1, m);
    vec::MultiplyByConstant(xRe + 1, 0.5f, xRe + 1, m);
    // Dividing by 2i turns the real difference into a negated imaginary part, hence the swapped
    // operands: real parts 3 at k and 1 at N - k give (1 - 3) / 2 = -1. This must come before
    // mirror_ is refilled with the imaginary parts.
    vec::Subtract(mirror_.data(), workRe_.data() + 1, yIm + 1, m);
    vec::MultiplyByConstant(yIm + 1, 0.5f, yIm + 1, m);
    vec::Reverse(workIm_.data() + 1, mirror_.data(), m);
    vec::Subtract(workIm_.data() + 1, mirror_.data(), xIm + 1, m);
    vec::MultiplyByConstant(xIm + 1, 0.5f, xIm + 1, m);
    vec::Add(workIm_.data() + 1, mirror_.data(), yRe + 1, m);
    vec::MultiplyByConstant(yRe + 1, 0.5f, yRe + 1, m);
    // Bin 0 is its own mirror: Z[0] = X[0] + iY[0] already holds both signals apart, so nothing is
    // halved.
    xRe[0] = re0;
    xIm[0] = 0.0f;
    yRe[0] = im0;
    yIm[0] = 0.0f;
}

void ConvolutionReverbBase::InverseTransformPair(float* a, float* b, const float* aRe, const float* aIm,
                                                 const float* bRe, const float* bIm) {
    const auto n = static_cast<vec::Length>(fftSize_);
    // Builds Z = A + iB, where i times B contributes -bIm to the real part and bRe to the
    // imaginary part. After the inverse, signal a is the real part and b the imaginary part.
    vec::Subtract(aRe, bIm, workRe_.data(), n);
    vec::Add(aIm, bRe, workIm_.data(), n);
    fft_->FFT(workRe_.data(), workIm_.data(), dsp::IppFFT32::kInverse);
    vec::Copy(workRe_.data(), a, n);
    // With a and b the same array, a second copy would overwrite the first result.
    if (b != a) vec::Copy(workIm_.data(), b, n);
}

void ConvolutionReverbBase::TransformWorkerInput() {
    for (std::size_t c = 0; c < channelCount_; ++c)
        jobFft_->Forward(workerInput_[c], inputRe_[c].data(), inputIm_[c].data());
}

void ConvolutionReverbBase::FinishJob() {
    const float scale = 1.0f / static_cast<float>(fftSize_);
    for (std::size_t c = 0; c < channelCount_; ++c)
        jobFft_->Inverse(productRe_[c].data(), productIm_[c].data(), workerOutput_[c], scale);
}

bool ConvolutionReverbBase::HasBlockBuffers() const {
    // The last channel stands for all, since SetFFTSize sizes the channels below channelCount_
    // together and AssignRoles leaves null pointers above it. Testing the count first keeps the
    // index from wrapping at 0.
    return blockLength_ > 0 && fftSize_ > 0 && jobFft_->GetSize() == static_cast<int>(fftSize_) &&
           channelCount_ > 0 && channelCount_ <= kMaxChannels && audioInput_[channelCount_ - 1] &&
           workerInput_[channelCount_ - 1];
}

void ConvolutionReverbBase::AssignRoles(FloatTable& workerIn, FloatTable& workerOut, FloatTable& audioIn,
                                        FloatTable& audioOut) {
    // A channel whose buffers do not have the current size gets none: the
    // block loop and the jobs then wait for the next geometry.
    for (std::size_t c = 0; c < kMaxChannels; ++c) {
        const bool sized = c < channelCount_ && fftSize_ > 0 && workerIn[c].size() == fftSize_ &&
                           workerOut[c].size() == fftSize_ && audioIn[c].size() == fftSize_ &&
                           audioOut[c].size() == fftSize_;
        workerInput_[c] = sized ? workerIn[c].data() : nullptr;
        workerOutput_[c] = sized ? workerOut[c].data() : nullptr;
        audioInput_[c] = sized ? audioIn[c].data() : nullptr;
        audioOutput_[c] = sized ? audioOut[c].data() : nullptr;
    }
}

void ConvolutionReverbBase::SelectBuffersA() {
    std::lock_guard lock(bufferMutex_);
    AssignRoles(inputB_, outputB_, inputA_, outputA_);
}

void ConvolutionReverbBase::SelectBuffersB() {
    std::lock_guard lock(bufferMutex_);
    AssignRoles(inputA_, outputA_, inputB_, outputB_);
}

void ConvolutionReverbBase::RunBlockLoop(float** inputs, float** outputs, int frames) {
    // Without buffers for every channel (no impulse yet, or a layout change
    // not yet rebuilt) there is nothing to exchange with.
    const bool ready = HasBlockBuffers();
    int done = 0;
    while (frames > 0) {
        // A new geometry can leave blockPosition_ beyond a shorter block; the negative space then
        // counts as 0 frames and leads straight to the hand-off.
        const int space = blockLength_ - blockPosition_;
        const int n = std::min(std::max(space, 0), frames);
        frames -= n;
        if (ready)
            for (std::size_t c = 0; c < channelCount_; ++c)
                ExchangeFrames(c, inputs[c] + done, outputs[c] + done, blockPosition_, n);
        else
            for (std::size_t c = 0; c < channelCount_; ++c) vec::Zero(outputs[c] + done, n);
        blockPosition_ += n;
        done += n;
        // Tests the space from before the exchange, so a block just filled is handed off in the
        // next pass, or in the next call if no frames remain. With B = 5, 7 frames run as 5, 0
        // with the hand-off, then 2.
        if (space <= 0) {
            if (ready)
                HandOffBlock();
            else
                blockPosition_ = 0;
        }
    }
}

void ConvolutionReverbBase::HandOffBlock() {
    const bool worker = IsWorkerRunning();
    if (jobPending_) {
        if (worker && !jobDoneGate_.PassThrough(handOffTimeoutMs_)) {
            // The job is late: play and collect this block again rather than
            // stall the host; the next boundary waits for the same job.
            blockPosition_ = 0;
            return;
        }
        // Closed before the next job starts, so that the next boundary waits for that job and not
        // for this one's signal.
        jobDoneGate_.Close();
        jobPending_ = false;
    }
    blockPosition_ = 0;
    if (audioOutput_[0] == outputA_[0].data())
        SelectBuffersB();
    else
        SelectBuffersA();
    const auto n = static_cast<vec::Length>(fftSize_);
    const auto b = static_cast<vec::Length>(blockLength_);
    if (!worker) {
        // Nothing convolves the block: the wet signal is silence, never the
        // replay of an old result.
        for (std::size_t c = 0; c < channelCount_; ++c) {
            vec::Zero(audioOutput_[c], n);
            vec::Zero(workerOutput_[c], n);
        }
        return;
    }
    // After the swap the worker's output is the block just played, whose last N - B = L - 1
    // samples were not heard yet. They overlap the start of the new block, and must be added
    // before the gate opens because the next job overwrites them.
    for (std::size_t c = 0; c < channelCount_; ++c)
        vec::Add(audioOutput_[c], workerOutput_[c] + b, audioOutput_[c], n - b);
    jobPending_ = true;
    workGate_.Open();
}

void ConvolutionReverbBase::WorkerLoop() {
    while (!quit_.load(std::memory_order_acquire)) {
        if (workGate_.PassThrough(kWorkerPollMs)) {
            // Closed before the job, not after: RunJob reports done before Convolve returns, so
            // the audio side may already open the gate for the next block, and a later close would
            // lose that request.
            workGate_.Close();
            Convolve();
        }
    }
    // Cleared before the gate opens, so whoever passes the gate finds the worker marked as ended.
    workerRunning_.store(false, std::memory_order_release);
    workerEndedGate_.Open();
}

void ConvolutionReverbBase::StartWorker() {
    StopWorker();
    // The state is set before the thread exists, because the worker changes the same flags when it
    // ends. StopWorker leaves quit_ true, which would end the new loop at once.
    workerEndedGate_.Close();
    quit_.store(false, std::memory_order_release);
    workerRunning_.store(true, std::memory_order_release);
    try {
        worker_ = zorcore::threads::CreateNamedThread(
            "ConvolveThread", [this] { WorkerLoop(); }, zorcore::threads::ThreadPriority::kAboveNormal, {}, {});
    } catch (...) {
        // No thread: nobody would ever open the gate StopWorker waits on.
        workerRunning_.store(false, std::memory_order_release);
        workerEndedGate_.Open();
    }
}

// The ended gate starts open, so stopping a worker that never ran does not wait.
bool ConvolutionReverbBase::StopWorker() {
    quit_.store(true, std::memory_order_release);
    const bool ended = workerEndedGate_.PassThrough(-1);
    if (worker_.joinable()) worker_.join();
    return ended;
}

// The old worker ends first; a job finishing later could reopen jobDoneGate_ and pass for the
// first job of the new run.
void ConvolutionReverbBase::BeginProcessing() {
    StopWorker();
    jobPending_ = false;
    workGate_.Close();
    jobDoneGate_.Close();
    StartWorker();
    SelectBuffersA();
}

} // namespace kwc::components
