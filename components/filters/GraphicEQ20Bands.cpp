/*
 * Supplies the values that make the shared GraphicEQ template the twenty-band equalizer.
 */
#include "components/filters/GraphicEQ20Bands.h"

#include "components/filters/GraphicEQPresets.h"
#include "framework/ComponentIDs.h"

namespace kwc::components {

namespace {

// The base copies this table, but the preset span in the copy still refers to kGraphicEQ20Presets,
// which holds the rows.
const GraphicEQTraits<20> kTraits = {
    1.0f,
    "$$$/Effects/GraphicEQ20/Accuracy=Accuracy",
    "$$$/Effects/GraphicEQ20/Gain=Gain",
    "$$$/Effects/GraphicEQ20/Range=Range",
    "$$$/Effects/GraphicEQ20/Reset=Reset",
    "$$$/Effects/GraphicEQ20/EQBand%d=EQ Band %d",
    "$$$/Effects/GraphicEQ20/IsProcessing=Is Processing",
    kGraphicEQ20Presets,
};

} // namespace

GraphicEQ20Bands::GraphicEQ20Bands()
    : GraphicEQ(kGraphicEQ20BandsComponentID,
                LocalizeString("$$$/AudioComponents/GraphicEQ20Title=Graphic Equalizer (20 Bands)"), kTraits) {}

} // namespace kwc::components
