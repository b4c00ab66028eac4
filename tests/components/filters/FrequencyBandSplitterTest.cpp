// The Frequency Band Splitter as the host drives it: every preset's bands add
// back up to the input, a tone lands in its own band only, each band is the
// selection's length and lines up with it, the top band reaches Nyquist, and
// runs that cannot be done whole (too few writers, no band, odd sizes and
// edges) end cleanly. All bands read one reader at once.
#include "components/filters/FrequencyBandSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "library/Library.h"
#include "zormediatypes/ChannelLayout.h"
#include "support/Deadline.h"
#include "support/OfflineFakes.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::Bander;
using kwc::components::FrequencyBandSplitter;
using SplitterPtr = boost::intrusive_ptr<FrequencyBandSplitter>;
using Channels = std::vector<std::vector<float>>;

// The last of the five factory presets, and the one with five bands.
constexpr int kFiveBandBroadcast = 4;

// A band's writer that keeps everything it is given.
class BandRecorder : public kwc::DefaultOfflineWriter {
public:
    // Blocks are appended in the order they come, since offset says where to start in the given
    // buffers and not where the audio belongs in the band. The lock is needed because the run goes
    // on while the test waits. Returning count says that everything was taken.
    std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                          std::int32_t count) override {
        std::lock_guard lock(mutex_);
        if (channels_.size() < static_cast<std::size_t>(channels)) channels_.resize(static_cast<std::size_t>(channels));
        for (std::int32_t c = 0; c < channels; ++c)
            channels_[static_cast<std::size_t>(c)].insert(channels_[static_cast<std::size_t>(c)].end(),
                                                          buffers[c] + offset, buffers[c] + offset + count);
        return count;
    }
    // Once set, the flag stays set when the writer is closed, so a test can tell after the run
    // whether the writer was ever opened.
    void SetOpenToWrite(bool open) override {
        std::lock_guard lock(mutex_);
        opened_ = opened_ || open;
    }
    // Returns a copy made under the lock, so the caller can look through it without holding up the
    // run.
    Channels Taken() const {
        std::lock_guard lock(mutex_);
        return channels_;
    }
    bool EverOpened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    Channels channels_;
    bool opened_ = false;
};
using RecorderPtr = boost::intrusive_ptr<BandRecorder>;

class FrequencyBandSplitterTest : public ::testing::Test {
protected:
    // The library is started and stopped around every test. The splitters are locals of the test
    // body, so those pointers are gone before TearDown runs.
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};

SplitterPtr Prepared(float rate, int channels = 2) {
    SplitterPtr s(new FrequencyBandSplitter);
    s->SetSampleRate(rate);
    const auto layout = zormediatypes::CreateChannelLayout(channels);
    s->RequestIOConfiguration({layout}, {layout});
    return s;
}

// Converts through the parameter's own description, so tests can write hertz or taps. A test that
// wants a value outside the range must set the normalized one directly.
void SetReal(FrequencyBandSplitter& s, int index, float real) {
    s.SetParameterAutomated(index, s.GetParameterInfo(index)->ToNormalized(real));
}

// Bands (lower, upper) in hertz, switched on, the rest off.
void SetBands(FrequencyBandSplitter& s, const std::vector<std::pair<float, float>>& bands) {
    // Each band has three parameters in a row: Hold, lower edge and upper edge. Band b is
    // therefore reached by adding 3 * b to the index of the first band's. Bands beyond the list
    // are switched off and keep their old edges.
    for (int b = 0; b < FrequencyBandSplitter::kBands; ++b) {
        const bool on = b < static_cast<int>(bands.size());
        s.SetParameterAutomated(FrequencyBandSplitter::kHold + 3 * b, on ? 1.0f : 0.0f);
        if (!on) continue;
        SetReal(s, FrequencyBandSplitter::kLowerEdge + 3 * b, bands[static_cast<std::size_t>(b)].first);
        SetReal(s, FrequencyBandSplitter::kUpperEdge + 3 * b, bands[static_cast<std::size_t>(b)].second);
    }
}

struct BandRun {
    bool started = false;
    std::vector<RecorderPtr> writers;
};

