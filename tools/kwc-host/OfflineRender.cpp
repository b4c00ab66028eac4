/*
 * Runs a component's offline job from start to end and passes its output to a sink. The job pulls
 * input through BufferReader or FileReader and pushes output into StreamingWriter, whose blocks a
 * separate drain thread writes to the sink. StreamOffline sets this up, polls until the job
 * finishes, fails or stalls, and then takes it apart in a fixed order. A FirstFailure shared by
 * the writer, the drain and the polling loop carries a sink's exception back to the calling
 * thread. OpenOfflineReader makes unseekable input seekable, and RenderOffline wraps the run for
 * audio held in memory.
 */
#include "OfflineRender.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ComponentLookup.h"
#include "Failure.h"
#include "SoundWriter.h"
#include "framework/OfflineEngineComponent.h"

namespace kwchost {

namespace {

// Four blocks of 8192 frames buffer 32768 frames, about 0.68 seconds at 48000 Hz.
constexpr std::int64_t kWriterBlockFrames = 8192;
constexpr int kWriterSlots = 4;
constexpr int kWaitMilliseconds = 50;
// Measured from the last change in the number of frames taken, not from the start of the run, so a
// long job may last any time while it keeps writing.
constexpr auto kStallLimit = std::chrono::seconds(60);

// Reads the input buffer's frames; anything outside it is silence.
class BufferReader : public kwc::OfflineIInterface {
public:
    // Keeps a reference, not a copy, so the buffer must outlive the reader.
    explicit BufferReader(const AudioBuffer& input) : input_(input) {}
    std::int64_t GetSampleCount() const override { return input_.FrameCount(); }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position,
                   std::int32_t count) override {
        if (!buffers || count <= 0) return;
        for (std::int32_t c = 0; c < channels; ++c) {
            float* out = buffers[c];
            if (!out) continue;
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int64_t at = position + i;
                const bool inside = c < input_.ChannelCount() && at >= 0 && at < input_.FrameCount();
                out[i] = inside ? input_.channels[c][static_cast<std::size_t>(at)] : 0.0f;
            }
        }
    }

private:
    const AudioBuffer& input_;
};

// Seeks in a sound file for each read the job makes.
class FileReader : public kwc::OfflineIInterface {
public:
    // With `owned` null the caller keeps the file alive for as long as the reader is used;
    // otherwise `owned` holds the very reader that `file` refers to.
    FileReader(std::unique_ptr<SoundReader> owned, SoundReader& file)
        : owned_(std::move(owned)), file_(file), frames_(std::max<std::int64_t>(file.DeclaredFrames(), 0)),
          block_(file.Channels(), kWriterBlockFrames) {}
    std::int64_t GetSampleCount() const override { return frames_; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position,
                   std::int32_t count) override {
        if (!buffers || count <= 0) return;
        // The file position and block_ are shared by all reads, so a seek and the reads after it
        // must not mix with those of another thread.
        std::lock_guard lock(mutex_);
        // Cleared first, so frames outside the file and channels it does not have come out silent
        // without further handling.
        for (std::int32_t c = 0; c < channels; ++c)
            if (buffers[c]) std::fill(buffers[c], buffers[c] + count, 0.0f);
        // A read of 300 frames at position -100 covers file frames 0 to 199 if the file is that
        // long; they land 100 frames into the buffer, after the silence.
        const std::int64_t from = std::max<std::int64_t>(position, 0);
        const std::int64_t to = std::min<std::int64_t>(position + count, frames_);
        if (from >= to) return;
        file_.Seek(from);
        for (std::int64_t at = from; at < to;) {
            const std::int64_t n = file_.Read(block_.Channels(), std::min(to - at, block_.Capacity()));
            // The declared length was given out as the sample count, so a file that ends earlier
            // is an error rather than silence.
            if (n <= 0) throw Failure(file_.Name() + " ended before frame " + std::to_string(to));
            for (std::int32_t c = 0; c < std::min(channels, file_.Channels()); ++c)
                if (buffers[c]) std::copy_n(block_.Channels()[c], n, buffers[c] + (at - position));
            at += n;
        }
    }

private:
    std::unique_ptr<SoundReader> owned_;
    SoundReader& file_;
    const std::int64_t frames_;
    std::mutex mutex_;
    Block block_;
};

