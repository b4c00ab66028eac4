/*
 * Sets up a component's buses and streams audio through it on three threads. A reader fills slots
 * from the sources, the calling thread runs the component, and a writer passes the results to the
 * sink. A fixed set of slots circulates through three queues: free, to process, to write. The
 * buses must be configured before streaming starts. A failure on any thread closes all the queues,
 * and is thrown to the caller once both helper threads have ended.
 */
#include "Render.h"

#include <algorithm>
#include <thread>

#include "ComponentLookup.h"
#include "Failure.h"
#include "framework/MultiChannelComponentBase.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwchost {

namespace {

// Blocks in flight between the reader, the component and the writer.
constexpr int kSlots = 4;
// Frames a block of I/O aims at, and the memory all blocks together may take.
constexpr std::int64_t kIoFrames = 32768;
constexpr std::int64_t kBlockBudgetBytes = std::int64_t{40} << 20;

const kwc::AudioFilterBusDescription* SideChainBus(const kwc::AudioFilter& component) {
    for (const auto& bus : component.GetInputBuses())
        if (bus.GetType() == zoraudiofilterhost::kSideChainBus) return &bus;
    return nullptr;
}

// One block of input with the output the component makes of it.
struct Slot {
    Slot(int inputs, int outputs, std::int64_t frames) : in(inputs, frames), out(outputs, frames) {}
    Block in;
    Block out;
};

// Reads `frames` frames, or fewer only at the end of the source.
std::int64_t ReadFully(FrameSource& source, float* const* planar, int channels, std::int64_t frames) {
    std::int64_t got = 0;
    std::vector<float*> at(planar, planar + channels);
    while (got < frames) {
        const std::int64_t n = source.Read(at.data(), frames - got);
        if (n <= 0) break;
        got += n;
        for (auto& p : at) p += n;
    }
    return got;
}

} // namespace

// Asks for the same layout in and out, then reads the buses back to see what the component really
// accepted. The channel limit is checked beforehand only for components built on
// MultiChannelComponentBase; the others are judged by the read-back alone.
void ConfigureBuses(kwc::AudioFilter& component, int channels, int sideChainChannels) {
    if (auto* base = dynamic_cast<kwc::components::MultiChannelComponentBase*>(&component)) {
        if (channels > base->GetMaxChannels())
            throw Failure("the component takes at most " + std::to_string(base->GetMaxChannels()) +
                          " channels, the input has " + std::to_string(channels));
    }
    if (sideChainChannels > 0) {
        if (!component.CanUseSideChaining())
            throw Failure(Utf8(component.GetDisplayName()) + " has no side-chain input");
        // The side-chain width is set before the configuration is requested, and checked against
        // the resulting bus afterwards.
        component.SetSideChainTargetBusChannelCount(sideChainChannels);
    }
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(channels);
    component.RequestIOConfiguration({layout}, {layout});
    if (component.GetNumberOfOutputChannels() <= 0 ||
        component.GetInputBuses().empty() || component.GetInputBuses().front().GetChannelCount() != channels)
        throw Failure("the component does not accept " + std::to_string(channels) + " input channel(s); it takes " +
                      std::to_string(component.GetInputBuses().empty()
                                         ? 0
                                         : component.GetInputBuses().front().GetChannelCount()));
    if (sideChainChannels > 0) {
        const auto* bus = SideChainBus(component);
        if (!bus || bus->GetChannelCount() < sideChainChannels)
            throw Failure("the side-chain input takes " + std::to_string(bus ? bus->GetChannelCount() : 0) +
                          " channel(s) with " + std::to_string(channels) + " main channel(s), the side-chain file has " +
                          std::to_string(sideChainChannels));
    }
}

bool ConfigureBuses(kwc::AudioFilter& component, int channels, std::string& error) {
    try {
        ConfigureBuses(component, channels, 0);
        return true;
    } catch (const Failure& f) {
        // Only a Failure becomes a message; any other exception passes through to the caller.
        error = f.what();
        return false;
    }
}

// 48000 input frames with a tail of 4800 and a latency of 1000 give 52800 frames, or 53800 when
// the latency is kept. This has to agree with the flush and the skipping in StreamRealtime.
std::int64_t RealtimeOutputFrames(const RealtimePlan& plan, std::int64_t inputFrames) {
    return inputFrames + plan.tailFrames + (plan.keepLatency ? plan.latency : 0);
}

