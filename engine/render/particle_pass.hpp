#pragma once
// The renderer's particle pass: its program and instance buffer. Internal to the renderer.

#include "engine/render/particle_draw.hpp"
#include "engine/render/renderer.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <vector>

namespace engine::render {

class ParticlePass {
 public:
  std::expected<void, Error> init();
  void release();
  // Draws into the bound framebuffer with the view block bound; depth is tested, not written.
  // `bind_texture` binds a draw's texture (or white) to the given unit.
  void draw(const std::vector<ParticleDraw>& draws, const std::function<void(unsigned unit, TextureId)>& bind_texture,
            FrameStats& stats);
  // 0 until init() has built it.
  unsigned program() const { return program_; }

 private:
  unsigned program_ = 0;
  unsigned vao_ = 0;
  unsigned buffer_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace engine::render
