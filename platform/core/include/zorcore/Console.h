#pragma once
// The host's console: named commands that answer on a UTF-16 stream.
#include <string>
#include <vector>

#include "zorcore/Strings.h"

namespace zorcore::console {

class UTF16OutputStream {
public:
    virtual ~UTF16OutputStream() = default;
    virtual void Write(const char16_t* text, std::size_t length) = 0;
    void Write(const UTF16String& text) { Write(text.data(), text.size()); }
    UTF16OutputStream& operator<<(const UTF16String& text) {
        Write(text);
        return *this;
    }
    UTF16OutputStream& operator<<(const char* ascii) {
        // A null text writes nothing (it has no length to measure).
        if (ascii) Write(AsciiToUTF16(ascii));
        return *this;
    }
};

// Collects everything written into one string.
class UTF16StringOutputStream : public UTF16OutputStream {
public:
    using UTF16OutputStream::Write;
    void Write(const char16_t* text, std::size_t length) override { text_.append(text, length); }
    const UTF16String& Text() const { return text_; }
    void Clear() { text_.clear(); }

private:
    UTF16String text_;
};

class Command {
public:
    Command(const UTF16String& name, const UTF16String& help) : name_(name), help_(help) {}
    virtual ~Command() = default;
    const UTF16String& GetName() const { return name_; }
    const UTF16String& GetHelp() const { return help_; }
    virtual void Execute(const UTF16String& arguments, UTF16OutputStream& out) = 0;

private:
    UTF16String name_;
    UTF16String help_;
};

using CommandFactory = Command* (*)(const UTF16String& name, const UTF16String& help);

class CommandRegistry {
public:
    // Registers (or replaces) the command of that name.
    static void RegisterCommand(const UTF16String& name, const UTF16String& help, CommandFactory factory);
    static void UnregisterCommand(const UTF16String& name);
    static std::vector<UTF16String> Names();
    static UTF16String Help(const UTF16String& name);
    // Splits the line at its first blank into a command name and its argument text,
    // runs the command and answers false when no such command is registered.
    static bool ExecuteLine(const UTF16String& line, UTF16OutputStream& out);
};

} // namespace zorcore::console
