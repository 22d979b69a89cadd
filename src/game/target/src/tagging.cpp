/*
 * Turns a tag into a slowdown: strength 0.3 leaves a speed modifier of 0.7 for the tag's duration,
 * replacing an earlier tag's values.
 */
#include "quorvex/game/target/tagging.hpp"

#include "quorvex/game/target/independent_xyz.hpp"

namespace quorvex::game::target::tagging {

void on_target_tagged(engine::Trigger<TargetTagged>& trigger, engine::World& world) {
    if (auto* movement = world.get_mut<independent_xyz::IndependentXYZ>(trigger.target())) {
        movement->speed_modifier = 1.0f - trigger->strength;
        movement->speed_modifier_duration = trigger->duration;
    }
}

}  // namespace quorvex::game::target::tagging
