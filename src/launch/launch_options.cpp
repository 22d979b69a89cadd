/*
 * Works out the launch options from the command line and the environment. from_process collects
 * the raw inputs and create interprets them, passing the link to parse_deep_link and checking the
 * backend address as UTF-8. Unusable input is no error: the option concerned is left without a
 * value from it.
 */
#include "launch/launch_options.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace quorvex::launch {
namespace {

std::optional<std::uint64_t> parse_id(std::string_view text) {
    // std::from_chars takes no plus sign, so one is removed here: "+7" gives 7, while "+" and
    // "++7" give nothing.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Only digits get this far, so this catches overflow: 18446744073709551616 is one too large
    // and gives nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return id;
}

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not text.
        static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 80 decode to 0, below the 0x80 that two bytes must reach, and so fail.
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

} // namespace

std::optional<AppAction> parse_deep_link(std::string_view link) {
    static constexpr std::string_view prefix = "quorvex://";
    if (!link.starts_with(prefix)) {
        return std::nullopt;
    }
    link.remove_prefix(prefix.size());
    // The first slash ends the kind and the rest is the value: "page/a/b" gives the path "a/b",
    // but "game/12/" fails because its value is not all digits.
    auto slash = link.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    auto kind = link.substr(0, slash);
    auto value = link.substr(slash + 1);
    if (kind == "game") {
        if (auto id = parse_id(value)) {
            return AppAction{AppAction::Game{*id}};
        }
    } else if (kind == "playlist") {
        if (auto id = parse_id(value)) {
            return AppAction{AppAction::Playlist{*id}};
        }
    } else if (kind == "page") {
        return AppAction{AppAction::Page{std::string(value)}};
    }
    return std::nullopt;
}

LaunchOptions LaunchOptions::create(std::span<const std::string> args,
                                    std::optional<std::string_view> backend_url) {
    LaunchOptions options;
    // The first argument is by custom the program's own name, so the link is the second; later
    // ones are ignored.
    if (args.size() >= 2) {
        options.action = parse_deep_link(args[1]);
    }
    if (backend_url && valid_utf8(*backend_url)) {
        options.base_url = std::string(*backend_url);
    }
    return options;
}

LaunchOptions LaunchOptions::from_process(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::optional<std::string_view> backend_url;
    if (const char* value = std::getenv("QV_BACKEND_URL")) {
        // Only a view of the environment's text; create copies it into the options.
        backend_url = value;
    }
    return create(args, backend_url);
}

} // namespace quorvex::launch
