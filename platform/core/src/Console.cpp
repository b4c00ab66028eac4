/*
 * Keeps one process-wide list of named commands behind a mutex and runs them from lines of text.
 * Registering a known name replaces its help and factory in place, so names stay unique and keep
 * their registration order. Running a line looks the name up under the lock, then builds and
 * executes the command after releasing it.
 */
#include "zorcore/Console.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace zorcore::console {

namespace {

struct Entry {
    UTF16String name;
    UTF16String help;
    CommandFactory factory;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

Registry& TheRegistry() {
    // Built on first use, so registration also works from static initializers in other source
    // files.
    static Registry registry;
    return registry;
}

} // namespace

void CommandRegistry::RegisterCommand(const UTF16String& name, const UTF16String& help, CommandFactory factory) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.name == name; });
    if (it != r.entries.end()) {
        it->help = help;
        it->factory = factory;
    } else {
        r.entries.push_back({name, help, factory});
    }
}

void CommandRegistry::UnregisterCommand(const UTF16String& name) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const Entry& e) { return e.name == name; });
}

std::vector<UTF16String> CommandRegistry::Names() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<UTF16String> names;
    for (const auto& e : r.entries) names.push_back(e.name);
    return names;
}

UTF16String CommandRegistry::Help(const UTF16String& name) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& e : r.entries)
        if (e.name == name) return e.help;
    return {};
}

bool CommandRegistry::ExecuteLine(const UTF16String& line, UTF16OutputStream& out) {
    // Only the first space splits: "gain  3" gives the name "gain" and the arguments " 3".
    const std::size_t blank = line.find(u' ');
    const UTF16String name = line.substr(0, blank);
    const UTF16String arguments = blank == UTF16String::npos ? UTF16String() : line.substr(blank + 1);
    // Copied out under the lock, because the command runs unlocked and may itself register or
    // remove commands, which would deadlock or invalidate an iterator.
    Entry entry;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.name == name; });
        if (it == r.entries.end() || !it->factory) return false;
        entry = *it;
    }
    std::unique_ptr<Command> command(entry.factory(entry.name, entry.help));
    if (!command) return false;
    command->Execute(arguments, out);
    return true;
}

} // namespace zorcore::console
