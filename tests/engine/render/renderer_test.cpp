#include "render_fixture.hpp"

#include "engine/log/backend.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace engine::render {
namespace {

using testing::renderer;
using testing::room_frame;
using testing::RoomOptions;

Image shot(const Frame& frame) {
  auto image = renderer().render_to_image(frame, testing::shot_width, testing::shot_height);
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return image ? *image : Image{};
}

// A solid and a blended material of an extension of their own, so that no other case has built
// or drawn their programs; none when the extension does not build.
std::pair<std::optional<MaterialId>, std::optional<MaterialId>> kind_of_its_own(Renderer& r, const char* name,
                                                                                 const char* shade) {
  MaterialExtension ext;
  ext.name = name;
  ext.fragment = std::string("vec4 material_fragment(PbrInput pbr, vec4 color) { return color * ") + shade + "; }\n";
  auto id = r.add_extension(ext);
  EXPECT_TRUE(id) << (id ? "" : id.error().message);
  if (!id) return {};
  RawMaterial m;
  m.extension = *id;
  auto solid = r.add_material(m);
  m.standard.alpha_mode = AlphaMode::Blend;
  m.standard.base_color.a = 0.5f;
  auto blended = r.add_material(m);
  if (!solid || !blended) return {};
  return {*solid, *blended};
}

struct ScreenshotCase {
  const char* name;
  RoomOptions options;
};

class RoomScreenshot : public ::testing::TestWithParam<ScreenshotCase> {};

TEST_P(RoomScreenshot, MatchesReference) {
  testing::expect_matches_reference(shot(room_frame(renderer(), GetParam().options)), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Room, RoomScreenshot,
                         ::testing::Values(ScreenshotCase{"room_shadows", {.shadows = true}},
                                           ScreenshotCase{"room_no_shadows", {.shadows = false}},
                                           ScreenshotCase{"room_msaa4", {.shadows = true, .msaa = 4}},
                                           ScreenshotCase{"room_bloom", {.shadows = true, .bloom = true, .emissive_sphere = true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shadow of a sphere must darken the floor below it, and only when shadows are on.
TEST(Renderer, ShadowsDarkenTheFloorUnderASphere) {
  Image on = shot(room_frame(renderer(), {.shadows = true}));
  Image off = shot(room_frame(renderer(), {.shadows = false}));
  auto d = testing::diff(on, off);
  EXPECT_GT(d.over_threshold, 0.01);
  auto luma = [](const Image& image) {
    double sum = 0;
    for (std::size_t i = 0; i < image.data.size(); i += 4) sum += static_cast<int>(image.data[i + 1]);
    return sum;
  };
  EXPECT_LT(luma(on), luma(off));
}

// As in the game, the room casts no shadow and the spheres' shadows cover little of the picture:
// the floor is drawn without lookups and shaded again where the shadows fall. The picture is the
// one drawn with lookups everywhere, which the renderer does when the floor casts too (its shadow
// falls below it, on nothing seen), with and without MSAA.
TEST(Renderer, ShadowsShadedAgainOnlyWhereTheyFallLookAsEverywhere) {
  for (std::uint32_t msaa : {1u, 4u}) {
    Frame everywhere = room_frame(renderer(), {.shadows = true, .msaa = msaa});
    Image single = shot(everywhere);
    EXPECT_EQ(renderer().last_frame_stats().shadow_redraw_calls, 0u) << "the floor's own shadow spans the picture";
    Frame game_like = everywhere;
    game_like.items[0].casts_shadows = false;
    Image split = shot(game_like);
    EXPECT_GT(renderer().last_frame_stats().shadow_redraw_calls, 0u);
    auto d = testing::diff(single, split);
    EXPECT_LT(d.mean, 0.01) << "MSAA " << msaa;
    EXPECT_EQ(d.over_threshold, 0.0) << "MSAA " << msaa;
  }
}

// Where the shadow map's depth bounds settle a lookup with one fetch, the filter would have given
// the same answer: the picture is the one with the filter run everywhere, at several map sizes so
// the shadow's edge crosses texels at many offsets, and with the sun slanted and straight down.
TEST(Renderer, ShadowDepthBoundsSkipOnlyLookupsWhoseAnswerTheyKnow) {
  Renderer& r = renderer();
  const std::string original = r.shader_chunk("pbr_functions");
  const std::string settle = "int filtered = coord.z >= bounds.x - margin && coord.z <= bounds.y + margin ? 1 : 0;";
  std::string filter_everywhere = original;
  std::size_t at = filter_everywhere.find(settle);
  ASSERT_NE(at, std::string::npos) << "the shadow lookup no longer reads as this test expects";
  filter_everywhere.replace(at, settle.size(), "int filtered = 1;");
  const std::uint32_t size = r.shadow_map_size();
  for (std::uint32_t map : {256u, 512u, 1024u}) {
    for (glm::vec3 sun : {glm::vec3(0.0f, -1.0f, 0.0f), glm::normalize(glm::vec3(0.4f, -1.0f, -0.5f))}) {
      r.set_shadow_map_size(map);
      Frame frame = room_frame(r, {.shadows = true});
      frame.directional_lights[0].direction = sun;
      Image bounded = shot(frame);
      ASSERT_TRUE(r.set_shader_chunk("pbr_functions", filter_everywhere));
      Image filtered = shot(frame);
      ASSERT_TRUE(r.set_shader_chunk("pbr_functions", original));
      auto d = testing::diff(bounded, filtered);
      EXPECT_EQ(d.over_threshold, 0.0) << "map " << map << ", sun y " << sun.y;
      EXPECT_LT(d.mean, 1e-4) << "map " << map << ", sun y " << sun.y;
    }
  }
  r.set_shadow_map_size(size);
}

TEST(Renderer, MsaaSmoothsEdgesAndBloomSpreadsLight) {
  Image plain = shot(room_frame(renderer(), {.shadows = false, .emissive_sphere = true}));
  Image msaa = shot(room_frame(renderer(), {.shadows = false, .msaa = 4, .emissive_sphere = true}));
  Image bloom = shot(room_frame(renderer(), {.shadows = false, .bloom = true, .emissive_sphere = true}));
  auto edges = testing::diff(plain, msaa);
  EXPECT_GT(edges.mean, 0.05);
  EXPECT_LT(edges.mean, 3.0);  // only edges change
  EXPECT_GT(testing::diff(plain, bloom).mean, edges.mean);
}

TEST(Renderer, IdenticalMeshesAreDrawnAsOneInstancedCall) {
  Renderer& r = renderer();
  Frame frame = room_frame(r, {.shadows = true});
  auto sphere_item = frame.items.back();
  frame.items.pop_back();
  auto before = r.render(frame, {0, 0, 0});  // zero target: nothing drawn
  EXPECT_EQ(before.draw_calls, 0u);
  std::size_t base = frame.items.size();
  for (int i = 0; i < 100; ++i) {
    auto item = sphere_item;
    item.world_from_local = glm::translate(glm::mat4(1.0f), glm::vec3(-5 + (i % 10), -2.0f + (i / 10) * 0.5f, -3.0f));
    frame.items.push_back(item);
  }
  ASSERT_TRUE(r.render_to_image(frame, testing::shot_width, testing::shot_height));
  auto stats = r.last_frame_stats();
  EXPECT_EQ(stats.visible_items, base + 100);
  // Walls (2 meshes x 1 material, 3 meshes in all), the two other spheres, and the 100: far below 100.
  EXPECT_LE(stats.mesh_draw_calls, 8u);
  EXPECT_LE(stats.shadow_draw_calls, 4u);
}

TEST(Renderer, RenderScaleKeepsTheOutputSize) {
  Frame frame = room_frame(renderer(), {.shadows = false});
  frame.camera.render_scale = 0.5f;
  Image half = shot(frame);
  EXPECT_EQ(half.width, testing::shot_width);
  EXPECT_EQ(half.height, testing::shot_height);
  Image full = shot(room_frame(renderer(), {.shadows = false}));
  auto d = testing::diff(half, full);
  EXPECT_GT(d.mean, 0.1);  // softer, but the same picture
  EXPECT_LT(d.mean, 8.0);
}

// A custom material that replaces the lighting and reads its own uniform and the shader clock.
TEST(Renderer, MaterialExtensionsSeeTheirUniformsAndTime) {
  Renderer& r = renderer();
  MaterialExtension ext;
  ext.name = "flat_pulse";
  ext.standard_lighting = false;
  ext.common = "layout(std140, binding = 3) uniform Pulse { vec4 color; float start; } pulse;\n";
  ext.fragment = R"glsl(
vec4 material_fragment(PbrInput pbr, vec4 color) {
  float age = view.time - pulse.start;
  return vec4(pulse.color.rgb * clamp(age, 0.0, 1.0), 1.0);
}
)glsl";
  ext.vertex = R"glsl(
void material_vertex(inout vec3 position, inout vec3 normal) { position *= 2.0; }
)glsl";
  auto id = r.add_extension(ext);
  ASSERT_TRUE(id) << id.error().message;
  struct Pulse {
    glm::vec4 color;
    float start;
  };
  RawMaterial m;
  m.extension = *id;
  m.set_uniform(Pulse{{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f});
  auto material = r.add_material(m);
  ASSERT_TRUE(material);
  auto mesh = r.add_mesh(quad({0.25f, 0.25f}));
  Frame frame;
  frame.camera.world_from_view = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2));
  frame.camera.msaa_samples = 1;
  frame.camera.tonemapping = Tonemapping::None;
  frame.items.push_back({*mesh, *material});
  auto center = [&](float time) {
    frame.time = time;
    Image image = shot(frame);
    std::size_t at = (image.height / 2 * image.width + image.width / 2) * 4;
    return glm::ivec3(static_cast<int>(image.data[at]), static_cast<int>(image.data[at + 1]), static_cast<int>(image.data[at + 2]));
  };
  EXPECT_EQ(center(0.5f), glm::ivec3(0, 0, 0));
  EXPECT_EQ(center(3.0f), glm::ivec3(0, 255, 0));
  // The vertex hook doubled the quad: a point at 0.4 of the half-width is covered.
  frame.time = 3.0f;
  Image image = shot(frame);
  float half_width_px = 0.5f / 2.0f / std::tan(frame.camera.fov_y / 2) * image.height / 2.0f;
  auto x = static_cast<std::size_t>(image.width / 2 + half_width_px * 0.8f);
  EXPECT_EQ(static_cast<int>(image.data[(image.height / 2 * image.width + x) * 4 + 1]), 255);
}

// A warm-up frame builds the programs later frames draw its items with, whether it sees them or
// not, and with shadow lookups though no light of its own casts a shadow: the room seen later in
// the sun's shadows builds nothing more.
TEST(Renderer, AWarmUpFrameBuildsWhatLaterFramesDrawInShadow) {
  Renderer& r = renderer();
  // A material kind of its own, so that no other case has built these programs.
  MaterialExtension ext;
  ext.name = "warm_up";
  ext.fragment = "vec4 material_fragment(PbrInput pbr, vec4 color) { return color * 0.5; }\n";
  auto id = r.add_extension(ext);
  ASSERT_TRUE(id) << id.error().message;
  RawMaterial m;
  m.extension = *id;
  auto material = r.add_material(m);
  ASSERT_TRUE(material);
  Frame later = room_frame(r, {.shadows = true});
  // Moved a little, so the shadow map this case leaves behind is not the room's of other cases.
  for (auto& item : later.items) {
    item.material = *material;
    item.world_from_local = glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0, 0)) * item.world_from_local;
  }

  Frame warm = later;
  warm.directional_lights.clear();
  warm.warm_up = FrameWarmUp{};
  // Turned away from the room: nothing of it is seen.
  warm.camera.world_from_view = glm::inverse(glm::lookAt(glm::vec3(0, 0, 50), glm::vec3(0, 0, 100), glm::vec3(0, 1, 0)));
  const auto before = r.program_builds();
  shot(warm);
  EXPECT_EQ(r.last_frame_stats().mesh_draw_calls, 0u);
  const auto warmed = r.program_builds();
  EXPECT_EQ(warmed - before, 2u) << "in and out of shadow";
  shot(later);
  EXPECT_GT(r.last_frame_stats().mesh_draw_calls, 0u);
  EXPECT_GT(r.last_frame_stats().shadow_draw_calls, 0u);
  EXPECT_EQ(r.program_builds(), warmed);
  r.remove_material(*material);
}

// A hidden item is never drawn in a frame that shows, warm-up or not; a warm-up builds its programs
// all the same and a covered one draws it, so the frame that shows it at last builds and first-draws
// nothing.
TEST(Renderer, AHiddenItemIsReadiedUnderACoverAndDrawnOnlyOnceShown) {
  Renderer& r = renderer();
  const auto [solid, blended] = kind_of_its_own(r, "hidden_until_shown", "0.875");
  ASSERT_TRUE(solid && blended);
  Frame shown = room_frame(r, {.shadows = true, .msaa = 4});
  for (auto& item : shown.items) item.material = *solid;
  Frame hidden = shown;
  for (auto& item : hidden.items) item.hidden = true;
  hidden.warm_up = FrameWarmUp{};
  const auto before = r.program_builds();
  shot(hidden);
  EXPECT_EQ(r.last_frame_stats().mesh_draw_calls, 0u) << "a hidden item drawn in a frame that shows";
  EXPECT_EQ(r.program_builds() - before, 2u) << "in and out of shadow";
  hidden.covered = true;
  int frames = 0;
  do {
    shot(hidden);
  } while (r.last_frame_stats().ready_pending && ++frames < 100);
  const auto builds = r.program_builds();
  const auto first_draws = r.pipeline_first_draws();
  shot(shown);
  EXPECT_GT(r.last_frame_stats().mesh_draw_calls, 0u);
  EXPECT_EQ(r.program_builds(), builds);
  EXPECT_EQ(r.pipeline_first_draws(), first_draws);
  r.remove_material(*solid);
  r.remove_material(*blended);
}

// Under a cover the warm-up also draws every item with each of its programs, seen or not, in the
// pass it belongs to, the shading again where shadows fall included: the room then seen in the
// sun, casting no shadow as in the game (its floor shaded again under the spheres' shadows), a
// blended sphere in and out of the shadows among it, draws no program for the first time in its
// pass and blending. The shadow map's own pass, the same whatever the materials, is readied by a
// frame in the sun before (in a drill, the countdown's first frame).
TEST(Renderer, ACoveredWarmUpFrameDrawsWhatLaterFramesDrawInTheirPasses) {
  Renderer& r = renderer();
  shot(room_frame(r, {.shadows = true, .msaa = 4}));
  const auto [solid, blended] = kind_of_its_own(r, "covered_warm_up", "0.75");
  ASSERT_TRUE(solid && blended);
  Frame later = room_frame(r, {.shadows = true, .msaa = 4});
  for (auto& item : later.items) item.material = *solid;
  later.items[0].casts_shadows = false;
  const DrawItem sphere = later.items.back();
  // One in the spheres' shadows on the floor, one out of every shadow's reach.
  later.items.push_back({sphere.mesh, *blended, glm::translate(glm::mat4(1.0f), glm::vec3(1.8f, -2.7f, -1.0f))});
  later.items.push_back({sphere.mesh, *blended, glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 2.0f, 0.0f))});

  Frame warm = later;
  warm.directional_lights.clear();
  warm.warm_up = FrameWarmUp{};
  warm.covered = true;
  warm.camera.world_from_view = glm::inverse(glm::lookAt(glm::vec3(0, 0, 50), glm::vec3(0, 0, 100), glm::vec3(0, 1, 0)));
  shot(warm);
  // A busy machine may spend a frame's readying budget on builds before any draw: later frames go on.
  std::uint64_t drawn = r.last_frame_stats().mesh_draw_calls;
  for (int frame = 0; frame < 100 && r.last_frame_stats().ready_pending; ++frame) {
    shot(warm);
    drawn += r.last_frame_stats().mesh_draw_calls;
  }
  ASSERT_FALSE(r.last_frame_stats().ready_pending);
  EXPECT_GT(drawn, 0u) << "drawn though turned away";
  const auto builds = r.program_builds();
  const auto first_draws = r.pipeline_first_draws();
  shot(later);
  EXPECT_GT(r.last_frame_stats().shadow_draw_calls, 0u);
  EXPECT_GT(r.last_frame_stats().shadow_redraw_calls, 0u);
  EXPECT_EQ(r.program_builds(), builds);
  EXPECT_EQ(r.pipeline_first_draws(), first_draws);
  r.remove_material(*solid);
  r.remove_material(*blended);
}

