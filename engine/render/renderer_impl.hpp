#pragma once

// The renderer's inside, shared by its source files (GPU objects, render targets and the passes of
// a frame). Nothing outside engine/render includes this.

#include "engine/render/frame/readying_pace.hpp"
#include "engine/render/frame/shadow_reach.hpp"
#include "engine/render/gl_program.hpp"
#include "engine/render/particle_pass.hpp"
#include "engine/render/renderer.hpp"

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine::render {

inline constexpr std::size_t max_uniform_bytes = 16384;
inline constexpr int max_lights = 4;

// std140 mirror of the shaders' View block.
struct ViewBlock {
  glm::mat4 clip_from_world;
  glm::mat4 view_from_world;
  glm::mat4 clip_from_view;
  glm::mat4 light_clip_from_world;
  glm::mat4 environment_from_world;
  glm::vec4 camera_position;
  glm::vec4 light_direction[max_lights];
  glm::vec4 light_color[max_lights];
  float time;
  float exposure;
  std::int32_t light_count;
  std::int32_t has_shadow_map;
  float environment_intensity;
  float environment_specular_levels;
  std::int32_t has_environment;
  float shadow_depth_bias;
  float shadow_normal_bias;
  float shadow_texel_size;
  float pad[2];
};
static_assert(sizeof(ViewBlock) == 512);

// std140 mirror of the shaders' StandardMaterial block.
struct MaterialBlock {
  glm::vec4 base_color;
  glm::vec4 emissive;
  float metallic;
  float perceptual_roughness;
  float reflectance;
  float alpha_cutoff;
  std::int32_t texture_flags;
  std::int32_t alpha_mode;
  std::int32_t unlit;
  std::int32_t uv1_for_textures;
  glm::vec4 uv_transform[3];
};
static_assert(sizeof(MaterialBlock) == 112);

// Per-instance vertex data: the world matrix and the normal matrix's columns padded to vec4.
struct InstanceData {
  glm::mat4 world_from_local;
  glm::vec4 normal_from_local[3];
};
static_assert(sizeof(InstanceData) == 112);

enum TextureFlag : int {
  TextureBaseColor = 1,
  TextureMetallicRoughness = 2,
  TextureNormal = 4,
  TextureOcclusion = 8,
  TextureEmissive = 16,
  MeshHasColor = 32,
  MeshHasTangents = 64,
};

struct GpuMesh {
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ebo = 0;
  GLsizei index_count = 0;
  // Index ranges in `ebo`: the full mesh at 0, then its coarser levels with their errors.
  struct Lod {
    std::size_t first = 0;
    GLsizei count = 0;
    float error = 0.0f;
  };
  std::vector<Lod> lods;
  int flags = 0;
  std::optional<Aabb> aabb;
  std::uint64_t upload_serial = 0;  // new with every upload, so changed contents never look the same
};

struct GpuTexture {
  GLuint texture = 0;
  GLuint sampler = 0;             // the image's own filtering, or the default sampler's
  GLuint base_color_sampler = 0;  // the same with the renderer's anisotropy, where that applies
  std::uint16_t shader_anisotropy = 1;  // anisotropy of base colours filtered in the shader instead
  bool cube = false;
  std::uint32_t levels = 1;
  std::optional<SamplerDescriptor> own_sampler;
};

struct GpuMaterial {
  RawMaterial material;
  GLuint ubo = 0;
  GLuint extension_ubo = 0;
};

struct Program {
  GLuint id = 0;
};

// A program of the renderer's own passes, and where it goes once built.
struct BuiltInProgram {
  Program* target;
  const char* vs;
  const char* fs;
  const char* defines = "";
};

struct MainTargets {
  std::uint32_t width = 0, height = 0, samples = 0;
  GLuint msaa_fbo = 0, msaa_color = 0, depth = 0;
  GLuint resolved_fbo = 0, resolved = 0;
};

struct BloomLevel {
  GLuint texture = 0, fbo = 0;
  std::uint32_t width = 0, height = 0;
};

// What a mesh program is specialised for. The rasteriser runs both sides of a branch on a uniform,
// so what a draw does not use (textures it lacks, a shadow map or environment that the frame has
// not) is left out of its program rather than skipped at run time.
struct ProgramVariant {
  ExtensionId extension;
  bool alpha_mask = false;
  int texture_flags = 0;  // TextureFlag bits of the material and the mesh
  bool shadows = false;   // the frame has a shadow map and the mesh receives shadows
  bool environment = false;
  std::uint16_t anisotropy = 1;  // of the base colour, where the shader filters it (at most 31)

  std::uint64_t key() const {
    return (static_cast<std::uint64_t>(extension.value) << 16) | (static_cast<std::uint64_t>(anisotropy & 31) << 10) |
           (static_cast<std::uint64_t>(texture_flags & 127) << 3) | (shadows ? 4u : 0u) | (environment ? 2u : 0u) |
           (alpha_mask ? 1u : 0u);
  }
  static ProgramVariant from_key(std::uint64_t key) {
    return {ExtensionId{static_cast<std::uint32_t>(key >> 16)}, (key & 1) != 0, static_cast<int>((key >> 3) & 127),
            (key & 4) != 0,  (key & 2) != 0, static_cast<std::uint16_t>((key >> 10) & 31)};
  }
};

// The depth state a pass draws meshes with.
enum class PassDepth : std::uint8_t {
  Write,      // tested and written: opaque meshes, the overlay's too
  Test,       // tested, not written: blended meshes
  Equal,      // tested for the same depth, not written: shading again where shadows fall
  ShadowMap,  // the shadow map's casters, into a target of depth alone
};

// What a driver may compile a program anew for at its first draw, besides the program itself: the
// pass's depth state and target, and the material's blending, culling, depth bias and images
// (their formats and filtering; told apart here by name, which at worst draws a warm-up more).
// llvmpipe finishes a program's code for the state of its first draw, a stall longer than a build.
struct PipelineKey {
  GLuint program = 0;
  PassDepth depth = PassDepth::Write;
  std::uint32_t samples = 1;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  CullMode cull_mode = CullMode::Back;
  bool depth_bias = false;
  std::array<TextureId, 9> images{};
  auto operator<=>(const PipelineKey&) const = default;
};

// A draw item whose mesh and material exist.
struct Visible {
  const DrawItem* item;
  const GpuMesh* mesh;
  const GpuMaterial* material;
  float distance;
  std::optional<Aabb> world_box;
  bool shadowed = false;  // receives shadows and some caster's shadow can reach it
  std::uint32_t lod = 0;  // index into mesh->lods
  bool shadow_redraw = false;  // shadowed, but drawn without lookups and again where shadows fall
};

// Consecutive instances of one mesh drawn with one program and material.
struct Batch {
  const GpuMesh* mesh;
  std::uint32_t lod;  // index into mesh->lods
  const GpuMaterial* material;
  GLuint program;
  bool receives_shadows;
  std::size_t first;  // index into the frame's instance array
  std::size_t count;
  GLuint redraw_program = 0;  // with shadow lookups, drawn again where shadows fall; 0 when not
};

// What the passes of one frame share: the main pass's size, the view, and the draw lists.
struct FrameContext {
  FrameContext(const Frame& f, const RenderTarget& t) : frame(f), target(t) {}
  const Frame& frame;
  RenderTarget target;
  // Programs built and first draws made by this covered frame, against its readying budget.
  ReadyingFrame readying{ReadyingClock::now()};
  std::uint32_t width = 0, height = 0, samples = 1;
  glm::mat4 clip_from_world{1.0f};
  ViewBlock view{};
  const FrameLight* shadow_light = nullptr;
  bool shadow_map_current = false;  // the shadow map already holds this frame's casters
  const GpuTexture* env_diffuse = nullptr;
  const GpuTexture* env_specular = nullptr;
  std::vector<InstanceData> instances;
  std::vector<Batch> opaque, blended, shadow_batches;
  // Opaque batches drawn again with shadow lookups inside `shadow_rects` (main-pass pixels).
  std::vector<Batch> shadow_redraw;
  std::vector<PixelRect> shadow_rects;
  // The overlay layer's meshes, drawn after the world with their own view block.
  ViewBlock overlay_view{};
  std::vector<Batch> overlay_opaque, overlay_blended;
  // Weight of the bloom chain's largest level in the tone-mapping pass; 0 without bloom.
  float bloom_composite = 0.0f;
  FrameStats stats;
};


struct Renderer::Impl {
  std::uint32_t next_id = 1;
  std::unordered_map<std::uint32_t, GpuMesh> meshes;
  std::unordered_map<std::uint32_t, GpuTexture> textures;
  std::unordered_map<std::uint32_t, GpuMaterial> materials;
  std::unordered_map<std::uint32_t, MaterialExtension> extensions;
  std::map<std::string, std::string, std::less<>> chunks;
  std::map<std::uint64_t, Program> programs;
  // Variants that did not build, with their error: each is built once a run (until the programs
  // are dropped), so a frame never waits on it again.
  std::map<std::uint64_t, Error> failed_programs;
  std::unordered_set<std::uint32_t> reported_missing;

  Program depth_program, skybox_program, downsample_first_program, downsample_program, upsample_program;
  Program shadow_blocks_program, shadow_bounds_program;
  std::map<int, Program> tonemap_programs;  // by tonemap_key(), built when first used
  std::map<int, Error> failed_tonemap_programs;  // as failed_programs, by the same key
  GLuint empty_vao = 0;
  GLuint view_ubo = 0;
  GLuint overlay_view_ubo = 0;
  GLuint instance_buffer = 0;
  std::size_t instance_capacity = 0;
  // What the buffers hold, so a frame like the last one uploads nothing.
  std::vector<InstanceData> uploaded_instances;
  std::optional<ViewBlock> uploaded_view, uploaded_overlay_view;
  GLuint white_texture = 0, flat_normal_texture = 0, black_cube = 0, dummy_shadow = 0;
  GLuint shadow_texture = 0, shadow_fbo = 0;
  // Depth bounds of the shadow map by 4 x 4 block: per block, then widened by the blocks around.
  GLuint shadow_blocks = 0, shadow_blocks_fbo = 0, shadow_bounds = 0, shadow_bounds_fbo = 0;
  GLuint dummy_bounds = 0;
  std::uint32_t shadow_bounds_size = 0;
  std::uint32_t shadow_size = 2048;
  std::uint32_t allocated_shadow_size = 0;
  std::uint64_t mesh_uploads = 0;
  // What the shadow map was last drawn from.
  struct ShadowContent {
    std::vector<std::pair<std::uint64_t, glm::mat4>> casters;
    glm::mat4 light_clip_from_world{0.0f};
    bool valid = false;
  } shadow_content;
  std::uint16_t anisotropy = 16;
  float max_anisotropy = 1.0f;
  // Base colours are filtered anisotropically in the shader rather than by their samplers: chosen
  // where the GL's own anisotropic filtering is the costlier (software rasterisers).
  bool anisotropy_in_shader = false;
  GLint max_samples = 1;
  bool warned_samples = false;
  SamplerDescriptor default_sampler;
  LightingModel lighting_model = LightingModel::Standard;
  MainTargets main;
  // What covered frames draw into, kept apart so that the picture's own targets are neither made
  // smaller nor made again when the cover goes.
  MainTargets covered_main;
  std::vector<BloomLevel> bloom_levels;
  GLuint offscreen_fbo = 0, offscreen_color = 0;
  std::uint32_t offscreen_width = 0, offscreen_height = 0;
  GLuint linear_clamp_sampler = 0, shadow_sampler = 0;
  FrameStats last_stats;
  std::uint64_t program_builds = 0;
  std::set<PipelineKey> drawn_pipelines;
  std::uint64_t pipeline_first_draws = 0;
  std::chrono::steady_clock::duration ready_budget = default_ready_budget;
  // What a single build or first draw under a cover takes, as the recent ones tell.
  ReadyingPace readying_pace;
  ParticlePass particles;

  std::uint32_t allocate_id() { return next_id++; }

  ~Impl();
  std::expected<void, Error> init();
  // Compiles those of the list not built yet.
  std::expected<void, Error> build_built_in(std::initializer_list<BuiltInProgram> list);
  // The programs of the shadow and of the bloom pass, built the first time the pass runs, so that
  // with the feature off the driver holds none of them. False when one does not build: the error
  // is logged once and the frame goes without the pass.
  bool pass_programs(std::uint32_t report_key, const char* pass, std::initializer_list<BuiltInProgram> list);
  bool shadow_programs();
  bool bloom_programs();

  // GPU objects (gpu_objects.cpp).
  static void destroy(GpuMesh& mesh);
  static void destroy(GpuTexture& texture);
  static void destroy(GpuMaterial& material);
  // Programs compile on first use of their variant.
  std::expected<GLuint, Error> main_program(const ProgramVariant& variant);
  int texture_flags(const GpuMaterial& material, const GpuMesh& mesh) const;
  std::uint16_t shader_anisotropy(const GpuMaterial& material) const;
  void drop_programs();
  // A deleted program's name may come back for another: what was drawn with it is forgotten.
  void forget_drawn(GLuint program);
  std::expected<GpuMesh, Error> upload(const Mesh& mesh);
  void configure_sampler(GpuTexture& texture);
  std::expected<GpuTexture, Error> upload(const Image& image);
  std::expected<void, Error> write_material(GpuMaterial& gpu, const RawMaterial& material);
  GLuint texture_or(TextureId id, GLuint fallback, GLuint* sampler, bool base_color);
  void bind_texture(GLuint unit, TextureId id, GLuint fallback, bool base_color = false);
  void bind_material(const GpuMaterial& gpu);

  // Render targets and buffers sized by the frame (render_targets.cpp).
  void ensure_instance_capacity(std::size_t count);
  void release_main_targets();
  void ensure_main_targets(std::uint32_t width, std::uint32_t height, std::uint32_t samples);
  void release_bloom();
  void ensure_bloom(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension);
  void ensure_shadow_map();
  void release_shadow_map();
  void draw_fullscreen(FrameStats& stats);

  // The frame (frame/frame.cpp holds the order of the passes).
  FrameStats render(const Frame& frame, const RenderTarget& target);
  void prepare_frame(FrameContext& ctx);
  void shadow_pass(FrameContext& ctx);
  void main_pass(FrameContext& ctx);
  void transparent_pass(FrameContext& ctx);
  void particle_pass(FrameContext& ctx);
  void overlay_pass(FrameContext& ctx);
  void resolve_main(FrameContext& ctx);
  void bloom_pass(FrameContext& ctx);
  void tonemap_pass(FrameContext& ctx);

  // Shared by the passes that draw meshes.
  void draw_instanced(const Batch& batch, FrameStats& stats);
  // The tone-mapping program for a camera's mode, input clamp and bloom blend.
  std::expected<GLuint, Error> tonemap_program(Tonemapping mode, bool clamp_input, int bloom);
  // The camera's sky, when its cube map is there to draw.
  const GpuTexture* sky_texture(const FrameCamera& camera) const;
  void draw_mesh_batches(FrameContext& ctx, const std::vector<Batch>& batches, PassDepth depth, bool counted = true);
  void note_drawn(const PipelineKey& key);

  // Readying under a cover (frame/readying.cpp). A covered frame shows nothing: it draws only what
  // has not been drawn so before, and builds and first-draws only while its budget lasts, so that
  // the cover stays live while programs compile and costs nothing once they have.
  PipelineKey batch_key(const Batch& batch, PassDepth depth, std::uint32_t samples) const;
  PipelineKey particle_key(const ParticleDraw& draw, std::uint32_t samples) const;
  PipelineKey shadow_map_key() const;
  PipelineKey skybox_key(std::uint32_t samples) const;
  // Whether the frame takes one more build or first draw now; a covered frame that says no leaves
  // it to the next one (FrameStats::ready_pending).
  bool take_ready_slot(FrameContext& ctx);
  // True when a covered frame puts off the build of the variant.
  bool defer_build(FrameContext& ctx, const ProgramVariant& variant);
  // Whether the frame makes a draw with this key: always when uncovered, in a covered frame only
  // when it is the key's first and the budget lets it. Draws made are noted.
  bool ready_draw(FrameContext& ctx, const PipelineKey& key);
  // Whether a covered frame, once prepared, has any draw it has not made before.
  bool has_new_draws(const FrameContext& ctx) const;
};

}  // namespace engine::render
