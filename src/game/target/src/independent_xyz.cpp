/*
 * Works out, step by step, the velocity of a target that moves along x, y and z inside a box.
 * init_independent_xyz builds the state from a configured pattern, and step_movement then advances
 * it: timers and walls first, then a redraw if one of them asked for it, then steering, the speed
 * cap, the box limits and the jump. A turning axis holds a signed acceleration whose sign is its
 * direction, while a bouncing axis holds a velocity of its own under gravity. Random values come
 * from the caller's generator, so adding, dropping or reordering draws changes the path that
 * follows.
 */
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

// A bouncing axis starts at velocity 0; its first impulse is drawn when it touches the border that
// gravity pulls towards.
AxisState axis_state(const AxisMovement& axis) {
    if (const auto* turning = std::get_if<Turning>(&axis)) return AxisStateTurning{turning->acceleration};
    const auto& bounce = std::get<Bounce>(axis);
    return AxisStateBounce{0.0f, bounce.gravity, draw::usable(bounce.impulse, "bounce impulse")};
}

// A zero vector gives an infinite inverse and an infinite one gives 0; both fail the test and
// become the zero vector instead of spreading NaN into the velocity.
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
    // init_independent_xyz calls reset afterwards, which draws the interval once more, so the
    // length drawn here is replaced before the first update.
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

// Integrates the height above the ground, velocity before position. With velocity 5, gravity 10
// and dt 0.1 the velocity becomes 4 and the height 0.4.
void JumpState::update(qv_config::rand::WyRand& rng, engine::Duration step, float dt) {
    // The wait runs only on the ground, so the interval lasts from landing to the next jump, not
    // from jump to jump.
    if (!(position > 0.0f)) {
        timer.tick(step);
        if (timer.finished()) {
            velocity = impulse.sample(rng);
            timer.reset();
            timer.set_duration(interval_duration(interval.sample(rng)));
        }
    }
    // Gravity keeps lowering the velocity on the ground as well. That does no harm, because the
    // height is held at 0 below and the next impulse replaces the velocity instead of adding to
    // it.
    velocity -= gravity * dt;
    const float next = position + velocity * dt;
    position = next > 0.0f ? next : 0.0f;
}

}  // namespace jump

TargetMoveTimer TargetMoveTimer::create(const MovementTimer& config, qv_config::rand::WyRand& rng) {
    auto interval = draw::usable(config.interval, "movement timer interval");
    // Drawn before the interval is moved into the result; sampling it after the move would read a
    // moved-from object.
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
        // Drawn for a bouncing axis too, though its weight is 0, so the number of draws does not
        // depend on the kinds of axes.
        const float u = rng.next_f32();
        const float d = movement.directional_randomness[i];
        const auto* turning = std::get_if<AxisStateTurning>(axes[i]);
        weights[i] = (u * ((d + 1.0f) - (1.0f - d)) + (1.0f - d)) * (turning ? turning->acceleration : 0.0f);
    }
    return normalize_or_zero(weights) * movement.acceleration_value;
}

// The current velocity is left alone, so the target curves into the new direction instead of
// jumping to it. A speed modifier still in effect also applies to the newly drawn speed.
void redirect(IndependentXYZ& movement, qv_config::rand::WyRand& rng) {
    movement.acceleration = draw_acceleration(movement, rng);
    movement.base_speed = movement.speed.sample(rng);
    movement.current_speed = movement.base_speed * movement.speed_modifier;
}

namespace {

// The axis bits are 1 for x, 2 for y and 4 for z. A timer that acts on several axes restarts when
// one of them is the given axis.
void restart_timers(std::array<std::optional<TargetMoveTimer>, 3>& timers, std::uint8_t axis_bit,
                    qv_config::rand::WyRand& rng) {
    for (auto& slot : timers) {
        if (!slot) continue;
        const auto& axes = std::visit([](const auto& action) { return action.axes; }, slot->action);
        if (axes.bits & axis_bit) slot->reset(rng);
    }
}

// Ticks the move timers; true when one fired (its action is then applied).
bool fire_timers(IndependentXYZ& movement, qv_config::rand::WyRand& rng, engine::Duration step) {
    bool fired = false;
    AxisState* axes[3] = {&movement.x, &movement.y, &movement.z};
    // Timers run in slot order and each sees the signs left by the one before. Two plain turns of
    // one axis in the same step cancel out, yet the step still counts as fired and leads to a
    // redraw.
    for (auto& slot : movement.timers) {
        if (!slot) continue;
        slot->timer.tick(step);
        if (!slot->timer.just_finished()) continue;
        fired = true;
        // A repeating timer gets a new length at each firing, so its intervals vary within the
        // configured range.
        slot->timer.set_duration(interval_duration(slot->interval.sample(rng)));
        const bool randomize = std::holds_alternative<RandomizeAcceleration>(slot->action);
        const auto set = std::visit([](const auto& action) { return action.axes; }, slot->action);
        for (int i = 0; i < 3; ++i) {
            if (!(set.bits & (1u << i))) continue;
            auto* turning = std::get_if<AxisStateTurning>(axes[i]);
            // A bouncing axis has no direction sign to turn, so a timer naming it passes over it
            // without using a draw.
            if (!turning) continue;
            // A randomizing timer draws one bit per turning axis and turns it on an even draw.
            if (!randomize || util::rng::coin_flip(rng)) turning->acceleration = -turning->acceleration;
        }
    }
    return fired;
}

}  // namespace

