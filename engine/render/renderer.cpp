#include "engine/render/renderer.hpp"

#include "engine/render/shader_sources.hpp"

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace engine::render {

namespace {

constexpr std::size_t max_uniform_bytes = 16384;
constexpr int max_lights = 4;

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
  int flags = 0;
  std::optional<Aabb> aabb;
};

struct GpuTexture {
  GLuint texture = 0;
  GLuint sampler = 0;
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

struct MainTargets {
  std::uint32_t width = 0, height = 0, samples = 0;
  GLuint msaa_fbo = 0, msaa_color = 0, depth = 0;
  GLuint resolved_fbo = 0, resolved = 0;
};

struct BloomLevel {
  GLuint texture = 0, fbo = 0;
  std::uint32_t width = 0, height = 0;
};

GLenum gl_address(AddressMode mode) {
  switch (mode) {
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
  }
  return GL_CLAMP_TO_EDGE;
}

struct GlFormat {
  GLenum internal, format, type;
};

GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8Srgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TextureFormat::Rgb9e5Float: return {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV};
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

std::expected<GLuint, Error> compile_program(const std::vector<std::string>& vertex_parts,
                                             const std::vector<std::string>& fragment_parts) {
  auto compile = [](GLenum stage, const std::vector<std::string>& parts) -> std::expected<GLuint, Error> {
    std::vector<const char*> sources;
    sources.reserve(parts.size());
    for (const auto& part : parts) sources.push_back(part.c_str());
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, static_cast<GLsizei>(sources.size()), sources.data(), nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      GLint length = 0;
      glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
      std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
      glGetShaderInfoLog(shader, length, nullptr, log.data());
      glDeleteShader(shader);
      return std::unexpected(
          Error{std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log.c_str()});
    }
    return shader;
  };
  auto vs = compile(GL_VERTEX_SHADER, vertex_parts);
  if (!vs) return std::unexpected(vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, fragment_parts);
  if (!fs) {
    glDeleteShader(*vs);
    return std::unexpected(fs.error());
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    glDeleteProgram(program);
    return std::unexpected(Error{std::string("link: ") + log.c_str()});
  }
  return program;
}

bool is_blended(AlphaMode mode) {
  return mode == AlphaMode::Blend || mode == AlphaMode::Premultiplied || mode == AlphaMode::Add ||
         mode == AlphaMode::Multiply;
}

Aabb transform_aabb(const Aabb& box, const glm::mat4& m) {
  glm::vec3 center = glm::vec3(m * glm::vec4(box.center, 1.0f));
  glm::mat3 abs_m(glm::abs(glm::vec3(m[0])), glm::abs(glm::vec3(m[1])), glm::abs(glm::vec3(m[2])));
  return {center, abs_m * box.half_extents};
}

// Planes of the view frustum as (normal, distance), normals pointing inwards.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& m) {
  glm::mat4 t = glm::transpose(m);
  std::array<glm::vec4, 6> planes = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  for (auto& p : planes) p /= glm::length(glm::vec3(p));
  return planes;
}

bool outside_frustum(const std::array<glm::vec4, 6>& planes, const Aabb& box) {
  for (const auto& p : planes) {
    glm::vec3 n(p);
    float r = glm::dot(box.half_extents, glm::abs(n));
    if (glm::dot(n, box.center) + p.w < -r) return true;
  }
  return false;
}

float bloom_weight(const BloomSettings& bloom, float level, float last_level) {
  float x = last_level > 0.0f ? level / last_level : 0.0f;
  float curvature = std::min(bloom.low_frequency_boost_curvature, 0.999f);
  float boost = bloom.low_frequency_boost * (1.0f - std::pow(1.0f - x, 1.0f / (1.0f - curvature)));
  if (bloom.energy_conserving) boost *= 1.0f - bloom.intensity;
  float hp = std::max(bloom.high_pass_frequency, 1e-4f);
  float high_pass = 1.0f - std::clamp((x - hp) / hp, 0.0f, 1.0f);
  return std::clamp((bloom.intensity + boost) * high_pass, 0.0f, 1.0f);
}

void GLAPIENTRY log_gl_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) spdlog::error("OpenGL: {}", message);
}

}  // namespace

float FrameCamera::exposure() const { return 1.0f / (1.2f * std::exp2(exposure_ev100)); }

struct Renderer::Impl {
  std::uint32_t next_id = 1;
  std::unordered_map<std::uint32_t, GpuMesh> meshes;
  std::unordered_map<std::uint32_t, GpuTexture> textures;
  std::unordered_map<std::uint32_t, GpuMaterial> materials;
  std::unordered_map<std::uint32_t, MaterialExtension> extensions;
  std::map<std::string, std::string, std::less<>> chunks;
  std::map<std::uint64_t, Program> programs;
  std::unordered_set<std::uint32_t> reported_missing;

  Program depth_program, skybox_program, downsample_program, upsample_program, tonemap_program;
  GLuint empty_vao = 0;
  GLuint view_ubo = 0;
  GLuint instance_buffer = 0;
  std::size_t instance_capacity = 0;
  GLuint white_texture = 0, flat_normal_texture = 0, black_cube = 0, dummy_shadow = 0;
  GLuint shadow_texture = 0, shadow_fbo = 0;
  std::uint32_t shadow_size = 2048;
  std::uint32_t allocated_shadow_size = 0;
  std::uint16_t anisotropy = 16;
  float max_anisotropy = 1.0f;
  GLint max_samples = 1;
  bool warned_samples = false;
  SamplerDescriptor default_sampler;
  MainTargets main;
  std::vector<BloomLevel> bloom_levels;
  GLuint offscreen_fbo = 0, offscreen_color = 0;
  std::uint32_t offscreen_width = 0, offscreen_height = 0;
  GLuint linear_clamp_sampler = 0, shadow_sampler = 0;
  FrameStats last_stats;

  std::uint32_t allocate_id() { return next_id++; }

