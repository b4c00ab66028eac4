// The same torture for every component type that can be created: channel
// counts, sample rates, block sizes, hostile inputs, parameter extremes,
// factory presets, settings round trips, clones and allocation-free Process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ConformanceFixture.h"
#include "OfflineRender.h"
#include "framework/DefaultOfflineWriter.h"
#include "library/Library.h"
#include "library/ComponentTypes.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::AudioFilterPtr;
using kwc::components::ComponentTypeInfo;
using kwctest::Channels;

constexpr int kChannelCounts[] = {1, 2, 6, 8};
constexpr float kSampleRates[] = {8000.0f, 44100.0f, 48000.0f, 192000.0f};
// 2047 and 2048 lie on either side of the length from which work is spread over the processors, so
// both paths are taken.
constexpr int kBlockSizes[] = {1, 17, 2047, 2048, 65536};

using kwctest::CreatableTypes;
using kwctest::Road;

// kQuietImpulse is left out of kInputs because only the delay tests use it, through
// ExpectDelayedCopy.
enum class Input { kSilence, kImpulse, kNoise, kDC, kQuietImpulse };
constexpr Input kInputs[] = {Input::kSilence, Input::kImpulse, Input::kNoise, Input::kDC};

// A -40 dB impulse a quarter of a second in (at 48 kHz), after any fade-in
// that a component starts with (Echo fades its input in over 100 ms).
constexpr std::size_t kQuietImpulseAt = 12000;
constexpr float kQuietImpulseLevel = 0.01f;

// Makes a single channel; callers replicate it to as many as the component takes. The full-scale
// impulse sits a third of the way in, at frame 2730 of 8192, so there is silence before it and
// room for a response after it.
std::vector<float> MakeInput(Input kind, std::size_t frames) {
    switch (kind) {
    case Input::kSilence: return std::vector<float>(frames, 0.0f);
    case Input::kImpulse: return kwctest::Impulse(frames, frames / 3);
    case Input::kQuietImpulse: return kwctest::Impulse(frames, kQuietImpulseAt, kQuietImpulseLevel);
    case Input::kNoise: return kwctest::WhiteNoise(frames, 1.0f, 7);
    case Input::kDC: return std::vector<float>(frames, 1.0f);
    }
    return {};
}

// Non-finite input: one value as single samples on the first channel, or as a
// run over a block boundary on every channel.
struct Hostile {
    const char* name;
    float value;
    bool run;
};
constexpr Hostile kHostileInputs[] = {
    {"NaN samples", std::numeric_limits<float>::quiet_NaN(), false},
    {"a NaN run", std::numeric_limits<float>::quiet_NaN(), true},
    {"+Inf samples", std::numeric_limits<float>::infinity(), false},
    {"a +Inf run", std::numeric_limits<float>::infinity(), true},
    {"-Inf samples", -std::numeric_limits<float>::infinity(), false},
    {"a -Inf run", -std::numeric_limits<float>::infinity(), true},
};

// Noise on every channel, poisoned as `hostile` says; `silenced` gets the same
// input with every poisoned sample made silent.
Channels Poisoned(const Hostile& hostile, int channels, std::size_t frames, Channels& silenced) {
    // At least one channel is made even for a component without inputs, because the scattered case
    // below writes to channel 0 unconditionally.
    silenced = kwctest::Replicate(kwctest::WhiteNoise(frames, 0.25f, 11), std::max(channels, 1));
    // Copied before anything is poisoned, so the two inputs differ only at the samples that
    // poison() touches.
    Channels poisoned = silenced;
    auto poison = [&](std::size_t channel, std::size_t frame) {
        poisoned[channel][frame] = hostile.value;
        silenced[channel][frame] = 0.0f;
    };
    // With 32768 frames the run covers 16284 to 16583 on every channel and so crosses the
    // 1024-frame block boundary at 16384. The index arithmetic needs at least 400 frames to stay
    // inside the buffer.
    if (hostile.run) {
        for (std::size_t c = 0; c < poisoned.size(); ++c)
            for (std::size_t i = frames / 2 - 100; i < frames / 2 + 200; ++i) poison(c, i);
    } else {
        poison(0, frames / 4); // a lone sample, then one every 97 samples
        // With 32768 frames these go from 16384 up to 24576. As 97 is odd and the blocks are 1024
        // frames long, the poisoned samples fall at shifting places within the blocks.
        for (std::size_t i = frames / 2; i < frames * 3 / 4; i += 97) poison(0, i);
    }
    return poisoned;
}

