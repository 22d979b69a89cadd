#pragma once
// Damped springs that smooth pushes given during play: stepped only on the fixed tick, so their
// motion does not depend on the frame rate, and read by interpolating their last two ticks.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/reflect/glm.hpp"
#include "engine/reflect/schema.hpp"
#include "engine/time/duration.hpp"
#include "engine/time/reflect.hpp"

namespace engine {
class World;
class App;
}  // namespace engine

namespace quorvex::game::util::spring {

// T is float or glm::vec2 (glm::vec3 is reflected but never stepped). Writers add to `target`
// between ticks; every tick consumes it, so a push acts for exactly one tick and the spring
// otherwise falls back towards zero.
template <class T>
struct Spring {
    T prev{};      // value after the tick before the last one
    T current{};   // value after the last tick
    T target{};    // pushes since the last tick
    T velocity{};
    float stiffness = 0.0f;
    float damping = 0.0f;
    float inverse_mass = 0.0f;
    engine::Duration last_update;  // elapsed game time at the last tick

    // One tick of `dt` seconds ending at elapsed time `now`. The value moves by the same increment
    // as the velocity (not by velocity x dt): the weapon's kick and sway are tuned to that.
    void step(float dt, engine::Duration now) {
        const T a = ((target - current) * stiffness - velocity * damping) * inverse_mass;
        const T dv = a * dt;
        prev = current;
        velocity += dv;
        current += dv;
        target = T{};
        last_update = now;
    }

    // The value to show at elapsed time `now`: prev at the tick itself, current one fixed step
    // (1/128 s) later, extrapolated beyond that. A time before the last tick extrapolates backwards.
    T value_at(engine::Duration now) const {
        const float since = now >= last_update ? (now - last_update).as_secs_f32()
                                               : -(last_update - now).as_secs_f32();
        const float alpha = since * 128.0f;
        return prev * (1.0f - alpha) + current * alpha;
    }

    bool operator==(const Spring&) const = default;
};

template <class T>
constexpr auto describe(engine::reflect::schema::Of<Spring<T>>) {
    using namespace engine::reflect::schema;
    using S = Spring<T>;
    return record<S>("quorvex::game::util::spring", "Spring", field("prev", &S::prev), field("current", &S::current),
                     field("target", &S::target), field("velocity", &S::velocity),
                     field("stiffness", &S::stiffness), field("damping", &S::damping),
                     field("inverse_mass", &S::inverse_mass), field("last_update", &S::last_update))
        .all_defaulted();
}

// Every fixed tick of play: steps every Spring<T> by the fixed step's length, ending at the fixed
// clock's elapsed time. Instantiated for float and glm::vec2.
template <class T>
void spring_fixed_update(engine::World& world);

// Registers the three spring types for reflection and the two tick systems in the fixed step,
// running while a drill is in play.
struct SpringPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::util::spring
