#pragma once

#include <array>
#include <cstddef>

#include <glm/glm.hpp>

#include "quorvex/game/material/custom.hpp"

namespace quorvex::game::material::dissolve {

// Dissolve and explode death effects: holes open along a noise pattern until the mesh is gone,
// while the mesh grows by `grow_scale` per 0.7 s of age.
struct DissolveMaterial {
    glm::vec4 color{0.0f};  // linear colour of the band along the dissolving edge
    float time = 0.0f;      // start of the effect, seconds on the shader clock
    float random = 0.0f;    // [0, 1): shifts the noise so no two effects look alike
    float grow_scale = 0.0f;
};

// The extension's uniform block: color at 0, time at 16, random at 20, grow_scale at 24.
std::array<std::byte, 32> uniform_bytes(const DissolveMaterial& m);

} // namespace quorvex::game::material::dissolve

namespace quorvex::game::material {
using DissolveStandardMaterial = ExtendedMaterial<dissolve::DissolveMaterial>;
}
