/*
 * Converts between the host's normalized values and the pitch engine's own ranges, and passes
 * audio, play position and suspend or resume calls on to that engine. The conversion rests on
 * descriptions that the constructor builds from the engine's bounds, so they must exist before a
 * parameter, preset or channel change is handled. Factory presets take the same path as single
 * values. Correction data comes as a chunk instead, is parsed in full and then goes straight to
 * the engine.
 */
#include "components/pitch/PitchCorrect.h"

#include <array>

#include "components/pitch/PitchCorrectEngineLink.h"
#include "components/pitch/PitchCorrectParameterInfo.h"
#include "components/pitch/PitchCorrectionChunk.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"

namespace kwc::components {
namespace {

using Engine = dsp::PitchCorrectDSP;

// Values are normalized and follow the order of the constructor's rows. In A Minor the key
// 0.18181819 gives x 11 + 0.5 = 2.5, truncated to 2, which is shown as A; the scale 0.5 gives x 3
// = 1.5, truncated to 1, Minor. Preview Mode 0.75 in its range of -0.5 to 1.5 means 1.
const std::array<PresetRow<PitchCorrect::kParameterCount>, PitchCorrect::kPresetCount> kPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.0f, 0.35f, 0.0f, 0.5f, 1.0f, 0.0f, 0.526316f, 0.11999999f, 0.2f}},
    {"$$$/Effects/PitchCorrect/AMinor=A Minor",
     {0.0f, 0.35f, 0.75f, 0.5f, 0.18181819f, 0.5f, 0.5263158f, 0.46353817f, 0.2f}},
    {"$$$/Effects/PitchCorrect/CMajor=C Major",
     {0.0f, 0.35f, 0.75f, 0.5f, 1.0f, 0.0f, 0.5263158f, 0.46353817f, 0.2f}},
    {"$$$/Effects/PitchCorrect/ExtremeCorrection=Extreme Correction",
     {0.0f, 0.0f, 0.75f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.2f}},
    {"$$$/Effects/PitchCorrect/SubtleVocalCorrection=Subtle Vocal Correction",
     {0.0f, 0.0f, 0.75f, 0.5f, 1.0f, 1.0f, 0.2631579f, 0.36775002f, 0.2f}},
}};

} // namespace

PitchCorrect::PitchCorrect()
    : MultiChannelComponentBase(kPitchCorrectComponentID,
                                LocalizeString("$$$/AudioComponents/PitchCorrectTitle=Automatic Pitch Correction"),
                                kMaxChannels) {
    // A virtual call made by the base constructor cannot reach this class's
    // OnNumberOfChannelsChanged, so the channel count is passed on here, and the matching bound is
    // set at the end.
    engine_.SetChannels(GetNumberOfOutputChannels());
    // The loop below pairs rows[i] with engine parameter i, so the order here must stay that of
    // the engine's indices.
    const PitchCorrectRow rows[kParameterCount] = {
        kSharedPitchCorrectRow[0],
        kSharedPitchCorrectRow[1],
        kSharedPitchCorrectRow[2],
        {"$$$/Effects/PitchCorrect/A4Freq=A4 Frequency", "Hz", 1, false},
        {"$$$/Effects/PitchCorrect/Key=Key", "", 0, true},
        {"$$$/Effects/PitchCorrect/Scale=Scale", "", 0, true},
        {"$$$/Effects/PitchCorrect/Sensitivity=Sensitivity", "", 0, true},
        {"$$$/Effects/PitchCorrect/Attack=Attack", "", 0, true},
        {"$$$/Effects/PitchCorrect/Meter=Meter", "", 0, false},
    };
    std::vector<boost::intrusive_ptr<GenericParameterInfo>> infos;
    for (int i = 0; i < kParameterCount; ++i) {
        if (i == Engine::kKey)
            infos.push_back(MakePitchCorrectInfo<KeyParameterInfo>(engine_, i, rows[i]));
        else if (i == Engine::kScale)
            infos.push_back(MakePitchCorrectInfo<ScaleParameterInfo>(engine_, i, rows[i]));
        else
            infos.push_back(MakePitchCorrectInfo(engine_, i, rows[i]));
    }
    infos_.swap(infos);
    // Replaces the engine's upper bound, so that normalized 1 means the last output channel.
    infos_[Engine::kReferenceChannel]->SetHiBound(static_cast<float>(GetNumberOfOutputChannels()));
}

