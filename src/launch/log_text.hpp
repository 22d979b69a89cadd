#pragma once
// How the arguments a launch brings from outside are shown in a line: each is cut as the log cuts
// outside text, and a launch may bring as many as the hand-over allows.

#include <cstddef>
#include <span>
#include <string>

namespace quorvex::launch {

// The arguments shown of one launch; the rest are counted.
inline constexpr std::size_t shown_arguments_limit = 8;

// A launch's arguments joined by spaces, each shown as engine::log::shown_text shows it; past
// shown_arguments_limit of them, " (and N more)".
std::string shown_arguments(std::span<const std::string> args);

} // namespace quorvex::launch
