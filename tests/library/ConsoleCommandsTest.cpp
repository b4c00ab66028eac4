/*
 * Follows three console commands from their registration during library initialisation to the
 * reply text they print, and checks the stretch preview quality that one of them changes. Tests
 * either build a command and call Execute on it, or send a whole line through
 * CommandRegistry::ExecuteLine, which finds the command by its name. Registry and quality are both
 * global: the fixture puts the quality back after each test, while registered commands stay for
 * the tests that follow.
 */
#include "library/ConsoleCommands.h"

#include <gtest/gtest.h>

#include <memory>

#include "components/amplitude/IntraClipDebugCommand.h"
#include "components/amplitude/IntraClipSetupCommand.h"
#include "library/Library.h"
#include "framework/PreviewQuality.h"
#include "framework/SetTimeStretchPreviewQ.h"

namespace {

using kwc::UTF16String;
using zorcore::console::CommandRegistry;
using zorcore::console::UTF16StringOutputStream;

UTF16String U(const char* text) { return kwc::AsciiToUTF16String(text); }

class ConsoleCommandsTest : public ::testing::Test {
protected:
    // PreviewQualityStartsAt12AndRefusesWhatDoesNotFitAnInt reads the quality before it sets one,
    // so a value left behind by another test would make it fail.
    void TearDown() override { kwc::SetStretchPreviewQuality(kwc::kDefaultStretchPreviewQuality); }

    // Uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value. If the
    // line finds no command, the failure is recorded and the text so far is still returned.
    static UTF16String Run(const char* line) {
        UTF16StringOutputStream out;
        EXPECT_TRUE(CommandRegistry::ExecuteLine(U(line), out)) << line;
        return out.Text();
    }
};

TEST_F(ConsoleCommandsTest, InitialisationRegistersTheThreeCommandsInOrderWithTheirHelp) {
    kwc::Initialize();
    kwc::Terminate(); // the commands stay registered
    const struct {
        const char* name;
        const char* help;
    } expected[] = {
        {"IntraClip.Setup", "IntraClip.Setup - Sets all adjustable parameter"},
        {"IntraClip.Debug", "IntraClip.Debug - Enables displaying of control curve in right stereo channel"},
        {"SetTimeStretchPreviewQ", "SetTimeStretchPreviewQ - Sets time stretch preview Q - 10, 11, or 12"},
    };
    const auto names = CommandRegistry::Names();
    // Positions only have to rise, not to be adjacent, so commands registered in between do no
    // harm. Starting at -1 lets the first name sit at index 0.
    std::ptrdiff_t previous = -1;
    for (const auto& e : expected) {
        const auto it = std::find(names.begin(), names.end(), U(e.name));
        ASSERT_NE(it, names.end()) << e.name;
        EXPECT_GT(it - names.begin(), previous) << e.name;
        previous = it - names.begin();
        EXPECT_EQ(CommandRegistry::Help(U(e.name)), U(e.help));
    }
}

TEST_F(ConsoleCommandsTest, FactoriesCarryNameAndHelp) {
    using Factory = zorcore::console::CommandFactory;
    for (Factory factory : {Factory(&kwc::IntraClip::ConsoleCommands::Setup::Create),
                            Factory(&kwc::IntraClip::ConsoleCommands::Debug::Create),
                            Factory(&kwc::components::SetTimeStretchPreviewQ::Create)}) {
        // The factory hands over a raw pointer that the caller owns, so it goes into a unique_ptr
        // at once.
        std::unique_ptr<zorcore::console::Command> command(factory(U("name"), U("help")));
        ASSERT_TRUE(command);
        EXPECT_EQ(command->GetName(), U("name"));
        EXPECT_EQ(command->GetHelp(), U("help"));
    }
}

struct QualityCase {
    const char* arguments;
    bool accepted;
    int quality; // afterwards
};

// The fraction is dropped, not rounded: 12.9 counts as 12 and is accepted, 9.99 is refused.
// 12.9999999999 would become 13 in single precision, so it gives 12 only if the fraction goes
// before any narrowing to float.
TEST_F(ConsoleCommandsTest, SetTimeStretchPreviewQAcceptsOnly10To12) {
    const QualityCase cases[] = {
        {"10", true, 10},        {"11", true, 11},     {"12", true, 12},      {"12.9", true, 12},
        {"12.9999999999", true, 12},
        {"11abc", true, 11},     // the number is read from the start of the token
        {"11 ", true, 11},       // the trailing blank gives no second token
        {"11  12", true, 11},    // counting stops at the empty token between the blanks
        {"9.99", false, 0},      {"13", false, 0},     {"-11", false, 0},     {"", false, 0},
        {" 11", false, 0},       {"11 12", false, 0},  {"abc", false, 0},     {"1e300", false, 0},
        {"-1e300", false, 0},    {"nan", false, 0},    {"inf", false, 0},
    };
    for (const QualityCase& c : cases) {
        // Set anew for each case, so that a refused command must leave 7 in place and an accepted
        // one cannot pass on the value of the case before.
        kwc::SetStretchPreviewQuality(7); // a value no valid command sets
        UTF16StringOutputStream out;
        kwc::components::SetTimeStretchPreviewQ command(U("SetTimeStretchPreviewQ"), U("help"));
        command.Execute(U(c.arguments), out);
        EXPECT_EQ(out.Text(), U(c.accepted ? "Quality changed.\r\n" : "Invalid quality setting\r\n")) << c.arguments;
        EXPECT_EQ(kwc::GetStretchPreviewQuality(), c.accepted ? c.quality : 7) << c.arguments;
    }
}

TEST_F(ConsoleCommandsTest, SetTimeStretchPreviewQRunsThroughTheConsole) {
    kwc::RegisterConsoleCommands();
    EXPECT_EQ(Run("SetTimeStretchPreviewQ 10"), U("Quality changed.\r\n"));
    EXPECT_EQ(kwc::GetStretchPreviewQuality(), 10);
    // ExecuteLine still answers true here: it tells that a command was found and run, not that the
    // command liked its arguments.
    EXPECT_EQ(Run("SetTimeStretchPreviewQ"), U("Invalid quality setting\r\n"));
    EXPECT_EQ(kwc::GetStretchPreviewQuality(), 10);
}

TEST_F(ConsoleCommandsTest, PreviewQualityStartsAt12AndRefusesWhatDoesNotFitAnInt) {
    EXPECT_EQ(kwc::GetStretchPreviewQuality(), 12);
    kwc::SetStretchPreviewQuality(11.7f);
    EXPECT_EQ(kwc::GetStretchPreviewQuality(), 11);
    // None of these has an int value, and converting such a float to int is undefined in C++, so
    // the setter has to refuse it before the conversion and keep the 11.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
        kwc::SetStretchPreviewQuality(bad);
        EXPECT_EQ(kwc::GetStretchPreviewQuality(), 11) << bad;
    }
}

} // namespace
