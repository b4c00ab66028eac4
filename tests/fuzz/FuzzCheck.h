#pragma once
// An invariant of a fuzz harness: when it does not hold, the input is a
// finding, reported and kept by libFuzzer like a crash.
#include <cstdio>
#include <cstdlib>

#define KWC_FUZZ_CHECK(condition)                                                                                 \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);          \
            std::abort();                                                                                         \
        }                                                                                                         \
    } while (false)
