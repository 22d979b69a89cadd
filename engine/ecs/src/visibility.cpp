/*
 * Works out, for entities holding both Visibility and InheritedVisibility, whether they are shown
 * once their ancestors are counted. An outer loop over the Visibility storage finds the starting
 * points, and from there an explicit stack carries the resolved flag down through Children, so a
 * parent is settled before its children.
 */
#include "engine/ecs/visibility.hpp"

#include <utility>
#include <vector>

#include "engine/ecs/hierarchy.hpp"

namespace engine {

void propagate_visibility(World& world) {
    auto* asked = world.storage<Visibility>();
    auto* inherited = world.storage<InheritedVisibility>();
    if (!asked || !inherited) return;
    auto* parents = world.storage<Parent>();
    auto* children = world.storage<Children>();
    const Tick tick = world.change_tick();

    auto resolve = [](Visibility v, bool parent_visible) {
        return v.value == Visibility::Visible || (v.value == Visibility::Inherited && parent_visible);
    };
    auto write = [&](std::uint32_t dense, bool visible) {
        InheritedVisibility* iv = inherited->at(dense);
        // The tick is stamped only when the flag flips, so an unchanged result does not look like
        // a change.
        if (iv->visible != visible) {
            iv->visible = visible;
            inherited->changed_ticks()[dense] = tick;
        }
    };
    std::vector<std::pair<Entity, bool>> stack;
    auto push_children = [&](std::uint32_t of, bool visible) {
        if (!children) return;
        // Pushed in reverse so that the stack pops children in their listed order.
        if (Children* c = children->get(of))
            for (auto it = c->entities.rbegin(); it != c->entities.rend(); ++it) stack.emplace_back(*it, visible);
    };

    for (std::size_t i = 0; i < asked->size(); ++i) {
        std::uint32_t index = asked->indices()[i];
        std::uint32_t d = inherited->dense_index(index);
        if (d == StorageBase::none) continue;
        if (parents) {
            // Not a starting point: this entity's flag depends on its parent's, which may not be
            // settled yet.
            if (Parent* p = parents->get(index); p && inherited->contains(p->entity.index)) continue;
        }
        bool visible = resolve(*asked->at(std::uint32_t(i)), true);
        write(d, visible);
        push_children(index, visible);
        while (!stack.empty()) {
            auto [child, parent_visible] = stack.back();
            stack.pop_back();
            Visibility* v = asked->get(child.index);
            std::uint32_t cd = inherited->dense_index(child.index);
            if (!v || cd == StorageBase::none) continue;
            bool cv = resolve(*v, parent_visible);
            write(cd, cv);
            push_children(child.index, cv);
        }
    }
}

}  // namespace engine
