/*
 * Draws particles as camera-facing quads that the vertex shader builds itself from a storage
 * buffer, with no vertex attributes. init() compiles the program, and until it has succeeded
 * draw() returns without doing anything. draw() packs the particles of every list end to end into
 * one buffer, then issues one instanced call per non-empty list, passing the list's start so the
 * shader can find its particles. The buffer is made on demand by draw() and kept between calls
 * until a larger total needs a new one.
 */
#include "engine/render/particle_pass.hpp"

#include "engine/render/gl_program.hpp"
#include "engine/render/shader_sources.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>

namespace engine::render {

namespace {

// Must match the `binding = 4` written in the vertex shader's Particles block.
constexpr GLuint instance_binding = 4;
constexpr GLuint texture_unit = 8;

// The GLSL struct mirrors ParticleInstance: four vec4s, 64 bytes, with rotation in the w of the
// position and the pads filling the other two. gl_InstanceID starts at 0 in every draw, so `first`
// is added to reach the list's own particles. Rows 0 and 1 of the view matrix are the camera's
// right and up in world space. A velocity too short to normalise falls back to world X. The v
// coordinate is flipped: corner (-0.5, -0.5) gets uv (0, 1).
const char* const particle_vertex = R"glsl(
struct Particle {
  vec4 position_rotation;
  vec4 size;
  vec4 color;
  vec4 velocity;
};
layout(std430, binding = 4) readonly buffer Particles { Particle particles[]; };
layout(location = 0) uniform int orientation;  // 0 camera plane, 1 along velocity
layout(location = 2) uniform int first;
out vec2 uv;
out vec4 color;

const vec2 corners[6] = vec2[](vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(0.5, 0.5),
                               vec2(-0.5, -0.5), vec2(0.5, 0.5), vec2(-0.5, 0.5));

void main() {
  Particle p = particles[first + gl_InstanceID];
  vec2 corner = corners[gl_VertexID];
  vec3 position = p.position_rotation.xyz;
  vec3 axis_x, axis_y;
  if (orientation == 1) {
    vec3 to_camera = normalize(view.camera_position.xyz - position);
    float speed = length(p.velocity.xyz);
    axis_x = speed > 1e-6 ? p.velocity.xyz / speed : vec3(1.0, 0.0, 0.0);
    vec3 across = cross(to_camera, axis_x);
    axis_y = length(across) > 1e-6 ? normalize(across) : vec3(0.0, 1.0, 0.0);
  } else {
    vec3 right = vec3(view.view_from_world[0][0], view.view_from_world[1][0], view.view_from_world[2][0]);
    vec3 up = vec3(view.view_from_world[0][1], view.view_from_world[1][1], view.view_from_world[2][1]);
    float c = cos(p.position_rotation.w), s = sin(p.position_rotation.w);
    axis_x = c * right + s * up;
    axis_y = -s * right + c * up;
  }
  vec3 world = position + axis_x * corner.x * p.size.x + axis_y * corner.y * p.size.y;
  uv = vec2(corner.x + 0.5, 0.5 - corner.y);
  color = p.color;
  gl_Position = view.clip_from_world * vec4(world, 1.0);
}
)glsl";

// The mode numbers are the enumerator order of ParticleTextureUse, which draw() casts straight to
// int. Mode 2 multiplies all four channels, so the texture's alpha scales the opacity too.
const char* const particle_fragment = R"glsl(
in vec2 uv;
in vec4 color;
layout(location = 1) uniform int texture_use;  // 0 none, 1 red is opacity, 2 colour multiplier
layout(location = 0) out vec4 out_color;
void main() {
  vec4 c = color;
  if (texture_use == 1) c.a *= texture(material_texture0, uv).r;
  else if (texture_use == 2) c *= texture(material_texture0, uv);
  out_color = c;
}
)glsl";

}  // namespace

std::expected<void, Error> ParticlePass::init() {
  const char* version = "#version 450 core\n";
  auto program = compile_program({version, shaders::view_block, particle_vertex},
                                 {version, shaders::view_block, particle_fragment});
  if (!program) return std::unexpected(Error{"particle program: " + program.error().message});
  program_ = *program;
  glCreateVertexArrays(1, &vao_);
  return {};
}

// GL ignores deletes of name 0, so this may run before init() or twice. capacity_ has to drop to 0
// with the buffer, otherwise the next draw() would skip allocation and upload into nothing.
void ParticlePass::release() {
  glDeleteProgram(program_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &buffer_);
  program_ = vao_ = buffer_ = 0;
  capacity_ = 0;
}

void ParticlePass::draw(const std::vector<ParticleDraw>& draws,
                        const std::function<void(unsigned, TextureId)>& bind_texture, FrameStats& stats) {
  std::size_t total = 0;
  for (const auto& d : draws) total += d.particles.size();
  if (total == 0 || !program_) return;
  if (total > capacity_) {
    // At least doubles, so a slowly rising count doesn't reallocate every frame: a first total of
    // 300 allocates 300, and 310 after that allocates 600.
    capacity_ = std::max<std::size_t>(total, std::max<std::size_t>(capacity_ * 2, 256));
    glDeleteBuffers(1, &buffer_);
    glCreateBuffers(1, &buffer_);
    glNamedBufferData(buffer_, static_cast<GLsizeiptr>(capacity_ * sizeof(ParticleInstance)), nullptr, GL_STREAM_DRAW);
  }
  std::size_t offset = 0;
  for (const auto& d : draws) {
    glNamedBufferSubData(buffer_, static_cast<GLintptr>(offset * sizeof(ParticleInstance)),
                         static_cast<GLsizeiptr>(d.particles.size() * sizeof(ParticleInstance)), d.particles.data());
    offset += d.particles.size();
  }

  glUseProgram(program_);
  glBindVertexArray(vao_);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  // A negative size on one axis mirrors the quad and reverses its winding; without culling it
  // still shows.
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_BLEND);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, instance_binding, buffer_);
  offset = 0;
  for (const auto& d : draws) {
    if (d.particles.empty()) continue;
    glProgramUniform1i(program_, 2, static_cast<GLint>(offset));
    // Steps through the lists in the upload's order, so lists of 10 and 5 start at 0 and 10. Empty
    // lists add nothing to either offset.
    offset += d.particles.size();
    // Additive leaves the target's alpha as it was; Blended accumulates coverage, so 0.5 over 0.5
    // gives 0.75.
    if (d.blend == ParticleBlend::Additive)
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    else
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glProgramUniform1i(program_, 0, d.orientation == ParticleOrientation::AlongVelocity ? 1 : 0);
    glProgramUniform1i(program_, 1, static_cast<GLint>(d.texture_use));
    bind_texture(texture_unit, d.texture);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(d.particles.size()));
    ++stats.draw_calls;
  }
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
}

}  // namespace engine::render
