// "IntraClip.Setup" and "IntraClip.Debug" from the console: the replies for
// valid and invalid arguments, what reaches the leveller's tuning set, and
// that a refused line changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "dsp/dynamics/IntraClipParam.h"
#include "library/ConsoleCommands.h"
#include "zorcore/Console.h"

namespace {

using dsp::intraclip::IntraClipParam;
using kwc::UTF16String;
using zorcore::console::CommandRegistry;
using zorcore::console::UTF16StringOutputStream;

// Each test sends a line through the command registry and checks two results: the exact reply
// text, and the global tuning set read back afterwards. The fixture snapshots that set before a
// test and restores it after, so saved_ serves both as the restore point and as the reference a
// refused line is compared with. Accepted lines are checked for the values they store, refused
// ones for the complete help text.
UTF16String U(const std::string& text) { return kwc::AsciiToUTF16String(text.c_str()); }

// Twenty-eight numbers in the order the help names them. Bad lines are cut from this text, so " 10
// 50 2 " and " 10 500 " have to stay in it: replace throws when find has no match.
constexpr const char* kExample =
    "-12 10 35 -10 -40 15 -60 -50 10 500 1000 8000 15 1.5 10 1000 250 10 50 2 -200 10 250 -6 5 100 -1.0 15";

// Compared whole with the reply, so a change to wording, blanks or line ends in the command's help
// has to be repeated here.
const std::string kSetupHelp =
    "IntraClip.Setup RefLevel MaxGain MaxGainDelta PeakMax PeakMin BodyDynamic MinRMSNoise MaxRMSNoise "
    "CompAttackTime CompReleaseTime PeakSmoothAttackTime PeakSmoothReleaseTime ...\r\n"
    "NoiseThresholdOffset NoiseGateRatio NoiseGateAttack NoiseGateRelease NoiseGateHoldTime NumRMSBuckets "
    "RMSWindowTime SelBucketIndex DelayCompensationTime...\r\n"
    "FinCompAttack FinCompRelease FinCompThresh FinLimLookAhead FinLimRelease FinLimCeil "
    "ProcessingBlockActiveBitField\r\n"
    "ProcessingBlockActiveBitField: 1=IntraClipCompressor 2=FinalizeCompressor 4=FinalizeLimiter 8=NoiseGate\r\n"
    "Example: IntraClip.Setup -12 10 35 -10 -40 15 -60 -50 10 500 1000 8000 15 1.5 10 1000 250 10 50 2 -200 10 "
    "250 -6 5 100 -1.0 15\r\n";

const std::string kDebugHelp =
    "0=(Default) Normal Processing 1=(Control curve in right channel) 1=ShowIntraClipGainCurve "
    "2=ShowFinalizeCompressorGainCurve\r\n"
    "3=ShowFinalizeLimiterGainCurve 4=ShowMaxGainCurve 5=ShowNoiseGateGainCurve 6=Noisefloor Estimate\r\n";

IntraClipParam Global() {
    IntraClipParam p;
    dsp::intraclip::GetGlobalParam(p);
    return p;
}

class IntraClipCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test, so registering the same commands again in one process has to be
        // harmless.
        kwc::RegisterConsoleCommands();
        saved_ = Global();
    }
    void TearDown() override { dsp::intraclip::SetGlobalParam(saved_); }

    // ExecuteLine has to return true for refused arguments too; refusal shows in the reply text,
    // not in the result.
    static UTF16String Run(const std::string& line) {
        UTF16StringOutputStream out;
        EXPECT_TRUE(CommandRegistry::ExecuteLine(U(line), out)) << line;
        return out.Text();
    }

    IntraClipParam saved_;
};

TEST_F(IntraClipCommands, SetupStoresTheExampleForTheNextRun) {
    EXPECT_EQ(Run(std::string("IntraClip.Setup ") + kExample), U("Parameter changed for next run.\r\n"));
    // The fields are picked from along the whole line, so a shifted argument shows up: 8000 is the
    // twelfth number and has to land in PeakSmoothReleaseTime.
    const IntraClipParam p = Global();
    EXPECT_EQ(p.RefLevel, -12.0f);
    EXPECT_EQ(p.MaxGain, 10.0f);
    EXPECT_EQ(p.PeakSmoothReleaseTime, 8000.0f);
    EXPECT_EQ(p.NoiseGateRatio, 1.5f);
    EXPECT_EQ(p.NumRMSBuckets, 10);
    EXPECT_EQ(p.RMSWindowTime, 50.0f);
    EXPECT_EQ(p.SelBucketIndex, 2);
    EXPECT_EQ(p.DelayCompensationTime, -200.0f);
    EXPECT_EQ(p.FinLimCeil, -1.0f);
    EXPECT_EQ(p.ProcessingBlockActiveBitField, 15);
    EXPECT_EQ(p.DebugMode, saved_.DebugMode) << "a field Setup does not write";

    // Whole-number fields take the value truncated toward zero.
    std::string truncated = kExample;
    // Rounding would give 8 and 3 here, truncation gives 7 and 2. The index stays below the bucket
    // count, so the line is still accepted.
    truncated.replace(truncated.find(" 10 50 2 "), 9, " 7.9 50 2.7 ");
    EXPECT_EQ(Run("IntraClip.Setup " + truncated), U("Parameter changed for next run.\r\n"));
    EXPECT_EQ(Global().NumRMSBuckets, 7);
    EXPECT_EQ(Global().SelBucketIndex, 2);
}

