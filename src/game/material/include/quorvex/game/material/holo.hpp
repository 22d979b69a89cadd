#pragma once

#include <array>
#include <cstddef>

#include <glm/glm.hpp>

namespace quorvex::game::material::holo {

// Hologram death effect: unlit scan stripes and a rim in `color`, fading out within 0.2 s while
// the vertices drift sideways.
struct HoloMaterial {
    glm::vec4 color{0.0f};  // linear; only rgb is used
    float time = 0.0f;      // start of the effect, seconds on the shader clock
};

// The uniform block: color at 0, time at 16, the rest zero.
std::array<std::byte, 32> uniform_bytes(const HoloMaterial& m);

} // namespace quorvex::game::material::holo
