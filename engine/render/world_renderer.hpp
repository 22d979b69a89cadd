#pragma once

#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace engine {
class World;
class App;
}  // namespace engine

namespace engine::render {

// Draws a world: keeps GPU copies of the world's mesh, material and image assets in step with
// their stores, then gathers the first active Camera3d, the directional lights and every visible
// mesh entity into a frame.
class WorldRenderer {
 public:
  // Needs the OpenGL 4.5 context current.
  static std::expected<WorldRenderer, Error> create();
  WorldRenderer(WorldRenderer&&) noexcept;
  WorldRenderer& operator=(WorldRenderer&&) noexcept;
  ~WorldRenderer();

  // Whether drawing first brings GlobalTransform and InheritedVisibility up to date. In an app
  // TransformPlugin has done it in PostUpdate; a world drawn on its own needs it now.
  enum class Propagation : std::uint8_t { Now, Done };

  // `shader_time` is what materials see as `view.time`. No camera: nothing is drawn.
  FrameStats render(World& world, const RenderTarget& target, float shader_time,
                    Propagation propagation = Propagation::Now);
  // As `render`, except while the world stands still (StillWorld, and
  // not covered): a frame that would draw what the last one drawn did (the shader clock aside),
  // with no asset or setting of drawing changed since, draws nothing and gives nothing back; the
  // picture kept from that one stands for it (`put_back`). A frame drawn then is kept, and the
  // picture is let go once the world moves again.
  std::optional<FrameStats> render_unless_still(World& world, const RenderTarget& target, float shader_time,
                                                Propagation propagation = Propagation::Now);
  // Lays the picture kept by `render_unless_still` into `target` (of the kept picture's size).
  void put_back(const RenderTarget& target) const;
  std::expected<Image, Error> render_to_image(World& world, std::uint32_t width, std::uint32_t height,
                                              float shader_time);
  Renderer& renderer();

 private:
  struct Impl;
  explicit WorldRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Resource: where the frame goes each time the world is drawn. Without it frames go to the
// window's framebuffer at the window's size; with a zero size no frame is drawn.
struct RenderSurface {
  RenderTarget target;
};

// Adds the asset stores and resources of drawing and, in Last, the exclusive system that draws the
// world into the RenderSurface with the OpenGL context current on the frame thread.
struct RenderPlugin {
  void build(App& app);
};

// The drawing system; creates the WorldRenderer on first use.
void render_world(World& world);

// The shader clock: seconds since start-up, wrapping to 0 every hour so a 32-bit real keeps its
// precision.
float shader_time(double elapsed_seconds);
// The shader clock of the frames `render_world` draws: the world's real clock, which a pause or a
// slow frame does not hold back. Times that shaders compare with `view.time` are read from it.
float shader_clock(const World& world);

}  // namespace engine::render
