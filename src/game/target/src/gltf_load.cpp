/*
 * Loads glTF target models ahead of play and prepares them to be hit. One hidden scene root is
 * spawned per spawner, slot and glTF configuration, and a hook then handles the entities of its
 * scene: each one with a mesh adds a sensor collider below the root, widens the box kept on the
 * root and may have its material replaced. construct_target later finds the root by the same three
 * numbers and uses that box, so the scene has to be loaded first.
 */
#include "quorvex/game/target/gltf_load.hpp"

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/components.hpp"
#include "engine/render/mesh.hpp"
#include "engine/state/state.hpp"
#include "qv_config/json.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/util/remote_path.hpp"

namespace quorvex::game::target::gltf {

namespace gc = qv_config::game_config;

namespace {

// The collider of a mesh whose positions are scaled by `scale`: vertices split for normals or
// texture seams are one vertex to the collision world.
std::expected<engine::physics::Collider, std::string> scaled_collider(const engine::render::Mesh& mesh,
                                                                      glm::vec3 scale) {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    // Positions are keyed by their exact bits, so merging has no tolerance. Integer keys also keep
    // the map's order valid for NaN coordinates, which float comparison would not.
    std::map<std::array<std::uint32_t, 3>, std::uint32_t> merged;
    std::vector<std::uint32_t> remap(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const glm::vec3 p = mesh.positions[i] * scale;
        std::array<std::uint32_t, 3> key;
        std::memcpy(key.data(), &p, sizeof key);
        // Offers the index the position would get if it were new; an existing entry keeps its own.
        // Positions A, B, A give the list A, B and the remap 0, 1, 0.
        auto [at, added] = merged.emplace(key, static_cast<std::uint32_t>(positions.size()));
        if (added) positions.push_back(p);
        remap[i] = at->second;
    }
    const std::size_t count = mesh.index_count();
    indices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A mesh without indices uses its vertices in order.
        const std::uint32_t index = mesh.indices.empty() ? static_cast<std::uint32_t>(i) : mesh.indices[i];
        // An index past the positions is left for the collider to refuse.
        indices.push_back(index < remap.size() ? remap[index] : static_cast<std::uint32_t>(positions.size()));
    }
    return engine::physics::Collider::trimesh(std::move(positions), std::move(indices));
}

void on_model_entity(engine::scene::SceneHookContext& context, bool replace_materials) {
    const engine::World& world = context.world;
    const auto* drawn = world.get<engine::render::Mesh3d>(context.entity);
    if (!drawn) return;

    bool crit = false;
    // The flag is read from the extras of the direct parent, not from the entity that holds the
    // mesh.
    if (const auto* parent = world.get<engine::Parent>(context.entity)) {
        if (const auto* extras = world.get<engine::scene::GltfExtras>(parent->get())) crit = crit_flag(extras->value);
    }

    const auto* store = world.get_resource<engine::asset::Assets<engine::render::Mesh>>();
    const engine::render::Mesh* mesh = store ? store->get(drawn->mesh) : nullptr;
    if (!mesh) {
        QV_LOG_ERROR("A target model's mesh is not loaded; that part of the model cannot be hit");
        return;
    }

    // Multiplies the scales from the mesh up to the root: 2 below 3 gives 6. The root's own scale
    // is left out, because construct_target puts the drawn target size there and it would
    // otherwise count twice.
    glm::vec3 scale(1.0f);
    for (engine::Entity e = context.entity; e != context.root;) {
        if (const auto* transform = world.get<engine::Transform>(e)) scale *= transform->scale;
        const auto* parent = world.get<engine::Parent>(e);
        if (!parent) break;
        e = parent->get();
    }

    auto collider = scaled_collider(*mesh, scale);
    if (!collider) {
        // Drawn, but it cannot be hit: the drill goes on.
        QV_LOG_ERROR("A target model's mesh has no collider: {}", collider.error());
    } else {
        // Made a child of the root, with the scale already in its vertices. It starts in no
        // collision group, so it cannot be hit until the target is put in play.
        auto child = context.commands.spawn(
            engine::Transform{}, std::move(*collider),
            engine::physics::CollisionGroups{engine::physics::NO_GROUPS, engine::physics::NO_GROUPS},
            engine::physics::Sensor{});
        child.set_parent(context.root);
        if (crit) child.insert(TargetCritCollider{});
    }

    std::vector<glm::vec3> scaled(mesh->positions.size());
    for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i] = mesh->positions[i] * scale;
    // An empty mesh has no first vertex to start from and leaves the box as it is.
    if (!scaled.empty()) {
        glm::vec3 lo = scaled.front(), hi = scaled.front();
        for (const glm::vec3& p : scaled) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        const engine::Entity root = context.root;
        // The world is read-only here, so the box is widened through a command that carries its
        // own copies of the corners. Min and max only ever widen it, so the order in which the
        // meshes arrive does not matter.
        context.commands.add([root, lo, hi](engine::World& w) {
            auto* index = w.get_mut<TargetLoadIndex>(root);
            if (!index) engine::panic("Target root entity must have TargetLoadIndex");
            index->aabb.min = glm::min(index->aabb.min, lo);
            index->aabb.max = glm::max(index->aabb.max, hi);
        });
    }

