// The host base behaviour that components rely on: stored values, automation,
// settings dispatch, loading state, pass-through processing and buses.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "zoraudiofilterhost/AudioFilter.h"
#include "zoraudiofilterhost/Registry.h"

namespace {

using namespace zoraudiofilterhost;
using zorcore::UTF16String;

// Records what the base calls on it.
class RecordingFilter : public AudioFilter {
public:
    explicit RecordingFilter(int parameterCount = 3, bool useChunks = false)
        : AudioFilter(u"test.recording", u"Recording"), parameterCount_(parameterCount), useChunks_(useChunks) {}

    int GetParameterCount() const override { return parameterCount_; }
    void SetParameter(int index, float value) override {
        calls.push_back("SetParameter " + std::to_string(index) + " " + std::to_string(value));
        AudioFilter::SetParameter(index, value);
    }
    int GetNumFactoryPresets() override { return 2; }
    UTF16String GetFactoryPresetName(int index) override {
        return index == 0 ? u"Soft" : index == 1 ? u"Loud" : UTF16String();
    }
    void SetFactoryPreset(int index) override { calls.push_back("SetFactoryPreset " + std::to_string(index)); }
    bool LoadChunkData(const PresetData& preset) override {
        calls.push_back("LoadChunkData " + std::to_string(preset.GetChunkData().size()));
        return true;
    }
    bool LoadCustomData(const PresetData& preset) override {
        calls.push_back(std::string("LoadCustomData ") + (preset.GetCustomDataSection() ? "section" : "none"));
        return true;
    }
    bool DoPresetsUseChunkData() override { return useChunks_; }
    bool SaveChunkData(PresetData& preset) override {
        const std::uint8_t bytes[] = {1, 2, 3, 4};
        preset.SetChunkData(bytes, sizeof bytes);
        calls.push_back("SaveChunkData");
        return true;
    }
    void Changed() { EmitChangedSignal(); }

