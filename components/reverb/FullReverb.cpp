/*
 * Builds a room impulse from the parameter settings and convolves the audio with it block by
 * block. Setting changes mark the impulse dirty, and Resume or the next Process has UpdateImpulse
 * take it from memory, from a cache file or from a fresh calculation, in that order. The job
 * started by Convolve folds levels and direct sound into mix kernels, so level changes cost a
 * kernel rebuild and no new impulse. Geometry comes first, then spectra, then kernels, since each
 * step sizes or feeds the next. Impulse state is guarded by three locks, taken in the order cache,
 * process, buffer.
 */
#include "components/reverb/FullReverb.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

#include "components/common/ThreadRandom.h"
#include "components/reverb/ImpulseFFT.h"
#include "dsp/core/FiniteSamples.h"
#include "dsp/filters/FilterSections.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ImpulseCacheMutex.h"
#include "framework/LibraryServices.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"
#include "vec/Vector.h"
#include "zorcore/Strings.h"
#include "zorcore/Translators.h"

namespace kwc::components {
namespace {

namespace cache = impulsecache;

constexpr double kFeetPerMetre = 3.280839895;
// The reciprocal of the constant above to double precision, not a plain 0.3048, so converting
// metres to feet and back multiplies by practically 1.
constexpr double kMetresPerFoot = 0.30480000000121915;
// The frequency settings whose bounds follow the sample rate.
constexpr int kRateBoundParameters[] = {FullReverb::kEarlyHighPass, FullReverb::kLowShelfFrequency,
                                        FullReverb::kHighShelfFrequency, FullReverb::kMidFrequency};
// The most points a display curve is drawn with.
constexpr std::uint64_t kMostCurvePoints = 65536;
// Besides starting the display curve, this is the lower bound of the four rate-bound frequency
// settings.
constexpr float kLowestCurveHz = 20.0f;

// Defaults of parameters 0 to 21 (the rest are written by the component).
constexpr float kDefaults[] = {2636.0f, 106.0f, 823.0f,   16.0f,  73.1f,   27.8f,  31.5f,    8879.6f,
                               0.736f,  -3.4f,  50.0f,    -15.71f, -4.29f, -23.57f, 52.22f,  16950.0f,
                               3394.6f, 1.0f,   200.0f,   1.0f,    1.0f,   0.0f};

// Rows set parameters 0 to 28 in order (22 and 23 are ignored; 28 stands for
// 44100 Hz, so that the frequencies are read relative to it).
constexpr PresetRow<FullReverb::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.437458f, 0.53f, 0.821212f, 0.08f, 0.3655f, 0.139f, 0.063f, 0.147709f, 0.034386f, 0.483f, 0.00136178f, 0.2858f, 0.5142f, 0.1286f, 0.00145257f, 0.7684975f, 0.15320018f, 0.0452261f, 0.4f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/ChamberPot=Chamber Pot",
     {0.0638796f, 0.0775f, 1.0f, 1.0f, 0.25f, 0.4f, 0.16f, 0.00015005f, 0.0726817f, 0.625f, 0.0826105f, 0.6f, 0.6f, 0.6f, 0.000708924f, 0.565596f, 0.0261051f, 0.145729f, 0.6f, 0.753769f, 0.251256f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.00418804f, 0.00279203f, 0.00248009f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/Church=Church",
     {0.406689f, 0.375f, 0.966667f, 0.04f, 0.315f, 0.355f, 0.176f, 0.0410804f, 0.0165414f, 0.55f, 0.000667223f, 0.2858f, 0.5142f, 0.1286f, 0.000667223f, 0.768515f, 0.416722f, 0.0703518f, 0.3f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0101534f, 0.0267194f, 0.00915617f, 0.229687f}},
    {"$$$/AudioComponents/FullReverbPresets/EmptyLivingRoom=Empty Living Room",
     {0.0944816f, 0.11f, 0.666667f, 0.36f, 0.45f, 0.315f, 0.1722f, 0.00116274f, 0.0589975f, 0.4715f, 0.00363141f, 0.0f, 0.7572f, 0.5428f, 0.000785293f, 0.290785f, 0.00313209f, 0.19598f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.00571071f, 0.0046542f, 0.00337642f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/FootballReferee=Football Referee",
     {0.416221f, 0.925f, 0.0909091f, 0.68f, 0.2f, 0.35f, 0.08f, 1.0f, 0.0591479f, 0.425f, 0.0f, 0.406f, 0.6f, 0.45f, 0.000667223f, 0.267765f, 0.0740617f, 0.0703518f, 0.6f, 0.753769f, 0.753769f, 0.251256f, 0.15f, 0.251256f, 0.0625f, 0.0538364f, 0.0437694f, 0.0254627f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/FurnishedLivingRoom=Furnished Living Room",
     {0.0944816f, 0.11f, 0.964646f, 0.36f, 0.45f, 0.213f, 0.104f, 0.00116274f, 0.0589975f, 0.4715f, 0.00363141f, 0.0f, 0.7572f, 0.0998f, 0.000785293f, 0.257892f, 0.00313209f, 0.19598f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.00571071f, 0.0046542f, 0.00337642f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/GhostWhispers=Ghost Whispers",
     {0.281271f, 0.5f, 1.0f, 1.0f, 0.25f, 0.2195f, 0.608f, 0.191397f, 1.0f, 0.0465f, 0.661843f, 0.6f, 0.6f, 0.6f, 0.000708924f, 0.565596f, 0.0261051f, 0.145729f, 0.6f, 0.753769f, 0.251256f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.124209f, 0.00621047f, 0.014908f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/GreatHall=Great Hall",
     {0.583779f, 0.665f, 0.763636f, 0.225f, 0.287f, 0.435f, 0.1962f, 0.279527f, 0.0315789f, 0.5225f, 0.000907853f, 0.6286f, 0.58f, 0.0142f, 0.00862006f, 0.936314f, 0.0278343f, 0.0301508f, 0.3f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0260354f, 0.0382874f, 0.0168394f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/Gymnasium=Gymnasium",
     {0.404348f, 0.555f, 0.608081f, 0.445f, 0.347f, 0.3935f, 0.124f, 0.134828f, 0.0174937f, 0.568f, 0.0f, 0.3142f, 0.9f, 0.3572f, 0.00225343f, 0.129442f, 0.000907853f, 0.0954774f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0155797f, 0.0390469f, 0.0133264f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/Gymnasium2=Gymnasium 2",
     {0.404348f, 0.555f, 0.608081f, 0.445f, 0.347f, 0.3935f, 0.124f, 0.134828f, 0.0174937f, 0.568f, 0.0f, 0.3142f, 0.7714f, 0.3286f, 0.00225343f, 0.168661f, 0.00240763f, 0.0452261f, 0.8f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0155797f, 0.0390469f, 0.0133264f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/InTheShower=In the Shower",
     {0.0861204f, 0.075f, 0.550505f, 0.255f, 0.426f, 0.324f, 0.2166f, 0.000146382f, 0.016792f, 0.568f, 0.0f, 0.0f, 0.78f, 0.6572f, 0.0018286f, 0.290785f, 0.00621879f, 0.19598f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.00211581f, 0.00549562f, 0.00247512f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/InTheShower2=In the Shower 2",
     {0.0861204f, 0.075f, 0.550505f, 0.255f, 0.426f, 0.324f, 0.2166f, 0.000146382f, 0.016792f, 0.568f, 0.00726282f, 0.0f, 0.9858f, 0.6572f, 0.00471493f, 0.290785f, 0.00621879f, 0.145729f, 0.3f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.00211581f, 0.00549562f, 0.00247512f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/LargeAuditorium=Large Auditorium",
     {0.712876f, 0.7705f, 0.874747f, 0.225f, 0.3655f, 0.199f, 0.0334f, 0.872474f, 0.0589975f, 0.487f, 0.000907853f, 0.2858f, 0.4858f, 0.1f, 0.00210427f, 0.696232f, 0.0740853f, 0.145729f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0513557f, 0.0418547f, 0.0243552f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/LectureHall=Lecture Hall",
     {0.437458f, 0.53f, 0.821212f, 0.08f, 0.3655f, 0.139f, 0.063f, 0.147709f, 0.034386f, 0.483f, 0.00137615f, 0.2858f, 0.5142f, 0.1286f, 0.00145955f, 0.768515f, 0.153169f, 0.0452261f, 0.4f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/LukeWarmRoom=Luke-Warm Room",
     {0.233278f, 0.285f, 0.878788f, 0.11f, 0.4265f, 0.3335f, 0.1112f, 0.0225925f, 0.0755388f, 0.568f, 0.00272356f, 0.3428f, 0.4714f, 0.3572f, 0.000302905f, 0.138298f, 0.104058f, 0.296482f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.016771f, 0.0107714f, 0.00761207f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/MartianEcho=Martian Echo",
     {0.315719f, 0.7895f, 0.178788f, 0.965f, 0.5f, 0.0f, 0.237f, 0.107341f, 0.0726817f, 0.4f, 0.0f, 0.2286f, 1.0f, 0.6858f, 0.866092f, 0.38493f, 0.0899546f, 0.0552764f, 0.46f, 0.753769f, 0.251256f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0279593f, 0.0186395f, 0.0123924f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/MediumConcertHallCrisp=Medium Concert Hall (Crisp)",
     {0.437458f, 0.53f, 0.821212f, 0.08f, 0.3655f, 0.125f, 0.0388f, 0.147709f, 0.034386f, 0.483f, 0.00136178f, 0.1714f, 0.6858f, 0.3f, 0.00146255f, 0.43902f, 0.236332f, 0.0954774f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/MediumConcertHallOpen=Medium Concert Hall (Open)",
     {0.437458f, 0.53f, 0.821212f, 0.08f, 0.3655f, 0.139f, 0.063f, 0.147709f, 0.034386f, 0.483f, 0.00136178f, 0.2858f, 0.5142f, 0.1286f, 0.00146255f, 0.768498f, 0.153182f, 0.0452261f, 0.4f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/MediumConcertHallWarm=Medium Concert Hall (Warm)",
     {0.437458f, 0.53f, 0.821212f, 0.08f, 0.3655f, 0.139f, 0.063f, 0.147709f, 0.034386f, 0.483f, 0.00136178f, 0.2572f, 0.4428f, 0.1858f, 0.00146255f, 0.43902f, 0.441947f, 0.145729f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/MediumVocalPlate=Medium Vocal Plate",
     {0.197324f, 0.5f, 0.747475f, 0.055f, 0.5025f, 0.0465f, 0.06f, 0.0f, 0.00250627f, 0.534f, 0.00363141f, 0.0f, 0.9442f, 0.3572f, 0.0433436f, 0.967635f, 0.0228143f, 0.0201005f, 0.16f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.000942459f, 0.00942458f, 0.00225167f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/PrincipalAddressSystem=Principal Address System",
     {0.26806f, 0.321f, 0.59596f, 1.0f, 0.25f, 0.35f, 0.1f, 0.033011f, 0.047619f, 0.625f, 0.0444954f, 0.6f, 0.6f, 0.6f, 0.000708924f, 0.565596f, 0.0261051f, 0.145729f, 0.6f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0152902f, 0.0152902f, 0.00855469f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/RichChamber=Rich Chamber",
     {0.498328f, 0.665f, 0.763636f, 0.225f, 0.45f, 0.2f, 0.1f, 0.279527f, 0.0316692f, 0.5225f, 0.000907853f, 0.5162f, 0.62024f, 0.0478f, 0.00865184f, 0.734312f, 0.0799977f, 0.0301508f, 0.3f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0260699f, 0.0382368f, 0.0168394f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/SmallClub=Small Club",
     {0.205686f, 0.36f, 0.831313f, 0.315f, 0.3655f, 0.139f, 0.0926f, 0.0450317f, 0.0320802f, 0.5455f, 0.00226963f, 0.2572f, 0.7386f, 0.1286f, 0.00146255f, 0.305497f, 0.00113482f, 0.19598f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0141159f, 0.0204579f, 0.00942234f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/SmallDryRoom=Small Dry Room",
     {0.0944816f, 0.11f, 0.666667f, 0.36f, 0.5f, 0.05f, 0.1f, 0.00116274f, 0.0589975f, 0.4715f, 0.00363141f, 0.0f, 0.67228f, 0.4988f, 0.000785656f, 0.228933f, 0.00476405f, 0.19598f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.00571071f, 0.0046542f, 0.00337642f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/StereoPlate=Stereo Plate",
     {0.181773f, 0.287f, 0.869697f, 0.055f, 0.5f, 0.0775f, 0.1f, 0.0f, 0.00100251f, 0.534f, 0.00363141f, 0.0f, 0.9442f, 0.3572f, 0.0433436f, 0.967635f, 0.0228143f, 0.0201005f, 0.16f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.000788517f, 0.0112645f, 0.00225167f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/TheKingBathroom=The King's Bathroom",
     {0.281271f, 0.1265f, 0.0555556f, 0.1645f, 0.25f, 0.67f, 0.346f, 0.0216739f, 0.258145f, 0.81f, 0.00967473f, 0.172f, 0.122f, 0.544f, 0.000708924f, 0.565596f, 0.0261051f, 0.145729f, 0.6f, 0.251256f, 0.251256f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0302198f, 0.00581151f, 0.00751611f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/TheatreCrisp=Theatre (Crisp)",
     {0.319064f, 0.385f, 0.821212f, 0.08f, 0.3655f, 0.125f, 0.0518f, 0.0566105f, 0.0611028f, 0.483f, 0.00136178f, 0.2572f, 0.7572f, 0.3f, 0.00373309f, 0.43902f, 0.347354f, 0.0954774f, 1.0f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0206924f, 0.0163061f, 0.0101226f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/VioliHarpsiHornHal=VioliHarpsiHornHall",
     {0.437458f, 0.53f, 0.821212f, 0.08f, 0.35f, 0.125f, 0.07f, 0.147709f, 0.034386f, 0.483f, 0.00136178f, 0.1714f, 0.6858f, 0.3f, 0.00146255f, 0.43902f, 0.236332f, 0.0954774f, 1.0f, 0.753769f, 0.251256f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
    {"$$$/AudioComponents/FullReverbPresets/VocalDouble=Vocal Double",
     {0.0133779f, 0.53f, 0.821212f, 0.08f, 0.25f, 0.25f, 0.1f, 0.147709f, 0.034386f, 0.483f, 0.00137615f, 0.4748f, 0.628f, 0.55f, 0.00175146f, 0.768515f, 0.153169f, 0.0954774f, 0.5f, 0.753769f, 0.753769f, 0.251256f, 1.0f, 0.251256f, 0.0625f, 0.0218247f, 0.0296531f, 0.0137206f, 0.2296875f}},
};

// One parameter's description, in index order.
struct Description {
    // The text after the equals sign is the readable name; the whole string is what LocalizeString
    // takes.
    const char* name;
    const char* unit; // UTF-8
    // Both bounds are plain values, not normalized ones. SetReverbFromRoomSize clamps its results
    // to them as well.
    float low;
    float high;        // for the rate-bound frequencies: replaced from the rate
};
constexpr Description kDescriptions[FullReverb::kParameterCount] = {
    {"$$$/Effects/FullReverb/ReverbDecayTime=Reverberation Decay Time", "ms", 20.0f, 6000.0f},
    {"$$$/Effects/FullReverb/PreDelayTime=Reverberation Pre-Delay Time", "ms", 0.0f, 200.0f},
    {"$$$/Effects/FullReverb/Diffusion=Diffusion", "ms", 10.0f, 1000.0f},
    {"$$$/Effects/FullReverb/Perception=Perception", "", 0.0f, 200.0f},
    {"$$$/Effects/FullReverb/OutputLevelDry=Output Level (Dry)", "%", 0.0f, 200.0f},
    {"$$$/Effects/FullReverb/OutputLevelEarlyReflections=Output Level (Early Reflections)", "%", 0.0f, 200.0f},
    {"$$$/Effects/FullReverb/OutputLevelReverberation=Output Level (Reverberation)", "%", 0.0f, 500.0f},
    {"$$$/Effects/FullReverb/EarlyRoomSize=Room Size", "m\u00B3", 20.0f, 60000.0f},
    {"$$$/Effects/FullReverb/EarlyDimension=Dimension", "Width\u2044Depth", 0.05f, 20.0f},
    {"$$$/Effects/FullReverb/EarlyLocation=Left/Right Location", "L/R %", -100.0f, 100.0f},
    {"$$$/Effects/FullReverb/EarlyHighPass=Early Reflectsion High Pass Cutoff", "", 20.0f, 22050.0f},
    {"$$$/Effects/FullReverb/LowGain=Low Shelf Gain", "dB", -30.0f, 20.0f},
    {"$$$/Effects/FullReverb/MidGain=Mid Coloration Gain", "dB", -30.0f, 20.0f},
    {"$$$/Effects/FullReverb/HighGain=High Shelf Gain", "dB", -30.0f, 20.0f},
    {"$$$/Effects/FullReverb/LowHz=Low Shelf Frequency", "", 20.0f, 22050.0f},
    {"$$$/Effects/FullReverb/HighHz=High Shelf Frequency", "", 20.0f, 22050.0f},
    {"$$$/Effects/FullReverb/MidHz=Mid Coloration Center Frequency", "", 20.0f, 22050.0f},
    {"$$$/Effects/FullReverb/MidQ=Mid Coloration Q", "", 0.1f, 20.0f},
    {"$$$/Effects/FullReverb/DecayFilterMultiple=Coloration Decay", "ms", 0.0f, 500.0f},
    {"$$$/Effects/FullReverb/SumInputs=Sum Inputs", "", -0.5f, 1.49f},
    {"$$$/Effects/FullReverb/IncludeDirect=Include Direct", "", -0.5f, 1.49f},
    {"$$$/Effects/FullReverb/SetReverbBasedOnRoomSize=Set Reverb Based on Room Size", "", -0.5f, 1.49f},
    {"$$$/Effects/FullReverb/CalculationImpulse=Calculating Impulse", "%", 0.0f, 100.0f},
    {"$$$/Effects/FullReverb/IsProcessing=Is Processing", "", -0.5f, 1.49f},
    {"$$$/Effects/FullReverb/NumChannels=Number of Channels", "", 1.0f, 2.0f}, // high: the channels at construction
    {"$$$/Effects/FullReverb/RoomWidth=Room Width", "m", 0.0f, 1000.0f},
    {"$$$/Effects/FullReverb/RoomHeight=Room Height", "m", 0.0f, 1000.0f},
    {"$$$/Effects/FullReverb/RoomDepth=Room Depth", "m", 0.0f, 1000.0f},
    {"$$$/Effects/FullReverb/OriginalSampleRate=Original Sample Rate", "Hz", 0.0f, 192000.0f},
};

// Switch parameters range from -0.5 to 1.49 and SetParameter snaps them at 0.5, which gives both
// states about the same share of the range. Stored values are therefore exactly 0 or 1, and tests
// against 0 elsewhere rely on that.
bool IsSwitch(int index) {
    return index == FullReverb::kSumInputs || index == FullReverb::kIncludeDirect ||
           index == FullReverb::kReverbFromRoomSize;
}

// These three enter the sound through the mix kernels alone, so SetParameter stores them without
// marking the impulse dirty.
bool IsLevel(int index) {
    return index == FullReverb::kDryLevel || index == FullReverb::kEarlyLevel || index == FullReverb::kReverbLevel;
}

// Samples of the tail's nominal span a decay setting gives, in single
// precision, and the impulse allocated for it.
std::int64_t AllocationFor(float decayMs, float rate) {
    // Truncated before the 1.45 is applied: 2636 ms at 44100 Hz gives 116247.6, so 116247 samples,
    // and then 168558 rather than 168559 or more.
    const auto reverbLength = static_cast<std::int64_t>(decayMs * rate / 1000.0f);
    return static_cast<std::int64_t>(static_cast<double>(reverbLength) * 1.45);
}

// The three coloration sections, set up for `rate` from the settings.
struct Coloration {
    // Response runs through the three sections in series, in the order they are declared here.
    dsp::fLOSHELVE low;
    dsp::fPARA mid;
    dsp::fHISHELVE high;

    // The vector is indexed by parameter number and must reach past the highest index used here.
    // One try block covers all three sections, so a throw from an earlier Setup also leaves the
    // later sections as constructed.
    Coloration(float rate, const std::vector<float>& v) {
        try {
            low.Setup(rate, v[FullReverb::kLowShelfFrequency], v[FullReverb::kLowShelfGain], 1.0f, 0.1f, 0.1f);
            mid.Setup(rate, v[FullReverb::kMidFrequency], v[FullReverb::kMidGain], v[FullReverb::kMidQ], 0.1f, 0.1f);
            high.Setup(rate, v[FullReverb::kHighShelfFrequency], v[FullReverb::kHighShelfGain], 1.0f, 0.1f, 0.1f);
        } catch (...) {
            // A section that cannot be designed keeps what it had.
        }
    }
    // The gain so far is handed from section to section, starting at 1, so the result is a linear
    // gain for the whole chain and not decibels.
    float Response(double hz) const {
        const auto f = static_cast<float>(hz);
        return high.computeResponse(f, mid.computeResponse(f, low.computeResponse(f, 1.0f)));
    }
};

// k = early * e + reverb * h over `bins` bins.
void Blend(const float* er, const float* ei, const float* hr, const float* hi, float early, float reverb, float* kr,
           float* ki, std::size_t bins) {
    // The transform is linear, so weighting and adding two spectra here equals weighting and
    // adding two impulses. One multiplication per path then serves both parts. The output is
    // overwritten, not added to.
    for (std::size_t b = 0; b < bins; ++b) {
        kr[b] = early * er[b] + reverb * hr[b];
        ki[b] = early * ei[b] + reverb * hi[b];
    }
}

// Adds (or stores) the spectrum of `gain` times a unit impulse `delay`
// samples late in an N-point transform: gain * e^(-2 pi i k delay / N).
void AddDelayedImpulse(float* re, float* im, std::size_t bins, std::uint32_t n, int delay, float gain,
                       bool accumulate) {
    const double radiansPerStep = -2.0 * std::numbers::pi / static_cast<double>(n);
    // A negative delay counts as none.
    const auto d = static_cast<std::uint64_t>(std::max(delay, 0));
    // The phase repeats every n samples of delay, so the remainder keeps the angle small and
    // exact. With n = 8 and a delay of 2, bin 1 turns by a quarter circle to -i times the gain,
    // and bin 4 is back at the gain itself.
    const std::complex<double> rotation = std::polar(1.0, radiansPerStep * static_cast<double>(d % n));
    // Needs no starting value: bin 0 is a multiple of 1024, so the first pass sets it. The restart
    // angle comes from the integer remainder of k * d, which loses nothing to rounding.
    std::complex<double> z;
    for (std::size_t k = 0; k < bins; ++k) {
        // A rotation carried over many bins drifts: start afresh every 1024.
        if (k % 1024 == 0)
            z = std::polar(static_cast<double>(gain), radiansPerStep * static_cast<double>((k * d) % n));
        else
            z *= rotation;
        // The sum is formed in double and narrowed once. With accumulate false the old contents
        // are not read into the result.
        re[k] = static_cast<float>(accumulate ? re[k] + z.real() : z.real());
        im[k] = static_cast<float>(accumulate ? im[k] + z.imag() : z.imag());
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

FullReverb::FullReverb()
    : ConvolutionReverbBase(kFullReverbComponentID,
                            LocalizeString("$$$/AudioComponents/FullReverbTitle=Full Reverb"), kMaxChannels,
                            kParameterCount),
      temporaryFolder_(GetTempDir()) {
    // Never below 2, so a mono start still gets 2 as the upper bound. It is taken once here; a
    // later change of layout leaves the bound alone.
    const float channelsAtConstruction = std::max(static_cast<float>(channelCount_), 2.0f);
    for (int i = 0; i < kParameterCount; ++i) {
        const Description& d = kDescriptions[i];
        const float high = i == kChannelCount ? channelsAtConstruction : d.high;
        // The smart pointer owns the new object. The four rate-bound frequencies get provisional
        // bounds here, which ApplySampleRate replaces once a rate is known.
        AddParameterInfo(static_cast<std::uint64_t>(i),
                         ParameterInfoPtr(new GenericParameterInfo(LocalizeString(d.name), zorcore::FromUTF8(d.unit),
                                                                   zoraudiofilterhost::kParameterUnitPlain, i, d.low,
                                                                   high, false, false, 1, 6)));
    }
    // Has to come before the calls below, which clamp, derive from or copy these values. It fills
    // 22 entries.
    std::copy(std::begin(kDefaults), std::end(kDefaults), parameterValues_.begin());
    SetValue(kCalculatingImpulse, 100.0f);
    SetValue(kIsProcessing, 0.0f);
    // A placeholder: GetParameter answers for this index from channelCount_ and does not read the
    // stored value.
    SetValue(kChannelCount, 0.0f);
    // Clamps the default frequencies to the current rate, if there is one, and marks the impulse
    // dirty, so the first Resume or Process builds it.
    ApplySampleRate();
    ComputeRoomDimensions();
    // The convolution job reads its own copies of the levels, which would otherwise miss the
    // defaults until the first SetParameter.
    for (int level : {kDryLevel, kEarlyLevel, kReverbLevel}) StoreLevel(level);
    // A fixed seed starts the random sequence at the same point. Resume and a requested reset in
    // Process seed with the same number again.
    SeedThreadRandom(2);
}

// The job uses tables that belong to this class, so the worker has to stop before they are
// destroyed. Leaving that to the base destructor would be too late.
FullReverb::~FullReverb() { StopWorker(); }

// ---------------------------------------------------------------------------
// Host operations

float FullReverb::GetParameter(int index) const {
    // An index out of range reads as 0, the same answer as for a parameter without a description.
    if (index < 0 || index >= kParameterCount) return 0.0f;
    // The scale is 1/32 per channel: two channels give 0.0625, the value the preset rows carry at
    // index 24.
    if (index == kChannelCount) return static_cast<float>(channelCount_) * 0.03125f;
    const ParameterInfoPtr info = GetParameterInfo(index);
    return info ? info->ToNormalized(Value(index)) : 0.0f;
}

void FullReverb::SetParameter(int index, float normalized) {
    // These two report state outward. The early return keeps a preset or host from overwriting
    // them, and the base class does not hear of the attempt either.
    if (index == kCalculatingImpulse || index == kIsProcessing) return;
    const ParameterInfoPtr info = GetParameterInfo(index);
    // A value that is not a number, or beyond the range, would reach the
    // synthesis as a length.
    if (info && std::isfinite(normalized)) {
        float v = info->FromNormalized(std::clamp(normalized, 0.0f, 1.0f));
        // Snapped before the comparison below, so that small moves within one half of the range
        // count as no change and cause no rebuild.
        if (IsSwitch(index)) v = v < 0.5f ? 0.0f : 1.0f;
        // Setting a parameter to what it already holds must not mark the impulse dirty, since that
        // would cost a rebuild.
        if (v != Value(index)) {
            if (index == kOriginalSampleRate) {
                // The given rate is used up here and not stored. The parameter keeps the current
                // rate, as written by ApplySampleRate, so a preset made for the current rate
                // compares equal and its frequencies stay as set.
                RescaleFrequencies(v);
                impulseDirty_ = true;
            } else {
                SetValue(index, v);
                // The displayed dimensions follow from these two settings and would be stale
                // otherwise.
                if (index == kRoomSize || index == kDimension) ComputeRoomDimensions();
                // Turning the switch on applies the derived times at once, as does a change of the
                // room while it is on. Turning it off leaves decay and pre-delay where they are.
                if ((index == kRoomSize || index == kDimension || index == kReverbFromRoomSize) &&
                    Value(kReverbFromRoomSize) != 0.0f)
                    SetReverbFromRoomSize();
                // Include Direct also counts as an impulse setting here, although it shapes only
                // the kernels: UpdateImpulse is where the job's copy of that switch is refreshed.
                if (IsLevel(index))
                    StoreLevel(index);
                else
                    impulseDirty_ = true;
            }
        }
    }
    // The base class receives the value as the host gave it, before clamping and snapping, and
    // does so even if nothing changed.
    AudioFilter::SetParameter(index, normalized);
}

// Copies a level to the member the convolution job loads, still in percent. An index that is not a
// level does nothing.
void FullReverb::StoreLevel(int index) {
    const float v = Value(index);
    if (index == kDryLevel) dryLevel_ = v;
    if (index == kEarlyLevel) earlyLevel_ = v;
    if (index == kReverbLevel) reverbLevel_ = v;
}

void FullReverb::RescaleFrequencies(float originalRate) {
    // The normalized values were meant against the original rate's range.
    const float k = originalRate * 0.5f - 20.0f;
    // GetParameter gives the position within the current bounds, which is then read in the
    // original range. For 44100 Hz k is 22030, so a position of 0.7684975 becomes 16950 Hz;
    // running at 32000 Hz, that is cut to 16000.
    const float rate = GetSampleRate();
    for (int i : kRateBoundParameters) {
        float v = GetParameter(i) * k + 20.0f;
        if (rate > 0.0f) v = std::min(v, rate * 0.5f);
        // The lower bound is applied last and therefore wins, also for an original rate below 40
        // Hz, where k is negative.
        SetValue(i, std::max(v, kLowestCurveHz));
    }
}

void FullReverb::ComputeRoomDimensions() {
    // The qualification is needed: the member function of the same name hides the free one.
    const RoomDimensions room = components::ComputeRoomDimensions(Value(kRoomSize), Value(kDimension));
    // Goes through feet and back, which leaves the metres practically unchanged, and narrows to
    // float once at the end.
    auto display = [](double metres) { return static_cast<float>(metres * kFeetPerMetre * kMetresPerFoot); };
    SetValue(kRoomWidth, display(room.width));
    SetValue(kRoomHeight, display(room.depth));
    SetValue(kRoomDepth, display(room.height));
}

// Derives decay and pre-delay from the room. A cube with 20 ft edges has a volume of 8000 and a
// surface of 2400, so 0.049 * 8000 / 2400 * 5 is about 0.817 s, stored as 817 ms.
void FullReverb::SetReverbFromRoomSize() {
    const RoomDimensions room = components::ComputeRoomDimensions(Value(kRoomSize), Value(kDimension));
    const double w = room.width * kFeetPerMetre;
    const double d = room.depth * kFeetPerMetre;
    const double h = room.height * kFeetPerMetre;
    // Sabine's reverberation time of the room, in feet.
    const auto decay = static_cast<float>(w * 0.049 * d * h / (2 * w * d + 2 * w * h + 2 * d * h) * 5.0) * 1000.0f;
    // Held to the range a host could set, since a very large room would otherwise ask for a very
    // long impulse. SetValue marks nothing dirty; SetParameter does that after the call.
    SetValue(kDecayTime, std::clamp(decay, kDescriptions[kDecayTime].low, kDescriptions[kDecayTime].high));
    // Half the sum of the edges in feet is read as milliseconds, sound covering roughly a foot in
    // each. The 20 ft cube gives 30 ms, and edges adding up to more than 400 ft reach the 200 ms
    // limit.
    const auto preDelay = static_cast<float>((w + d + h) * 0.5);
    SetValue(kPreDelayTime, std::clamp(preDelay, kDescriptions[kPreDelayTime].low, kDescriptions[kPreDelayTime].high));
}

int FullReverb::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String FullReverb::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// An index outside the table changes nothing.
void FullReverb::SetFactoryPreset(int index) {
    if (IsFactoryPresetIndex(index, std::size(kPresets)))
        ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

// A preset sets what the impulse is built from, so the next Process may have to rebuild it within
// an audio call.
bool FullReverb::ArePresetsSafeForPlayback() { return false; }

// While the impulse is dirty the answer is an estimate from the decay setting, so it can change
// once UpdateImpulse has run.
int FullReverb::GetInitialDelay() const {
    const float rate = GetSampleRate();
    // Written as a negation so that a rate that is not a number also ends here.
    if (!(rate >= kLowestRate)) return 0;
    // The impulse in memory, or the longest the settings can give.
    const std::int64_t length =
        hasImpulse_ && !impulseDirty_ ? impulseLength_ : AllocationFor(Value(kDecayTime), rate);
    if (length < 1) return 0;
    // Twice the room the impulse leaves in its transform, plus 2. A length of 600 in a transform
    // of 1024 would give 424 * 2 + 2 = 850. The subtraction is done in 64 bits before narrowing.
    return static_cast<int>((static_cast<std::int64_t>(FFTSizeFor(length)) - length) * 2 + 2);
}

// Atomic, so it can be read while a calculation holds the locks. It is also true while cache files
// are being searched.
bool FullReverb::IsCalculatingImpulse() const { return calculating_.load(); }

// A fraction from 0 to 1; the parameter kCalculatingImpulse carries the same progress in percent.
float FullReverb::GetImpulseProgress() const { return progress_.load(); }

// The index is an impulse channel, so it can run past the audio channels into the cross paths.
// Channels the impulse does not have answer 0.
int FullReverb::GetDirectDelay(int channel) const {
    return channel >= 0 && channel < impulseChannels_ ? directDelays_[static_cast<std::size_t>(channel)] : 0;
}

// Designs all three sections again on each call. For many points, keep one Coloration as
// GetCurveData does.
float FullReverb::ColorationResponse(double hz) const {
    return Coloration(GetSampleRate(), parameterValues_).Response(hz);
}

// Curve 0 is the coloration in decibels. Another curve number or a count of 0 leaves the caller
// with an empty vector, and the return value is 0 in every case.
std::uint64_t FullReverb::GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) {
    std::vector<float> values;
    if (curve == 0 && count > 0) {
        // The caller must go by the size of the vector it gets back, which is smaller than its
        // count when this cap applies.
        const std::uint64_t points = std::min(count, kMostCurvePoints);
        const float nyquist = GetSampleRate() * 0.5f;
        // Zero decibels throughout, which stands as the result if the sections are not evaluated
        // below.
        values.assign(points, 0.0f);
        // Sections of the curve's own, so that drawing never touches what
        // the audio side uses. At a rate too low for an impulse the curve is flat.
        if (GetSampleRate() >= kLowestRate) {
            const Coloration coloration(GetSampleRate(), parameterValues_);
            const zorcore::utility::LogTranslator<double> axis(10.0, kLowestCurveHz, nyquist);
            for (std::uint64_t i = 0; i < points; ++i) {
                // The division is by the number of points, not one less, so the curve stops short
                // of Nyquist: four points lie at 0, 0.25, 0.5 and 0.75 of the axis.
                const float x = static_cast<float>(i) / static_cast<float>(points) * (nyquist - kLowestCurveHz) +
                                kLowestCurveHz;
                // Undoes the line above and returns to the 0 to 1 position, which the logarithmic
                // axis then turns into a frequency.
                const double position = (static_cast<double>(x) - kLowestCurveHz) /
                                        (static_cast<double>(nyquist) - kLowestCurveHz);
                const float gain = coloration.Response(axis.ToValue(position));
                // The floor stands for -200 dB and keeps the logarithm from reaching minus
                // infinity at a gain of 0.
                values[i] = 20.0f * std::log10(std::max(gain, 1e-10f));
            }
        }
    }
    // Swapping at the end replaces whatever the caller's vector held.
    out.swap(values);
    return 0;
}

// ---------------------------------------------------------------------------
// Layout and rate

void FullReverb::ReleaseImpulseBuffers() {
    // A caller may hold both mutexes already, as OnNumberOfChannelsChanged does, so they have to
    // be recursive.
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    // These pointers belong to the old layout. They are dropped under both locks, together with
    // the flags that say the impulse can be used.
    workerInput_.fill(nullptr);
    workerOutput_.fill(nullptr);
    audioInput_.fill(nullptr);
    audioOutput_.fill(nullptr);
    // The impulse in memory no longer fits: the next update rebuilds it.
    keptKey_ = {};
    // Until an update succeeds, Process passes the dry signal on instead of convolving.
    hasImpulse_ = false;
    kernelsValid_ = false;
    resetRequest_ = true;
    impulseDirty_ = true;
}

void FullReverb::OnNumberOfChannelsChanged(std::size_t channels) {
    channels = std::min<std::size_t>(channels, kMaxChannels);
    // An unchanged count keeps the impulse, so a host that repeats its layout causes no rebuild.
    // Counts above the maximum have been cut already and compare as the maximum.
    if (channels == channelCount_) return;
    // Held across both the new count and the release. Otherwise a block could run with the new
    // count over tables made for the old one.
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    channelCount_ = channels;
    ReleaseImpulseBuffers();
}

void FullReverb::SetSampleRate(float rate) {
    if (rate == GetSampleRate()) return;
    // The old impulse goes before the rate changes, and ApplySampleRate comes after the base class
    // call because it reads the rate back from there.
    ReleaseImpulseBuffers();
    AudioFilter::SetSampleRate(rate);
    ApplySampleRate();
    resetRequest_ = true;
    impulseDirty_ = true;
}

void FullReverb::ApplySampleRate() {
    const float rate = GetSampleRate();
    if (rate > 0.0f) {
        // At least 21 Hz, so the upper bound stays above the lower one even at a rate below 42 Hz.
        const float nyquist = std::max(rate * 0.5f, kLowestCurveHz + 1.0f);
        for (int i : kRateBoundParameters) {
            // The bounds can be changed on the generic description type alone; any other type
            // keeps its own.
            if (auto* info = dynamic_cast<GenericParameterInfo*>(GetParameterInfo(i).get())) {
                info->SetLoBound(kLowestCurveHz);
                info->SetHiBound(nyquist);
            }
            // Values are lowered but never raised again: 16950 Hz becomes 16000 at a rate of 32000
            // and stays there on a return to 48000.
            SetValue(i, std::min(Value(i), nyquist));
        }
    }
    // Follows the current rate, also when it is 0, because SetParameter compares an incoming
    // original rate with this value.
    SetValue(kOriginalSampleRate, rate);
    impulseDirty_ = true;
}

// ---------------------------------------------------------------------------
// Processing

void FullReverb::Resume() {
    AudioFilter::Resume();
    SetValue(kIsProcessing, 1.0f);
    SeedThreadRandom(2);
    // The seeding just above does what the request asked for, so the first block need not repeat
    // it.
    resetRequest_ = false;
    // Comes before processing starts, so the first block finds its impulse ready. If the settings
    // still match the impulse in memory, LoadCachedImpulse returns early and nothing is
    // recalculated.
    UpdateImpulse(false);
    BeginProcessing();
}

void FullReverb::Suspend() {
    AudioFilter::Suspend();
    SetValue(kIsProcessing, 0.0f);
    // Stops the job but keeps the impulse, which lets a following Resume with the same settings
    // use it again.
    StopWorker();
}

void FullReverb::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard guard;
    if (frames <= 0) return;
    // One lock order everywhere: the cache lock before the process lock.
    std::unique_lock cacheLock(ImpulseCacheMutex(), std::defer_lock);
    // Taken only when an update is due, so ordinary blocks do not wait for another holder of the
    // cache lock. UpdateImpulse locks the same mutex again, which therefore has to be recursive.
    if (impulseDirty_) cacheLock.lock();
    std::lock_guard lock(processMutex_);
    if (resetRequest_) {
        SeedThreadRandom(2);
        resetRequest_ = false;
    }
    // The update runs within this call, so a block after a changed setting can take as long as a
    // full calculation.
    if (impulseDirty_) UpdateImpulse(true);
    if (!hasImpulse_) {
        // No impulse (a rate too low for one): the dry signal alone, undelayed.
        PassDry(inputs, outputs, channelCount_, frames, dryLevel_.load() * 0.01f);
        return;
    }
    RunBlockLoop(inputs, outputs, frames);
}

void FullReverb::ExchangeFrames(std::size_t c, const float* in, float* out, int position, int frames) {
    // Everything is mixed in the job: the block leaves as it was convolved.
    vec::Copy(audioOutput_[c] + position, out, frames);
    // A single NaN or infinity would spread through the transform to a whole output block, hence
    // the copy that deals with such samples.
    dsp::CopyFinite(in, audioInput_[c] + position, frames);
}

// Folds levels, early reflections, tail and direct sound into one spectrum per path, so the job
// multiplies each path once. The impulse spectra must be in place, and the mix tables sized by
// ConfigureFFT.
void FullReverb::BuildMixKernels(float dry, float early, float reverb) {
    const std::uint32_t n = GetFFTSize();
    // A real signal's transform is described by its first n / 2 + 1 bins, so the rest need no
    // work.
    const std::size_t bins = n / 2 + 1;
    const int last = std::max(impulseLength_ - 1, 0);
    // The direct sound of impulse channel c: at the room's delay and quieter
    // the further it travels, or, without it, the dry signal undelayed.
    auto addDirect = [&](float* re, float* im, int c, bool accumulate) {
        if (!jobIncludesDirect_) return AddDelayedImpulse(re, im, bins, n, 0, dry, accumulate);
        const int t = std::clamp(directDelays_[static_cast<std::size_t>(c)], 0, last);
        // A delay of 30 samples takes off half of the dry level. From 42 samples on the loss stays
        // at 0.7, leaving 30 percent.
        const float attenuation = std::min(0.7f, static_cast<float>(t) / 60.0f);
        AddDelayedImpulse(re, im, bins, n, t, (1.0f - attenuation) * dry, accumulate);
    };
    for (std::size_t c = 0; c < channelCount_; ++c) {
        Blend(earlyRe_[c].data(), earlyIm_[c].data(), impulseRe_[c].data(), impulseIm_[c].data(), early, reverb,
              mixRe_[c].data(), mixIm_[c].data(), bins);
        // With summed inputs the room hears the mean but the direct sound is the channel's own
        // input, so its spectrum is kept apart and stored. Otherwise both act on the same input
        // and the direct part is added to the mix.
        if (jobSumsInputs_)
            addDirect(directRe_[c].data(), directIm_[c].data(), static_cast<int>(c), false);
        else
            addDirect(mixRe_[c].data(), mixIm_[c].data(), static_cast<int>(c), true);
    }
    // A mono layout or summed inputs have no cross paths, and the mixCross_ tables then stay as
    // they were.
    if (!jobSumsInputs_ && channelCount_ == 2) {
        // The cross paths: the right source into the left listener (impulse
        // channel 2) and the left source into the right one (channel 3).
        for (std::size_t path = 0; path < 2; ++path) {
            // A path owns two neighbouring tables, the real part at 2 * path and the imaginary
            // part right after it.
            float* re = mixCross_[2 * path].data();
            float* im = mixCross_[2 * path + 1].data();
            Blend(earlyCross_[2 * path].data(), earlyCross_[2 * path + 1].data(), crossSpectra_[2 * path].data(),
                  crossSpectra_[2 * path + 1].data(), early, reverb, re, im, bins);
            // Without the room's direct sound the dry signal is the channel's own input alone, so
            // nothing direct crosses over.
            if (jobIncludesDirect_) addDirect(re, im, static_cast<int>(path) + 2, true);
        }
    }
    // The levels these kernels stand for. Convolve compares against them to see whether a rebuild
    // is due.
    kernelDry_ = dry;
    kernelEarly_ = early;
    kernelReverb_ = reverb;
    kernelsValid_ = true;
}

void FullReverb::Convolve() {
    RunJob([this] {
        // Each level is loaded once per job, so a change during the job takes effect as a whole
        // with the next one.
        const float dry = dryLevel_.load() / 100.0f;
        // The early part carries an extra factor of one half: at 100 percent its gain is 0.5,
        // where dry and reverb have 1.
        const float early = earlyLevel_.load() / 100.0f * 0.5f;
        const float reverb = reverbLevel_.load() / 100.0f;
        // Exact comparison is enough, since the question is whether a level was changed, not how
        // close two results are.
        if (!kernelsValid_ || dry != kernelDry_ || early != kernelEarly_ || reverb != kernelReverb_)
            BuildMixKernels(dry, early, reverb);
        // Read after the kernels are up to date, and covering the same bins they were built for.
        const std::size_t bins = GetFFTSize() / 2 + 1;
        const std::size_t k = channelCount_;
        if (jobSumsInputs_) {
            // Every channel hears the mean of the inputs through its room, and
            // its own input as the direct sound.
            float* yr = combinedRe_.data();
            float* yi = combinedIm_.data();
            // Dividing by the channel count makes this a mean: two inputs count half each, so
            // equal inputs keep their level.
            const float scale = 1.0f / static_cast<float>(k);
            for (std::size_t b = 0; b < bins; ++b) {
                float re = 0.0f, im = 0.0f;
                for (std::size_t c = 0; c < k; ++c) {
                    re += inputRe_[c][b];
                    im += inputIm_[c][b];
                }
                yr[b] = re * scale;
                yi[b] = im * scale;
            }
            for (std::size_t c = 0; c < k; ++c) {
                // This product is stored and the one below added to it, so the order must stay.
                MultiplySpectra(yr, yi, mixRe_[c].data(), mixIm_[c].data(), productRe_[c].data(),
                                productIm_[c].data(), bins, false);
                // With a dry level of 0 the direct spectra are all zero and the second
                // multiplication can be left out.
                if (dry != 0.0f)
                    MultiplySpectra(inputRe_[c].data(), inputIm_[c].data(), directRe_[c].data(),
                                    directIm_[c].data(), productRe_[c].data(), productIm_[c].data(), bins, true);
            }
            return;
        }
        // ConfigureFFT sizes the cross tables for every layout, so these pointers can be formed
        // even when there are no cross paths.
        const std::array<const float*, 2> intoLeft{mixCross_[0].data(), mixCross_[1].data()};
        const std::array<const float*, 2> intoRight{mixCross_[2].data(), mixCross_[3].data()};
        MultiplyChannels(inputRe_, inputIm_, mixRe_, mixIm_, intoLeft, intoRight, productRe_, productIm_, k, bins);
    });
}

// ---------------------------------------------------------------------------
// The impulse

int FullReverb::GetImpulseChannelCount() const {
    // The answer follows the current settings, which can differ from impulseChannels_, the layout
    // of the impulse in memory, until the next update.
    return FullReverbImpulseChannels(static_cast<int>(channelCount_), Value(kSumInputs) != 0.0f);
}

// A snapshot of what shapes the impulse. The three levels and Include Direct are left out because
// they act in the kernels. Calculation and cache key both start from it, so they agree on the
// lengths.
FullReverbImpulseSettings FullReverb::ImpulseSettings() const {
    FullReverbImpulseSettings s;
    s.sampleRate = GetSampleRate();
    s.inputChannels = static_cast<int>(channelCount_);
    s.sumInputs = Value(kSumInputs) != 0.0f;
    s.decayMs = Value(kDecayTime);
    s.preDelayMs = Value(kPreDelayTime);
    s.diffusion = Value(kDiffusion);
    s.perception = Value(kPerception);
    s.roomSize = Value(kRoomSize);
    s.dimension = Value(kDimension);
    s.location = Value(kLocation);
    s.earlyHighPassHz = Value(kEarlyHighPass);
    s.lowShelfDb = Value(kLowShelfGain);
    s.midDb = Value(kMidGain);
    s.highShelfDb = Value(kHighShelfGain);
    s.lowShelfHz = Value(kLowShelfFrequency);
    s.highShelfHz = Value(kHighShelfFrequency);
    s.midHz = Value(kMidFrequency);
    s.midQ = Value(kMidQ);
    s.colorationDecayMs = Value(kColorationDecay);
    return s;
}

void FullReverb::UpdateImpulse(bool /*fromProcess*/) {
    // The fixed order prevents two threads from waiting for each other. Holding all three keeps
    // the job and the audio side away from half-replaced tables.
    std::lock_guard cacheLock(ImpulseCacheMutex());
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    // Stays false if the rate is too low, if there are no channels or if the steps below fail to
    // finish.
    hasImpulse_ = false;
    if (GetSampleRate() >= kLowestRate && channelCount_ > 0) {
        // Loading also covers the impulse already in memory, so a calculation is the last resort.
        if (!LoadCachedImpulse()) CalculateImpulse();
        // The job reads these copies instead of the parameters. A switch flipped between updates
        // then cannot disagree with the kernels and the impulse layout.
        jobSumsInputs_ = Value(kSumInputs) != 0.0f;
        jobIncludesDirect_ = Value(kIncludeDirect) != 0.0f;
        // The levels may be unchanged while the spectra under the kernels are new, so the
        // comparison in Convolve alone would miss it.
        kernelsValid_ = false;
        hasImpulse_ = impulseLength_ > 0 && HasBlockBuffers();
    }
    // Audio left in the blocks was made with the previous impulse or geometry.
    ClearBlockBuffers();
    // Cleared even when no impulse came out, so Process does not try again with every block. A new
    // rate, layout or setting marks it dirty again.
    impulseDirty_ = false;
}

void FullReverb::ConfigureFFT() {
    // impulseLength_ must be set before this call, since the transform size follows from it.
    ConfigureGeometry(impulseLength_);
    const std::size_t n = GetFFTSize();
    const std::size_t bins = n / 2 + 1;
    for (std::size_t c = 0; c < channelCount_; ++c) {
        // The early spectra get n values because whole arrays of n go to and from the cache file.
        // The mix and direct tables stay in memory and need just the bins.
        earlyRe_[c].assign(n, 0.0f);
        earlyIm_[c].assign(n, 0.0f);
        for (FloatTable* table : {&mixRe_, &mixIm_, &directRe_, &directIm_}) (*table)[c].assign(bins, 0.0f);
    }
    for (auto& cross : earlyCross_) cross.assign(n, 0.0f);
    for (auto& cross : mixCross_) cross.assign(bins, 0.0f);
    kernelsValid_ = false;
    SelectBuffersA();
}

void FullReverb::ReportProgress(float progress) {
    // Kept twice: the atomic for GetImpulseProgress and the parameter in percent for hosts that
    // watch parameters. Raising the dirty count afterwards tells them to look again.
    progress_ = progress;
    SetValue(kCalculatingImpulse, progress * 100.0f);
    BumpParameterDirtyCount();
}

void FullReverb::CalculateImpulse() {
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    calculating_ = true;
    ReportProgress(0.0f);
    impulseChannels_ = GetImpulseChannelCount();
    // The callback reports from within the calculation, on the same thread and with the locks
    // still held.
    FullReverbImpulses impulses = CalculateFullReverbImpulses(ImpulseSettings(), [this](float p) { ReportProgress(p); });
    // Channels and length are taken from the result, not from the settings, so they describe the
    // samples moved in below.
    impulseChannels_ = impulses.channels;
    impulseLength_ = impulses.length;
    impulseSamples_ = std::move(impulses.reverb);
    earlyImpulse_ = std::move(impulses.early);
    directDelays_ = impulses.directDelays;
    // A Dimension beyond what the room model takes is changed in place.
    SetValue(kDimension, static_cast<float>(impulses.dimension));
    // Needs the new length, and clears the early tables, so it stands between taking over the
    // samples and computing their spectra.
    ConfigureFFT();
    ReportProgress(0.9f);
    ComputeImpulseSpectra();
    ReportProgress(1.0f);
    // The file holds spectra as well as samples, so it is written after both exist.
    SaveCachedImpulse();
    // The impulse in memory now answers to these settings.
    keptKey_ = BuildCacheKey();
    // Counts full calculations; an impulse found in memory or in a file does not raise it.
    ++calculations_;
    calculating_ = false;
}

void FullReverb::TransformImpulse(const std::vector<float>& impulse, FloatTable& re, FloatTable& im,
                                  std::array<std::vector<float>, 4>& cross) {
    // Cross spectra are made just for a four-channel impulse on a two-channel layout. Tail and
    // early reflections share this route, so their tables end up with the same arrangement.
    TransformImpulseChannels(impulse, static_cast<std::size_t>(impulseChannels_),
                             static_cast<std::size_t>(impulseLength_), channelCount_,
                             impulseChannels_ == 4 && channelCount_ == 2, GetFFTSize(), re, im, cross,
                             [this](auto... args) { ForwardTransformPair(args...); });
}

void FullReverb::ComputeImpulseSpectra() {
    // The early transform relies on the tables ConfigureFFT has just sized, and both use the same
    // transform size, which lets Blend add them bin by bin.
    TransformImpulse(impulseSamples_, impulseRe_, impulseIm_, crossSpectra_);
    TransformImpulse(earlyImpulse_, earlyRe_, earlyIm_, earlyCross_);
}

// ---------------------------------------------------------------------------
// The cache

cache::FullReverbKey FullReverb::BuildCacheKey() const {
    cache::FullReverbKey key;
    key.magic = cache::FullReverbKey::kMagic;
    // What is in memory: its length and direct-sound delays.
    key.length = impulseLength_;
    key.directDelays = directDelays_;
    // What these settings give: the layout, and the lengths as a calculation
    // counts them (a pre-delay of at least 10 samples).
    const FullReverbImpulseSettings settings = ImpulseSettings();
    // Decay and pre-delay enter the key as sample counts and not as milliseconds, so settings that
    // give the same counts share an impulse.
    const FullReverbLengths lengths = ComputeFullReverbLengths(settings);
    key.channels = GetImpulseChannelCount();
    key.reverbLength = lengths.reverbLength;
    key.preDelay = lengths.preDelay;
    // A value is known by its position alone, so a changed order would make keys built before and
    // after it disagree. The output levels are absent because they do not alter what is stored.
    key.values = {GetSampleRate(),
                  Value(kRoomSize),
                  Value(kDimension),
                  Value(kLocation),
                  Value(kLowShelfGain),
                  Value(kMidGain),
                  Value(kHighShelfGain),
                  Value(kLowShelfFrequency),
                  Value(kHighShelfFrequency),
                  Value(kMidFrequency),
                  Value(kMidQ),
                  Value(kDiffusion),
                  Value(kPerception),
                  Value(kColorationDecay),
                  Value(kEarlyHighPass)};
    key.sumInputs = Value(kSumInputs) > 0.5f ? 1 : 0;
    key.includeDirect = Value(kIncludeDirect) > 0.5f ? 1 : 0;
    return key;
}

std::vector<float*> FullReverb::SpectraInFileOrder(FloatTable& re, FloatTable& im,
                                                   std::array<std::vector<float>, 4>& cross, bool sumInputs) {
    // The pointers refer into the given tables and are valid until those are resized. ConfigureFFT
    // must therefore run before they are collected.
    return components::SpectraInFileOrder(re, im, cross, channelCount_, sumInputs);
}

void FullReverb::SaveCachedImpulse() {
    const int slot = cache::ChooseWriteSlot();
    // Each span below covers n values, the full array and not just the bins in use.
    const std::size_t n = GetFFTSize();
    const bool sumInputs = Value(kSumInputs) != 0.0f;
    std::vector<std::span<const float>> reverbSpectra, earlySpectra;
    // LoadCachedImpulse collects its arrays with the same function, which is what makes array
    // number a of the file land in the right table.
    for (float* array : SpectraInFileOrder(impulseRe_, impulseIm_, crossSpectra_, sumInputs))
        reverbSpectra.emplace_back(array, n);
    for (float* array : SpectraInFileOrder(earlyRe_, earlyIm_, earlyCross_, sumInputs))
        earlySpectra.emplace_back(array, n);
    cache::WriteFullReverbFile(cache::SlotPath(temporaryFolder_, cache::kFullReverbTag, slot), BuildCacheKey(),
                               earlyImpulse_, impulseSamples_, reverbSpectra, earlySpectra);
    // Remembered so that the next search can take this slot into account.
    lastSlot_ = slot;
}

bool FullReverb::LoadCachedImpulse() {
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    const cache::FullReverbKey key = BuildCacheKey();
    // A matching key alone is not enough: there must also be an impulse of that layout and block
    // buffers to run it. If all hold, nothing is read and no progress is reported.
    if (cache::Matches(key, keptKey_, true) && impulseLength_ > 0 && impulseChannels_ == key.channels &&
        HasBlockBuffers())
        return true;
    const std::int64_t allocation = AllocationFor(Value(kDecayTime), GetSampleRate());
    // Without a folder or a usable length there is nothing to search, and the caller goes on to
    // calculate.
    if (temporaryFolder_.empty() || allocation < 1) return false;
    calculating_ = true;
    progress_ = 0.0f;
    ReportProgress(0.0f);
    for (int slot : cache::SearchOrder(lastSlot_)) {
        const auto path = cache::SlotPath(temporaryFolder_, cache::kFullReverbTag, slot);
        std::error_code error;
        // The form with an error code does not throw, so a slot that cannot be examined is passed
        // over like a missing one.
        if (!std::filesystem::exists(path, error)) continue;
        ReportProgress(progress_ + 0.05f);
        // The reader gets the key, the channel count and the longest length the decay setting
        // allows. A file it turns down leaves the impulse in memory untouched, and the search goes
        // on.
        auto file = cache::ReadFullReverbFile(path, key, channelCount_, static_cast<std::int32_t>(allocation));
        if (!file) continue;
        // Complete and consistent: only now does it replace the impulse in memory.
        impulseChannels_ = key.channels;
        impulseLength_ = file->key.length;
        // Sizes the tables for the length just taken from the file, so it has to come before their
        // pointers are collected and filled.
        ConfigureFFT();
        earlyImpulse_ = std::move(file->early);
        impulseSamples_ = std::move(file->reverb);
        const std::size_t n = GetFFTSize();
        // The arrays are read in the order they were written in, so the file's own switch decides.
        const bool sumInputs = file->key.sumInputs != 0;
        const std::vector<float*> reverbArrays = SpectraInFileOrder(impulseRe_, impulseIm_, crossSpectra_, sumInputs);
        const std::vector<float*> earlyArrays = SpectraInFileOrder(earlyRe_, earlyIm_, earlyCross_, sumInputs);
        for (std::size_t a = 0; a < reverbArrays.size(); ++a) std::copy_n(file->reverbSpectra[a].data(), n, reverbArrays[a]);
        for (std::size_t a = 0; a < earlyArrays.size(); ++a) std::copy_n(file->earlySpectra[a].data(), n, earlyArrays[a]);
        // A delay from a file never points past the impulse.
        directDelays_ = {};
        for (int c = 0; c < impulseChannels_; ++c)
            directDelays_[static_cast<std::size_t>(c)] =
                std::clamp(file->key.directDelays[static_cast<std::size_t>(c)], 0, impulseLength_ - 1);
        ReportProgress(progress_ + 1.0f / 30.0f);
        // Built again because the key from the top still holds the length and delays of the
        // impulse that was replaced.
        keptKey_ = BuildCacheKey();
        lastSlot_ = slot;
        ReportProgress(1.0f);
        calculating_ = false;
        return true;
    }
    // No slot fitted. UpdateImpulse now calls CalculateImpulse, which raises the flag again and
    // starts its progress from 0.
    calculating_ = false;
    return false;
}

} // namespace kwc::components
