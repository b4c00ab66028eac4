/*
 * Adapts a reverb kernel to the host's component interface. Construction hands the kernel its
 * channel count and rate, then builds the parameter descriptions from the bounds it reports. From
 * then on those descriptions translate between the host's normalized values and the kernel's own
 * units, in both directions. Audio, suspend, resume and latency calls go through to the kernel,
 * which holds the parameter values. The one exception is the channel count, which the component
 * keeps itself and passes down whenever it changes.
 */
#include "components/reverb/StudioReverb.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

// Channel counts are clamped to the component's limit before they reach the kernel, so this is
// what guarantees that a clamped count never exceeds the kernel's own limit.
static_assert(StudioReverb::kMaxChannels <= dsp::StudioVerb::kMaxChannels);

// The kernel's index serves as the component's index too, because the component keeps the kernel's
// numbering and adds its own parameter after the last one.
constexpr int kIsProcessing = dsp::StudioVerb::kIsProcessing;

// What the kernel does not tell about a parameter. The bounds are left out on purpose: they are
// asked of the kernel when the descriptions are built.
struct ParameterText {
    const char* nameKey;
    const char* unitLabel;
    AudioFilterParameterInfoUnit unit;
    bool automatable;
};

// Rows are found by parameter index, so their order must follow the kernel's numbering, with the
// channel count last. An extra row fails to compile, but a missing one does not: the tail would be
// zero-filled and leave null text pointers for SetupParameterInfos.
constexpr ParameterText kParameterTexts[StudioReverb::kParameterCount] = {
    {"$$$/Effects/StudioReverb/LPCutoff=Low Frequency Cut", "Hz", zoraudiofilterhost::kParameterUnitHertz, true},
    {"$$$/Effects/StudioReverb/HPCutoff=High Frequency Cut", "Hz", zoraudiofilterhost::kParameterUnitHertz, true},
    {"$$$/Effects/StudioReverb/Room=Room Size", "", zoraudiofilterhost::kParameterUnitPlain, false},
    {"$$$/Effects/StudioReverb/Width=Width", "", zoraudiofilterhost::kParameterUnitPlain, true},
    {"$$$/Effects/StudioReverb/Diffusion=Diffusion", "%", zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/StudioReverb/Damping=Damping", "%", zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/StudioReverb/Decay=Decay", "ms", zoraudiofilterhost::kParameterUnit5, true},
    {"$$$/Effects/StudioReverb/EarlyReflections=Early Reflections", "%", zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/StudioReverb/EarlyReflectionsDelay=Early Reflections Delay", "%",
     zoraudiofilterhost::kParameterUnit4, false},
    {"$$$/Effects/StudioReverb/Dry=Dry Output Level", "%", zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/StudioReverb/Wet=Wet Output Level", "%", zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/StudioReverb/IsProcessing=Is Processing", "", zoraudiofilterhost::kParameterUnitPlain, false},
    {"$$$/Effects/StudioReverb/channels=Number of Channels", "", zoraudiofilterhost::kParameterUnitPlain, false},
};