    std::vector<std::string> calls;

private:
    int parameterCount_;
    bool useChunks_;
};

std::string SetParameterCall(int index, float value) {
    return "SetParameter " + std::to_string(index) + " " + std::to_string(value);
}

PresetData Preset(int type, float version = 1.0f) {
    PresetData preset;
    preset.SetPresetType(type);
    preset.SetVersion(version);
    return preset;
}

TEST(AudioFilter, SettersStoreWhatTheGettersReturn) {
    RecordingFilter f;
    EXPECT_EQ(f.GetComponentID(), u"test.recording");
    EXPECT_EQ(f.GetDisplayName(), u"Recording");
    f.SetSampleRate(48000.0f);
    f.SetBlockSize(512);
    f.SetCurrentOffset(std::int64_t(1) << 40);
    f.SetSelectionLeft(123.5);
    f.SetCurrentDuration(44100.25);
    f.SetParameter(2, 0.75f);
    EXPECT_EQ(f.GetSampleRate(), 48000.0f);
    EXPECT_EQ(f.GetBlockSize(), 512);
    EXPECT_EQ(f.GetCurrentOffset(), std::int64_t(1) << 40);
    EXPECT_EQ(f.GetSelectionLeft(), 123.5);
    EXPECT_EQ(f.GetCurrentDuration(), 44100.25);
    EXPECT_EQ(f.GetProcessedDuration(), 44100.25);
    EXPECT_EQ(f.GetParameter(2), 0.75f);
    EXPECT_EQ(f.GetParameter(1), 0.0f); // never set
}

TEST(AudioFilter, SetParameterAutomatedEndsInSetParameterAndMarksTheParametersDirty) {
    RecordingFilter f;
    const std::uint64_t before = f.GetParameterDirtyCount();
    const struct {
        int index;
        float value;
    } steps[] = {{0, 0.25f}, {2, 1.0f}, {0, 0.5f}, {-1, 0.125f}, {7, -3.0f}};
    std::uint64_t expectedDirty = before;
    for (const auto& step : steps) {
        f.SetParameterAutomated(step.index, step.value);
        ASSERT_FALSE(f.calls.empty());
        EXPECT_EQ(f.calls.back(), SetParameterCall(step.index, step.value));
        EXPECT_EQ(f.GetParameter(step.index), step.value);
        EXPECT_EQ(f.GetParameterDirtyCount(), ++expectedDirty);
    }
    EXPECT_EQ(f.calls.size(), std::size(steps));
    // A plain SetParameter is no automation.
    f.SetParameter(1, 0.5f);
    EXPECT_EQ(f.GetParameterDirtyCount(), expectedDirty);
}

TEST(AudioFilter, LoadingSettingsIsAFlagBetweenStartAndFinish) {
    RecordingFilter f;
    EXPECT_FALSE(f.IsLoadingSettings());
    f.StartLoadingSettings();
    EXPECT_TRUE(f.IsLoadingSettings());
    f.FinishLoadingSettings(true);
    EXPECT_FALSE(f.IsLoadingSettings());
    // Not a counter: one finish ends any number of starts.
    f.StartLoadingSettings();
    f.StartLoadingSettings();
    f.FinishLoadingSettings(false);
    EXPECT_FALSE(f.IsLoadingSettings());
    f.FinishLoadingSettings(false);
    EXPECT_FALSE(f.IsLoadingSettings());
    // LoadSettings itself does not change it.
    PresetData preset = Preset(kPresetTypeParamList);
    preset.SetParamList({0, 0, 0});
    EXPECT_TRUE(f.LoadSettings(preset));
    EXPECT_FALSE(f.IsLoadingSettings());
}

// LoadSettings by preset type and version.
struct DispatchCase {
    const char* name;
    int type;
    float version;
    std::vector<float> params;
    const char16_t* factoryName;
    bool withSection;
    bool result;
    std::vector<std::string> calls;
};

class LoadSettingsDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(LoadSettingsDispatch, ReachesTheHandlerOfThePresetType) {
    const DispatchCase& c = GetParam();
    RecordingFilter f;
    PresetData preset = Preset(c.type, c.version);
    preset.SetParamList(c.params);
    preset.SetFactoryPresetName(c.factoryName);
    const std::uint8_t chunk[] = {9, 9};
    preset.SetChunkData(chunk, sizeof chunk);
    if (c.withSection) preset.EnsureCustomDataSection().SetFloat("Duration", 2.0f);
    EXPECT_EQ(f.LoadSettings(preset), c.result);
    EXPECT_EQ(f.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, LoadSettingsDispatch,
    testing::Values(
        DispatchCase{"ParamList", kPresetTypeParamList, 1.0f, {0.1f, 0.2f, 0.3f}, u"", false, true,
                     {SetParameterCall(0, 0.1f), SetParameterCall(1, 0.2f), SetParameterCall(2, 0.3f)}},
        DispatchCase{"ParamListTooShort", kPresetTypeParamList, 1.0f, {0.1f, 0.2f}, u"", false, false, {}},
        DispatchCase{"ParamListTooLong", kPresetTypeParamList, 1.0f, {0, 0, 0, 0}, u"", false, false, {}},
        DispatchCase{"Chunk", kPresetTypeChunk, 1.0f, {}, u"", false, true, {"LoadChunkData 2"}},
        DispatchCase{"Factory", kPresetTypeFactory, 1.0f, {}, u"Loud", false, true, {"SetFactoryPreset 1"}},
        DispatchCase{"FactoryUnknownName", kPresetTypeFactory, 1.0f, {}, u"Medium", false, false, {}},
        DispatchCase{"FactoryEmptyName", kPresetTypeFactory, 1.0f, {}, u"", false, false, {}},
        DispatchCase{"Custom", kPresetTypeCustom, 1.0f, {}, u"", true, true, {"LoadCustomData section"}},
        DispatchCase{"CustomWithoutSection", kPresetTypeCustom, 1.0f, {}, u"", false, true, {"LoadCustomData none"}},
        DispatchCase{"UnknownType", 4, 1.0f, {0, 0, 0}, u"", false, false, {}},
        DispatchCase{"NegativeType", -1, 1.0f, {0, 0, 0}, u"", false, false, {}},
        // Another version is refused before any handler runs.
        DispatchCase{"ParamListOtherVersion", kPresetTypeParamList, 2.0f, {0, 0, 0}, u"", false, false, {}},
        DispatchCase{"ChunkOtherVersion", kPresetTypeChunk, 0.0f, {}, u"", false, false, {}},
        DispatchCase{"FactoryOtherVersion", kPresetTypeFactory, 1.5f, {}, u"Soft", false, false, {}},
        DispatchCase{"CustomNaNVersion", kPresetTypeCustom, std::numeric_limits<float>::quiet_NaN(), {}, u"", true,
                     false, {}}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

TEST(AudioFilter, SavedParametersLoadBackIntoAnotherInstance) {
    RecordingFilter source;
    source.SetParameter(0, 0.125f);
    source.SetParameter(1, 1.0f);
    source.SetParameter(2, -7.5f);
    PresetData saved;
    saved.EnsureCustomDataSection().SetBool("Stale", true);
    const std::uint8_t stale[] = {1};
    saved.SetChunkData(stale, 1);
    ASSERT_TRUE(source.SaveSettings(saved));
    // The preset is rewritten, not added to.
    EXPECT_EQ(saved.GetPresetType(), kPresetTypeParamList);
    EXPECT_EQ(saved.GetVersion(), source.GetCurrentPresetVersion());
    EXPECT_EQ(saved.GetParamList(), (std::vector<float>{0.125f, 1.0f, -7.5f}));
    EXPECT_TRUE(saved.GetChunkData().empty());
    EXPECT_EQ(saved.GetCustomDataSection(), nullptr);

    RecordingFilter target;
    ASSERT_TRUE(target.LoadSettings(saved));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(target.GetParameter(i), source.GetParameter(i)) << i;
    ASSERT_TRUE(target.LoadParams(saved));
    EXPECT_EQ(target.calls.size(), 6u);
}

TEST(AudioFilter, ChunkComponentsSaveAChunk) {
    RecordingFilter f(3, true);
    PresetData saved;
    ASSERT_TRUE(f.SaveSettings(saved));
    EXPECT_EQ(saved.GetPresetType(), kPresetTypeChunk);
    EXPECT_EQ(saved.GetChunkData(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(saved.GetParamList().empty());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"SaveChunkData"}));
}

TEST(AudioFilter, AComponentWithoutParametersSavesAndLoadsAnEmptyList) {
    RecordingFilter f(0);
    PresetData saved;
    ASSERT_TRUE(f.SaveSettings(saved));
    EXPECT_TRUE(saved.GetParamList().empty());
    EXPECT_TRUE(f.LoadSettings(saved));
    EXPECT_TRUE(f.calls.empty());
}

// ---------------------------------------------------------------------------
// Default processing passes the audio through.

class PassThrough : public testing::Test {
protected:
    void Configure(int inChannels, int outChannels) {
        f.ClearBusConfiguration();
        f.AddInputBus(AudioFilterBusDescription(u"in", zormediatypes::CreateChannelLayout(inChannels), kMainBus));
        f.AddOutputBus(AudioFilterBusDescription(u"out", zormediatypes::CreateChannelLayout(outChannels), kMainBus));
    }
    static std::vector<float> Ramp(int frames, float start) {
        std::vector<float> v(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) v[static_cast<std::size_t>(i)] = start + 0.01f * i;
        return v;
    }
    RecordingFilter f;
};

TEST_F(PassThrough, CopiesEachInputChannelToItsOutput) {
    Configure(2, 2);
    constexpr int kFrames = 64;
    std::vector<float> left = Ramp(kFrames, 0.0f), right = Ramp(kFrames, -1.0f);
    std::vector<float> outLeft(kFrames, 9.0f), outRight(kFrames, 9.0f);
    float* in[] = {left.data(), right.data()};
    float* out[] = {outLeft.data(), outRight.data()};
    f.Process(in, out, kFrames);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);

    std::fill(outLeft.begin(), outLeft.end(), 9.0f);
    f.ProcessWithMapping(in, out, kFrames, {1, 0});
    EXPECT_EQ(outLeft, left);
}

TEST_F(PassThrough, InPlaceLeavesTheAudioAsItWas) {
    Configure(2, 2);
    std::vector<float> left = Ramp(100, 0.5f), right = Ramp(100, 0.25f);
    const std::vector<float> leftBefore = left, rightBefore = right;
    float* io[] = {left.data(), right.data()};
    f.Process(io, io, 100);
    EXPECT_EQ(left, leftBefore);
    EXPECT_EQ(right, rightBefore);
}

TEST_F(PassThrough, OutputsWithoutAnInputAreSilent) {
    Configure(1, 2);
    std::vector<float> mono = Ramp(16, 1.0f), outLeft(16, 9.0f), outRight(16, 9.0f);
    float* in[] = {mono.data()};
    float* out[] = {outLeft.data(), outRight.data()};
    f.Process(in, out, 16);
    EXPECT_EQ(outLeft, mono);
    EXPECT_EQ(outRight, std::vector<float>(16, 0.0f));
    // No input array at all: silence.
    std::fill(outLeft.begin(), outLeft.end(), 9.0f);
    f.Process(nullptr, out, 16);
    EXPECT_EQ(outLeft, std::vector<float>(16, 0.0f));
}

TEST_F(PassThrough, DegenerateCallsTouchNothing) {
    Configure(2, 2);
    std::vector<float> buffer(8, 3.0f), target(8, 9.0f);
    float* in[] = {buffer.data(), buffer.data()};
    float* out[] = {target.data(), nullptr};
    f.Process(in, out, 0);
    f.Process(in, out, -5);
    f.Process(in, nullptr, 8);
    EXPECT_EQ(target, std::vector<float>(8, 9.0f));
    // A missing output buffer is skipped, the others are written.
    f.Process(in, out, 8);
    EXPECT_EQ(target, buffer);
    // Without buses there is nothing to write.
    f.ClearBusConfiguration();
    std::fill(target.begin(), target.end(), 9.0f);
    f.Process(in, out, 8);
    EXPECT_EQ(target, std::vector<float>(8, 9.0f));
}

// ---------------------------------------------------------------------------
// Buses, channel maps, preset name, signal

TEST(AudioFilter, ChannelCountsComeFromTheFirstMainBus) {
    RecordingFilter f;
    EXPECT_EQ(f.GetNumberOfInputChannels(), 0);
    EXPECT_EQ(f.GetNumberOfOutputChannels(), 0);
    f.AddInputBus(AudioFilterBusDescription::CreateMono(u"Side", kSideChainBus));
    f.AddInputBus(AudioFilterBusDescription::CreateStereo(u"Main", kMainBus));
    f.AddInputBus(AudioFilterBusDescription(u"Second", zormediatypes::CreateChannelLayout(6), kMainBus));
    f.AddOutputBus(AudioFilterBusDescription(u"Out", zormediatypes::CreateChannelLayout(6), kMainBus));
    EXPECT_EQ(f.GetNumberOfInputChannels(), 2);
    EXPECT_EQ(f.GetNumberOfOutputChannels(), 6);

    std::vector<AudioFilterBusDescription> in, out;
    f.GetBusConfiguration(in, out);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].GetName(), u"Side");
    EXPECT_EQ(in[0].GetType(), kSideChainBus);
    EXPECT_EQ(in[1], AudioFilterBusDescription::CreateStereo(u"Main", kMainBus));
    ASSERT_EQ(out.size(), 1u);

