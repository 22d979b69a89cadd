#pragma once

#include <expected>
#include <string>

#include "engine/platform/error.hpp"

namespace engine::platform {

// Hands `url` to the user's default browser (xdg-open, found on PATH, given the address as its one
// argument; no shell). Returns once the opener has started; its outcome is not waited for.
std::expected<void, Error> open_url(const std::string& url);

} // namespace engine::platform
