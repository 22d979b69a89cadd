#pragma once

#include "engine/ecs/observer.hpp"

namespace quorvex::game::target::tagging {

// A tagging weapon's hit on a target: slows a moving target for a while.
struct TargetTagged {
    float strength = 0.0f;
    // Seconds.
    float duration = 0.0f;
};

void on_target_tagged(engine::Trigger<TargetTagged>& trigger, engine::World& world);

}  // namespace quorvex::game::target::tagging