    f.ClearBusConfiguration();
    f.AddInputBuses(in);
    f.AddOutputBuses(out);
    EXPECT_EQ(f.GetInputBuses(), in);
    EXPECT_EQ(f.GetOutputBuses(), out);
    f.ClearBusConfiguration();
    EXPECT_TRUE(f.GetInputBuses().empty());
    EXPECT_TRUE(f.GetOutputBuses().empty());
}

TEST(AudioFilter, TheBaseIgnoresProposedConfigurations) {
    RecordingFilter f;
    f.AddInputBus(AudioFilterBusDescription::CreateMono(u"In", kMainBus));
    f.AddOutputBus(AudioFilterBusDescription::CreateStereo(u"Out", kMainBus));
    const auto before = f.GetInputBuses();
    f.RequestIOConfiguration({zormediatypes::CreateStereoChannelLayout()}, {zormediatypes::CreateStereoChannelLayout()});
    f.RequestIOConfiguration({}, {});
    EXPECT_EQ(f.GetInputBuses(), before);
    EXPECT_EQ(f.GetNumberOfOutputChannels(), 2);
}

TEST(AudioFilter, KeepsChannelMapsPresetNameAndFlags) {
    RecordingFilter f;
    f.SetUseChannelMap(true);
    f.SetChannelMap({1, 0}, AudioFilter::kInput);
    f.SetChannelMap({0, 1, 2}, AudioFilter::kOutput);
    EXPECT_TRUE(f.GetUseChannelMap());
    EXPECT_EQ(f.GetChannelMap(AudioFilter::kInput), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(f.GetChannelMap(AudioFilter::kOutput), (std::vector<std::int32_t>{0, 1, 2}));

    f.SetPresetNameAndDirtyState(u"Soft", true);
    UTF16String name;
    bool dirty = false;
    f.GetPresetNameAndDirtyState(name, dirty);
    EXPECT_EQ(name, u"Soft");
    EXPECT_TRUE(dirty);

    f.SetHasHighCPU(true);
    f.SetHasHighLatency(true);
    EXPECT_TRUE(f.GetHasHighCPU());
    EXPECT_TRUE(f.GetHasHighLatency());

    f.Resume();
    EXPECT_TRUE(f.IsActive());
    f.Suspend();
    EXPECT_FALSE(f.IsActive());
}

TEST(AudioFilter, TheChangeSignalReachesEveryConnectedSlot) {
    RecordingFilter f;
    int first = 0, second = 0;
    f.GetChangedSignal().connect([&] { ++first; });
    auto connection = f.GetChangedSignal().connect([&] { ++second; });
    f.Changed();
    connection.disconnect();
    f.Changed();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST(AudioFilter, IndicesWithoutAValueOrDescriptionGiveEmptyAnswers) {
    RecordingFilter f;
    for (const int index : {-1, 0, 3, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_EQ(f.GetParameter(index), 0.0f) << index;
        EXPECT_FALSE(f.GetParameterInfo(index)) << index;
        EXPECT_TRUE(f.GetParameterString(index).empty()) << index;
    }
    std::vector<float> curve = {5.0f};
    EXPECT_EQ(f.GetCurveData(0, 100, curve), 0u);
    EXPECT_EQ(curve, std::vector<float>{5.0f});
    EXPECT_FALSE(f.Clone()); // not a registered type
    EXPECT_FALSE(f.CreateFilterDescriptor());
}

// ---------------------------------------------------------------------------
// PresetData

TEST(PresetData, CopiesAreDeepAndIndependent) {
    PresetData original = Preset(kPresetTypeCustom, 2.0f);
    original.SetParamList({1, 2});
    original.SetFactoryPresetName(u"Name");
    const char bytes[] = "chunk";
    original.SetChunkData(bytes, 5);
    original.EnsureCustomDataSection().SetInt32("Quality", 3);

    PresetData copy = original;
    EXPECT_EQ(copy, original);
    ASSERT_NE(copy.GetCustomDataSection(), nullptr);
    EXPECT_NE(copy.GetCustomDataSection(), original.GetCustomDataSection());
    copy.GetCustomDataSection()->SetInt32("Quality", 4);
    EXPECT_NE(copy, original);

    PresetData assigned;
    assigned.SetDataFromExistingPreset(original);
    EXPECT_EQ(assigned, original);
    assigned = assigned; // self-assignment keeps everything
    EXPECT_EQ(assigned, original);

    assigned.Clear();
    EXPECT_EQ(assigned, PresetData());
    EXPECT_EQ(assigned.GetCustomDataSection(), nullptr);
}

TEST(PresetData, ChunkDataIsCopiedFromTheCallersBytes) {
    PresetData preset;
    std::uint8_t bytes[] = {1, 2, 3};
    preset.SetChunkData(bytes, 3);
    bytes[0] = 7;
    EXPECT_EQ(preset.GetChunkData(), (std::vector<std::uint8_t>{1, 2, 3}));
    preset.SetChunkData(nullptr, 100);
    EXPECT_TRUE(preset.GetChunkData().empty());
    preset.SetChunkData(bytes, 0);
    EXPECT_TRUE(preset.GetChunkData().empty());
}

} // namespace
