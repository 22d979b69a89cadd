#pragma once
// The animation graph of the first-person arms: one graph for the whole run, with the reload and
// the sight-zoom clips as its two nodes.

#include "engine/asset/handle.hpp"
#include "engine/scene/animation.hpp"

namespace engine {
class World;
}

namespace quorvex::game::assets {

struct WeaponAnimationNodes {
    engine::asset::Handle<engine::scene::AnimationGraph> graph;
    engine::scene::AnimationNodeIndex reload = 0;
    engine::scene::AnimationNodeIndex zoom = 0;
};

// Once the built-in assets have loaded: builds the graph (reload first, then zoom, both of weight
// 1 under the root) and inserts WeaponAnimationNodes.
void init_animations(engine::World& world);

}  // namespace quorvex::game::assets
