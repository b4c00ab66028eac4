/*
 * Runs the band splitter offline and writes each enabled band to its own file. The splitter fills
 * one ring per band through its writers, while a thread per band empties that ring into a
 * SoundWriter. The calling thread meanwhile polls for the end of the run and watches the shared
 * frame counters for a stall. Files are committed only after the threads are joined and every band
 * has passed its checks.
 */
#include "BandSplit.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Failure.h"
#include "Pipeline.h"
#include "ComponentLookup.h"

namespace kwchost {
namespace {

// The ring holds 65536 frames, eight full drains, which gives a slow file write some slack before
// the splitter has to wait.
constexpr std::int32_t kRingFrames = 8 * 8192;
constexpr std::int32_t kDrainFrames = 8192;
constexpr auto kStallLimit = std::chrono::seconds(60);

// Moves a band's output from its writer's ring into its file.
struct BandDrain {
    kwc::DefaultOfflineWriterPtr writer;
    std::unique_ptr<SoundWriter> file;
    std::atomic<std::int64_t> frames{0};
    std::atomic<bool> failed{false};
    std::string error;

    // Runs on the band's own thread. An exception must not leave a thread function, so it is kept
    // as text for the caller to read after the join.
    void Run(int channels) {
        Block block(channels, kDrainFrames);
        try {
            // The ring is asked only when it holds frames: a wait inside it
            // would outlast the band's end, which closing does not cut short.
            for (;;) {
                // The open state is read before the stored count. The other way round, a writer
                // could add its last frames and close between the two reads, and the loop would
                // return with those frames still in the ring.
                const bool open = writer->IsOpenToWrite();
                if (writer->GetStoredFrames() > 0) {
                    const std::int32_t n = writer->GetAudio(block.Channels(), channels, kDrainFrames);
                    file->Write(block.From(0).data(), n);
                    frames += n;
                } else if (!open) {
                    return;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        } catch (const std::exception& e) {
            error = e.what();
            failed = true;
        }
    }
};

} // namespace

// Only the last extension moves: band 2 of "dir/a.b.wav" is "dir/a.b-2.wav", and a name without an
// extension just gains "-2".
std::string BandPath(const std::string& out, int band) {
    const std::filesystem::path path(out);
    const std::string stem = (path.parent_path() / path.stem()).string();
    return stem + "-" + std::to_string(band) + path.extension().string();
}

std::vector<BandFile> SplitIntoBandFiles(kwc::components::FrequencyBandSplitter& splitter,
                                         kwc::OfflineReaderPtr reader, std::int64_t frames, const std::string& out,
                                         SampleFormat format) {
    if (out == "-") throw Failure("the band splitter writes one file per band: OUT must be a file name");
    const int channels = splitter.GetNumberOfOutputChannels();
    const int rate = static_cast<int>(splitter.GetSampleRate());
    splitter.SetSelectionLeft(0.0);
    splitter.SetCurrentDuration(static_cast<double>(frames));
    std::vector<kwc::UTF16String> names;
    splitter.GetBandNames(names);
    if (names.empty()) throw Failure("no band is switched on");

    // Each drain sits behind a pointer because its atomics can't be moved when the vector grows.
    std::vector<std::unique_ptr<BandDrain>> drains;
    std::vector<kwc::DefaultOfflineWriterPtr> writers;
    for (std::size_t b = 0; b < names.size(); ++b) {
        auto drain = std::make_unique<BandDrain>();
        drain->writer = new kwc::DefaultOfflineWriter;
        drain->writer->Initialize(channels, kRingFrames);
        drain->file = std::make_unique<SoundWriter>(BandPath(out, static_cast<int>(b) + 1), rate, channels, format,
                                                    frames);
        writers.push_back(drain->writer);
        drains.push_back(std::move(drain));
    }
    splitter.SetOfflineWriter(writers);
    splitter.SetOfflineReader(reader);
    splitter.Resume();
    // No drain thread exists yet, so a refused run needs only Suspend before the throw, with
    // nothing to join.
    if (!splitter.OfflineRun(0, frames)) {
        splitter.Suspend();
        throw Failure("the band splitter could not start its run");
    }
    std::vector<std::thread> threads;
    // Each thread holds a reference to its element of the vector, which must not change until the
    // joins.
    for (auto& d : drains) threads.emplace_back([&d, channels] { d->Run(channels); });

    auto allFinished = [&] {
        for (std::size_t b = 0; b < drains.size(); ++b)
            if (!splitter.OfflineProcessFinished(static_cast<int>(b))) return false;
        return true;
    };
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    // Starting at -1 makes the first pass count as progress, even with no frames written.
    std::int64_t lastFrames = -1;
    bool stalled = false;
    while (!allFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::int64_t total = 0;
        for (auto& d : drains) total += d->frames.load();
        // The total runs over all bands, so the limit of 60 seconds passes only when no band at
        // all has moved.
        if (total != lastFrames) {
            lastFrames = total;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > kStallLimit) {
            stalled = true;
            break;
        }
    }
    splitter.Suspend();
    // A drain returns once its writer is closed and the ring is empty, or on an error. After the
    // joins, its file and error text can be read without locks.
    for (auto& t : threads) t.join();
    splitter.SetOfflineReader({});

    // Files are numbered by position among the enabled bands, and this list leads back to the
    // splitter's own index. With bands 0 and 2 on, the second file belongs to band 2.
    const std::vector<int> enabled = splitter.EnabledBands();
    std::vector<BandFile> files;
    // All bands are checked before any is committed, so a failure in the last one doesn't leave
    // the earlier ones finished. The causes come first and the frame count last, because a broken
    // band usually falls short too and the count alone would hide why.
    for (std::size_t b = 0; b < drains.size(); ++b) {
        BandDrain& d = *drains[b];
        if (d.failed) throw Failure("band " + std::to_string(b + 1) + ": " + d.error);
        if (b < enabled.size() && splitter.Band(enabled[b]).HasFailed())
            throw Failure("band " + std::to_string(b + 1) + " failed: " + splitter.Band(enabled[b]).GetFailure());
        if (stalled) throw Failure("the band splitter's run stopped making progress");
        if (d.frames.load() != frames)
            throw Failure("band " + std::to_string(b + 1) + " ended after " + std::to_string(d.frames.load()) +
                          " of the " + std::to_string(frames) + " frames asked for");
    }
    for (std::size_t b = 0; b < drains.size(); ++b) {
        BandDrain& d = *drains[b];
        d.file->Commit();
        files.push_back({BandPath(out, static_cast<int>(b) + 1), Utf8(names[b]), d.frames.load(), channels, rate,
                         d.file->Description()});
    }
    return files;
}

} // namespace kwchost