  ~Impl() {
    for (auto& [id, mesh] : meshes) destroy(mesh);
    for (auto& [id, texture] : textures) destroy(texture);
    for (auto& [id, material] : materials) destroy(material);
    for (auto& [key, program] : programs) glDeleteProgram(program.id);
    for (auto* p : {&depth_program, &skybox_program, &downsample_program, &upsample_program, &tonemap_program})
      glDeleteProgram(p->id);
    GLuint textures_to_free[] = {white_texture, flat_normal_texture, black_cube, dummy_shadow, shadow_texture,
                                 offscreen_color};
    glDeleteTextures(std::size(textures_to_free), textures_to_free);
    glDeleteFramebuffers(1, &shadow_fbo);
    glDeleteFramebuffers(1, &offscreen_fbo);
    release_main_targets();
    release_bloom();
    glDeleteBuffers(1, &view_ubo);
    glDeleteBuffers(1, &instance_buffer);
    glDeleteVertexArrays(1, &empty_vao);
    glDeleteSamplers(1, &linear_clamp_sampler);
    glDeleteSamplers(1, &shadow_sampler);
  }

  static void destroy(GpuMesh& mesh) {
    glDeleteVertexArrays(1, &mesh.vao);
    glDeleteBuffers(1, &mesh.vbo);
    glDeleteBuffers(1, &mesh.ebo);
  }
  static void destroy(GpuTexture& texture) {
    glDeleteTextures(1, &texture.texture);
    glDeleteSamplers(1, &texture.sampler);
  }
  static void destroy(GpuMaterial& material) {
    glDeleteBuffers(1, &material.ubo);
    glDeleteBuffers(1, &material.extension_ubo);
  }

  std::expected<void, Error> init() {
    if (epoxy_gl_version() < 45) return std::unexpected(Error{"the renderer needs OpenGL 4.5"});
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(log_gl_message, nullptr);
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &max_anisotropy);
    chunks.emplace("pbr_functions", shaders::pbr_functions);
    chunks.emplace("pbr_input", shaders::pbr_input);
    chunks.emplace("pbr_lighting", shaders::pbr_lighting);

    auto build = [](const char* vs, const char* fs, bool with_view) -> std::expected<Program, Error> {
      std::vector<std::string> v{"#version 450 core\n"}, f{"#version 450 core\n"};
      if (with_view) v.emplace_back(shaders::view_block);
      v.emplace_back(vs);
      f.emplace_back(fs);
      auto id = compile_program(v, f);
      if (!id) return std::unexpected(id.error());
      return Program{*id};
    };
    struct Built {
      Program* target;
      const char* vs;
      const char* fs;
    };
    for (auto [target, vs, fs] : {Built{&depth_program, shaders::depth_vertex, shaders::depth_fragment},
                                  Built{&skybox_program, shaders::fullscreen_vertex, shaders::skybox_fragment},
                                  Built{&downsample_program, shaders::fullscreen_vertex,
                                        shaders::bloom_downsample_fragment},
                                  Built{&upsample_program, shaders::fullscreen_vertex, shaders::bloom_upsample_fragment},
                                  Built{&tonemap_program, shaders::fullscreen_vertex, shaders::tonemap_fragment}}) {
      auto program = build(vs, fs, false);
      if (!program) return std::unexpected(Error{"built-in shader: " + program.error().message});
      *target = *program;
    }
    if (auto standard = main_program(ExtensionId{}, false); !standard) return std::unexpected(standard.error());

    glCreateVertexArrays(1, &empty_vao);
    glCreateBuffers(1, &view_ubo);
    glNamedBufferData(view_ubo, sizeof(ViewBlock), nullptr, GL_DYNAMIC_DRAW);

