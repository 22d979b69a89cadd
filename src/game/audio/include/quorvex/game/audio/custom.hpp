#pragma once
// The user's own sounds, listed by the web service and put in place of the built-in ones.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv_config/json.hpp"

namespace engine {
class App;
}

namespace quorvex::interop::http {
struct Session;
}

namespace quorvex::game::audio::custom {

// The sound type of the custom hit sound.
inline constexpr std::string_view hit_sound_type = "ding";

// The user's own sounds: (sound type, URL) pairs in the order the web service lists them.
struct CustomSounds {
    std::vector<std::pair<std::string, std::string>> sounds;

    bool has(std::string_view type) const
    {
        for (const auto& [t, url] : sounds) {
            if (t == type)
                return true;
        }
        return false;
    }
    bool operator==(const CustomSounds&) const = default;
};

// The pairs of the web service's answer: the elements of its "data" array whose "sound_type"
// and "url" are both strings, in order. Anything else gives no pair.
CustomSounds read_custom_sound_list(const qv_config::json::Value& answer);

// Whether a custom sound may be fetched from `url`: only "http://" and "https://" addresses,
// which go through the HTTP asset source with its limits. Built-in and local paths are refused.
bool is_web_address(std::string_view url);

// Asks the web service at `base_url` for the list; blocking, for a pool thread. A failure is
// logged and gives nothing.
std::optional<CustomSounds> request_custom_sound_list(const std::string& base_url,
                                                      const interop::http::Session& session);

// The list is requested on every entry into a drill while custom sounds are on; each list that
// arrives (from that request or from a page) replaces CustomSounds, and its sounds take the place
// of the built-in ones once they have loaded. A sound that fails to load leaves the built-in one.
struct CustomSoundPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::audio::custom
