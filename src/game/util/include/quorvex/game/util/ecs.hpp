#pragma once
// Searches of an entity tree: depth first, pre-order, starting with the entity itself and visiting
// children in their stored order.

#include <optional>
#include <string_view>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/world.hpp"

namespace quorvex::game::util::ecs {

// The first entity of the walk that satisfies `accept`.
template <class F>
std::optional<engine::Entity> find_first(const engine::World& world, engine::Entity entity, const F& accept) {
    if (!world.contains(entity)) return std::nullopt;
    if (accept(entity)) return entity;
    if (const auto* children = world.get<engine::Children>(entity)) {
        for (engine::Entity child : *children) {
            if (auto found = find_first(world, child, accept)) return found;
        }
    }
    return std::nullopt;
}

// The first entity of the walk that has a C.
template <class C>
std::optional<engine::Entity> find_first_child_component(const engine::World& world, engine::Entity entity) {
    return find_first(world, entity, [&](engine::Entity e) { return world.get<C>(e) != nullptr; });
}

// The first entity of the walk whose name is exactly `name`.
inline std::optional<engine::Entity> find_first_component_by_name(const engine::World& world, engine::Entity entity,
                                                                  std::string_view name) {
    return find_first(world, entity, [&](engine::Entity e) {
        const auto* named = world.get<engine::Name>(e);
        return named && named->as_str() == name;
    });
}

}  // namespace quorvex::game::util::ecs
