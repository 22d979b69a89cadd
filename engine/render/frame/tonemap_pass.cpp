#include "engine/render/renderer_impl.hpp"

namespace engine::render {

void Renderer::Impl::tonemap_pass(FrameContext& ctx) {
  const FrameCamera& camera = ctx.frame.camera;
  glBindFramebuffer(GL_FRAMEBUFFER, ctx.target.framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(ctx.target.width), static_cast<GLsizei>(ctx.target.height));
  glUseProgram(tonemap_program.id);
  glProgramUniform1i(tonemap_program.id, 0, static_cast<GLint>(camera.tonemapping));
  glProgramUniform1i(tonemap_program.id, 1, camera.hdr ? 0 : 1);
  glProgramUniform1f(tonemap_program.id, 2, ctx.bloom_composite);
  glProgramUniform1i(tonemap_program.id, 3, camera.bloom && camera.bloom->energy_conserving ? 1 : 0);
  glBindTextureUnit(0, main.resolved);
  glBindSampler(0, linear_clamp_sampler);
  glBindTextureUnit(1, ctx.bloom_composite > 0.0f ? bloom_levels[0].texture : white_texture);
  glBindSampler(1, linear_clamp_sampler);
  draw_fullscreen(ctx.stats);
}

}  // namespace engine::render
