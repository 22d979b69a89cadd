/*
 * Drives the particle simulation through a small world, checking when bursts are emitted, how
 * particles move and when they end. Each simulation test spawns an emitter, changes its components
 * between steps and reads the particle list back. A step refreshes transforms and visibility
 * before simulating, so those changes count in the same step. The gradient lookup is checked on
 * its own.
 */
#include <gtest/gtest.h>

#include "engine/asset/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/particles.hpp"

namespace engine::render {
namespace {

ParticleEffect burst(std::uint32_t count, float lifetime) {
  ParticleEffect e;
  e.spawn_count = count;
  e.properties = {{"push", glm::vec3(1.0f, 0.0f, 0.0f)}};
  // The starting velocity comes from the "push" property, so a test changes the motion by giving
  // another value, without a new init function.
  e.init = [lifetime](Particle& p, const PropertyReader& props, ParticleRandom&) {
    p.velocity = props.get("push");
    p.lifetime = lifetime;
  };
  return e;
}

struct Emitters {
  World world;
  // This reference points into the world, which therefore has to be declared, and so constructed,
  // first.
  asset::Assets<ParticleEffect>& effects = world.init_resource<asset::Assets<ParticleEffect>>();

  Entity spawn(ParticleEffect effect, glm::vec3 at = glm::vec3(0.0f)) {
    Entity e = world.spawn(ParticleEffect3d{effects.add(std::move(effect))}, Transform::from_translation(at));
    propagate_transforms(world);
    propagate_visibility(world);
    return e;
  }
  const std::vector<Particle>& particles(Entity e) { return world.get<ParticleState>(e)->particles; }
  void step(float dt) {
    propagate_transforms(world);
    propagate_visibility(world);
    simulate_particles(world, dt);
  }
};

}  // namespace

TEST(ParticleGradient, InterpolatesBetweenKeysAndHoldsOutside) {
  Gradient<float> g;
  g.keys = {{0.3f, 4.0f}, {0.5f, 2.0f}, {1.0f, 0.0f}};
  struct Case {
    float t, expected;
  };
  // 0.4 is halfway between the keys at 0.3 and 0.5, which gives 3; 0.75 is halfway between 0.5 and
  // 1.0, which gives 1.
  for (auto c : {Case{0.0f, 4.0f}, Case{0.3f, 4.0f}, Case{0.4f, 3.0f}, Case{0.75f, 1.0f}, Case{1.0f, 0.0f},
                 Case{2.0f, 0.0f}})
    EXPECT_NEAR(g.sample(c.t), c.expected, 1e-5f) << c.t;
}

TEST(ParticleSimulation, BurstsOncePerRestartInWorldSpaceAndRetiresByLifetime) {
  Emitters s;
  Entity e = s.spawn(burst(4, 0.45f), {2.0f, 0.0f, 0.0f});
  s.step(0.1f);
  ASSERT_EQ(s.particles(e).size(), 4u);  // emits when created
  EXPECT_EQ(s.particles(e)[0].position, glm::vec3(2.0f, 0.0f, 0.0f));

  // Two restarts before one step are one burst; the emitter moves, earlier particles do not.
  s.world.get_mut<EffectSpawner>(e)->restart();
  s.world.get_mut<EffectSpawner>(e)->restart();
  s.world.get_mut<Transform>(e)->translation = {0.0f, 5.0f, 0.0f};
  s.step(0.1f);
  ASSERT_EQ(s.particles(e).size(), 8u);
  // One unit per second for 0.1 s takes the first burst from 2.0 to 2.1, while the new burst still
  // sits exactly at the emitter.
  EXPECT_NEAR(s.particles(e)[0].position.x, 2.1f, 1e-5f);
  EXPECT_EQ(s.particles(e)[4].position, glm::vec3(0.0f, 5.0f, 0.0f));

  // The first burst reaches its lifetime first.
  for (int i = 0; i < 4; ++i) s.step(0.1f);
  // The first burst is now 0.5 s old and the second 0.4 s. The lifetime of 0.45 s lies between two
  // steps, so rounding cannot decide the result.
  EXPECT_EQ(s.particles(e).size(), 4u);
  s.step(0.1f);
  EXPECT_TRUE(s.particles(e).empty());
}

TEST(ParticleSimulation, CapacityCapsAndHiddenEmittersWait) {
  Emitters s;
  Entity e = s.spawn(burst(100, 10.0f));
  for (int i = 0; i < 3; ++i) {
    s.world.get_mut<EffectSpawner>(e)->restart();
    s.step(0.01f);
  }
  // Three bursts of 100 outlive the 0.03 s simulated here, so the count stops at the capacity that
  // holds when the effect sets none.
  EXPECT_EQ(s.particles(e).size(), 256u);

  Entity hidden = s.spawn(burst(3, 10.0f));
  s.world.insert(hidden, Visibility(Visibility::Hidden));
  s.step(0.5f);
  EXPECT_TRUE(s.particles(hidden).empty());
  s.world.insert(hidden, Visibility(Visibility::Inherited));
  s.step(0.5f);
  // The burst due at creation was held back while the emitter was hidden, not lost.
  EXPECT_EQ(s.particles(hidden).size(), 3u);
}

TEST(ParticleSimulation, AccelerationDragAndUpdateRunBeforeTheMove) {
  Emitters s;
  ParticleEffect effect = burst(1, 10.0f);
  effect.properties = {{"push", glm::vec3(0.0f)}, {"head", glm::vec3(0.0f)}};
  effect.acceleration = {0.0f, -10.0f, 0.0f};
  effect.linear_drag = 2.0f;
  Entity falling = s.spawn(effect);
  // A step of zero length emits the particle without moving it, so the next step alone accounts
  // for the numbers below.
  s.step(0.0f);
  s.step(0.1f);
  // v = (0 - 10 * 0.1) * (1 - 2 * 0.1) = -0.8, then x += v * dt.
  EXPECT_NEAR(s.particles(falling)[0].velocity.y, -0.8f, 1e-5f);
  EXPECT_NEAR(s.particles(falling)[0].position.y, -0.08f, 1e-5f);

  ParticleEffect follower = burst(1, 10.0f);
  follower.update = [](Particle& p, const PropertyReader& props) { p.position = props.get("head"); };
  follower.properties.push_back({"head", glm::vec3(0.0f)});
  Entity dot = s.spawn(follower);
  EffectProperties values;
  values.set("head", {3.0f, 4.0f, 5.0f});
  // With no push there is no velocity to carry the particle away from the head position that the
  // update sets. The head value given to this entity wins over the effect's own zero.
  values.set("push", glm::vec3(0.0f));
  s.world.insert(dot, values);
  s.step(0.0f);
  s.step(0.1f);
  EXPECT_EQ(s.particles(dot)[0].position, glm::vec3(3.0f, 4.0f, 5.0f));
}

}  // namespace engine::render
