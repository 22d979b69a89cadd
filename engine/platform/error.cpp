/*
 * Turns an errno value into an Error whose message ends with the system's text.
 */
#include "engine/platform/error.hpp"

#include <cstring>

namespace engine::platform {

Error Error::from_errno(int err, std::string what) {
    return Error{std::error_code(err, std::generic_category()),
                 std::move(what) + ": " + std::strerror(err)};
}

} // namespace engine::platform
