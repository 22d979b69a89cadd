/*
 * Turns meshes, images, materials and shader variants into OpenGL objects, and binds them for
 * drawing. Uploads validate their input before creating any object, then fill immutable storage
 * and return the handles to the caller. Programs are assembled from defines and source chunks, and
 * main_program keeps both results and errors by variant key. At draw time bind_material sets
 * uniform buffers, textures and fixed state from what write_material stored, with texture_or
 * supplying a fallback wherever an image cannot be used.
 */
#include "engine/render/renderer_impl.hpp"
#include "engine/render/shader_sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::render {

namespace {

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

// The format and type describe the bytes in the image's data, the internal format what the texture
// stores. They must agree with the size the image reports, since upload steps through the data by
// that size.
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

}  // namespace

// On success the caller owns the program. On failure nothing is left behind: each error path
// deletes the shaders or the program made so far.
std::expected<unsigned, Error> compile_program(const std::vector<std::string>& vertex_parts,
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
      // At least one character is allocated, so a driver reporting a length of 0 still leaves a
      // valid string. Reading it back through c_str() drops the terminator that the reported
      // length includes.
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
  // Detached, the shaders go at once with their sources and compiled forms: the linked program
  // holds all it needs.
  glDetachShader(program, *vs);
  glDetachShader(program, *fs);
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

// The three destroy overloads accept names that are 0, which OpenGL ignores, but do not reset the
// fields. The object must not be used or destroyed again afterwards.
void Renderer::Impl::destroy(GpuMesh& mesh) {
  glDeleteVertexArrays(1, &mesh.vao);
  glDeleteBuffers(1, &mesh.vbo);
  glDeleteBuffers(1, &mesh.ebo);
}

void Renderer::Impl::destroy(GpuTexture& texture) {
  glDeleteTextures(1, &texture.texture);
  glDeleteSamplers(1, &texture.sampler);
  glDeleteSamplers(1, &texture.base_color_sampler);
}

void Renderer::Impl::destroy(GpuMaterial& material) {
  glDeleteBuffers(1, &material.ubo);
  glDeleteBuffers(1, &material.extension_ubo);
}

int Renderer::Impl::texture_flags(const GpuMaterial& gpu, const GpuMesh& mesh) const {
  const RawStandardMaterial& s = gpu.material.standard;
  // An image counts only while it exists and is not a cube map, the same test by which texture_or
  // chooses between image and fallback. The mesh's flags are merged into the same integer, so
  // their bits must stay apart from the texture bits.
  auto has = [this](TextureId id) {
    auto it = textures.find(id.value);
    return id && it != textures.end() && !it->second.cube;
  };
  return (has(s.base_color_texture) ? TextureBaseColor : 0) |
         (has(s.metallic_roughness_texture) ? TextureMetallicRoughness : 0) |
         (has(s.normal_map_texture) ? TextureNormal : 0) | (has(s.occlusion_texture) ? TextureOcclusion : 0) |
         (has(s.emissive_texture) ? TextureEmissive : 0) | mesh.flags;
}

std::uint16_t Renderer::Impl::shader_anisotropy(const GpuMaterial& gpu) const {
  TextureId id = gpu.material.standard.base_color_texture;
  auto it = textures.find(id.value);
  // Without a base colour image the answer is 1, the same value configure_sampler gives when the
  // shader does no anisotropic filtering of its own.
  return id && it != textures.end() ? it->second.shader_anisotropy : 1;
}

// Looks in programs, then in failed_programs, and compiles only when both miss. A broken variant
// therefore costs one attempt, and later calls return the stored error until drop_programs clears
// it.
std::expected<GLuint, Error> Renderer::Impl::main_program(const ProgramVariant& variant) {
  std::uint64_t key = variant.key();
  if (auto it = programs.find(key); it != programs.end()) return it->second.id;
  if (auto it = failed_programs.find(key); it != failed_programs.end()) return std::unexpected(it->second);
  const MaterialExtension* ext = nullptr;
  if (variant.extension) {
    auto it = extensions.find(variant.extension.value);
    if (it == extensions.end())
      return std::unexpected(failed_programs.emplace(key, Error{"unknown material extension"}).first->second);
    ext = &it->second;
  }
  // These lines open both stages: GLSL wants the version directive first, and the defines must
  // precede the chunks that test them.
  std::string defines = "#version 450 core\n";
  defines += "#define VARIANT_TEXTURE_FLAGS " + std::to_string(variant.texture_flags) + "\n";
  defines += std::string("#define VARIANT_SHADOWS ") + (variant.shadows ? "1" : "0") + "\n";
  defines += std::string("#define VARIANT_ENVIRONMENT ") + (variant.environment ? "1" : "0") + "\n";
  defines += "#define VARIANT_ANISOTROPY " + std::to_string(variant.anisotropy) + "\n";
  if (variant.alpha_mask) defines += "#define ALPHA_MASK_DISCARD\n";
  if (ext && !ext->vertex.empty()) defines += "#define MATERIAL_VERTEX\n";
  if (ext && !ext->fragment.empty()) defines += "#define MATERIAL_FRAGMENT\n";
  if (ext && !ext->standard_lighting) defines += "#define NO_STANDARD_LIGHTING\n";
  // The lighting model comes from the renderer, not from the variant, so a cached program keeps
  // the model it was built under until it is dropped.
  bool shadowed_environment = lighting_model == LightingModel::ShadowedEnvironment;
  if (shadowed_environment) defines += "#define SHADOWED_ENVIRONMENT\n";
  std::vector<std::string> vs{defines, shaders::view_block};
  std::vector<std::string> fs{defines, shaders::view_block, shaders::fragment_prelude};
  // chunks must already hold all three names. They are appended in this order, ahead of the
  // extension's code, so that code can call what they define.
  for (const char* name : {"pbr_functions", "pbr_input", "pbr_lighting"}) fs.push_back(chunks.find(name)->second);
  if (shadowed_environment) fs.emplace_back(shaders::shadowed_environment_lighting);
  if (ext) {
    vs.push_back(ext->common);
    vs.push_back(ext->vertex);
    fs.push_back(ext->common);
    fs.push_back(ext->fragment);
  }
  vs.emplace_back(shaders::mesh_vertex);
  // An extension that changes only the vertex stage still takes the standard fragment path. One
  // with fragment code, or without standard lighting, gets mesh_fragment_main even under the
  // shadowed environment model.
  bool standard_fragment = !ext || (ext->fragment.empty() && ext->standard_lighting);
  fs.emplace_back(shadowed_environment && standard_fragment ? shaders::shadowed_environment_fragment_main
                                                           : shaders::mesh_fragment_main);
  auto program = compile_program(vs, fs);
  // Counts every compile attempt, failed ones too, but neither cache hits nor unknown extensions.
  ++program_builds;
  if (!program) {
    std::string what = ext ? "material extension \"" + ext->name + "\"" : std::string("standard material");
    return std::unexpected(failed_programs.emplace(key, Error{what + ": " + program.error().message}).first->second);
  }
  programs.emplace(key, Program{*program});
  return *program;
}

void Renderer::Impl::drop_programs() {
  for (auto& [key, program] : programs) {
    // OpenGL may hand a deleted name out again. Were the old keys kept, a new program with the
    // same name would pass for one already drawn, and ready_draw would skip it in covered frames.
    forget_drawn(program.id);
    glDeleteProgram(program.id);
  }
  programs.clear();
  // Clearing the failures as well gives every variant that failed a fresh attempt.
  failed_programs.clear();
}

void Renderer::Impl::forget_drawn(GLuint program) {
  std::erase_if(drawn_pipelines, [program](const PipelineKey& key) { return key.program == program; });
}

// Missing attributes are filled with defaults so that every mesh has the same vertex layout. All
// checks come before the first OpenGL object is created, so an error leaves nothing to free.
std::expected<GpuMesh, Error> Renderer::Impl::upload(const Mesh& mesh) {
  const std::size_t n = mesh.positions.size();
  if (n == 0) return std::unexpected(Error{"mesh has no positions"});
  auto check = [n](std::size_t size, const char* what) -> std::expected<void, Error> {
    // An empty attribute means absent and passes; otherwise there must be exactly one entry per
    // position.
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
  // Errors may stay equal or grow from level to level: 0.1, 0.1, 0.3 passes, 0.1, 0.05 does not.
  // Starting from 0 also rejects a negative first error.
  float previous_error = 0.0f;
  for (std::size_t level = 0; level < mesh.lods.size(); ++level) {
    const MeshLod& lod = mesh.lods[level];
    std::string which = "mesh level of detail " + std::to_string(level + 1);
    if (lod.indices.empty() || lod.indices.size() % 3 != 0)
      return std::unexpected(Error{which + " has " + std::to_string(lod.indices.size()) + " indices, not whole triangles"});
    for (auto i : lod.indices)
      if (i >= n) return std::unexpected(Error{which + ": index " + std::to_string(i) + " is out of range"});
    if (!std::isfinite(lod.error) || lod.error < previous_error)
      return std::unexpected(Error{which + ": its error must be finite and no smaller than the finer level's"});
    previous_error = lod.error;
  }

  std::vector<glm::vec3> normals = mesh.normals;
  if (normals.empty()) {
    // The mesh is const, so normals are computed on a copy holding just the positions and indices.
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

  // One interleaved binding, whatever the mesh: streams of their own would sit at offsets that
  // depend on the vertex count, which the driver may fold into the vertex layout it compiles a
  // program's vertex stage for, so that a program drawn with a new mesh waited for a compile.
  struct Stream {
    const void* data;
    std::size_t size;
    GLint components;
  };
  const Stream streams[6] = {{mesh.positions.data(), sizeof(glm::vec3), 3}, {normals.data(), sizeof(glm::vec3), 3},
                             {uvs.data(), sizeof(glm::vec2), 2},            {tangents.data(), sizeof(glm::vec4), 4},
                             {colors.data(), sizeof(glm::vec4), 4},         {uvs1.data(), sizeof(glm::vec2), 2}};
  // The six sizes are 12, 12, 8, 16, 16 and 8 bytes, a stride of 72. Within a vertex the
  // attributes start at 0, 12, 24, 32, 48 and 64, and the loop that sets the formats arrives at
  // the same offsets by adding the sizes in the same order.
  std::size_t stride = 0;
  for (const auto& s : streams) stride += s.size;
  std::vector<std::byte> vertices(stride * n);
  for (std::size_t v = 0, offset = 0; v < n; ++v) {
    for (const auto& s : streams) {
      std::memcpy(vertices.data() + offset, static_cast<const std::byte*>(s.data) + v * s.size, s.size);
      offset += s.size;
    }
  }

  GpuMesh gpu;
  glCreateBuffers(1, &gpu.vbo);
  // With no storage flags the contents cannot be rewritten from the CPU, so a changed mesh needs a
  // new upload.
  glNamedBufferStorage(gpu.vbo, static_cast<GLsizeiptr>(vertices.size()), vertices.data(), 0);
  glCreateVertexArrays(1, &gpu.vao);
  glVertexArrayVertexBuffer(gpu.vao, 0, gpu.vbo, 0, static_cast<GLsizei>(stride));
  GLuint relative = 0;
  for (GLuint i = 0; i < 6; ++i) {
    glEnableVertexArrayAttrib(gpu.vao, i);
    glVertexArrayAttribFormat(gpu.vao, i, streams[i].components, GL_FLOAT, GL_FALSE, relative);
    glVertexArrayAttribBinding(gpu.vao, i, 0);
    relative += static_cast<GLuint>(streams[i].size);
  }
  // Per-instance data takes locations 8 to 14: four vec4 at bytes 0, 16, 32 and 48, then three
  // vec3 at 64, 80 and 96. InstanceData has to keep this layout, with each vec3 padded to 16
  // bytes.
  for (GLuint i = 0; i < 7; ++i) {
    GLuint location = 8 + i;
    glEnableVertexArrayAttrib(gpu.vao, location);
    glVertexArrayAttribFormat(gpu.vao, location, i < 4 ? 4 : 3, GL_FLOAT, GL_FALSE, i * 16);
    glVertexArrayAttribBinding(gpu.vao, location, 8);
  }
  // The vertex array records the buffer itself, so instance_buffer must exist before any mesh is
  // uploaded, and replacing it means attaching the new one to every vertex array. The divisor of 1
  // advances the data once per instance rather than per vertex.
  glVertexArrayVertexBuffer(gpu.vao, 8, instance_buffer, 0, sizeof(InstanceData));
  glVertexArrayBindingDivisor(gpu.vao, 8, 1);

  std::vector<std::uint32_t> indices = mesh.indices;
  // A mesh without indices gets 0, 1, 2 and so on, so every mesh can be drawn as indexed.
  if (indices.empty()) {
    indices.resize(n);
    for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
  }
  // Taken before the coarser levels are appended, so it counts the full mesh alone, which is also
  // level 0 with an error of 0.
  gpu.index_count = static_cast<GLsizei>(indices.size());
  gpu.lods.push_back({0, gpu.index_count, 0.0f});
  for (const MeshLod& lod : mesh.lods) {
    // Offsets count indices, not bytes. With 300 indices in the full mesh and levels of 120 and
    // 60, the entries start at 0, 300 and 420.
    gpu.lods.push_back({indices.size(), static_cast<GLsizei>(lod.indices.size()), lod.error});
    indices.insert(indices.end(), lod.indices.begin(), lod.indices.end());
  }
  glCreateBuffers(1, &gpu.ebo);
  glNamedBufferStorage(gpu.ebo, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), 0);
  glVertexArrayElementBuffer(gpu.vao, gpu.ebo);
  // Judged from the source mesh, because the filled-in colours and tangents can no longer be told
  // from real ones.
  gpu.flags = (mesh.colors.empty() ? 0 : MeshHasColor) | (mesh.tangents.empty() ? 0 : MeshHasTangents);
  gpu.aabb = mesh.compute_aabb();
  gpu.upload_serial = ++mesh_uploads;
  return gpu;
}

// The data must hold exactly the bytes its size, format and level count call for, since the copies
// below read from it without further checks.
std::expected<GpuTexture, Error> Renderer::Impl::upload(const Image& image) {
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
  // A full chain goes down to one pixel: a 300 x 200 image gets 1 + floor(log2(300)) = 9 levels.
  gpu.levels = generate ? 1 + static_cast<std::uint32_t>(std::floor(std::log2(std::max(image.width, image.height))))
                        : image.mip_levels;
  glCreateTextures(image.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &gpu.texture);
  glTextureStorage2D(gpu.texture, static_cast<GLsizei>(gpu.levels), fmt.internal, static_cast<GLsizei>(image.width),
                     static_cast<GLsizei>(image.height));
  // Rows are tightly packed. Under OpenGL's default alignment of 4, a one-byte format 5 pixels
  // wide would be read as 8 bytes per row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::size_t offset = 0;
  for (std::uint32_t level = 0; level < image.mip_levels; ++level) {
    // Each side halves, rounding down, and stops at 1: 5 x 3 becomes 2 x 1, then 1 x 1.
    auto w = static_cast<GLsizei>(std::max<std::uint32_t>(1, image.width >> level));
    auto h = static_cast<GLsizei>(std::max<std::uint32_t>(1, image.height >> level));
    const std::byte* data = image.data.data() + offset;
    if (image.cube)
      glTextureSubImage3D(gpu.texture, static_cast<GLint>(level), 0, 0, 0, w, h, 6, fmt.format, fmt.type, data);
    else
      glTextureSubImage2D(gpu.texture, static_cast<GLint>(level), 0, 0, w, h, fmt.format, fmt.type, data);
    // The data is ordered by level, and a cube map holds all six faces of one level before the
    // next, which is why one call can upload them together.
    offset += image.level_face_size(level) * image.faces();
  }
  if (generate && gpu.levels > 1) glGenerateTextureMipmap(gpu.texture);
  glCreateSamplers(1, &gpu.sampler);
  // The second sampler serves the image when it is used as a base colour, where the anisotropy can
  // differ from its other uses.
  glCreateSamplers(1, &gpu.base_color_sampler);
  configure_sampler(gpu);
  return gpu;
}

// Sets every parameter of both samplers afresh, so it can run again on a live texture after the
// default sampler or the anisotropy setting has changed.
void Renderer::Impl::configure_sampler(GpuTexture& texture) {
  const SamplerDescriptor& s = texture.own_sampler ? *texture.own_sampler : default_sampler;
  // With a single level the mipmap filter is ignored and a plain minification filter is used.
  bool mips = texture.levels > 1;
  GLenum min = s.min_filter == FilterMode::Linear
                   ? (mips ? (s.mipmap_filter == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : GL_LINEAR)
                   : (mips ? (s.mipmap_filter == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                           : GL_NEAREST);
  // The anisotropy setting reaches only base colours whose own sampler filters linearly at every
  // stage; every other use of an image keeps the image's own clamp.
  float own = s.anisotropy_clamp;
  float base_color = std::clamp(texture.own_sampler && s.all_linear() ? anisotropy : own, 1.0f, max_anisotropy);
  texture.shader_anisotropy = 1;
  // When the shader filters, it takes over the base colour's anisotropy and that sampler drops to
  // 1, so the work is not done twice: a setting of 16 gives 16 in the shader and 1 in the sampler.
  // The image's other sampler keeps its own clamp.
  if (anisotropy_in_shader && !texture.cube) {
    texture.shader_anisotropy = static_cast<std::uint16_t>(std::min(base_color, 31.0f));
    base_color = 1.0f;
  }
  for (auto [sampler, aniso] : {std::pair{texture.sampler, own}, std::pair{texture.base_color_sampler, base_color}}) {
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(s.address_u)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(s.address_v)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(s.address_w)));
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, s.lod_min_clamp);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, s.lod_max_clamp);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, std::clamp(aniso, 1.0f, max_anisotropy));
  }
}

