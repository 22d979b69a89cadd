#include "engine/render/renderer_impl.hpp"

namespace engine::render {

// Blended meshes over the main pass's picture, tested against its depth but not writing it.
void Renderer::Impl::transparent_pass(FrameContext& ctx) {
  glDepthMask(GL_FALSE);
  draw_mesh_batches(ctx, ctx.blended, PassDepth::Test);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
}

}  // namespace engine::render
