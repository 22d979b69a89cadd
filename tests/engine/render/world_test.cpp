/*
 * Renders small worlds through WorldRenderer on a real GL context and checks the result by draw
 * counters and by pixels read back. Each test first requires the shared GPU fixture to have a
 * renderer, then creates its own WorldRenderer and scene. From there it alternates between
 * changing entities, assets or resources in the World and rendering a frame. Counters come from
 * last_frame_stats, which describes the latest frame only, so a test copies the stats it wants to
 * compare before it renders again.
 */
#include "render_fixture.hpp"

#include <epoxy/gl.h>

#include <cmath>
#include <functional>

#include "engine/asset/assets.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"

namespace engine::render {
namespace {

// A sphere above a floor, lit by one shadow-casting sun. Untouched, it costs two mesh draws and
// two shadow draws, the baseline the expected counts start from. The two entities are kept as
// members so that tests can change them after construction.
struct WorldScene {
  World world;
  Entity sphere_entity;
  Entity floor_entity;

  WorldScene() {
    Camera3d camera;
    camera.msaa_samples = 1;
    world.spawn(camera, Transform::from_xyz(0.0f, 1.0f, 4.0f).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0)));
    DirectionalLight sun;
    sun.shadows_enabled = true;
    // The transform starts at the origin, so the point looked at doubles as the light's direction:
    // mostly down, a little to +x and -z.
    world.spawn(sun, Transform{}.looking_at(glm::vec3(0.2f, -1.0f, -0.3f), glm::vec3(0, 1, 0)));
    auto& meshes = world.init_resource<asset::Assets<Mesh>>();
    auto& materials = world.init_resource<asset::Assets<Material>>();
    auto ball = meshes.add(sphere(0.5f, 2));
    auto ground = meshes.add(plane({2.0f, 2.0f}));
    // One material handle serves both entities, so editing this material through the sphere's
    // handle changes the floor as well.
    auto grey = materials.add(Material{});
    sphere_entity = world.spawn(Mesh3d{ball}, MeshMaterial3d{grey}, Transform::from_xyz(0.0f, 0.5f, 0.0f));
    floor_entity = world.spawn(Mesh3d{ground}, MeshMaterial3d{grey}, Transform{});
  }
};

// Renders one 64 x 36 frame and returns its counters. The check is an EXPECT because gtest's
// ASSERT macros need a function returning void; after a failed render the failure is recorded and
// the stats are still returned.
FrameStats draw(WorldRenderer& renderer, World& world) {
  auto image = renderer.render_to_image(world, 64, 36, 0.0f);
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return renderer.renderer().last_frame_stats();
}

TEST(WorldRenderer, VisibilityAndShadowMarkersDecideWhatIsDrawn) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer) << renderer.error().message;
  WorldScene scene;
  World& world = scene.world;

  struct Case {
    const char* what;
    std::function<void()> change;
    std::uint32_t mesh_draws, shadow_draws;
  };
  // The changes add up: each case runs on the world the one before it left, so the order matters.
  // Hiding the sphere leaves the floor alone to be drawn and to cast, 1 and 1, although the sphere
  // had already stopped casting two cases earlier.
  std::vector<Case> cases = {
      {"both drawn and casting", [] {}, 2, 2},
      {"no-shadow-caster", [&] { world.insert(scene.sphere_entity, NotShadowCaster{}); }, 2, 1},
      {"receiver marker does not change the draws", [&] { world.insert(scene.floor_entity, NotShadowReceiver{}); }, 2, 1},
      {"hidden", [&] { world.insert(scene.sphere_entity, Visibility(Visibility::Hidden)); }, 1, 1},
      {"hidden parent hides the child", [&] {
         // Makes the sphere visible again, as it has no parent to inherit hiding from. It still
         // carries NotShadowCaster, so once the floor vanishes with its parent the sphere gives
         // one mesh draw and no shadow draw.
         world.insert(scene.sphere_entity, Visibility(Visibility::Inherited));
         Entity parent = world.spawn(Transform{}, Visibility(Visibility::Hidden));
         set_parent(world, scene.floor_entity, parent);
       }, 1, 0},
  };
  for (const auto& c : cases) {
    c.change();
    FrameStats stats = draw(*renderer, world);
    EXPECT_EQ(stats.mesh_draw_calls, c.mesh_draws) << c.what;
    EXPECT_EQ(stats.shadow_draw_calls, c.shadow_draws) << c.what;
  }
}

