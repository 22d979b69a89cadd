// Frame cost of the game's scenes at 1280x720, each beside the empty scene drawn through the same
// pipeline, so one run shows what the scene adds to the fixed passes:
// - empty: only the camera (environment light and the pipeline's fixed passes; no sky, as the
//   game's loading screen and menu have none); one target behind the camera, culled, keeps it
//   multisampled as a drill's frames are (a frame with nothing in it is drawn single-sampled);
// - drill: the default drill's box room with 5 targets on the game's sphere mesh; as in the game,
//   the box room's walls, floor and ceiling cast shadows too, and its camera draws no sky (the
//   game takes the sky off the camera in a box room, which hides it);
// - hundred: the same room with 100 targets;
// - map: the drill's room and targets with a room that casts no shadow, as a glTF map's meshes,
//   under the sky, as a map's camera has it.
// Pipelines: the default video settings (MSAA 4x, bloom, shadows with a 1024 map, anisotropy 16),
// MSAA, bloom and shadows off (anisotropy kept at 16), and, to tell what each setting costs, a bare
// pipeline (all of them off, anisotropy 1) beside each setting alone on top of it. Frames are drawn off-screen and waited for with glFinish, which stands in for presenting.
// The scene stands still between frames, as a drill's room does while the player only turns.
// With QV_RENDER_BENCH_SHOTS=<folder> set, each case also writes its picture there as a PNG;
// QV_RENDER_BENCH_SAMPLER_ANISOTROPY=1 leaves anisotropic filtering to the samplers where the
// renderer would do it in the shader.

#include "engine/render/headless.hpp"
#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>

namespace {

using namespace engine::render;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;

enum Scene : std::int64_t { Empty, Drill, Hundred, Map };
enum Pipeline : std::int64_t { DefaultVideo, AllOff, Bare, MsaaOnly, BloomOnly, ShadowsOnly, AnisotropyOnly };

struct PipelineSettings {
  const char* name;   // in the pictures' file names
  const char* label;
  bool msaa, bloom, shadows;
  std::uint16_t anisotropy;
};

constexpr PipelineSettings pipelines[] = {
    {"default", "default video settings", true, true, true, 16},
    {"off", "MSAA/bloom/shadows off", false, false, false, 16},
    {"bare", "all off, anisotropy 1", false, false, false, 1},
    {"msaa", "MSAA 4x alone", true, false, false, 1},
    {"bloom", "bloom alone", false, true, false, 1},
    {"shadows", "shadows alone", false, false, true, 1},
    {"anisotropy", "anisotropy 16 alone", false, false, false, 16},
};

// A sky that is blue above and warm towards the horizon, as 32-bit floats, with
// `levels` mip levels for the specular chain.
Image sky_cube(std::uint32_t size, std::uint32_t levels) {
  Image image;
  image.width = image.height = size;
  image.cube = true;
  image.mip_levels = levels;
  image.format = TextureFormat::Rgba32Float;
  image.data.resize(image.expected_size());
  auto* out = reinterpret_cast<float*>(image.data.data());
  for (std::uint32_t level = 0; level < levels; ++level) {
    std::uint32_t s = std::max<std::uint32_t>(1, size >> level);
    for (int face = 0; face < 6; ++face) {
      for (std::uint32_t y = 0; y < s; ++y) {
        for (std::uint32_t x = 0; x < s; ++x) {
          float u = (x + 0.5f) / s * 2 - 1, v = (y + 0.5f) / s * 2 - 1;
          glm::vec3 d = face == 0 ? glm::vec3(1, -v, -u)
                        : face == 1 ? glm::vec3(-1, -v, u)
                        : face == 2 ? glm::vec3(u, 1, v)
                        : face == 3 ? glm::vec3(u, -1, -v)
                        : face == 4 ? glm::vec3(u, -v, 1)
                                    : glm::vec3(-u, -v, -1);
          float up = glm::normalize(d).y;
          glm::vec3 c = up > 0 ? glm::mix(glm::vec3(0.9f, 0.75f, 0.6f), glm::vec3(0.35f, 0.55f, 0.95f), up)
                               : glm::vec3(0.2f, 0.18f, 0.16f);
          *out++ = c.r;
          *out++ = c.g;
          *out++ = c.b;
          *out++ = 1.0f;
        }
      }
    }
  }
  return image;
}

// The walls' grid: a light tile framed by 5-pixel lines, 1024 pixels a side, filtered like the
// game's grid image (repeat, trilinear, anisotropy 16).
Image grid_image() {
  constexpr std::uint32_t size = 1024, line = 5;
  std::vector<std::uint8_t> pixels(size * size * 4);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      bool edge = x < line || y < line || x >= size - line || y >= size - line;
      std::uint8_t* p = &pixels[(y * size + x) * 4];
      p[0] = edge ? 40 : 180;
      p[1] = edge ? 40 : 182;
      p[2] = edge ? 48 : 190;
      p[3] = 255;
    }
  Image image = Image::rgba8(size, size, pixels, false);
  image.sampler = SamplerDescriptor{AddressMode::Repeat, AddressMode::Repeat, AddressMode::Repeat,
                                    FilterMode::Linear,  FilterMode::Linear,  FilterMode::Linear,
                                    0.0f,                32.0f,               16};
  return image;
}

