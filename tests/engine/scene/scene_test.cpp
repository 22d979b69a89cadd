/*
 * Spawns the glTF fixture into bare worlds and checks the entities, assets and pixels that result.
 * Two routes are covered: spawn_gltf_scene, which works at once and returns its error, and
 * spawn_scenes, which serves entities with a SceneRoot, waits for their asset and records the
 * outcome as a component. The last test does by hand what an app does per frame, in the same
 * order: advance the clocks, pose the targets, then render.
 */
#include "scene_fixture.hpp"

#include "../render/render_fixture.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace engine::scene {
namespace {

using testing::find_named;
using testing::fixture_scene;

TEST(Scene, NodesBecomeNamedEntitiesWithPrimitivesAsChildren) {
  World world;
  Entity root = world.spawn(Transform{});
  ASSERT_TRUE(spawn_gltf_scene(world, fixture_scene(), root));

  Entity armature = find_named(world, root, "Armature");
  Entity arm = find_named(world, root, "Arm");
  Entity marker = find_named(world, root, "Marker");
  // A name that is not found gives the placeholder, and the component lookups below are
  // dereferenced without a check, so the test has to stop here in that case.
  ASSERT_NE(armature, Entity::placeholder());
  ASSERT_NE(arm, Entity::placeholder());
  ASSERT_NE(marker, Entity::placeholder());
  EXPECT_EQ(world.get<Parent>(armature)->entity, root);
  EXPECT_EQ(world.get<Parent>(arm)->entity, armature);
  EXPECT_EQ(world.get<Transform>(marker)->translation, glm::vec3(0, 1, 0));
  EXPECT_EQ(world.get<Transform>(marker)->scale, glm::vec3(2.0f));

  // Extras keep their JSON form, strings escaped; nodes without extras have none.
  ASSERT_TRUE(world.get<GltfExtras>(arm));
  EXPECT_EQ(world.get<GltfExtras>(arm)->value, R"({"crit":true,"label":"arm \"one\""})");
  EXPECT_EQ(world.get<GltfExtras>(marker)->value, R"({"crit":"yes"})");
  EXPECT_FALSE(world.get<GltfExtras>(armature));

  // Each primitive is a child of its node, with a mesh, a material and its own bounds.
  const Children* children = world.get<Children>(arm);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);
  // A primitive's name is built from "Box" and its index, which the other tests rely on to find
  // one part of the model.
  EXPECT_EQ(world.get<Name>((*children)[0])->text, "Box.0");
  EXPECT_EQ(world.get<Name>((*children)[1])->text, "Box.1");
  const auto* lid_bounds = world.get<render::Aabb>((*children)[1]);
  ASSERT_TRUE(lid_bounds);
  // The second box has bounds of its own, centred at y = 0.75 and 0.5 wide, rather than bounds
  // shared by the whole mesh.
  EXPECT_NEAR(lid_bounds->center.y, 0.75f, 1e-6f);
  EXPECT_NEAR(lid_bounds->half_extents.x, 0.25f, 1e-6f);

  const auto& materials = world.resource<asset::Assets<render::Material>>();
  const auto* glow = materials.get(world.get<render::MeshMaterial3d>((*children)[1])->material);
  ASSERT_TRUE(glow);
  EXPECT_EQ(glow->standard.alpha_mode, render::AlphaMode::Blend);
  EXPECT_EQ(glow->standard.cull_mode, render::CullMode::None);
  EXPECT_EQ(glow->standard.emissive, glm::vec3(1.0f, 0.5f, 0.0f));

  // Animated nodes get a player on their top-level node.
  EXPECT_TRUE(world.has<AnimationPlayer>(armature));
  EXPECT_TRUE(world.has<AnimationPlayer>(marker));
  // Arm is animated but gets no player: it lies below Armature, whose player reaches it by name
  // path.
  EXPECT_FALSE(world.has<AnimationPlayer>(arm));
}

