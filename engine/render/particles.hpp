#pragma once
// CPU particle effects: an effect asset says how many particles a burst emits, how each starts,
// how it moves and how it looks over its life; an entity with ParticleEffect3d emits it where it
// stands. Particles live in world space, are simulated only while their emitter is visible, and
// are drawn as one instanced draw per emitter.

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/particle_draw.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class App;
class World;
}  // namespace engine

namespace engine::render {

struct Particle {
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
  float age = 0.0f;
  float lifetime = 1.0f;
  glm::vec3 size{1.0f};
  float rotation = 0.0f;  // radians, in the camera plane
};

// Linear interpolation between keys (ratio of age to lifetime, value), holding the first and last
// key's value outside them. Keys are in ascending order.
template <class T>
struct Gradient {
  std::vector<std::pair<float, T>> keys;

  T sample(float t) const {
    if (keys.empty()) return T(1.0f);
    if (t <= keys.front().first) return keys.front().second;
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (t < keys[i].first) {
        const auto& [t0, v0] = keys[i - 1];
        const auto& [t1, v1] = keys[i];
        return v0 + (v1 - v0) * ((t - t0) / (t1 - t0));
      }
    }
    return keys.back().second;
  }
};

// Uniform numbers in [0, 1) for initialising particles.
class ParticleRandom {
 public:
  explicit ParticleRandom(std::uint64_t seed) : state_(seed) {}
  float next();
  glm::vec3 next3() {
    float x = next(), y = next();
    return {x, y, next()};
  }

 private:
  std::uint64_t state_;
};

// Named three-component values an effect reads, with their defaults in the effect.
class EffectProperties {
 public:
  void set(const std::string& name, glm::vec3 value);
  const glm::vec3* find(const std::string& name) const;

 private:
  std::vector<std::pair<std::string, glm::vec3>> values_;
};

// What an effect's modifiers see of its properties: the entity's value, else the default.
class PropertyReader {
 public:
  PropertyReader(const std::vector<std::pair<std::string, glm::vec3>>& defaults, const EffectProperties* values)
      : defaults_(defaults), values_(values) {}
  glm::vec3 get(const std::string& name) const;

 private:
  const std::vector<std::pair<std::string, glm::vec3>>& defaults_;
  const EffectProperties* values_;
};

struct ParticleEffect {
  static constexpr const char* asset_type_name = "ParticleEffect";
  std::string name;
  std::uint32_t capacity = 256;
  // Particles emitted at once when the spawner starts or restarts.
  std::uint32_t spawn_count = 1;
  std::vector<std::pair<std::string, glm::vec3>> properties;
  // Sets position (relative to the emitter), velocity, lifetime, size and rotation.
  std::function<void(Particle&, const PropertyReader&, ParticleRandom&)> init;
  glm::vec3 acceleration{0.0f};
  float linear_drag = 0.0f;
  // Runs every step after acceleration and drag, before the position moves by the velocity.
  std::function<void(Particle&, const PropertyReader&)> update;
  Gradient<glm::vec4> color;
  // Empty: each particle keeps its own size.
  Gradient<glm::vec3> size;
  ParticleOrientation orientation = ParticleOrientation::FaceCameraPlane;
  ParticleBlend blend = ParticleBlend::Blended;
  ParticleTextureUse texture_use = ParticleTextureUse::None;
};

// The burst state of an emitter: emits once at creation and again after every restart. Several
// restarts before the next simulation step give one burst.
struct EffectSpawner {
  bool pending = true;
  void restart() { pending = true; }
};

// The live particles of an emitter, in world space.
struct ParticleState {
  std::vector<Particle> particles;
  std::uint64_t seed = 0;
};

// The texture an effect samples, for effects that use one.
struct EffectMaterial {
  asset::Handle<asset::Image> image;
};

// An emitter of the effect at the entity's place.
struct ParticleEffect3d {
  asset::Handle<ParticleEffect> effect;
  static void required_components(RequiredComponents& r) {
    r.add<Transform>();
    r.add<Visibility>();
    r.add<EffectSpawner>();
    r.add<ParticleState>();
  }
};

// One simulation step of every visible emitter: age and retire particles, apply acceleration,
// drag and the effect's update, move them, then emit the bursts that are due at the emitter's
// current world position.
void simulate_particles(World& world, float delta_seconds);

// The live particles of every visible emitter as the renderer draws them.
std::vector<ParticleDraw> gather_particles(World& world,
                                           const std::function<TextureId(const asset::Handle<asset::Image>&)>& texture);

// The effect store and the simulation, each frame after transforms and visibility are propagated.
struct ParticlePlugin {
  void build(App& app);
};

}  // namespace engine::render
