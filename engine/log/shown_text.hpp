#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::log {

// The longest outside text (a link, a path, an address, a reason another program gave) a line
// shows whole: a line of the log is read by a person, and such a text may be as long as its
// sender likes.
inline constexpr std::size_t shown_text_limit = 200;

// `text` whole when it is no longer than `limit` bytes; else its start, cut between characters
// of UTF-8, then "... (N bytes)" with its full length.
std::string shown_text(std::string_view text, std::size_t limit = shown_text_limit);

} // namespace engine::log
