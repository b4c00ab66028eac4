#pragma once
// What the host's commands throw when they cannot do what was asked: one line
// for the user, exit status 1.
#include <stdexcept>
#include <string>

namespace kwchost {

struct Failure : std::runtime_error {
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

} // namespace kwchost
