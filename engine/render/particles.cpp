/*
 * Simulates particle bursts on the CPU and turns the survivors into draw lists. Each frame the
 * plugin's system steps the emitters, changing the particles held in their ParticleState;
 * gather_particles later reads that state without changing it and evaluates the colour and size
 * gradients. The effect asset supplies the behaviour through its init and update callbacks, which
 * read named values through PropertyReader. The step has to come after transform and visibility
 * propagation because it uses both results.
 */
#include "engine/render/particles.hpp"

#include "engine/app/app.hpp"
#include "engine/app/transform_plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"
#include "engine/time/time.hpp"

#include <algorithm>

namespace engine::render {

float ParticleRandom::next() {
  // splitmix64: fast, and a different stream for every seed.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 24 bits divided by 2^24 fit a float exactly, so the largest result is
  // 16777215/16777216 and rounding can't produce 1.
  return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

void EffectProperties::set(const std::string& name, glm::vec3 value) {
  for (auto& [n, v] : values_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  values_.emplace_back(name, value);
}

// The pointer goes into the vector's storage, so a later set() that adds a name may invalidate it.
const glm::vec3* EffectProperties::find(const std::string& name) const {
  for (const auto& [n, v] : values_)
    if (n == name) return &v;
  return nullptr;
}

// A name found neither on the entity nor among the defaults reads as zero.
glm::vec3 PropertyReader::get(const std::string& name) const {
  if (values_)
    if (const glm::vec3* v = values_->find(name)) return *v;
  for (const auto& [n, v] : defaults_)
    if (n == name) return v;
  return glm::vec3(0.0f);
}

namespace {

// An entity without InheritedVisibility counts as visible.
bool visible(const World& world, Entity e) {
  const InheritedVisibility* v = world.get<InheritedVisibility>(e);
  return !v || v->visible;
}

}  // namespace

void simulate_particles(World& world, float dt) {
  const auto* effects = world.get_resource<asset::Assets<ParticleEffect>>();
  if (!effects) return;
  for (auto [e, emitter, spawner, state, transform] :
       world.query<Entity, const ParticleEffect3d&, EffectSpawner&, ParticleState&, const GlobalTransform&>()) {
    // A hidden emitter is frozen: its particles don't age, and a pending burst waits until it is
    // seen again.
    if (!visible(world, e)) continue;
    const ParticleEffect* effect = effects->get(emitter.effect);
    if (!effect) continue;
    PropertyReader properties(effect->properties, world.get<EffectProperties>(e));
    auto& list = state.particles;
    for (Particle& p : list) p.age += dt;
    // Retiring comes before emission, so the places freed here are available to a burst in the
    // same step.
    std::erase_if(list, [](const Particle& p) { return p.age >= p.lifetime; });
    // Clamped so that a long step stops a particle instead of reversing it: drag 2 keeps 0.8 of
    // the velocity at dt 0.1, but would keep -0.2 at dt 0.6.
    const float keep = std::max(0.0f, 1.0f - effect->linear_drag * dt);
    for (Particle& p : list) {
      p.velocity += effect->acceleration * dt;
      p.velocity *= keep;
      if (effect->update) effect->update(p, properties);
      p.position += p.velocity * dt;
    }
    if (!spawner.pending) continue;
    spawner.pending = false;
    // Seeded by the emitter, so a world replays the same bursts whatever else the process did.
    if (state.seed == 0) state.seed = (e.to_bits() + 1) * 0x2545F4914F6CDD1Dull;
    ParticleRandom random(state.seed);
    // ParticleRandom works on its own copy, so the stored seed is advanced here to give the next
    // burst different numbers.
    state.seed = state.seed * 6364136223846793005ull + 1442695040888963407ull;
    // A burst is cut off at the capacity: with 250 of 256 alive, a burst of 10 adds 6 and the
    // other 4 are not emitted later.
    for (std::uint32_t i = 0; i < effect->spawn_count && list.size() < effect->capacity; ++i) {
      Particle p;
      if (effect->init) effect->init(p, properties, random);
      // Only the position goes through the emitter's matrix; velocity and size stay as init set
      // them. New particles first age and move in the next step.
      p.position = glm::vec3(transform.matrix * glm::vec4(p.position, 1.0f));
      list.push_back(p);
    }
  }
}

std::vector<ParticleDraw> gather_particles(World& world,
                                           const std::function<TextureId(const asset::Handle<asset::Image>&)>& texture) {
  std::vector<ParticleDraw> draws;
  const auto* effects = world.get_resource<asset::Assets<ParticleEffect>>();
  if (!effects) return draws;
  for (auto [e, emitter, state] : world.query<Entity, const ParticleEffect3d&, const ParticleState&>()) {
    if (state.particles.empty() || !visible(world, e)) continue;
    const ParticleEffect* effect = effects->get(emitter.effect);
    if (!effect) continue;
    ParticleDraw draw;
    draw.orientation = effect->orientation;
    draw.blend = effect->blend;
    draw.texture_use = effect->texture_use;
    if (effect->texture_use != ParticleTextureUse::None) {
      const auto* material = world.get<EffectMaterial>(e);
      draw.texture = material ? texture(material->image) : TextureId{};
      // Not drawn until its texture is there, rather than drawn as plain squares.
      if (!draw.texture) continue;
    }
    draw.particles.reserve(state.particles.size());
    for (const Particle& p : state.particles) {
      // A lifetime of zero or less samples the gradients at their end, which also avoids the
      // division.
      float t = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
      ParticleInstance instance;
      instance.position = p.position;
      instance.rotation = p.rotation;
      // The size gradient replaces the particle's own size, not scales it. An empty colour
      // gradient samples as opaque white.
      instance.size = effect->size.keys.empty() ? p.size : effect->size.sample(t);
      instance.color = effect->color.sample(t);
      instance.velocity = p.velocity;
      draw.particles.push_back(instance);
    }
    draws.push_back(std::move(draw));
  }
  return draws;
}

namespace {

void step_particles(World& world) {
  // Without a Time resource the step is zero long: nothing ages or moves, but due bursts are still
  // emitted.
  float dt = world.contains_resource<Time<>>() ? world.resource<Time<>>().delta_secs() : 0.0f;
  simulate_particles(world, dt);
}

}  // namespace

void ParticlePlugin::build(App& app) {
  app.init_resource<asset::Assets<ParticleEffect>>();
  ensure_transform_plugin(app);
  // Running earlier would place bursts with the previous matrices and test outdated visibility.
  app.add_systems(PostUpdate, system(step_particles).after(propagate_visibility).after(propagate_transforms));
}

}  // namespace engine::render
