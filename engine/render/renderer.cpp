/*
 * Implements the public renderer as a thin layer over Impl, which owns the GL objects and the
 * tables that map ids to meshes, textures, materials and extensions. Creation runs init once,
 * which checks the GL version, builds the first programs and makes the shared textures, samplers
 * and buffers; rarer programs wait for first use. Adding or replacing a resource uploads first and
 * touches the tables afterwards, so a failed upload changes nothing there. Settings that alter how
 * textures are filtered or how shaders are assembled are carried through to the objects that
 * depend on them. Reading a picture back goes through capture, which turns GL's row order over.
 */
#include "engine/render/renderer.hpp"

#include "engine/log/log.hpp"
#include "engine/render/renderer_impl.hpp"
#include "engine/render/shader_sources.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace engine::render {

namespace {

// Has the signature glDebugMessageCallback demands; the user pointer is unused because logging
// needs no renderer state.
void GLAPIENTRY log_gl_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
  // Errors are logged whatever their severity, other messages only at high severity, so driver
  // hints and notices do not flood the log.
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) QV_LOG_ERROR("OpenGL: {}", message);
}

}  // namespace

// With the default of 9.7, 2^9.7 is about 832 and the result about 0.001, so a light value of 1000
// comes out near 1.
float FrameCamera::exposure() const { return 1.0f / (1.2f * std::exp2(exposure_ev100)); }

// Needs the renderer's GL context current. GL's delete calls ignore the name 0, so objects never
// created, as after an init that stopped early or a pass that never ran, need no check here.
Renderer::Impl::~Impl() {
  for (auto& [id, mesh] : meshes) destroy(mesh);
  for (auto& [id, texture] : textures) destroy(texture);
  for (auto& [id, material] : materials) destroy(material);
  for (auto& [key, program] : programs) glDeleteProgram(program.id);
  for (auto& [key, program] : tonemap_programs) glDeleteProgram(program.id);
  for (auto* p : {&depth_program, &skybox_program, &downsample_first_program, &downsample_program, &upsample_program,
                 &shadow_blocks_program, &shadow_bounds_program})
    glDeleteProgram(p->id);
  GLuint bounds_textures[] = {shadow_blocks, shadow_bounds, dummy_bounds};
  glDeleteTextures(std::size(bounds_textures), bounds_textures);
  GLuint bounds_fbos[] = {shadow_blocks_fbo, shadow_bounds_fbo};
  glDeleteFramebuffers(std::size(bounds_fbos), bounds_fbos);
  GLuint textures_to_free[] = {white_texture, flat_normal_texture, black_cube, dummy_shadow, shadow_texture,
                               offscreen_color};
  glDeleteTextures(std::size(textures_to_free), textures_to_free);
  glDeleteFramebuffers(1, &shadow_fbo);
  glDeleteFramebuffers(1, &offscreen_fbo);
  release_main_targets();
  // release_main_targets takes no argument and works on `main`, so the covered frames' set is
  // swapped in and released by a second call.
  std::swap(main, covered_main);
  release_main_targets();
  release_bloom();
  glDeleteBuffers(1, &view_ubo);
  glDeleteBuffers(1, &overlay_view_ubo);
  glDeleteBuffers(1, &instance_buffer);
  glDeleteVertexArrays(1, &empty_vao);
  glDeleteSamplers(1, &linear_clamp_sampler);
  glDeleteSamplers(1, &shadow_sampler);
  particles.release();
}

// Stops at the first program that fails. Those built before it keep their ids, and a later call
// with the same list skips them and goes on with the rest.
std::expected<void, Error> Renderer::Impl::build_built_in(std::initializer_list<BuiltInProgram> list) {
  for (const auto& [target, vs, fs, defines] : list) {
    if (target->id) continue;
    // GLSL wants #version ahead of everything but comments and white space, so the defines go
    // between it and the fragment source instead of in front.
    auto id = compile_program({"#version 450 core\n", vs}, {std::string("#version 450 core\n") + defines, fs});
    if (!id) return std::unexpected(Error{"built-in shader: " + id.error().message});
    target->id = *id;
  }
  return {};
}

