/*
 * Supplies the values that make the shared GraphicEQ template the ten-band equalizer.
 */
#include "components/filters/GraphicEQ10Bands.h"

#include "components/filters/GraphicEQPresets.h"
#include "framework/ComponentIDs.h"

namespace kwc::components {

namespace {

// Filled by position, so the entries must keep the member order of GraphicEQTraits. The first goes
// to the kernel as its band layout.
const GraphicEQTraits<10> kTraits = {
    0.0f,
    "$$$/Effects/GraphicEQ10/Accuracy=Accuracy",
    "$$$/Effects/GraphicEQ10/Gain=Master Gain",
    "$$$/Effects/GraphicEQ10/Range=Range",
    "$$$/Effects/GraphicEQ10/Reset=Reset",
    "$$$/Effects/GraphicEQ10/Band%d=EQ Band %d",
    "$$$/Effects/GraphicEQ10/IsProcessing=Is Processing",
    kGraphicEQ10Presets,
};

} // namespace

GraphicEQ10Bands::GraphicEQ10Bands()
    : GraphicEQ(kGraphicEQ10BandsComponentID,
                LocalizeString("$$$/AudioComponents/GraphicEQ10Title=Graphic Equalizer (10 Bands)"), kTraits) {}

} // namespace kwc::components