// Serves both a new material and a change to an existing one. Both checks come first, so a
// rejected change leaves the buffers and the stored material as they were.
std::expected<void, Error> Renderer::Impl::write_material(GpuMaterial& gpu, const RawMaterial& material) {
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
  // Set for every id the material names, whether or not its image exists, unlike texture_flags(),
  // which looks the images up.
  block.texture_flags = (s.base_color_texture ? TextureBaseColor : 0) |
                        (s.metallic_roughness_texture ? TextureMetallicRoughness : 0) |
                        (s.normal_map_texture ? TextureNormal : 0) | (s.occlusion_texture ? TextureOcclusion : 0) |
                        (s.emissive_texture ? TextureEmissive : 0);
  block.alpha_mode = static_cast<std::int32_t>(s.alpha_mode);
  block.unlit = s.unlit ? 1 : 0;
  block.uv1_for_textures = s.textures_use_uv1 ? 1 : 0;
  // In std140 each column of a 3 x 3 matrix takes 16 bytes, hence the padding to vec4.
  for (int i = 0; i < 3; ++i) block.uv_transform[i] = glm::vec4(s.uv_transform[i], 0.0f);
  // The block's size never changes, so its buffer is made once and overwritten from then on; the
  // dynamic storage flag is what permits that.
  if (!gpu.ubo) {
    glCreateBuffers(1, &gpu.ubo);
    glNamedBufferStorage(gpu.ubo, sizeof block, nullptr, GL_DYNAMIC_STORAGE_BIT);
  }
  glNamedBufferSubData(gpu.ubo, 0, sizeof block, &block);
  if (!material.uniform.empty()) {
    // A std140 block may be read as a multiple of 16 bytes; pad so reads past the end see zero.
    std::vector<std::byte> bytes = material.uniform;
    // Rounds up to 16 and adds 16 more: 20 bytes become 48, and 16 become 32.
    bytes.resize((bytes.size() + 15) / 16 * 16 + 16);
    // The size may differ from last time and immutable storage cannot be resized, so the buffer is
    // replaced. On first use the name is 0 and the deletion does nothing.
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

// A null id, an unknown one and a cube map all yield the fallback with the linear clamp sampler.
// `sampler` is written on every path, so it must not be null.
GLuint Renderer::Impl::texture_or(TextureId id, GLuint fallback, GLuint* sampler, bool base_color) {
  if (id) {
    auto it = textures.find(id.value);
    if (it != textures.end() && !it->second.cube) {
      *sampler = base_color ? it->second.base_color_sampler : it->second.sampler;
      return it->second.texture;
    }
  }
  *sampler = linear_clamp_sampler;
  return fallback;
}

void Renderer::Impl::bind_texture(GLuint unit, TextureId id, GLuint fallback, bool base_color) {
  GLuint sampler = 0;
  GLuint texture = texture_or(id, fallback, &sampler, base_color);
  glBindTextureUnit(unit, texture);
  glBindSampler(unit, sampler);
}

// Culling, polygon offset and blending are set on every call, either on or off, so nothing carries
// over from the previous material. They stay set afterwards; the depth test and depth writes are
// left to the pass.
void Renderer::Impl::bind_material(const GpuMaterial& gpu) {
  const RawStandardMaterial& s = gpu.material.standard;
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, gpu.ubo);
  if (gpu.extension_ubo) glBindBufferBase(GL_UNIFORM_BUFFER, 3, gpu.extension_ubo);
  bind_texture(0, s.base_color_texture, white_texture, true);
  bind_texture(1, s.metallic_roughness_texture, white_texture);
  bind_texture(2, s.normal_map_texture, flat_normal_texture);
  bind_texture(3, s.occlusion_texture, white_texture);
  bind_texture(4, s.emissive_texture, white_texture);
  // The extension's own textures sit on units 8 to 11, clear of the standard ones on 0 to 4.
  for (GLuint i = 0; i < 4; ++i) bind_texture(8 + i, gpu.material.textures[i], white_texture);
  switch (s.cull_mode) {
    case CullMode::None: glDisable(GL_CULL_FACE); break;
    case CullMode::Back: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
    case CullMode::Front: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
  }
  if (s.depth_bias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The sign is turned round: a positive bias lowers the depth value.
    glPolygonOffset(0.0f, -s.depth_bias);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  switch (s.alpha_mode) {
    case AlphaMode::Opaque:
    case AlphaMode::Mask: glDisable(GL_BLEND); break;
    // Alpha has its own factors so that coverage builds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 =
    // 0.75, where the colour factors would give 0.5.
    case AlphaMode::Blend: glEnable(GL_BLEND); glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    // The colour is added as it stands, without multiplying by alpha, while alpha still dims what
    // lies behind. With an alpha of 0 this is pure addition.
    case AlphaMode::Premultiplied:
    case AlphaMode::Add: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case AlphaMode::Multiply: glEnable(GL_BLEND); glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
  }
}

}  // namespace engine::render