// Under a cover a frame draws only what no frame has drawn before in the same state, builds and
// first draws within its budget (with none, one a frame), and once all is readied draws nothing at
// all, however many frames the cover stays: until something new comes, a material not drawn yet.
// What the covered frames readied, a frame that shows then draws without building or first drawing.
TEST(Renderer, CoveredFramesReadyWhatIsNewAFewAtATimeAndThenDrawNothing) {
  Renderer& r = renderer();
  r.set_ready_budget(std::chrono::steady_clock::duration::zero());
  const auto [solid, blended] = kind_of_its_own(r, "covered_slices", "0.625");
  ASSERT_TRUE(solid && blended);
  Frame shown = room_frame(r, {.shadows = false, .msaa = 4});
  for (auto& item : shown.items) item.material = *solid;
  Frame covered = shown;
  covered.warm_up = FrameWarmUp{};
  covered.covered = true;

  // Each covered frame's news, until one leaves nothing for the next.
  auto ready = [&](const char* what) {
    int frames = 0;
    do {
      const auto before = r.program_builds() + r.pipeline_first_draws();
      shot(covered);
      EXPECT_LE(r.program_builds() + r.pipeline_first_draws() - before, 1u) << what << ", frame " << frames;
      EXPECT_GT(r.last_frame_stats().draw_calls + (r.program_builds() + r.pipeline_first_draws() - before), 0u)
          << what << ": a frame that readied nothing, frame " << frames;
      ++frames;
    } while (r.last_frame_stats().ready_pending && frames < 100);
    EXPECT_FALSE(r.last_frame_stats().ready_pending) << what;
    return frames;
  };
  auto held = [&](const char* what) {
    for (int frame = 0; frame < 5; ++frame) {
      shot(covered);
      EXPECT_EQ(r.last_frame_stats().draw_calls, 0u) << what << ", frame " << frame;
      EXPECT_FALSE(r.last_frame_stats().ready_pending) << what;
    }
  };
  // Two programs (in and out of shadow), each drawn in its passes.
  EXPECT_GE(ready("the room"), 4);
  held("the room readied");
  covered.items.push_back({covered.items.back().mesh, *blended, glm::translate(glm::mat4(1.0f), glm::vec3(-3, 2, 0))});
  EXPECT_GE(ready("a blended sphere"), 2);
  held("the blended sphere readied");

  shown.items.push_back(covered.items.back());
  const auto builds = r.program_builds();
  const auto first_draws = r.pipeline_first_draws();
  shot(shown);
  EXPECT_GT(r.last_frame_stats().mesh_draw_calls, 0u);
  EXPECT_EQ(r.program_builds(), builds);
  EXPECT_EQ(r.pipeline_first_draws(), first_draws);
  r.set_ready_budget(default_ready_budget);
  r.remove_material(*solid);
  r.remove_material(*blended);
}