TEST(Scene, InstancesShareMeshesAndMaterials) {
  World world;
  Entity a = world.spawn(Transform{});
  Entity b = world.spawn(Transform{});
  ASSERT_TRUE(spawn_gltf_scene(world, fixture_scene(), a));
  ASSERT_TRUE(spawn_gltf_scene(world, fixture_scene(), b));
  Entity box_a = find_named(world, a, "Box.0");
  Entity box_b = find_named(world, b, "Box.0");
  EXPECT_NE(box_a, box_b);
  EXPECT_EQ(world.get<render::Mesh3d>(box_a)->mesh, world.get<render::Mesh3d>(box_b)->mesh);
  EXPECT_EQ(world.get<render::MeshMaterial3d>(box_a)->material, world.get<render::MeshMaterial3d>(box_b)->material);
  // Two primitives give two meshes. A second spawn that did not share them would make it four.
  EXPECT_EQ(world.resource<asset::Assets<render::Mesh>>().size(), 2u);
}

TEST(Scene, HookRunsOncePerSpawnedEntityAndItsCommandsApplyAfterwards) {
  World world;
  Entity root = world.spawn(Transform{});
  std::vector<std::string> seen;
  SceneHook hook{[&](SceneHookContext& ctx) {
    // The root is passed along as context and is not visited itself, which is why it is absent
    // from the list checked below.
    EXPECT_EQ(ctx.root, root);
    const Name* name = ctx.world.get<Name>(ctx.entity);
    seen.push_back(name ? name->text : "?");
    // Every entity of the scene exists before the first call.
    EXPECT_NE(find_named(ctx.world, root, "Marker"), Entity::placeholder());
    // Changes go through the command queue, so they take effect after the calls and not while the
    // scene is being walked.
    if (name && name->text == "Box.0") ctx.commands.entity(ctx.entity).insert(render::NotShadowCaster{});
    if (name && name->text == "Marker") ctx.commands.entity(ctx.entity).insert(Visibility(Visibility::Hidden));
  }};
  ASSERT_TRUE(spawn_gltf_scene(world, fixture_scene(), root, &hook));
  // Depth first, parents before children: both boxes come before Marker, the second top-level
  // node.
  EXPECT_EQ(seen, (std::vector<std::string>{"Armature", "Arm", "Box.0", "Box.1", "Marker"}));
  EXPECT_TRUE(world.has<render::NotShadowCaster>(find_named(world, root, "Box.0")));
  EXPECT_EQ(*world.get<Visibility>(find_named(world, root, "Marker")), Visibility(Visibility::Hidden));
}

TEST(Scene, SpawnScenesWaitsForTheAssetAndReportsFailures) {
  World world;
  auto& scenes = world.init_resource<asset::Assets<asset::GltfScene>>();
  // A reserved handle has an id but no asset yet, so its root has to wait, which is not an error.
  auto good = scenes.reserve_handle();
  // The document has no scene 7, nor the scene 8 used below, so these two handles have assets that
  // load but cannot be spawned.
  auto bad = scenes.add(asset::GltfScene{testing::fixture_document(), 7, "Missing"});
  // A document's names may be as long as its sender likes: the log shows the start and the length.
  auto long_named = scenes.add(asset::GltfScene{testing::fixture_document(), 8, std::string(3000, 'S')});
  Entity waiting = world.spawn(SceneRoot{good});
  Entity broken = world.spawn(SceneRoot{bad});
  Entity broken_long = world.spawn(SceneRoot{long_named});
  int hook_calls = 0;
  world.insert(waiting, SceneHook{[&](SceneHookContext&) { ++hook_calls; }});

  ::testing::internal::CaptureStderr();
  // One pass handles all three roots: a failing one neither stops the pass nor marks the waiting
  // one as failed.
  spawn_scenes(world);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(world.has<SceneInstanceReady>(waiting));
  EXPECT_TRUE(world.has<SceneSpawnError>(broken));
  EXPECT_FALSE(world.has<SceneInstanceReady>(broken));
  EXPECT_TRUE(world.has<SceneSpawnError>(broken_long));
  EXPECT_NE(log.find("cannot spawn glTF scene \"Missing\": "), std::string::npos) << log;
  EXPECT_NE(log.find("cannot spawn glTF scene \"" + std::string(200, 'S') + "... (3000 bytes)\": "), std::string::npos)
      << log.substr(0, 1000);
  // A run of 201 letters anywhere in the log would mean that some message printed more than the
  // first 200 characters of the name.
  EXPECT_EQ(log.find(std::string(201, 'S')), std::string::npos) << log.substr(0, 1000);

  world.resource_mut<asset::Assets<asset::GltfScene>>().insert(good.id(), fixture_scene());
  spawn_scenes(world);
  // The second call must do nothing. If it spawned the scene again, the hook would have run ten
  // times instead of five.
  spawn_scenes(world);
  EXPECT_TRUE(world.has<SceneInstanceReady>(waiting));
  EXPECT_EQ(hook_calls, 5);
}

