#pragma once

#include <string>
#include <system_error>

namespace engine::platform {

// An operating-system failure: what went wrong in words, and the system's error kind.
struct Error {
    std::error_code code;
    std::string message;

    static Error from_errno(int err, std::string what);
};

} // namespace engine::platform