// The report key must differ from pass to pass: with a shared one, a failure in the shadow
// programs would switch bloom off as well. Once a key is recorded, the pass returns false without
// compiling or logging again.
bool Renderer::Impl::pass_programs(std::uint32_t report_key, const char* pass,
                                   std::initializer_list<BuiltInProgram> list) {
  if (reported_missing.contains(report_key)) return false;  // failed before: not compiled again each frame
  auto built = build_built_in(list);
  if (!built) {
    reported_missing.insert(report_key);
    QV_LOG_ERROR("{}: {}", pass, built.error().message);
  }
  return built.has_value();
}

// All three programs count as one unit: if one does not compile, the result is false even when the
// others did.
bool Renderer::Impl::shadow_programs() {
  return pass_programs(0x40000001u, "shadows",
                       {{&depth_program, shaders::depth_vertex, shaders::depth_fragment},
                        {&shadow_blocks_program, shaders::fullscreen_vertex, shaders::shadow_blocks_fragment},
                        {&shadow_bounds_program, shaders::fullscreen_vertex, shaders::shadow_bounds_fragment}});
}

// The downsampling source is compiled twice, with and without FIRST_PASS, so the first step's
// extra work is decided at compile time and costs the later steps no branch.
bool Renderer::Impl::bloom_programs() {
  return pass_programs(0x40000002u, "bloom",
                       {{&downsample_first_program, shaders::fullscreen_vertex, shaders::bloom_downsample_fragment,
                         "#define FIRST_PASS\n"},
                        {&downsample_program, shaders::fullscreen_vertex, shaders::bloom_downsample_fragment},
                        {&upsample_program, shaders::fullscreen_vertex, shaders::bloom_upsample_fragment}});
}