std::int64_t StreamRealtime(kwc::AudioFilter& component, FrameSource& main, FrameSource* sideChain,
                            FrameSink& sink, const RealtimePlan& plan, const ProgressCallback& progress) {
    const int mainChannels = main.Channels();
    const int sideChannels = sideChain ? sideChain->Channels() : 0;
    const int outChannels = component.GetNumberOfOutputChannels();
    // The component sees at least the channels of its buses; any beyond the
    // files' are silence.
    const int inputs = std::max({mainChannels + sideChannels, component.GetNumberOfInputChannels(), outChannels});
    // Stereo input with a mono side-chain and a stereo result gives 3 inputs and 3 outputs, so
    // there are never fewer output buffers than inputs.
    const int outputs = std::max(inputs, outChannels);
    const int block = std::max(1, plan.block);
    const std::int64_t frameBytes = static_cast<std::int64_t>(inputs + outputs) * sizeof(float);
    // The slot size doubles from `block`, so it stays a multiple of it, and Process gets shorter
    // blocks only at the end of the input and of the flush. With 64 channels each way a frame
    // takes 512 bytes, or 2048 over four slots; blocks of 512 then grow to 16384 frames, as 32768
    // would exceed the budget.
    std::int64_t io = block;
    while (io * 2 <= kIoFrames && kSlots * io * 2 * frameBytes <= kBlockBudgetBytes) io *= 2;
    if (kSlots * io * frameBytes > kBlockBudgetBytes)
        throw Failure("blocks of " + std::to_string(block) + " frames of " + std::to_string(inputs) +
                      " channels need more memory than the host allows; give a smaller --block");

    std::vector<std::unique_ptr<Slot>> slots;
    // Each queue can hold every slot, so a Push never waits for room. A slow stage holds the
    // others back only through the lack of free slots.
    HandOver<Slot*> free(kSlots), toProcess(kSlots), toWrite(kSlots);
    for (int i = 0; i < kSlots; ++i) {
        slots.push_back(std::make_unique<Slot>(inputs, outputs, io));
        slots.back()->in.Silence(0, io);
        free.Push(slots.back().get());
    }
    FirstFailure failure;
    auto stopAll = [&] {
        free.Close();
        toProcess.Close();
        toWrite.Close();
    };

    std::thread reader([&] {
        try {
            bool sideChainEnded = sideChain == nullptr;
            while (auto slot = free.Pop()) {
                Block& in = (*slot)->in;
                const std::int64_t n = ReadFully(main, in.Channels(), mainChannels, io);
                // The slot in hand at the end of the source isn't returned, so the flush runs on
                // the remaining ones. kSlots must therefore be at least 2, or the flush would wait
                // forever.
                if (n == 0) break;
                std::int64_t side = 0;
                if (!sideChainEnded) {
                    side = ReadFully(*sideChain, in.Channels() + mainChannels, sideChannels, n);
                    // A side-chain that ends early isn't read again and goes on as silence. With
                    // 40000 frames and slots of 32768, the second slot gets 7232 frames and then
                    // zeros. One longer than the main input is cut off at its end.
                    sideChainEnded = side < n;
                }
                for (int c = mainChannels; c < mainChannels + sideChannels; ++c)
                    std::fill(in.Channels()[c] + side, in.Channels()[c] + n, 0.0f);
                in.frames = n;
                if (!toProcess.Push(*slot)) return;
            }
        } catch (...) {
            // The failure is recorded before the queues close, because the processing loop takes a
            // closed, empty queue for the normal end of input unless a failure is already set.
            failure.Set(std::current_exception());
            stopAll();
        }
        toProcess.Close();
    });

    std::thread writer([&] {
        try {
            while (auto slot = toWrite.Pop()) {
                const Block& out = (*slot)->out;
                // The sink gets pointers to all `outputs` buffers, which can be more than the
                // component's output channels, so it has to know its own channel count.
                if (out.outFrames > 0) sink.Write(out.From(out.firstOut).data(), out.outFrames);
                if (!free.Push(*slot)) break;
            }
        } catch (...) {
            failure.Set(std::current_exception());
            stopAll();
        }
    });

    std::int64_t inputRead = 0;
    try {
        std::vector<float*> ins(static_cast<std::size_t>(inputs)), outs(static_cast<std::size_t>(outputs));
        // `position` counts the frames fed to the component, flush included, while `toSkip` is the
        // latency still to be dropped from the start of the output.
        std::int64_t position = 0, toSkip = plan.keepLatency ? 0 : plan.latency;
        std::int64_t flushLeft = -1; // silence still to process once the input has ended
        for (;;) {
            Slot* slot = nullptr;
            if (flushLeft < 0) {
                if (auto got = toProcess.Pop()) {
                    slot = *got;
                    inputRead += slot->in.frames;
                } else {
                    if (failure.Failed()) break;
                    // Silence pushes out what the component still holds. With a latency of 1000,
                    // 48000 input frames and no tail, 49000 frames are processed and the first
                    // 1000 dropped, leaving 48000.
                    flushLeft = plan.latency + plan.tailFrames;
                    continue;
                }
            } else {
                if (flushLeft == 0) break;
                auto got = free.Pop();
                if (!got) break;
                slot = *got;
                slot->in.frames = std::min(flushLeft, io);
                slot->in.Silence(0, slot->in.frames);
                flushLeft -= slot->in.frames;
            }
            const std::int64_t n = slot->in.frames;
            for (std::int64_t at = 0; at < n; at += block) {
                const int m = static_cast<int>(std::min<std::int64_t>(block, n - at));
                for (int c = 0; c < inputs; ++c) ins[c] = slot->in.Channels()[c] + at;
                for (int c = 0; c < outputs; ++c) {
                    outs[c] = slot->out.Channels()[c] + at;
                    // Slots are reused, so without this a channel the component leaves alone would
                    // repeat old audio.
                    std::fill(outs[c], outs[c] + m, 0.0f);
                }
                component.SetCurrentOffset(position);
                component.Process(ins.data(), outs.data(), m);
                position += m;
            }
            // A latency longer than a slot is spread over several: 40000 frames with slots of
            // 32768 drop the first slot whole and 7232 frames of the second. The empty slot still
            // goes to the writer, which returns it to the free queue.
            slot->out.firstOut = std::min(toSkip, n);
            toSkip -= slot->out.firstOut;
            slot->out.outFrames = n - slot->out.firstOut;
            if (!toWrite.Push(slot)) break;
            if (progress) {
                const std::int64_t total = plan.inputFrames < 0 ? -1 : plan.inputFrames + plan.latency + plan.tailFrames;
                progress(position, total);
            }
        }
    } catch (...) {
        // Nothing may leave this function before the joins below, since destroying a running
        // std::thread ends the program. This also covers exceptions from the progress callback.
        failure.Set(std::current_exception());
        stopAll();
    }
    // The writer first drains what is queued. Closing `free` before it has ended would make its
    // Push fail, and it would stop with slots still unwritten.
    toWrite.Close();
    writer.join();
    // The reader may still wait for a free block.
    free.Close();
    reader.join();
    failure.RethrowIfFailed();
    return inputRead;
}

// Needs a component whose buses are already configured. Rate, block size and duration are set
// before Resume, and the latency is read after it; a negative one counts as 0. Suspend follows on
// both the normal and the failing path.
void RenderRealtime(kwc::AudioFilter& component, const AudioBuffer& input, AudioBuffer& output, int blockFrames,
                    const ProgressCallback& progress) {
    blockFrames = std::max(1, blockFrames);
    component.SetSampleRate(static_cast<float>(input.sampleRate));
    component.SetBlockSize(blockFrames);
    component.SetSelectionLeft(0.0);
    component.SetCurrentDuration(static_cast<double>(input.FrameCount()));
    component.Resume();
    RealtimePlan plan;
    plan.block = blockFrames;
    plan.latency = std::max(0, component.GetInitialDelay());
    plan.inputFrames = input.FrameCount();
    BufferSource source(input);
    output.sampleRate = input.sampleRate;
    BufferSink sink(output, component.GetNumberOfOutputChannels());
    try {
        StreamRealtime(component, source, nullptr, sink, plan, progress);
    } catch (...) {
        component.Suspend();
        throw;
    }
    component.Suspend();
}

} // namespace kwchost
