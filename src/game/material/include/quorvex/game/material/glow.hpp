#pragma once

#include <array>
#include <cstddef>

#include <glm/glm.hpp>

#include "quorvex/game/material/custom.hpp"

namespace quorvex::game::material::glow {

// Glow death effect: the lit surface fades out within 0.1 s under a rim light.
struct GlowMaterial {
    glm::vec4 color{0.0f};  // linear rim colour
    float time = 0.0f;      // start of the effect, seconds on the shader clock
};

// The extension's uniform block: color at 0, time at 16, the rest zero.
std::array<std::byte, 32> uniform_bytes(const GlowMaterial& m);

} // namespace quorvex::game::material::glow

namespace quorvex::game::material {
using GlowStandardMaterial = ExtendedMaterial<glow::GlowMaterial>;
}
