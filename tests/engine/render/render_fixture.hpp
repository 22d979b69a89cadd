/*
 * Gives rendering tests a shared headless renderer, a fixed scene to draw and a way to judge the
 * picture. A test takes the renderer, asks for the room as a frame, draws it and hands the image
 * over for comparison with a stored PNG. The GPU objects and the scene's meshes, materials and sky
 * textures are made on first use and kept in statics, so later frames reuse them. The comparison
 * tolerates small differences, and an environment variable turns it into a writer of references.
 */
#pragma once

#include "qv_test/source_root.hpp"
#include "engine/render/headless.hpp"
#include "engine/render/renderer.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace engine::render::testing {

inline constexpr std::uint32_t shot_width = 320;
inline constexpr std::uint32_t shot_height = 180;

// One GL context and renderer for the whole test binary: creating them costs more than a frame.
struct Gpu {
  // The static is built on the first call and lives until the program exits. A failed creation is
  // not tried again: its message stays in error for later callers.
  static Gpu& get() {
    static Gpu gpu;
    return gpu;
  }
  // Members are destroyed in reverse order, so the renderer goes while its GL context still
  // exists. Keep the context declared first.
  std::optional<HeadlessContext> context;
  std::optional<Renderer> renderer;
  std::string error;

 private:
  Gpu() {
    auto ctx = HeadlessContext::create();
    if (!ctx) {
      error = ctx.error().message;
      return;
    }
    context.emplace(std::move(*ctx));
    auto r = Renderer::create();
    if (!r) {
      error = r.error().message;
      return;
    }
    renderer.emplace(std::move(*r));
  }
};

inline Renderer& renderer() {
  auto& gpu = Gpu::get();
  if (!gpu.renderer) ADD_FAILURE() << "no GPU: " << gpu.error;
  return *gpu.renderer;
}

// A sky that is light blue above, warm towards the horizon and dark below, as cube maps with a
// few levels for the specular chain.
inline Image sky_cube(std::uint32_t size, std::uint32_t levels, float blur) {
  Image image;
  image.width = image.height = size;
  image.cube = true;
  image.mip_levels = levels;
  image.format = TextureFormat::Rgba32Float;
  // The size follows from the fields set above, so they have to be filled in before this call.
  image.data.resize(image.expected_size());
  auto* out = reinterpret_cast<float*>(image.data.data());
  for (std::uint32_t level = 0; level < levels; ++level) {
    std::uint32_t s = std::max<std::uint32_t>(1, size >> level);
    // Softening grows by level: with 6 levels and no blur it goes 0, 0.2, up to 1. The inner max
    // keeps a single level from dividing by zero.
    float soften = blur + static_cast<float>(level) / static_cast<float>(std::max<std::uint32_t>(levels - 1, 1));
    for (int face = 0; face < 6; ++face) {
      for (std::uint32_t y = 0; y < s; ++y) {
        for (std::uint32_t x = 0; x < s; ++x) {
          // Samples at texel centres, mapped to -1..1: on an 8 texel face the first one is 0.5 / 8
          // * 2 - 1 = -0.875.
          float u = (x + 0.5f) / s * 2 - 1, v = (y + 0.5f) / s * 2 - 1;
          glm::vec3 d;
          // Faces come in the cube map order +x, -x, +y, -y, +z, -z, and the signs of u and v
          // follow each face's own orientation.
          switch (face) {
            case 0: d = {1, -v, -u}; break;
            case 1: d = {-1, -v, u}; break;
            case 2: d = {u, 1, v}; break;
            case 3: d = {u, -1, -v}; break;
            case 4: d = {u, -v, 1}; break;
            default: d = {-u, -v, -1}; break;
          }
          d = glm::normalize(d);
          // Pulls the height towards the horizon by up to 60%, so coarser levels have less
          // contrast. Straight up, 1.0 becomes 0.4 at full softening.
          float up = glm::mix(d.y, 0.0f, std::min(soften, 1.0f) * 0.6f);
          glm::vec3 sky = up > 0 ? glm::mix(glm::vec3(0.9f, 0.75f, 0.6f), glm::vec3(0.35f, 0.55f, 0.95f), up)
                                 : glm::mix(glm::vec3(0.9f, 0.75f, 0.6f), glm::vec3(0.15f, 0.13f, 0.12f), -up);
          *out++ = sky.r;
          *out++ = sky.g;
          *out++ = sky.b;
          *out++ = 1.0f;
        }
      }
    }
  }
  return image;
}

struct RoomOptions {
  bool shadows = true;
  std::uint32_t msaa = 1;
  bool bloom = false;
  bool emissive_sphere = false;
};