    // Critical parts get the alternative material so they can be told apart. Without the global
    // materials the model keeps its own.
    if (replace_materials) {
        if (const auto* shared = world.get_resource<material::GlobalMaterials>()) {
            context.commands.entity(context.entity)
                .insert(engine::render::MeshMaterial3d{crit ? shared->alt_target : shared->target});
        }
    }
}

}  // namespace

// A substring test, so the names match anywhere in the address. Both are needed, as "target2.glb"
// does not contain "target.glb".
bool is_legacy_model(std::string_view url) {
    return url.find("target.glb") != std::string_view::npos || url.find("target2.glb") != std::string_view::npos;
}

// Only a JSON object whose "crit" is the boolean true counts; 1, "true" or text that does not
// parse gives false.
bool crit_flag(std::string_view extras) {
    auto parsed = qv_config::json::parse(extras);
    if (!parsed || !parsed->is_object()) return false;
    const auto* crit = parsed->find("crit");
    return crit && crit->is_bool() && crit->as_bool();
}

// The flag is captured by value, because the hook runs after this call has returned.
engine::scene::SceneHook create_target_scene_hook(bool replace_materials) {
    return engine::scene::SceneHook{
        [replace_materials](engine::scene::SceneHookContext& context) { on_model_entity(context, replace_materials); }};
}

// Two spawners with 3 slots each and one glTF configuration give 6 roots. They are scoped to the
// game and not to a single run, so later runs can use them again.
void setup_gltf_targets(engine::Res<gc::GameSettings> settings, engine::Commands commands,
                        engine::Option<engine::Res<engine::asset::AssetServer>> server,
                        engine::Res<launch::LaunchOptions> launch) {
    if (settings->targets.empty()) return;
    const engine::StateScoped<state::InGame> in_game{state::InGame{}};
    for (std::size_t i = 0; i < settings->target_spawning.size(); ++i) {
        for (std::uint32_t slot = 0; slot < settings->target_spawning[i].max_targets; ++slot) {
            for (std::size_t c = 0; c < settings->targets.size(); ++c) {
                const auto* model = std::get_if<gc::target::GltfModel>(&settings->targets[c].model);
                if (!model) continue;
                // Also stays empty when there is no asset server; the root is spawned all the
                // same.
                engine::asset::Handle<engine::asset::GltfScene> scene;
                // A refused address leaves the handle empty: the level's wait reports it.
                if (const auto path = util::remote_asset_path(launch->base_url, model->url)) {
                    if (server.has_value()) scene = (*server)->load<engine::asset::GltfScene>(*path);
                } else {
                    QV_LOG_ERROR("The target model path \"{}\" does not name a file of the web service",
                                 engine::log::shown_text(model->url));
                }
                // The three numbers are what construct_target matches on. The box starts from its
                // default and is widened as the hook meets the meshes.
                commands.spawn(engine::Name("TargetModel"),
                               TargetLoadIndex{static_cast<std::uint32_t>(i), slot, static_cast<std::uint32_t>(c), {}},
                               engine::scene::SceneRoot{scene}, create_target_scene_hook(!is_legacy_model(model->url)),
                               engine::Transform{}, engine::Visibility(engine::Visibility::Hidden), in_game);
            }
        }
    }
}

}  // namespace quorvex::game::target::gltf
