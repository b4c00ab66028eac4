// Arbitrary bytes as Automatic Pitch Correction's correction chunk.
// Invariants: nothing is read past the bytes given (AddressSanitizer); an
// accepted chunk has exactly the values its count announces, all finite, and
// that many words are really there; reading the same bytes again gives the
// same answer.
#include <cmath>

#include "FuzzCheck.h"
#include "components/pitch/PitchCorrectionChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kwc::components::ReadPitchCorrectionChunk;
    const auto chunk = ReadPitchCorrectionChunk(data, size);
    const auto again = ReadPitchCorrectionChunk(data, size);
    KWC_FUZZ_CHECK(chunk.has_value() == again.has_value());
    if (!chunk) return 0;
    const std::size_t count = chunk->envelope ? chunk->values.size() : chunk->list.size();
    KWC_FUZZ_CHECK((chunk->envelope ? chunk->list.empty() : chunk->values.empty()));
    KWC_FUZZ_CHECK((count + (chunk->envelope ? 3 : 2)) * 4 <= size);
    for (float v : chunk->list) KWC_FUZZ_CHECK(std::isfinite(v));
    for (double v : chunk->values) KWC_FUZZ_CHECK(std::isfinite(v));
    KWC_FUZZ_CHECK(chunk->list == again->list && chunk->values == again->values && chunk->first == again->first);
    return 0;
}