// The first frame at which two renders differ, or -1.
long FirstDifference(const Channels& a, const Channels& b) {
    long first = -1;
    // Only the channels and frames that both renders have are compared. The test is written as
    // "not equal" so that a NaN on either side counts as a difference, and the smallest frame over
    // all channels wins, not the first one met.
    for (std::size_t c = 0; c < std::min(a.size(), b.size()); ++c)
        for (std::size_t i = 0; i < std::min(a[c].size(), b[c].size()); ++i)
            if (!(a[c][i] == b[c][i]) && (first < 0 || static_cast<long>(i) < first)) first = static_cast<long>(i);
    return first;
}

// Components whose default settings do not make their output a delayed copy
// of a quiet input, and why. Every other component must give a quiet impulse
// back, at its level, exactly GetInitialDelay frames later.
const std::map<std::string, const char*> kNotADelayedCopy = {
    {"Chorus", "a mix: by default 70 % of the input, dry, and voices delayed by 30 ms and more"},
    {"ClickPopEliminator", "a click remover: an impulse alone in silence is a click, and it is repaired away"},
    {"AutoClickRemover", "a click remover: a lone impulse is a click, and it is repaired away (with IsProcessing "
                         "off it comes back GetInitialDelay frames late)"},
    {"Bender", "resamples along its curve: a fresh instance's curve stands at the full upward bend"},
    {"Doppler", "a moving source: pitch, timing and level follow its path (by default approaching from 100 m)"},
    {"Delay", "a mix of two copies: by default 25 % (right 35 %) after GetInitialDelay frames, the rest 120 ms "
              "(right 180 ms) later"},
    {"FrequencyBandSplitter", "a band-pass: with one writer, band 0 of the split, by default 0 to 2 kHz"},
    {"Flanger", "time-varying: its defaults mix swept, fed-back taps with the delayed input"},
    {"HissReduction", "a gate: by default every bin below -62 dBFS is lowered by 15.6 dB, and a quiet impulse "
                      "spreads below that in every bin"},
    {"IntraClipComponent", "time-varying: its gain moves the level of speech towards a target"},
    {"Noise", "a generator: the output is the generated noise"},
    {"PitchShift", "a phase vocoder: an impulse comes back centred GetInitialDelay frames late but spread over "
                   "its analysis window"},
    {"ScientificFilter", "a filter: by default a first-order low-pass at 59 Hz"},
    {"StudioReverb", "a reverb: by default 75 % of the input after GetInitialDelay frames, and its reverberation"},
    {"Tones", "a generator: the output is the generated tone"},
    {"FullReverb", "a room: by default 73 % of the input at the room's direct-path delay (a few samples more in "
                   "one channel) after GetInitialDelay frames, with early reflections and the tail"},
};

// The impulse of Input::kQuietImpulse in every channel of `out`, `delay`
// frames late and at its own level within 1 dB.
void ExpectDelayedCopy(const Channels& out, int delay) {
    // A fatal assertion here leaves only this helper; the calling test goes on, for instance to
    // its next rate.
    ASSERT_FALSE(out.empty());
    ASSERT_GE(delay, 0);
    for (std::size_t c = 0; c < out.size(); ++c) {
        // Guards the indexing below: the output must reach past the frame where the impulse is
        // due.
        ASSERT_GT(out[c].size(), kQuietImpulseAt + static_cast<std::size_t>(delay)) << "channel " << c;
        EXPECT_EQ(kwctest::PeakIndex(out[c]), kQuietImpulseAt + static_cast<std::size_t>(delay)) << "channel " << c;
        const double level = std::fabs(out[c][kQuietImpulseAt + static_cast<std::size_t>(delay)]);
        // The small term keeps the logarithm finite when the output is silent there: level 0 gives
        // -600 dB and a plain failure. One dB either way allows levels from about 0.0089 to
        // 0.0112. The absolute value above lets an inverted impulse pass.
        EXPECT_NEAR(20.0 * std::log10(level / kQuietImpulseLevel + 1e-30), 0.0, 1.0) << "channel " << c;
    }
}