// A variant that does not build (here the one with shadow lookups) is built once and reported in
// one record: covered frames, one readying each, ready the rest and are then left with nothing
// pending and nothing to draw, and a frame that shows draws the variant that builds.
TEST(Renderer, AVariantThatDoesNotBuildIsBuiltAndReportedOnce) {
  Renderer& r = renderer();
  r.set_ready_budget(std::chrono::steady_clock::duration::zero());
  MaterialExtension ext;
  ext.name = "broken_in_shadow";
  ext.fragment =
      "#if VARIANT_SHADOWS\n#error not in shadow\n#endif\n"
      "vec4 material_fragment(PbrInput pbr, vec4 color) { return color * 0.375; }\n";
  auto id = r.add_extension(ext);
  ASSERT_TRUE(id) << id.error().message;
  RawMaterial m;
  m.extension = *id;
  auto material = r.add_material(m);
  ASSERT_TRUE(material);
  Frame shown = room_frame(r, {.shadows = false});
  for (auto& item : shown.items) item.material = *material;
  Frame covered = shown;
  covered.warm_up = FrameWarmUp{};
  covered.covered = true;

  std::ostringstream log;
  log::install(log::LogSettings{.layers = {std::make_shared<spdlog::sinks::ostream_sink_mt>(log)}});
  const auto before = r.program_builds();
  int frames = 0;
  do {
    shot(covered);
    ++frames;
  } while (r.last_frame_stats().ready_pending && frames < 100);
  EXPECT_FALSE(r.last_frame_stats().ready_pending) << "after " << frames << " frames";
  for (int frame = 0; frame < 5; ++frame) {
    shot(covered);
    EXPECT_EQ(r.last_frame_stats().draw_calls, 0u) << "frame " << frame;
    EXPECT_FALSE(r.last_frame_stats().ready_pending) << "frame " << frame;
  }
  EXPECT_EQ(r.program_builds() - before, 2u) << "in and out of shadow, each once";
  const auto builds = r.program_builds();
  shot(shown);
  EXPECT_GT(r.last_frame_stats().mesh_draw_calls, 0u);
  EXPECT_EQ(r.program_builds(), builds);
  log::flush();
  log::install(log::LogSettings{});
  const std::string text = log.str();
  std::size_t reports = 0;
  for (auto at = text.find("material extension \"broken_in_shadow\""); at != std::string::npos;
       at = text.find("material extension \"broken_in_shadow\"", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << text;
  r.set_ready_budget(default_ready_budget);
  r.remove_material(*material);
}

TEST(Renderer, BrokenGlslIsReportedWithTheExtensionName) {
  MaterialExtension ext;
  ext.name = "broken";
  ext.fragment = "vec4 material_fragment(PbrInput pbr, vec4 color) { return undefined_thing; }\n";
  auto id = renderer().add_extension(ext);
  ASSERT_FALSE(id);
  EXPECT_NE(id.error().message.find("\"broken\""), std::string::npos) << id.error().message;
}

TEST(Renderer, ReplacingAShaderChunkChangesStandardShading) {
  Renderer& r = renderer();
  std::string original = r.shader_chunk("pbr_lighting");
  ASSERT_FALSE(original.empty());
  EXPECT_FALSE(r.set_shader_chunk("pbr_lighting", "this is not glsl"));
  EXPECT_FALSE(r.set_shader_chunk("no_such_chunk", original));
  ASSERT_TRUE(r.set_shader_chunk("pbr_lighting", "vec4 standard_lighting(PbrInput pbr) { return vec4(1.0, 0.0, 1.0, 1.0); }\n"));
  Frame frame = room_frame(r, {.shadows = false});
  frame.camera.tonemapping = Tonemapping::None;
  Image magenta = shot(frame);
  std::size_t at = (magenta.height / 2 * magenta.width + magenta.width / 2) * 4;
  EXPECT_EQ(static_cast<int>(magenta.data[at]), 255);
  EXPECT_EQ(static_cast<int>(magenta.data[at + 1]), 0);
  ASSERT_TRUE(r.set_shader_chunk("pbr_lighting", original));
}

TEST(Renderer, BadInputIsRefusedWithAReason) {
  Renderer& r = renderer();
  Mesh bad;
  bad.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  bad.indices = {0, 1, 3};
  auto mesh = r.add_mesh(bad);
  ASSERT_FALSE(mesh);
  EXPECT_NE(mesh.error().message.find("out of range"), std::string::npos);
  bad.indices = {0, 1};
  EXPECT_FALSE(r.add_mesh(bad));
  EXPECT_FALSE(r.add_mesh(Mesh{}));
  bad.indices = {0, 1, 2};
  const std::pair<std::vector<MeshLod>, const char*> bad_levels[] = {
      {{{{0, 1, 3}, 0.1f}}, "out of range"},
      {{{{0, 1}, 0.1f}}, "not whole triangles"},
      {{{{}, 0.1f}}, "not whole triangles"},
      {{{{0, 1, 2}, 0.2f}, {{0, 2, 1}, 0.1f}}, "no smaller than"},
      {{{{0, 1, 2}, std::nanf("")}}, "finite"},
  };
  for (const auto& [levels, reason] : bad_levels) {
    bad.lods = levels;
    auto refused = r.add_mesh(bad);
    ASSERT_FALSE(refused) << reason;
    EXPECT_NE(refused.error().message.find(reason), std::string::npos) << refused.error().message;
  }

  Image image;
  image.width = image.height = 4;
  image.data.resize(10);
  EXPECT_FALSE(r.add_texture(image));

  RawMaterial m;
  m.uniform.resize(20000);
  EXPECT_FALSE(r.add_material(m));
  m.uniform.clear();
  m.extension = ExtensionId{999999};
  EXPECT_FALSE(r.add_material(m));
  EXPECT_FALSE(r.set_material(MaterialId{999999}, RawMaterial{}));
}

// The shadow map is drawn again only when something it depends on changes; a kept map gives the
// same picture as a fresh one.
TEST(Renderer, ShadowMapIsRedrawnOnlyWhenItsCastersChange) {
  Renderer& r = renderer();
  Frame frame = room_frame(r, {.shadows = true});
  Image first = shot(frame);
  EXPECT_TRUE(r.last_frame_stats().shadow_map_redrawn);
  EXPECT_EQ(shot(frame).data, first.data);
  EXPECT_FALSE(r.last_frame_stats().shadow_map_redrawn);
  EXPECT_GT(r.last_frame_stats().shadow_draw_calls, 0u);

  struct Case {
    const char* what;
    std::function<void(Frame&)> change;
    bool redrawn;
  };
  const Case cases[] = {
      {"the camera turns", [](Frame& f) { f.camera.world_from_view = glm::rotate(f.camera.world_from_view, 0.1f, glm::vec3(0, 1, 0)); }, false},
      {"a caster moves", [](Frame& f) { f.items[5].world_from_local = glm::translate(f.items[5].world_from_local, glm::vec3(0.3f, 0, 0)); }, true},
      {"a caster stops casting", [](Frame& f) { f.items[6].casts_shadows = false; }, true},
      {"the light turns", [](Frame& f) { f.directional_lights[0].direction = glm::normalize(glm::vec3(0.4f, -1.0f, -0.5f)); }, true},
  };
  for (const auto& c : cases) {
    Frame changed = frame;
    c.change(changed);
    (void)shot(frame);
    (void)shot(changed);
    EXPECT_EQ(r.last_frame_stats().shadow_map_redrawn, c.redrawn) << c.what;
    EXPECT_NE(shot(changed).data, first.data) << c.what;
  }
  EXPECT_EQ(shot(frame).data, first.data) << "back to the first frame";
  r.set_shadow_map_size(r.shadow_map_size() * 2);
  (void)shot(frame);
  EXPECT_TRUE(r.last_frame_stats().shadow_map_redrawn) << "a new map size";
  r.set_shadow_map_size(r.shadow_map_size() / 2);
}

// A mesh seen small is drawn at a coarser level of detail: far fewer triangles, and the picture of
// the full mesh, shadows included. The level follows the item's scale and distance.
TEST(Renderer, MeshesSeenSmallDrawCoarserLevelsThatLookTheSame) {
  Renderer& r = renderer();
  Mesh detailed = sphere(0.5f, 5);
  Mesh full_only = detailed;
  full_only.lods.clear();
  static MeshId with_levels = *r.add_mesh(detailed);
  static MeshId without_levels = *r.add_mesh(full_only);
  const std::uint64_t full_triangles = detailed.indices.size() / 3;

  Frame room = room_frame(r, {.shadows = true, .msaa = 4});
  const MaterialId red = room.items[5].material;
  room.items.resize(5);  // the walls alone
  auto at = [](glm::vec3 p, float scale = 1.0f) {
    return glm::scale(glm::translate(glm::mat4(1.0f), p), glm::vec3(scale));
  };
  struct Drawn {
    Image picture;
    std::uint64_t sphere_triangles;
  };
  auto draw = [&](const std::vector<glm::mat4>& spheres, MeshId mesh) {
    Frame frame = room;
    for (const auto& m : spheres) frame.items.push_back({mesh, red, m});
    Drawn out{shot(frame), 0};
    Frame walls_only = room;
    (void)shot(walls_only);
    std::uint64_t walls = r.last_frame_stats().mesh_triangles;
    (void)shot(frame);
    out.sphere_triangles = (r.last_frame_stats().mesh_triangles - walls) / spheres.size();
    return out;
  };

  struct Case {
    const char* what;
    std::vector<glm::mat4> spheres;
    std::uint64_t most_triangles;  // per sphere, with levels of detail
  };
  std::vector<glm::mat4> row;
  for (int i = 0; i < 12; ++i) row.push_back(at({-5.5f + i, -2.0f + 0.3f * (i % 3), -5.0f}));
  const Case cases[] = {
      {"a row at the far wall", row, full_triangles / 16},
      {"a sphere close to the camera", {at({0.3f, 0.0f, 3.4f})}, full_triangles},
      {"a large sphere in the middle of the room", {at({0.0f, -0.5f, -1.0f}, 4.0f)}, full_triangles},
  };
  for (const auto& c : cases) {
    Drawn coarse = draw(c.spheres, with_levels);
    Drawn full = draw(c.spheres, without_levels);
    EXPECT_EQ(full.sphere_triangles, full_triangles) << c.what;
    EXPECT_LE(coarse.sphere_triangles, c.most_triangles) << c.what;
    // What differs is single pixels where the spheres shadow themselves: at the edge of their own
    // shadow, depths a fraction of a texel apart fall either way.
    auto d = testing::diff(coarse.picture, full.picture);
    EXPECT_LT(d.mean, 0.15) << c.what;
    EXPECT_LT(d.over_threshold, 0.002) << c.what;
  }
  // Nearer or larger, the same sphere takes a finer level.
  EXPECT_GT(draw({at({0.3f, 0.0f, 3.4f})}, with_levels).sphere_triangles, draw(row, with_levels).sphere_triangles);
  EXPECT_GT(draw({at({0.0f, -0.5f, -5.0f}, 3.0f)}, with_levels).sphere_triangles,
            draw({at({0.0f, -0.5f, -5.0f})}, with_levels).sphere_triangles);
}

// A 256 x 256 grey image of `shade(x, y)`, repeating and filtered linearly at every stage.
template <class Shade>
Image grey_tiles(Shade shade, std::uint16_t anisotropy, bool mips) {
  constexpr std::uint32_t size = 256;
  std::vector<std::uint8_t> pixels(size * size * 4);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      std::uint8_t* p = &pixels[(y * size + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(shade(x, y));
      p[3] = 255;
    }
  Image image = Image::rgba8(size, size, pixels, mips);
  image.sampler = SamplerDescriptor{AddressMode::Repeat, AddressMode::Repeat, AddressMode::Repeat,
                                    FilterMode::Linear,  FilterMode::Linear,  FilterMode::Linear,
                                    0.0f,                32.0f,               anisotropy};
  return image;
}

// A frame looking along a floor from `eye_height` above it, lit by one sun, without MSAA.
Frame floor_view(float eye_height) {
  Frame frame;
  frame.camera.world_from_view =
      glm::inverse(glm::lookAt(glm::vec3(0, eye_height, 6.0f), glm::vec3(0, 0, -10.0f), glm::vec3(0, 1, 0)));
  frame.camera.msaa_samples = 1;
  FrameLight sun;
  sun.direction = glm::normalize(glm::vec3(0.3f, -1.0f, -0.6f));
  frame.directional_lights.push_back(sun);
  return frame;
}

// The anisotropy setting sharpens a base colour on a floor running away from the camera, and leaves
// the same image alone where a material reads it for anything else.
TEST(Renderer, AnisotropyReachesBaseColoursOnly) {
  Renderer& r = renderer();
  const LightingModel model = r.lighting_model();
  r.set_lighting_model(LightingModel::Standard);
  Image checks = grey_tiles([](std::uint32_t x, std::uint32_t y) { return (x / 4 + y / 4) % 2 ? 230 : 20; }, 1, false);
  static TextureId texture = *r.add_texture(checks);
  static MeshId floor = *r.add_mesh(cuboid({20.0f, 0.005f, 20.0f}));

  Frame frame = floor_view(0.4f);

  struct Case {
    const char* slot;
    TextureId RawStandardMaterial::*field;
    bool sharpened;
  };
  const Case cases[] = {
      {"base colour", &RawStandardMaterial::base_color_texture, true},
      {"metallic and roughness", &RawStandardMaterial::metallic_roughness_texture, false},
      {"normal map", &RawStandardMaterial::normal_map_texture, false},
  };
  for (const auto& c : cases) {
    RawMaterial m;
    m.standard.*c.field = texture;
    m.standard.perceptual_roughness = 0.5f;
    m.standard.uv_transform = glm::mat3(glm::scale(glm::mat4(1.0f), glm::vec3(16.0f, 16.0f, 1.0f)));
    auto material = r.add_material(m);
    ASSERT_TRUE(material);
    Frame drawn = frame;
    drawn.items.push_back({floor, *material, glm::mat4(1.0f), false, false});
    r.set_anisotropy(1);
    Image plain = shot(drawn);
    r.set_anisotropy(16);
    Image sharp = shot(drawn);
    if (c.sharpened)
      EXPECT_GT(testing::diff(plain, sharp).mean, 0.5) << c.slot;
    else
      EXPECT_TRUE(plain.data == sharp.data) << c.slot << " changed with the anisotropy";
    EXPECT_GT(testing::diff(plain, shot(frame)).mean, 1.0) << c.slot << ": the floor is seen";
    r.remove_material(*material);
  }
  r.set_lighting_model(model);
}

// Filtered anisotropically by the mesh program or by the sampler, a grid like the game's walls (thin
// dark lines on a light tile) looks alike on a floor running away from the camera; without
// anisotropy both paths sample the same.
TEST(Renderer, AnisotropyInTheShaderLooksLikeTheSamplers) {
  Renderer& r = renderer();
  const LightingModel model = r.lighting_model();
  const bool in_shader = r.anisotropy_in_shader();
  r.set_lighting_model(LightingModel::Standard);
  Image grid = grey_tiles([](std::uint32_t x, std::uint32_t y) { return x % 64 < 2 || y % 64 < 2 ? 30 : 200; }, 16, true);
  static TextureId texture = *r.add_texture(grid);
  static MeshId floor = *r.add_mesh(cuboid({20.0f, 0.005f, 20.0f}));
  RawMaterial m;
  m.standard.base_color_texture = texture;
  m.standard.perceptual_roughness = 0.8f;
  m.standard.uv_transform = glm::mat3(glm::scale(glm::mat4(1.0f), glm::vec3(10.0f, 10.0f, 1.0f)));
  auto material = r.add_material(m);
  ASSERT_TRUE(material);
  Frame frame = floor_view(0.6f);
  frame.items.push_back({floor, *material, glm::mat4(1.0f), false, false});

  Image pictures[2][2];  // [in shader][anisotropy 16]
  for (bool shader : {false, true}) {
    r.set_anisotropy_in_shader(shader);
    for (bool sharp : {false, true}) {
      r.set_anisotropy(sharp ? 16 : 1);
      pictures[shader][sharp] = shot(frame);
    }
  }
  r.set_anisotropy_in_shader(in_shader);
  r.set_anisotropy(16);
  r.remove_material(*material);
  r.set_lighting_model(model);

  EXPECT_TRUE(pictures[0][0].data == pictures[1][0].data);
  // The sampler here averages an ellipse with soft weights; the shader's probes, like a GPU's,
  // leave the far lines a little crisper. Both sharpen about as much, and differ only along lines.
  double sharpening = testing::diff(pictures[0][0], pictures[0][1]).mean;
  testing::ImageDiff paths = testing::diff(pictures[0][1], pictures[1][1]);
  EXPECT_GT(sharpening, 0.5);
  EXPECT_GT(testing::diff(pictures[0][0], pictures[1][1]).mean, 0.8 * sharpening);
  EXPECT_LT(paths.mean, sharpening);
  EXPECT_LT(paths.over_threshold, 0.02);
}

// A material whose alpha falls below its cutoff leaves a hole where the mesh is.
TEST(Renderer, MaskedMaterialsCutHoles) {
  Renderer& r = renderer();
  RawMaterial masked;
  masked.standard.base_color = {0.9f, 0.1f, 0.1f, 0.2f};
  masked.standard.alpha_mode = AlphaMode::Mask;
  static MaterialId masked_id = *r.add_material(masked);
  Frame without = room_frame(r, {.shadows = false});
  Frame with = without;
  with.items.push_back({with.items[5].mesh, masked_id, glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 2))});
  EXPECT_EQ(shot(with).data, shot(without).data);
  masked.standard.base_color.a = 0.9f;
  ASSERT_TRUE(r.set_material(masked_id, masked));
  EXPECT_GT(testing::diff(shot(with), shot(without)).over_threshold, 0.01) << "above its cutoff it is drawn";
}

// Under the shadowed-environment lighting the sun only takes light away where its shadow map hides
// a surface; emissive light, alpha masks and the unlit shortcut are gone from plain materials.
TEST(Renderer, ShadowedEnvironmentLightingOnlyDarkensShadows) {
  Renderer& r = renderer();
  r.set_lighting_model(LightingModel::ShadowedEnvironment);
  Frame base = room_frame(r, {.shadows = true});
  Image shadowed = shot(base);
  Frame no_light = base;
  no_light.directional_lights.clear();
  Image environment_only = shot(no_light);

  std::size_t same = 0, darker = 0, brighter = 0;
  for (std::size_t i = 0; i < shadowed.data.size(); i += 4) {
    auto sum = [i](const Image& image) {
      return std::to_integer<int>(image.data[i]) + std::to_integer<int>(image.data[i + 1]) +
             std::to_integer<int>(image.data[i + 2]);
    };
    int a = sum(shadowed), b = sum(environment_only);
    (a == b ? same : a < b ? darker : brighter) += 1;
  }
  EXPECT_EQ(brighter, 0u);
  EXPECT_GT(darker, shadowed.data.size() / 4 / 50) << "the spheres' shadows darken the floor";
  EXPECT_GT(same, shadowed.data.size() / 4 / 2) << "lit surfaces see only the environment";

  Frame shadows_off = base;
  shadows_off.directional_lights[0].shadows = false;
  EXPECT_EQ(shot(shadows_off).data, environment_only.data) << "a light without shadows does nothing";

  struct Case {
    const char* what;
    std::function<void(RawMaterial&)> change;
  };
  const Case cases[] = {
      {"emissive", [](RawMaterial& m) { m.standard.emissive = {5.0f, 5.0f, 5.0f}; }},
      {"unlit", [](RawMaterial& m) { m.standard.unlit = true; }},
      {"masked below its cutoff", [](RawMaterial& m) {
         m.standard.alpha_mode = AlphaMode::Mask;
         m.standard.base_color.a = 0.1f;
       }},
  };
  RawMaterial plain;
  plain.standard.base_color = {0.8f, 0.3f, 0.2f, 1.0f};
  MaterialId plain_id = *r.add_material(plain);
  Frame plain_frame = no_light;
  plain_frame.items.push_back({plain_frame.items[5].mesh, plain_id, glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 2))});
  Image expected = shot(plain_frame);
  for (const auto& c : cases) {
    RawMaterial m = plain;
    c.change(m);
    ASSERT_TRUE(r.set_material(plain_id, m));
    EXPECT_EQ(shot(plain_frame).data, expected.data) << c.what;
  }
  r.remove_material(plain_id);
  r.set_lighting_model(LightingModel::Standard);
}

