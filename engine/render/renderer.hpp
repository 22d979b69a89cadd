#pragma once

#include "engine/render/handles.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/particle_draw.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::render {

enum class Tonemapping : std::uint8_t { None, Reinhard, AcesFitted };

// How the mesh shaders use directional lights.
enum class LightingModel : std::uint8_t {
  // Directional lights add their light; emissive light, unlit materials and alpha masks apply.
  Standard,
  // Light comes only from the environment map; a directional light with a shadow map takes light
  // away where that map hides a shadow-receiving surface, and does nothing elsewhere. Lit
  // materials lose the light's colour times the hidden fraction, clamped at black, and show no
  // emissive light and no unlit shortcut; fragment hooks are given that colour, and materials
  // without one show no alpha-mask holes. `standard_lighting`, should a hook call it, loses the
  // light's full lit term there instead.
  ShadowedEnvironment,
};

// Bloom spreads bright light into a chain of ever smaller blurred copies and adds them back.
// `intensity` weights every level; `low_frequency_boost` adds weight towards the widest levels,
// bent by `low_frequency_boost_curvature` (0 linear, towards 1 only the widest); levels beyond
// `high_pass_frequency` (1 keeps all) fade out. With `energy_conserving` the bloom replaces part of
// the picture instead of adding to it.
struct BloomSettings {
  float intensity = 0.15f;
  float low_frequency_boost = 0.7f;
  float low_frequency_boost_curvature = 0.95f;
  float high_pass_frequency = 1.0f;
  float threshold = 0.0f;
  float threshold_softness = 0.0f;
  bool energy_conserving = true;
  std::uint32_t max_mip_dimension = 512;
  bool operator==(const BloomSettings&) const = default;
};

struct FrameSkybox {
  TextureId cubemap;
  // Scale of the cube map's values, in the same units as light (before exposure).
  float brightness = 1000.0f;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool operator==(const FrameSkybox&) const = default;
};

// Image-based light: `diffuse` holds irradiance, `specular` pre-filtered radiance whose mip levels
// run from smooth (level 0) to rough (last level).
struct FrameEnvironment {
  TextureId diffuse;
  TextureId specular;
  float intensity = 1000.0f;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool operator==(const FrameEnvironment&) const = default;
};

struct FrameCamera {
  // The camera's world transform; it looks down its local -Z with +Y up.
  glm::mat4 world_from_view{1.0f};
  float fov_y = 0.7853982f;  // radians
  float near = 0.1f;
  float far = 1000.0f;
  // Linear colour of the background.
  glm::vec4 clear_color{0.0f, 0.0f, 0.0f, 1.0f};
  // Without HDR the picture is clamped to [0, 1] before tone mapping and bloom is not drawn.
  bool hdr = true;
  Tonemapping tonemapping = Tonemapping::AcesFitted;
  // 1 (off), 2, 4 or 8; clamped to what the GPU offers.
  std::uint32_t msaa_samples = 4;
  // The 3D picture is drawn at this fraction of the target size and stretched to fit.
  float render_scale = 1.0f;
  // Physical exposure; light values are multiplied by 1 / (1.2 * 2^ev100).
  float exposure_ev100 = 9.7f;
  std::optional<BloomSettings> bloom;
  std::optional<FrameSkybox> skybox;
  std::optional<FrameEnvironment> environment;

  float exposure() const;
  bool operator==(const FrameCamera&) const = default;
};

struct FrameLight {
  // Direction the light travels, in world space.
  glm::vec3 direction{0.0f, -1.0f, 0.0f};
  glm::vec3 color{1.0f};
  float illuminance = 10000.0f;  // lux
  // Only the first light with shadows gets a shadow map.
  bool shadows = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
  bool operator==(const FrameLight&) const = default;
};

// Near plane of the overlay layer: things held right in front of the camera.
inline constexpr float overlay_near = 0.01f;

struct DrawItem {
  MeshId mesh;
  MaterialId material;
  glm::mat4 world_from_local{1.0f};
  bool casts_shadows = true;
  bool receives_shadows = true;
  // Overlay items are drawn after the world with the depth buffer cleared and a near plane of
  // overlay_near, so nothing of the world hides them; they neither cast nor receive shadows.
  bool overlay = false;
  // Drawn even when its bounds lie outside the view (bounds a vertex animation does not follow).
  bool frustum_culled = true;
  // Its visibility is off: a frame that shows never draws it, but a warm-up builds its programs
  // and a covered warm-up frame draws it, so that showing it later (a target that spawns) readies
  // nothing.
  bool hidden = false;
  bool operator==(const DrawItem&) const = default;
};

// Programs built ahead of the frames that need them, as under a loading screen.
struct FrameWarmUp {
  // Also the programs with shadow lookups, though no light of this frame casts a shadow.
  bool shadows = true;
  bool operator==(const FrameWarmUp&) const = default;
};

struct Frame {
  FrameCamera camera;
  std::vector<FrameLight> directional_lights;
  std::vector<DrawItem> items;
  // Drawn after the blended meshes, one instanced draw each.
  std::vector<ParticleDraw> particles;
  // Shader clock in seconds, seen by materials as `view.time`.
  float time = 0.0f;
  // With a value, every item's programs are built, whether it is seen or not: out of shadow, and in
  // shadow too when asked, so that a light or a turn of the view later compiles nothing. A covered
  // frame also draws every item with each of them, in the pass the item is drawn in, which is
  // where a driver finishes a program's code for that pass (see `pipeline_first_draws`).
  std::optional<FrameWarmUp> warm_up;
  // Nothing of the picture shows (the interface covers the window): the frame draws into small
  // targets of its own, leaves the target as it was, and makes only the draws of meshes, particles,
  // sky and shadow map that no frame has made before in the same state, which is what readies
  // their programs. A covered frame with nothing new draws nothing.
  bool covered = false;
  bool operator==(const Frame&) const = default;
};

