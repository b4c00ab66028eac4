#include "components/pitch/PitchCorrectionChunk.h"

#include <cmath>

#include "components/common/LittleEndianBytes.h"

namespace kwc::components {
namespace {

constexpr std::size_t kWord = 4;

// The envelope's first argument is at most a 32-bit count.
constexpr double kLargestArgument = 4294967295.0;

// A count or argument word truncated to a whole number from 0 to atMost, or
// nothing (also for NaN and infinities, which must never be converted).
std::optional<std::size_t> WholeNumber(float word, double atMost) {
    const double value = std::trunc(static_cast<double>(word));
    if (!(value >= 0.0) || !(value <= atMost)) return std::nullopt;
    return static_cast<std::size_t>(value);
}

} // namespace

std::optional<PitchCorrectionChunk> ReadPitchCorrectionChunk(const std::uint8_t* data, std::size_t size) {
    const std::size_t words = data ? size / kWord : 0;
    if (words < 2) return std::nullopt;
    auto word = [data](std::size_t i) { return bytes::GetF32(data + i * kWord); };
    const float form = word(0);
    PitchCorrectionChunk chunk;
    chunk.envelope = !(form < 0.5f); // NaN counts as the envelope form
    const std::size_t firstValue = chunk.envelope ? 3 : 2;
    if (words < firstValue) return std::nullopt;
    const std::optional<std::size_t> count = WholeNumber(word(1), static_cast<double>(words - firstValue));
    if (!count) return std::nullopt;
    if (chunk.envelope) {
        const std::optional<std::size_t> first = WholeNumber(word(2), kLargestArgument);
        if (!first) return std::nullopt;
        chunk.first = static_cast<unsigned long>(*first);
    }
    for (std::size_t i = 0; i < *count; ++i) {
        const float value = word(firstValue + i);
        if (!std::isfinite(value)) return std::nullopt;
        if (chunk.envelope)
            chunk.values.push_back(static_cast<double>(value));
        else
            chunk.list.push_back(value);
    }
    return chunk;
}

} // namespace kwc::components