// A white light of illuminance 1 in full shadow takes exactly 1 (before exposure) from the
// environment's light, and never below black.
TEST(Renderer, ShadowedEnvironmentLightingSubtractsTheLightsColour) {
  Renderer& r = renderer();
  r.set_lighting_model(LightingModel::ShadowedEnvironment);
  Frame frame = room_frame(r, {.shadows = true});
  frame.camera.tonemapping = Tonemapping::None;
  frame.camera.exposure_ev100 = std::log2(1.0f / 1.2f);  // exposure 1
  frame.camera.environment->intensity = 1.0f;
  Frame blocked = frame;
  // A slab over the whole floor puts it in full shadow.
  static MeshId slab = *r.add_mesh(cuboid({20.0f, 0.01f, 20.0f}));
  blocked.items.push_back({slab, frame.items[0].material, glm::translate(glm::mat4(1.0f), glm::vec3(0, 2.5f, 0)), true, false});
  auto floor_value = [&](float illuminance) {
    Frame f = blocked;
    f.directional_lights[0].illuminance = illuminance;
    Image image = shot(f);
    std::size_t at = ((image.height - 8) * image.width + image.width / 2) * 4;
    float srgb = std::to_integer<int>(image.data[at + 1]) / 255.0f;
    return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
  };
  float lit = floor_value(0.0f);
  ASSERT_GT(lit, 0.05f);
  EXPECT_NEAR(floor_value(lit * 0.5f), lit * 0.5f, 0.02f);
  EXPECT_EQ(floor_value(lit * 4.0f), 0.0f);
  r.set_lighting_model(LightingModel::Standard);
}

