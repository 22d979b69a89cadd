#pragma once
// Entity ids as reflected values: whole, compared with ==, so that components naming other
// entities (a target's physics body, a spawner's volumes) can be reflected field by field.
// Header-only: it needs the include path of engine_reflect, not the library.

#include "engine/ecs/entity.hpp"
#include "engine/reflect/schema.hpp"

namespace engine {

constexpr auto describe(reflect::schema::Of<Entity>) {
    return reflect::schema::opaque<Entity>("engine::ecs", "Entity");
}

}  // namespace engine
