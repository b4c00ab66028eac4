// The render of StretchDSP: the pass, the outside engine's stream and blocks,
// and the library's own methods.
#include <algorithm>
#include <cmath>

#include "components/pitch/PitchSplice.h"
#include "components/pitch/StretchDSP.h"
#include "components/pitch/VaryingSpeed.h"
#include "framework/PreviewQuality.h"
#include "xstretch/OutsideEngine.h"

namespace kwc::components {

namespace {

// Switches are stored as floats like the other values, so 0.5 and above reads as on and anything
// lower as off.
bool On(float v) { return v >= 0.5f; }

} // namespace

// The own methods' view of the run: its channels, its reader and writer.
class StretchDSP::OwnRun : public ResamplerEngine {
public:
    explicit OwnRun(StretchDSP& dsp) : dsp_(dsp) {}
    std::int32_t GetChannelCount() const override { return dsp_.GetRunChannels(); }
    void ReadInput(float* const* buffers, std::int64_t position, std::int32_t count) override {
        dsp_.ReadStep(buffers, position, count);
    }
    // Both flags count: ApplyParameters ends a pass by clearing the running flag, while a stop
    // arrives as a request. Either one makes WriteOutput drop its frames and lets the own methods
    // leave their loops.
    bool IsWriting() const override { return dsp_.IsRunning() && !dsp_.IsStopRequested(); }
    void WriteOutput(const float* const* buffers, std::int32_t count) override {
        if (IsWriting()) dsp_.WriteOutputFrames(buffers, count);
    }

private:
    StretchDSP& dsp_;
};

// Takes the lock because Prepare may be replacing the stream on the render's thread. Before a
// stream has been made, the answer is simply n.
int StretchDSP::GetMaxOutputBlockSize(int n) {
    std::lock_guard lock(streamMutex_);
    return outside_ && outsideStream_ ? outside_->GetOutputSize(outsideStream_, n, kLargestRatio) : n;
}

// With the outside engine, new values go into the live stream and the pass carries on. The own
// methods work from settings taken at the start of their pass, so a change during it has to
// abandon that pass and ask for another.
void StretchDSP::ApplyParameters() {
    if (!On(V(kUseOutsideEngine))) {
        // The own methods render the pass again with the new values.
        if (IsRunning()) {
            // The restart is requested before the flag falls, so a render that sees the flag
            // cleared finds the request already in place.
            RequestRestart();
            SetRunning(false);
        }
        parametersChanged_.store(false);
        return;
    }
    {
        std::lock_guard lock(streamMutex_);
        if (outside_ && outsideStream_) {
            xstretch_v1_2::Stream* s = outsideStream_;
            // Percent becomes a plain ratio: a stretch of 150 gives 1.5.
            outside_->SetTimeRatio(s, static_cast<double>(V(kStretch) / 100.0f));
            outside_->SetPitchShift(s, V(kPitchShift));
            outside_->SetFormantPreservation(s, On(V(kPreserveSpeech)));
            // Speech preservation overrides the formant shift, which is then sent as 0 whatever
            // its stored value.
            outside_->SetFormantShift(s, On(V(kPreserveSpeech)) ? 0.0f : V(kFormantShift));
            outside_->SetPitchCoherence(s, V(kPitchCoherence));
            // Solo overrides the stored option A with 1.
            outside_->SetOptionA(s, V(kSolo) > 0.5f ? 1.0f : V(kOutsideOptionA));
        }
    }
    parametersChanged_.store(false);
}

// Lays the channels one after another in a single vector each for input and output: with blocks of
// 8192 frames, channel 1 starts at sample 8192. The assignments can move the storage, so the
// channel pointers must be set again after them. The channel count must not exceed kMaxChannels,
// the length of the pointer arrays.
void StretchDSP::MakeBuffers(std::int32_t channels, std::int32_t block, std::int32_t output) {
    blockSize_ = block;
    maxOutput_ = output;
    bufferChannels_ = channels;
    inputBuffer_.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(block), 0.0f);
    outputBuffer_.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(output), 0.0f);
    for (std::int32_t c = 0; c < channels; ++c) {
        inputChannels_[c] = inputBuffer_.data() + static_cast<std::size_t>(c) * block;
        outputChannels_[c] = outputBuffer_.data() + static_cast<std::size_t>(c) * output;
    }
}