    auto solid = [](std::array<std::uint8_t, 4> rgba) {
      GLuint t = 0;
      glCreateTextures(GL_TEXTURE_2D, 1, &t);
      glTextureStorage2D(t, 1, GL_RGBA8, 1, 1);
      glTextureSubImage2D(t, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      return t;
    };
    white_texture = solid({255, 255, 255, 255});
    flat_normal_texture = solid({128, 128, 255, 255});
    glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &black_cube);
    glTextureStorage2D(black_cube, 1, GL_RGBA8, 1, 1);
    std::array<std::uint8_t, 24> black{};
    glTextureSubImage3D(black_cube, 0, 0, 0, 0, 1, 1, 6, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    glCreateTextures(GL_TEXTURE_2D, 1, &dummy_shadow);
    glTextureStorage2D(dummy_shadow, 1, GL_DEPTH_COMPONENT32F, 1, 1);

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
    glSamplerParameteri(shadow_sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(shadow_sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    return {};
  }

  // Programs are keyed by extension and alpha-mask variant; they compile on first use.
  std::expected<GLuint, Error> main_program(ExtensionId extension, bool alpha_mask) {
    std::uint64_t key = (static_cast<std::uint64_t>(extension.value) << 1) | (alpha_mask ? 1u : 0u);
    if (auto it = programs.find(key); it != programs.end()) return it->second.id;
    const MaterialExtension* ext = nullptr;
    if (extension) {
      auto it = extensions.find(extension.value);
      if (it == extensions.end()) return std::unexpected(Error{"unknown material extension"});
      ext = &it->second;
    }
    std::string defines = "#version 450 core\n";
    if (alpha_mask) defines += "#define ALPHA_MASK\n";
    if (ext && !ext->vertex.empty()) defines += "#define MATERIAL_VERTEX\n";
    if (ext && !ext->fragment.empty()) defines += "#define MATERIAL_FRAGMENT\n";
    if (ext && !ext->standard_lighting) defines += "#define NO_STANDARD_LIGHTING\n";
    std::vector<std::string> vs{defines, shaders::view_block};
    std::vector<std::string> fs{defines, shaders::view_block, shaders::fragment_prelude};
    for (const char* name : {"pbr_functions", "pbr_input", "pbr_lighting"}) fs.push_back(chunks.find(name)->second);
    if (ext) {
      vs.push_back(ext->common);
      vs.push_back(ext->vertex);
      fs.push_back(ext->common);
      fs.push_back(ext->fragment);
    }
    vs.emplace_back(shaders::mesh_vertex);
    fs.emplace_back(shaders::mesh_fragment_main);
    auto program = compile_program(vs, fs);
    if (!program) {
      std::string what = ext ? "material extension \"" + ext->name + "\"" : std::string("standard material");
      return std::unexpected(Error{what + ": " + program.error().message});
    }
    programs.emplace(key, Program{*program});
    return *program;
  }

  void drop_programs() {
    for (auto& [key, program] : programs) glDeleteProgram(program.id);
    programs.clear();
  }

  std::expected<GpuMesh, Error> upload(const Mesh& mesh) {
    const std::size_t n = mesh.positions.size();
    if (n == 0) return std::unexpected(Error{"mesh has no positions"});
    auto check = [n](std::size_t size, const char* what) -> std::expected<void, Error> {
      if (size != 0 && size != n)
        return std::unexpected(Error{std::string("mesh attribute ") + what + " has " + std::to_string(size) +
                                     " entries for " + std::to_string(n) + " positions"});
      return {};
    };
    for (auto r : {check(mesh.normals.size(), "normals"), check(mesh.uvs.size(), "uvs"),
                   check(mesh.uvs1.size(), "uvs1"), check(mesh.tangents.size(), "tangents"),
                   check(mesh.colors.size(), "colors")})
      if (!r) return std::unexpected(r.error());
    if (mesh.index_count() % 3 != 0) return std::unexpected(Error{"mesh index count is not a multiple of 3"});
    for (auto i : mesh.indices)
      if (i >= n) return std::unexpected(Error{"mesh index " + std::to_string(i) + " is out of range"});

    std::vector<glm::vec3> normals = mesh.normals;
    if (normals.empty()) {
      Mesh copy;
      copy.positions = mesh.positions;
      copy.indices = mesh.indices;
      copy.compute_normals();
      normals = std::move(copy.normals);
    }
    auto or_default = [n](const auto& values, auto fallback) {
      using T = std::decay_t<decltype(fallback)>;
      return values.empty() ? std::vector<T>(n, fallback) : std::vector<T>(values.begin(), values.end());
    };
    auto uvs = or_default(mesh.uvs, glm::vec2(0.0f));
    auto uvs1 = or_default(mesh.uvs1, glm::vec2(0.0f));
    auto tangents = or_default(mesh.tangents, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    auto colors = or_default(mesh.colors, glm::vec4(1.0f));

    struct Stream {
      const void* data;
      std::size_t stride;
      GLint components;
    };
    const Stream streams[6] = {{mesh.positions.data(), sizeof(glm::vec3), 3}, {normals.data(), sizeof(glm::vec3), 3},
                               {uvs.data(), sizeof(glm::vec2), 2},            {tangents.data(), sizeof(glm::vec4), 4},
                               {colors.data(), sizeof(glm::vec4), 4},         {uvs1.data(), sizeof(glm::vec2), 2}};
    std::size_t total = 0;
    for (const auto& s : streams) total += s.stride * n;

    GpuMesh gpu;
    glCreateBuffers(1, &gpu.vbo);
    glNamedBufferStorage(gpu.vbo, static_cast<GLsizeiptr>(total), nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateVertexArrays(1, &gpu.vao);
    std::size_t offset = 0;
    for (GLuint i = 0; i < 6; ++i) {
      glNamedBufferSubData(gpu.vbo, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(streams[i].stride * n),
                           streams[i].data);
      glVertexArrayVertexBuffer(gpu.vao, i, gpu.vbo, static_cast<GLintptr>(offset), static_cast<GLsizei>(streams[i].stride));
      glEnableVertexArrayAttrib(gpu.vao, i);
      glVertexArrayAttribFormat(gpu.vao, i, streams[i].components, GL_FLOAT, GL_FALSE, 0);
      glVertexArrayAttribBinding(gpu.vao, i, i);
      offset += streams[i].stride * n;
    }
    for (GLuint i = 0; i < 7; ++i) {
      GLuint location = 8 + i;
      glEnableVertexArrayAttrib(gpu.vao, location);
      glVertexArrayAttribFormat(gpu.vao, location, i < 4 ? 4 : 3, GL_FLOAT, GL_FALSE, i * 16);
      glVertexArrayAttribBinding(gpu.vao, location, 8);
    }
    glVertexArrayBindingDivisor(gpu.vao, 8, 1);

    std::vector<std::uint32_t> indices = mesh.indices;
    if (indices.empty()) {
      indices.resize(n);
      for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
    }
    glCreateBuffers(1, &gpu.ebo);
    glNamedBufferStorage(gpu.ebo, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), 0);
    glVertexArrayElementBuffer(gpu.vao, gpu.ebo);
    gpu.index_count = static_cast<GLsizei>(indices.size());
    gpu.flags = (mesh.colors.empty() ? 0 : MeshHasColor) | (mesh.tangents.empty() ? 0 : MeshHasTangents);
    gpu.aabb = mesh.compute_aabb();
    return gpu;
  }

  void configure_sampler(GpuTexture& texture) {
    const SamplerDescriptor& s = texture.own_sampler ? *texture.own_sampler : default_sampler;
    GLuint sampler = texture.sampler;
    bool mips = texture.levels > 1;
    GLenum min = s.min_filter == FilterMode::Linear
                     ? (mips ? (s.mipmap_filter == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                             : GL_LINEAR)
                     : (mips ? (s.mipmap_filter == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                             : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(s.address_u)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(s.address_v)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(s.address_w)));
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, s.lod_min_clamp);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, s.lod_max_clamp);
    float aniso = texture.own_sampler && s.all_linear() ? anisotropy : s.anisotropy_clamp;
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, std::clamp(aniso, 1.0f, max_anisotropy));
  }

  std::expected<GpuTexture, Error> upload(const Image& image) {
    if (image.width == 0 || image.height == 0) return std::unexpected(Error{"image has no pixels"});
    if (image.mip_levels == 0) return std::unexpected(Error{"image has no mip levels"});
    if (image.cube && image.width != image.height) return std::unexpected(Error{"cube map faces must be square"});
    if (image.data.size() != image.expected_size())
      return std::unexpected(Error{"image holds " + std::to_string(image.data.size()) + " bytes, its size needs " +
                                   std::to_string(image.expected_size())});
    auto fmt = gl_format(image.format);
    GpuTexture gpu;
    gpu.cube = image.cube;
    gpu.own_sampler = image.sampler;
    // A single-level 2D image gets its mip chain made here, so minified textures do not shimmer.
    bool generate = !image.cube && image.mip_levels == 1 && image.format != TextureFormat::Rgb9e5Float;
    gpu.levels = generate ? 1 + static_cast<std::uint32_t>(std::floor(std::log2(std::max(image.width, image.height))))
                          : image.mip_levels;
    glCreateTextures(image.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &gpu.texture);
    glTextureStorage2D(gpu.texture, static_cast<GLsizei>(gpu.levels), fmt.internal, static_cast<GLsizei>(image.width),
                       static_cast<GLsizei>(image.height));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::size_t offset = 0;
    for (std::uint32_t level = 0; level < image.mip_levels; ++level) {
      auto w = static_cast<GLsizei>(std::max<std::uint32_t>(1, image.width >> level));
      auto h = static_cast<GLsizei>(std::max<std::uint32_t>(1, image.height >> level));
      const std::byte* data = image.data.data() + offset;
      if (image.cube)
        glTextureSubImage3D(gpu.texture, static_cast<GLint>(level), 0, 0, 0, w, h, 6, fmt.format, fmt.type, data);
      else
        glTextureSubImage2D(gpu.texture, static_cast<GLint>(level), 0, 0, w, h, fmt.format, fmt.type, data);
      offset += image.level_face_size(level) * image.faces();
    }
    if (generate && gpu.levels > 1) glGenerateTextureMipmap(gpu.texture);
    glCreateSamplers(1, &gpu.sampler);
    configure_sampler(gpu);
    return gpu;
  }

  std::expected<void, Error> write_material(GpuMaterial& gpu, const RawMaterial& material) {
    if (material.uniform.size() > max_uniform_bytes)
      return std::unexpected(Error{"material uniform of " + std::to_string(material.uniform.size()) +
                                   " bytes exceeds " + std::to_string(max_uniform_bytes)});
    if (material.extension && !extensions.contains(material.extension.value))
      return std::unexpected(Error{"material names an unknown extension"});
    const RawStandardMaterial& s = material.standard;
    MaterialBlock block{};
    block.base_color = s.base_color;
    block.emissive = glm::vec4(s.emissive, 1.0f);
    block.metallic = s.metallic;
    block.perceptual_roughness = s.perceptual_roughness;
    block.reflectance = s.reflectance;
    block.alpha_cutoff = s.alpha_cutoff;
    block.texture_flags = (s.base_color_texture ? TextureBaseColor : 0) |
                          (s.metallic_roughness_texture ? TextureMetallicRoughness : 0) |
                          (s.normal_map_texture ? TextureNormal : 0) | (s.occlusion_texture ? TextureOcclusion : 0) |
                          (s.emissive_texture ? TextureEmissive : 0);
    block.alpha_mode = static_cast<std::int32_t>(s.alpha_mode);
    block.unlit = s.unlit ? 1 : 0;
    block.uv1_for_textures = s.textures_use_uv1 ? 1 : 0;
    for (int i = 0; i < 3; ++i) block.uv_transform[i] = glm::vec4(s.uv_transform[i], 0.0f);
    if (!gpu.ubo) {
      glCreateBuffers(1, &gpu.ubo);
      glNamedBufferStorage(gpu.ubo, sizeof block, nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    glNamedBufferSubData(gpu.ubo, 0, sizeof block, &block);
    if (!material.uniform.empty()) {
      // A std140 block may be read as a multiple of 16 bytes; pad so reads past the end see zero.
      std::vector<std::byte> bytes = material.uniform;
      bytes.resize((bytes.size() + 15) / 16 * 16 + 16);
      glDeleteBuffers(1, &gpu.extension_ubo);
      glCreateBuffers(1, &gpu.extension_ubo);
      glNamedBufferStorage(gpu.extension_ubo, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), 0);
    } else {
      glDeleteBuffers(1, &gpu.extension_ubo);
      gpu.extension_ubo = 0;
    }
    gpu.material = material;
    return {};
  }

  GLuint texture_or(TextureId id, GLuint fallback, GLuint* sampler) {
    if (id) {
      auto it = textures.find(id.value);
      if (it != textures.end() && !it->second.cube) {
        *sampler = it->second.sampler;
        return it->second.texture;
      }
    }
    *sampler = linear_clamp_sampler;
    return fallback;
  }

  void bind_texture(GLuint unit, TextureId id, GLuint fallback) {
    GLuint sampler = 0;
    GLuint texture = texture_or(id, fallback, &sampler);
    glBindTextureUnit(unit, texture);
    glBindSampler(unit, sampler);
  }

  void bind_material(const GpuMaterial& gpu) {
    const RawStandardMaterial& s = gpu.material.standard;
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, gpu.ubo);
    if (gpu.extension_ubo) glBindBufferBase(GL_UNIFORM_BUFFER, 3, gpu.extension_ubo);
    bind_texture(0, s.base_color_texture, white_texture);
    bind_texture(1, s.metallic_roughness_texture, white_texture);
    bind_texture(2, s.normal_map_texture, flat_normal_texture);
    bind_texture(3, s.occlusion_texture, white_texture);
    bind_texture(4, s.emissive_texture, white_texture);
    for (GLuint i = 0; i < 4; ++i) bind_texture(8 + i, gpu.material.textures[i], white_texture);
    switch (s.cull_mode) {
      case CullMode::None: glDisable(GL_CULL_FACE); break;
      case CullMode::Back: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
      case CullMode::Front: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
    }
    if (s.depth_bias != 0.0f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(0.0f, -s.depth_bias);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    switch (s.alpha_mode) {
      case AlphaMode::Opaque:
      case AlphaMode::Mask: glDisable(GL_BLEND); break;
      case AlphaMode::Blend: glEnable(GL_BLEND); glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
      case AlphaMode::Premultiplied:
      case AlphaMode::Add: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
      case AlphaMode::Multiply: glEnable(GL_BLEND); glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
    }
  }

  void ensure_instance_capacity(std::size_t count) {
    if (count <= instance_capacity) return;
    std::size_t capacity = std::max<std::size_t>(count, instance_capacity * 2);
    capacity = std::max<std::size_t>(capacity, 256);
    glDeleteBuffers(1, &instance_buffer);
    glCreateBuffers(1, &instance_buffer);
    glNamedBufferData(instance_buffer, static_cast<GLsizeiptr>(capacity * sizeof(InstanceData)), nullptr, GL_STREAM_DRAW);
    instance_capacity = capacity;
  }

  void release_main_targets() {
    glDeleteFramebuffers(1, &main.msaa_fbo);
    glDeleteFramebuffers(1, &main.resolved_fbo);
    glDeleteRenderbuffers(1, &main.msaa_color);
    glDeleteRenderbuffers(1, &main.depth);
    glDeleteTextures(1, &main.resolved);
    main = {};
  }

  void ensure_main_targets(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
    if (main.width == width && main.height == height && main.samples == samples && main.resolved) return;
    release_main_targets();
    main.width = width;
    main.height = height;
    main.samples = samples;
    auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    glCreateTextures(GL_TEXTURE_2D, 1, &main.resolved);
    glTextureStorage2D(main.resolved, 1, GL_RGBA16F, w, h);
    glCreateFramebuffers(1, &main.resolved_fbo);
    glNamedFramebufferTexture(main.resolved_fbo, GL_COLOR_ATTACHMENT0, main.resolved, 0);
    glCreateRenderbuffers(1, &main.depth);
    if (samples > 1) {
      glNamedRenderbufferStorageMultisample(main.depth, static_cast<GLsizei>(samples), GL_DEPTH_COMPONENT32F, w, h);
      glCreateRenderbuffers(1, &main.msaa_color);
      glNamedRenderbufferStorageMultisample(main.msaa_color, static_cast<GLsizei>(samples), GL_RGBA16F, w, h);
      glCreateFramebuffers(1, &main.msaa_fbo);
      glNamedFramebufferRenderbuffer(main.msaa_fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, main.msaa_color);
      glNamedFramebufferRenderbuffer(main.msaa_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, main.depth);
    } else {
      glNamedRenderbufferStorage(main.depth, GL_DEPTH_COMPONENT32F, w, h);
      glNamedFramebufferRenderbuffer(main.resolved_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, main.depth);
    }
  }

  void release_bloom() {
    for (auto& level : bloom_levels) {
      glDeleteFramebuffers(1, &level.fbo);
      glDeleteTextures(1, &level.texture);
    }
    bloom_levels.clear();
  }

  void ensure_bloom(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension) {
    float scale = std::min(0.5f, static_cast<float>(std::max<std::uint32_t>(max_dimension, 2)) /
                                     static_cast<float>(std::max(width, height)));
    auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(width * scale)));
    auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(height * scale)));
    if (!bloom_levels.empty() && bloom_levels[0].width == w && bloom_levels[0].height == h) return;
    release_bloom();
    while (bloom_levels.size() < 8) {
      BloomLevel level;
      level.width = w;
      level.height = h;
      glCreateTextures(GL_TEXTURE_2D, 1, &level.texture);
      glTextureStorage2D(level.texture, 1, GL_RGBA16F, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
      glCreateFramebuffers(1, &level.fbo);
      glNamedFramebufferTexture(level.fbo, GL_COLOR_ATTACHMENT0, level.texture, 0);
      bloom_levels.push_back(level);
      if (std::min(w, h) <= 2) break;
      w = std::max<std::uint32_t>(1, w / 2);
      h = std::max<std::uint32_t>(1, h / 2);
    }
  }

  void ensure_shadow_map() {
    if (allocated_shadow_size == shadow_size && shadow_texture) return;
    glDeleteTextures(1, &shadow_texture);
    glDeleteFramebuffers(1, &shadow_fbo);
    glCreateTextures(GL_TEXTURE_2D, 1, &shadow_texture);
    glTextureStorage2D(shadow_texture, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(shadow_size),
                       static_cast<GLsizei>(shadow_size));
    glCreateFramebuffers(1, &shadow_fbo);
    glNamedFramebufferTexture(shadow_fbo, GL_DEPTH_ATTACHMENT, shadow_texture, 0);
    glNamedFramebufferDrawBuffer(shadow_fbo, GL_NONE);
    allocated_shadow_size = shadow_size;
  }

  void draw_fullscreen(FrameStats& stats) {
    glBindVertexArray(empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.draw_calls;
  }

  FrameStats render(const Frame& frame, const RenderTarget& target);
};