// The model drawn through the world: an animated glTF box at a known point of its clip.
TEST(Scene, AnimatedModelRendersAtAKnownTime) {
  auto& gpu = render::testing::Gpu::get();
  ASSERT_TRUE(gpu.renderer) << gpu.error;
  World world;
  Entity root = world.spawn(Transform{});
  ASSERT_TRUE(spawn_gltf_scene(world, fixture_scene(), root));

  // No plugin converts the animation here, so the clip and the graph are built and stored by hand.
  auto& clips = world.init_resource<asset::Assets<AnimationClip>>();
  auto swing = clip_from_gltf(asset::GltfAnimation{testing::fixture_document(), 0, "swing"});
  ASSERT_TRUE(swing);
  auto clip = clips.add(std::move(*swing));
  AnimationGraph graph;
  AnimationNodeIndex node = graph.add_clip(clip, 1.0f);
  auto graph_handle = world.init_resource<asset::Assets<AnimationGraph>>().add(std::move(graph));
  Entity armature = find_named(world, root, "Armature");
  // The graph has to be on the player's entity before the clocks advance, since the played node is
  // an index into it.
  world.insert(armature, AnimationGraphHandle{graph_handle});
  world.get_mut<AnimationPlayer>(armature)->play(node);
  advance_animations(world, 0.0f);
  advance_animations(world, 1.5f);  // halfway up the second segment, turned by 67.5 degrees
  // Until this call only the clocks have moved; the arm's Transform still holds the pose it was
  // spawned with.
  animate_targets(world);

  render::Camera3d camera;
  // Sampling, clear colour, camera and light are all fixed, because the picture is compared with a
  // stored reference and a change to one of them may need a new one.
  camera.msaa_samples = 1;
  camera.clear_color = {0.05f, 0.05f, 0.08f, 1.0f};
  world.spawn(camera, Transform::from_xyz(0.0f, 1.0f, 4.0f).looking_at(glm::vec3(0.5f, 0.3f, 0.0f), glm::vec3(0, 1, 0)));
  render::DirectionalLight sun;
  sun.illuminance = 3000.0f;
  sun.shadows_enabled = true;
  world.spawn(sun, Transform{}.looking_at(glm::vec3(-0.3f, -1.0f, -0.6f), glm::vec3(0, 1, 0)));
  // The mesh and material stores already exist because spawning the scene created them, so they
  // are fetched here and not initialised.
  auto floor_mesh = world.resource_mut<asset::Assets<render::Mesh>>().add(render::plane({3.0f, 3.0f}));
  render::Material floor_material;
  floor_material.standard.base_color = {0.7f, 0.7f, 0.7f, 1.0f};
  auto floor_handle = world.resource_mut<asset::Assets<render::Material>>().add(floor_material);
  // The floor lies below the model so that the sun's shadow has something to fall on.
  world.spawn(render::Mesh3d{floor_mesh}, render::MeshMaterial3d{floor_handle}, Transform::from_xyz(0.0f, -0.6f, 0.0f));

  auto renderer = render::WorldRenderer::create();
  ASSERT_TRUE(renderer) << renderer.error().message;
  auto image = renderer->render_to_image(world, render::testing::shot_width, render::testing::shot_height, 0.0f);
  ASSERT_TRUE(image) << image.error().message;
  render::testing::expect_matches_reference(*image, "gltf_animated", "tests/engine/scene");
}

}  // namespace
}  // namespace engine::scene
