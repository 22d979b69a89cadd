/*
 * Writes the resolved main picture to the frame's target through a full-screen tone mapping
 * shader. Each combination of mode, clamping and bloom is its own program, compiled at first use
 * and cached, failures included.
 */
#include "engine/render/renderer_impl.hpp"

#include "engine/log/log.hpp"
#include "engine/render/shader_sources.hpp"

#include <string>

namespace engine::render {

std::expected<GLuint, Error> Renderer::Impl::tonemap_program(Tonemapping mode, bool clamp_input, int bloom) {
  // Bloom is 0 to 2, clamping adds 3 and each mode spans 6, so no two variants collide: mode 2,
  // clamped, bloom 1 gives 12 + 3 + 1 = 16.
  int key = static_cast<int>(mode) * 6 + (clamp_input ? 3 : 0) + bloom;
  if (auto it = tonemap_programs.find(key); it != tonemap_programs.end()) return it->second.id;
  if (auto it = failed_tonemap_programs.find(key); it != failed_tonemap_programs.end())
    return std::unexpected(it->second);
  std::string defines = "#version 450 core\n#define TONEMAP_MODE " + std::to_string(static_cast<int>(mode)) +
                        "\n#define CLAMP_INPUT " + (clamp_input ? "1" : "0") + "\n#define BLOOM " +
                        std::to_string(bloom) + "\n";
  auto id = compile_program({"#version 450 core\n", shaders::fullscreen_vertex}, {defines, shaders::tonemap_fragment});
  if (!id) return std::unexpected(failed_tonemap_programs.emplace(key, id.error()).first->second);
  tonemap_programs.emplace(key, Program{*id});
  return *id;
}

void Renderer::Impl::tonemap_pass(FrameContext& ctx) {
  const FrameCamera& camera = ctx.frame.camera;
  // A composite of zero or less selects 0 whatever the camera asks; otherwise 2 is energy
  // conserving and 1 is not.
  int bloom = ctx.bloom_composite <= 0.0f ? 0 : camera.bloom && camera.bloom->energy_conserving ? 2 : 1;
  auto program = tonemap_program(camera.tonemapping, !camera.hdr, bloom);
  if (!program) {
    // Every variant is the same source: one report says it.
    if (reported_missing.insert(0x40000000u).second) QV_LOG_ERROR("tone mapping: {}", program.error().message);
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, ctx.target.framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(ctx.target.width), static_cast<GLsizei>(ctx.target.height));
  glUseProgram(*program);
  glProgramUniform1f(*program, 2, ctx.bloom_composite);
  glBindTextureUnit(0, main.resolved);
  glBindSampler(0, linear_clamp_sampler);
  // With bloom off the white texture fills the unit, and bloom_levels is not read.
  glBindTextureUnit(1, bloom != 0 ? bloom_levels[0].texture : white_texture);
  glBindSampler(1, linear_clamp_sampler);
  draw_fullscreen(ctx.stats);
}

}  // namespace engine::render