// Returns true when the caller should redraw acceleration and speed. A bounce asks for that. A
// turning axis near a wall asks for it only with reset_timer_on_wall_hit; otherwise it mirrors the
// current acceleration component in place and returns false.
bool bounce_axis(AxisState& axis, qv_config::rand::WyRand& rng, std::array<std::optional<TargetMoveTimer>, 3>& timers,
                 std::uint8_t axis_bit, float dt, float p, float lower, float upper, float border_spacing,
                 bool reset_timer_on_wall_hit, float& acceleration) {
    constexpr float epsilon = 1.1920929e-7f;
    if (auto* bounce = std::get_if<AxisStateBounce>(&axis)) {
        bounce->velocity -= dt * bounce->gravity;
        // Positive gravity pulls to the lower border and negative gravity to the upper one; with
        // zero gravity the axis does not bounce. The impulse keeps the sign it was drawn with, so
        // negative gravity needs a negative impulse to leave the upper border.
        if ((bounce->gravity > 0.0f && p <= lower + epsilon) || (bounce->gravity < 0.0f && p >= upper - epsilon)) {
            bounce->velocity = bounce->impulse.sample(rng);
            return true;
        }
        return false;
    }
    float& a = std::get<AxisStateTurning>(axis).acceleration;
    const float low = lower + border_spacing;
    const float high = upper - border_spacing;
    bool turned_low = false;
    // The sign test lets an axis turn only while it heads for the wall. Without it, a target still
    // inside the border zone but already leaving would turn back on the next step.
    if (p < low && a < 0.0f) {
        a = -a;
        if (!reset_timer_on_wall_hit) {
            acceleration = -acceleration;
            // Squeezed between both walls: stay as it was.
            if (p > high) {
                a = -a;
                acceleration = -acceleration;
            }
            return false;
        }
        restart_timers(timers, axis_bit, rng);
        turned_low = true;
    }
    // With reset_timer_on_wall_hit, an axis squeezed between both walls arrives here just after
    // being turned and is turned back. Its direction survives, but the timers restart and a redraw
    // is requested.
    if (p > high && a > 0.0f) {
        a = -a;
        if (reset_timer_on_wall_hit) {
            restart_timers(timers, axis_bit, rng);
            return true;
        }
        acceleration = -acceleration;
        return false;
    }
    return turned_low;
}

