#include "framework/OfflineEngineCore.h"

#include <algorithm>
#include <array>
#include <boost/bind/bind.hpp>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include "framework/LibraryServices.h"

namespace kwc {

namespace {

// Doubles from the host become sample counts only when they fit.
bool TruncateToInt64(double value, std::int64_t& out) {
    const double t = std::trunc(value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return false;
    out = static_cast<std::int64_t>(t);
    return true;
}

} // namespace

OfflineEngineCore::OfflineEngineCore(const OfflineEngineSettings& settings)
    : settings_(settings), duration_(settings.initialDuration) {}

OfflineEngineCore::~OfflineEngineCore() {
    // Engines call Shutdown in their own destructor already; this only covers a
    // job posted on a core whose engine kept no state of its own.
    Shutdown();
    std::lock_guard lock(ioMutex_);
    writer_.reset();
    reader_.reset();
}

// ---------------------------------------------------------------------------
// Host operations

bool OfflineEngineCore::Start(std::int64_t start, std::int64_t length) {
    std::lock_guard startLock(startMutex_);
    // One job at a time: a second would share this engine with the first, whose
    // gate-open would then let Suspend or destruction return too early.
    if (!gate_.IsOpen()) return false;

    ClearFailure();
    position_.store(start);
    OnStart(start, length);
    {
        std::lock_guard lock(ioMutex_);
        runReader_ = reader_;
        runWriter_ = writer_;
    }
    runChannels_ = channels_.load();
    if (runWriter_) runWriter_->SetOpenToWrite(true);
    gate_.Close();
    if (PostToSharedExecutor(boost::bind(&OfflineEngineCore::Job, this))) return true;
    // No executor, so no job will ever open the gate: end the run here.
    EndJob();
    return false;
}

void OfflineEngineCore::Suspend() {
    // Running first: the write step stops handing output at once.
    restartRequested_.store(false);
    running_.store(false);
    stopRequested_.store(true);
    gate_.PassThrough(-1);
}

void OfflineEngineCore::Shutdown() { Suspend(); }

void OfflineEngineCore::Resume() {
    restartRequested_.store(false);
    stopRequested_.store(false);
    finished_.store(false);
    position_.store(selectionStart_.load());
    framesWritten_.store(0);
    ClearFailure();
    OnResume();
}

std::string OfflineEngineCore::GetFailure() const {
    std::lock_guard lock(failureMutex_);
    return failure_;
}

void OfflineEngineCore::Fail(const std::string& cause) {
    {
        std::lock_guard lock(failureMutex_);
        if (!failed_.load()) failure_ = cause.empty() ? "the run failed" : cause;
        failed_.store(true);
    }
    running_.store(false);
    stopRequested_.store(true);
}

void OfflineEngineCore::ClearFailure() {
    std::lock_guard lock(failureMutex_);
    failure_.clear();
    failed_.store(false);
}

void OfflineEngineCore::SetReader(OfflineReaderPtr reader) {
    std::lock_guard lock(ioMutex_);
    reader_.swap(reader);
}

void OfflineEngineCore::SetWriter(OfflineWriterPtr writer) {
    std::lock_guard lock(ioMutex_);
    writer_.swap(writer);
}

OfflineReaderPtr OfflineEngineCore::GetReader() const {
    std::lock_guard lock(ioMutex_);
    return reader_;
}

OfflineWriterPtr OfflineEngineCore::GetWriter() const {
    std::lock_guard lock(ioMutex_);
    return writer_;
}

bool OfflineEngineCore::SetSelectionLeft(double samples) {
    std::int64_t start = 0;
    if (!TruncateToInt64(samples, start)) return false;
    selectionStart_.store(start);
    position_.store(start);
    return true;
}

bool OfflineEngineCore::SetCurrentDuration(double frames) {
    std::int64_t duration = 0;
    if (!TruncateToInt64(frames, duration) || duration < 0) return false;
    if (duration_.exchange(duration) != duration) OnDurationChanged(duration);
    return true;
}

bool OfflineEngineCore::SetChannelCount(std::int32_t channels) {
    if (channels < 1 || channels > kMaxChannels) return false;
    channels_.store(channels);
    return true;
}

bool OfflineEngineCore::SetSampleRate(std::int32_t sampleRate) {
    if (sampleRate <= 0) return false;
    if (sampleRate_.exchange(sampleRate) != sampleRate) OnSampleRateChanged(sampleRate);
    return true;
}

void OfflineEngineCore::SetSelection(std::int64_t start, std::int64_t duration) {
    selectionStart_.store(start);
    duration_.store(std::max<std::int64_t>(duration, 0));
}

// ---------------------------------------------------------------------------
// The job

void OfflineEngineCore::Job() {
    try {
        while (!stopRequested_.load()) {
            running_.store(true);
            RunPass();
            if (!restartRequested_.exchange(false)) stopRequested_.store(true);
        }
    } catch (const std::exception& e) {
        // A pass that cannot go on (no memory for its blocks, a reader that
        // cannot read) ends the run as a failure; the waiters are still let through.
        Fail(e.what());
    } catch (...) {
        Fail("the run stopped on an unknown error");
    }
    EndJob();
}

void OfflineEngineCore::EndJob() {
    finished_.store(true);
    if (runWriter_) runWriter_->SetOpenToWrite(false);
    runWriter_.reset();
    runReader_.reset();
    // The last act: once the gate is open, Suspend or destruction may return.
    gate_.Open();
}

void OfflineEngineCore::RunPass() {
    const std::int64_t selectionStart = selectionStart_.load();
    const std::int64_t duration = duration_.load();
    std::int64_t p = position_.load();
    // Compared unsigned, so a position before the selection counts as past it.
    if (static_cast<std::uint64_t>(p) > static_cast<std::uint64_t>(selectionStart) +
                                            static_cast<std::uint64_t>(duration) - 1u) {
        EndPass();
        return;
    }
    running_.store(true);
    runChannels_ = channels_.load();
    const std::int32_t channels = runChannels_;
    const std::int64_t preRoll = BeginPass();

    const std::int32_t block = std::max(settings_.blockSize, std::int32_t{1});
    // Silence before the first read, so a pass without a reader processes silence.
    std::vector<float> input(static_cast<std::size_t>(channels) * block, 0.0f);
    std::vector<float> output(static_cast<std::size_t>(channels) * block, 0.0f);
    std::array<float*, kMaxChannels> in{};
    std::array<float*, kMaxChannels> out{};
    for (std::int32_t c = 0; c < channels; ++c) {
        in[c] = input.data() + static_cast<std::size_t>(c) * block;
        out[c] = output.data() + static_cast<std::size_t>(c) * block;
    }

    for (std::int64_t remaining = preRoll; remaining > 0 && !stopRequested_.load();) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, block));
        ReadStep(in.data(), p, n);
        ProcessBlock(in.data(), out.data(), n);
        remaining -= n;
        if (settings_.preRollAdvancesPosition) p += n;
    }
    for (std::int64_t remaining = duration; remaining > 0 && !stopRequested_.load();) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, block));
        ReadStep(in.data(), p, n);
        ProcessBlock(in.data(), out.data(), n);
        WriteStep(out.data(), n);
        remaining -= n;
        p += n;
    }
    EndPass();
}

