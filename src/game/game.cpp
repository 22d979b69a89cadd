#include "game/game.hpp"

#include "quorvex/game/material/plugin.hpp"
#include "quorvex/game/visual/decal/plugin.hpp"
#include "quorvex/game/visual/particles/particles.hpp"

#include <fmt/format.h>

#include <cstring>

#include <malloc.h>

#include "assets/builtin_assets.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/diagnostic/plugin.hpp"
#include "engine/log/backend.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/platform/single_instance.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/desktop_window.hpp"
#include "engine/window/plugin.hpp"
#include "game/config/updater/live.hpp"
#include "game/config/updater/updater.hpp"
#include "game/config/sensitivity/download.hpp"
#include "game/config/sensitivity/sensitivity.hpp"
#include "game/storage/storage.hpp"
#include "game/webview/webview.hpp"
#include "engine/web/web_view.hpp"
#include "game/window/cover.hpp"
#include "game/window/desktop_window_controls.hpp"
#include "http_asset_source/http_asset_source.hpp"
#include "interop/channel/channel.hpp"
#include "interop/deep_link/deep_link.hpp"
#include "launch/log_text.hpp"
#include "interop/discord/discord.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/assets/error.hpp"
#include "quorvex/game/assets/fonts.hpp"
#include "quorvex/game/audio/custom.hpp"
#include "quorvex/game/audio/desktop.hpp"
#include "quorvex/game/audio/pause_sound.hpp"
#include "quorvex/game/drill/drill.hpp"
#include "quorvex/game/drill/play.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/physics/physics.hpp"
#include "quorvex/game/physics/projectile.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/scores/scores.hpp"
#include "quorvex/game/player/shoot.hpp"
#include "qv_config/reflect.hpp"
#include "qv_config/user_config/user_score.hpp"
#include "simple_assets/simple_assets.hpp"
#include "quorvex/game/state/loading.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/ui/fps.hpp"
#include "quorvex/game/ui/hide_in_play.hpp"
#include "quorvex/game/ui/menu.hpp"
#include "quorvex/game/ui/pause.hpp"
#include "quorvex/game/ui/play.hpp"
#include "quorvex/game/ui/post_game.hpp"
#include "quorvex/game/ui/transitions.hpp"
#include "quorvex/game/visual/shadow.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/plugin.hpp"
#include "interop/events/events.hpp"
#include "updater/updater.hpp"