TEST(WorldRenderer, MaterialWaitsForItsImagesAndFollowsChanges) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer);
  WorldScene scene;
  World& world = scene.world;
  auto& images = world.init_resource<asset::Assets<asset::Image>>();
  // Reserves an id with no image behind it, so the material can point at a texture that has yet to
  // arrive.
  auto pending = images.reserve_handle();
  Material textured;
  textured.standard.base_color_texture = pending;
  auto handle = world.resource_mut<asset::Assets<Material>>().add(textured);
  world.insert(scene.sphere_entity, MeshMaterial3d{handle});

  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 1u);  // the sphere waits for its image

  asset::Image image;
  image.width = image.height = 2;
  // 2 x 2 texels of 4 bytes each make the 16 bytes.
  image.data = std::vector<std::uint8_t>(16, 255);
  // Stores the image under the reserved id. The material already holds that handle, so the sphere
  // becomes drawable without the material being touched.
  world.resource_mut<asset::Assets<asset::Image>>().insert(pending.id(), image);
  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 2u);

  // A changed mesh asset is drawn from its new data; a removed one is no longer drawn.
  auto mesh = world.get<Mesh3d>(scene.floor_entity)->mesh;
  world.resource_mut<asset::Assets<Mesh>>().get_mut(mesh)->positions[0].y = 1.0f;
  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 2u);
  // The floor entity stays and still holds the handle, but the handle no longer leads to a mesh,
  // which leaves only the sphere to draw.
  world.resource_mut<asset::Assets<Mesh>>().remove(mesh);
  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 1u);
}

// Pixels only the renderer reads leave the image once uploaded, and the texture stays.
TEST(WorldRenderer, AnImageOnlyTheRendererReadsLeavesItsPixelsOnTheGpu) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer);
  WorldScene scene;
  World& world = scene.world;
  asset::Image red;
  red.width = red.height = 2;
  red.data = std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  // Lets the renderer drop the CPU copy after upload, which is what the check on the image's data
  // below relies on.
  red.keep_data_after_upload = false;
  auto texture = world.init_resource<asset::Assets<asset::Image>>().add(red);
  Material textured;
  textured.standard.base_color_texture = texture;
  // Without lighting, the red does not vary with the sun's angle or shadow, so fixed colour
  // thresholds can pick out the sphere.
  textured.standard.unlit = true;
  world.insert(scene.sphere_entity, MeshMaterial3d{world.resource_mut<asset::Assets<Material>>().add(textured)});
  // Unlit colours as they are: the camera's exposure is made 1.
  for (auto [entity, camera] : world.query<Entity, Camera3d&>()) camera.exposure_ev100 = std::log2(1.0f / 1.2f);
  // Pixels of the sphere's red (nothing else in the picture is red).
  auto red_pixels = [&] {
    auto picture = renderer->render_to_image(world, 64, 36, 0.0f);
    EXPECT_TRUE(picture) << (picture ? "" : picture.error().message);
    int reds = 0;
    // A failed render skips the loop and counts zero instead of dereferencing an empty result. The
    // step of 4 walks whole RGBA pixels, and at + 3 keeps the last one within the data.
    for (std::size_t at = 0; picture && at + 3 < picture->data.size(); at += 4)
      reds += std::to_integer<int>(picture->data[at]) > 100 && std::to_integer<int>(picture->data[at + 1]) < 30;
    return reds;
  };

  // The first frame uploads the texture and releases the pixels, so it must come before the check
  // on the image's data. The second count can then only match if the texture itself was kept.
  const int drawn = red_pixels();
  EXPECT_GT(drawn, 20);
  EXPECT_FALSE(world.resource<asset::Assets<asset::Image>>().get(texture)->data) << "the pixels stayed on the CPU";
  EXPECT_EQ(red_pixels(), drawn) << "the texture went with the pixels";
}

}  // namespace
}  // namespace engine::render

namespace engine::render {
namespace {

// A wall two units in front of the camera and a green block behind it; a second block sits closer
// than the camera's near plane.
struct OverlayScene {
  World world;
  Entity hidden_block;
  Entity close_block;

