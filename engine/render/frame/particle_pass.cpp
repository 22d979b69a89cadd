#include "engine/render/renderer_impl.hpp"

namespace engine::render {

// Particles over everything drawn, tested against the main pass's depth but not writing it.
void Renderer::Impl::particle_pass(FrameContext& ctx) {
  auto bind = [&](unsigned unit, TextureId id) { bind_texture(unit, id, white_texture); };
  if (!particles.program()) return;
  if (!ctx.frame.covered) {
    for (const auto& draw : ctx.frame.particles)
      if (!draw.particles.empty()) note_drawn(particle_key(draw, ctx.samples));
    particles.draw(ctx.frame.particles, bind, ctx.stats);
    return;
  }
  std::vector<ParticleDraw> fresh;
  for (const auto& draw : ctx.frame.particles)
    if (!draw.particles.empty() && ready_draw(ctx, particle_key(draw, ctx.samples))) fresh.push_back(draw);
  particles.draw(fresh, bind, ctx.stats);
}

}  // namespace engine::render
