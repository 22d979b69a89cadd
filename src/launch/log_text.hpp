#pragma once
// How texts a launch brings from outside (its link, its arguments, its working directory) are
// shown in a line: a link may be as long as the hand-over allows, and a line of the log is read
// by a person.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorvex::launch {

// The longest text shown whole.
inline constexpr std::size_t shown_text_limit = 200;
// The arguments shown of one launch; the rest are counted.
inline constexpr std::size_t shown_arguments_limit = 8;

// `text` whole when it is no longer than `limit` bytes; else its start, cut between characters
// of UTF-8, then "... (N bytes)" with its full length.
std::string shown_text(std::string_view text, std::size_t limit = shown_text_limit);

// A launch's arguments joined by spaces, each shown as shown_text shows it; past
// shown_arguments_limit of them, " (and N more)".
std::string shown_arguments(std::span<const std::string> args);

} // namespace quorvex::launch
