/*
 * Drives sights_controller frame by frame and checks how the zoom level and its flags answer to
 * the buttons, the clip and the last shot. Each frame moves the clock by 10 ms, writes the button
 * state and then runs the system, so the timings in the tests are counted in frames. No physics or
 * shooting runs here; tests write ammunition and shot time straight into the weapon state.
 */
#include <gtest/gtest.h>

#include "player_sim.hpp"

namespace quorvex::game::player::test {
namespace {

namespace gw = gc::weapon;

// The sights at 100 frames per second.
struct Sights {
    engine::World world;
    engine::Entity player;

    explicit Sights(gw::WeaponConfigAds ads, std::optional<gw::ClipConfig> clip = {}, double fire_rate = 600) {
        gc::GameSettings drill;
        drill.weapon.ads = ads;
        drill.weapon.clip = clip;
        drill.weapon.fire_rate = fire_rate;
        world.init_resource<engine::Time<>>();
        world.init_resource<input::ActionState>();
        player = world.spawn(spawn_player({}, drill, {0, 0, 0}));
    }
    // One frame with the Zoom button held (or not) and, optionally, pressed in it.
    void frame(bool held, bool pressed = false, bool switch_pressed = false) {
        world.resource_mut<engine::Time<>>().advance_by(engine::Duration::from_millis(10));
        auto& actions = world.resource_mut<input::ActionState>();
        // A press also counts as held for its frame, so frame(false, true) is a tap, while
        // frames() holds the button without ever reporting a press.
        actions.set(input::Action::Zoom, held || pressed, pressed);
        actions.set(input::Action::ZoomSwitch, switch_pressed, switch_pressed);
        world.increment_change_tick();
        sights_controller(world);
    }
    void frames(int n, bool held) {
        for (int i = 0; i < n; ++i) frame(held);
    }
    const ZoomState& zoom() { return world.get<Player>(player)->zoom; }
    weapon::WeaponState& weapon() { return world.get_mut<weapon::Loadout>(player)->weapons[0]; }
};

gw::WeaponConfigAds ads(gw::AdsControlMode mode, std::optional<float> second = {}) {
    gw::WeaponConfigAds a;
    a.zoom_amount = 2.0f;
    a.secondary_zoom_amount = second;
    // At 10 ms a frame, 0.2 s moves the zoom by 0.05 each frame.
    a.duration = 0.2f;
    a.control_mode = mode;
    a.fire_rate_modifier = 1.0;
    return a;
}

TEST(Sights, HoldRisesInTheDurationAndReversesFromWhereItIs) {
    Sights s(ads(gw::AdsControlMode::Hold));
    s.frames(19, true);
    EXPECT_LT(s.zoom().zoom, 1.0f);
    s.frame(true);
    EXPECT_FLOAT_EQ(s.zoom().zoom, 1.0f) << "0.2 s at 100 frames per second: 20 frames";
    // Five frames down take 1.0 to 0.75, and two frames up then give 0.85: the zoom turns round at
    // its current level and does not restart from either end.
    s.frames(5, false);
    EXPECT_NEAR(s.zoom().zoom, 0.75f, 1e-5f);
    EXPECT_FALSE(s.zoom().zooming);
    s.frames(2, true);
    EXPECT_NEAR(s.zoom().zoom, 0.85f, 1e-5f);
}

TEST(Sights, ToggleWaitsForItsCooldownAndCyclesThroughTheSecondLevel) {
    Sights s(ads(gw::AdsControlMode::Toggle, 4.0f));
    s.frame(false, true);
    EXPECT_FALSE(s.zoom().zooming) << "within 0.3 s of the spawn";
    // The clock reaches 0.31 s here, so the press in the next frame falls after the cooldown.
    s.frames(30, false);
    s.frame(false, true);
    EXPECT_TRUE(s.zoom().zooming);
    s.frames(5, false);
    s.frame(false, true);
    EXPECT_FALSE(s.zoom().secondary_zooming) << "presses closer than 0.3 s are ignored";
    // Long enough for the cooldown whether it is counted from the accepted press or from the
    // ignored one. The accepted presses then go from the first level to the second and back to
    // none.
    s.frames(30, false);
    s.frame(false, true);
    EXPECT_TRUE(s.zoom().zooming);
    EXPECT_TRUE(s.zoom().secondary_zooming);
    s.frames(30, false);
    s.frame(false, true);
    EXPECT_FALSE(s.zoom().zooming);
    EXPECT_FALSE(s.zoom().secondary_zooming);
}

TEST(Sights, SwitchOnlyAtFullZoom) {
    Sights s(ads(gw::AdsControlMode::Hold, 4.0f));
    // Ten frames reach only 0.5, so the switch pressed in the next one comes too early. Ten more
    // reach full zoom, and the same press then works.
    s.frames(10, true);
    s.frame(true, false, true);
    EXPECT_FALSE(s.zoom().secondary_zooming);
    s.frames(10, true);
    s.frame(true, false, true);
    EXPECT_TRUE(s.zoom().secondary_zooming);
}

TEST(Sights, EmptyClipAndShotsDropTheSights) {
    gw::ClipConfig clip;
    clip.size = 5;
    Sights empty(ads(gw::AdsControlMode::Hold), clip);
    empty.weapon().remaining = 0;
    // 0.3 s would be ample for a full zoom, so a level of 0 is due to the empty clip.
    empty.frames(30, true);
    EXPECT_EQ(empty.zoom().zoom, 0.0f);

    gw::WeaponConfigAds unscope = ads(gw::AdsControlMode::Hold);
    unscope.unscope_on_shot = true;
    Sights shot(unscope, {}, 60.0);
    shot.frames(30, true);
    ASSERT_EQ(shot.zoom().zoom, 1.0f);
    shot.weapon().last_shot_time = 0.3;  // the clock is at 0.3 s
    // The clock is now at 1.29 s, 0.99 s after the shot and just inside the interval. Two more
    // frames bring it to 1.31 s, clear of the exact boundary and its rounding.
    shot.frames(99, true);
    EXPECT_FALSE(shot.zoom().zooming) << "down for one shot interval (1 s at 60 rounds a minute)";
    shot.frames(2, true);
    EXPECT_TRUE(shot.zoom().zooming);
}

TEST(Sights, ZeroDurationZoomsAtOnceAndNoSightsChangeNothing) {
    gw::WeaponConfigAds instant = ads(gw::AdsControlMode::Hold);
    // With no duration to divide by, the level must jump between 0 and 1 within a single frame.
    instant.duration = 0.0f;
    Sights s(instant);
    s.frame(true);
    EXPECT_EQ(s.zoom().zoom, 1.0f);
    s.frame(false);
    EXPECT_EQ(s.zoom().zoom, 0.0f);

    gc::GameSettings drill;
    engine::World world;
    world.init_resource<engine::Time<>>();
    // Time has to pass for the last check to mean something: the toggle cooldown stays at zero
    // although 10 ms went by and Zoom was pressed.
    world.resource_mut<engine::Time<>>().advance_by(engine::Duration::from_millis(10));
    world.init_resource<input::ActionState>().set(input::Action::Zoom, true, true);
    engine::Entity p = world.spawn(spawn_player({}, drill, {0, 0, 0}));
    sights_controller(world);
    EXPECT_EQ(world.get<Player>(p)->zoom.zoom, 0.0f);
    EXPECT_EQ(world.get<Player>(p)->zoom.toggle_cooldown.elapsed(), engine::Duration());
}

}  // namespace
}  // namespace quorvex::game::player::test