// The host's road: names, one writer each, the reader, Resume, the run.
BandRun Start(FrequencyBandSplitter& s, const kwc::OfflineReaderPtr& reader, std::int64_t start, std::int64_t frames,
          int missingWriters = 0) {
    // The selection is set before the names are asked for, and there is one name for each band
    // that is on. Writers and reader must be in place before Resume and OfflineRun. The returned
    // run holds its own references to the recorders, so their audio can be read afterwards.
    s.SetSelectionLeft(static_cast<double>(start));
    s.SetCurrentDuration(static_cast<double>(frames));
    std::vector<kwc::UTF16String> names;
    s.GetBandNames(names);
    BandRun run;
    std::vector<kwc::DefaultOfflineWriterPtr> writers;
    // The number to leave out is added on the left because names.size() is unsigned: subtracting
    // more than it holds would wrap to a huge count.
    for (std::size_t i = 0; i + static_cast<std::size_t>(missingWriters) < names.size(); ++i) {
        run.writers.push_back(new BandRecorder);
        writers.push_back(run.writers.back());
    }
    s.SetOfflineWriter(writers);
    s.SetOfflineReader(reader);
    s.Resume();
    run.started = s.OfflineRun(start, frames);
    return run;
}

// Asks about every band, also those switched off, which must count as finished or the wait in
// Split would run to its deadline.
bool AllFinished(FrequencyBandSplitter& s) {
    for (int k = 0; k < FrequencyBandSplitter::kBands; ++k)
        if (!s.OfflineProcessFinished(k)) return false;
    return true;
}

// Every band's output of a whole run over `input`.
std::vector<Channels> Split(FrequencyBandSplitter& s, const Channels& input) {
    const BandRun run = Start(s, new kwctest::SignalReader(input), 0, static_cast<std::int64_t>(input[0].size()));
    // These are EXPECT and not ASSERT because ASSERT can only be used in a function that returns
    // nothing. Suspend comes before the recorders are read, so nothing is still writing to them.
    // The bands come back in the order of their names.
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(kwctest::WaitUntil([&] { return AllFinished(s); }));
    s.Suspend();
    std::vector<Channels> bands;
    for (const RecorderPtr& w : run.writers) bands.push_back(w->Taken());
    return bands;
}

TEST_F(FrequencyBandSplitterTest, EveryPresetsBandsAddUpToTheInput) {
    for (int preset = 0; preset < 5; ++preset) {
        SplitterPtr s = Prepared(48000.0f);
        s->SetFactoryPreset(preset);
        const std::vector<float> noise = kwctest::WhiteNoise(48000, 0.5f, 7);
        // The two channels carry different signals, so a band that swapped or mixed them would not
        // add up to the input.
        const std::vector<Channels> bands = Split(*s, {noise, kwctest::Sine(440.0, 48000, noise.size(), 0.5f)});
        const std::size_t expected[] = {2, 3, 4, 4, 5};
        ASSERT_EQ(bands.size(), expected[preset]) << "preset " << preset;
        for (std::size_t c = 0; c < 2; ++c) {
            std::vector<float> sum(noise.size(), 0.0f);
            for (const Channels& band : bands) {
                ASSERT_EQ(band[c].size(), noise.size());
                for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += band[c][i];
            }
            const std::vector<float> in = c == 0 ? noise : kwctest::Sine(440.0, 48000, noise.size(), 0.5f);
            std::vector<float> error(sum.size());
            for (std::size_t i = 0; i < sum.size(); ++i) error[i] = sum[i] - in[i];
            // -60 dB means that the error is at most a thousandth of the input's level. The whole
            // selection is compared, including its first and last samples, where the filters reach
            // past the ends.
            EXPECT_LT(kwctest::ToDecibels(kwctest::Rms(error) / kwctest::Rms(in)), -60.0)
                << "preset " << preset << ", channel " << c;
        }
    }
}

TEST_F(FrequencyBandSplitterTest, AToneLandsInItsOwnBandOnly) {
    SplitterPtr s = Prepared(48000.0f, 1);
    s->SetFactoryPreset(kFiveBandBroadcast); // 0, 40, 120, 3200, 7500 Hz, Nyquist
    SetReal(*s, FrequencyBandSplitter::kMaxFIRSize, 4096.0f);
    // At least 2 * 48000 / 4096 = 23.4 Hz from every edge.
    const double tones[] = {15.0, 80.0, 1000.0, 5000.0, 15000.0};
    for (int band = 0; band < 5; ++band) {
        SCOPED_TRACE(std::to_string(tones[band]) + " Hz");
        // Three seconds of tone are split and only the middle second is measured, away from the
        // start and the end. One second holds a whole number of cycles of each tone.
        const std::vector<float> in = kwctest::Sine(tones[band], 48000, 3 * 48000, 0.5f);
        const std::vector<Channels> out = Split(*s, {in});
        ASSERT_EQ(out.size(), 5u);
        for (int b = 0; b < 5; ++b) {
            const double db = kwctest::ToneGainDb(in, out[static_cast<std::size_t>(b)][0], tones[band], 48000, 48000,
                                                  48000);
            if (b == band)
                EXPECT_NEAR(db, 0.0, 0.1) << "band " << b;
            else
                EXPECT_LT(db, -40.0) << "band " << b;
        }
    }
}