// Returns the reason the type is exempt, which the tests print when they skip it, or null when it
// has to give back a delayed copy.
const char* NotADelayedCopy(const ComponentTypeInfo& type) {
    const auto it = kNotADelayedCopy.find(type.className);
    return it == kNotADelayedCopy.end() ? nullptr : it->second;
}

// Fixture for one component type, given as the test parameter. The library is initialized once for
// the whole suite, not per test, while the component instances are made anew for each test.
class Conformance : public ::testing::TestWithParam<const ComponentTypeInfo*> {
public:
    static void SetUpTestSuite() { kwc::Initialize(); }
    static void TearDownTestSuite() { kwc::Terminate(); }
protected:
    void SetUp() override {
        // This instance gets no rate or buses. The offline tests ask it for counts and parameter
        // descriptions and do their rendering on instances of their own. If it cannot be created,
        // the fatal failure keeps the test body from running.
        component_ = kwctest::Create(GetParam()->identifier);
        ASSERT_TRUE(component_);
    }

    // Puts a fresh instance in the host's usual state: rate, buses, resumed.
    AudioFilterPtr Prepared(float rate, int channels, bool* accepted = nullptr) {
        return kwctest::PreparedInstance(*GetParam(), rate, channels, accepted);
    }

    // Asks the instance itself, because one that refused the requested channel count keeps a
    // layout of its own, and the input has to match that.
    int NativeChannels(kwc::AudioFilter& c) const { return c.GetNumberOfInputChannels(); }

    Channels Noise(kwc::AudioFilter& c, std::size_t frames) {
        return kwctest::Replicate(MakeInput(Input::kNoise, frames), NativeChannels(c));
    }

    AudioFilterPtr component_;
};

using RealtimeConformance = Conformance;

// Offline components run whole selections through a reader and a writer.
class OfflineConformance : public Conformance {
protected:
    // Configures a fresh instance and runs it over `frames` of `input`.
    Channels Run(float rate, int channels, std::int64_t frames, Input input,
                 const std::function<void(kwc::AudioFilter&)>& configure = {}, bool* accepted = nullptr) {
        // A new instance for each run, so nothing carries over from one setting to the next.
        // `configure` is called after the rate and buses are set, so a preset or parameter is
        // applied to the layout that will be rendered.
        AudioFilterPtr c = kwctest::Create(GetParam()->identifier);
        c->SetSampleRate(rate);
        const bool ok = kwctest::Configure(*c, channels);
        if (accepted) *accepted = ok;
        if (configure) configure(*c);
        return RunInstance(*c, frames, input);
    }

    Channels RunInstance(kwc::AudioFilter& c, std::int64_t frames, Input input) {
        // A generator gets no source audio, only the number of frames to make. Any other component
        // gets at least one channel.
        return Render(c, c.IsGenerator() ? Channels{}
                                         : kwctest::Replicate(MakeInput(input, static_cast<std::size_t>(frames)),
                                                              std::max(1, c.GetNumberOfInputChannels())),
                      frames);
    }

    // A fresh stereo instance run over `input` (the audio already there, for a
    // generator).
    Channels RunSource(float rate, const Channels& input) {
        AudioFilterPtr c = kwctest::Create(GetParam()->identifier);
        c->SetSampleRate(rate);
        kwctest::Configure(*c, 2);
        // The length is taken from the first channel, so all channels must be equally long. An
        // empty input renders zero frames.
        return Render(*c, input, static_cast<std::int64_t>(input.empty() ? 0 : input[0].size()));
    }

    Channels Render(kwc::AudioFilter& c, const Channels& input, std::int64_t frames) {
        auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(&c);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the early return keeps the null pointer from being used.
        EXPECT_NE(offline, nullptr);
        if (!offline) return {};
        kwchost::AudioBuffer source, output;
        // The buffer holds a whole number of hertz; the rates used in these tests are whole, so
        // the conversion loses nothing.
        source.sampleRate = static_cast<int>(c.GetSampleRate());
        source.channels = input;
        const auto result = kwchost::RenderOffline(*offline, source, frames, source.sampleRate, output);
        // A failed render is recorded but does not stop the test: the caller still gets whatever
        // output there is and applies its own checks to it.
        EXPECT_TRUE(result.ok) << result.error;
        return output.channels;
    }
};