  // Unlit materials let a test tell which object a pixel shows from its channels alone: white for
  // the wall, green and blue for the blocks.
  static Material flat(glm::vec4 color) {
    Material m;
    m.standard.base_color = color;
    m.standard.unlit = true;
    return m;
  }

  OverlayScene() {
    Camera3d camera;
    camera.msaa_samples = 1;
    // Tone mapping would bend the channel values that the tests compare with fixed limits.
    camera.tonemapping = Tonemapping::None;
    camera.exposure_ev100 = 0.0f;
    world.spawn(camera, Transform::from_xyz(0.0f, 0.0f, 4.0f));
    DirectionalLight sun;
    sun.shadows_enabled = true;
    world.spawn(sun, Transform{}.looking_at(glm::vec3(0.2f, -1.0f, -0.3f), glm::vec3(0, 1, 0)));
    auto& meshes = world.init_resource<asset::Assets<Mesh>>();
    auto& materials = world.init_resource<asset::Assets<Material>>();
    auto box = meshes.add(cuboid(glm::vec3(0.2f)));
    auto wall = meshes.add(cuboid(glm::vec3(5.0f, 5.0f, 0.1f)));
    world.spawn(Mesh3d{wall}, MeshMaterial3d{materials.add(flat({1, 1, 1, 1}))}, Transform::from_xyz(0, 0, 2));
    hidden_block = world.spawn(Mesh3d{box}, MeshMaterial3d{materials.add(flat({0, 1, 0, 1}))},
                               Transform::from_xyz(0.0f, 0.0f, 1.0f));
    // 0.05 in front of the camera, left of centre: inside the world's near plane of 0.1.
    close_block = world.spawn(Mesh3d{meshes.add(cuboid(glm::vec3(0.01f)))},
                              MeshMaterial3d{materials.add(flat({0, 0, 1, 1}))},
                              Transform::from_xyz(-0.02f, 0.0f, 3.95f));
  }
};

// Reads one pixel of a tightly packed RGBA8 image and scales it to 0..1. In a 64-wide image, pixel
// (12, 18) starts at byte 4 * (18 * 64 + 12) = 4656. The coordinates must lie within the image.
glm::vec4 pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(image.data.data()) + 4 * (y * image.width + x);
  return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

TEST(WorldRenderer, OverlayLayerIsDrawnOverTheWorldWithItsOwnNearPlane) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer) << renderer.error().message;
  OverlayScene scene;
  World& world = scene.world;
  constexpr std::uint32_t w = 64, h = 36;
  auto shot = [&] {
    auto image = renderer->render_to_image(world, w, h, 0.0f);
    EXPECT_TRUE(image) << (image ? "" : image.error().message);
    return image ? *image : Image{};
  };
  // The near block covers about a fifth of the width left of centre (x 0..21 of 64).
  const std::uint32_t near_x = 12, centre_x = 32, y = h / 2;

  // Baseline without overlay markers. Both blocks have no red in their colour, so high red at the
  // two sample points means the white wall is what shows there.
  Image world_only = shot();
  EXPECT_GT(pixel(world_only, centre_x, y).r, 0.6f) << "the wall hides the green block";
  EXPECT_GT(pixel(world_only, near_x, y).r, 0.6f) << "the close block is cut by the near plane";
  const FrameStats plain = renderer->renderer().last_frame_stats();
  EXPECT_EQ(plain.overlay_draw_calls, 0u);

  // Only the marker is added; positions and materials stay the same, so differences from the
  // baseline come from the layer.
  world.insert(scene.hidden_block, OverlayLayer{});
  world.insert(scene.close_block, OverlayLayer{});
  Image layered = shot();
  glm::vec4 centre = pixel(layered, centre_x, y), close = pixel(layered, near_x, y);
  // The white wall is high in green too, so low red is what tells the green block from the wall.
  EXPECT_LT(centre.r, 0.2f);
  EXPECT_GT(centre.g, 0.6f) << "drawn over the wall";
  EXPECT_GT(close.b, 0.6f) << "drawn with the overlay's near plane";
  const FrameStats stats = renderer->renderer().last_frame_stats();
  EXPECT_EQ(stats.overlay_draw_calls, 2u);
  // Both blocks were counted in the baseline's shadow draws, so moving the two of them to the
  // overlay takes away exactly two.
  EXPECT_EQ(stats.shadow_draw_calls, plain.shadow_draw_calls - 2) << "the overlay casts no shadows";
}

