#pragma once
// glTF target models: one instance of every model of the drill for every pool slot, loaded from
// the web service while the level loads, each mesh turned into a shot collider as it spawns.

#include <optional>
#include <string_view>

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/scene/scene.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/target/gltf.hpp"

namespace quorvex::game::target::gltf {

// On entering LoadLevel: a hidden root with a TargetLoadIndex for every spawner slot and glTF
// target configuration, whose scene is the model at the web service's address for its url.
void setup_gltf_targets(engine::Res<qv_config::game_config::GameSettings> settings, engine::Commands commands,
                        engine::Option<engine::Res<engine::asset::AssetServer>> server,
                        engine::Res<launch::LaunchOptions> launch);

// Whether the model keeps its own materials: the legacy built-in target meshes do.
bool is_legacy_model(std::string_view url);

// The critical-spot mark in a node's extras: {"crit": true}. Anything else is no mark.
bool crit_flag(std::string_view extras);

// The hook of a model root: a shot collider for each mesh, scaled by its nodes below the root,
// marked critical where its node says so, the root's bounds grown to hold it, and (when
// `replace_materials`) the shared target or critical material in place of the model's own.
engine::scene::SceneHook create_target_scene_hook(bool replace_materials);

}  // namespace quorvex::game::target::gltf
