#include "components/filters/ScientificFilterPresets.h"

namespace kwc::components {

// Normalized over the engine's bounds: type over 0..4 (1/3 is Chebyshev I,
// 2/3 Chebyshev II), mode over 0..3, order over 0..20, Stop Attn over
// 0..192 dB, the four edges over 0..44100 Hz, the ripples over 0..12 dB,
// Master Gain over -30..30 dB and the rate they were made at, 44100 Hz, over
// 0..192000.
const std::array<PresetRow<kScientificFilterParameterCount>, kScientificFilterPresetCount> kScientificFilterPresets{{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0, 0, 0.05f, 1, 0.05208333f, 0.0013378685f, 0.0015049886f, 0.0012104309f, 0.00138322f, 0, 0.00833333f, 0.5f,
      0.2296875f}},
    {"$$$/Effects/ScientificFilter/HumNotchFilter=60Hz Hum Notch Filter",
     {0, 1, 0.05f, 1, 0.05208333f, 0.0013378685f, 0.0015049886f, 0.0012104309f, 0.00138322f, 0, 0.00833333f, 0.5f,
      0.2296875f}},
    {"$$$/Effects/ScientificFilter/DropOffBelow=Drop Off Below 250Hz",
     {0.33333334f, 0.33333334f, 0.15f, 1, 0.05208333f, 0.0049603176f, 0.0056689344f, 0.362812f, 0.40816304f, 0,
      0.00833333f, 0.5f, 0.2296875f}},
    {"$$$/Effects/ScientificFilter/HissCut=Hiss Cut (above 10kHz)",
     {0.6666667f, 0, 0.15f, 1, 0.05208333f, 0.22675692f, 0.2551016f, 0.0525f, 0.06f, 0, 0.00008333f, 0.5f,
      0.2296875f}},
    {"$$$/Effects/ScientificFilter/LeaveTheBass=Leave the Bass (10Hz to 400Hz)",
     {0.6666667f, 0.6666667f, 0.05f, 1, 0.05208333f, 0.0001984127f, 0.00022675737f, 0.009070295f, 0.010204081f,
      0.00833333f, 0.00833333f, 0.5f, 0.2296875f}},
    {"$$$/Effects/ScientificFilter/NotchAround=Notch around 1kHz by 6dB",
     {0.6666667f, 1, 0.175f, 0, 0.03125f, 0.02154195f, 0.0217687f, 0.0219955f, 0.0238095f, 0.00008333f, 0.00008333f,
      0.5f, 0.2296875f}},
    {"$$$/Effects/ScientificFilter/RemoveSubsonic=Remove Subsonic Rumble",
     {0.33333334f, 0.33333334f, 0.45f, 1, 0.05208333f, 0.00055555557f, 0.0006349206f, 0.11337891f, 0.12755102f, 0,
      0.00833333f, 0.5f, 0.2296875f}},
    {"$$$/Effects/ScientificFilter/Strictly=Strictly 1kHz",
     {0.33333334f, 0.6666667f, 1, 0, 0.078125f, 0.009920635f, 0.011337869f, 0.034013607f, 0.038265307f, 0,
      0.00833333f, 0.53f, 0.2296875f}},
}};

} // namespace kwc::components
