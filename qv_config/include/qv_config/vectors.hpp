#pragma once

// JSON form of the engine's vectors and rotations inside the records: [x, y] / [x, y, z] /
// [x, y, z, w], each component a 32-bit real (null when not finite).

#include <glm/ext/quaternion_float.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/reflect/glm.hpp"
#include "qv_config/json.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::json {

inline void write_json(meta::Of<glm::vec2>, Writer& w, const glm::vec2& v) {
  w.begin_array();
  w.number(v.x);
  w.number(v.y);
  w.end_array();
}

inline void write_json(meta::Of<glm::vec3>, Writer& w, const glm::vec3& v) {
  w.begin_array();
  w.number(v.x);
  w.number(v.y);
  w.number(v.z);
  w.end_array();
}

inline void write_json(meta::Of<glm::quat>, Writer& w, const glm::quat& q) {
  w.begin_array();
  w.number(q.x);
  w.number(q.y);
  w.number(q.z);
  w.number(q.w);
  w.end_array();
}

}  // namespace qv_config::json
