// Writes the generated seeds of the phase_shifter_chunk fuzz target into the
// folder given as the only argument (see CurveChunkSeeds.h).
#include <cstdio>

#include "CurveChunkSeeds.h"
#include "components/filters/GraphicPhaseShifter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    kwcfuzz::WriteCurveChunkSeeds<kwc::components::GraphicPhaseShifter>(argv[1], 10, 0);
    return 0;
}
