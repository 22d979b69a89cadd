#pragma once
// Parent/child links. `Parent` and `Children` are kept consistent by the operations below (and by
// the matching EntityCommands); do not insert them by hand.

#include <cstddef>
#include <vector>

#include "engine/ecs/world.hpp"

namespace engine {

struct Parent {
    Entity entity;
    Entity get() const { return entity; }
    friend bool operator==(const Parent&, const Parent&) = default;
};

// The children in the order they were attached.
struct Children {
    std::vector<Entity> entities;
    auto begin() const { return entities.begin(); }
    auto end() const { return entities.end(); }
    std::size_t size() const { return entities.size(); }
    bool empty() const { return entities.empty(); }
    Entity operator[](std::size_t i) const { return entities[i]; }
};

// Attaches `child` as the last child of `parent` (detaching it from a previous parent). The program
// stops when that would make an entity its own ancestor.
void set_parent(World& world, Entity child, Entity parent);
// Detaches `child` from its parent; both entities stay.
void remove_parent(World& world, Entity child);
// Despawns `e` and every descendant.
void despawn_recursive(World& world, Entity e);
// Despawns every descendant of `e`; `e` stays (without Children).
void despawn_descendants(World& world, Entity e);
// Depth-first, pre-order: a child comes before its own children and after its earlier siblings'
// subtrees.
std::vector<Entity> descendants(const World& world, Entity e);
// Parent, grandparent, ... up to the root.
std::vector<Entity> ancestors(const World& world, Entity e);
// The topmost ancestor (or `e` itself when it has no parent).
Entity root_of(const World& world, Entity e);

}  // namespace engine
