/*
 * Checks animation at three levels: a curve sampled at a given time, the clock of one playing
 * animation, and the two systems that pose a world. The last level depends on order:
 * advance_animations moves the clocks, then animate_targets samples the curves at those times and
 * writes the Transforms of the named descendants. Expected positions come from the swing clip,
 * whose Arm track goes from (-1, 0, 0) through (1, 0, 0) at one second to (1, 1, 0) at two.
 */
#include "scene_fixture.hpp"

#include "engine/asset/assets.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/scene/animation.hpp"

#include <glm/gtc/quaternion.hpp>

namespace engine::scene {
namespace {

AnimationClip swing() {
  auto clip = clip_from_gltf(asset::GltfAnimation{testing::fixture_document(), 0, "swing"});
  // The fatal ASSERT form compiles only in functions returning void, so a helper that returns a
  // clip has to use EXPECT.
  EXPECT_TRUE(clip) << clip.error().message;
  return *clip;
}

TEST(AnimationClip, ReadsChannelsWithPathsBelowTheTopLevelNode) {
  AnimationClip clip = swing();
  EXPECT_EQ(clip.name, "swing");
  EXPECT_FLOAT_EQ(clip.duration, 2.0f);
  ASSERT_EQ(clip.curves.size(), 2u);
  EXPECT_EQ(clip.curves[0].target_path, (std::vector<std::string>{"Arm"}));
  auto pulse = clip_from_gltf(asset::GltfAnimation{testing::fixture_document(), 1, "pulse"});
  ASSERT_TRUE(pulse);
  EXPECT_TRUE(pulse->curves[0].target_path.empty());  // "Marker" is itself top level
  // An animation index the document does not have comes back as an error result.
  EXPECT_FALSE(clip_from_gltf(asset::GltfAnimation{testing::fixture_document(), 9, "none"}));
}

TEST(AnimationClip, SamplesEachInterpolation) {
  AnimationClip clip = swing();
  const auto& move = clip.curves[0];
  struct Case {
    float time;
    glm::vec3 expected;
  };
  // Times before the first key and after the last are held at the end values, so -1 reads like 0
  // and 5 reads like 2. The times between are linear: 1.5 is halfway from (1, 0, 0) to (1, 1, 0).
  for (auto [time, expected] : {Case{-1.0f, {-1, 0, 0}}, Case{0.0f, {-1, 0, 0}}, Case{0.5f, {0, 0, 0}},
                                Case{1.5f, {1, 0.5f, 0}}, Case{2.0f, {1, 1, 0}}, Case{5.0f, {1, 1, 0}}}) {
    glm::vec3 got(move.sample(time));
    EXPECT_NEAR(glm::distance(got, expected), 0.0f, 1e-5f) << "t=" << time;
  }
  glm::vec4 q = clip.curves[1].sample(1.0f);
  glm::quat half = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0));
  // The curve keeps a rotation as x, y, z, w while the glm constructor takes w first. A quaternion
  // and its negation are the same rotation, hence the absolute value of the dot product.
  EXPECT_NEAR(std::abs(glm::dot(glm::quat(q.w, q.x, q.y, q.z), half)), 1.0f, 1e-5f);

  auto pulse = clip_from_gltf(asset::GltfAnimation{testing::fixture_document(), 1, "pulse"});
  EXPECT_EQ(glm::vec3(pulse->curves[0].sample(0.49f)), glm::vec3(1.0f));
  // A step curve takes the new value exactly at its key, not just after it: 1 holds up to 0.49 and
  // 3 starts at 0.5.
  EXPECT_EQ(glm::vec3(pulse->curves[0].sample(0.5f)), glm::vec3(3.0f));

  AnimationCurve cubic;
  cubic.interpolation = Interpolation::CubicSpline;
  cubic.times = {0.0f, 1.0f};
  // (in-tangent, value, out-tangent) per key; zero tangents give a smoothstep.
  cubic.values = {glm::vec4(0), glm::vec4(0), glm::vec4(0), glm::vec4(0), glm::vec4(2), glm::vec4(0)};
  // With zero tangents the curve is 2 * (3t² - 2t³), which at 0.5 gives 2 * (0.75 - 0.25) = 1.
  EXPECT_NEAR(cubic.sample(0.5f).x, 1.0f, 1e-6f);
  EXPECT_NEAR(cubic.sample(0.25f).x, 2.0f * (3 * 0.0625f - 2 * 0.015625f), 1e-6f);
}