TEST_P(RealtimeConformance, EveryBlockSizeAndInputStaysFinite) {
    // One instance goes through all block sizes and inputs without a reset, so state left by one
    // signal meets the next, and the block length changes while it runs. The last size, 65536, is
    // also far above the 4096 frames the instance was told.
    AudioFilterPtr c = Prepared(48000.0f, 2);
    for (int block : kBlockSizes) {
        for (Input input : kInputs) {
            // At least 4096 frames, so even 1-frame blocks run for a while: 17 gives 4096, as does
            // 2047, where twice the block is only 4094. The largest size is run as a single block.
            const std::size_t frames = block == 65536 ? 65536 : std::max(2 * block, 4096);
            const Channels out =
                kwctest::ProcessBlocks(*c, kwctest::Replicate(MakeInput(input, frames), NativeChannels(*c)), block);
            ASSERT_TRUE(kwctest::AllFinite(out)) << "block " << block << ", input " << int(input);
        }
    }
}

TEST_P(RealtimeConformance, ChannelCountsAndSampleRates) {
    for (int channels : kChannelCounts) {
        for (float rate : kSampleRates) {
            bool accepted = false;
            AudioFilterPtr c = Prepared(rate, channels, &accepted);
            // Other counts may be refused, and are then passed over. Two channels are tested even
            // when refused, on whatever layout the instance has, so that every component is run at
            // each rate.
            if (!accepted && channels != 2) continue; // the buses don't allow it
            for (Input input : {Input::kImpulse, Input::kNoise}) {
                const Channels out = kwctest::ProcessBlocks(
                    *c, kwctest::Replicate(MakeInput(input, 8192), NativeChannels(*c)), 1024);
                ASSERT_TRUE(kwctest::AllFinite(out)) << channels << " channels at " << rate << " Hz";
            }
            // A second configuration change on a running instance.
            kwctest::Configure(*c, 2);
            // There is no Suspend before the change: the instance has just processed audio in its
            // earlier layout and has to take up the new one from there.
            c->Resume();
            ASSERT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*c, Noise(*c, 4096), 512)));
        }
    }
}

TEST_P(RealtimeConformance, ParametersAtTheirExtremesAndBeyond) {
    AudioFilterPtr c = Prepared(48000.0f, 2);
    const int count = c->GetParameterCount();
    // Read before anything is changed, so each parameter can be put back after its turn and the
    // extremes are tried one parameter at a time.
    std::vector<float> defaults;
    for (int i = 0; i < count; ++i) defaults.push_back(c->GetParameter(i));
    for (int i = 0; i < count; ++i) {
        // The two ends of the normalized range, then a value beyond each end. The string is
        // requested as well, only to see that formatting such a value does no harm.
        for (float value : {0.0f, 1.0f, -0.5f, 1.5f}) {
            c->SetParameterAutomated(i, value);
            const Channels out = kwctest::ProcessBlocks(*c, Noise(*c, 4096), 1024);
            ASSERT_TRUE(kwctest::AllFinite(out)) << "parameter " << i << " at " << value;
            (void)c->GetParameterString(i);
        }
        c->SetParameterAutomated(i, defaults[i]);
    }
    // Indices without a parameter are ignored without harm.
    for (int index : {-1, count, count + 100}) {
        // `count` itself is the first index past the end. Such an index must have either no text
        // or no description; the value read for it is not checked.
        c->SetParameter(index, 0.5f);
        (void)c->GetParameter(index);
        EXPECT_TRUE(c->GetParameterString(index).empty() || !c->GetParameterInfo(index));
    }
    // The fixed seed repeats the same sequence of numbers from run to run, so a failing round can
    // be reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 4; ++round) {
        // Here all parameters move together, to reach combinations that the one-at-a-time loop
        // cannot. The instance is not reset between rounds.
        for (int i = 0; i < count; ++i) c->SetParameterAutomated(i, unit(random));
        ASSERT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*c, Noise(*c, 8192), 2048))) << "round " << round;
    }
}