struct FrameStats {
  std::uint32_t draw_calls = 0;         // every draw command of the frame, post-processing included
  std::uint32_t mesh_draw_calls = 0;    // draw commands of meshes in the main pass
  // Triangles of the meshes in the main and transparent passes, every instance counted, at the
  // level of detail each was drawn with.
  std::uint64_t mesh_triangles = 0;
  // Draw commands of the meshes the shadow map holds, counted also when it is kept from an earlier
  // frame: it is redrawn only when its casters, their meshes, the light or the map's size change.
  std::uint32_t shadow_draw_calls = 0;
  bool shadow_map_redrawn = false;
  // Draw commands that shade again, with shadow lookups, the parts of large receivers where shadows
  // can fall (those receivers are drawn without lookups first, when shadows fall on little of the
  // picture).
  std::uint32_t shadow_redraw_calls = 0;
  std::uint32_t visible_items = 0;      // items left after frustum culling, overlay items included
  std::uint32_t overlay_draw_calls = 0; // draw commands of the overlay layer's meshes
  // A covered frame spent its readying budget: programs to build or first draws to make wait for
  // the next covered frame (see `Renderer::set_ready_budget`).
  bool ready_pending = false;
};

// How long a covered frame goes on building programs and making first draws once it has made one:
// it begins another only while that would end within this, judged by the recent ones, and
// what is left waits for the next covered frame. So a cover is presented again within this or one
// compile's time (a few hundred milliseconds on a software rasteriser with no shader cache),
// while a frame of quick builds (a kept shader cache) still makes many.
inline constexpr std::chrono::steady_clock::duration default_ready_budget = std::chrono::milliseconds(100);

// Where a frame lands: a framebuffer of the current context (0 is the window's) and its size.
struct RenderTarget {
  std::uint32_t framebuffer = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Draws frames into the OpenGL 4.5 core context current on the calling thread; it creates no
// window and no context. All calls must come from the thread that owns that context.
class Renderer {
 public:
  static std::expected<Renderer, Error> create();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

  std::expected<MeshId, Error> add_mesh(const Mesh& mesh);
  std::expected<void, Error> update_mesh(MeshId id, const Mesh& mesh);
  void remove_mesh(MeshId id);
  std::optional<Aabb> mesh_aabb(MeshId id) const;

  std::expected<TextureId, Error> add_texture(const Image& image);
  std::expected<void, Error> update_texture(TextureId id, const Image& image);
  void remove_texture(TextureId id);

  // Compiles the extension once to report GLSL errors now rather than at the first draw.
  std::expected<ExtensionId, Error> add_extension(const MaterialExtension& extension);

  std::expected<MaterialId, Error> add_material(const RawMaterial& material);
  // On failure the material keeps its previous state.
  std::expected<void, Error> set_material(MaterialId id, const RawMaterial& material);
  void remove_material(MaterialId id);

  // Size of the directional shadow map in texels (1024 and 4096 are the game's choices).
  void set_shadow_map_size(std::uint32_t size);
  std::uint32_t shadow_map_size() const;
  // Anisotropy given to every base-colour texture whose own sampler filters linearly at every
  // stage; the other textures of a material keep their own sampler's.
  void set_anisotropy(std::uint16_t anisotropy);
  // Whether that anisotropic filtering is done by the mesh programs instead of the samplers; the
  // renderer chooses it at creation where it is the cheaper (a software rasteriser).
  void set_anisotropy_in_shader(bool in_shader);
  bool anisotropy_in_shader() const;
  // Sampler of images that bring none.
  void set_default_sampler(const SamplerDescriptor& sampler);
  // Rebuilds the mesh programs on their next use when the model changes.
  void set_lighting_model(LightingModel model);
  LightingModel lighting_model() const;

  // The standard shading is assembled from named GLSL chunks: "pbr_functions" (BRDF, shadow and
  // environment lookups), "pbr_input" (PbrInput and standard_input) and "pbr_lighting"
  // (standard_lighting). Replacing one rebuilds every program that uses it.
  std::string shader_chunk(std::string_view name) const;
  std::expected<void, Error> set_shader_chunk(std::string_view name, std::string glsl);

  // How long a covered frame goes on building programs and making first draws after its first:
  // what is left, the next covered frame does. Zero readies one thing a frame.
  void set_ready_budget(std::chrono::steady_clock::duration budget);

  FrameStats render(const Frame& frame, const RenderTarget& target);
  // Draws the frame off-screen and returns it as sRGB RGBA8, top row first.
  std::expected<Image, Error> render_to_image(const Frame& frame, std::uint32_t width, std::uint32_t height);
  // Figures of the last frame drawn by either of the two calls above.
  FrameStats last_frame_stats() const;
  // Mesh programs compiled so far, failed ones included: each costs a stall of the frame it happens in.
  std::uint64_t program_builds() const;
  // Programs drawn so far for the first time in a pass's depth state with a material's blending,
  // culling, depth bias and images (a mesh's, a particle effect's, the sky's and the shadow map's):
  // a driver may finish a program's code only for the state it is first drawn in, a stall like a
  // build's (llvmpipe does, and takes longer).
  std::uint64_t pipeline_first_draws() const;
  // Reads back what the last frame left in a framebuffer, as sRGB RGBA8, top row first.
  std::expected<Image, Error> capture(const RenderTarget& target) const;

 private:
  struct Impl;
  explicit Renderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::render