namespace {

struct Visible {
  const DrawItem* item;
  const GpuMesh* mesh;
  const GpuMaterial* material;
  float distance;
};

struct Batch {
  const GpuMesh* mesh;
  const GpuMaterial* material;
  GLuint program;
  bool receives_shadows;
  std::size_t first;  // index into the frame's instance array
  std::size_t count;
};

InstanceData instance_of(const glm::mat4& world) {
  glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(world)));
  return {world, {glm::vec4(normal[0], 0.0f), glm::vec4(normal[1], 0.0f), glm::vec4(normal[2], 0.0f)}};
}

}  // namespace

FrameStats Renderer::Impl::render(const Frame& frame, const RenderTarget& target) {
  FrameStats stats;
  if (target.width == 0 || target.height == 0) return stats;
  const FrameCamera& camera = frame.camera;

  std::uint32_t samples = std::clamp<std::uint32_t>(camera.msaa_samples, 1, 8);
  if (samples > static_cast<std::uint32_t>(max_samples)) {
    if (!warned_samples) {
      spdlog::warn("MSAA {}x is not available here; using {}x", samples, max_samples);
      warned_samples = true;
    }
    samples = static_cast<std::uint32_t>(max_samples);
  }
  float scale = std::clamp(camera.render_scale, 0.05f, 4.0f);
  auto width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(target.width * scale)));
  auto height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(target.height * scale)));
  ensure_main_targets(width, height, samples);

  glm::mat4 view_from_world = glm::inverse(camera.world_from_view);
  float aspect = static_cast<float>(target.width) / static_cast<float>(target.height);
  glm::mat4 clip_from_view = glm::perspective(camera.fov_y, aspect, camera.near, camera.far);
  glm::mat4 clip_from_world = clip_from_view * view_from_world;
  glm::vec3 camera_position = glm::vec3(camera.world_from_view[3]);
  auto planes = frustum_planes(clip_from_world);

  // Gather what exists and what the camera sees; the shadow pass also needs what it does not see.
  std::vector<Visible> visible;
  std::vector<Visible> casters;
  visible.reserve(frame.items.size());
  std::optional<Aabb> scene_bounds;
  for (const auto& item : frame.items) {
    auto mesh_it = meshes.find(item.mesh.value);
    auto material_it = materials.find(item.material.value);
    if (mesh_it == meshes.end() || material_it == materials.end()) {
      std::uint32_t missing = mesh_it == meshes.end() ? item.mesh.value : item.material.value;
      if (reported_missing.insert(missing).second)
        spdlog::warn("draw item skipped: {} {} does not exist", mesh_it == meshes.end() ? "mesh" : "material", missing);
      continue;
    }
    Visible v{&item, &mesh_it->second, &material_it->second, 0.0f};
    std::optional<Aabb> world_box;
    if (v.mesh->aabb) world_box = transform_aabb(*v.mesh->aabb, item.world_from_local);
    if (world_box) {
      glm::vec3 lo = world_box->min(), hi = world_box->max();
      if (scene_bounds) {
        lo = glm::min(lo, scene_bounds->min());
        hi = glm::max(hi, scene_bounds->max());
      }
      scene_bounds = Aabb::from_min_max(lo, hi);
    }
    if (item.casts_shadows && !is_blended(v.material->material.standard.alpha_mode)) casters.push_back(v);
    if (world_box && outside_frustum(planes, *world_box)) continue;
    v.distance = glm::length(glm::vec3(item.world_from_local[3]) - camera_position);
    visible.push_back(v);
  }
  stats.visible_items = static_cast<std::uint32_t>(visible.size());

  // Shadowed light: an orthographic view around everything drawn, so off-screen casters still count.
  ViewBlock block{};
  const FrameLight* shadow_light = nullptr;
  int light_count = 0;
  for (const auto& light : frame.directional_lights) {
    if (light_count == max_lights) break;
    glm::vec3 dir = glm::length(light.direction) > 0 ? glm::normalize(light.direction) : glm::vec3(0, -1, 0);
    bool takes_map = light.shadows && !shadow_light && scene_bounds.has_value();
    if (takes_map) shadow_light = &light;
    block.light_direction[light_count] = glm::vec4(-dir, takes_map ? 1.0f : 0.0f);
    block.light_color[light_count] = glm::vec4(light.color * light.illuminance, 0.0f);
    ++light_count;
  }
  block.light_count = light_count;
  if (shadow_light) {
    ensure_shadow_map();
    glm::vec3 dir = glm::normalize(shadow_light->direction);
    float radius = std::max(glm::length(scene_bounds->half_extents), 0.01f);
    glm::vec3 center = scene_bounds->center;
    glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 light_view = glm::lookAt(center - dir * radius * 2.0f, center, up);
    glm::mat4 light_proj = glm::ortho(-radius, radius, -radius, radius, radius * 0.5f, radius * 3.5f);
    block.light_clip_from_world = light_proj * light_view;
    float world_texel = 2.0f * radius / static_cast<float>(shadow_size);
    block.has_shadow_map = 1;
    block.shadow_texel_size = 1.0f / static_cast<float>(shadow_size);
    block.shadow_normal_bias = shadow_light->shadow_normal_bias * world_texel;
    block.shadow_depth_bias = shadow_light->shadow_depth_bias / (radius * 3.0f);
  }
  block.clip_from_world = clip_from_world;
  block.view_from_world = view_from_world;
  block.clip_from_view = clip_from_view;
  block.camera_position = glm::vec4(camera_position, 1.0f);
  block.time = frame.time;
  block.exposure = camera.exposure();
  const GpuTexture* env_diffuse = nullptr;
  const GpuTexture* env_specular = nullptr;
  if (camera.environment) {
    auto d = textures.find(camera.environment->diffuse.value);
    auto s = textures.find(camera.environment->specular.value);
    if (d != textures.end() && s != textures.end() && d->second.cube && s->second.cube) {
      env_diffuse = &d->second;
      env_specular = &s->second;
      block.has_environment = 1;
      block.environment_intensity = camera.environment->intensity;
      block.environment_specular_levels = static_cast<float>(s->second.levels);
      block.environment_from_world = glm::mat4_cast(glm::inverse(camera.environment->rotation));
    }
  }
  glNamedBufferSubData(view_ubo, 0, sizeof block, &block);

  // Identical mesh + material pairs become one instanced draw; blended items are sorted back to
  // front and drawn one by one so they blend in order.
  std::vector<InstanceData> instances;
  std::vector<Batch> opaque, blended, shadow_batches;
  {
    std::vector<const Visible*> solid;
    for (const auto& v : visible) {
      if (is_blended(v.material->material.standard.alpha_mode)) continue;
      solid.push_back(&v);
    }
    auto key = [](const Visible* v) {
      return std::tuple(v->material->material.extension.value, v->material, v->mesh, v->item->receives_shadows);
    };
    std::stable_sort(solid.begin(), solid.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    for (const Visible* v : solid) {
      bool mask = v->material->material.standard.alpha_mode == AlphaMode::Mask;
      auto program = main_program(v->material->material.extension, mask);
      if (!program) {
        if (reported_missing.insert(0x80000000u | v->material->material.extension.value).second)
          spdlog::error("{}", program.error().message);
        continue;
      }
      if (!opaque.empty() && opaque.back().mesh == v->mesh && opaque.back().material == v->material &&
          opaque.back().receives_shadows == v->item->receives_shadows) {
        ++opaque.back().count;
      } else {
        opaque.push_back({v->mesh, v->material, *program, v->item->receives_shadows, instances.size(), 1});
      }
      instances.push_back(instance_of(v->item->world_from_local));
    }
    std::vector<const Visible*> translucent;
    for (const auto& v : visible)
      if (is_blended(v.material->material.standard.alpha_mode)) translucent.push_back(&v);
    std::stable_sort(translucent.begin(), translucent.end(),
                     [](auto* a, auto* b) { return a->distance > b->distance; });
    for (const Visible* v : translucent) {
      auto program = main_program(v->material->material.extension, false);
      if (!program) {
        if (reported_missing.insert(0x80000000u | v->material->material.extension.value).second)
          spdlog::error("{}", program.error().message);
        continue;
      }
      blended.push_back({v->mesh, v->material, *program, v->item->receives_shadows, instances.size(), 1});
      instances.push_back(instance_of(v->item->world_from_local));
    }
    if (shadow_light) {
      std::stable_sort(casters.begin(), casters.end(), [](const Visible& a, const Visible& b) { return a.mesh < b.mesh; });
      for (const auto& v : casters) {
        if (!shadow_batches.empty() && shadow_batches.back().mesh == v.mesh)
          ++shadow_batches.back().count;
        else
          shadow_batches.push_back({v.mesh, nullptr, depth_program.id, false, instances.size(), 1});
        instances.push_back(instance_of(v.item->world_from_local));
      }
    }
  }
  ensure_instance_capacity(instances.size());
  if (!instances.empty())
    glNamedBufferSubData(instance_buffer, 0, static_cast<GLsizeiptr>(instances.size() * sizeof(InstanceData)),
                         instances.data());

  auto draw_batch = [&](const Batch& batch) {
    glVertexArrayVertexBuffer(batch.mesh->vao, 8, instance_buffer,
                              static_cast<GLintptr>(batch.first * sizeof(InstanceData)), sizeof(InstanceData));
    glBindVertexArray(batch.mesh->vao);
    glDrawElementsInstanced(GL_TRIANGLES, batch.mesh->index_count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(batch.count));
    ++stats.draw_calls;
  };

  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  if (shadow_light) {
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
    glViewport(0, 0, static_cast<GLsizei>(shadow_size), static_cast<GLsizei>(shadow_size));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(depth_program.id);
    glProgramUniformMatrix4fv(depth_program.id, 0, 1, GL_FALSE, glm::value_ptr(block.light_clip_from_world));
    for (const auto& batch : shadow_batches) {
      draw_batch(batch);
      ++stats.shadow_draw_calls;
    }
  }

  // Main pass.
  GLuint main_fbo = samples > 1 ? main.msaa_fbo : main.resolved_fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, main_fbo);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glDepthMask(GL_TRUE);
  glm::vec4 clear = camera.clear_color;
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo);
  glBindTextureUnit(5, shadow_light ? shadow_texture : dummy_shadow);
  glBindSampler(5, shadow_sampler);
  glBindTextureUnit(6, env_diffuse ? env_diffuse->texture : black_cube);
  glBindSampler(6, env_diffuse ? env_diffuse->sampler : linear_clamp_sampler);
  glBindTextureUnit(7, env_specular ? env_specular->texture : black_cube);
  glBindSampler(7, env_specular ? env_specular->sampler : linear_clamp_sampler);

  auto draw_mesh_batches = [&](const std::vector<Batch>& batches) {
    GLuint current_program = 0;
    const GpuMaterial* current_material = nullptr;
    for (const auto& batch : batches) {
      if (batch.program != current_program) {
        glUseProgram(batch.program);
        current_program = batch.program;
        current_material = nullptr;
      }
      if (batch.material != current_material) {
        bind_material(*batch.material);
        current_material = batch.material;
      }
      glProgramUniform1i(batch.program, 0, batch.mesh->flags);
      glProgramUniform1i(batch.program, 1, batch.receives_shadows ? 1 : 0);
      draw_batch(batch);
      ++stats.mesh_draw_calls;
    }
  };
  glDepthMask(GL_TRUE);
  draw_mesh_batches(opaque);
  glDisable(GL_POLYGON_OFFSET_FILL);

  if (camera.skybox) {
    auto it = textures.find(camera.skybox->cubemap.value);
    if (it != textures.end() && it->second.cube) {
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_FALSE);
      glUseProgram(skybox_program.id);
      glm::mat4 world_from_clip = glm::inverse(clip_from_world);
      glm::mat3 skybox_from_world = glm::mat3_cast(glm::inverse(camera.skybox->rotation));
      glProgramUniformMatrix4fv(skybox_program.id, 0, 1, GL_FALSE, glm::value_ptr(world_from_clip));
      glProgramUniformMatrix3fv(skybox_program.id, 1, 1, GL_FALSE, glm::value_ptr(skybox_from_world));
      glProgramUniform1f(skybox_program.id, 2, camera.skybox->brightness * camera.exposure());
      glBindTextureUnit(0, it->second.texture);
      glBindSampler(0, it->second.sampler);
      draw_fullscreen(stats);
      glDepthFunc(GL_LESS);
    }
  }

  glDepthMask(GL_FALSE);
  draw_mesh_batches(blended);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);

  if (samples > 1) {
    auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glBlitNamedFramebuffer(main.msaa_fbo, main.resolved_fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  float bloom_composite = 0.0f;
  if (camera.bloom && camera.hdr) {
    const BloomSettings& bloom = *camera.bloom;
    ensure_bloom(width, height, bloom.max_mip_dimension);
    glUseProgram(downsample_program.id);
    float knee = bloom.threshold * bloom.threshold_softness;
    glProgramUniform4f(downsample_program.id, 2, bloom.threshold, knee, bloom.threshold > 0.0f ? 1.0f : 0.0f, 0.0f);
    for (std::size_t i = 0; i < bloom_levels.size(); ++i) {
      GLuint source = i == 0 ? main.resolved : bloom_levels[i - 1].texture;
      std::uint32_t sw = i == 0 ? width : bloom_levels[i - 1].width;
      std::uint32_t sh = i == 0 ? height : bloom_levels[i - 1].height;
      glBindFramebuffer(GL_FRAMEBUFFER, bloom_levels[i].fbo);
      glViewport(0, 0, static_cast<GLsizei>(bloom_levels[i].width), static_cast<GLsizei>(bloom_levels[i].height));
      glBindTextureUnit(0, source);
      glBindSampler(0, linear_clamp_sampler);
      glProgramUniform2f(downsample_program.id, 0, 1.0f / sw, 1.0f / sh);
      glProgramUniform1i(downsample_program.id, 1, i == 0 ? 1 : 0);
      draw_fullscreen(stats);
    }
    glUseProgram(upsample_program.id);
    glEnable(GL_BLEND);
    glBlendFunc(GL_CONSTANT_COLOR, bloom.energy_conserving ? GL_ONE_MINUS_CONSTANT_COLOR : GL_ONE);
    float last = static_cast<float>(bloom_levels.size() - 1);
    // Each level is blurred up into the next larger one; the largest is blended into the picture
    // by the tone-mapping pass, which saves a full-resolution pass.
    for (std::size_t i = bloom_levels.size() - 1; i > 0; --i) {
      const BloomLevel& source = bloom_levels[i];
      glBindFramebuffer(GL_FRAMEBUFFER, bloom_levels[i - 1].fbo);
      glViewport(0, 0, static_cast<GLsizei>(bloom_levels[i - 1].width), static_cast<GLsizei>(bloom_levels[i - 1].height));
      float weight = bloom_weight(bloom, static_cast<float>(i), last);
      glBlendColor(weight, weight, weight, 1.0f);
      glBindTextureUnit(0, source.texture);
      glBindSampler(0, linear_clamp_sampler);
      glProgramUniform2f(upsample_program.id, 0, 1.0f / source.width, 1.0f / source.height);
      draw_fullscreen(stats);
    }
    bloom_composite = bloom_weight(bloom, 0.0f, last);
    glDisable(GL_BLEND);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  glUseProgram(tonemap_program.id);
  glProgramUniform1i(tonemap_program.id, 0, static_cast<GLint>(camera.tonemapping));
  glProgramUniform1i(tonemap_program.id, 1, camera.hdr ? 0 : 1);
  glProgramUniform1f(tonemap_program.id, 2, bloom_composite);
  glProgramUniform1i(tonemap_program.id, 3, camera.bloom && camera.bloom->energy_conserving ? 1 : 0);
  glBindTextureUnit(0, main.resolved);
  glBindSampler(0, linear_clamp_sampler);
  glBindTextureUnit(1, bloom_composite > 0.0f ? bloom_levels[0].texture : white_texture);
  glBindSampler(1, linear_clamp_sampler);
  draw_fullscreen(stats);
  glBindVertexArray(0);
  glUseProgram(0);
  last_stats = stats;
  return stats;
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

std::expected<Renderer, Error> Renderer::create() {
  auto impl = std::make_unique<Impl>();
  if (auto ok = impl->init(); !ok) return std::unexpected(ok.error());
  return Renderer(std::move(impl));
}

std::expected<MeshId, Error> Renderer::add_mesh(const Mesh& mesh) {
  auto gpu = impl_->upload(mesh);
  if (!gpu) return std::unexpected(gpu.error());
  MeshId id{impl_->allocate_id()};
  impl_->meshes.emplace(id.value, *gpu);
  return id;
}

std::expected<void, Error> Renderer::update_mesh(MeshId id, const Mesh& mesh) {
  auto it = impl_->meshes.find(id.value);
  if (it == impl_->meshes.end()) return std::unexpected(Error{"mesh " + std::to_string(id.value) + " does not exist"});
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
  impl_->extensions.emplace(id.value, extension);
  if (auto program = impl_->main_program(id, false); !program) {
    impl_->extensions.erase(id.value);
    return std::unexpected(program.error());
  }
  return id;
}

std::expected<MaterialId, Error> Renderer::add_material(const RawMaterial& material) {
  GpuMaterial gpu;
  if (auto ok = impl_->write_material(gpu, material); !ok) {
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
  return impl_->write_material(it->second, material);
}

void Renderer::remove_material(MaterialId id) {
  if (auto it = impl_->materials.find(id.value); it != impl_->materials.end()) {
    Impl::destroy(it->second);
    impl_->materials.erase(it);
  }
}

void Renderer::set_shadow_map_size(std::uint32_t size) { impl_->shadow_size = std::clamp<std::uint32_t>(size, 16, 8192); }
std::uint32_t Renderer::shadow_map_size() const { return impl_->shadow_size; }

void Renderer::set_anisotropy(std::uint16_t anisotropy) {
  impl_->anisotropy = std::max<std::uint16_t>(anisotropy, 1);
  for (auto& [id, texture] : impl_->textures) impl_->configure_sampler(texture);
}

void Renderer::set_default_sampler(const SamplerDescriptor& sampler) {
  impl_->default_sampler = sampler;
  for (auto& [id, texture] : impl_->textures)
    if (!texture.own_sampler) impl_->configure_sampler(texture);
}

std::string Renderer::shader_chunk(std::string_view name) const {
  auto it = impl_->chunks.find(name);
  return it == impl_->chunks.end() ? std::string() : it->second;
}

std::expected<void, Error> Renderer::set_shader_chunk(std::string_view name, std::string glsl) {
  auto it = impl_->chunks.find(name);
  if (it == impl_->chunks.end()) return std::unexpected(Error{"no shader chunk named \"" + std::string(name) + "\""});
  std::string previous = std::exchange(it->second, std::move(glsl));
  auto saved = std::move(impl_->programs);
  impl_->programs.clear();
  if (auto program = impl_->main_program(ExtensionId{}, false); !program) {
    impl_->drop_programs();
    impl_->programs = std::move(saved);
    it->second = std::move(previous);
    return std::unexpected(program.error());
  }
  for (auto& [key, program] : saved) glDeleteProgram(program.id);
  return {};
}

FrameStats Renderer::render(const Frame& frame, const RenderTarget& target) { return impl_->render(frame, target); }

FrameStats Renderer::last_frame_stats() const { return impl_->last_stats; }

std::expected<Image, Error> Renderer::render_to_image(const Frame& frame, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(Error{"image size must not be zero"});
  Impl& impl = *impl_;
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
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target.width) * target.height * 4);
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height), GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return std::unexpected(Error{"reading the framebuffer failed with GL error " + std::to_string(error)});
  // OpenGL's rows run bottom-up; images here run top-down.
  std::size_t row = static_cast<std::size_t>(target.width) * 4;
  std::vector<std::uint8_t> flipped(pixels.size());
  for (std::uint32_t y = 0; y < target.height; ++y)
    std::memcpy(flipped.data() + y * row, pixels.data() + (target.height - 1 - y) * row, row);
  return Image::rgba8(target.width, target.height, flipped, true);
}

}  // namespace engine::render
