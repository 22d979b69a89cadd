#include "engine/render/renderer_impl.hpp"

#include <utility>

namespace engine::render {

// One frame, in the order the GPU sees it. Each pass lives in a file of its own beside this one.
FrameStats Renderer::Impl::render(const Frame& frame, const RenderTarget& target) {
  if (target.width == 0 || target.height == 0) return {};
  if (frame.covered) std::swap(main, covered_main);
  FrameContext ctx(frame, target);
  prepare_frame(ctx);  // sizes, view block, culling and batches; uploads the instances
  if (frame.covered && !has_new_draws(ctx)) {
    // The shadow map was not drawn from this frame's casters.
    if (ctx.shadow_light && !ctx.shadow_map_current) shadow_content.valid = false;
    std::swap(main, covered_main);
    last_stats = ctx.stats;
    return ctx.stats;
  }

  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  shadow_pass(ctx);       // depth of the shadow casters from the shadowed light
  main_pass(ctx);         // opaque meshes, then the skybox behind them
  transparent_pass(ctx);  // blended meshes, back to front
  particle_pass(ctx);     // particles of every emitter, one instanced draw each
  overlay_pass(ctx);      // the overlay layer over the world, on a cleared depth buffer
  if (frame.covered) {
    std::swap(main, covered_main);
  } else {
    resolve_main(ctx);  // multisampled picture into the single-sampled one
    bloom_pass(ctx);    // blurred mip chain of the picture
    tonemap_pass(ctx);  // picture and bloom into the target, tone-mapped and sRGB-encoded
  }

  glBindVertexArray(0);
  glUseProgram(0);
  last_stats = ctx.stats;
  return ctx.stats;
}

}  // namespace engine::render