namespace quorvex::game {
namespace {

// The site view needs the game window's X11 window and the browser engine's module; without them
// the program goes on to the built-in drill menu. The engine itself is not loaded here: the site
// view loads it once the site has answered, so offline play never maps the browser.
void offer_site_view(engine::World& world) {
    const auto* info = world.get_resource<engine::window::WindowInfo>();
    if (info != nullptr && info->native_handle != 0 && engine::web::installed())
        world.insert_resource(ui::menu::SiteViewAvailable{});
}

// Loading a level leaves the heap full of freed room (decoded files, mip chains, the copies made
// for the GPU); its pages go back to the system rather than being counted against the drill for
// as long as it runs. Done as the countdown begins, under the fading loading screen or in the
// restart's own frame, never in a frame where aiming counts (it takes well under a millisecond).
void release_free_heap() { malloc_trim(0); }

// Second launches are handed over between frames, on the main thread; not in the frame that ends
// the program, which would take a launch along with it: that launch starts on its own once the
// instance is given up.
void receive_second_launches(engine::EventReader<engine::AppExit> exits) {
    if (!exits.read().empty()) return;
    engine::platform::poll_instance();
}

// The program's logo stands in for the icon a Windows executable carries.
std::optional<engine::window::WindowIcon> window_icon() {
    auto bytes = builtin_assets::find("images/logo.png");
    if (!bytes) {
        QV_LOG_WARN("The built-in logo is missing; the window has no icon");
        return std::nullopt;
    }
    auto image = engine::asset::decode_image(*bytes, R"({"format": "png"})", "png");
    if (!image || !image->data) {
        QV_LOG_WARN("The built-in logo could not be read ({}); the window has no icon",
                    image ? "no pixels" : image.error());
        return std::nullopt;
    }
    return engine::window::WindowIcon{image->width, image->height, std::move(*image->data)};
}

// Texts that name no font use Rubik Regular; without it the program cannot show anything.
void load_default_font(engine::App& app) {
    auto bytes = builtin_assets::find("fonts/Rubik-Regular.ttf");
    static constexpr std::uint8_t truetype[] = {0, 1, 0, 0};
    if (!bytes || bytes->size() < 12 || std::memcmp(bytes->data(), truetype, 4) != 0)
        engine::panic("the built-in font fonts/Rubik-Regular.ttf is not a TrueType font");
    app.world().resource_mut<engine::asset::Assets<engine::asset::Font>>().insert(
        engine::ui::default_font().id(), engine::asset::Font{{bytes->begin(), bytes->end()}});
}

} // namespace

engine::window::Window window_from_video_settings(
    const qv_config::user_config::video::VideoSettings& video, std::size_t monitor_count) {
    using qv_config::user_config::video::DisplayMode;
    using namespace engine::window;
    const auto initial = video.initial_window(monitor_count);
    Window window;
    window.resolution = {static_cast<float>(initial.size.width),
                         static_cast<float>(initial.size.height), 1.0f, std::nullopt};
    window.maximize_request = initial.maximized;
    const auto monitor =
        initial.monitor ? MonitorSelection::at(*initial.monitor) : MonitorSelection::current();
    window.mode = initial.mode == DisplayMode::Windowed ? WindowMode::windowed()
                                                        : WindowMode::borderless(monitor);
    window.position =
        initial.monitor ? WindowPosition::centered(monitor) : WindowPosition::automatic();
    window.present_mode = initial.vsync ? PresentMode::AutoVsync : PresentMode::AutoNoVsync;
    return window;
}

void fit_window_to_monitor(engine::window::Window& window, const std::vector<engine::window::Monitor>& monitors) {
    std::size_t index = 0;
    if (window.position.kind == engine::window::WindowPosition::Kind::Centered &&
        window.position.monitor.kind == engine::window::MonitorSelection::Kind::Index) {
        index = window.position.monitor.index;
    }
    if (index >= monitors.size()) {
        return;
    }
    const auto& monitor = monitors[index];
    if (monitor.width > 0 && window.resolution.width > static_cast<float>(monitor.width)) {
        window.resolution.width = static_cast<float>(monitor.width);
    }
    if (monitor.height > 0 && window.resolution.height > static_cast<float>(monitor.height)) {
        window.resolution.height = static_cast<float>(monitor.height);
    }
}

namespace {

using MessageChannel = std::pair<engine::ChannelSender<interop::types::AppMessage>,
                                 engine::ChannelReceiver<interop::types::AppMessage>>;

void build_with_channel(engine::App& app, MessageChannel channel, launch::LaunchOptions launch_options,
                        qv_config::game_config::GameSettings game_settings,
                        qv_config::user_config::UserSettings user_settings,
                        qv_config::user_config::video::VideoSettings video_settings) {

    const auto monitors = engine::window::monitors();
    auto window = window_from_video_settings(video_settings, monitors.size());
    fit_window_to_monitor(window, monitors);
    window.title = "Quorvex";
    // The web views are child windows drawn over the game.
    window.clip_children = false;
    // Stored settings the system cannot open a window with must not lock the user out.
    auto fallback = window_from_video_settings(qv_config::user_config::video::VideoSettings{}, monitors.size());
    fit_window_to_monitor(fallback, monitors);

    app.add_plugins(
        engine::asset::EmbeddedAssetPlugin{builtin_assets::registry()},
        engine::log::LogPlugin{.custom_layer = [](engine::App&) { return storage::file_log_layer(); }},
        engine::window::WindowPlugin{.primary_window = std::move(window), .fallback_window = std::move(fallback)},
        http_asset_source::HttpSourcePlugin{},
        engine::asset::AssetPlugin{},
        engine::diagnostic::FrameTimeDiagnosticsPlugin{},
        simple_assets::SimpleAssetsPlugin{});
    app.world().resource_mut<engine::window::Window>().icon = window_icon();

    app.insert_resource(config::updater::frame_limit(video_settings));

    app.insert_resource(channel.first);
    interop::add_channel_event(app, std::move(channel.second));

    app.insert_resource(engine::window::UpdateSettings{});
    const std::string base_url = launch_options.base_url;
    const auto shadow_map_size = video_settings.shadow_map_size();
    app.insert_resource(std::move(launch_options));
    app.insert_resource(std::move(game_settings));
    app.insert_resource(std::move(user_settings));
    app.insert_resource(std::move(video_settings));
    app.init_resource<qv_config::user_score::UserScore>();
    app.init_resource<config::updater::TemporaryWindowState>();
    app.init_resource<config::sensitivity::SensitivitySync>();
    app.insert_resource(config::updater::settings_saver());
    app.init_resource<config::updater::UserSettingsUpload>();
    app.world().resource_mut<engine::Time<engine::Fixed>>().set_timestep(
        engine::Duration::from_nanos(7'812'500));

    state::add_states(app);
    app.add_plugins(interop::discord::DiscordRpcPlugin{}, webview::WebviewPlugin{base_url},
                    updater::UpdaterPlugin{});
    app.add_systems(engine::OnEnter(state::AppState::Webview),
                    engine::system(offer_site_view).before(ui::menu::check_site));
    app.add_systems(engine::OnEnter(state::AppState::Webview), config::sensitivity::download_sensitivity);
    app.add_plugins(audio::desktop::AudioPlugin{}, audio::custom::CustomSoundPlugin{});
    // Messages are handled in the frame that drains them; a settings page that sent what does not
    // read is given the settings back only once those it sent before have been applied.
    app.add_systems(engine::Update,
                    engine::system(interop::events::read_app_events).after(interop::channel_to_event));
    app.add_systems(engine::Update,
                    engine::system(webview::restore_settings_page).after(interop::events::read_app_events));

    {
        namespace ea = engine::asset;
        using simple_assets::load_asset_collection;
        app.add_systems(engine::PreStartup, load_asset_collection<assets::ImageAssets, ea::Image>);
        app.add_systems(engine::PreStartup, load_asset_collection<assets::AudioAssets, ea::AudioSource>);
        app.add_systems(engine::PreStartup, load_asset_collection<assets::ModelAssets, ea::GltfScene>);
        app.add_systems(engine::PreStartup,
                        load_asset_collection<assets::AnimationAssets, ea::GltfAnimation>);
        simple_assets::state_after_assets_load(app, state::LoadPhase::Complete,
                                               state::LoadPhase::Loading);
    }

    app.add_plugins(visual::shadow::ShadowPlugin{});
    app.add_plugins(material::MaterialPlugin{}, visual::particles::ParticlesPlugin{}, visual::decal::DecalPlugin{});
    app.add_systems(engine::OnEnter(state::AppState::Loading), assets::fonts::load_fonts,
                    state::loading::setup_loading);
    app.add_systems(engine::Update, config::updater::check_video_settings, config::updater::check_user_settings);
    // The samplers take the stored anisotropy once the first level has loaded; changes after that
    // reach them through check_video_settings.
    app.add_systems(engine::OnExit(state::GamePhase::LoadLevel), config::updater::update_anisotropic_filtering);
    app.add_systems(engine::Update,
                    engine::system(state::loading::update).run_if(engine::in_state(state::AppState::Loading)));

    drill::add_drill_play(app);
    scores::build(app);

    app.add_plugins(physics::PhysicsSchedulePlugin{}, input::InputPlugin{}, input::UnfocusPlugin{},
                    camera::CameraPlugin{}, player::PlayerPlugin{}, player::ShootPlugin{},
                    physics::projectile::ProjectilePlugin{});
    // The world is drawn through the game camera; the interface over it.
    app.add_plugins(engine::render::RenderPlugin{}, engine::ui::UiPlugin{}, engine::ui::UiRenderPlugin{});
    // The stored shadow quality sizes the sun's shadow map from the first frame; with shadows off
    // the engine's size stays.
    if (const auto size = shadow_map_size) app.insert_resource(engine::render::DirectionalLightShadowMap{*size});
    load_default_font(app);
    app.add_plugins(ui::error_report::ErrorReportPlugin{});
    app.add_plugins(ui::PlayInterfacePlugin{});
    app.add_plugins(ui::menu::MenuPlugin{});
    app.add_plugins(ui::pause::PausePlugin{});
    app.add_plugins(ui::post_game::PostGamePlugin{});
    app.world().add_observer<engine::ui::PointerOver>(ui::components::button::button_on_pointer_over);
    app.world().add_observer<engine::ui::PointerOut>(ui::components::button::button_on_pointer_out);
    app.add_systems(engine::Update, ui::fps::fps_update, ui::transitions::update_transitions, audio::pause_sound);
    app.add_systems(engine::OnEnter(state::GamePhase::Countdown), ui::fps::fps_setup);
    app.add_systems(engine::OnEnter(state::GamePhase::Play), ui::fps::fps_restart);
    app.add_systems(engine::First, ui::fps::fps_restart_after_cover);
    // Before the frame is drawn, so that the frame a pause begins in is already the kept one.
    app.add_systems(engine::PostUpdate, window::hold_still_world);
    app.add_systems(engine::Last, window::pace_covered_frames);
    app.add_systems(engine::OnEnter(state::GamePhase::Countdown),
                    engine::system(release_free_heap).after(drill::create_targets));
    app.add_systems(engine::OnEnter(state::InPlay{}), ui::update_hide_in_play);
    app.add_systems(engine::OnExit(state::InPlay{}), ui::update_hide_in_play);
    app.add_plugins(weapon::build, weapon::model::WeaponModelPlugin{});
    // The first-person weapon is built with every drill's scene, under the cameras it prepares.
    app.add_systems(engine::OnEnter(state::GamePhase::Countdown),
                    engine::system(weapon::model::setup_weapon).after(drill::prepare_drill));
    app.add_systems(engine::OnEnter(state::GamePhase::LoadLevel), weapon::model::load_weapon_decoy);
    // Every component and record of the program can be found by its name (inspection, saved scenes).
    app.init_resource<engine::reflect::TypeRegistry>();
    {
        auto& registry = app.world().resource_mut<engine::reflect::TypeRegistry>();
        qv_config::register_types(registry);
        registry.register_type<player::Player>();
    }
    app.add_systems(engine::Update,
                    engine::group(config::updater::window_moved,
                                  engine::system(assets::error::check_asset_errors)
                                      .run_if(engine::in_state(state::LoadPhase::Loading)),
                                  window::desktop_window_controls, interop::events::read_desktop_app_events,
                                  config::updater::update_desktop_video_on_state_change));
}

} // namespace

void build(engine::App& app, launch::LaunchOptions launch_options,
           qv_config::game_config::GameSettings game_settings,
           qv_config::user_config::UserSettings user_settings,
           qv_config::user_config::video::VideoSettings video_settings) {
    build_with_channel(app, engine::channel<interop::types::AppMessage>(), std::move(launch_options),
                       std::move(game_settings), std::move(user_settings), std::move(video_settings));
}

int run(launch::LaunchOptions launch_options, qv_config::game_config::GameSettings game_settings,
        qv_config::user_config::UserSettings user_settings,
        qv_config::user_config::video::VideoSettings video_settings, bool user_settings_unread) {
    auto channel = engine::channel<interop::types::AppMessage>();
    // A second instance hands its link over and ends here, before it builds anything.
    auto sender = channel.first;
    engine::platform::listen([sender](const std::vector<std::string>& args, const std::string& dir) {
        QV_LOG_INFO("A second launch handed over from {}: {}", engine::log::shown_text(dir), launch::shown_arguments(args));
        interop::deep_link::handle_deep_link_request(
            [&sender](interop::types::AppAction action) {
                sender.send(interop::types::AppMessage{interop::types::AppMessage::Action{std::move(action)}});
            },
            args, dir);
    });
    engine::App app;
    build_with_channel(app, std::move(channel), std::move(launch_options), std::move(game_settings),
                       std::move(user_settings), std::move(video_settings));
    app.insert_resource(config::updater::UserSettingsUpload{.held = user_settings_unread});
    app.add_systems(engine::First, receive_second_launches);

    app.run();
    // What is left to end may take a moment (the web views, an update asked to stop): a launch
    // made meanwhile starts an instance of its own instead of handing over to this one.
    engine::platform::release_instance();
    if (auto exit = app.should_exit()) {
        return exit->code;
    }
    return 0;
}

} // namespace quorvex::game
