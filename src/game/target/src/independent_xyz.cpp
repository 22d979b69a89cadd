#include "quorvex/game/target/independent_xyz.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/log/log.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/target/draw.hpp"
#include "quorvex/game/util/rng.hpp"

namespace quorvex::game::target::independent_xyz {

using namespace qv_config::game_config::target;

namespace {

// Intervals are checked by the drill check; a draw no timer can hold waits 0 s.
engine::Duration interval_duration(double secs) {
    if (!(std::isfinite(secs) && secs >= 0.0)) {
        QV_LOG_WARN("A target movement interval of {} s cannot be a timer's length; using 0 s", secs);
    }
    return drill::duration_from_secs(secs);
}

AxisState axis_state(const AxisMovement& axis) {
    if (const auto* turning = std::get_if<Turning>(&axis)) return AxisStateTurning{turning->acceleration};
    const auto& bounce = std::get<Bounce>(axis);
    return AxisStateBounce{0.0f, bounce.gravity, draw::usable(bounce.impulse, "bounce impulse")};
}

glm::vec3 normalize_or_zero(const glm::vec3& v) {
    const float inverse = 1.0f / glm::length(v);
    if (std::isfinite(inverse) && inverse > 0.0f) return v * inverse;
    return glm::vec3(0.0f);
}

}  // namespace

namespace jump {

JumpState JumpState::create(const JumpConfig& config, qv_config::rand::WyRand& rng) {
    JumpState state;
    state.interval = draw::usable(config.interval, "jump interval");
    state.impulse = draw::usable(config.impulse, "jump impulse");
    state.timer = engine::Timer(interval_duration(state.interval.sample(rng)), engine::TimerMode::Once);
    state.gravity = config.gravity;
    state.acceleration_multiplier = config.acceleration_multiplier;
    return state;
}

void JumpState::reset(qv_config::rand::WyRand& rng) {
    position = 0.0f;
    velocity = 0.0f;
    applied = 0.0f;
    timer.set_duration(interval_duration(interval.sample(rng)));
}

}  // namespace jump

TargetMoveTimer TargetMoveTimer::create(const MovementTimer& config, qv_config::rand::WyRand& rng) {
    auto interval = draw::usable(config.interval, "movement timer interval");
    const engine::Duration first = interval_duration(interval.sample(rng));
    return TargetMoveTimer{engine::Timer(first, engine::TimerMode::Repeating), std::move(interval), config.action};
}

void TargetMoveTimer::reset(qv_config::rand::WyRand& rng) {
    timer.reset();
    timer.set_duration(interval_duration(interval.sample(rng)));
}

glm::vec3 draw_acceleration(const IndependentXYZ& movement, qv_config::rand::WyRand& rng) {
    const AxisState* axes[3] = {&movement.x, &movement.y, &movement.z};
    glm::vec3 weights(0.0f);
    for (int i = 0; i < 3; ++i) {
        const float u = rng.next_f32();
        const float d = movement.directional_randomness[i];
        const auto* turning = std::get_if<AxisStateTurning>(axes[i]);
        weights[i] = (u * ((d + 1.0f) - (1.0f - d)) + (1.0f - d)) * (turning ? turning->acceleration : 0.0f);
    }
    return normalize_or_zero(weights) * movement.acceleration_value;
}

IndependentXYZ init_independent_xyz(const TargetMovementConfig& config, const drill::DynamicTargetModifiers& modifiers,
                                    qv_config::rand::WyRand& rng, const Aabb3d& bounds) {
    const auto& pattern = std::get<qv_config::game_config::target::IndependentXYZ>(config);
    IndependentXYZ movement;
    const float acceleration = pattern.acceleration + modifiers.acceleration;
    movement.acceleration_value = acceleration > 0.0f ? acceleration : 0.0f;
    movement.speed = draw::usable(pattern.speed.add(modifiers.speed).max(0.0f), "movement speed");
    const float top = movement.speed.max_value();
    movement.x = axis_state(pattern.x);
    movement.y = axis_state(pattern.y);
    movement.z = axis_state(pattern.z);
    if (pattern.jump) movement.jump = jump::JumpState::create(*pattern.jump, rng);
    for (std::size_t i = 0; i < pattern.timers.size() && i < movement.timers.size(); ++i) {
        movement.timers[i] = TargetMoveTimer::create(pattern.timers[i], rng);
    }
    movement.bbox = bounds;
    movement.directional_randomness = pattern.directional_randomness;
    movement.reset_timer_on_wall_hit = pattern.reset_timer_on_wall_hit;
    movement.border_spacing = top * top / (2.0f * movement.acceleration_value);
    for (AxisState* axis : {&movement.x, &movement.y, &movement.z}) {
        if (auto* turning = std::get_if<AxisStateTurning>(axis)) {
            if (util::rng::coin_flip(rng)) turning->acceleration = -turning->acceleration;
        }
    }
    movement.base_speed = movement.speed.sample(rng);
    movement.current_speed = movement.base_speed;
    movement.acceleration = draw_acceleration(movement, rng);
    if (movement.jump) movement.jump->reset(rng);
    return movement;
}

}  // namespace quorvex::game::target::independent_xyz
