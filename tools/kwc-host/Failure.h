#pragma once
// What the host's commands throw when they cannot do what was asked: one line
// for the user, exit status 1; or, for arguments that make no command, the
// line and the usage text, exit status 2.
#include <stdexcept>
#include <string>

namespace kwchost {

struct Failure : std::runtime_error {
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

struct UsageError {
    std::string message;
};

} // namespace kwchost
