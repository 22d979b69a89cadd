#pragma once

// Reflection of the maths library's vectors and rotations: structs of their f32 components,
// each missing or mistyped component built as 0. A 2D vector (the weapons' point lists) equals
// only another 2D vector: a dynamic record of x and y is not one.

#include <glm/ext/quaternion_float.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/reflect/schema.hpp"

namespace engine::reflect::schema {

constexpr auto describe(Of<glm::vec2>) {
  using V = glm::vec2;
  return record<V>("glm", "vec2", field("x", &V::x), field("y", &V::y))
      .all_defaulted()
      .only_equal_to_own_type();
}

constexpr auto describe(Of<glm::vec3>) {
  using V = glm::vec3;
  return record<V>("glm", "vec3", field("x", &V::x), field("y", &V::y), field("z", &V::z))
      .all_defaulted();
}

constexpr auto describe(Of<glm::vec4>) {
  using V = glm::vec4;
  return record<V>("glm", "vec4", field("x", &V::x), field("y", &V::y), field("z", &V::z),
                   field("w", &V::w))
      .all_defaulted();
}

constexpr auto describe(Of<glm::quat>) {
  using Q = glm::quat;
  return record<Q>("glm", "quat", field("x", &Q::x), field("y", &Q::y), field("z", &Q::z),
                   field("w", &Q::w))
      .all_defaulted();
}

}  // namespace engine::reflect::schema