// Values by parameter index: low and high cut, room size, width, diffusion,
// damping, decay, early reflections and their delay, dry, wet, the status
// and the channel count.
constexpr PresetRow<StudioReverb::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.21608f, 0.68969f, 0.69697f, 0.25f, 0.5f, 0.5f, 0.234694f, 0.52f, 0.5f, 0.75f, 0.25f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/DrumPlateLarge=Drum Plate (large)",
     {0.00753769f, 0.68969f, 0.69697f, 0.25f, 0.5f, 0.5f, 0.234694f, 0.52f, 0.5f, 0.65f, 0.35f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/DrumPlateMedium=Drum Plate (medium)",
     {0.120603f, 0.5996f, 0.79798f, 1.0f, 0.3f, 0.3f, 0.336735f, 0.5f, 0.5f, 0.7f, 0.3f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/DrumPlateSmall=Drum Plate (small)",
     {0.126884f, 0.6997f, 0.59596f, 0.6f, 0.0f, 0.2f, 0.183673f, 0.3f, 0.5f, 0.6f, 0.4f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/GreatHall=Great Hall",
     {0.0703518f, 0.199199f, 0.69697f, 0.85f, 0.7f, 1.0f, 0.591837f, 0.2f, 0.5f, 0.6f, 0.4f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/GuitarAmpMono=Guitar Amp Verb (mono)",
     {0.120603f, 1.0f, 0.191919f, 0.09f, 0.0f, 0.0f, 0.336735f, 0.0f, 0.5f, 0.7f, 0.3f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/GuitarAmpStereo=Guitar Amp Verb (stereo)",
     {0.120603f, 0.724725f, 0.191919f, 1.0f, 0.0f, 0.0f, 0.336735f, 0.6f, 0.5f, 0.7f, 0.3f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/MasteringReverb=Mastering Reverb",
     {0.145729f, 0.69975f, 0.292929f, 0.4f, 0.2f, 0.4f, 0.0306122f, 0.3f, 0.5f, 0.8f, 0.2f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/OutsideClub=Outside Club",
     {0.0917085f, 0.0438939f, 1.0f, 0.5f, 0.2f, 0.8f, 0.183673f, 1.0f, 0.5f, 0.0f, 0.8f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/RoomAmbience1=Room Ambience 1",
     {0.0577889f, 0.449449f, 0.494949f, 0.9f, 0.1f, 0.15f, 0.0816327f, 0.4f, 0.5f, 0.8f, 0.2f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/RoomAmbience2=Room Ambience 2",
     {0.0515075f, 0.324324f, 0.292929f, 0.3f, 0.2f, 0.0f, 0.142857f, 0.4f, 0.5f, 0.7f, 0.3f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/SwirlyReverb=Swirly Reverb",
     {0.19598f, 0.68969f, 0.69697f, 0.25f, 0.5f, 0.5f, 0.234694f, 0.52f, 0.5f, 0.75f, 0.25f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/VocalReverbLarge=Vocal Reverb (large)",
     {0.133166f, 0.299299f, 1.0f, 0.96f, 0.85f, 0.5f, 0.515306f, 0.3f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/VocalReverbMedium=Vocal Reverb (medium)",
     {0.0829146f, 0.289289f, 0.89899f, 0.9f, 0.7f, 0.35f, 0.336735f, 0.4f, 0.5f, 0.6f, 0.4f, 0.0f, 0.0625f}},
    {"$$$/AudioComponents/StudioReverbPresets/VocalReverbSmall=Vocal Reverb (small)",
     {0.0954774f, 0.299299f, 0.0909091f, 1.0f, 1.0f, 0.8f, 0.22449f, 0.6f, 0.5f, 0.7f, 0.3f, 0.0f, 0.0625f}},
};

} // namespace

// The order matters: the channel count and rate are settled before SetupParameterInfos, which
// reads channelCount_ and asks the kernel for its bounds.
StudioReverb::StudioReverb()
    : MultiChannelComponentBase(kStudioReverbComponentID,
                                LocalizeString("$$$/AudioComponents/StudioReverbTitle=Studio Reverb"), kMaxChannels) {
    // Negative counts are raised to 0 before the cast. Otherwise -1 would become the largest
    // size_t and be clamped to kMaxChannels instead of to no channels.
    channelCount_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                          kMaxChannels);
    // The kernel keeps its own default values; it only needs to know what
    // it runs on.
    reverb_.SetChannels(static_cast<int>(channelCount_));
    // A rate below 1 would truncate to 0, so the kernel then stays at the rate it started with.
    if (GetSampleRate() >= 1.0f) reverb_.SetSampleRate(static_cast<int>(GetSampleRate()));
    SetupParameterInfos();
}

StudioReverb::~StudioReverb() = default;

// Builds one description per index by joining the text row with the range in force, then swaps in
// the whole list at once.
void StudioReverb::SetupParameterInfos() {
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < kParameterCount; ++index) {
        // These starting bounds, 1 to the current channel count, stand only for the channel count
        // parameter. The kernel does not know that index, so it is not asked; for the others
        // GetBounds supplies the range.
        float lo = 1.0f, hi = static_cast<float>(channelCount_);
        if (index != kChannelCount) reverb_.GetBounds(index, lo, hi);
        const ParameterText& t = kParameterTexts[index];
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(t.nameKey),
                                                                 AsciiToUTF16String(t.unitLabel), t.unit, index, lo,
                                                                 hi, t.automatable, false, 1, 6)));
    }
    parameterDescriptions_.Replace(std::move(list));
}

// An unchanged rate returns early. NaN compares unequal to everything, so it passes this test,
// reaches the base and is stopped by the range check below. Fractions are dropped for the kernel:
// 44100.5 arrives as 44100.
void StudioReverb::SetSampleRate(float rate) {
    if (rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    // Only a representable rate reaches the kernel (the conversion of NaN or
    // a huge value would be undefined); the kernel ignores what it cannot run.
    if (rate >= 1.0f && rate < 2.0e9f) reverb_.SetSampleRate(static_cast<int>(rate));
}

void StudioReverb::Process(float** inputs, float** outputs, int frames) {
    // The guard must be a named local, so that it lasts until the kernel has finished the block.
    // Decaying reverb tails run into denormal numbers, which many processors handle slowly.
    DenormalGuard denormals;
    reverb_.Process(inputs, outputs, frames);
}

void StudioReverb::Suspend() {
    MultiChannelComponentBase::Suspend();
    reverb_.Suspend();
}

void StudioReverb::Resume() {
    MultiChannelComponentBase::Resume();
    reverb_.Resume();
}

int StudioReverb::GetParameterCount() const { return kParameterCount; }

// Takes the host's normalized value. The kernel receives it converted to its own units, while the
// base receives it as it came.
void StudioReverb::SetParameter(int index, float normalized) {
    // The status is the kernel's to report; neither it nor the host hears of a value.
    if (index == kIsProcessing) return;
    float value = 0.0f;
    // A failed conversion ends the call before the kernel or the base is touched, so both keep
    // their earlier state.
    if (!parameterDescriptions_.FromNormalized(index, normalized, value)) return;
    // The kernel comes first, so GetParameter already answers with the new value while the base
    // handles the change.
    reverb_.SetParameter(index, value);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

// Values are read back from the kernel and normalized, not remembered from SetParameter. The
// channel count is a share of kMaxChannels instead: 2 of 32 channels give 0.0625, the figure in
// the preset rows.
float StudioReverb::GetParameter(int index) const {
    if (index == kChannelCount) return static_cast<float>(channelCount_) / static_cast<float>(kMaxChannels);
    return parameterDescriptions_.ToNormalized(index, reverb_.GetParameter(index));
}

AudioFilter::ParameterInfoPtr StudioReverb::GetParameterInfo(int index) const {
    return parameterDescriptions_.Find(index);
}

int StudioReverb::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String StudioReverb::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// The index is checked while still signed, since the cast below would turn a negative one into a
// huge offset. An index outside the table changes nothing.
void StudioReverb::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

bool StudioReverb::ArePresetsSafeForPlayback() { return false; }

// Asked of the kernel on each call, so no copy has to be kept in step with it.
int StudioReverb::GetInitialDelay() const { return reverb_.GetLatency(); }

// Stores the clamped count for GetParameter and gives the kernel the same number, so the two
// agree: a request for 40 channels leaves both at 32.
void StudioReverb::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = std::min<std::size_t>(channels, kMaxChannels);
    reverb_.SetChannels(static_cast<int>(channelCount_));
}

} // namespace kwc::components
