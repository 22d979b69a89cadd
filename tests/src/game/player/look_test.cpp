/*
 * Feeds mouse counts to the look systems and checks yaw, pitch, camera rotation and field of view.
 * A frame writes the motion, runs player_controller to turn it into the Player's angles, then
 * player_camera to carry angles and zoom to the camera. At sensitivity 1 a count is 0.001 rad; yaw
 * falls to the right and pitch falls downwards. The last test checks the field-of-view conversion
 * without a world.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ecs/hierarchy.hpp"
#include "engine/input/mouse.hpp"
#include "engine/render/components.hpp"
#include "engine/app/system_param.hpp"
#include "player_sim.hpp"
#include "quorvex/game/camera/camera.hpp"

namespace quorvex::game::player::test {
namespace {

// The look systems as one frame runs them, with the frame's accumulated mouse motion.
struct Look {
    engine::World world;
    engine::Entity player;
    engine::Entity camera;
    // Goes to player_controller as its Local on each frame, so what it stores lasts between
    // frames; a new vector each time would lose it.
    std::vector<LookTotal> totals;
    gc::GameSettings drill;

    // Forces a vertical 90 degrees whatever the caller passed, since tan(45) = 1 keeps the
    // expected zoom values simple.
    explicit Look(qv_config::user_config::UserSettings user = {}) {
        drill.fov_type = gc::FovType::Vertical;
        user.fov = 90.0f;
        user.fov_type = gc::FovType::Vertical;
        world.insert_resource(user);
        world.insert_resource(drill);
        world.init_resource<engine::input::AccumulatedMouseMotion>();
        world.init_resource<engine::Time<>>();
        world.init_resource<input::ActionState>();
        player = world.spawn(spawn_player(user, drill, {0, 0, 0}));
        camera = world.spawn(engine::render::Camera3d{}, engine::Transform{}, camera::PlayerCamera{});
        engine::set_parent(world, camera, player);
    }
    // The new motion replaces the old, and the controller runs first, so the camera shows this
    // frame's angles and not the previous ones.
    void frame(float dx, float dy = 0.0f) {
        world.resource_mut<engine::input::AccumulatedMouseMotion>() = {dx, dy};
        world.increment_change_tick();
        player_controller(world, engine::Local<std::vector<LookTotal>>(totals));
        world.increment_change_tick();
        player_camera(world);
    }
    Player& state() { return *world.get_mut<Player>(player); }
    // Jumps to the end of the zoom: the amount goes into the first weapon's config, while
    // zoom.zoom is the progress, 1 being full.
    void zoom_fully(gc::weapon::AdsScalingMode mode, float amount) {
        gc::weapon::WeaponConfigAds ads;
        ads.zoom_amount = amount;
        ads.duration = 0.2f;
        ads.camera_scaling = mode;
        ads.mouse_scaling = mode;
        world.get_mut<weapon::Loadout>(player)->weapons[0].config.ads = ads;
        state().zoom.zoom = 1.0f;
    }
};

TEST(MouseLook, CountsTurnTheViewByTheSensitivity) {
    struct Case {
        const char* name;
        float sensitivity;
        float counts_x, counts_y;
        std::optional<gc::weapon::AdsScalingMode> zoomed;  // zoom 2 at full progress
        float yaw_degrees, pitch_degrees;
    };
    const Case cases[] = {
        {"1000 counts right", 1.0f, 1000, 0, {}, -57.29578f, 0},
        {"left at sensitivity 2.5", 2.5f, -100, 0, {}, 14.323945f, 0},
        {"mouse down looks down", 1.0f, 0, 500, {}, 0, -28.64789f},
        {"fov scaling halves", 1.0f, 1000, 0, gc::weapon::AdsScalingMode::Fov, -28.64789f, 0},
        // tan(atan(tan(45)/2)) / tan(45) = 0.5 as well at 90 degrees
        {"focal scaling", 1.0f, 1000, 0, gc::weapon::AdsScalingMode::Focal, -28.64789f, 0},
    };
    // A new Look per case starts at zero. For example, -100 counts * 2.5 * -0.001 = 0.25 rad, or
    // 14.32 degrees.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_config::user_config::UserSettings user;
        user.sensitivity = c.sensitivity;
        Look look(user);
        if (c.zoomed) look.zoom_fully(*c.zoomed, 2.0f);
        look.frame(c.counts_x, c.counts_y);
        EXPECT_NEAR(glm::degrees(look.state().yaw), c.yaw_degrees, 1e-3f);
        EXPECT_NEAR(glm::degrees(look.state().pitch), c.pitch_degrees, 1e-3f);
    }
}

TEST(MouseLook, AFullTurnInManySmallPiecesLandsExactly) {
    const int counts = 16000;
    qv_config::user_config::UserSettings user;
    user.sensitivity = float(2.0 * 3.14159265358979 / (0.001 * counts));
    Look pieces(user);
    int fed = 0;
    for (int i = 0; fed < counts; ++i) {
        // The minimum trims the last piece: 571 rounds of 1 to 7 make 15988, then 1, 2, 3, 4 and 2
        // reach 16000.
        int piece = std::min(1 + i % 7, counts - fed);
        pieces.frame(float(piece));
        fed += piece;
    }
    Look once(user);
    once.frame(float(counts));
    // The equality is exact: adding a rounded float angle in each of some 4000 frames would drift,
    // so the total must be rounded just once.
    EXPECT_EQ(pieces.state().yaw, once.state().yaw);
    EXPECT_EQ(pieces.state().yaw, float(-0.001 * double(user.sensitivity) * counts));
}

TEST(MouseLook, PitchStopsAtTheClampsAndYawKeepsGrowing) {
    Look look;
    look.frame(0, -100000);
    EXPECT_EQ(look.state().pitch, max_pitch);
    look.frame(0, 200000);
    EXPECT_EQ(look.state().pitch, -max_pitch);
    // This is 200 rad to the left, almost 32 turns.
    look.frame(-200000);
    EXPECT_NEAR(look.state().yaw, 200.0f, 1e-3f) << "no wrapping";
}

TEST(MouseLook, MotionBeforeAFrameTurnsThatFramesCamera) {
    Look look;
    look.frame(0);
    glm::quat before = look.world.get<engine::Transform>(look.camera)->rotation;
    look.frame(250);
    glm::quat after = look.world.get<engine::Transform>(look.camera)->rotation;
    EXPECT_NE(before, after);
    // 250 counts are 0.25 rad, which swings forward from -Z towards +X; a dot product of 1 means
    // equal directions.
    EXPECT_NEAR(glm::dot(after * glm::vec3(0, 0, -1), glm::vec3(std::sin(0.25f), 0, -std::cos(0.25f))), 1.0f, 1e-5f);
}

TEST(MouseLook, InvertAndBadSettingsNeverMakeNaN) {
    qv_config::user_config::UserSettings user;
    user.invert_mouse = true;
    Look inverted(user);
    inverted.frame(0, 100);
    EXPECT_GT(inverted.state().pitch, 0.0f);

    user.sensitivity = NAN;
    // With no separate vertical value, pitch too has to cope with the NaN, which would otherwise
    // stay in the stored angles.
    user.sensitivity_y.reset();
    Look bad(user);
    bad.frame(100, 100);
    EXPECT_EQ(bad.state().yaw, 0.0f);
    EXPECT_EQ(bad.state().pitch, 0.0f);
    EXPECT_TRUE(std::isfinite(bad.world.get<engine::Transform>(bad.camera)->rotation.w));
}

TEST(PlayerCamera, FieldOfViewFollowsZoomAndAspect) {
    Look look;
    look.frame(0);
    EXPECT_NEAR(look.world.get<engine::render::Camera3d>(look.camera)->fov_y, glm::radians(90.0f), 1e-5f);
    // Fov mode divides the angle: 90 / 2 = 45 degrees.
    look.zoom_fully(gc::weapon::AdsScalingMode::Fov, 2.0f);
    look.frame(0);
    EXPECT_NEAR(look.world.get<engine::render::Camera3d>(look.camera)->fov_y, glm::radians(45.0f), 1e-5f);
    // Focal mode divides the tangent: tan(45) / 2 = 0.5, about 53.13 degrees in all.
    look.zoom_fully(gc::weapon::AdsScalingMode::Focal, 2.0f);
    look.frame(0);
    EXPECT_NEAR(std::tan(look.world.get<engine::render::Camera3d>(look.camera)->fov_y / 2), 0.5f, 1e-5f);
}

TEST(FieldOfView, VerticalForAspect) {
    struct Case {
        gc::FovType type;
        float fov, aspect, expected;
    };
    const Case cases[] = {
        {gc::FovType::Vertical, 90, 1.7777778f, 90},
        {gc::FovType::Vertical, 90, 21.0f / 9.0f, 74.61f},
        {gc::FovType::Horizontal, 103, 1.6f, 70.53f},
        {gc::FovType::Horizontal, 103, 1.7777778f, 70.53f},
        {gc::FovType::Horizontal4By3, 90, 1.3333334f, 73.74f},
    };
    // At 21:9 a vertical 90 narrows to keep the 16:9 width: 2 atan(1.7778 / 2.3333) = 74.61.
    // Horizontal 103 is measured at 16:9, even on 16:10: 2 atan(tan(51.5) / 1.7778) = 70.53.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fov);
        EXPECT_NEAR(gc::vertical_fov_for_aspect(c.type, c.fov, c.aspect), c.expected, 0.01f);
    }
}

}  // namespace
}  // namespace quorvex::game::player::test
