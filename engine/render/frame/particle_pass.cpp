#include "engine/render/renderer_impl.hpp"

namespace engine::render {

// Particles over everything drawn, tested against the main pass's depth but not writing it.
void Renderer::Impl::particle_pass(FrameContext& ctx) {
  particles.draw(ctx.frame.particles, [&](unsigned unit, TextureId id) { bind_texture(unit, id, white_texture); },
                 ctx.stats);
}

}  // namespace engine::render
