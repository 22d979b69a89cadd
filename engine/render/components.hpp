#pragma once

// What the world says about drawing: components on entities and the resources of the renderer.
// The render plugin reads them every frame; nothing here touches the GPU.

#include "engine/asset/handle.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/renderer.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <vector>

namespace engine::render {

struct Mesh3d {
  asset::Handle<Mesh> mesh;
  static void required_components(RequiredComponents& r) {
    r.add<Transform>();
    r.add<Visibility>();
  }
};

struct MeshMaterial3d {
  asset::Handle<Material> material;
};

// The mesh casts no shadow.
struct NotShadowCaster {};
// No shadow falls on the mesh.
struct NotShadowReceiver {};

// On a mesh entity: drawn in the overlay layer, over the world, with the camera's field of view and
// a near plane of overlay_near (things held in front of the camera that must never sink into walls).
struct OverlayLayer {};

// On a mesh entity: drawn even where its bounds say it is out of view.
struct NoFrustumCulling {};

// A perspective camera drawing the world; its GlobalTransform places it (looking down -Z).
// The first active one is drawn.
struct Camera3d {
  bool is_active = true;
  float fov_y = 0.7853982f;
  float near = 0.1f;
  float far = 1000.0f;
  glm::vec4 clear_color{0.0f, 0.0f, 0.0f, 1.0f};  // linear
  bool hdr = true;
  Tonemapping tonemapping = Tonemapping::AcesFitted;
  std::uint32_t msaa_samples = 4;
  float render_scale = 1.0f;
  float exposure_ev100 = 9.7f;
  static void required_components(RequiredComponents& r) { r.add<Transform>(); }
};

// On a camera entity: bloom with these settings.
using Bloom = BloomSettings;

// On a camera entity: a cube map drawn behind everything.
struct Skybox {
  asset::Handle<asset::Image> image;
  float brightness = 1000.0f;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// On a camera entity: image-based light from two cube maps (irradiance and pre-filtered radiance).
struct EnvironmentMapLight {
  asset::Handle<asset::Image> diffuse_map;
  asset::Handle<asset::Image> specular_map;
  float intensity = 1000.0f;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// Shines along its GlobalTransform's forward (-Z) direction.
struct DirectionalLight {
  glm::vec3 color{1.0f};
  float illuminance = 10000.0f;
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
  static void required_components(RequiredComponents& r) { r.add<Transform>(); }
};

// Resource: texels along each side of the directional shadow map.
struct DirectionalLightShadowMap {
  std::uint32_t size = 2048;
};

// Resource: anisotropy of every material's base-colour image whose sampler filters linearly at all
// stages.
struct ImageAnisotropy {
  std::uint16_t value = 16;
};

// Resource: while it exists, every frame builds the programs each mesh may be drawn with (see
// `Frame::warm_up`), and a covered frame draws each mesh with them, so that frames after it
// compile nothing for the same meshes and materials.
struct PipelineWarmUp {
  bool shadows = true;
};

// Resource: while it exists, the interface (or a window over the game's) covers the whole picture:
// frames draw the world only as far as building and using its programs goes (see `Frame::covered`),
// so a warm-up under a loading screen does its work at a sliver of a frame's cost.
struct WorldCovered {};

// Resource: while it exists, the world stands still (a paused game, a screen with no play behind
// it): a frame draws it only when it would draw something else than the last frame drawn (an
// entity, a camera, a light, a mesh, a material or an image changed; the shader clock does not
// count), and otherwise lays the last drawn picture back under the interface, so a still screen
// costs a copy at most. The picture is let go with the resource.
struct StillWorld {};

// Resource: how the mesh shaders use directional lights.
struct Lighting {
  LightingModel model = LightingModel::Standard;
};

// Resource: the GLSL extensions materials may name. Register before the first frame that draws
// a material using one; the plugin compiles it and logs failures.
class MaterialExtensions {
 public:
  ExtensionId add(MaterialExtension extension) {
    extensions_.push_back(std::move(extension));
    return ExtensionId{static_cast<std::uint32_t>(extensions_.size())};
  }
  const std::vector<MaterialExtension>& all() const { return extensions_; }

 private:
  std::vector<MaterialExtension> extensions_;
};

// Resource: figures of the last drawn frame.
struct RenderStats {
  FrameStats last_frame;
  std::uint64_t program_builds = 0;
  std::uint64_t pipeline_first_draws = 0;
};

// Colour conversion for settings given in sRGB.
glm::vec4 srgb_to_linear(glm::vec4 srgb);

}  // namespace engine::render
