/*
 * Joins the two arm clips into one animation graph and publishes its handle together with the node
 * indices that select each clip.
 */
#include "quorvex/game/assets/animations.hpp"

#include "engine/asset/assets.hpp"
#include "engine/ecs/world.hpp"
#include "quorvex/game/assets/collections.hpp"

namespace quorvex::game::assets {

void init_animations(engine::World& world) {
    // This reference points into the world, so it is read before the calls below add resources.
    const auto& clips = world.resource<AnimationAssets>();
    engine::scene::AnimationGraph graph;
    const auto reload = graph.add_clip(engine::scene::clip_handle(clips.arms_reload), 1.0f);
    const auto zoom = graph.add_clip(engine::scene::clip_handle(clips.arms_zoom), 1.0f);
    auto& graphs = world.init_resource<engine::asset::Assets<engine::scene::AnimationGraph>>();
    world.insert_resource(WeaponAnimationNodes{graphs.add(std::move(graph)), reload, zoom});
}

}  // namespace quorvex::game::assets