TEST_F(FrequencyBandSplitterTest, EachBandIsTheSelectionsLengthAndLinesUpWithIt) {
    SplitterPtr s = Prepared(48000.0f, 1);
    s->SetFactoryPreset(1);
    // The sizes are the usual 320, an odd one that is cut to 320, a long filter and the shortest,
    // two taps.
    for (float taps : {320.0f, 321.0f, 4096.0f, 2.0f}) {
        SetReal(*s, FrequencyBandSplitter::kMaxFIRSize, taps);
        // Selections longer and shorter than half the filter, and across blocks.
        for (std::size_t frames : {std::size_t{20000}, std::size_t{100}, std::size_t{8193}}) {
            SCOPED_TRACE(std::to_string(taps) + " taps, " + std::to_string(frames) + " frames");
            // The impulse sits in the middle. With 4096 taps half the filter is 2048 samples, far
            // longer than the selection of 100. With 8193 frames the second block is a single
            // frame, as a block holds 8192.
            const std::size_t at = frames / 2;
            const std::vector<Channels> out = Split(*s, {kwctest::Impulse(frames, at)});
            ASSERT_EQ(out.size(), 3u);
            std::vector<float> sum(frames, 0.0f);
            for (const Channels& band : out) {
                ASSERT_EQ(band[0].size(), frames);
                for (std::size_t i = 0; i < frames; ++i) sum[i] += band[0][i];
            }
            // The peak must stay where the impulse was, so each band has to make up for its
            // filter's delay. Bands shifted against each other would also spoil the height of 1.
            EXPECT_EQ(kwctest::PeakIndex(sum), at);
            EXPECT_NEAR(sum[at], 1.0f, 1e-4f);
        }
    }
    // The loop ended with a size of 2, so that is what the band still has. An odd 321 then comes
    // down to 320.
    EXPECT_EQ(s->Band(0).Taps(), 2);
    SetReal(*s, FrequencyBandSplitter::kMaxFIRSize, 321.0f);
    EXPECT_EQ(s->Band(0).Taps(), 320);
}

TEST_F(FrequencyBandSplitterTest, ABandReadsTheSelectionAndNothingBeyondIt) {
    SplitterPtr s = Prepared(48000.0f, 1);
    s->SetFactoryPreset(0);
    // This reader keeps a list of its reads, which shows what the bands asked for and not only
    // what they wrote.
    boost::intrusive_ptr<kwctest::RampReader> reader(new kwctest::RampReader);
    const BandRun run = Start(*s, reader, 5000, 10000);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(kwctest::WaitUntil([&] { return AllFinished(*s); }));
    s->Suspend();
    // Two bands read [5000, 15000) each, in blocks of at most 8192 frames.
    std::int64_t read = 0, lowest = 1 << 30, highest = 0;
    for (const auto& r : reader->Reads()) {
        read += r.count;
        lowest = std::min(lowest, r.position);
        highest = std::max(highest, r.position + r.count);
        EXPECT_LE(r.count, Bander::kBlockSize);
    }
    // Each band reads 8192 and then 1808 frames, or smaller pieces with the same sum, so the two
    // come to 20000. The filters need samples from before 5000 and after 15000, but must not ask
    // the reader for them.
    EXPECT_EQ(read, 2 * 10000);
    EXPECT_EQ(lowest, 5000);
    EXPECT_EQ(highest, 15000);
    for (const RecorderPtr& w : run.writers) EXPECT_EQ(w->Taken()[0].size(), 10000u);
}

TEST_F(FrequencyBandSplitterTest, TooFewWritersStartNothing) {
    SplitterPtr s = Prepared(48000.0f);
    s->SetFactoryPreset(kFiveBandBroadcast);
    // Four writers are given for five bands. The run must be refused as a whole: no writer is
    // opened, not even for the four bands that have one, and nothing is left to wait for.
    const BandRun run = Start(*s, new kwctest::SignalReader({kwctest::WhiteNoise(4800)}), 0, 4800, 1);
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(AllFinished(*s));
    EXPECT_TRUE(s->OfflineProcessFinished());
    for (const RecorderPtr& w : run.writers) EXPECT_FALSE(w->EverOpened());
}

