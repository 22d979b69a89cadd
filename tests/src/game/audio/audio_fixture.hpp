#pragma once
// An app with the game's sound output and its built-in sounds, stepped by hand on a fake clock.

#include <chrono>
#include <functional>
#include <optional>

#include "engine/app/app.hpp"
#include "http_asset_source/http_asset_source.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace audio_testing {

struct AudioAppOptions {
    qv_config::user_config::UserSettings settings;
    // Adds the "http" and "https" asset sources with these limits.
    std::optional<http_asset_source::HttpSourceSettings> http;
};

engine::App make_audio_app(AudioAppOptions options = {});

// Updates (with a short real pause between frames, for loads and the output thread) until `done`
// holds; false when it never did within `timeout`.
bool update_until(engine::App& app, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits for the built-in sounds, then leaves Loading for the site state.
void finish_loading(engine::App& app);

} // namespace audio_testing
