#pragma once

// Animation clips (keyframed node transforms), animation graphs that name the clips a player can
// run, and the player component that runs them on an entity's descendants.

#include "engine/asset/handle.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/ecs/world.hpp"

namespace engine {
class App;
}
#include "engine/scene/scene.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::scene {

void advance_animations(World& world, float delta);
void animate_targets(World& world);

enum class AnimatedProperty : std::uint8_t { Translation, Rotation, Scale };
enum class Interpolation : std::uint8_t { Step, Linear, CubicSpline };

struct AnimationCurve {
  // Names from the player's entity down to the animated entity; empty: the player's entity.
  std::vector<std::string> target_path;
  AnimatedProperty property = AnimatedProperty::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;
  // One value per key (x, y, z[, w]); cubic splines hold in-tangent, value, out-tangent per key.
  std::vector<glm::vec4> values;

  // Holds the first value before the first key and the last after the last.
  glm::vec4 sample(float time) const;
};

struct AnimationClip {
  static constexpr const char* asset_type_name = "AnimationClip";
  std::string name;
  float duration = 0.0f;
  std::vector<AnimationCurve> curves;
};

// The clip of a glTF animation; target paths start below the animated nodes' top-level ancestor,
// which is where spawning puts the AnimationPlayer.
std::expected<AnimationClip, Error> clip_from_gltf(const asset::GltfAnimation& animation);

using AnimationNodeIndex = std::uint32_t;

struct AnimationGraphNode {
  asset::Handle<AnimationClip> clip;  // none for the root
  float weight = 1.0f;
};

struct AnimationGraph {
  static constexpr const char* asset_type_name = "AnimationGraph";
  static constexpr AnimationNodeIndex root = 0;
  std::vector<AnimationGraphNode> nodes{AnimationGraphNode{}};

  AnimationNodeIndex add_clip(asset::Handle<AnimationClip> clip, float weight) {
    nodes.push_back({std::move(clip), weight});
    return static_cast<AnimationNodeIndex>(nodes.size() - 1);
  }
};

// Beside an AnimationPlayer: the graph whose nodes the player's animations index.
struct AnimationGraphHandle {
  asset::Handle<AnimationGraph> graph;
};

class ActiveAnimation {
 public:
  float speed() const { return speed_; }
  // Negative speeds run the clip backwards, from its end towards its start.
  ActiveAnimation& set_speed(float speed) {
    speed_ = speed;
    return *this;
  }
  float weight() const { return weight_; }
  ActiveAnimation& set_weight(float weight) {
    weight_ = weight;
    return *this;
  }
  // Plays on after reaching the end, starting over.
  ActiveAnimation& repeat() {
    repeat_ = true;
    return *this;
  }
  bool is_repeating() const { return repeat_; }
  // Back to the start (the end for negative speeds) and not finished.
  ActiveAnimation& replay();
  ActiveAnimation& seek_to(float seconds) {
    seek_time_ = seconds;
    started_ = true;
    finished_ = false;
    return *this;
  }
  float seek_time() const { return seek_time_; }
  bool is_finished() const { return finished_; }
  bool is_paused() const { return paused_; }
  ActiveAnimation& pause() {
    paused_ = true;
    return *this;
  }
  ActiveAnimation& resume() {
    paused_ = false;
    return *this;
  }
  std::uint32_t completions() const { return completions_; }

  // Advances by `delta` seconds of real time on a clip of `duration` seconds.
  void update(float delta, float duration);

 private:
  friend class AnimationPlayer;
  friend void animate_targets(World& world);
  float speed_ = 1.0f;
  float weight_ = 1.0f;
  float seek_time_ = 0.0f;
  bool repeat_ = false;
  bool paused_ = false;
  bool finished_ = false;
  bool started_ = false;
  std::uint32_t completions_ = 0;
};

// Runs animations of the graph beside it on this entity and its descendants.
class AnimationPlayer {
 public:
  // Starts the node's animation unless it is active already; returns it either way.
  ActiveAnimation& play(AnimationNodeIndex node);
  // Starts the node's animation from the beginning.
  ActiveAnimation& start(AnimationNodeIndex node);
  void stop(AnimationNodeIndex node) { active_.erase(node); }
  void stop_all() { active_.clear(); }
  bool is_playing_animation(AnimationNodeIndex node) const { return active_.contains(node); }
  const ActiveAnimation* animation(AnimationNodeIndex node) const;
  ActiveAnimation* animation_mut(AnimationNodeIndex node);
  bool all_finished() const;
  const std::map<AnimationNodeIndex, ActiveAnimation>& playing_animations() const { return active_; }

 private:
  friend void advance_animations(World& world, float delta);
  friend void animate_targets(World& world);
  std::map<AnimationNodeIndex, ActiveAnimation> active_;
  std::unordered_map<std::string, Entity> targets_;
};

// The clip converted from a loaded glTF animation; it lives as long as the glTF animation's asset.
asset::Handle<AnimationClip> clip_handle(const asset::Handle<asset::GltfAnimation>& animation);
// Converts newly loaded or changed glTF animations into clips under the same asset index.
void convert_gltf_animations(World& world);

// Moves every player's animations on by `delta` seconds.
void advance_animations(World& world, float delta);
// Writes the sampled transforms of every playing animation into the targets' Transforms; where
// several animations move one property their values are blended by weight.
void animate_targets(World& world);

// Asset stores of scenes and animation, and in PostUpdate: scene spawning, glTF clip conversion,
// then animation by the frame clock.
struct ScenePlugin {
  void build(App& app);
};

}  // namespace engine::scene
