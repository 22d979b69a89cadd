#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvex::game::audio::custom {

// The user's own sounds: (sound type, URL) pairs in the order the web service lists them.
struct CustomSounds {
    std::vector<std::pair<std::string, std::string>> sounds;

    bool operator==(const CustomSounds&) const = default;
};

} // namespace quorvex::game::audio::custom
