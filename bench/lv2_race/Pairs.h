#pragma once
// The pairs of the race: one of our components against the peers a user
// would otherwise reach for, with the settings matched as closely as the two
// allow and written next to each pair.
#include <string>
#include <vector>

#include "Contender.h"
#include "Quality.h"

namespace kwcrace {

struct Pair {
    enum Measure { kNone, kThdN, kResponse, kImpulse };

    std::string component;
    // What both sides are set to, in words, for the table's notes.
    std::string settings;
    Entrant ours;
    std::vector<Entrant> peers;
    Measure measure = kNone;
    // For kResponse: the response the settings describe.
    std::vector<Section> design;
    // For kImpulse: per output channel, its response to the same click on
    // both inputs (what the impulse file makes of it).
    std::vector<std::vector<float>> impulse;
};

std::vector<Pair> MakePairs(Lv2World& world);
// The convolution reverbs' pairs (ConvolutionPairs.cpp).
std::vector<Pair> ConvolutionPairs(Lv2World& world);

} // namespace kwcrace
