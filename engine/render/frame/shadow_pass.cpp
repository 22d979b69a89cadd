#include "engine/render/renderer_impl.hpp"

#include <glm/gtc/type_ptr.hpp>

#include <tuple>

namespace engine::render {

// Depth of the casters seen from the shadowed light. A map that already holds them is kept.
void Renderer::Impl::shadow_pass(FrameContext& ctx) {
  if (!ctx.shadow_light) return;
  if (ctx.shadow_map_current) {
    ctx.stats.shadow_draw_calls = static_cast<std::uint32_t>(ctx.shadow_batches.size());
    return;
  }
  if (!ready_draw(ctx, shadow_map_key())) {
    // Left as it was: the first frame that shows it draws it.
    shadow_content.valid = false;
    return;
  }
  ctx.stats.shadow_map_redrawn = true;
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
  glProgramUniformMatrix4fv(depth_program.id, 0, 1, GL_FALSE, glm::value_ptr(ctx.view.light_clip_from_world));
  for (const auto& batch : ctx.shadow_batches) {
    draw_instanced(batch, ctx.stats);
    ++ctx.stats.shadow_draw_calls;
  }

  // The map's depth bounds, which spare the lookups where a filter would read one side only.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  auto n = static_cast<GLsizei>(shadow_bounds_size);
  for (auto [program, source, fbo] : {std::tuple{&shadow_blocks_program, shadow_texture, shadow_blocks_fbo},
                                      std::tuple{&shadow_bounds_program, shadow_blocks, shadow_bounds_fbo}}) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, n, n);
    glUseProgram(program->id);
    glBindTextureUnit(0, source);
    glBindSampler(0, 0);
    draw_fullscreen(ctx.stats);
  }
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

}  // namespace engine::render