struct Setup {
  HeadlessContext context;
  Renderer renderer;
  GLuint fbo = 0, color = 0;
  Frame empty, drill, hundred, map;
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
    auto* out = new Setup{std::move(*context), std::move(*renderer), 0, 0, {}, {}, {}, {}};
    glCreateTextures(GL_TEXTURE_2D, 1, &out->color);
    glTextureStorage2D(out->color, 1, GL_RGBA8, width, height);
    glCreateFramebuffers(1, &out->fbo);
    glNamedFramebufferTexture(out->fbo, GL_COLOR_ATTACHMENT0, out->color, 0);

    Renderer& r = out->renderer;
    // The game's lighting: the environment map, darkened by the shadowed sun.
    r.set_lighting_model(LightingModel::ShadowedEnvironment);
    r.set_anisotropy(16);
    if (const char* v = std::getenv("QV_RENDER_BENCH_SAMPLER_ANISOTROPY"); v && std::strcmp(v, "1") == 0)
      r.set_anisotropy_in_shader(false);
    TextureId sky = *r.add_texture(sky_cube(256, 1));
    TextureId diffuse = *r.add_texture(sky_cube(32, 1));
    TextureId specular = *r.add_texture(sky_cube(256, 9));
    TextureId grid = *r.add_texture(grid_image());

    // The box room: 32 x 18 x 25, floor, ceiling and four walls, the grid tiling every 2 m.
    auto floor = *r.add_mesh(cuboid({16.0f, 0.005f, 12.5f}));
    auto side = *r.add_mesh(cuboid({0.005f, 9.0f, 12.5f}));
    auto end = *r.add_mesh(cuboid({16.0f, 9.0f, 0.005f}));
    auto sphere_mesh = *r.add_mesh(sphere());
    RawMaterial wall;
    wall.standard.base_color_texture = grid;
    wall.standard.reflectance = 0.0f;
    wall.standard.uv_transform = glm::mat3(glm::scale(glm::mat4(1.0f), glm::vec3(12.0f, 12.0f, 1.0f)));
    RawMaterial target;
    target.standard.base_color = {0.9f, 0.2f, 0.1f, 1.0f};
    target.standard.perceptual_roughness = 0.3f;
    auto wall_id = *r.add_material(wall);
    auto target_id = *r.add_material(target);

    Frame& f = out->empty;
    f.camera.world_from_view = glm::inverse(glm::lookAt(glm::vec3(0, -7, 10), glm::vec3(0, -5, -12), glm::vec3(0, 1, 0)));
    f.camera.fov_y = glm::radians(70.0f);
    f.camera.bloom = BloomSettings{};
    f.camera.environment = FrameEnvironment{diffuse, specular, 1000.0f};
    FrameLight sun;
    // As the game's sun: straight down.
    sun.direction = glm::vec3(0.0f, -1.0f, 0.0f);
    // The game's sun is 50 beside an environment of 7200: a shadow takes a little of the light away.
    // With as strong a sun as environment, the room's own shadow would leave its inside black.
    sun.illuminance = 1000.0f * 50.0f / 7200.0f;
    sun.shadows = true;
    // The game's drill sun offsets its lookups by two texels against the normal, which puts every
    // wall's lookups across its edge in the map, where the filter runs.
    sun.shadow_normal_bias = -2.0f;
    f.directional_lights.push_back(sun);

