/*
 * Takes a component through one offline run: the selection, reader and writer go in before Resume
 * and OfflineRun, and the result is whatever the writer recorded by the time it closed.
 */
#include "GeneratorRun.h"

#include <gtest/gtest.h>

#include "support/ComponentHarness.h"

namespace kwctest {

void PrepareGenerator(kwc::AudioOfflineComponent& component, float sampleRate, int channels) {
    component.SetSampleRate(sampleRate);
    ASSERT_TRUE(Configure(component, channels));
}

void StartRun(kwc::AudioOfflineComponent& component, std::int64_t start, std::int64_t frames,
              const boost::intrusive_ptr<RecordingWriter>& writer, const kwc::OfflineReaderPtr& reader) {
    component.SetSelectionLeft(static_cast<double>(start));
    component.SetCurrentDuration(static_cast<double>(frames));
    component.SetOfflineReader(reader);
    component.SetOfflineWriter(writer);
    component.Resume();
    // A failed ASSERT leaves only this helper; the calling function carries on.
    ASSERT_TRUE(component.OfflineRun(start, frames));
}

Channels RenderSelection(kwc::AudioOfflineComponent& component, std::int64_t start, std::int64_t frames,
                         const kwc::OfflineReaderPtr& reader) {
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(component.GetNumberOfOutputChannels()));
    StartRun(component, start, frames, writer, reader);
    EXPECT_TRUE(writer->WaitForClose()) << "the run never ended";
    // After a normal close Suspend has nothing left to cut short; after a failed wait it is what
    // stops the job.
    component.Suspend();
    EXPECT_TRUE(component.OfflineProcessFinished());
    return writer->Snapshot().channels;
}

} // namespace kwctest