TEST_F(IntraClipCommands, SetupRefusesWhatIsNotTwentyEightUsableNumbers) {
    const std::string example = kExample;
    // Cutting at the first blank swaps out only -12; cutting at the last leaves 27 numbers, and
    // adding one makes 28 again, so only its value can be at fault.
    const std::string cases[] = {
        "",                                           // no arguments
        example.substr(0, example.rfind(' ')),        // 27 numbers
        example + " 15",                              // 29
        example + "  15",                             // 29, the last after a double blank
        " " + example,                                // a leading blank: the first argument is empty
        "abc" + example.substr(example.find(' ')),    // not a number
        "12abc" + example.substr(example.find(' ')),  // a number followed by something else
        "1e999" + example.substr(example.find(' ')),  // beyond a double
        "1e39" + example.substr(example.find(' ')),   // beyond a float
        example.substr(0, example.rfind(' ')) + " 1e10", // bit field beyond an int
        example.substr(0, example.rfind(' ')) + " 16",   // an unknown bit
        [&] { // SelBucketIndex not below NumRMSBuckets
            // Ten buckets have the indices 0 to 9, so 10 tests the boundary itself.
            std::string s = example;
            s.replace(s.find(" 10 50 2 "), 9, " 10 50 10 ");
            return s;
        }(),
        [&] { // no buckets
            std::string s = example;
            s.replace(s.find(" 10 50 2 "), 9, " 0 50 0 ");
            return s;
        }(),
        [&] { // a negative time
            std::string s = example;
            // The first match is the ninth number, CompAttackTime, which becomes -10.
            s.replace(s.find(" 10 500 "), 8, " -10 500 ");
            return s;
        }(),
    };
    for (const std::string& arguments : cases) {
        EXPECT_EQ(Run("IntraClip.Setup " + arguments), U(kSetupHelp)) << "'" << arguments << "'";
        // The whole set is compared, so fields stored before the bad argument was reached would
        // show.
        EXPECT_TRUE(Global() == saved_) << "'" << arguments << "' changed the tuning set";
    }
    EXPECT_EQ(Run("IntraClip.Setup"), U(kSetupHelp));
}

TEST_F(IntraClipCommands, DebugSwitchesTheControlCurve) {
    struct Case {
        const char* arguments;
        const char* reply;
        int mode;
    };
    // The value is truncated first and then judged: 6.7 becomes 6 and shows a curve, 0.9 becomes 0
    // and does not. Negative modes are stored as given, not raised to 0.
    const Case cases[] = {
        {"3", "Show control curve in right channel\r\n", 3},
        {"1", "Show control curve in right channel\r\n", 1},
        {"6.7", "Show control curve in right channel\r\n", 6},
        {"0", "Normal processing\r\n", 0},
        {"-2", "Normal processing\r\n", -2},
        {"0.9", "Normal processing\r\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string("IntraClip.Debug ") + c.arguments), U(c.reply)) << c.arguments;
        EXPECT_EQ(Global().DebugMode, c.mode) << c.arguments;
    }
    // The last row, 0.9, leaves mode 0 behind; a different last row needs its mode here.
    IntraClipParam expected = saved_;
    expected.DebugMode = 0;
    EXPECT_TRUE(Global() == expected) << "only DebugMode changes";
}

TEST_F(IntraClipCommands, DebugRefusesAnythingButOneUsableNumber) {
    // 7 is just past the highest mode. The huge values, nan and inf have to be caught before the
    // conversion to int, which is undefined for them.
    for (const char* arguments : {"", "1 2", "1  2", " 1", "x", "3x", "7", "1e10", "-1e10", "nan", "inf"}) {
        EXPECT_EQ(Run(std::string("IntraClip.Debug ") + arguments), U(kDebugHelp)) << "'" << arguments << "'";
        EXPECT_TRUE(Global() == saved_) << "'" << arguments << "'";
    }
    EXPECT_EQ(Run("IntraClip.Debug"), U(kDebugHelp));
}

} // namespace