// Makes a fresh outside stream for each pass. Quality, vocoder mode, solo and option B are given
// at creation here, so a change to them reaches the stream's creation settings only with the next
// pass.
void StretchDSP::Prepare() {
    const std::int32_t channels = GetRunChannels();
    {
        std::lock_guard lock(streamMutex_);
        if (!outside_) xstretch_v1_2::OutsideEngine::Create(&outside_);
        // Freeing and replacing happen under one lock, so the host's thread cannot pick up the
        // freed stream in between.
        if (outside_ && outsideStream_) outside_->FreeStream(outsideStream_);
        outsideStream_ = nullptr;
        if (outside_) {
            const float precision = V(kPrecision);
            // Previews take the shared preview quality. Otherwise precision 1.5 and above gives 2,
            // 0.8 up to 1.5 gives 1, and less gives 0. A float 0.8 widens to slightly more than
            // the double 0.8, so it still gives 1.
            const std::int32_t quality = V(kPreviewMode) > 0.0f   ? GetStretchPreviewQuality()
                                         : precision >= 1.5f      ? 2
                                         : double(precision) >= 0.8 ? 1
                                                                  : 0;
            outside_->CreateStream(&outsideStream_, channels, GetSampleRate(), quality, On(V(kVocoderMode)),
                                   On(V(kSolo)), V(kOutsideOptionB), kOutsideBlock);
            // Buffers made for fewer channels than this run has are made again.
            if (outsideStream_ && (blockSize_ == 0 || maxOutput_ == 0 || bufferChannels_ != channels))
                MakeBuffers(channels, kOutsideBlock,
                            std::max(outside_->GetOutputSize(outsideStream_, kOutsideBlock, kLargestRatio), 1));
        }
    }
    // Also reached when there is no outside stream: CompleteOutput takes its silence from these
    // buffers after the own methods too.
    if (blockSize_ == 0 || maxOutput_ == 0 || bufferChannels_ != channels)
        MakeBuffers(channels, kOutsideBlock, kOutsideBlock);
    needsPrepare_.store(false);
}

void StretchDSP::RunPass() {
    // The flag is down while the pass is set up, so ApplyParameters does not mistake the setup for
    // a change during a render and request a restart. Prepare must come before it, because the new
    // stream still needs its values.
    SetRunning(false);
    Prepare();
    ApplyParameters();
    SetRunning(true);
    if (On(V(kUseOutsideEngine))) {
        // Without an engine the pass ends at once with nothing written.
        RenderOutside(GetPosition(), GetSelectionStart() + GetDuration() - GetPosition());
    } else {
        RenderOwn();
    }
}

// The count is capped at what the output buffers hold per channel, so the write cannot read past
// them.
void StretchDSP::WriteProduced(std::uint32_t produced) {
    if (produced == 0) return;
    WriteOutputFrames(outputChannels_, static_cast<std::int32_t>(std::min<std::uint32_t>(produced, maxOutput_)));
}

// Outside previews, the block is cut to the room left: with an output length of 10000 and 8192
// frames written, another block of 8192 delivers 1808. Once the length is reached, room is 0 and
// further blocks are dropped.
void StretchDSP::WriteOutputFrames(const float* const* buffers, std::int32_t count) {
    if (On(V(kPreviewMode))) {
        WriteStep(buffers, count);
        return;
    }
    const std::int64_t room = std::max<std::int64_t>(GetOutputFrames() - GetFramesWritten(), 0);
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, room));
    if (n > 0) WriteStep(buffers, n);
}

