#pragma once
// Random values of a drill record drawn as play needs them. The drill check cannot judge the
// weights of a weighted list (it only sees that the list has entries), so they are judged here.

#include <string_view>

#include "qv_config/rand.hpp"

namespace quorvex::game::target::draw {

// The generator as it can be drawn: a weighted list whose weights are not all finite and at
// least 0 with a positive sum has its unusable weights taken as 0 (and its first entry alone
// when nothing is left), with a warning naming `what`. Other generators come back unchanged.
qv_config::rand::F32Generator usable(const qv_config::rand::F32Generator& generator, std::string_view what);
qv_config::rand::F64Generator usable(const qv_config::rand::F64Generator& generator, std::string_view what);

}  // namespace quorvex::game::target::draw