TEST_P(Conformance, FactoryPresetsHaveNamesAndNoneBeyondTheTable) {
    AudioFilterPtr c = Prepared(44100.0f, 2);
    const int presets = c->GetNumFactoryPresets();
    for (int p = 0; p < presets; ++p) EXPECT_FALSE(c->GetFactoryPresetName(p).empty()) << "preset " << p;
    // Valid indices end at presets - 1, so this is the first one beyond the table. For a component
    // without presets it is index 0.
    EXPECT_TRUE(c->GetFactoryPresetName(presets).empty());
    EXPECT_TRUE(c->GetFactoryPresetName(-1).empty());
    // Out-of-range presets are ignored without harm.
    c->SetFactoryPreset(presets);
    c->SetFactoryPreset(-1);
}

TEST_P(RealtimeConformance, EveryFactoryPresetProcesses) {
    // The presets are applied in turn to one running instance, without Suspend or Resume between
    // them, so each also has to cope with the state the previous one left.
    AudioFilterPtr c = Prepared(44100.0f, 2);
    const int presets = c->GetNumFactoryPresets();
    for (int p = 0; p < presets; ++p) {
        c->SetFactoryPreset(p);
        const Channels out = kwctest::ProcessBlocks(*c, Noise(*c, 8192), 4096);
        ASSERT_TRUE(kwctest::AllFinite(out)) << "preset " << p;
    }
}

// Components whose settings load legitimately changes values that a save
// gave it, and why.
const std::map<std::string, const char*> kLoadAdjustsSettings = {
    {"FrequencyBandSplitter", "a load keeps every band edge below Nyquist, so random edges above it come back moved"},
};

TEST_P(Conformance, SettingsSurviveARoundTrip) {
    if (const auto it = kLoadAdjustsSettings.find(GetParam()->className); it != kLoadAdjustsSettings.end())
        GTEST_SKIP() << it->second;
    // Saves from one instance, loads into a fresh one and saves again; the two saves must be equal
    // as a whole, which also covers settings that are not parameters.
    AudioFilterPtr source = Prepared(48000.0f, 2);
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int presets = source->GetNumFactoryPresets();
    // Starting from the last preset moves the source away from its defaults, so settings that a
    // load leaves out can show up as differences in the fresh target.
    if (presets > 1) source->SetFactoryPreset(presets - 1);
    // Parameters that cannot be automated are not randomized, but they are still compared after
    // the load.
    for (int i = 0; i < source->GetParameterCount(); ++i)
        if (auto info = source->GetParameterInfo(i); info && info->CanBeAutomated())
            source->SetParameterAutomated(i, unit(random));

    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveSettings(saved));
    AudioFilterPtr target = Prepared(48000.0f, 2);
    // The load is bracketed by the start and finish calls, and the target is saved and compared
    // only after the finish.
    target->StartLoadingSettings();
    EXPECT_TRUE(target->LoadSettings(saved));
    target->FinishLoadingSettings(true);

    kwc::PresetData again;
    ASSERT_TRUE(target->SaveSettings(again));
    EXPECT_TRUE(saved == again) << "settings changed across a save and load";
    for (int i = 0; i < source->GetParameterCount(); ++i)
        EXPECT_NEAR(source->GetParameter(i), target->GetParameter(i), 1e-6) << "parameter " << i;

    // Settings of another version are refused and change nothing.
    kwc::PresetData foreign = saved;
    // Works on a copy, so only the version differs from data that was accepted a moment ago; a
    // refusal can then have no other cause.
    foreign.SetVersion(saved.GetVersion() + 1000.0f);
    EXPECT_FALSE(target->LoadSettings(foreign));
    kwc::PresetData after;
    target->SaveSettings(after);
    // Compared with the save made just before the refused load, to show that the target was not
    // partly overwritten.
    EXPECT_TRUE(after == again);
}