// Hands the job's output on to a sink through a few blocks that a thread of
// its own drains, so the job never waits for the disk for long. It takes at
// most `limit` frames and refuses any beyond them.
class StreamingWriter : public kwc::OfflineOInterface {
public:
    // All the blocks start out in free_. From there each one moves to current_, full_, the drain
    // and back to free_, so no two threads hold the same block.
    StreamingWriter(int channels, std::int64_t limit, FirstFailure& failure)
        : channels_(channels), limit_(limit), failure_(failure), free_(kWriterSlots), full_(kWriterSlots) {
        for (int i = 0; i < kWriterSlots; ++i) {
            blocks_.push_back(std::make_unique<Block>(channels, kWriterBlockFrames));
            free_.Push(blocks_.back().get());
        }
    }

    std::int32_t GetChannelCount() const override { return channels_; }
    void SetOpenToWrite(bool open) override {
        if (open) {
            std::lock_guard lock(mutex_);
            open_ = true;
        } else {
            Close();
        }
    }
    // Drops the frames of the block being filled and takes them off the count, so they can be
    // written again within the limit. Blocks already queued for the drain are not recalled.
    void Flush() override {
        std::lock_guard lock(mutex_);
        if (!current_) return;
        taken_ -= current_->frames;
        current_->frames = 0;
    }
    // Returns the number of frames taken, which may be less than count, 0 when closed or given
    // nothing usable, and -1 once the sink has failed, the limit is used up or the queue refuses a
    // block.
    std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                          std::int32_t count) override {
        std::lock_guard lock(mutex_);
        if (failure_.Failed()) return -1;
        if (!open_ || !buffers || count <= 0 || offset < 0) return 0;
        // With a limit of 10000 and 9000 frames taken, a call with 4096 frames gets 1000 accepted;
        // the next call finds no room, marks the overflow and returns -1.
        const std::int64_t room = limit_ - taken_.load();
        if (room <= 0) {
            overflowed_ = true;
            return -1;
        }
        const std::int64_t n = std::min<std::int64_t>(count, room);
        std::int64_t copied = 0;
        while (copied < n) {
            if (!current_) {
                // mutex_ stays locked during this wait, so Flush and Close wait too. The drain
                // never takes mutex_, which lets it return a block meanwhile.
                auto block = free_.PopFor(kWaitMilliseconds);
                if (!block) {
                    if (failure_.Failed()) return -1;
                    // A slow disk is no failure: the frames copied so far are reported, and the
                    // caller can offer the rest again.
                    break;
                }
                current_ = *block;
                current_->frames = 0;
            }
            const std::int64_t m = std::min(n - copied, current_->Capacity() - current_->frames);
            for (int c = 0; c < channels_; ++c) {
                float* to = current_->Channels()[c] + current_->frames;
                // A channel the job does not supply is written as silence, since a reused block
                // still holds older samples.
                const float* from = c < channels && buffers[c] ? buffers[c] + offset + copied : nullptr;
                if (from)
                    std::copy_n(from, m, to);
                else
                    std::fill(to, to + m, 0.0f);
            }
            current_->frames += m;
            copied += m;
            if (current_->frames == current_->Capacity()) {
                Block* full = current_;
                // Cleared before the push, because from then on the block belongs to the drain.
                current_ = nullptr;
                if (!full_.Push(full)) return -1;
            }
        }
        taken_ += copied;
        return static_cast<std::int32_t>(copied);
    }

    // Passes on what is left and tells the drain that no more will come.
    void Close() {
        std::lock_guard lock(mutex_);
        open_ = false;
        if (current_ && current_->frames > 0) full_.Push(current_);
        current_ = nullptr;
        full_.Close();
    }

    // The drain's loop, on its own thread.
    void Drain(FrameSink& sink) {
        try {
            while (auto block = full_.Pop()) {
                sink.Write((*block)->From(0).data(), (*block)->frames);
                free_.Push(*block);
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is stored. It
            // is set before the queues close, so that a PutAudio left without a block already sees
            // the failure.
            failure_.Set(std::current_exception());
            free_.Close();
            full_.Close();
        }
    }

    std::int64_t Taken() const { return taken_.load(); }
    bool Overflowed() const {
        std::lock_guard lock(mutex_);
        return overflowed_;
    }

private:
    const int channels_;
    const std::int64_t limit_;
    FirstFailure& failure_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Block>> blocks_;
    HandOver<Block*> free_, full_;
    Block* current_ = nullptr;
    // Atomic so that the polling loop can read it without mutex_, which PutAudio may hold while it
    // waits for the disk.
    std::atomic<std::int64_t> taken_{0};
    bool open_ = false;
    bool overflowed_ = false;
};

} // namespace

