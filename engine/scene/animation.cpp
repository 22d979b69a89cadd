/*
 * Plays glTF animations on entity hierarchies. Loaded animations are converted into clips, whose
 * curves name their target by a path of node names below the player's entity. On each update the
 * players' seek times are advanced first; then the started animations are sampled, blended by
 * weight per target and property, and written to the Transforms. Both steps find a clip through
 * the player's graph and pass over what has not loaded. The systems run as a chain before
 * transforms are propagated, so a new pose counts in the same frame.
 */
#include "engine/scene/animation.hpp"

#include "engine/app/app.hpp"
#include "engine/app/transform_plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/scene/gltf_access.hpp"
#include "engine/time/time.hpp"

#include <glm/gtc/quaternion.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>

namespace engine::scene {

namespace {

// glm's constructor takes w first, while the vectors here keep it last, as glTF does. Going
// through these two helpers keeps the order right.
glm::quat to_quat(glm::vec4 v) { return glm::quat(v.w, v.x, v.y, v.z); }
glm::vec4 from_quat(glm::quat q) { return {q.x, q.y, q.z, q.w}; }

// Ends every part with a separator, so that {"ab", "c"} and {"a", "bc"} give different keys. An
// empty path gives an empty key, which stands for the player's own entity.
std::string path_key(const std::vector<std::string>& path) {
  std::string key;
  for (const auto& part : path) {
    key += part;
    key += '\x1f';
  }
  return key;
}

}  // namespace

// Holds the first value before the first key and the last one after the last key, and interpolates
// in between. A curve without keys gives zeros.
glm::vec4 AnimationCurve::sample(float time) const {
  if (times.empty()) return glm::vec4(0.0f);
  const bool cubic = interpolation == Interpolation::CubicSpline;
  // A cubic curve stores three entries per key: incoming tangent, value, outgoing tangent. The
  // value of key 2 is therefore at index 7.
  auto value = [&](std::size_t key) { return cubic ? values[key * 3 + 1] : values[key]; };
  if (time <= times.front()) return value(0);
  if (time >= times.back()) return value(times.size() - 1);
  // Finds the first key later than `time`. The two returns above ensure that there is one and that
  // it is not the first, so `prev` is valid too. With keys at 0, 1 and 2 and a time of 1.5, `next`
  // is 2, `prev` is 1 and `t` is 0.5.
  std::size_t next = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
  std::size_t prev = next - 1;
  float span = times[next] - times[prev];
  float t = span > 0.0f ? (time - times[prev]) / span : 0.0f;
  switch (interpolation) {
    case Interpolation::Step: return value(prev);
    case Interpolation::Linear:
      // Rotations turn along the arc between the two keys; mixing their components would change
      // the length and the pace of the turn.
      if (property == AnimatedProperty::Rotation)
        return from_quat(glm::slerp(to_quat(values[prev]), to_quat(values[next]), t));
      return glm::mix(values[prev], values[next], t);
    case Interpolation::CubicSpline: {
      float t2 = t * t, t3 = t2 * t;
      // The tangents are given per second, so they are scaled by the seconds between the two keys
      // before the Hermite weights apply.
      glm::vec4 p0 = values[prev * 3 + 1], m0 = values[prev * 3 + 2] * span;
      glm::vec4 p1 = values[next * 3 + 1], m1 = values[next * 3] * span;
      // Halfway, at t = 0.5, the weights are 0.5 for each value, 0.125 for the tangent leaving
      // `p0` and -0.125 for the one arriving at `p1`.
      glm::vec4 v = (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * m1;
      // The sum is made per component and is generally not of unit length, which a rotation needs.
      if (property == AnimatedProperty::Rotation) v = from_quat(glm::normalize(to_quat(v)));
      return v;
    }
  }
  return value(prev);
}

// Builds one curve per channel, morph weights aside. The first channel that cannot be read fails
// the whole clip, so a clip is never half converted.
std::expected<AnimationClip, Error> clip_from_gltf(const asset::GltfAnimation& animation) {
  if (!animation.document) return std::unexpected(Error{"animation has no document"});
  const tinygltf::Model& model = *animation.document;
  if (animation.index < 0 || animation.index >= static_cast<int>(model.animations.size()))
    return std::unexpected(Error{"animation " + std::to_string(animation.index) + " does not exist"});
  const auto& ga = model.animations[static_cast<std::size_t>(animation.index)];
  auto parents = node_parents(model);
  AnimationClip clip;
  clip.name = ga.name;
  for (const auto& channel : ga.channels) {
    if (channel.target_path == "weights") continue;  // morph targets are not drawn
    if (channel.sampler < 0 || channel.sampler >= static_cast<int>(ga.samplers.size()))
      return std::unexpected(Error{"channel names a missing sampler"});
    int top = top_level_node(parents, channel.target_node);
    if (top < 0) return std::unexpected(Error{"channel targets a missing node"});
    AnimationCurve curve;
    // Walks from the target up to its top-level node, which is itself left out, and then reverses
    // the names. A channel on the top-level node gets an empty path and so moves the player's own
    // entity.
    for (int n = channel.target_node; n != top; n = parents[static_cast<std::size_t>(n)]) {
      const auto& name = model.nodes[static_cast<std::size_t>(n)].name;
      // `find_by_path` compares these texts with the entities' Name, so an unnamed node must be
      // called the same here as on its entity, such as "Node5" for node 5.
      curve.target_path.push_back(name.empty() ? "Node" + std::to_string(n) : name);
    }
    std::reverse(curve.target_path.begin(), curve.target_path.end());
    int components = 3;
    if (channel.target_path == "translation") curve.property = AnimatedProperty::Translation;
    else if (channel.target_path == "scale") curve.property = AnimatedProperty::Scale;
    else if (channel.target_path == "rotation") {
      curve.property = AnimatedProperty::Rotation;
      components = 4;
    } else {
      return std::unexpected(Error{"unknown animated property \"" + log::shown_text(channel.target_path) + "\""});
    }
    const auto& sampler = ga.samplers[static_cast<std::size_t>(channel.sampler)];
    // Any other text leaves the interpolation that a new curve starts with.
    if (sampler.interpolation == "STEP") curve.interpolation = Interpolation::Step;
    else if (sampler.interpolation == "CUBICSPLINE") curve.interpolation = Interpolation::CubicSpline;
    auto times = read_floats(model, sampler.input, 1);
    if (!times) return std::unexpected(Error{"keyframe times: " + times.error().message});
    auto values = read_floats(model, sampler.output, components);
    if (!values) return std::unexpected(Error{"keyframe values: " + values.error().message});
    curve.times = std::move(*times);
    // Sampling searches the times, which only works on ordered numbers.
    if (!std::all_of(curve.times.begin(), curve.times.end(), [](float t) { return std::isfinite(t); }))
      return std::unexpected(Error{"keyframe times are not all finite numbers"});
    if (!std::is_sorted(curve.times.begin(), curve.times.end()))
      return std::unexpected(Error{"keyframe times are not in order"});
    std::size_t per_key = curve.interpolation == Interpolation::CubicSpline ? 3 : 1;
    std::size_t count = values->size() / static_cast<std::size_t>(components);
    // For example, 4 cubic rotation keys need 48 floats: 12 values of 4 components, 3 for each
    // key. `sample` indexes the values by key without a check, so a mismatch has to be refused
    // here.
    if (count != curve.times.size() * per_key)
      return std::unexpected(Error{"keyframe values do not match the keyframe times"});
    for (std::size_t i = 0; i < count; ++i) {
      const float* v = values->data() + i * static_cast<std::size_t>(components);
      curve.values.emplace_back(v[0], v[1], v[2], components == 4 ? v[3] : 0.0f);
    }
    // The clip lasts as long as its longest curve; shorter ones hold their last value until then.
    if (!curve.times.empty()) clip.duration = std::max(clip.duration, curve.times.back());
    clip.curves.push_back(std::move(curve));
  }
  return clip;
}

// Only clears progress. The seek time is set by the next `update`, which knows the duration;
// speed, weight and pause stay as they are.
ActiveAnimation& ActiveAnimation::replay() {
  finished_ = false;
  completions_ = 0;
  started_ = false;
  return *this;
}

// Moves the seek time and settles what happens at the end. The start is set even while paused, so
// a paused animation still counts as started and shows its first pose.
void ActiveAnimation::update(float delta, float duration) {
  if (!started_) {
    // A fresh or replayed animation starts at the end it runs away from.
    seek_time_ = speed_ < 0.0f ? duration : 0.0f;
    started_ = true;
  }
  if (paused_ || finished_) return;
  seek_time_ += delta * speed_;
  // The end depends on the direction: the duration when running forwards, zero when running
  // backwards. A speed of 0 counts as forwards.
  bool past_end = speed_ >= 0.0f ? seek_time_ >= duration : seek_time_ <= 0.0f;
  if (!past_end) return;
  ++completions_;
  // A clip without length finishes even when it repeats, since there is no remainder by zero.
  if (repeat_ && duration > 0.0f) {
    // Keeps the overshoot so that loops stay in time: with a duration of 2, 2.5 becomes 0.5, and
    // -0.5 when running backwards becomes 1.5.
    seek_time_ = std::fmod(seek_time_, duration);
    if (seek_time_ < 0.0f) seek_time_ += duration;
  } else {
    seek_time_ = std::clamp(seek_time_, 0.0f, duration);
    finished_ = true;
  }
}

// Adds the animation if the player lacks it; one already there goes on from where it is. `start`
// resets it instead, settings included.
ActiveAnimation& AnimationPlayer::play(AnimationNodeIndex node) { return active_[node]; }

ActiveAnimation& AnimationPlayer::start(AnimationNodeIndex node) {
  ActiveAnimation& animation = active_[node];
  animation = ActiveAnimation{};
  return animation;
}

const ActiveAnimation* AnimationPlayer::animation(AnimationNodeIndex node) const {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

ActiveAnimation* AnimationPlayer::animation_mut(AnimationNodeIndex node) {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

// Also true for a player without any animations.
bool AnimationPlayer::all_finished() const {
  return std::all_of(active_.begin(), active_.end(), [](const auto& a) { return a.second.is_finished(); });
}

namespace {

// Gives null for a node outside the graph, a node without a clip and a clip not loaded yet, which
// callers treat alike by passing over the node.
const AnimationClip* clip_of(World& world, const AnimationGraph& graph, AnimationNodeIndex node) {
  if (node >= graph.nodes.size() || !graph.nodes[node].clip.is_valid()) return nullptr;
  const auto* clips = world.get_resource<asset::Assets<AnimationClip>>();
  return clips ? clips->get(graph.nodes[node].clip) : nullptr;
}

// Goes down one level of children per name and takes the first child that matches. An empty path
// gives `from` itself, and a missing step gives the placeholder.
Entity find_by_path(World& world, Entity from, const std::vector<std::string>& path) {
  Entity at = from;
  for (const auto& name : path) {
    const Children* children = world.get<Children>(at);
    if (!children) return Entity::placeholder();
    Entity found = Entity::placeholder();
    for (Entity child : *children) {
      const Name* n = world.get<Name>(child);
      if (n && n->text == name) {
        found = child;
        break;
      }
    }
    if (found == Entity::placeholder()) return found;
    at = found;
  }
  return at;
}

}  // namespace

void advance_animations(World& world, float delta) {
  const auto* graphs = world.get_resource<asset::Assets<AnimationGraph>>();
  for (auto [player, graph_handle] : world.query<AnimationPlayer&, const AnimationGraphHandle&>()) {
    const AnimationGraph* graph = graphs ? graphs->get(graph_handle.graph) : nullptr;
    if (!graph) continue;
    for (auto& [node, animation] : player.active_) {
      const AnimationClip* clip = clip_of(world, *graph, node);
      // Time stands still until the clip has loaded, as the duration is needed to find the start
      // and the end.
      if (clip) animation.update(delta, clip->duration);
    }
  }
}

void animate_targets(World& world) {
  const auto* graphs = world.get_resource<asset::Assets<AnimationGraph>>();
  if (!graphs) return;
  // The weighted sum for one property of one entity, with the first value sampled as the reference
  // for quaternion signs.
  struct Blend {
    glm::vec4 sum{0.0f};
    float weight = 0.0f;
    glm::vec4 first{0.0f};
  };
  // Players are listed first so that the world can be searched and written outside the query. The
  // pointers stay good because nothing below adds or removes entities or components.
  std::vector<std::pair<Entity, AnimationPlayer*>> players;
  for (auto [e, player, graph] : world.query<Entity, AnimationPlayer&, const AnimationGraphHandle&>())
    players.emplace_back(e, &player);
  for (auto [e, player] : players) {
    const AnimationGraph* graph = graphs->get(world.get<AnimationGraphHandle>(e)->graph);
    if (!graph) continue;
    // Made anew for each player, so weights are balanced within a player only. If two players move
    // the same property of an entity, the one handled later wins.
    std::map<std::pair<Entity, AnimatedProperty>, Blend> blends;
    for (const auto& [node, animation] : player->active_) {
      const AnimationClip* clip = clip_of(world, *graph, node);
      // An animation not yet advanced has no seek time to sample, so `advance_animations` must run
      // first.
      if (!clip || !animation.started_) continue;
      float weight = animation.weight() * graph->nodes[node].weight;
      // Skipping these keeps the weight of every blend above zero, which the division below relies
      // on.
      if (weight <= 0.0f) continue;
      for (const auto& curve : clip->curves) {
        std::string key = path_key(curve.target_path);
        auto cached = player->targets_.find(key);
        // A remembered target is used only while its entity exists; otherwise the path is searched
        // again. A target not found is not remembered, so it is picked up once it has been
        // spawned.
        Entity target = cached != player->targets_.end() && world.contains(cached->second)
                            ? cached->second
                            : find_by_path(world, e, curve.target_path);
        if (target == Entity::placeholder()) continue;
        player->targets_[key] = target;
        glm::vec4 v = curve.sample(animation.seek_time());
        Blend& blend = blends[{target, curve.property}];
        // A weight of zero means that nothing has been added yet, since only positive weights are.
        if (blend.weight == 0.0f) blend.first = v;
        // Quaternions q and -q are one rotation; align signs so the weighted sum does not cancel.
        if (curve.property == AnimatedProperty::Rotation && glm::dot(v, blend.first) < 0.0f) v = -v;
        blend.sum += v * weight;
        blend.weight += weight;
      }
    }
    for (const auto& [key, blend] : blends) {
      Transform* transform = world.get_mut<Transform>(key.first);
      if (!transform) continue;
      // Dividing by the total makes the weights relative: values 0 and 4 with weights 1 and 3 give
      // 3, and a single animation shows in full whatever its weight.
      glm::vec4 v = blend.sum / blend.weight;
      switch (key.second) {
        case AnimatedProperty::Translation: transform->translation = glm::vec3(v); break;
        case AnimatedProperty::Scale: transform->scale = glm::vec3(v); break;
        case AnimatedProperty::Rotation: transform->rotation = glm::normalize(to_quat(v)); break;
      }
    }
  }
}

// A clip has the same index as the glTF animation it comes from, so the handle can be made before
// the conversion has run. A strong handle passes its reference on to the new one.
asset::Handle<AnimationClip> clip_handle(const asset::Handle<asset::GltfAnimation>& animation) {
  if (animation.is_strong()) return asset::Handle<AnimationClip>::strong(animation.strong_ref());
  return asset::Handle<AnimationClip>::weak(asset::AssetId<AnimationClip>{animation.id().index});
}

// Keeps the clip store in step with the loaded glTF animations, storing each clip under the index
// of its source as `clip_handle` expects.
void convert_gltf_animations(World& world) {
  auto* sources = world.get_resource_mut<asset::Assets<asset::GltfAnimation>>();
  if (!sources) return;
  auto& clips = world.init_resource<asset::Assets<AnimationClip>>();
  for (const auto& event : sources->take_events()) {
    asset::AssetId<AnimationClip> id{event.id.index};
    if (event.kind == asset::AssetEvent<asset::GltfAnimation>::Kind::Removed) {
      clips.remove(id);
      continue;
    }
    const asset::GltfAnimation* source = sources->get(event.id);
    if (!source) continue;
    auto clip = clip_from_gltf(*source);
    if (!clip) {
      QV_LOG_ERROR("glTF animation \"{}\" cannot be played: {}", source->name, clip.error().message);
      // A clip converted earlier under this index stays in place when the new one fails.
      continue;
    }
    clips.insert(id, std::move(*clip));
  }
}

namespace {

// Uses virtual time. Without that clock the delta is 0, and poses are still written.
void animate(World& world) {
  float delta = world.contains_resource<Time<Virtual>>() ? world.resource<Time<Virtual>>().delta_secs() : 0.0f;
  advance_animations(world, delta);
  animate_targets(world);
}

}  // namespace

void ScenePlugin::build(App& app) {
  app.init_resource<asset::Assets<asset::GltfScene>>();
  app.init_resource<asset::Assets<asset::GltfAnimation>>();
  app.init_resource<asset::Assets<AnimationClip>>();
  app.init_resource<asset::Assets<AnimationGraph>>();
  // Spawned and animated entities are placed and shown in the frame they change.
  ensure_transform_plugin(app);
  // Scenes come first so that new entities can be found by name, then clips so that they can play
  // at once, and propagation last so that it sees the animated Transforms.
  app.add_systems(PostUpdate,
                  group(spawn_scenes, convert_gltf_animations, animate).chain().before(propagate_transforms));
}

}  // namespace engine::scene