// The order matters: the shader chunks must be registered before main_program assembles a mesh
// program from them. An early return leaves objects half made, which the destructor of Impl cleans
// up.
std::expected<void, Error> Renderer::Impl::init() {
  // epoxy gives the version as major * 10 + minor, so 4.5 reads as 45 and 4.4, as 44, is refused.
  if (epoxy_gl_version() < 45) return std::unexpected(Error{"the renderer needs OpenGL 4.5"});
  glEnable(GL_DEBUG_OUTPUT);
  glDebugMessageCallback(log_gl_message, nullptr);
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &max_anisotropy);
  // llvmpipe's anisotropic filtering averages an elliptical footprint per pixel, several times the
  // cost of the few trilinear probes the shader needs for the same picture.
  const auto* gl_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString may return null, so the pointer is tested before strstr reads it.
  anisotropy_in_shader = gl_renderer && (std::strstr(gl_renderer, "llvmpipe") || std::strstr(gl_renderer, "softpipe"));
  // These names are the full set that set_shader_chunk accepts, since it replaces chunks and never
  // adds one.
  chunks.emplace("pbr_functions", shaders::pbr_functions);
  chunks.emplace("pbr_input", shaders::pbr_input);
  chunks.emplace("pbr_lighting", shaders::pbr_lighting);

  if (auto built = build_built_in({{&skybox_program, shaders::fullscreen_vertex, shaders::skybox_fragment}}); !built)
    return std::unexpected(built.error());
  // Building the plain variant here makes a broken standard shader fail creation instead of the
  // first frame.
  if (auto standard = main_program(ProgramVariant{}); !standard) return std::unexpected(standard.error());
  if (auto ok = particles.init(); !ok) return std::unexpected(ok.error());

  // The core profile refuses to draw without a vertex array bound, even when the vertex shader
  // reads no attributes.
  glCreateVertexArrays(1, &empty_vao);
  glCreateBuffers(1, &view_ubo);
  glNamedBufferData(view_ubo, sizeof(ViewBlock), nullptr, GL_DYNAMIC_DRAW);
  glCreateBuffers(1, &overlay_view_ubo);
  glNamedBufferData(overlay_view_ubo, sizeof(ViewBlock), nullptr, GL_DYNAMIC_DRAW);

  // Makes a 1 x 1 texture of one colour; the caller owns the returned name.
  auto solid = [](std::array<std::uint8_t, 4> rgba) {
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(t, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return t;
  };
  white_texture = solid({255, 255, 255, 255});
  // Under the usual c * 2 - 1 decoding, 128 / 255 gives about 0.004 and 255 gives 1, a normal that
  // points almost straight out of the surface.
  flat_normal_texture = solid({128, 128, 255, 255});
  glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &black_cube);
  glTextureStorage2D(black_cube, 1, GL_RGBA8, 1, 1);
  // Six faces of one texel with four bytes each make 24 bytes; the upload treats the faces as six
  // layers.
  std::array<std::uint8_t, 24> black{};
  glTextureSubImage3D(black_cube, 0, 0, 0, 0, 1, 1, 6, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
  glCreateTextures(GL_TEXTURE_2D, 1, &dummy_shadow);
  // It has a depth format because a sampler with depth comparison gives defined results only on
  // depth textures.
  glTextureStorage2D(dummy_shadow, 1, GL_DEPTH_COMPONENT32F, 1, 1);
  glCreateTextures(GL_TEXTURE_2D, 1, &dummy_bounds);
  glTextureStorage2D(dummy_bounds, 1, GL_RG32F, 1, 1);

  // The minifying filter names no mip filter, so this sampler reads the base level alone. Clamping
  // keeps filtering at a border from blending in texels of the opposite edge.
  glCreateSamplers(1, &linear_clamp_sampler);
  glSamplerParameteri(linear_clamp_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(linear_clamp_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(linear_clamp_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(linear_clamp_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glCreateSamplers(1, &shadow_sampler);
  glSamplerParameteri(shadow_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(shadow_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(shadow_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(shadow_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Lookups return the outcome of a comparison instead of the depth: against a stored 0.5, a
  // reference of 0.4 gives 1 and 0.6 gives 0. With linear filtering, GL may blend the outcomes of
  // neighbouring texels, which softens shadow edges.
  glSamplerParameteri(shadow_sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glSamplerParameteri(shadow_sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  return {};
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it, and the public header only declares it. A moved-from renderer holds no Impl, so it
// may only be destroyed or assigned to.
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

std::expected<Renderer, Error> Renderer::create() {
  auto impl = std::make_unique<Impl>();
  // On failure the local unique_ptr destroys the Impl, which frees whatever init had already
  // created.
  if (auto ok = impl->init(); !ok) return std::unexpected(ok.error());
  return Renderer(std::move(impl));
}

std::expected<MeshId, Error> Renderer::add_mesh(const Mesh& mesh) {
  auto gpu = impl_->upload(mesh);
  if (!gpu) return std::unexpected(gpu.error());
  // Ids come from one counter shared with textures, materials and extensions, and removal does not
  // give them back, so an old id does not come to name a newer resource.
  MeshId id{impl_->allocate_id()};
  impl_->meshes.emplace(id.value, *gpu);
  return id;
}

std::expected<void, Error> Renderer::update_mesh(MeshId id, const Mesh& mesh) {
  auto it = impl_->meshes.find(id.value);
  if (it == impl_->meshes.end()) return std::unexpected(Error{"mesh " + std::to_string(id.value) + " does not exist"});
  // The new mesh is uploaded before the old one is destroyed, so a failed upload leaves the old
  // one in place under the same id.
  auto gpu = impl_->upload(mesh);
  if (!gpu) return std::unexpected(gpu.error());
  Impl::destroy(it->second);
  it->second = *gpu;
  return {};
}

void Renderer::remove_mesh(MeshId id) {
  if (auto it = impl_->meshes.find(id.value); it != impl_->meshes.end()) {
    Impl::destroy(it->second);
    impl_->meshes.erase(it);
  }
}

std::optional<Aabb> Renderer::mesh_aabb(MeshId id) const {
  auto it = impl_->meshes.find(id.value);
  // An empty result means either that the id is unknown or that the mesh has no bounds.
  return it == impl_->meshes.end() ? std::nullopt : it->second.aabb;
}

std::expected<TextureId, Error> Renderer::add_texture(const Image& image) {
  auto gpu = impl_->upload(image);
  if (!gpu) return std::unexpected(gpu.error());
  TextureId id{impl_->allocate_id()};
  impl_->textures.emplace(id.value, *gpu);
  return id;
}

std::expected<void, Error> Renderer::update_texture(TextureId id, const Image& image) {
  auto it = impl_->textures.find(id.value);
  if (it == impl_->textures.end())
    return std::unexpected(Error{"texture " + std::to_string(id.value) + " does not exist"});
  auto gpu = impl_->upload(image);
  if (!gpu) return std::unexpected(gpu.error());
  // Frees the old GL objects before their names are overwritten; the other way round they would
  // leak.
  Impl::destroy(it->second);
  it->second = *gpu;
  return {};
}

void Renderer::remove_texture(TextureId id) {
  if (auto it = impl_->textures.find(id.value); it != impl_->textures.end()) {
    Impl::destroy(it->second);
    impl_->textures.erase(it);
  }
}

std::expected<ExtensionId, Error> Renderer::add_extension(const MaterialExtension& extension) {
  ExtensionId id{impl_->allocate_id()};
  // The extension is stored before the trial build because the variant refers to it by id alone.
  // If the build fails the entry is removed again, and its id stays spent.
  impl_->extensions.emplace(id.value, extension);
  // Tries just the plain variant of the extension; those with shadows, textures or an alpha mask
  // compile at their first use and can still fail then.
  if (auto program = impl_->main_program(ProgramVariant{.extension = id}); !program) {
    impl_->extensions.erase(id.value);
    return std::unexpected(program.error());
  }
  return id;
}

std::expected<MaterialId, Error> Renderer::add_material(const RawMaterial& material) {
  GpuMaterial gpu;
  if (auto ok = impl_->write_material(gpu, material); !ok) {
    // write_material may have created buffers before it failed, and no table owns them yet, so
    // they are freed here.
    Impl::destroy(gpu);
    return std::unexpected(ok.error());
  }
  MaterialId id{impl_->allocate_id()};
  impl_->materials.emplace(id.value, std::move(gpu));
  return id;
}

std::expected<void, Error> Renderer::set_material(MaterialId id, const RawMaterial& material) {
  auto it = impl_->materials.find(id.value);
  if (it == impl_->materials.end())
    return std::unexpected(Error{"material " + std::to_string(id.value) + " does not exist"});
  // No copy of the old state is taken here, so keeping it on failure rests on write_material.
  return impl_->write_material(it->second, material);
}

void Renderer::remove_material(MaterialId id) {
  if (auto it = impl_->materials.find(id.value); it != impl_->materials.end()) {
    Impl::destroy(it->second);
    impl_->materials.erase(it);
  }
}

// Only records the size, held within 16 to 8192: 0 becomes 16 and 10000 becomes 8192.
void Renderer::set_shadow_map_size(std::uint32_t size) { impl_->shadow_size = std::clamp<std::uint32_t>(size, 16, 8192); }
std::uint32_t Renderer::shadow_map_size() const { return impl_->shadow_size; }

void Renderer::set_anisotropy(std::uint16_t anisotropy) {
  // 1 means no anisotropy, so 0 is raised to it.
  impl_->anisotropy = std::max<std::uint16_t>(anisotropy, 1);
  for (auto& [id, texture] : impl_->textures) impl_->configure_sampler(texture);
}

void Renderer::set_anisotropy_in_shader(bool in_shader) {
  // Programs need not be dropped: the anisotropy filtered in the shader is part of
  // ProgramVariant's key, so draws pick another variant.
  impl_->anisotropy_in_shader = in_shader;
  for (auto& [id, texture] : impl_->textures) impl_->configure_sampler(texture);
}

bool Renderer::anisotropy_in_shader() const { return impl_->anisotropy_in_shader; }

void Renderer::set_default_sampler(const SamplerDescriptor& sampler) {
  impl_->default_sampler = sampler;
  for (auto& [id, texture] : impl_->textures)
    if (!texture.own_sampler) impl_->configure_sampler(texture);
}

void Renderer::set_lighting_model(LightingModel model) {
  if (model == impl_->lighting_model) return;
  impl_->lighting_model = model;
  // The lighting model is not part of a variant's key, so programs built for the old model would
  // otherwise be found and used for the new one.
  impl_->drop_programs();
}

LightingModel Renderer::lighting_model() const { return impl_->lighting_model; }

std::string Renderer::shader_chunk(std::string_view name) const {
  auto it = impl_->chunks.find(name);
  // An unknown name and an empty chunk both give an empty string.
  return it == impl_->chunks.end() ? std::string() : it->second;
}

// Works like a transaction: the new text goes in, the plain variant is built as a trial, and on
// failure the text, the programs and the remembered failures all return to what they were.
std::expected<void, Error> Renderer::set_shader_chunk(std::string_view name, std::string glsl) {
  auto it = impl_->chunks.find(name);
  if (it == impl_->chunks.end()) return std::unexpected(Error{"no shader chunk named \"" + std::string(name) + "\""});
  std::string previous = std::exchange(it->second, std::move(glsl));
  auto saved = std::move(impl_->programs);
  // A moved-from map is left in an unspecified state, so it is cleared to make sure that the trial
  // compiles afresh.
  impl_->programs.clear();
  // The new chunk may build what failed with the old one.
  auto failed = std::exchange(impl_->failed_programs, {});
  if (auto program = impl_->main_program(ProgramVariant{}); !program) {
    // Drops what the trial left behind before the saved programs go back in.
    impl_->drop_programs();
    impl_->programs = std::move(saved);
    impl_->failed_programs = std::move(failed);
    it->second = std::move(previous);
    return std::unexpected(program.error());
  }
  // Every program that existed is built again now, so none compiles in the middle of play.
  for (const auto& [key, program] : saved) {
    // Each key is unpacked into its variant. A variant that no longer builds is logged and does
    // not undo the change, since the plain one has already succeeded.
    if (auto rebuilt = impl_->main_program(ProgramVariant::from_key(key)); !rebuilt) QV_LOG_ERROR("{}", rebuilt.error().message);
    // Deleting frees the name, and the next turn of the loop may get it for a new program, which
    // must not count as already drawn.
    impl_->forget_drawn(program.id);
    glDeleteProgram(program.id);
  }
  return {};
}

FrameStats Renderer::render(const Frame& frame, const RenderTarget& target) { return impl_->render(frame, target); }

FrameStats Renderer::last_frame_stats() const { return impl_->last_stats; }

void Renderer::set_ready_budget(std::chrono::steady_clock::duration budget) { impl_->ready_budget = budget; }

std::uint64_t Renderer::program_builds() const { return impl_->program_builds; }

std::uint64_t Renderer::pipeline_first_draws() const { return impl_->pipeline_first_draws; }

std::expected<Image, Error> Renderer::render_to_image(const Frame& frame, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(Error{"image size must not be zero"});
  Impl& impl = *impl_;
  // The target is kept between calls and made again only for a new size, because texture storage
  // from glTextureStorage2D cannot be resized.
  if (impl.offscreen_width != width || impl.offscreen_height != height) {
    glDeleteFramebuffers(1, &impl.offscreen_fbo);
    glDeleteTextures(1, &impl.offscreen_color);
    glCreateTextures(GL_TEXTURE_2D, 1, &impl.offscreen_color);
    glTextureStorage2D(impl.offscreen_color, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glCreateFramebuffers(1, &impl.offscreen_fbo);
    glNamedFramebufferTexture(impl.offscreen_fbo, GL_COLOR_ATTACHMENT0, impl.offscreen_color, 0);
    impl.offscreen_width = width;
    impl.offscreen_height = height;
  }
  RenderTarget target{impl.offscreen_fbo, width, height};
  impl.render(frame, target);
  return capture(target);
}

std::expected<Image, Error> Renderer::capture(const RenderTarget& target) const {
  if (target.width == 0 || target.height == 0) return std::unexpected(Error{"capture size must not be zero"});
  // Widening before the multiplication keeps the byte count from wrapping at 32 bits.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target.width) * target.height * 4);
  // Clears errors left by earlier calls, so that the check after the read reports only what
  // happened from here on.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  // Rows must be packed without gaps: with an alignment of 8, a row 3 pixels wide would take 16
  // bytes instead of 12, and the read would run past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height), GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return std::unexpected(Error{"reading the framebuffer failed with GL error " + std::to_string(error)});
  // OpenGL's rows run bottom-up; images here run top-down.
  std::size_t row = static_cast<std::size_t>(target.width) * 4;
  std::vector<std::uint8_t> flipped(pixels.size());
  // With a height of 3 and a width of 2, a row is 8 bytes and y = 0 copies from offset 16, the
  // last row GL wrote. The height is at least 1 here, so the subtraction does not wrap.
  for (std::uint32_t y = 0; y < target.height; ++y)
    std::memcpy(flipped.data() + y * row, pixels.data() + (target.height - 1 - y) * row, row);
  return Image::rgba8(target.width, target.height, flipped, true);
}

}  // namespace engine::render