PitchCorrect::~PitchCorrect() = default;

void PitchCorrect::SetSampleRate(float rate) { SetPitchCorrectRate(*this, engine_, rate); }

void PitchCorrect::SetCurrentOffset(std::int64_t offset) {
    AudioFilter::SetCurrentOffset(offset);
    engine_.SetCurrentOffset(offset);
}

// An empty block or a missing buffer array returns before the engine runs, leaving the outputs
// unwritten.
void PitchCorrect::Process(float** inputs, float** outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs) return;
    DenormalGuard guard;
    engine_.Process(inputs, outputs, frames);
}

void PitchCorrect::Suspend() { SuspendPitchCorrectEngine(*this, engine_); }

// The engine is started after the base class, with the selection and duration the host has at this
// moment; true selects the automatic way of Initialize.
void PitchCorrect::Resume() {
    AudioFilter::Resume();
    ResumePitchCorrectEngine(*this, engine_, true);
}

int PitchCorrect::GetInitialDelay() const { return static_cast<int>(engine_.GetLatency(true)); }

int PitchCorrect::GetParameterCount() const { return kParameterCount; }

// The engine gets the value in its own range, the base class the normalized one. Because the
// engine comes first, a GetParameter made from the base call would already see the new value.
void PitchCorrect::SetParameter(int index, float value) {
    const ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return;
    engine_.SetParameter(index, info->FromNormalized(value));
    AudioFilter::SetParameter(index, value);
}

float PitchCorrect::GetParameter(int index) const {
    const ParameterInfoPtr info = GetParameterInfo(index);
    return info ? info->ToNormalized(engine_.GetParameter(index)) : 0.0f;
}

// The empty pointer for a bad index is also the range check that SetParameter and GetParameter
// rely on.
ParameterInfoPtr PitchCorrect::GetParameterInfo(int index) const {
    if (index < 0 || index >= kParameterCount) return {};
    return infos_[static_cast<std::size_t>(index)];
}

int PitchCorrect::GetNumFactoryPresets() { return kPresetCount; }

UTF16String PitchCorrect::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// A bad index changes nothing and sends no signal; otherwise one signal from here follows after
// all values are set.
void PitchCorrect::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kPresets.size())) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
    EmitChangedSignal();
}

bool PitchCorrect::LoadParams(const PresetData& preset) {
    const bool loaded = MultiChannelComponentBase::LoadParams(preset);
    EmitChangedSignal();
    return loaded;
}

// Parsing finishes before the engine is touched, so a refused chunk leaves the current correction
// in place. For example, the words 1, 2, 100, 1.0, 0.5 are an envelope with first argument 100 and
// values 1.0 and 0.5, while 0, 2, 1.5, 0.75 are a list of 1.5 and 0.75.
bool PitchCorrect::LoadChunkData(const PresetData& preset) {
    const auto& bytes = preset.GetChunkData();
    if (bytes.empty()) return false;
    auto chunk = ReadPitchCorrectionChunk(bytes.data(), bytes.size());
    if (!chunk) return false;
    if (chunk->envelope)
        engine_.SetCorrectionEnvelope(chunk->first, std::move(chunk->values));
    else
        engine_.SetCorrectionWL(std::move(chunk->list));
    return true;
}

// The engine and the Reference Channel's bound must change together. With a new bound, the same
// normalized value can mean another channel.
void PitchCorrect::OnNumberOfChannelsChanged(std::size_t channels) {
    engine_.SetChannels(static_cast<long>(channels));
    infos_[Engine::kReferenceChannel]->SetHiBound(static_cast<float>(channels));
}

} // namespace kwc::components