// Overwrites the output buffers with zeros, so it may run only after their last frames have been
// written. The same silent block then serves every turn of the loop, the last one shortened to
// fit.
void StretchDSP::CompleteOutput() {
    if (On(V(kPreviewMode)) || bufferChannels_ == 0) return;
    for (std::int32_t c = 0; c < bufferChannels_; ++c) std::fill_n(outputChannels_[c], maxOutput_, 0.0f);
    while (IsRunning() && !IsStopRequested() && GetFramesWritten() < GetOutputFrames()) {
        const auto n =
            static_cast<std::int32_t>(std::min<std::int64_t>(maxOutput_, GetOutputFrames() - GetFramesWritten()));
        WriteStep(outputChannels_, n);
    }
}

// Feeds the selection in blocks, then feeds silence until the engine has given up what it still
// holds. False means there was no input or no stream; a pass broken off midway still answers true.
bool StretchDSP::RenderOutside(std::int64_t start, std::int64_t length) {
    if (length <= 0) return false;
    {
        std::lock_guard lock(streamMutex_);
        if (!outside_ || !outsideStream_) return false;
    }
    const bool previewing = On(V(kPreviewMode));
    const std::int32_t channels = bufferChannels_;
    std::int64_t consumed = 0, at = start;
    const auto process = [&](std::int32_t count, std::uint32_t finalCount) {
        std::uint32_t produced = 0;
        {
            // The lock covers the engine call alone. Reading and writing stay outside it, so
            // parameter changes can get in between blocks.
            std::lock_guard lock(streamMutex_);
            outside_->Process(outsideStream_, inputChannels_, count, 0, outputChannels_, maxOutput_, 0, finalCount,
                              &produced, nullptr, nullptr);
        }
        WriteProduced(produced);
    };
    do {
        if (!IsRunning()) {
            if (previewing) RequestRestart();
            return true;
        }
        // For 20000 frames the blocks are 8192, 8192 and 3616; the third is marked final with its
        // own count, the earlier ones with kNotFinal.
        const bool last = consumed + kOutsideBlock >= length;
        const auto count = static_cast<std::int32_t>(last ? length - consumed : kOutsideBlock);
        ReadStep(inputChannels_, at, count);
        consumed += count;
        at += count;
        process(count, last ? static_cast<std::uint32_t>(count) : xstretch_v1_2::OutsideEngine::kNotFinal);
    } while (consumed < length && !IsStopRequested());

    for (;;) {
        bool flushed = false;
        {
            std::lock_guard lock(streamMutex_);
            // Asked before any silence goes in, so an engine that is already empty gets no extra
            // block.
            flushed = outside_->IsFlushed(outsideStream_);
        }
        if (flushed || IsStopRequested()) break;
        if (!IsRunning()) {
            if (previewing) RequestRestart();
            return true;
        }
        for (std::int32_t c = 0; c < channels; ++c) std::fill_n(inputChannels_[c], kOutsideBlock, 0.0f);
        process(kOutsideBlock, 0);
    }
    // A pass whose running flag was cleared has returned above without rewinding. After a stop
    // request CompleteOutput adds nothing, but the position still goes back to the selection's
    // start.
    if (IsRunning()) {
        CompleteOutput();
        SetRunning(false);
        SetPosition(GetSelectionStart());
    }
    if (previewing) RequestRestart();
    return true;
}

void StretchDSP::RenderOwn() {
    const std::int64_t start = GetPosition();
    // The last frame is inclusive, hence the 1 taken off: position 0 with a duration of 1 gives
    // the range 0 to 0.
    const std::int64_t last = GetSelectionStart() + GetDuration() - 1;
    // A single frame is a selection too.
    if (start <= last) {
        SetRunning(true);
        OwnRun run(*this);
        const SpliceSettings settings = OwnSettings();
        if (On(V(kLock)))
            RenderVaryingSpeed(run, settings, start, last);
        else
            RenderSplicing(run, settings, start, last);
        if (IsRunning()) CompleteOutput();
    }
    // A finished pass, or one that wrote nothing, rewinds to the selection's start. A pass
    // interrupted after writing some frames leaves the position alone.
    if (IsRunning() || GetFramesWritten() == 0) {
        SetRunning(false);
        SetPosition(GetSelectionStart());
    }
    if (On(V(kPreviewMode))) RequestRestart();
}

} // namespace kwc::components