TEST_F(FrequencyBandSplitterTest, SuspendStopsEveryBand) {
    SplitterPtr s = Prepared(48000.0f);
    s->SetFactoryPreset(kFiveBandBroadcast);
    // Ten minutes of audio are 28.8 million frames, enough for Suspend to arrive while the bands
    // are still at work.
    const std::int64_t frames = 48000LL * 600;
    const BandRun run = Start(*s, new kwctest::RampReader, 0, frames);
    ASSERT_TRUE(run.started);
    s->Suspend();
    // There is no waiting here: when Suspend returns, every band must already have stopped. A band
    // stopped before its first block has no channels at all, so the size is read only if there are
    // some.
    EXPECT_TRUE(AllFinished(*s));
    EXPECT_TRUE(s->OfflineProcessFinished());
    for (const RecorderPtr& w : run.writers) {
        const Channels taken = w->Taken();
        EXPECT_LT(taken.empty() ? 0 : static_cast<std::int64_t>(taken[0].size()), frames);
    }
}

TEST_F(FrequencyBandSplitterTest, EightBandsReadOneReaderAtOnce) {
    SplitterPtr s = Prepared(48000.0f, 2);
    std::vector<std::pair<float, float>> bands;
    // Nine edges make eight bands, each starting where the one below ends, from 0 Hz to Nyquist.
    // Without gaps or overlaps the bands must add up to the input again.
    const float edges[] = {0, 100, 300, 700, 1500, 3000, 6000, 12000, 24000};
    for (int b = 0; b < 8; ++b) bands.push_back({edges[b], edges[b + 1]});
    SetBands(*s, bands);
    const std::vector<float> noise = kwctest::WhiteNoise(30000, 0.5f, 3);
    const std::vector<Channels> out = Split(*s, {noise, noise});
    ASSERT_EQ(out.size(), 8u);
    std::vector<float> sum(noise.size(), 0.0f);
    for (const Channels& band : out) {
        // Only the second channel is added up; it carries the same noise as the first.
        ASSERT_EQ(band[1].size(), noise.size());
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += band[1][i];
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] -= noise[i];
    EXPECT_LT(kwctest::ToDecibels(kwctest::Rms(sum) / kwctest::Rms(noise)), -60.0);
}

TEST_F(FrequencyBandSplitterTest, BandNamesFollowTheEdgesAndTheTopBandReachesNyquist) {
    auto names = [](FrequencyBandSplitter& s) {
        std::vector<kwc::UTF16String> list;
        s.GetBandNames(list);
        std::vector<std::string> texts;
        for (const auto& n : list) texts.push_back(zorcore::ToUTF8(n));
        return texts;
    };
    SplitterPtr high = Prepared(192000.0f);
    high->SetFactoryPreset(0);
    EXPECT_EQ(names(*high), (std::vector<std::string>{"(0Hz - 2000Hz)", "(2000Hz - 96000Hz)"}));

    // A preset's top band stores 96 kHz; at 44.1 kHz it reaches Nyquist too.
    SplitterPtr set = Prepared(44100.0f);
    set->SetFactoryPreset(0);
    EXPECT_EQ(names(*set), (std::vector<std::string>{"(0Hz - 2000Hz)", "(2000Hz - 22050Hz)"}));

    // Loaded as settings, the top edge moves to Nyquist and the bands below
    // end at least 1 Hz under the one above.
    SplitterPtr loaded = Prepared(44100.0f);
    // The values go in between StartLoadingSettings and FinishLoadingSettings, the way stored
    // settings are loaded, and not through SetFactoryPreset as above.
    loaded->StartLoadingSettings();
    const auto& row = kwc::components::kFrequencyBandSplitterPresets[2].values;
    for (int i = 0; i < FrequencyBandSplitter::kParameterCount; ++i) loaded->SetParameter(i, row[static_cast<std::size_t>(i)]);
    loaded->FinishLoadingSettings(true);
    // Adding 9 to the index gives the fourth band. The edge is stored as a fraction of 96 kHz, and
    // 22050 / 96000 is 0.2296875.
    EXPECT_FLOAT_EQ(loaded->GetParameter(FrequencyBandSplitter::kUpperEdge + 9), 0.2296875f);
    EXPECT_EQ(names(*loaded), (std::vector<std::string>{"(0Hz - 120Hz)", "(120Hz - 3200Hz)", "(3200Hz - 7900Hz)",
                                                         "(7900Hz - 22050Hz)"}));

    // Hold exactly 1 is on; 0.999 is off.
    SplitterPtr hold = Prepared(48000.0f);
    SetBands(*hold, {{0, 500}, {500, 1000}});
    // Adding 3 to the index gives the second band's Hold, so only the first band keeps a name.
    // Band 5 was never on and must count as finished.
    hold->SetParameterAutomated(FrequencyBandSplitter::kHold + 3, 0.999f);
    EXPECT_EQ(names(*hold).size(), 1u);
    EXPECT_TRUE(hold->OfflineProcessFinished(5));
}

