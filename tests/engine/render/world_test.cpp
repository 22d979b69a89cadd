#include "render_fixture.hpp"

#include "engine/asset/assets.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"

namespace engine::render {
namespace {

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
    world.spawn(sun, Transform{}.looking_at(glm::vec3(0.2f, -1.0f, -0.3f), glm::vec3(0, 1, 0)));
    auto& meshes = world.init_resource<asset::Assets<Mesh>>();
    auto& materials = world.init_resource<asset::Assets<Material>>();
    auto ball = meshes.add(sphere(0.5f, 2));
    auto ground = meshes.add(plane({2.0f, 2.0f}));
    auto grey = materials.add(Material{});
    sphere_entity = world.spawn(Mesh3d{ball}, MeshMaterial3d{grey}, Transform::from_xyz(0.0f, 0.5f, 0.0f));
    floor_entity = world.spawn(Mesh3d{ground}, MeshMaterial3d{grey}, Transform{});
  }
};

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
  std::vector<Case> cases = {
      {"both drawn and casting", [] {}, 2, 2},
      {"no-shadow-caster", [&] { world.insert(scene.sphere_entity, NotShadowCaster{}); }, 2, 1},
      {"receiver marker does not change the draws", [&] { world.insert(scene.floor_entity, NotShadowReceiver{}); }, 2, 1},
      {"hidden", [&] { world.insert(scene.sphere_entity, Visibility(Visibility::Hidden)); }, 1, 1},
      {"hidden parent hides the child", [&] {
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
  auto pending = images.reserve_handle();
  Material textured;
  textured.standard.base_color_texture = pending;
  auto handle = world.resource_mut<asset::Assets<Material>>().add(textured);
  world.insert(scene.sphere_entity, MeshMaterial3d{handle});

  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 1u);  // the sphere waits for its image

  asset::Image image;
  image.width = image.height = 2;
  image.data = std::vector<std::uint8_t>(16, 255);
  world.resource_mut<asset::Assets<asset::Image>>().insert(pending.id(), image);
  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 2u);

  // A changed mesh asset is drawn from its new data; a removed one is no longer drawn.
  auto mesh = world.get<Mesh3d>(scene.floor_entity)->mesh;
  world.resource_mut<asset::Assets<Mesh>>().get_mut(mesh)->positions[0].y = 1.0f;
  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 2u);
  world.resource_mut<asset::Assets<Mesh>>().remove(mesh);
  EXPECT_EQ(draw(*renderer, world).mesh_draw_calls, 1u);
}

}  // namespace
}  // namespace engine::render
