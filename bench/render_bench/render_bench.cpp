// Frame rate of the game's kind of scene (a box room with 100 sphere targets, shadows, bloom and
// MSAA 4x at 1280x720) against a loop that only clears the same target. Frames are drawn off-screen
// and waited for with glFinish, which stands in for presenting.

#include "engine/render/headless.hpp"
#include "engine/render/renderer.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using namespace engine::render;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;

struct Setup {
  HeadlessContext context;
  Renderer renderer;
  GLuint fbo = 0, color = 0;
  Frame frame;
};

Setup& setup() {
  static Setup* s = [] {
    auto context = HeadlessContext::create();
    if (!context) {
      std::fprintf(stderr, "no GL context: %s\n", context.error().message.c_str());
      std::exit(1);
    }
    auto renderer = Renderer::create();
    if (!renderer) {
      std::fprintf(stderr, "no renderer: %s\n", renderer.error().message.c_str());
      std::exit(1);
    }
    auto* out = new Setup{std::move(*context), std::move(*renderer), 0, 0, {}};
    glCreateTextures(GL_TEXTURE_2D, 1, &out->color);
    glTextureStorage2D(out->color, 1, GL_RGBA8, width, height);
    glCreateFramebuffers(1, &out->fbo);
    glNamedFramebufferTexture(out->fbo, GL_COLOR_ATTACHMENT0, out->color, 0);

    Renderer& r = out->renderer;
    r.set_shadow_map_size(1024);
    // The game's box room: 32 x 18 x 25, six thin walls.
    auto floor = *r.add_mesh(cuboid({16.0f, 0.005f, 12.5f}));
    auto side = *r.add_mesh(cuboid({0.005f, 9.0f, 12.5f}));
    auto end = *r.add_mesh(cuboid({16.0f, 9.0f, 0.005f}));
    auto sphere_mesh = *r.add_mesh(sphere());
    RawMaterial wall;
    wall.standard.base_color = {0.6f, 0.6f, 0.65f, 1.0f};
    RawMaterial target;
    target.standard.base_color = {0.9f, 0.2f, 0.1f, 1.0f};
    target.standard.perceptual_roughness = 0.3f;
    auto wall_id = *r.add_material(wall);
    auto target_id = *r.add_material(target);

    Frame& f = out->frame;
    f.camera.world_from_view = glm::inverse(glm::lookAt(glm::vec3(0, 0, 10), glm::vec3(0, 0, -12), glm::vec3(0, 1, 0)));
    f.camera.fov_y = glm::radians(70.0f);
    f.camera.msaa_samples = 4;
    f.camera.bloom = BloomSettings{};
    f.camera.clear_color = {0.03f, 0.03f, 0.05f, 1.0f};
    FrameLight sun;
    sun.direction = glm::normalize(glm::vec3(-0.3f, -1.0f, -0.4f));
    sun.shadows = true;
    f.directional_lights.push_back(sun);
    auto at = [](glm::vec3 p) { return glm::translate(glm::mat4(1.0f), p); };
    f.items.push_back({floor, wall_id, at({0, -9, 0}), false});
    f.items.push_back({floor, wall_id, at({0, 9, 0}), false});
    f.items.push_back({side, wall_id, at({16, 0, 0}), false});
    f.items.push_back({side, wall_id, at({-16, 0, 0}), false});
    f.items.push_back({end, wall_id, at({0, 0, -12.5f}), false});
    f.items.push_back({end, wall_id, at({0, 0, 12.5f}), false});
    for (int i = 0; i < 100; ++i)
      f.items.push_back({sphere_mesh, target_id, at({-9.0f + 2.0f * (i % 10), -6.0f + 1.3f * (i / 10), -8.0f})});
    return out;
  }();
  return *s;
}

// Argument: subdivisions of the target spheres (5 is the game's sphere, 20,480 triangles; 3 has
// 1,280), to show how much of a software-rendered frame is geometry.
void BM_FullScene(benchmark::State& state) {
  Setup& s = setup();
  RenderTarget target{s.fbo, width, height};
  static std::map<std::int64_t, MeshId> spheres;
  if (!spheres.contains(state.range(0)))
    spheres[state.range(0)] = *s.renderer.add_mesh(sphere(0.5f, static_cast<std::uint32_t>(state.range(0))));
  for (std::size_t i = 6; i < s.frame.items.size(); ++i) s.frame.items[i].mesh = spheres[state.range(0)];
  FrameStats stats = s.renderer.render(s.frame, target);
  glFinish();
  for (auto _ : state) {
    stats = s.renderer.render(s.frame, target);
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["mesh_draws"] = stats.mesh_draw_calls;
  state.counters["shadow_draws"] = stats.shadow_draw_calls;
}

void BM_ClearOnly(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(0, 0, width, height);
    glClearColor(0.03f, 0.03f, 0.05f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FullScene)->Arg(5)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
