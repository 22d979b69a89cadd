#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interop/types/app_action.hpp"

namespace quorvex::launch {

using interop::types::AppAction;

// Built-in address of the web service; QV_BACKEND_URL replaces it.
inline constexpr std::string_view default_base_url = "https://www.quorvex.com";
// Reverse-domain name of the program, used for the URL scheme and the single-instance socket.
inline constexpr std::string_view application_identifier = "com.quorvex.desktop";
inline constexpr std::string_view url_scheme = "quorvex";
// The word in the names of the temporaries a save leaves only when it is cut short
// (".config.json.quorvex-tmp-" and six letters); the next save removes those of this name.
inline constexpr std::string_view temporary_word = "quorvex";

// The action of a `quorvex://` link, or nothing when the link is not one of its forms.
std::optional<AppAction> parse_deep_link(std::string_view link);

struct LaunchOptions {
    std::string base_url{default_base_url};
    std::string asset_folder{"assets"};
    std::optional<std::string> credential;
    std::optional<AppAction> action;
    bool flag = false;
    std::uint8_t graphics_backend = 0;

    // `args` holds the process arguments, the program path first; `backend_url` is the raw value
    // of QV_BACKEND_URL when it is set.
    static LaunchOptions create(std::span<const std::string> args,
                                std::optional<std::string_view> backend_url);
    // From the process's own command line and environment.
    static LaunchOptions from_process(int argc, char** argv);

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace quorvex::launch
