// Writes the generated seeds of the fft_filter_chunk fuzz target into the
// folder given as the only argument (see CurveChunkSeeds.h).
#include <cstdio>

#include "CurveChunkSeeds.h"
#include "components/filters/FFTFilter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    kwcfuzz::WriteCurveChunkSeeds<kwc::components::FFTFilter>(argv[1], 9, 4);
    return 0;
}
