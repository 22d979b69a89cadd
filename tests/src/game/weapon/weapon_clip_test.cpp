// The reload system inside a headless app in play, stepped with a fixed frame length.

#include <gtest/gtest.h>

#include "engine/reflect/reflection.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/plugin.hpp"
#include "weapon_fixture.hpp"

namespace {

using namespace weapon_test;
using namespace engine;
namespace st = quorvex::game::state;

// Only queues the value in `NextState`; the switch is made during a later `app.update()`, so
// callers step the app after each request.
template <class S>
void request(App& app, S value) {
  app.world().resource_mut<NextState<S>>().set(value);
}

// Walks to play one transition per update: in game first, then Countdown, then Play. A second
// `GamePhase` request before the update would overwrite the first.
App playing(Duration frame) {
  App app;
  st::add_states(app);
  app.insert_resource(TimeUpdateStrategy::manual(frame));
  // Half-second frames are longer than the stall the frame clock lets through by default.
  app.world().resource_mut<Time<Virtual>>().set_max_delta(Duration::from_secs(1));
  quorvex::game::weapon::build(app);
  app.update();
  request(app, st::AppState::InGame(false, false));
  app.update();
  request(app, st::GamePhase::Countdown);
  app.update();
  request(app, st::GamePhase::Play);
  app.update();
  return app;
}

TEST(WeaponClip, ReloadRefillsOnTheFrameThatFinishesIt) {
  App app = playing(Duration::from_millis(500));
  auto config = rifle();
  config.clip = wc::ClipConfig{.size = 6, .reload_time = 2.0, .refresh_on_kill = true};
  const Entity player = app.world().spawn(Loadout(config));
  // Looks the weapon up afresh on each call, so no reference is held across `app.update()`.
  auto weapon = [&]() -> WeaponState& { return app.world().get_mut<Loadout>(player)->current_mut(); };
  weapon().remaining = 0;
  weapon().start_reload();

  // At 500 ms a frame the 2.0 s reload takes four updates: three leave the clip at 0, the fourth
  // fills it to 6.
  for (int tick = 1; tick <= 3; ++tick) {
    app.update();
    EXPECT_EQ(weapon().remaining, 0u) << tick;
  }
  app.update();
  EXPECT_EQ(weapon().remaining, 6u);
  EXPECT_TRUE(weapon().reload.finished());
  // Later frames leave a finished timer and the clip alone.
  weapon().remaining = 2;
  app.update();
  EXPECT_EQ(weapon().remaining, 2u);

  // A kill refills during the reload; its end fills the clip again.
  weapon().remaining = 0;
  weapon().start_reload();
  app.update();
  weapon().refresh_on_kill();
  // The kill has set `remaining` to 6, so this leaves 2; without that refill the unsigned count
  // would wrap below zero.
  weapon().remaining -= 4;
  for (int tick = 0; tick < 3; ++tick) app.update();
  EXPECT_EQ(weapon().remaining, 6u);
}

TEST(WeaponClip, OnlyRunsInPlay) {
  App app = playing(Duration::from_millis(500));
  auto config = rifle();
  config.clip = wc::ClipConfig{.size = 6, .reload_time = 1.0};
  const Entity player = app.world().spawn(Loadout(config));
  auto weapon = [&]() -> WeaponState& { return app.world().get_mut<Loadout>(player)->current_mut(); };
  weapon().remaining = 0;
  weapon().start_reload();
  request(app, st::AppState::InGame(true, false));
  app.update();
  // Read after the update that takes the pause, so time counted up to then does not matter.
  const Duration paused_at = weapon().reload.elapsed();
  for (int i = 0; i < 4; ++i) app.update();
  EXPECT_EQ(weapon().reload.elapsed(), paused_at);
  EXPECT_EQ(weapon().remaining, 0u);
  request(app, st::AppState::InGame(false, false));
  // Two running frames cover the 1.0 s reload; the third leaves room for the frame that resumes
  // play.
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(weapon().remaining, 6u);
}

TEST(WeaponPlugin, RegistersTheEventAndTheLoadoutReflection) {
  App app = playing(Duration::from_millis(10));
  EXPECT_NE(app.world().get_resource<engine::reflect::TypeRegistry>()->get<Loadout>(), nullptr);
  // No expectation follows: the test just has to get through sending the event.
  app.world().send_event(ClipEmpty{});
}

}  // namespace