// Returns the velocity the body should have for this step, and hands body_velocity back unchanged
// when dt cannot be used.
glm::vec3 step_movement(IndependentXYZ& movement, qv_config::rand::WyRand& rng, const Aabb3d& target_bbox,
                        const glm::vec3& position, const glm::vec3& body_velocity,
                        const std::optional<glm::vec3>& player, engine::Duration step, float dt) {
    // A step of no time moves nothing, and dividing the clamp by it would not be finite.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return body_velocity;

    if (movement.speed_modifier != 1.0f) {
        // The modifier climbs to 1 in a straight line: 0.4 with a duration of 2 s and dt 0.1
        // becomes 0.45. A duration of 0 makes the sum infinite, which ends at 1 at once.
        const float m = movement.speed_modifier + (1.0f / movement.speed_modifier_duration) * dt;
        movement.speed_modifier = m < 1.0f ? m : 1.0f;
        movement.current_speed = movement.speed_modifier * movement.base_speed;
    }

    // Timers go before the walls so that a timer turning an axis towards a wall close by is
    // corrected in the same step.
    bool redirect_now = fire_timers(movement, rng, step);

    // Limits for the target's origin, not its surface: a box from 0 to 10 and bounds from -0.5 to
    // 0.5 give 0.5 to 9.5.
    const glm::vec3 lower = movement.bbox.min - target_bbox.min;
    const glm::vec3 upper = movement.bbox.max - target_bbox.max;
    AxisState* axes[3] = {&movement.x, &movement.y, &movement.z};
    for (int i = 0; i < 3; ++i) {
        // The |= evaluates the call even when a redraw is already due. A short-circuiting || would
        // skip the remaining axes, and a bouncing one would miss its gravity for this step.
        redirect_now |= bounce_axis(*axes[i], rng, movement.timers, static_cast<std::uint8_t>(1u << i), dt, position[i],
                                    lower[i], upper[i], movement.border_spacing, movement.reset_timer_on_wall_hit,
                                    movement.acceleration[i]);
    }
    if (redirect_now) redirect(movement, rng);

    // Within 2 units of the player on both x and z, whatever the height, the acceleration is
    // pointed away from the player. The axis signs stay as they are, so the next redraw goes back
    // to the axes' own directions.
    if (player && std::abs(player->x - position.x) < 2.0f && std::abs(player->z - position.z) < 2.0f) {
        for (int i : {0, 2}) {
            if (position[i] > (*player)[i]) movement.acceleration[i] = std::abs(movement.acceleration[i]);
            else if (position[i] < (*player)[i]) movement.acceleration[i] = -std::abs(movement.acceleration[i]);
        }
    }

    const bool airborne = movement.jump && movement.jump->position > 0.0f;
    const float k = airborne ? dt * movement.jump->acceleration_multiplier : dt;
    movement.velocity += movement.acceleration * k;
    const float length_squared = glm::dot(movement.velocity, movement.velocity);
    if (length_squared > movement.current_speed * movement.current_speed) {
        // The length is above zero here, since its square is greater than the square of the cap.
        movement.velocity = movement.velocity / std::sqrt(length_squared) * movement.current_speed;
    }

    // Bounces, box limits and the jump go into a copy. movement.velocity keeps the steered
    // velocity, so a step cut short at a wall does not slow the steering that follows.
    glm::vec3 v = movement.velocity;
    for (int i = 0; i < 3; ++i) {
        if (const auto* bounce = std::get_if<AxisStateBounce>(axes[i])) v[i] = bounce->velocity;
    }

    for (int i = 0; i < 3; ++i) {
        const float lo = lower[i] - position[i];
        const float hi = upper[i] - position[i];
        // The target is larger than the box on this axis, so no place fits and it stays put.
        if (lo > hi) {
            v[i] = 0.0f;
            continue;
        }
        const float s = v[i] * dt;
        // Shortens the step to end on the border: at 9 with an upper limit of 9.5, velocity 10 and
        // dt 0.1, the step of 1 becomes 0.5 and the velocity 5. A body already past a border and
        // still heading outward is brought back to it.
        if (s < 0.0f && lo > s) v[i] = lo / dt;
        else if (s > 0.0f && s > hi) v[i] = hi / dt;
    }

    if (movement.jump) {
        auto& jump = *movement.jump;
        jump.update(rng, step, dt);
        // position is the height the jump wants and applied the height already given to the body;
        // the difference is still owed. With 1.0 wanted, 0.6 applied and 0.1 too much at the
        // ceiling, the shift is 0.3 and the remaining 0.1 stays owed.
        const float delta = jump.position - jump.applied;
        const float over = (position.y + target_bbox.max.y + v.y * dt) - movement.bbox.max.y + delta;
        const float excess = over > 0.0f ? over : 0.0f;
        float shift = delta - excess;
        // The landing is held back at the floor too: the steered path may have taken the body to
        // the floor during the hop, and giving back the whole hop then would sink it below.
        const float lowest = lower.y - position.y;
        if (lowest <= upper.y - position.y) {
            const float under = lowest - (v.y + shift / dt) * dt;
            if (under > 0.0f) shift += under;
        }
        // Recording what was really moved lets the landing give back exactly that height, even
        // after the ceiling or floor cut the shift.
        jump.applied += shift;
        v.y += shift / dt;
    }
    // Nothing above may hand the physics step a velocity it cannot integrate.
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(v[i])) v[i] = 0.0f;
    }
    return v;
}

IndependentXYZ init_independent_xyz(const TargetMovementConfig& config, const drill::DynamicTargetModifiers& modifiers,
                                    qv_config::rand::WyRand& rng, const Aabb3d& bounds) {
    // The pattern must hold this movement kind; std::get throws std::bad_variant_access otherwise.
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
    // Configured timers beyond the available slots are ignored, and unused slots stay empty.
    for (std::size_t i = 0; i < pattern.timers.size() && i < movement.timers.size(); ++i) {
        movement.timers[i] = TargetMoveTimer::create(pattern.timers[i], rng);
    }
    movement.bbox = bounds;
    movement.directional_randomness = pattern.directional_randomness;
    movement.reset_timer_on_wall_hit = pattern.reset_timer_on_wall_hit;
    // Braking distance from top speed at full acceleration, v * v / (2 * a): speed 6 and
    // acceleration 9 give 36 / 18 = 2 units.
    movement.border_spacing = top * top / (2.0f * movement.acceleration_value);
    // Without acceleration (or with an unbounded speed) no spacing is meaningful: the target
    // cannot steer away from a wall anyway, and an infinite or NaN spacing would poison the
    // wall checks.
    if (!std::isfinite(movement.border_spacing)) {
        // Static, so the warning appears once per run instead of at each spawn.
        static bool warned = false;
        if (!warned) {
            warned = true;
            QV_LOG_WARN("A target movement with acceleration {} and top speed {} cannot keep off the walls; "
                        "its turning axes turn only at the walls",
                        movement.acceleration_value, top);
        }
        movement.border_spacing = 0.0f;
    }
    // Gives each turning axis a random starting direction. This has to come before
    // draw_acceleration, which reads these signs.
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