    auto at = [](glm::vec3 p) { return glm::translate(glm::mat4(1.0f), p); };
    out->drill = f;
    f.items.push_back({sphere_mesh, target_id, at({0, -7, 14})});
    f.items.back().casts_shadows = false;
    auto& items = out->drill.items;
    items.push_back({floor, wall_id, at({0, -9, 0})});
    items.push_back({floor, wall_id, at({0, 9, 0})});
    items.push_back({side, wall_id, at({16, 0, 0})});
    items.push_back({side, wall_id, at({-16, 0, 0})});
    items.push_back({end, wall_id, at({0, 0, -12.5f})});
    items.push_back({end, wall_id, at({0, 0, 12.5f})});
    out->hundred = out->drill;
    const glm::vec3 five[] = {{-4, -5, -6}, {3, -3, -8}, {0, -6, -4}, {-7, -2, -9}, {6, -6, -5}};
    for (glm::vec3 p : five) items.push_back({sphere_mesh, target_id, at(p)});
    out->map = out->drill;
    for (std::size_t i = 0; i < 6; ++i) out->map.items[i].casts_shadows = false;
    out->map.camera.skybox = FrameSkybox{sky, 1000.0f};
    for (int i = 0; i < 100; ++i)
      out->hundred.items.push_back(
          {sphere_mesh, target_id, at({-9.0f + 2.0f * (i % 10), -7.0f + 1.3f * (i / 10), -8.0f})});
    return out;
  }();
  return *s;
}

// CPU seconds spent so far by every thread of the process, the rasteriser's included: the work a
// frame costs, much less swayed by the machine's load than the wall time.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Frame(benchmark::State& state) {
  Setup& s = setup();
  auto scene = static_cast<Scene>(state.range(0));
  const PipelineSettings& pipeline = pipelines[state.range(1)];
  Frame frame = scene == Empty ? s.empty : scene == Drill ? s.drill : scene == Hundred ? s.hundred : s.map;
  frame.camera.msaa_samples = pipeline.msaa ? 4 : 1;
  if (!pipeline.bloom) frame.camera.bloom.reset();
  frame.directional_lights[0].shadows = pipeline.shadows;
  s.renderer.set_shadow_map_size(1024);
  s.renderer.set_anisotropy(pipeline.anisotropy);
  RenderTarget target{s.fbo, width, height};
  FrameStats stats = s.renderer.render(frame, target);
  glFinish();
  if (const char* folder = std::getenv("QV_RENDER_BENCH_SHOTS"); folder && *folder) {
    std::string name = std::string(scene == Empty ? "empty" : scene == Drill ? "drill" : scene == Hundred ? "hundred" : "map") + "_" +
                       pipeline.name + ".png";
    auto picture = s.renderer.capture(target);
    if (!picture || !write_png(std::filesystem::path(folder) / name, *picture))
      std::fprintf(stderr, "%s could not be written\n", name.c_str());
  }
  double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    stats = s.renderer.render(frame, target);
    glFinish();
  }
  double cpu_per_frame = (process_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  state.SetLabel(std::string(scene == Empty     ? "empty"
                             : scene == Drill   ? "drill (room, 5 targets)"
                             : scene == Hundred ? "room, 100 targets"
                                                : "map (room casting no shadow, 5 targets)") +
                 ", " + pipeline.label);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms"] = cpu_per_frame * 1e3;
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["shadow_draws"] = stats.shadow_draw_calls;
  state.counters["shadow_redraws"] = stats.shadow_redraw_calls;
  state.counters["map_redrawn"] = stats.shadow_map_redrawn ? 1 : 0;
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

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Frame)
    ->ArgNames({"scene", "pipeline"})
    ->ArgsProduct({{Empty, Drill, Hundred, Map}, {DefaultVideo, AllOff}})
    ->ArgsProduct({{Empty, Drill}, {Bare, MsaaOnly, BloomOnly, ShadowsOnly, AnisotropyOnly}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
