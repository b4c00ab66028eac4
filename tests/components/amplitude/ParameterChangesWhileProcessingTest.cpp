// Centre Channel Extractor, Automatic Phase Correction and Speech Volume
// Leveler take parameter changes (and meter reads) from a host thread while
// the audio thread processes: the output stays finite and every change the
// host made last is what the component reports afterwards. Run under the
// thread sanitizer this is also the check that nothing is shared unguarded.
#include <gtest/gtest.h>

#include "components/amplitude/AutoPhaseCorrection.h"
#include "components/amplitude/CenterChannelExtract.h"
#include "components/amplitude/IntraClipComponent.h"
#include "support/ParameterHammer.h"

namespace {

using kwctest::HammerWhileProcessing;

TEST(ParameterChangesWhileProcessing, CenterChannelExtractor) {
    kwc::components::CenterChannelExtract c;
    // Levels, discrimination and the frequency range (free); not the geometry,
    // whose rebuild belongs to the audio thread's next block anyway.
    c.SetParameter(kwc::components::CenterChannelExtract::kSpectrum, 4.0f);
    HammerWhileProcessing(c, {6, 7, 8, 9, 10, 11, 13, 14});
}

TEST(ParameterChangesWhileProcessing, AutomaticPhaseCorrection) {
    kwc::components::AutoPhaseCorrection c;
    HammerWhileProcessing(c, {8, 9, 10, 11});
}

TEST(ParameterChangesWhileProcessing, SpeechVolumeLeveler) {
    kwc::components::IntraClipComponent c;
    HammerWhileProcessing(c, {0, 1, 2, 3, 4, 5, 6, 8}, kwc::components::IntraClipComponent::kMeterIndex);
}

} // namespace