// The sky behind a sphere lit only by the same sky: horizon warm, zenith blue, turned by the
// skybox's rotation.
TEST(Renderer, SkyboxAndEnvironmentLight) {
  Renderer& r = renderer();
  static TextureId sky = *r.add_texture(testing::sky_cube(32, 6, 0.0f));
  static TextureId irradiance = *r.add_texture(testing::sky_cube(8, 1, 1.0f));
  static MeshId ball = *r.add_mesh(sphere(0.5f, 4));
  RawMaterial chrome;
  chrome.standard.metallic = 1.0f;
  chrome.standard.perceptual_roughness = 0.2f;
  static MaterialId chrome_id = *r.add_material(chrome);
  Frame frame;
  frame.camera.world_from_view = glm::inverse(glm::lookAt(glm::vec3(0, 0, 2.5f), glm::vec3(0, 0.3f, 0), glm::vec3(0, 1, 0)));
  frame.camera.msaa_samples = 1;
  frame.camera.skybox = FrameSkybox{sky, 1000.0f, glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0))};
  frame.camera.environment = FrameEnvironment{irradiance, sky, 1000.0f, glm::quat(1, 0, 0, 0)};
  frame.items.push_back({ball, chrome_id});
  testing::expect_matches_reference(shot(frame), "skybox");

  // Under a skybox the picture owes nothing to what the frame before left in the main target.
  for (std::uint32_t samples : {1u, 4u}) {
    frame.camera.msaa_samples = samples;
    Frame before = frame;
    before.camera.skybox.reset();
    before.items.clear();
    before.camera.clear_color = {1.0f, 0.0f, 1.0f, 1.0f};
    (void)shot(before);
    Image after_magenta = shot(frame);
    before.camera.clear_color = {0.0f, 1.0f, 0.0f, 0.0f};
    (void)shot(before);
    EXPECT_TRUE(shot(frame).data == after_magenta.data) << samples << " samples";
  }
}

