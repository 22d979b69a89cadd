/*
 * Builds a headless app around the game's audio plugin and drives it frame by frame.
 * make_audio_app wires assets, states, settings and sound together; update_until runs frames
 * against a real-time deadline; finish_loading uses it to wait for the sounds and then moves the
 * app on to Webview. Tests call finish_loading once, before they send events or enter a drill.
 */
#include "audio_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "assets/builtin_assets.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/audio/audio.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/desktop.hpp"
#include "quorvex/game/state/states.hpp"
#include "simple_assets/simple_assets.hpp"

namespace audio_testing {

engine::App make_audio_app(AudioAppOptions options)
{
    engine::App app;
    // Each update moves the app's clock by 10 ms, however long the frame really took.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(10)));
    app.add_plugins(engine::asset::EmbeddedAssetPlugin{quorvex::builtin_assets::registry()});
    if (options.http)
        app.add_plugins(http_asset_source::HttpSourcePlugin{*options.http});
    app.add_plugins(engine::asset::AssetPlugin{}, simple_assets::SimpleAssetsPlugin{});
    quorvex::game::state::add_states(app);
    app.insert_resource(std::move(options.settings));
    app.add_systems(engine::PreStartup,
                    simple_assets::load_asset_collection<quorvex::game::assets::AudioAssets, engine::asset::AudioSource>);
    app.add_plugins(quorvex::game::audio::desktop::AudioPlugin{});
    return app;
}

bool update_until(engine::App& app, const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked after a frame, so one that already holds still costs an update. A
    // zero timeout runs no frame and returns false.
    while (std::chrono::steady_clock::now() < deadline) {
        app.update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void finish_loading(engine::App& app)
{
    // The first update runs PreStartup, which starts the collection's loading; the lambda below
    // reads AudioAssets and relies on that.
    app.update();
    // Loaded and decoded, so that the first play of each is heard in the frame it is asked for.
    const bool loaded = update_until(app, [&] {
        const auto& server = app.world().resource<engine::asset::AssetServer>();
        const auto& store = app.world().resource<engine::asset::Assets<engine::asset::AudioSource>>();
        auto& output = app.world().resource_mut<engine::audio::AudioOutput>();
        const auto& sounds = app.world().resource<quorvex::game::assets::AudioAssets>();
        for (const auto& field : quorvex::game::assets::AudioAssets::asset_fields) {
            const auto& sound = sounds.*(field.member);
            if (!server.load_state(sound).is_loaded())
                return false;
            // The load check above must come first, since the stored source is dereferenced here.
            // Without a device, loading alone is enough.
            if (output.has_device() && !output.decoded(sound, *store.get(sound)))
                return false;
        }
        return true;
    });
    ASSERT_TRUE(loaded) << "the built-in sounds did not load";
    // This only queues the state; the update below applies it.
    app.world().resource_mut<engine::NextState<quorvex::game::state::AppState>>().set(
        quorvex::game::state::AppState::Webview);
    app.update();
}

} // namespace audio_testing
