#pragma once
// The correction chunk that the host hands to Automatic Pitch Correction: a
// row of little-endian 32-bit floats in one of two forms.
//
//   word 0   form: below 0.5 a correction list, from 0.5 on (or NaN) an envelope
//   word 1   the count n, truncated towards zero
//   list     words 2 .. n + 1: the correction values
//   envelope word 2: the envelope's first argument, truncated; words 3 .. n + 2
//            the envelope values
//
// A chunk is refused (nothing comes of it) when it holds fewer words than its
// form and count need, when the count or the first argument is not a finite
// number of at least 0, or when a value is not finite. Bytes after the last
// whole word are ignored; so are words after the values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kwc::components {

struct PitchCorrectionChunk {
    bool envelope = false;
    unsigned long first = 0;         // the envelope's first argument
    std::vector<float> list;         // the list form's values
    std::vector<double> values;      // the envelope form's values
};

std::optional<PitchCorrectionChunk> ReadPitchCorrectionChunk(const std::uint8_t* data, std::size_t size);

} // namespace kwc::components