// A frame with nothing drawn in it (a loading screen: the clear colour or the sky, with bloom) is
// the same picture at any MSAA setting, before and after multisampled frames with meshes, and
// those look as they did.
TEST(Renderer, AFrameWithNothingInItIsTheSameAtAnySampleCount) {
  Renderer& r = renderer();
  static TextureId sky = *r.add_texture(testing::sky_cube(32, 6, 0.0f));
  Frame clear_only;
  clear_only.camera.clear_color = {0.2f, 0.3f, 0.5f, 1.0f};
  clear_only.camera.bloom = BloomSettings{};
  Frame sky_only = clear_only;
  sky_only.camera.skybox = FrameSkybox{sky, 1000.0f};
  Frame room = room_frame(r, {.shadows = true, .msaa = 4});
  for (const Frame* empty : {&clear_only, &sky_only}) {
    Frame single = *empty, multi = *empty;
    single.camera.msaa_samples = 1;
    multi.camera.msaa_samples = 4;
    Image expected = shot(single);
    Image room_before = shot(room);
    EXPECT_EQ(testing::diff(shot(multi), expected).mean, 0.0) << (empty == &sky_only ? "sky" : "clear colour");
    EXPECT_EQ(shot(room).data, room_before.data) << "a multisampled frame after an empty one";
  }
}

}  // namespace
}  // namespace engine::render
