#pragma once
// Visibility: what an entity asks for; InheritedVisibility: what it gets once its ancestors are
// taken into account (computed by propagate_visibility).

#include <cstdint>

#include "engine/ecs/world.hpp"

namespace engine {

struct InheritedVisibility {
    bool visible = false;
    friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};

struct Visibility {
    enum Value : std::uint8_t { Inherited, Hidden, Visible };
    Value value = Inherited;

    Visibility() = default;
    constexpr Visibility(Value v) : value(v) {}
    friend bool operator==(const Visibility&, const Visibility&) = default;

    static void required_components(RequiredComponents& r) { r.add<InheritedVisibility>(); }
};

// Hidden hides the entity and its descendants; Visible shows it whatever its parent; Inherited
// follows the parent (visible at the root). An entity whose parent has no visibility counts as a
// root. Writes InheritedVisibility only where it changes.
void propagate_visibility(World& world);

}  // namespace engine
