#pragma once
// The sample rate and channel count options the commands share; each throws
// Failure with the range it takes.
#include <string>

#include "Failure.h"
#include "Text.h"

namespace kwchost {

constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;
constexpr long long kMinRate = 1000, kMaxRate = 768000;
constexpr long long kMaxChannels = 32;

inline int ParseRate(const std::string& value) {
    const auto r = text::ParseInteger(value);
    if (!r || *r < kMinRate || *r > kMaxRate) throw Failure("--rate takes 1000 to 768000 Hz");
    return static_cast<int>(*r);
}

inline int ParseChannels(const std::string& value) {
    const auto c = text::ParseInteger(value);
    if (!c || *c < 1 || *c > kMaxChannels) throw Failure("--channels takes 1 to 32");
    return static_cast<int>(*c);
}

} // namespace kwchost
