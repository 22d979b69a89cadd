/*
 * Registers transform and visibility propagation in PostUpdate; ensure_transform_plugin adds the
 * plugin only when absent, so repeated calls leave one registration.
 */
#include "engine/app/transform_plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"

namespace engine {

void TransformPlugin::build(App& app) { app.add_systems(PostUpdate, chain(propagate_transforms, propagate_visibility)); }

void ensure_transform_plugin(App& app) {
    if (!app.is_plugin_added<TransformPlugin>()) app.add_plugins(TransformPlugin{});
}

}  // namespace engine
