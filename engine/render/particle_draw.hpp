#pragma once

#include "engine/render/handles.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace engine::render {

enum class ParticleOrientation : std::uint8_t {
  FaceCameraPlane,  // parallel to the camera's image plane, turned in it by the particle's rotation
  AlongVelocity,    // x along the velocity, facing the camera as far as that allows
};

enum class ParticleBlend : std::uint8_t { Additive, Blended };

enum class ParticleTextureUse : std::uint8_t {
  None,
  AlphaFromRed,     // the texture's red channel scales the opacity
  ColorMultiplier,  // the texture multiplies the colour
};

// One particle as drawn: world position, size along its own x and y, linear colour (above 1 is
// bright), rotation in radians and world velocity.
struct ParticleInstance {
  glm::vec3 position{0.0f};
  float rotation = 0.0f;
  glm::vec3 size{1.0f};
  float pad0 = 0.0f;
  glm::vec4 color{1.0f};
  glm::vec3 velocity{0.0f};
  float pad1 = 0.0f;
  bool operator==(const ParticleInstance&) const = default;
};
static_assert(sizeof(ParticleInstance) == 64);

// The live particles of one emitter: drawn as one instanced draw after the blended meshes.
struct ParticleDraw {
  std::vector<ParticleInstance> particles;
  ParticleOrientation orientation = ParticleOrientation::FaceCameraPlane;
  ParticleBlend blend = ParticleBlend::Blended;
  ParticleTextureUse texture_use = ParticleTextureUse::None;
  TextureId texture;
  bool operator==(const ParticleDraw&) const = default;
};

}  // namespace engine::render