TEST_P(Conformance, CloneCopiesTheSettings) {
    AudioFilterPtr c = Prepared(48000.0f, 2);
    // Parameters are moved to 0.3 before cloning. A clone that merely came up with its defaults
    // would then be noticed wherever a default is not 0.3.
    for (int i = 0; i < c->GetParameterCount(); ++i)
        if (auto info = c->GetParameterInfo(i); info && info->CanBeAutomated()) c->SetParameterAutomated(i, 0.3f);
    AudioFilterPtr copy = c->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), c.get());
    EXPECT_EQ(copy->GetComponentID(), c->GetComponentID());
    EXPECT_EQ(copy->GetSampleRate(), c->GetSampleRate());
    // Resumed like the original, so that status values (processing active)
    // compare too.
    if (!kwctest::RunsOffline(*copy)) copy->Resume();
    // Resumed like the original, so that status values (processing active,
    // offline components' too) compare as well.
    copy->Resume();
    for (int i = 0; i < c->GetParameterCount(); ++i)
        EXPECT_NEAR(copy->GetParameter(i), c->GetParameter(i), 1e-6) << "parameter " << i;
    // Only components that run block by block are played here; offline ones need a reader and a
    // writer.
    if (!kwctest::RunsOffline(*copy)) {
        EXPECT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*copy, Noise(*copy, 4096), 1024)));
    }
}

TEST_P(RealtimeConformance, ProcessDoesNotAllocateOnceWarm) {
    AudioFilterPtr c = Prepared(48000.0f, 2);
    // The larger of the two counts, so both pointer arrays are long enough. A generator with no
    // inputs and two outputs still gets two valid input pointers.
    const int channels = std::max(c->GetNumberOfInputChannels(), c->GetNumberOfOutputChannels());
    constexpr int kLargest = 4096;
    std::vector<std::vector<float>> in(channels, kwctest::WhiteNoise(kLargest)), out(channels,
                                                                                      std::vector<float>(kLargest));
    std::vector<float*> inPointers, outPointers;
    for (int ch = 0; ch < channels; ++ch) {
        // The pointers stay valid because neither the outer nor the inner vectors are resized
        // after this.
        inPointers.push_back(in[ch].data());
        outPointers.push_back(out[ch].data());
    }
    const int blocks[] = {1, 17, 512, 2047, 2048, kLargest};
    // The warm-up uses exactly the block lengths that are counted later, so buffers grown on first
    // use and the processor pool's own start-up are out of the way by then.
    for (int round = 0; round < 3; ++round)
        for (int n : blocks) c->Process(inPointers.data(), outPointers.data(), n);
    // Process is called directly from here on: ProcessBlocks returns its output in new vectors,
    // and those allocations would be counted as well.
    kwctest::AllocationScope scope;
    for (int round = 0; round < 3; ++round)
        for (int n : blocks) c->Process(inPointers.data(), outPointers.data(), n);
    // The count is read before the assertion could build a message, so a report's own allocations
    // do not enter into it.
    EXPECT_EQ(scope.Count(), 0u) << "Process allocated on the audio thread";
}

TEST_P(RealtimeConformance, ResumeAfterHostileInputGivesCleanOutput) {
    AudioFilterPtr c = Prepared(48000.0f, 2);
    std::vector<float> hostile(4096, 0.0f);
    // Finite but huge values on every seventh sample, with alternating sign: frame 0 is -1e30,
    // frame 7 is +1e30. Squaring one overflows a float to infinity, so filters and level detectors
    // can end up with non-finite state.
    for (std::size_t i = 0; i < hostile.size(); i += 7) hostile[i] = (i % 2) ? 1e30f : -1e30f;
    // This output is not checked. What counts is that Suspend and Resume clear whatever it left
    // behind, so that a second of ordinary noise comes out finite.
    kwctest::ProcessBlocks(*c, kwctest::Replicate(hostile, NativeChannels(*c)), 1024);
    c->Suspend();
    c->Resume();
    const Channels out = kwctest::ProcessBlocks(*c, Noise(*c, 48000), 4096);
    ASSERT_TRUE(kwctest::AllFinite(out));
}

