// Arbitrary bytes as the FFT Filter's settings chunk (40 + 8·n bytes); the
// invariants are those of CurveChunkFuzz.h.
#include "CurveChunkFuzz.h"
#include "components/filters/FFTFilter.h"

namespace {

using kwc::components::FFTFilter;

// A curve of its own that a refused load must keep (on the base's stereo
// buses).
void SetUp(FFTFilter& filter) { filter.SetFactoryPreset(1); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kwcfuzz::FuzzCurveChunk<FFTFilter>(data, size, 40, SetUp);
    return 0;
}
