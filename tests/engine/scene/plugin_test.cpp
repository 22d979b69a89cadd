/*
 * Runs the render and scene plugins in one App for a few frames of a manual clock and checks the
 * result in the world and in the pixels. The scene handle is reserved before its asset exists, so
 * the first frame has nothing to draw; inserting the asset makes the next frame spawn the scene
 * and call the hook. The hook attaches the animation graph, after which the test starts the clip
 * and counts frames.
 */
#include "scene_fixture.hpp"

#include "../render/render_fixture.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"

#include <epoxy/gl.h>

namespace engine::scene {
namespace {

// The two plugins together: a scene appears when its asset arrives, its animation runs on the frame
// clock and every frame is drawn into the surface.
TEST(Plugins, SpawnAnimateAndDrawEveryFrame) {
  // Comes before the GL calls, which need a current context.
  auto& gpu = render::testing::Gpu::get();
  ASSERT_TRUE(gpu.renderer) << gpu.error;
  GLuint color = 0, fbo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &color);
  glTextureStorage2D(color, 1, GL_RGBA8, 64, 36);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);

  App app;
  app.add_plugins(render::RenderPlugin{}, ScenePlugin{});
  app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(250)));
  app.insert_resource(render::RenderSurface{{fbo, 64, 36}});
  World& world = app.world();

  auto& scenes = world.resource_mut<asset::Assets<asset::GltfScene>>();
  auto scene = scenes.reserve_handle();
  auto& animations = world.resource_mut<asset::Assets<asset::GltfAnimation>>();
  auto swing = animations.add(asset::GltfAnimation{testing::fixture_document(), 0, "swing"});
  AnimationGraph graph;
  // No AnimationClip is built by hand here: the graph refers to the clip through a handle derived
  // from that of the glTF animation.
  auto node = graph.add_clip(clip_handle(swing), 1.0f);
  auto graph_handle = world.resource_mut<asset::Assets<AnimationGraph>>().add(graph);
  int hooked = 0;
  // The hook captures local variables by reference, so they have to live as long as the app may
  // call it.
  Entity root = world.spawn(SceneRoot{scene}, Transform{}, SceneHook{[&](SceneHookContext& ctx) {
                              ++hooked;
                              const Name* name = ctx.world.get<Name>(ctx.entity);
                              if (name && name->text == "Armature")
                                ctx.commands.entity(ctx.entity).insert(AnimationGraphHandle{graph_handle});
                            }});
  render::Camera3d camera;
  camera.msaa_samples = 1;
  camera.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
  world.spawn(camera, Transform::from_xyz(0.0f, 0.0f, 5.0f));

  app.update();
  EXPECT_FALSE(world.has<SceneInstanceReady>(root));
  EXPECT_EQ(world.resource<render::RenderStats>().last_frame.mesh_draw_calls, 0u);

  world.resource_mut<asset::Assets<asset::GltfScene>>().insert(scene.id(), testing::fixture_scene());
  app.update();
  ASSERT_TRUE(world.has<SceneInstanceReady>(root));
  // One call per spawned entity: Armature, Arm, Box.0, Box.1 and Marker.
  EXPECT_EQ(hooked, 5);
  EXPECT_GT(world.resource<render::RenderStats>().last_frame.mesh_draw_calls, 0u);

  Entity armature = testing::find_named(world, root, "Armature");
  Entity arm = testing::find_named(world, root, "Arm");
  // Playing starts after the spawning frame, so the two earlier updates add nothing to the clip's
  // time.
  world.get_mut<AnimationPlayer>(armature)->play(node);
  for (int i = 0; i < 3; ++i) app.update();
  // Three frames of 0.25 s since play: 0.75 s into the clip's first segment (x from -1 to 1).
  EXPECT_NEAR(world.get<Transform>(arm)->translation.x, -1.0f + 2.0f * 0.75f, 1e-4f);

  auto image = gpu.renderer->capture({fbo, 64, 36});
  ASSERT_TRUE(image);
  // The clear colour is black, so a red value above 40 in the first of the four bytes of a pixel
  // means something was drawn there.
  std::size_t lit = 0;
  for (std::size_t i = 0; i < image->data.size(); i += 4)
    if (static_cast<int>(image->data[i]) > 40) ++lit;
  EXPECT_GT(lit, 20u);  // the red box is on screen

  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &color);
}

}  // namespace
}  // namespace engine::scene
