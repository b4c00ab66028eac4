// The host console's command registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "zorcore/Console.h"

namespace {

using namespace zorcore::console;
using zorcore::UTF16String;

// Answers with its name, help and arguments, so that a test sees what the
// registry handed to the factory and to Execute.
class EchoCommand : public Command {
public:
    using Command::Command;
    // Has the signature that the registry takes as a factory. The caller owns the new object.
    static Command* Create(const UTF16String& name, const UTF16String& help) { return new EchoCommand(name, help); }
    void Execute(const UTF16String& arguments, UTF16OutputStream& out) override {
        out << GetName() << "|" << GetHelp() << "|" << arguments << "\r\n";
    }
};

// Its fixed reply differs from what EchoCommand writes, so the output tells which factory the
// registry used.
class ShoutCommand : public Command {
public:
    using Command::Command;
    static Command* Create(const UTF16String& name, const UTF16String& help) { return new ShoutCommand(name, help); }
    void Execute(const UTF16String&, UTF16OutputStream& out) override { out << "SHOUT\r\n"; }
};

// A factory that can be called but yields no command, as opposed to the null factory pointer
// registered as Test.Null.
Command* FailingFactory(const UTF16String&, const UTF16String&) { return nullptr; }

class CommandRegistryTest : public testing::Test {
protected:
    // The registry is global, so every name the tests register has to be listed here. Names a test
    // did not use may be listed too, since unregistering an unknown name does nothing.
    void TearDown() override {
        for (const char16_t* name : {u"Test.Echo", u"Test.Other", u"Test.Failing", u"Test.Null"})
            CommandRegistry::UnregisterCommand(name);
    }
    // Counts instead of searching, so that a name entered twice shows up as 2.
    static std::size_t CountOf(const UTF16String& name) {
        const auto names = CommandRegistry::Names();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
    UTF16StringOutputStream out;
};

TEST_F(CommandRegistryTest, RegisteredCommandsAreListedInOrderWithTheirHelp) {
    // Other commands may be registered already. New ones are appended, so the two below land at
    // the indices before and before + 1.
    const std::size_t before = CommandRegistry::Names().size();
    CommandRegistry::RegisterCommand(u"Test.Echo", u"Test.Echo - answers", &EchoCommand::Create);
    CommandRegistry::RegisterCommand(u"Test.Other", u"Test.Other - shouts", &ShoutCommand::Create);
    const auto names = CommandRegistry::Names();
    ASSERT_EQ(names.size(), before + 2);
    EXPECT_EQ(names[before], u"Test.Echo");
    EXPECT_EQ(names[before + 1], u"Test.Other");
    EXPECT_EQ(CommandRegistry::Help(u"Test.Echo"), u"Test.Echo - answers");
    EXPECT_EQ(CommandRegistry::Help(u"Test.Missing"), u"");
}

TEST_F(CommandRegistryTest, RegisteringANameAgainReplacesItsEntryInPlace) {
    CommandRegistry::RegisterCommand(u"Test.Echo", u"first help", &EchoCommand::Create);
    CommandRegistry::RegisterCommand(u"Test.Other", u"other", &EchoCommand::Create);
    CommandRegistry::RegisterCommand(u"Test.Echo", u"second help", &ShoutCommand::Create);
    EXPECT_EQ(CountOf(u"Test.Echo"), 1u);
    const auto names = CommandRegistry::Names();
    // Had the old entry been removed and a new one appended, Test.Echo would now come after
    // Test.Other.
    EXPECT_LT(std::find(names.begin(), names.end(), u"Test.Echo"), std::find(names.begin(), names.end(), u"Test.Other"));
    EXPECT_EQ(CommandRegistry::Help(u"Test.Echo"), u"second help");
    // The reply shows that the factory was replaced along with the help text.
    ASSERT_TRUE(CommandRegistry::ExecuteLine(u"Test.Echo", out));
    EXPECT_EQ(out.Text(), u"SHOUT\r\n");
}

TEST_F(CommandRegistryTest, ExecuteLineSplitsAtTheFirstBlank) {
    CommandRegistry::RegisterCommand(u"Test.Echo", u"help", &EchoCommand::Create);
    struct Case {
        const char16_t* line;
        const char16_t* reply;
    };
    // A line without a blank and a line that ends in its only blank both give empty arguments, so
    // a command cannot tell them apart. Further blanks reach the command untouched, and it has to
    // deal with them itself.
    const Case cases[] = {
        {u"Test.Echo", u"Test.Echo|help|\r\n"},
        {u"Test.Echo 11", u"Test.Echo|help|11\r\n"},
        // Everything after the first blank is the argument text, blanks included.
        {u"Test.Echo  11 12 ", u"Test.Echo|help| 11 12 \r\n"},
        {u"Test.Echo ", u"Test.Echo|help|\r\n"},
    };
    for (const Case& c : cases) {
        // The stream appends, so the reply to the previous line has to go before the whole text is
        // compared.
        out.Clear();
        EXPECT_TRUE(CommandRegistry::ExecuteLine(c.line, out)) << zorcore::ToUTF8(c.line);
        EXPECT_EQ(out.Text(), UTF16String(c.reply)) << zorcore::ToUTF8(c.line);
    }
}

TEST_F(CommandRegistryTest, UnknownOrBrokenCommandsAnswerFalseAndWriteNothing) {
    CommandRegistry::RegisterCommand(u"Test.Echo", u"help", &EchoCommand::Create);
    CommandRegistry::RegisterCommand(u"Test.Failing", u"help", &FailingFactory);
    CommandRegistry::RegisterCommand(u"Test.Null", u"help", nullptr);
    // The name ends at the first blank, so a line that starts with one has an empty name and "
    // Test.Echo" is not found. Names must match in full and in case, which rules out test.echo,
    // Test.Ech and Test.Echo2. The last two are found but yield no command object.
    for (const char16_t* line : {u"", u" ", u" Test.Echo", u"test.echo", u"Test.Ech", u"Test.Echo2 x", u"Test.Failing",
                                 u"Test.Null 1"})
        EXPECT_FALSE(CommandRegistry::ExecuteLine(line, out)) << zorcore::ToUTF8(line);
    // The stream is not cleared inside the loop, so one check covers every line.
    EXPECT_TRUE(out.Text().empty());
}

TEST_F(CommandRegistryTest, UnregisteredCommandsAreGone) {
    CommandRegistry::RegisterCommand(u"Test.Echo", u"help", &EchoCommand::Create);
    CommandRegistry::UnregisterCommand(u"Test.Echo");
    // Removing a name that was never registered is allowed and changes nothing.
    CommandRegistry::UnregisterCommand(u"Test.NeverThere");
    EXPECT_EQ(CountOf(u"Test.Echo"), 0u);
    EXPECT_FALSE(CommandRegistry::ExecuteLine(u"Test.Echo", out));
}

TEST(UTF16OutputStream, WritesWideAndAsciiText) {
    UTF16StringOutputStream out;
    out << UTF16String(u"-\u221e") << " dB" << UTF16String() << "";
    // The array has no terminating zero, so Write must go by the length it is given: 2 of the 3
    // characters are written.
    const char16_t raw[] = {u'a', u'b', u'c'};
    out.Write(raw, 2);
    const char* missing = nullptr;
    // A null pointer adds nothing to the text, whereas a standard stream leaves this case
    // undefined.
    out << missing;
    EXPECT_EQ(out.Text(), u"-\u221e dBab");
}

} // namespace
