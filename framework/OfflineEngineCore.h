#pragma once
// The offline engine protocol, written once: the flags, positions, gate, reader
// and writer of an engine, and its start, job, read, write, suspend, resume and
// destruction steps. An engine derives from it and supplies its processing
// through the hooks; its component forwards the host's offline operations.
//
// Rule for every engine: its destructor calls Shutdown() first, so the job has
// ended before the engine's own state (which the job's hooks touch) goes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "dsp/core/StreamLimits.h"
#include "framework/OfflineIInterface.h"
#include "framework/OfflineOInterface.h"
#include "zorcore/Threads.h"

namespace kwc {

// What an engine fixes once, at construction.
struct OfflineEngineSettings {
    // Frames per read, process and write in the block pass.
    std::int32_t blockSize = 8192;
    std::int64_t initialDuration = 0;
    // Whether the write loop also gives up on a stop request, or only when the
    // running flag is cleared.
    bool writeStopsOnStopRequest = true;
    // Whether the pre-roll reads consecutive blocks, or re-reads the pass start.
    bool preRollAdvancesPosition = true;
};

class OfflineEngineCore {
public:
    static constexpr std::int32_t kMaxChannels = dsp::kMaxChannels;
    static constexpr std::int32_t kInitialChannels = 2;
    static constexpr std::int32_t kInitialSampleRate = 44100;

    explicit OfflineEngineCore(const OfflineEngineSettings& settings = {});
    OfflineEngineCore(const OfflineEngineCore&) = delete;
    OfflineEngineCore& operator=(const OfflineEngineCore&) = delete;
    virtual ~OfflineEngineCore();

    // --- the host's operations, as the component forwards them ---------------
    // Start step. False, with nothing posted, while the previous job is still
    // pending; false, with the run already ended (finished, writer closed, gate
    // open), when there is no shared executor to run it.
    bool Start(std::int64_t start, std::int64_t length);
    // Stops output at once, asks the job to end, and waits until it has.
    void Suspend();
    // Makes the engine ready for the next run.
    void Resume();
    bool IsFinished() const { return finished_.load(); }
    // A run that could not go on (its processing threw, its reader threw, its
    // writer refused the output) ends as a failure: finished, writer closed,
    // and the cause kept here until the next run starts or Resume is called.
    bool HasFailed() const { return failed_.load(); }
    std::string GetFailure() const;

    void SetReader(OfflineReaderPtr reader);
    void SetWriter(OfflineWriterPtr writer);
    OfflineReaderPtr GetReader() const;
    OfflineWriterPtr GetWriter() const;

    // Truncated toward zero. A value that is not finite or does not fit (or a
    // negative duration) is refused and the previous value stays.
    bool SetSelectionLeft(double samples); // also moves the read position
    bool SetCurrentDuration(double frames);
    // Refused outside 1 .. kMaxChannels / at or below 0.
    bool SetChannelCount(std::int32_t channels);
    bool SetSampleRate(std::int32_t sampleRate);

    std::int32_t GetChannelCount() const { return channels_.load(); }
    std::int32_t GetSampleRate() const { return sampleRate_.load(); }
    std::int64_t GetSelectionStart() const { return selectionStart_.load(); }
    std::int64_t GetDuration() const { return duration_.load(); }
    std::int64_t GetPosition() const { return position_.load(); }
    std::int64_t GetFramesWritten() const { return framesWritten_.load(); }
    bool IsRunning() const { return running_.load(); }
    bool IsStopRequested() const { return stopRequested_.load(); }
    bool IsRestartRequested() const { return restartRequested_.load(); }
    // A job is posted or running.
    bool IsJobPending() const { return !gate_.IsOpen(); }
    const OfflineEngineSettings& GetSettings() const { return settings_; }

protected:
    // The destruction step's wait: stops the job and returns when it has ended.
    void Shutdown();

    // --- hooks ------------------------------------------------------------
    // One pass over the selection. The default is the block pass: pre-roll,
    // then `duration` frames read, processed and written in blocks, then the
    // end-of-pass rule. Engines with passes of their own override it and use
    // the steps below.
    virtual void RunPass();
    // Processes one block of the block pass; the buffers hold the run's channels.
    virtual void ProcessBlock(const float* const* inputs, float* const* outputs, std::int32_t frames) = 0;
    // Called as a block pass begins: prepare the kernel and answer how many
    // frames at the start of the pass it wants processed but not written.
    virtual std::int64_t BeginPass() { return 0; }
    // Whether passes loop (a preview): each then hands at most `duration`
    // frames to the writer and asks for a restart when it ends.
    virtual bool IsPreviewLooping() const { return false; }
    // Called by the start step after the read position is set.
    virtual void OnStart(std::int64_t /*start*/, std::int64_t /*length*/) {}
    // Called at the end of the resume step, to reset the engine's own state.
    virtual void OnResume() {}
    // Called on the caller's thread once a new sample rate or duration has been
    // stored, so an engine can hand it on at once (also while a job runs).
    virtual void OnSampleRateChanged(std::int32_t /*sampleRate*/) {}
    virtual void OnDurationChanged(std::int64_t /*duration*/) {}

    // --- steps for engines' own passes ------------------------------------
    // Reads through the run's reader (buffers keep their content without one);
    // the read position becomes `position` either way.
    void ReadStep(float* const* buffers, std::int64_t position, std::int32_t count);
    // Hands a processed block to the run's writer while the running flag is set,
    // cut to the duration while previewing.
    void WriteStep(const float* const* buffers, std::int32_t count);
    // The end-of-pass rule: back to the selection start unless a stopped pass
    // had written frames; a looping preview asks for a restart.
    void EndPass();

    // The channel count of the run's buffers: taken when the run starts and again
    // as each block pass begins, so a change from the host never outgrows them.
    std::int32_t GetRunChannels() const { return runChannels_; }

    void SetRunning(bool running) { running_.store(running); }
    void RequestRestart() { restartRequested_.store(true); }
    void SetPosition(std::int64_t position) { position_.store(position); }
    void SetSelection(std::int64_t start, std::int64_t duration);
    // Ends the run as a failure at the next block boundary; the first cause stays.
    void Fail(const std::string& cause);

private:
    void ClearFailure();
    void Job();
    // The job's last steps: finished, writer closed, gate open.
    void EndJob();

    const OfflineEngineSettings settings_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{true};
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::int32_t> channels_{kInitialChannels};
    std::atomic<std::int32_t> sampleRate_{kInitialSampleRate};
    std::atomic<std::int64_t> selectionStart_{0};
    std::atomic<std::int64_t> duration_;
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<std::int64_t> position_{0};

    // Closed from the start step until the job's last act.
    zorcore::threads::Gate gate_{true};
    // Serialises start steps, so that two can never both find the gate open.
    std::mutex startMutex_;

    mutable std::mutex failureMutex_;
    std::string failure_;

    mutable std::mutex ioMutex_;
    OfflineReaderPtr reader_;
    OfflineWriterPtr writer_;
    // The reader, writer and channel count a run started with; the job's alone
    // while it is pending.
    OfflineReaderPtr runReader_;
    OfflineWriterPtr runWriter_;
    std::int32_t runChannels_ = kInitialChannels;
};

} // namespace kwc
