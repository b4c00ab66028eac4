#pragma once
// Drives the click/pop engine through whole runs with the recording fakes, and
// builds the signals its tests repair.
#include <cstdint>
#include <vector>

#include "components/restoration/ClickPopEliminatorDSP.h"
#include "support/ClickSignals.h"
#include "support/OfflineFakes.h"

namespace kwctest {

// One run from Resume until the job has closed the writer; answers every frame
// the writer took, per channel.
Channels RunClickPop(kwc::components::ClickPopEliminatorDSP& engine, const kwc::OfflineReaderPtr& reader,
                     std::int64_t start, std::int64_t duration, std::int32_t channels = 2);

// `source` with [start, start + frames of `rendered`) replaced by `rendered`,
// as a host writes a processed selection back into its file.
std::vector<float> WrittenBack(const std::vector<float>& source, std::int64_t start,
                               const std::vector<float>& rendered);

// Energy (sum of squares) of a - b over [from, to).
double DifferenceEnergy(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to);

} // namespace kwctest
