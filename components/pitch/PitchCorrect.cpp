#include "components/pitch/PitchCorrect.h"

#include <array>

#include "components/pitch/PitchCorrectParameterInfo.h"
#include "components/pitch/PitchCorrectionChunk.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"

namespace kwc::components {
namespace {

using Unit = AudioFilterParameterInfoUnit;
using Engine = dsp::PitchCorrectDSP;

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

constexpr float kPreviewLo = -0.5f;
constexpr float kPreviewHi = 1.5f;

} // namespace

PitchCorrect::PitchCorrect()
    : MultiChannelComponentBase(kPitchCorrectComponentID,
                                LocalizeString("$$$/AudioComponents/PitchCorrectTitle=Automatic Pitch Correction"),
                                kMaxChannels) {
    engine_.SetChannels(GetNumberOfOutputChannels());
    struct Row {
        const char* key;
        const char* unit;
        int unitKind;
        bool automatable;
    };
    const Row rows[kParameterCount] = {
        {"$$$/Effects/PitchCorrect/LeftRef=Reference Channel", "", 0, false},
        {"$$$/Effects/PitchCorrect/FFTSize=FFT Size", "", 0, false},
        {"$$$/Effects/PitchCorrect/PreviewMode=Preview Mode", "", 0, false},
        {"$$$/Effects/PitchCorrect/A4Freq=A4 Frequency", "Hz", 1, false},
        {"$$$/Effects/PitchCorrect/Key=Key", "", 0, true},
        {"$$$/Effects/PitchCorrect/Scale=Scale", "", 0, true},
        {"$$$/Effects/PitchCorrect/Sensitivity=Sensitivity", "", 0, true},
        {"$$$/Effects/PitchCorrect/Attack=Attack", "", 0, true},
        {"$$$/Effects/PitchCorrect/Meter=Meter", "", 0, false},
    };
    std::vector<boost::intrusive_ptr<GenericParameterInfo>> infos;
    for (int i = 0; i < kParameterCount; ++i) {
        float lo = 0.0f, hi = 0.0f;
        engine_.GetBounds(i, lo, hi);
        if (i == Engine::kPreviewMode) {
            lo = kPreviewLo;
            hi = kPreviewHi;
        }
        const UTF16String name = LocalizeString(rows[i].key);
        const UTF16String unit = AsciiToUTF16String(rows[i].unit);
        const Unit kind = Unit(rows[i].unitKind);
        GenericParameterInfo* info = nullptr;
        if (i == Engine::kKey)
            info = new KeyParameterInfo(name, unit, kind, i, lo, hi, rows[i].automatable, false, 1, 6);
        else if (i == Engine::kScale)
            info = new ScaleParameterInfo(name, unit, kind, i, lo, hi, rows[i].automatable, false, 1, 6);
        else
            info = new GenericParameterInfo(name, unit, kind, i, lo, hi, rows[i].automatable, false, 1, 6);
        infos.emplace_back(info);
    }
    infos_.swap(infos);
    infos_[Engine::kReferenceChannel]->SetHiBound(static_cast<float>(GetNumberOfOutputChannels()));
}

PitchCorrect::~PitchCorrect() = default;

void PitchCorrect::SetSampleRate(float rate) {
    if (rate == GetSampleRate()) return;
    AudioFilter::SetSampleRate(rate);
    engine_.SetSampleRate(static_cast<long>(rate));
}

void PitchCorrect::SetCurrentOffset(std::int64_t offset) { AudioFilter::SetCurrentOffset(offset); }

void PitchCorrect::Process(float** inputs, float** outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs) return;
    DenormalGuard guard;
    engine_.Process(inputs, outputs, frames);
}

void PitchCorrect::Suspend() {
    AudioFilter::Suspend();
    engine_.Suspend();
    engine_.SetParameter(Engine::kPreviewMode, 1.0f);
}

void PitchCorrect::Resume() {
    AudioFilter::Resume();
    engine_.Resume();
}

int PitchCorrect::GetInitialDelay() const { return static_cast<int>(engine_.GetLatency(true)); }

int PitchCorrect::GetParameterCount() const { return kParameterCount; }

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

ParameterInfoPtr PitchCorrect::GetParameterInfo(int index) const {
    if (index < 0 || index >= kParameterCount) return {};
    return infos_[static_cast<std::size_t>(index)];
}

int PitchCorrect::GetNumFactoryPresets() { return kPresetCount; }

UTF16String PitchCorrect::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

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

void PitchCorrect::OnNumberOfChannelsChanged(std::size_t channels) {
    engine_.SetChannels(static_cast<long>(channels));
    infos_[Engine::kReferenceChannel]->SetHiBound(static_cast<float>(channels));
}

} // namespace kwc::components