TEST_P(RealtimeConformance, ANonFiniteInputSampleIsSilence) {
    // Whatever a non-finite sample would have done, the output is exactly
    // that of silence in its place: nothing spreads to other frames.
    for (const Hostile& hostile : kHostileInputs) {
        // Two new instances for each case, so that one case cannot affect the next and both
        // renders start from the same state.
        AudioFilterPtr c = Prepared(48000.0f, 2), reference = Prepared(48000.0f, 2);
        Channels silenced;
        const Channels poisoned = Poisoned(hostile, NativeChannels(*c), 32768, silenced);
        const Channels out = kwctest::ProcessBlocks(*c, poisoned, 1024);
        const Channels expected = kwctest::ProcessBlocks(*reference, silenced, 1024);
        EXPECT_TRUE(kwctest::AllFinite(out)) << hostile.name;
        // The comparison has no tolerance, so even a rounding difference fails. Both renders use
        // the same block size, which leaves the poisoned samples as the only difference between
        // them.
        EXPECT_EQ(FirstDifference(out, expected), -1) << hostile.name << " changed the output from that frame on";
    }
}

TEST_P(RealtimeConformance, AQuietImpulseComesOutAfterTheInitialDelay) {
    if (const char* reason = NotADelayedCopy(*GetParam())) GTEST_SKIP() << reason;
    // Rates whose latencies round differently.
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        AudioFilterPtr c = Prepared(rate, 2);
        // Read at the current rate, since a latency fixed in time is a different number of frames
        // at each rate. The impulse stays at frame 12000, which even at 96 kHz is 125 ms in and so
        // past a 100 ms fade-in.
        const int delay = c->GetInitialDelay();
        // Leaves 12000 frames after the place where the impulse is due. A negative delay is
        // clamped only to size the buffer; ExpectDelayedCopy still rejects it.
        const std::size_t frames = kQuietImpulseAt + static_cast<std::size_t>(std::max(delay, 0)) + 12000;
        const Channels out = kwctest::ProcessBlocks(
            *c, kwctest::Replicate(MakeInput(Input::kQuietImpulse, frames), NativeChannels(*c)), 512);
        ExpectDelayedCopy(out, delay);
    }
}

TEST_P(OfflineConformance, AQuietImpulseComesOutAfterTheInitialDelay) {
    if (const char* reason = NotADelayedCopy(*GetParam())) GTEST_SKIP() << reason;
    AudioFilterPtr c = kwctest::Create(GetParam()->identifier);
    c->SetSampleRate(48000.0f);
    kwctest::Configure(*c, 2);
    // The delay is read from the same configured instance that is then rendered, so the two cannot
    // disagree about rate or layout.
    const int delay = c->GetInitialDelay();
    const std::int64_t frames = static_cast<std::int64_t>(kQuietImpulseAt) + std::max(delay, 0) + 12000;
    ExpectDelayedCopy(RunInstance(*c, frames, Input::kQuietImpulse), delay);
}

TEST_P(OfflineConformance, RunsAtEveryChannelCountAndRate) {
    for (int channels : kChannelCounts) {
        for (float rate : kSampleRates) {
            bool accepted = false;
            // An eighth of a second, so the work grows with the rate: 1000 frames at 8 kHz, 5512
            // at 44.1 kHz and 24000 at 192 kHz.
            const std::int64_t frames = static_cast<std::int64_t>(rate / 8);
            const Channels out = Run(rate, channels, frames, Input::kNoise, {}, &accepted);
            // By now the run has been made, and Render has checked that it succeeded; only the
            // checks of the output are left out for a refused count.
            if (!accepted && channels != 2) continue;
            ASSERT_FALSE(out.empty()) << channels << " channels at " << rate << " Hz";
            EXPECT_TRUE(kwctest::AllFinite(out)) << channels << " channels at " << rate << " Hz";
        }
    }
}

TEST_P(OfflineConformance, EveryInputStaysFinite) {
    for (Input input : kInputs) {
        const Channels out = Run(48000.0f, 2, 20000, input);
        EXPECT_TRUE(kwctest::AllFinite(out)) << "input " << int(input);
    }
}