std::int64_t OfflineOutputFrames(kwc::AudioFilter& component, std::int64_t frames) {
    // Generators fill the selection; components that change the duration
    // deliver their processed length, or, when they cannot tell it before the
    // run, as many frames as the run writes.
    if (component.CanChangeDuration() && !component.IsGenerator()) {
        const double processed = component.GetProcessedDuration();
        // The bound lies just under 2^53, up to which a double holds every whole number, so the
        // rounded length is exact. NaN, infinity and zero count as unknown.
        if (std::isfinite(processed) && processed > 0 && processed < 9.0e15) return std::llround(processed);
        return kUnknownOutputFrames;
    }
    return frames;
}

// A known length is its own limit. Otherwise 48000 input frames allow 48000 * 64 + 65536 =
// 3137536, enough to stop a run that never ends. From 2^50 frames on the limit is fixed at 2^56,
// so the product cannot overflow.
std::int64_t OfflineOutputLimit(std::int64_t expected, std::int64_t frames) {
    if (expected >= 0) return expected;
    constexpr std::int64_t kMostPerFrame = 64;
    constexpr std::int64_t kAtLeast = 1 << 16;
    return std::max<std::int64_t>(frames, 0) < (std::int64_t{1} << 56) / kMostPerFrame
               ? std::max<std::int64_t>(frames, 0) * kMostPerFrame + kAtLeast
               : std::int64_t{1} << 56;
}

