#pragma once

#include <string>
#include <string_view>

namespace engine::web {

// `text` as a double-quoted string literal that JSON and JavaScript both read back as `text`. A
// '<' is escaped too, so the literal can stand inside a <script> element of a page.
std::string string_literal(std::string_view text);

} // namespace engine::web