TEST_P(OfflineConformance, ANonFiniteInputSampleIsSilence) {
    for (const Hostile& hostile : kHostileInputs) {
        Channels silenced;
        const Channels poisoned = Poisoned(hostile, std::max(1, component_->GetNumberOfInputChannels()), 32768,
                                           silenced);
        const Channels out = RunSource(48000.0f, poisoned);
        const Channels expected = RunSource(48000.0f, silenced);
        EXPECT_TRUE(kwctest::AllFinite(out)) << hostile.name;
        EXPECT_EQ(FirstDifference(out, expected), -1) << hostile.name << " changed the output from that frame on";
    }
}

TEST_P(OfflineConformance, ParametersAtTheirExtremesAndBeyond) {
    const int count = component_->GetParameterCount();
    for (int i = 0; i < count; ++i) {
        // Values the host does not set (status, or switches such as preview
        // looping that the editor drives itself) are left alone here.
        if (auto info = component_->GetParameterInfo(i); info && !info->CanBeAutomated()) continue;
        for (float value : {0.0f, 1.0f, -0.5f, 1.5f}) {
            // Each value is tried on a new instance made by Run, so unlike in the realtime test
            // there is nothing to restore afterwards.
            const Channels out =
                Run(44100.0f, 2, 4096, Input::kNoise, [&](kwc::AudioFilter& c) { c.SetParameterAutomated(i, value); });
            ASSERT_TRUE(kwctest::AllFinite(out)) << "parameter " << i << " at " << value;
        }
    }
}

TEST_P(OfflineConformance, EveryFactoryPresetRenders) {
    const int presets = component_->GetNumFactoryPresets();
    for (int p = 0; p < presets; ++p) {
        // The preset is set after the channel layout and before rendering, on an instance of its
        // own.
        const Channels out = Run(44100.0f, 2, 8192, Input::kNoise, [&](kwc::AudioFilter& c) { c.SetFactoryPreset(p); });
        ASSERT_FALSE(out.empty()) << "preset " << p;
        EXPECT_TRUE(kwctest::AllFinite(out)) << "preset " << p;
    }
}

TEST_P(OfflineConformance, SuspendEndsARunAtOnce) {
    AudioFilterPtr c = kwctest::Create(GetParam()->identifier);
    auto* offline = dynamic_cast<kwc::AudioOfflineComponent*>(c.get());
    ASSERT_NE(offline, nullptr);
    c->SetSampleRate(48000.0f);
    const std::int64_t frames = 48000LL * 600; // ten minutes: never done before the Suspend
    c->SetSelectionLeft(0);
    // The duration is given in frames, as in PreparedInstance, where two seconds are twice the
    // rate.
    c->SetCurrentDuration(static_cast<double>(frames));
    boost::intrusive_ptr<kwc::DefaultOfflineWriter> writer(new kwc::DefaultOfflineWriter);
    writer->Initialize(c->GetNumberOfOutputChannels(), 4096);
    // The writer has to be in place before the run starts, as the component needs somewhere to
    // deliver its output.
    offline->SetOfflineWriter(writer);
    c->Resume();
    offline->OfflineRun(0, frames);
    c->Suspend();
    // Checked straight after Suspend without waiting, so the run has to be over by the time
    // Suspend returns.
    EXPECT_TRUE(c->OfflineProcessFinished());
    // Detaches the writer from the component before both go out of scope.
    offline->SetOfflineWriter({});
}

using kwctest::TypeName;

// GoogleTest evaluates these lists while registering tests, before any SetUpTestSuite has run, so
// creating a component has to work before the suite calls kwc::Initialize.
INSTANTIATE_TEST_SUITE_P(AllComponents, Conformance, ::testing::ValuesIn(CreatableTypes(Road::kAny)), TypeName);
// RealtimeConformance is only an alias of Conformance, but GoogleTest keeps suites apart by the
// name written in TEST_P, so its tests get this narrower list.
INSTANTIATE_TEST_SUITE_P(AllComponents, RealtimeConformance, ::testing::ValuesIn(CreatableTypes(Road::kRealtime)),
                         TypeName);
INSTANTIATE_TEST_SUITE_P(AllComponents, OfflineConformance, ::testing::ValuesIn(CreatableTypes(Road::kOffline)),
                         TypeName);
// Without this, GoogleTest reports a failure when no offline type can be created and the suite's
// list is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OfflineConformance);

} // namespace