std::string StreamOffline(kwc::AudioOfflineComponent& component, kwc::OfflineReaderPtr reader,
                          std::int64_t frames, FrameSink& sink, const ProgressCallback& progress) {
    const int outChannels = component.GetNumberOfOutputChannels();
    if (outChannels <= 0) throw Failure("the component has no output channels");
    // The selection and duration are set before the output length is asked for, as a processed
    // length may depend on them.
    component.SetSelectionLeft(0.0);
    component.SetCurrentDuration(static_cast<double>(frames));
    const std::int64_t expected = OfflineOutputFrames(component, frames);
    const std::int64_t limit = OfflineOutputLimit(expected, frames);
    // Progress of a run of unknown length is counted against the input's.
    const std::int64_t total = expected >= 0 ? expected : frames;

    FirstFailure failure;
    boost::intrusive_ptr<StreamingWriter> writer(new StreamingWriter(outChannels, limit, failure));
    std::thread drain([&] { writer->Drain(sink); });
    component.SetOfflineReader(reader);
    component.SetOfflineWriter(writer);
    component.Resume();
    // The order matters: the component is suspended before its output closes, closing lets the
    // drain run out, and only then can the join return. The component must also let go of the
    // writer, which refers to the local `failure`.
    auto finish = [&] {
        component.Suspend();
        writer->Close();
        drain.join();
        component.SetOfflineReader({});
        component.SetOfflineWriter({});
    };
    if (!component.OfflineRun(0, frames)) {
        finish();
        throw Failure("the component could not start its run");
    }
    // Poll as the editor does; give up on a job that stops making progress.
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    // Starting at -1 makes the first pass count as progress even when nothing is written yet, so
    // progress is reported from 0.
    std::int64_t lastFrames = -1;
    bool stalled = false;
    while (!component.OfflineProcessFinished() && !failure.Failed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::int64_t written = writer->Taken();
        if (written != lastFrames) {
            lastFrames = written;
            lastProgress = Clock::now();
            if (progress) progress(std::min(written, total), total);
        } else if (Clock::now() - lastProgress > kStallLimit) {
            stalled = true;
            break;
        }
    }
    finish();
    // The sink's own exception comes first: once it fails, PutAudio returns -1 and the component
    // may report a failed run that is merely the consequence.
    failure.RethrowIfFailed();
    if (auto* engine = dynamic_cast<kwc::components::OfflineEngineComponent*>(&component);
        engine && engine->HasOfflineRunFailed()) {
        if (writer->Overflowed())
            throw Failure("the component's run wrote more than the " + std::to_string(limit) +
                          " frames asked for (is it previewing?)");
        throw Failure("the component's run failed: " + engine->GetOfflineRunFailure());
    }
    if (stalled) throw Failure("the component's run stopped making progress");
    // Only a length known beforehand can be checked; a run of unknown length may end at any count
    // within the limit.
    if (expected >= 0 && writer->Taken() != expected)
        throw Failure("the component's run ended after " + std::to_string(writer->Taken()) + " of the " +
                      std::to_string(expected) + " frames asked for");
    if (progress) progress(total, total);
    kwc::UTF16String text;
    component.GetCompletionText(text);
    return Utf8(text);
}

kwc::OfflineReaderPtr OpenOfflineReader(SoundReader& file) {
    if (file.Seekable() && file.DeclaredFrames() >= 0) return new FileReader(nullptr, file);
    // A stream is kept in a temporary float file, which the reader then seeks in.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // mkdtemp replaces the six X characters in place, so the path has to be a writable string and
    // holds the real name afterwards.
    std::string folder = ((ec ? std::filesystem::path(".") : base) / "kwc-host-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw Failure("cannot make a temporary folder for " + file.Name());
    const std::string path = folder + "/input.wav";
    // The file goes first, because rmdir removes only an empty folder. Errors are ignored, so a
    // second call after the files are gone changes nothing.
    auto removeAll = [&] {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    };
    try {
        {
            // The inner scope closes the spool before the file is opened again for reading; -1 is
            // passed because a stream's length may not be known.
            SoundWriter spool(path, file.SampleRate(), file.Channels(), SampleFormat::kFloat32, -1);
            Block block(file.Channels(), kWriterBlockFrames);
            while (const std::int64_t n = file.Read(block.Channels(), block.Capacity()))
                spool.Write(block.From(0).data(), n);
            spool.Commit();
        }
        auto spooled = std::make_unique<SoundReader>(path);
        removeAll(); // open already: the data goes once the reader closes it
        // Taken before the pointer is moved from, since `spooled` is null afterwards while the
        // object itself stays where it is.
        SoundReader& ref = *spooled;
        return new FileReader(std::move(spooled), ref);
    } catch (...) {
        removeAll();
        throw;
    }
}

// Turns StreamOffline's exceptions into a message in the result, so callers test `ok` instead of
// catching. Both buffers are used by reference for the whole run.
OfflineResult RenderOffline(kwc::AudioOfflineComponent& component, const AudioBuffer& input, std::int64_t frames,
                            int sampleRate, AudioBuffer& output, const ProgressCallback& progress) {
    OfflineResult result;
    try {
        output.sampleRate = sampleRate;
        BufferSink sink(output, component.GetNumberOfOutputChannels());
        result.completionText = StreamOffline(component, new BufferReader(input), frames, sink, progress);
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

} // namespace kwchost
