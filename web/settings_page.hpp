#pragma once

#include <string_view>

namespace quorvex::web {

// The built-in settings page: one HTML document with its style and scripts inline.
std::string_view settings_page();

} // namespace quorvex::web
