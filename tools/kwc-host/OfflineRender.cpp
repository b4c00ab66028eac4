#include "OfflineRender.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "ComponentLookup.h"

namespace kwchost {

namespace {

// Reads the input file's frames; anything outside the file is silence.
class BufferReader : public kwc::OfflineIInterface {
public:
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

// Takes everything the job hands over, in order.
class CollectingWriter : public kwc::OfflineOInterface {
public:
    CollectingWriter(int channels, std::int64_t limit) : channels_(channels), limit_(limit), data_(channels) {}
    std::int32_t GetChannelCount() const override { return channels_; }
    void SetOpenToWrite(bool open) override {
        std::lock_guard lock(mutex_);
        open_ = open;
        if (open) opened_ = true;
    }
    void Flush() override {
        std::lock_guard lock(mutex_);
        for (auto& c : data_) c.clear();
    }
    std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                          std::int32_t count) override {
        std::lock_guard lock(mutex_);
        if (!open_ || !buffers || count <= 0 || offset < 0) return 0;
        // A runaway job cannot grow the output without bound.
        const std::int64_t room = limit_ - static_cast<std::int64_t>(data_.empty() ? 0 : data_[0].size());
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::max<std::int64_t>(room, 0)));
        if (n < count) overflowed_ = true;
        for (int c = 0; c < channels_; ++c) {
            const float* in = c < channels ? buffers[c] : nullptr;
            for (std::int32_t i = 0; i < n; ++i) data_[c].push_back(in ? in[offset + i] : 0.0f);
        }
        return count; // frames beyond the limit are dropped, not retried
    }
    // The job offered more than the limit: it loops (a preview) or runs away.
    bool Overflowed() const {
        std::lock_guard lock(mutex_);
        return overflowed_;
    }
    std::int64_t Frames() const {
        std::lock_guard lock(mutex_);
        return data_.empty() ? 0 : static_cast<std::int64_t>(data_[0].size());
    }
    std::vector<std::vector<float>> Take() {
        std::lock_guard lock(mutex_);
        return std::move(data_);
    }

private:
    const int channels_;
    const std::int64_t limit_;
    mutable std::mutex mutex_;
    std::vector<std::vector<float>> data_;
    bool open_ = false;
    bool opened_ = false;
    bool overflowed_ = false;
};

} // namespace

OfflineResult RenderOffline(kwc::AudioOfflineComponent& component, const AudioBuffer& input, std::int64_t frames,
                            int sampleRate, AudioBuffer& output, const ProgressCallback& progress) {
    OfflineResult result;
    const int outChannels = component.GetNumberOfOutputChannels();
    if (outChannels <= 0) {
        result.error = "the component has no output channels";
        return result;
    }
    boost::intrusive_ptr<BufferReader> reader(new BufferReader(input));
    // Components that change the duration may write more than they read.
    const double expected = std::max<double>(static_cast<double>(frames), component.GetProcessedDuration());
    boost::intrusive_ptr<CollectingWriter> writer(
        new CollectingWriter(outChannels, static_cast<std::int64_t>(expected * 4.0) + sampleRate));

    component.SetSelectionLeft(0.0);
    component.SetCurrentDuration(static_cast<double>(frames));
    component.SetOfflineReader(reader);
    component.SetOfflineWriter(writer);
    component.Resume();
    if (!component.OfflineRun(0, frames)) {
        component.Suspend();
        result.error = "the component could not start its run";
        return result;
    }
    // Poll as the editor does; give up on a job that stops making progress.
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    std::int64_t lastFrames = -1;
    while (!component.OfflineProcessFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (writer->Overflowed()) {
            component.Suspend();
            result.error = "the component's run wrote far more than its selection (is it previewing?)";
            return result;
        }
        const std::int64_t written = writer->Frames();
        if (written != lastFrames) {
            lastFrames = written;
            lastProgress = Clock::now();
            if (progress && expected > 0) progress(std::min(1.0, static_cast<double>(written) / expected));
        } else if (Clock::now() - lastProgress > std::chrono::seconds(60)) {
            component.Suspend();
            result.error = "the component's run stopped making progress";
            return result;
        }
    }
    component.Suspend();
    if (progress) progress(1.0);
    kwc::UTF16String text;
    component.GetCompletionText(text);
    result.completionText = Utf8(text);
    output.sampleRate = sampleRate;
    output.channels = writer->Take();
    component.SetOfflineReader({});
    component.SetOfflineWriter({});
    result.ok = true;
    return result;
}

} // namespace kwchost
