/*
 * Advances the springs of all entities on the fixed tick and registers their types. Outside play
 * no step runs, so pushes added to a target then stay there until the first tick of play consumes
 * them.
 */
#include "quorvex/game/util/spring.hpp"

#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::util::spring {

template <class T>
void spring_fixed_update(engine::World& world) {
    // In the fixed-step schedules the schedule's clock is the fixed clock.
    const auto& clock = world.resource<engine::Time<>>();
    const float dt = clock.delta_secs();
    const engine::Duration now = clock.elapsed();
    for (Spring<T>& spring : world.query<Spring<T>&>()) spring.step(dt, now);
}

// The template's body is visible in this source alone, so a further stepped type needs its own
// instantiation here as well as an entry in the system group below.
template void spring_fixed_update<float>(engine::World&);
template void spring_fixed_update<glm::vec2>(engine::World&);

void SpringPlugin::build(engine::App& app) {
    // The registry must exist before resource_mut fetches it, whichever plugin is built first.
    app.init_resource<engine::reflect::TypeRegistry>();
    auto& registry = app.world().resource_mut<engine::reflect::TypeRegistry>();
    registry.register_type<Spring<float>>();
    registry.register_type<Spring<glm::vec2>>();
    registry.register_type<Spring<glm::vec3>>();
    app.add_systems(engine::FixedUpdate,
                    engine::group(spring_fixed_update<float>, spring_fixed_update<glm::vec2>)
                        .run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::util::spring
