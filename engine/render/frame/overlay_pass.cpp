#include "engine/render/renderer_impl.hpp"

namespace engine::render {

// The overlay layer over the finished world: the depth buffer is cleared so no wall can cover it,
// its meshes are drawn with the overlay view block, opaque first, then blended back to front.
void Renderer::Impl::overlay_pass(FrameContext& ctx) {
  if (ctx.overlay_opaque.empty() && ctx.overlay_blended.empty()) return;
  const std::uint32_t before = ctx.stats.draw_calls;
  glBindFramebuffer(GL_FRAMEBUFFER, ctx.samples > 1 ? main.msaa_fbo : main.resolved_fbo);
  glViewport(0, 0, static_cast<GLsizei>(ctx.width), static_cast<GLsizei>(ctx.height));
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, overlay_view_ubo);
  glDisable(GL_BLEND);
  draw_mesh_batches(ctx, ctx.overlay_opaque, PassDepth::Write);
  glDepthMask(GL_FALSE);
  draw_mesh_batches(ctx, ctx.overlay_blended, PassDepth::Test);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo);
  ctx.stats.overlay_draw_calls = ctx.stats.draw_calls - before;
}

}  // namespace engine::render