TEST_F(FrequencyBandSplitterTest, OddSizesAndEdgesStillGiveWholeBands) {
    struct Odd {
        const char* what;
        float firNormalized;
        std::vector<std::pair<float, float>> bands;
    };
    // The sizes of -1 and 2 are normalized values outside 0 to 1. The edges go past the 24 kHz
    // Nyquist, and one band has its lower edge above its upper one.
    const std::vector<Odd> cases = {
        {"FIR size below its range", -1.0f, {{0, 1000}, {1000, 24000}}},
        {"FIR size above its range", 2.0f, {{0, 1000}, {1000, 24000}}},
        {"edges above Nyquist", 0.1f, {{30000, 40000}, {0, 96000}}},
        {"crossing edges", 0.1f, {{5000, 100}, {50, 20000}}},
    };
    for (const Odd& c : cases) {
        SCOPED_TRACE(c.what);
        SplitterPtr s = Prepared(48000.0f, 1);
        SetBands(*s, c.bands);
        s->SetParameterAutomated(FrequencyBandSplitter::kMaxFIRSize, c.firNormalized);
        const std::vector<Channels> out = Split(*s, {kwctest::WhiteNoise(9000, 0.5f)});
        // What such a band should sound like is left open. It must still exist, have the full
        // length, hold only finite samples and stay below a peak of 2 for noise made with 0.5.
        ASSERT_EQ(out.size(), c.bands.size());
        for (const Channels& band : out) {
            ASSERT_EQ(band[0].size(), 9000u);
            EXPECT_TRUE(kwctest::AllFinite(band[0]));
            EXPECT_LT(kwctest::Peak(band[0]), 2.0);
        }
    }
    // No band at all: the run starts nothing and is over at once.
    SplitterPtr none = Prepared(48000.0f);
    SetBands(*none, {});
    const BandRun run = Start(*none, new kwctest::SignalReader({kwctest::WhiteNoise(100)}), 0, 100);
    // No bands need no writers, so this counts as a start, unlike the run that was given too few
    // writers.
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.writers.empty());
    EXPECT_TRUE(AllFinished(*none));
    EXPECT_TRUE(none->OfflineProcessFinished());
}

TEST_F(FrequencyBandSplitterTest, DescribesTwentyFiveParameters) {
    SplitterPtr s = Prepared(48000.0f);
    // Eight bands of three parameters make 24, and the filter size is the last, at index 24. The
    // eighth band's edges are at 1 + 3 * 7 = 22 and at 23.
    ASSERT_EQ(s->GetParameterCount(), 25);
    EXPECT_EQ(zorcore::ToUTF8(s->GetParameterInfo(0)->GetName()), "Hold1ButtonID");
    EXPECT_EQ(zorcore::ToUTF8(s->GetParameterInfo(22)->GetName()), "Band8_min");
    EXPECT_EQ(zorcore::ToUTF8(s->GetParameterInfo(23)->GetName()), "Band8_max");
    EXPECT_EQ(zorcore::ToUTF8(s->GetParameterInfo(24)->GetName()), "Max FIR Filter Size:");
    s->SetFactoryPreset(0);
    // The text shows the real value with two decimals, not the normalized one that GetParameter
    // returns.
    EXPECT_EQ(zorcore::ToUTF8(s->GetParameterString(2)), "2000.00");
    EXPECT_EQ(zorcore::ToUTF8(s->GetParameterString(24)), "320.00");
    // The first index past each end. Writing there changes nothing, and reading gives no
    // description, 0 and an empty text.
    for (int index : {25, -1}) {
        s->SetParameter(index, 0.5f);
        EXPECT_FALSE(s->GetParameterInfo(index));
        EXPECT_EQ(s->GetParameter(index), 0.0f);
        EXPECT_TRUE(s->GetParameterString(index).empty());
    }
}

} // namespace
