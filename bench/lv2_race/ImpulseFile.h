#pragma once
// Impulses handed to the convolving peers: written once as 32-bit float WAV
// files into a folder of the race's own, removed when the race ends.
#include <string>
#include <vector>

namespace kwcrace {

// Writes planar channels of equal length at `rate` as `name`.wav; answers its
// path, empty when it could not be written.
std::string WriteImpulseFile(const std::string& name, const std::vector<std::vector<float>>& channels, double rate);

} // namespace kwcrace
