// Arbitrary bytes as the Graphic Phase Shifter's settings chunk (44 + 8·n
// bytes); the invariants are those of CurveChunkFuzz.h.
#include "CurveChunkFuzz.h"
#include "components/filters/GraphicPhaseShifter.h"

namespace {

using kwc::components::GraphicPhaseShifter;

// A curve and a channel of its own that a refused load must keep.
void SetUp(GraphicPhaseShifter& shifter) {
    shifter.SetParameterAutomated(GraphicPhaseShifter::kFirstX + 1, 0.375f);
    shifter.SetParameterAutomated(GraphicPhaseShifter::kChannel, 1.0f / 33.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kwcfuzz::FuzzCurveChunk<GraphicPhaseShifter>(data, size, 44, SetUp);
    return 0;
}