// Under a cover, what frames have drawn before is not drawn again, the picture is left as it was,
// and the first frame after the cover draws the world as it is then, its shadow map too.
TEST(WorldRenderer, ACoveredWorldLeavesThePictureAndDrawsNothingDrawnBefore) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer) << renderer.error().message;
  WorldScene scene;
  World& world = scene.world;
  auto shot = [&] {
    auto image = renderer->render_to_image(world, 64, 36, 0.0f);
    EXPECT_TRUE(image) << (image ? "" : image.error().message);
    return image ? *image : Image{};
  };
  // This frame must come before the cover: it supplies the reference picture and leaves the
  // scene's meshes and programs drawn once, so that the covered frame has nothing new to prepare.
  const Image before = shot();
  const FrameStats drawn = renderer->renderer().last_frame_stats();
  ASSERT_GT(drawn.mesh_draw_calls, 0u);

  // Moved away, so that an uncovered frame would show another picture.
  world.insert(scene.sphere_entity, Transform::from_xyz(1.0f, 0.5f, 0.0f));
  world.insert_resource(WorldCovered{});
  // Taken just before the covered frame, so a program built during that frame would show up as a
  // difference.
  const auto builds = renderer->renderer().program_builds();
  EXPECT_EQ(shot().data, before.data) << "the target is left as it was";
  const FrameStats covered = renderer->renderer().last_frame_stats();
  EXPECT_EQ(covered.draw_calls, 0u);
  EXPECT_FALSE(covered.ready_pending);
  EXPECT_EQ(renderer->renderer().program_builds(), builds) << "the same programs, at the size of the picture or not";

  world.remove_resource<WorldCovered>();
  const Image after = shot();
  EXPECT_NE(after.data, before.data);
  // The moved sphere is still in view, so the count returns to its old value although the picture
  // differs.
  EXPECT_EQ(renderer->renderer().last_frame_stats().mesh_draw_calls, drawn.mesh_draw_calls);
  EXPECT_TRUE(renderer->renderer().last_frame_stats().shadow_map_redrawn) << "the sphere moved under the cover";
}

