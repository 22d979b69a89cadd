#pragma once
// Live application of the settings: every change of UserSettings or VideoSettings after start-up
// reaches the running program in the frame it is noticed, is saved through the one settings writer
// and, for UserSettings, uploaded to the web service.

#include <optional>
#include <string>

#include "engine/app/system_param.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/components.hpp"
#include "game/config/updater/updater.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::interop::http {
struct Session;
}
namespace quorvex::game::material {
struct GlobalMaterials;
}
namespace quorvex::game::player {
struct Player;
}
namespace quorvex::game::camera {
struct PlayerCamera;
}
namespace quorvex::game::target::death {
struct TargetDeath;
}

namespace quorvex::game::config::updater {

using qv_config::user_config::UserSettings;

// Per frame: when UserSettings changed since the last frame (not for the value inserted at start),
// queues one application of the new settings (apply_user_settings) and saves config.json.
void check_user_settings(engine::Commands commands, engine::Res<UserSettings> settings,
                         engine::Option<engine::Res<SettingsSaver>> saver);
// Per frame: when VideoSettings changed since the last frame (not for the value inserted at start),
// queues update_video_settings and update_anisotropic_filtering and saves video.json.
void check_video_settings(engine::Commands commands, engine::Res<VideoSettings> video,
                          engine::Option<engine::Res<SettingsSaver>> saver);

// The user-settings sequence, each step to completion: shared materials, dying targets, the drill's
// HUD, objective bar and frame counter (only once the drill has been set up, so a change during
// level loading or at a drill's start does not build them a second time), the players' field of
// view, audio, then the upload.
// A step whose resources are missing is skipped.
void apply_user_settings(engine::World& world);

// Target colour and roughness into the shared target materials; the grid image of the walls
// redrawn when the theme differs from the one it was last drawn with.
void update_global_resources(engine::Res<material::GlobalMaterials> materials, engine::Res<UserSettings> settings,
                             engine::ResMut<engine::asset::Assets<engine::render::Material>> standard,
                             engine::ResMut<engine::asset::Assets<engine::asset::Image>> images,
                             engine::Local<std::optional<qv_config::user_config::ThemeSettings>> drawn);

// A new despawn animation re-dresses every dying target (and its direct children) in it; the same
// one again touches nothing.
void update_target_death(
    engine::Commands commands, engine::Res<UserSettings> settings,
    engine::Query<engine::Entity, engine::With<target::death::TargetDeath>> dying,
    engine::Local<std::optional<std::optional<qv_config::user_config::TargetDespawnAnimation>>> last_seen);

// Despawns the HUD, the frame counter, the weapon model, the tracers and the targets' bars; the
// set-ups after it rebuild them.
void update_user_settings(engine::World& world);

// Render scale, multisampling and bloom of the player camera, the players' base field of view,
// and the shadows of directional lights. Needs exactly one player camera.
void update_video_settings(engine::Commands commands, engine::Res<VideoSettings> video,
                           engine::Res<UserSettings> user, engine::Res<qv_config::game_config::GameSettings> drill,
                           engine::Query<engine::Entity, engine::render::Camera3d&,
                                         engine::With<camera::PlayerCamera>> cameras,
                           engine::Query<player::Player&> players,
                           engine::Query<engine::render::DirectionalLight&> lights,
                           engine::ResMut<engine::render::DirectionalLightShadowMap> shadow_map);

// The players' base field of view: the user's converted into the drill's type and limits. Part of
// both sequences, so a new field of view from the settings page shows at once.
void update_player_fov(engine::Res<UserSettings> user, engine::Res<qv_config::game_config::GameSettings> drill,
                       engine::Query<player::Player&> players);

// The anisotropy of every material's base-colour image whose sampler filters linearly at all stages.
void update_anisotropic_filtering(engine::Res<VideoSettings> video,
                                  engine::ResMut<engine::render::ImageAnisotropy> anisotropy);

// The upload itself: POST of the settings' compact JSON to "/rustoptions/edit". Its outcome is not
// used: an upload is neither retried nor reported. Blocks; runs on a pool thread.
void post_user_settings(const std::string& base_url, const interop::http::Session& session, std::string body);

// Starts the upload of the user settings to the web service (unless held, see UserSettingsUpload).
void upload_user_settings(engine::World& world);

} // namespace quorvex::game::config::updater
