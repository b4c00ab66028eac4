/*
 * Runs the click/pop engine once against a recording writer, then lets a test measure what came
 * out. RunClickPop returns only the selection's frames, so WrittenBack lays them over a copy of
 * the source before DifferenceEnergy compares file positions with a reference.
 */
#include "ClickPopRun.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kwctest {

Channels RunClickPop(kwc::components::ClickPopEliminatorDSP& engine, const kwc::OfflineReaderPtr& reader,
                     std::int64_t start, std::int64_t duration, std::int32_t channels) {
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(channels));
    // The sample rate is not set here, so the caller sets it on the engine before the run.
    engine.SetChannelCount(channels);
    engine.SetSelectionLeft(static_cast<double>(start));
    engine.SetCurrentDuration(static_cast<double>(duration));
    engine.SetReader(reader);
    engine.SetWriter(writer);
    engine.Resume();
    engine.Start(start, duration);
    // The snapshot is complete only once the job has closed the writer, so this wait comes before
    // Suspend and Snapshot.
    EXPECT_TRUE(writer->WaitForClose());
    engine.Suspend();
    Channels out = writer->Snapshot().channels;
    out.resize(static_cast<std::size_t>(channels));
    return out;
}

std::vector<float> WrittenBack(const std::vector<float>& source, std::int64_t start,
                               const std::vector<float>& rendered) {
    std::vector<float> file = source;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const auto at = static_cast<std::size_t>(start) + i;
        // Rendered frames that would fall past the end of the source are dropped, so the file
        // keeps its length.
        if (at < file.size()) file[at] = rendered[i];
    }
    return file;
}

double DifferenceEnergy(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min({to, a.size(), b.size()}); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum;
}

} // namespace kwctest