// A still world is drawn once and kept: frames that would draw the same picture, whatever the
// shader clock or a material written again unchanged, draw nothing, and each change of what the
// world shows (an entity, the camera, a material, a mesh, a setting of drawing, the target) draws
// it again, once. The kept
// picture goes back into the target whole; a cover, or the world moving again, lets it go.
TEST(WorldRenderer, AStillWorldIsDrawnAgainOnlyWhenWhatItShowsChanges) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer) << renderer.error().message;
  WorldScene scene;
  World& world = scene.world;
  constexpr std::uint32_t w = 64, h = 36;
  GLuint colour = 0, framebuffer = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &colour);
  // Storage is twice the size in both directions, so one framebuffer serves both target sizes in
  // the steps; the smaller one uses the w x h corner at the origin.
  glTextureStorage2D(colour, 1, GL_RGBA8, 2 * w, 2 * h);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
  RenderTarget target{framebuffer, w, h};
  // Reads the w x h corner at the origin, whatever size the target has at that moment. It binds
  // the framebuffer itself, as rendering may have left another one bound.
  auto pixels = [&] {
    std::vector<std::uint8_t> data(std::size_t(w) * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    return data;
  };
  const auto material = world.get<MeshMaterial3d>(scene.sphere_entity)->material;
  const auto mesh = world.get<Mesh3d>(scene.floor_entity)->mesh;
  Entity camera{};
  for (auto [e, c] : world.query<Entity, const Camera3d&>()) camera = e;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool drawn;
  };
  float clock = 0.0f;
  // The steps run in order on one world, and drawn tells whether render_unless_still should return
  // stats. Only the latest picture is kept, so going back to the first size draws again although
  // that size was drawn before. With StillWorld removed, even an unchanged world is drawn.
  const Step steps[] = {
      {"the first frame", [] {}, true},
      {"nothing changed", [] {}, false},
      {"a later shader clock", [&] { clock = 2.5f; }, false},
      {"an entity moved", [&] { world.insert(scene.sphere_entity, Transform::from_xyz(0.5f, 0.5f, 0.0f)); }, true},
      {"nothing changed after it", [] {}, false},
      {"a material's colour", [&] {
         world.resource_mut<asset::Assets<Material>>().get_mut(material)->standard.base_color = {1, 0, 0, 1};
       }, true},
      {"the material written again as it was", [&] {
         (void)world.resource_mut<asset::Assets<Material>>().get_mut(material);
       }, false},
      {"a mesh's vertices", [&] {
         world.resource_mut<asset::Assets<Mesh>>().get_mut(mesh)->positions[0].y = 0.5f;
       }, true},
      {"the camera's field of view", [&] { world.get_mut<Camera3d>(camera)->fov_y = 1.0f; }, true},
      {"the shadow map's size", [&] { world.resource_mut<DirectionalLightShadowMap>().size = 512; }, true},
      {"an entity hidden", [&] { world.insert(scene.floor_entity, Visibility(Visibility::Hidden)); }, true},
      {"the target's size", [&] { target = {framebuffer, 2 * w, 2 * h}; }, true},
      {"nothing changed at that size", [] {}, false},
      {"the first size again", [&] { target = {framebuffer, w, h}; }, true},
      {"covered", [&] { world.insert_resource(WorldCovered{}); }, true},
      {"uncovered", [&] { world.remove_resource<WorldCovered>(); }, true},
      {"still after the cover", [] {}, false},
      {"moving again", [&] { world.remove_resource<StillWorld>(); }, true},
      {"not still, nothing changed", [] {}, true},
      {"still again", [&] { world.insert_resource(StillWorld{}); }, true},
  };
  // The scene does not add this resource, and the step that changes the shadow map's size needs it
  // to exist.
  world.init_resource<DirectionalLightShadowMap>();
  world.insert_resource(StillWorld{});
  std::vector<std::uint8_t> drawn_picture;
  for (const Step& step : steps) {
    step.change();
    const auto stats = renderer->render_unless_still(world, target, clock);
    EXPECT_EQ(stats.has_value(), step.drawn) << step.what;
    // A covered frame returns stats too, but draws no meshes, so it is left out of the draw count
    // check and of the saved picture.
    if (stats && !world.contains_resource<WorldCovered>()) {
      EXPECT_GT(stats->mesh_draw_calls, 0u) << step.what;
      // Only frames at the first size are saved, since pixels() reads just w x h. The last step
      // draws at that size, so its picture is the one compared at the end.
      if (target.width == w) drawn_picture = pixels();
    }
  }
  // The kept picture, laid back over another.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Magenta overwrites the last frame. Without it the target would already hold the expected
  // picture, and the comparison would pass even if put_back did nothing.
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer->put_back(target);
  EXPECT_EQ(pixels(), drawn_picture);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &colour);
}

TEST(WorldRenderer, NoFrustumCullingKeepsItemsOutOfView) {
  ASSERT_TRUE(testing::Gpu::get().renderer) << testing::Gpu::get().error;
  auto renderer = WorldRenderer::create();
  ASSERT_TRUE(renderer) << renderer.error().message;
  OverlayScene scene;
  World& world = scene.world;
  // Far to the side: out of view.
  world.insert(scene.hidden_block, Transform::from_xyz(50.0f, 0.0f, 1.0f));
  // The block is 3 units deep and 50 to the side, about 87 degrees off the view axis. This frame
  // gives the count with the block culled.
  ASSERT_TRUE(renderer->render_to_image(world, 32, 18, 0.0f));
  const std::uint32_t culled = renderer->renderer().last_frame_stats().visible_items;
  world.insert(scene.hidden_block, NoFrustumCulling{});
  ASSERT_TRUE(renderer->render_to_image(world, 32, 18, 0.0f));
  // Comparing with the culled count plus one ties the result to this block, without fixing how
  // many other items are visible.
  EXPECT_EQ(renderer->renderer().last_frame_stats().visible_items, culled + 1);
}

}  // namespace
}  // namespace engine::render