TEST(ActiveAnimation, PlaysReplaysSeeksAndRunsBackwards) {
  struct Step {
    const char* what;
    std::function<void(ActiveAnimation&)> act;
    float delta;
    float seek_time;
    bool finished;
  };
  // One animation runs through the whole table, so a row starts from the time, speed and pause
  // state the rows before it left. For example, "double speed" goes from the sought 1.0 to 1.0 + 2
  // * 0.25 = 1.5.
  ActiveAnimation a;
  const float duration = 2.0f;
  std::vector<Step> steps = {
      {"first update starts at 0", [](ActiveAnimation&) {}, 0.5f, 0.5f, false},
      {"runs on", [](ActiveAnimation&) {}, 1.0f, 1.5f, false},
      {"stops at the end", [](ActiveAnimation&) {}, 1.0f, 2.0f, true},
      {"finished stays put", [](ActiveAnimation&) {}, 1.0f, 2.0f, true},
      {"replay starts over", [](ActiveAnimation& x) { x.replay(); }, 0.25f, 0.25f, false},
      {"seek", [](ActiveAnimation& x) { x.seek_to(1.0f); }, 0.0f, 1.0f, false},
      {"double speed", [](ActiveAnimation& x) { x.set_speed(2.0f); }, 0.25f, 1.5f, false},
      {"negative speed runs back", [](ActiveAnimation& x) { x.set_speed(-1.0f); }, 1.0f, 0.5f, false},
      {"and finishes at the start", [](ActiveAnimation&) {}, 1.0f, 0.0f, true},
      {"replay backwards starts at the end", [](ActiveAnimation& x) { x.replay(); }, 0.5f, 1.5f, false},
      {"paused holds", [](ActiveAnimation& x) { x.pause(); }, 0.5f, 1.5f, false},
      {"repeat wraps", [](ActiveAnimation& x) { x.resume().set_speed(1.0f).repeat(); }, 1.0f, 0.5f, false},
  };
  for (auto& step : steps) {
    step.act(a);
    a.update(step.delta, duration);
    EXPECT_NEAR(a.seek_time(), step.seek_time, 1e-5f) << step.what;
    EXPECT_EQ(a.is_finished(), step.finished) << step.what;
  }
  // The table reaches an end three times: forwards, backwards and at the wrap. The one counted
  // here is the wrap, which comes after the last replay().
  EXPECT_EQ(a.completions(), 1u);
}

TEST(AnimationPlayer, DrivesNamedDescendantsAndBlendsByWeight) {
  World world;
  Entity root = world.spawn(Transform{});
  ASSERT_TRUE(spawn_gltf_scene(world, testing::fixture_scene(), root));
  Entity armature = testing::find_named(world, root, "Armature");
  Entity arm = testing::find_named(world, root, "Arm");

  auto& clips = world.init_resource<asset::Assets<AnimationClip>>();
  auto swing_handle = clips.add(swing());
  AnimationClip still;
  still.duration = 1.0f;
  AnimationCurve hold;
  hold.target_path = {"Arm"};
  // A single key makes a constant curve: this clip holds the arm at x = 3 whatever its time.
  hold.times = {0.0f};
  hold.values = {glm::vec4(3.0f, 0.0f, 0.0f, 0.0f)};
  still.curves.push_back(hold);
  auto still_handle = clips.add(still);
  AnimationGraph graph;
  auto swing_node = graph.add_clip(swing_handle, 1.0f);
  auto still_node = graph.add_clip(still_handle, 1.0f);
  // The graph handle goes on the entity that holds the player, and the clip paths are resolved
  // below that entity.
  world.insert(armature, AnimationGraphHandle{world.init_resource<asset::Assets<AnimationGraph>>().add(graph)});

  auto& player = *world.get_mut<AnimationPlayer>(armature);
  EXPECT_FALSE(player.is_playing_animation(swing_node));
  player.play(swing_node);
  EXPECT_TRUE(player.is_playing_animation(swing_node));
  advance_animations(world, 0.5f);
  animate_targets(world);
  EXPECT_NEAR(glm::distance(world.get<Transform>(arm)->translation, glm::vec3(0.0f)), 0.0f, 1e-5f);

  // Two animations on one property: the weighted mean.
  world.get_mut<AnimationPlayer>(armature)->play(still_node).set_weight(3.0f);
  // A zero step leaves the swing at 0.5 s, where its x is 0, so the blend is (0 * 1 + 3 * 3) / 4 =
  // 2.25.
  advance_animations(world, 0.0f);
  animate_targets(world);
  EXPECT_NEAR(world.get<Transform>(arm)->translation.x, (0.0f * 1 + 3.0f * 3) / 4, 1e-5f);

  world.get_mut<AnimationPlayer>(armature)->stop(still_node);
  // Five seconds overshoot the two-second clip. The finished animation still drives its target, so
  // the arm rests in the last pose.
  advance_animations(world, 5.0f);
  animate_targets(world);
  EXPECT_TRUE(world.get<AnimationPlayer>(armature)->all_finished());
  EXPECT_NEAR(glm::distance(world.get<Transform>(arm)->translation, glm::vec3(1, 1, 0)), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace engine::scene
