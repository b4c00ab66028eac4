#pragma once
// The Frequency Band Splitter's road: one writer per enabled band, each
// drained into a file of its own named after OUT with the band number before
// the extension (out.wav gives out-1.wav, out-2.wav, ...).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SoundWriter.h"
#include "components/filters/FrequencyBandSplitter.h"

namespace kwchost {

// OUT with "-n" before its extension.
std::string BandPath(const std::string& out, int band);

struct BandFile {
    std::string path;
    std::string name; // the band's name, "(lo Hz - hi Hz)"
    std::int64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    std::string description;
};

// Renders `frames` frames of `reader` into one file per enabled band and
// answers them in band order. Throws Failure (and leaves no file) when no band
// is on, a band cannot start, fails, or delivers another frame count.
std::vector<BandFile> SplitIntoBandFiles(kwc::components::FrequencyBandSplitter& splitter,
                                         kwc::OfflineReaderPtr reader, std::int64_t frames, const std::string& out,
                                         SampleFormat format);

} // namespace kwchost
