#pragma once

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/handles.hpp"

#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace engine::render {

enum class AlphaMode : std::uint8_t {
  Opaque,
  Mask,           // fragments below `alpha_cutoff` are discarded
  Blend,          // ordinary alpha blending, drawn after opaque meshes, back to front
  Premultiplied,  // the colour already carries its alpha
  Add,            // colour times alpha added to what lies behind
  Multiply,       // what lies behind multiplied by the colour, faded towards white by 1 - alpha
};

enum class CullMode : std::uint8_t { None, Back, Front };

// Physically based metallic-roughness material. Colours are linear. Emissive light is added after
// the camera's exposure, so an emissive value of 1 shows as 1 before tone mapping. `Texture` is an
// image handle for the material assets of the world and a GPU texture id for the renderer itself.
template <class Texture>
struct BasicStandardMaterial {
  glm::vec4 base_color{1.0f};
  Texture base_color_texture{};
  glm::vec3 emissive{0.0f};
  Texture emissive_texture{};
  float perceptual_roughness = 0.5f;
  float metallic = 0.0f;
  // Green channel scales roughness, blue scales metallic.
  Texture metallic_roughness_texture{};
  // Specular intensity of non-metals: 0.5 is a reflectance of 4 %.
  float reflectance = 0.5f;
  Texture normal_map_texture{};
  // Red channel is ambient occlusion.
  Texture occlusion_texture{};
  AlphaMode alpha_mode = AlphaMode::Opaque;
  float alpha_cutoff = 0.5f;
  CullMode cull_mode = CullMode::Back;
  // Lit by nothing: shows its base colour (and emissive) as it is.
  bool unlit = false;
  // Shifts depth towards the camera, in units of the smallest resolvable depth step.
  float depth_bias = 0.0f;
  // Applied to the first UV set only.
  glm::mat3 uv_transform{1.0f};
  // The first UV set feeds every texture unless this is set, then the second set does.
  bool textures_use_uv1 = false;
  bool operator==(const BasicStandardMaterial&) const = default;
};

// GLSL that a custom material adds to the renderer's standard mesh shaders. Every text is optional.
//
// `common` goes into both stages, before the hooks; declare the material's own uniform block there
// as `layout(std140, binding = 3) uniform <Name> { ... };`. Samplers `material_texture0` to
// `material_texture3` and the view block (`view.time`, `view.camera_position`, `view.exposure` ...)
// are always declared.
//
// `vertex`, when present, defines `void material_vertex(inout vec3 position, inout vec3 normal)`,
// called on the local position and normal before the instance transform. The untouched local
// position reaches the fragment stage as `vin.local_position`.
//
// `fragment`, when present, defines `vec4 material_fragment(PbrInput pbr, vec4 color)`: `color` is
// the lit colour of the renderer's lighting model (or the base colour when `standard_lighting` is
// false), and the result is what the fragment writes before blending. Without it the fragment
// writes `color`.
//
// Shadow and depth passes always use the standard shaders.
struct MaterialExtension {
  std::string name;
  std::string common;
  std::string vertex;
  std::string fragment;
  bool standard_lighting = true;
};

// A standard material, optionally with an extension and that extension's uniform bytes and textures.
template <class Texture>
struct BasicMaterial {
  BasicStandardMaterial<Texture> standard;
  ExtensionId extension;
  // std140 contents of the extension's uniform block; at most 4096 bytes.
  std::vector<std::byte> uniform;
  std::array<Texture, 4> textures{};
  bool operator==(const BasicMaterial&) const = default;

  template <typename T>
  void set_uniform(const T& value) {
    uniform.resize(sizeof(T));
    std::memcpy(uniform.data(), &value, sizeof(T));
  }
};

using StandardMaterial = BasicStandardMaterial<asset::Handle<asset::Image>>;
using Material = BasicMaterial<asset::Handle<asset::Image>>;
using RawStandardMaterial = BasicStandardMaterial<TextureId>;
using RawMaterial = BasicMaterial<TextureId>;

}  // namespace engine::render
