#pragma once

#include <array>
#include <cstddef>

#include <glm/glm.hpp>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"

namespace quorvex::game::material::health {

// Health and lifetime bars above targets.
struct HealthMaterial {
    // The bar's shape: alpha is coverage; where red exceeds green the pixel is the bar's body
    // (red its shading), elsewhere rim or shadow (green its brightness).
    engine::asset::Handle<engine::asset::Image> texture;
    float value = 1.0f;             // filled fraction
    float last_hit_time = -1000.0f;  // milliseconds on the shader clock; the fill edge flashes 500 ms
    glm::vec3 background{0.0f};     // linear colour of the empty body and the rim
    glm::vec4 colour{1.0f};         // linear colour of the filled part
    glm::vec2 size{1.0f};           // width and height; only their ratio matters
    float padding = 0.0f;           // the fill starts padding / 2 bar heights from the left end
};

// The uniform block: value at 0, last_hit_time at 4, background at 16, colour at 32, size at 48,
// padding at 56, the rest zero.
std::array<std::byte, 64> uniform_bytes(const HealthMaterial& m);

} // namespace quorvex::game::material::health
