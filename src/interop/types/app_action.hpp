#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quorvex::interop::types {

// A place in the web front end, as a deep link or a page message names it.
struct AppAction {
    struct Game {
        std::uint64_t id;
        bool operator==(const Game&) const = default;
    };
    struct Playlist {
        std::uint64_t id;
        bool operator==(const Playlist&) const = default;
    };
    struct Page {
        std::string path;
        bool operator==(const Page&) const = default;
    };

    std::variant<Game, Playlist, Page> value;

    bool operator==(const AppAction&) const = default;
};

} // namespace quorvex::interop::types
