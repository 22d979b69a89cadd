/*
 * Keeps both sides of the entity tree in step: the Parent on a child and the Children list on its
 * parent. Linking goes through the free set_parent and remove_parent, which edit both sides and
 * share detach for the old parent's list. Tree walks read those components, and recursive despawn
 * builds on them. EntityWorldMut calls these functions at once, while EntityCommands queues
 * lambdas that call them when applied.
 */
#include "engine/ecs/hierarchy.hpp"

#include <algorithm>
#include <string>

#include "engine/log/log.hpp"

namespace engine {

namespace {
void warn(const std::string& message) { QV_LOG_WARN("{}", message); }
std::string describe(Entity e) {
    return std::to_string(e.index) + "v" + std::to_string(e.generation);
}

// Edits only the parent's side; the callers replace or remove the child's Parent themselves. An
// emptied list is removed, so losing the last child also loses Children.
void detach(World& world, Entity child, Entity parent) {
    if (auto* children = world.get_mut<Children>(parent)) {
        std::erase(children->entities, child);
        if (children->entities.empty()) world.remove<Children>(parent);
    }
}
}  // namespace

void set_parent(World& world, Entity child, Entity parent) {
    if (!world.ensure_live(child) || !world.ensure_live(parent)) {
        warn("set_parent: entity " + describe(world.contains(child) ? parent : child) + " does not exist");
        return;
    }
    if (child == parent) panic("set_parent: entity " + describe(child) + " cannot be its own parent");
    // Climbs from the new parent before any link is changed. With A over B over C, putting A under
    // C visits C, then B, whose Parent is A, and panics. The loop ends because existing links hold
    // no cycle, which this check preserves.
    for (Entity a = parent;;) {
        const Parent* p = world.get<Parent>(a);
        if (!p) break;
        if (p->entity == child)
            panic("set_parent: entity " + describe(child) + " would become its own ancestor");
        a = p->entity;
    }
    if (const Parent* old = world.get<Parent>(child)) {
        // Returning here keeps the child's place among its siblings and marks neither component as
        // changed.
        if (old->entity == parent) return;
        detach(world, child, old->entity);
    }
    world.insert(child, Parent{parent});
    if (auto* children = world.get_mut<Children>(parent)) {
        children->entities.push_back(child);
    } else {
        world.insert(parent, Children{{child}});
    }
}

void remove_parent(World& world, Entity child) {
    const Parent* p = world.get<Parent>(child);
    if (!p) return;
    // Copied out because p points into the storage that the next call removes from.
    Entity parent = p->entity;
    world.remove<Parent>(child);
    detach(world, child, parent);
}

// Depth-first with an explicit stack, parents before their children, e itself left out. Lists are
// pushed backwards so the first child pops first: if e has A and B, and A has C, the result is A,
// C, B.
std::vector<Entity> descendants(const World& world, Entity e) {
    std::vector<Entity> out;
    std::vector<Entity> stack;
    auto push_children = [&](Entity of) {
        if (const Children* c = world.get<Children>(of))
            for (auto it = c->entities.rbegin(); it != c->entities.rend(); ++it) stack.push_back(*it);
    };
    push_children(e);
    while (!stack.empty()) {
        Entity next = stack.back();
        stack.pop_back();
        out.push_back(next);
        push_children(next);
    }
    return out;
}

std::vector<Entity> ancestors(const World& world, Entity e) {
    std::vector<Entity> out;
    while (const Parent* p = world.get<Parent>(e)) {
        out.push_back(p->entity);
        e = p->entity;
    }
    return out;
}

Entity root_of(const World& world, Entity e) {
    while (const Parent* p = world.get<Parent>(e)) e = p->entity;
    return e;
}

void despawn_descendants(World& world, Entity e) {
    // The list is collected in full first, since despawning edits the Children being walked. Going
    // backwards despawns children before their parents.
    std::vector<Entity> all = descendants(world, e);
    for (auto it = all.rbegin(); it != all.rend(); ++it) world.despawn(*it);
}

void despawn_recursive(World& world, Entity e) {
    despawn_descendants(world, e);
    world.despawn(e);
}

// ---- entity handles -------------------------------------------------------------------------

void EntityWorldMut::despawn_recursive() { engine::despawn_recursive(*world_, e_); }

EntityWorldMut& EntityWorldMut::set_parent(Entity parent) {
    engine::set_parent(*world_, e_, parent);
    return *this;
}

EntityWorldMut& EntityWorldMut::remove_parent() {
    engine::remove_parent(*world_, e_);
    return *this;
}

EntityWorldMut& EntityWorldMut::add_child(Entity child) {
    engine::set_parent(*world_, child, e_);
    return *this;
}

// ---- commands -------------------------------------------------------------------------------

EntityCommands Commands::entity(Entity e) {
    if (!world_->exists_or_reserved(e))
        panic("Commands::entity: entity " + describe(e) + " does not exist");
    return EntityCommands(*this, e);
}

Option<EntityCommands> Commands::get_entity(Entity e) {
    if (!world_->exists_or_reserved(e)) return Option<EntityCommands>();
    return Option<EntityCommands>(EntityCommands(*this, e));
}

void EntityCommands::despawn() {
    commands_->add([e = e_](World& w) {
        if (!w.despawn(e)) warn("despawn: entity " + describe(e) + " does not exist");
    });
}

void EntityCommands::despawn_recursive() {
    commands_->add([e = e_](World& w) {
        if (!w.contains(e)) {
            warn("despawn_recursive: entity " + describe(e) + " does not exist");
            return;
        }
        engine::despawn_recursive(w, e);
    });
}

EntityCommands& EntityCommands::despawn_descendants() {
    // A dead entity has no readable Children, so this does nothing and gives no warning.
    commands_->add([e = e_](World& w) { engine::despawn_descendants(w, e); });
    return *this;
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
    // The checks in set_parent run when the command is applied, so a cycle panics there and not at
    // this call.
    commands_->add([e = e_, parent](World& w) { engine::set_parent(w, e, parent); });
    return *this;
}

EntityCommands& EntityCommands::remove_parent() {
    commands_->add([e = e_](World& w) { engine::remove_parent(w, e); });
    return *this;
}

EntityCommands& EntityCommands::add_child(Entity child) {
    commands_->add([e = e_, child](World& w) { engine::set_parent(w, child, e); });
    return *this;
}

}  // namespace engine