void OfflineEngineCore::ReadStep(float* const* buffers, std::int64_t position, std::int32_t count) {
    if (runReader_ && count > 0) runReader_->ReadAudio(buffers, runChannels_, position, count);
    position_.store(position);
}

void OfflineEngineCore::WriteStep(const float* const* buffers, std::int32_t count) {
    if (!running_.load()) return;
    const bool preview = IsPreviewLooping();
    const std::int64_t duration = duration_.load();
    std::int64_t n = std::max<std::int32_t>(count, 0);
    if (preview) n = std::clamp<std::int64_t>(duration - framesWritten_.load(), 0, n);

    if (runWriter_ && n > 0) {
        const std::int32_t channels = runChannels_;
        const auto wanted = static_cast<std::int32_t>(n);
        std::int32_t taken = 0;
        while (taken < wanted) {
            if (!running_.load() || (settings_.writeStopsOnStopRequest && stopRequested_.load())) break;
            const std::int32_t put = runWriter_->PutAudio(buffers, channels, taken, wanted - taken);
            if (put < 0) {
                Fail("the writer refused the output");
                return;
            }
            // A full writer is asked again; a host writer that answers 0 at once
            // should not starve the thread that drains it.
            if (put <= 0) {
                std::this_thread::yield();
                continue;
            }
            taken += std::min(put, wanted - taken);
        }
    }
    framesWritten_.fetch_add(n);
    if (preview && framesWritten_.load() >= duration) {
        running_.store(false);
        framesWritten_.store(0);
        position_.store(selectionStart_.load());
    }
}

void OfflineEngineCore::EndPass() {
    if (running_.load() || framesWritten_.load() == 0) {
        running_.store(false);
        position_.store(selectionStart_.load());
    }
    if (IsPreviewLooping()) restartRequested_.store(true);
}

} // namespace kwc
