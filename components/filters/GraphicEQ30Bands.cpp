/*
 * Supplies the values that make the shared GraphicEQ template the thirty-band equalizer.
 */
#include "components/filters/GraphicEQ30Bands.h"

#include "components/filters/GraphicEQPresets.h"
#include "framework/ComponentIDs.h"

namespace kwc::components {

namespace {

// Band names come from the one pattern, numbered from 1 to 30, so no band needs a key of its own
// here.
const GraphicEQTraits<30> kTraits = {
    2.0f,
    "$$$/Effects/GraphicEQ30/Accuracy=Accuracy",
    "$$$/Effects/GraphicEQ30/Gain=Gain",
    "$$$/Effects/GraphicEQ30/Range=Range",
    "$$$/Effects/GraphicEQ30/Reset=Reset",
    "$$$/Effects/GraphicEQ30/EQBand%d=EQ Band %d",
    "$$$/Effects/GraphicEQ30/IsProcessing=Is Processing",
    kGraphicEQ30Presets,
};

} // namespace

GraphicEQ30Bands::GraphicEQ30Bands()
    : GraphicEQ(kGraphicEQ30BandsComponentID,
                LocalizeString("$$$/AudioComponents/GraphicEQ30Title=Graphic Equalizer (30 Bands)"), kTraits) {}

} // namespace kwc::components
