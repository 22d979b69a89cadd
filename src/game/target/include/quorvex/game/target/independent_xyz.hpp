#pragma once
// The movement state of a target that moves inside a box.

#include <array>
#include <optional>
#include <variant>

#include <glm/vec3.hpp>

#include "engine/reflect/glm.hpp"
#include "engine/reflect/schema.hpp"
#include "engine/time/reflect.hpp"
#include "engine/time/timer.hpp"
#include "qv_config/game_config/target.hpp"
#include "qv_config/rand.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::drill {
struct DynamicTargetModifiers;
}

namespace quorvex::game::target::independent_xyz {

struct AxisStateTurning {
    // Signed weight of the axis in the acceleration direction.
    float acceleration = 0.0f;
};

struct AxisStateBounce {
    float velocity = 0.0f;
    // Positive pulls towards the box's min border.
    float gravity = 0.0f;
    qv_config::rand::F32Generator impulse;
};

struct AxisState : std::variant<AxisStateTurning, AxisStateBounce> {
    using variant::variant;
};

constexpr auto describe(engine::reflect::schema::Of<AxisStateTurning>) {
    using namespace engine::reflect::schema;
    return record<AxisStateTurning>("quorvex::game::target::independent_xyz", "AxisStateTurning",
                                    field("acceleration", &AxisStateTurning::acceleration));
}

constexpr auto describe(engine::reflect::schema::Of<AxisStateBounce>) {
    using namespace engine::reflect::schema;
    using B = AxisStateBounce;
    return record<B>("quorvex::game::target::independent_xyz", "AxisStateBounce", field("velocity", &B::velocity),
                     field("gravity", &B::gravity), field("impulse", &B::impulse));
}

// Each variant shows its record's fields by name.
constexpr auto describe(engine::reflect::schema::Of<AxisState>) {
    using namespace engine::reflect::schema;
    using B = AxisStateBounce;
    return tagged<AxisState>(
        "quorvex::game::target::independent_xyz", "AxisState", adjacent("type", "value"),
        struct_variant<AxisStateTurning>("Turning", field("acceleration", &AxisStateTurning::acceleration)),
        struct_variant<B>("Bounce", field("velocity", &B::velocity), field("gravity", &B::gravity),
                          field("impulse", &B::impulse)));
}

namespace jump {
struct JumpState {
    // Height of the jump; 0 on the path.
    float position = 0.0f;
    float velocity = 0.0f;
    // How much of `position` the translation already carries.
    float applied = 0.0f;
    // Wait before the next take-off, counted while on the path.
    engine::Timer timer;
    qv_config::rand::F64Generator interval;
    qv_config::rand::F32Generator impulse;
    float gravity = 0.0f;
    float acceleration_multiplier = 0.0f;

    static JumpState create(const qv_config::game_config::target::JumpConfig& config, qv_config::rand::WyRand& rng);
    // Back on the path with a new wait drawn; the elapsed wait stays.
    void reset(qv_config::rand::WyRand& rng);
    // One fixed step of the hop: the wait on the path, take-off, gravity.
    void update(qv_config::rand::WyRand& rng, engine::Duration step, float dt);
};

constexpr auto describe(engine::reflect::schema::Of<JumpState>) {
    using namespace engine::reflect::schema;
    using J = JumpState;
    return record<J>("quorvex::game::target::independent_xyz::jump", "JumpState", field("position", &J::position),
                     field("velocity", &J::velocity), field("applied", &J::applied), field("timer", &J::timer),
                     field("interval", &J::interval), field("impulse", &J::impulse), field("gravity", &J::gravity),
                     field("acceleration_multiplier", &J::acceleration_multiplier));
}
}  // namespace jump

struct TargetMoveTimer {
    engine::Timer timer;
    qv_config::rand::F64Generator interval;
    qv_config::game_config::target::TargetMovementAction action;

    static TargetMoveTimer create(const qv_config::game_config::target::MovementTimer& config,
                                  qv_config::rand::WyRand& rng);
    void reset(qv_config::rand::WyRand& rng);
};

constexpr auto describe(engine::reflect::schema::Of<TargetMoveTimer>) {
    using namespace engine::reflect::schema;
    using T = TargetMoveTimer;
    return record<T>("quorvex::game::target::independent_xyz", "TargetMoveTimer", field("timer", &T::timer),
                     field("interval", &T::interval), field("action", &T::action));
}

struct IndependentXYZ {
    float base_speed = 0.0f;
    float current_speed = 0.0f;
    float speed_modifier = 1.0f;
    float speed_modifier_duration = 0.0f;
    glm::vec3 velocity{0.0f};
    glm::vec3 acceleration{0.0f};
    std::optional<jump::JumpState> jump;
    AxisState x;
    AxisState y;
    AxisState z;
    qv_config::rand::F32Generator speed;
    float acceleration_value = 0.0f;
    glm::vec3 directional_randomness{0.0f};
    bool reset_timer_on_wall_hit = false;
    float border_spacing = 0.0f;
    Aabb3d bbox;
    std::array<std::optional<TargetMoveTimer>, 3> timers;
};

constexpr auto describe(engine::reflect::schema::Of<IndependentXYZ>) {
    using namespace engine::reflect::schema;
    using I = IndependentXYZ;
    return record<I>("quorvex::game::target::independent_xyz", "IndependentXYZ", field("base_speed", &I::base_speed),
                     field("current_speed", &I::current_speed), field("speed_modifier", &I::speed_modifier),
                     field("speed_modifier_duration", &I::speed_modifier_duration), field("velocity", &I::velocity),
                     field("acceleration", &I::acceleration), field("jump", &I::jump), field("x", &I::x),
                     field("y", &I::y), field("z", &I::z), field("speed", &I::speed),
                     field("acceleration_value", &I::acceleration_value),
                     field("directional_randomness", &I::directional_randomness),
                     field("reset_timer_on_wall_hit", &I::reset_timer_on_wall_hit),
                     field("border_spacing", &I::border_spacing), field("bbox", &I::bbox), field("timers", &I::timers));
}

// A new movement state inside `bounds` from a movement pattern; the draws from `rng` follow a
// fixed order, so a seeded generator gives the same state every time.
IndependentXYZ init_independent_xyz(const qv_config::game_config::target::TargetMovementConfig& config,
                                    const drill::DynamicTargetModifiers& modifiers, qv_config::rand::WyRand& rng,
                                    const Aabb3d& bounds);

// The acceleration direction drawn from the Turning axes' weights (one draw per axis).
glm::vec3 draw_acceleration(const IndependentXYZ& movement, qv_config::rand::WyRand& rng);

// A new acceleration direction and a new base speed.
void redirect(IndependentXYZ& movement, qv_config::rand::WyRand& rng);

// The wall check of one axis (bit 1, 2 or 4) at coordinate `p`; true when it asks for a redirect.
bool bounce_axis(AxisState& axis, qv_config::rand::WyRand& rng, std::array<std::optional<TargetMoveTimer>, 3>& timers,
                 std::uint8_t axis_bit, float dt, float p, float lower, float upper, float border_spacing,
                 bool reset_timer_on_wall_hit, float& acceleration);

// One fixed step of a live target whose body is at `position`; returns the body's new linear
// velocity, which keeps the target's bounds inside the movement box over the step.
glm::vec3 step_movement(IndependentXYZ& movement, qv_config::rand::WyRand& rng, const Aabb3d& target_bbox,
                        const glm::vec3& position, const glm::vec3& body_velocity,
                        const std::optional<glm::vec3>& player, engine::Duration step, float dt);

}  // namespace quorvex::game::target::independent_xyz