// The game's kind of scene: a box room with a few spheres, lit by a sun and the sky.
inline Frame room_frame(Renderer& r, const RoomOptions& options) {
  // The handles belong to the renderer of the first call, so later calls have to pass that same
  // one.
  static MeshId sphere_mesh, floor_mesh, side_mesh, end_mesh;
  static MaterialId wall, red, green, blue, glow;
  static TextureId sky_diffuse, sky_specular;
  if (!sphere_mesh) {
    sphere_mesh = *r.add_mesh(sphere(0.5f, 4));
    // The sizes are half extents: the room is 16 wide, 6 high and 12 deep, with walls 0.01 thick.
    floor_mesh = *r.add_mesh(cuboid({8.0f, 0.005f, 6.0f}));
    side_mesh = *r.add_mesh(cuboid({0.005f, 3.0f, 6.0f}));
    end_mesh = *r.add_mesh(cuboid({8.0f, 3.0f, 0.005f}));
    // One material is changed step by step, so each added one inherits what was set before it.
    // Metallic has to go back to 0 after blue or glow would be metal too.
    RawMaterial m;
    m.standard.base_color = {0.8f, 0.8f, 0.78f, 1.0f};
    m.standard.perceptual_roughness = 0.8f;
    wall = *r.add_material(m);
    m.standard.perceptual_roughness = 0.3f;
    m.standard.base_color = {0.9f, 0.1f, 0.08f, 1.0f};
    red = *r.add_material(m);
    m.standard.base_color = {0.1f, 0.8f, 0.15f, 1.0f};
    green = *r.add_material(m);
    m.standard.base_color = {0.1f, 0.2f, 0.9f, 1.0f};
    m.standard.metallic = 1.0f;
    blue = *r.add_material(m);
    m.standard.metallic = 0.0f;
    m.standard.base_color = {1.0f, 0.6f, 0.2f, 1.0f};
    m.standard.emissive = {8.0f, 4.0f, 1.0f};
    glow = *r.add_material(m);
    // The diffuse map is a single, fully softened level. The specular one has six, from 32 texels
    // down to 1, sharpest first.
    sky_diffuse = *r.add_texture(sky_cube(8, 1, 1.0f));
    sky_specular = *r.add_texture(sky_cube(32, 6, 0.0f));
  }
  Frame frame;
  // lookAt gives view from world, while the frame wants the opposite, hence the inverse. The
  // camera stands inside the room near its open +z side.
  frame.camera.world_from_view = glm::inverse(glm::lookAt(glm::vec3(0, 0.5f, 5.0f), glm::vec3(0, -0.5f, 0), glm::vec3(0, 1, 0)));
  frame.camera.fov_y = glm::radians(60.0f);
  frame.camera.msaa_samples = options.msaa;
  frame.camera.clear_color = {0.02f, 0.02f, 0.03f, 1.0f};
  if (options.bloom) frame.camera.bloom = BloomSettings{};
  frame.camera.environment = FrameEnvironment{sky_diffuse, sky_specular, 1500.0f, glm::quat(1, 0, 0, 0)};
  FrameLight sun;
  sun.direction = glm::normalize(glm::vec3(-0.4f, -1.0f, -0.5f));
  sun.illuminance = 4000.0f;
  sun.shadows = options.shadows;
  frame.directional_lights.push_back(sun);
  auto at = [](glm::vec3 p) { return glm::translate(glm::mat4(1.0f), p); };
  frame.items.push_back({floor_mesh, wall, at({0, -3, 0})});
  // The sun shines in through the ceiling and walls: they cast no shadow.
  frame.items.push_back({floor_mesh, wall, at({0, 3, 0}), false});
  frame.items.push_back({side_mesh, wall, at({-8, 0, 0}), false});
  frame.items.push_back({side_mesh, wall, at({8, 0, 0}), false});
  frame.items.push_back({end_mesh, wall, at({0, 0, -6}), false});
  frame.items.push_back({sphere_mesh, red, at({-1.5f, -1.5f, 0})});
  frame.items.push_back({sphere_mesh, green, at({0.2f, -2.0f, 1.0f})});
  // The scale applies before the translation, so the sphere grows to radius 1 around its own
  // centre and stays in place.
  frame.items.push_back({sphere_mesh, blue, glm::scale(at({1.8f, -1.0f, -1.0f}), glm::vec3(2.0f))});
  if (options.emissive_sphere) frame.items.push_back({sphere_mesh, glow, at({0.0f, 0.0f, -2.0f})});
  return frame;
}

struct ImageDiff {
  double mean = 0;           // mean absolute difference per channel, 0-255
  double over_threshold = 0;  // fraction of pixels with a channel differing by more than 24
};

// Both images need the same size and four bytes per pixel, since b is read with a's dimensions.
// Alpha is ignored. A pixel that is off by 30 in red alone adds 30 to the total and counts once as
// bad.
inline ImageDiff diff(const Image& a, const Image& b) {
  ImageDiff d;
  std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
  std::size_t bad = 0;
  double total = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      int x = std::abs(static_cast<int>(a.data[i * 4 + c]) - static_cast<int>(b.data[i * 4 + c]));
      total += x;
      worst = std::max(worst, x);
    }
    if (worst > 24) ++bad;
  }
  d.mean = total / (pixels * 3.0);
  d.over_threshold = static_cast<double>(bad) / pixels;
  return d;
}

// Compares with <folder>/<name>.png. QV_UPDATE_REFERENCES=1 writes the reference instead; a
// mismatch leaves the actual picture beside the test binary for a look.
inline void expect_matches_reference(const Image& actual, const std::string& name,
                                     const std::string& folder = "tests/engine/render") {
  std::filesystem::path reference = std::filesystem::path(qv_test::source_root()) / folder / (name + ".png");
  if (const char* update = std::getenv("QV_UPDATE_REFERENCES"); update && std::string(update) == "1") {
    // In update mode nothing is compared: the check passes once the file is written.
    ASSERT_TRUE(write_png(reference, actual));
    return;
  }
  auto expected = read_png(reference);
  ASSERT_TRUE(expected) << expected.error().message;
  // A size mismatch has to return here, before diff indexes both images with one set of
  // dimensions.
  ASSERT_EQ(expected->width, actual.width);
  ASSERT_EQ(expected->height, actual.height);
  ImageDiff d = diff(actual, *expected);
  // The mean catches a faint shift across the whole picture, the fraction a small area that is
  // clearly wrong. At 320 by 180, more than 576 strongly differing pixels fail.
  if (d.mean > 1.5 || d.over_threshold > 0.01) {
    (void)write_png(name + ".actual.png", actual);
    ADD_FAILURE() << name << ": mean difference " << d.mean << ", " << d.over_threshold * 100
                  << "% of pixels differ strongly; see " << name << ".actual.png";
  }
}

}  // namespace engine::render::testing
