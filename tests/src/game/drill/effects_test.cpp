// What a target shows besides itself: the lifetime and health bars above it and the copy of it
// that flashes where it died.

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "drill_fixture.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/components.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/material/custom.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/health.hpp"
#include "quorvex/game/material/holo.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/target/bar.hpp"

using namespace drill_test;
namespace cfg = qv_config::game_config;
namespace uc = qv_config::user_config;
using cfg::GameSettings;
using quorvex::game::material::MeshMaterial;
using quorvex::game::material::health::HealthMaterial;
using target::Target;
using target::TargetPhysics;
using target::bar::StatusBar;

namespace {

// What drawing targets needs, without a renderer: the shared meshes and materials and the stores
// of the program's own materials.
void add_drawing(App& app) {
    World& world = app.world();
    auto& meshes = world.init_resource<asset::Assets<render::Mesh>>();
    mesh::GlobalMeshes shared;
    shared.sphere = meshes.add(render::sphere(0.5f, 1));
    shared.cube = meshes.add(render::cuboid(glm::vec3(0.5f)));
    shared.quad = meshes.add(render::quad(glm::vec2(1.0f)));
    world.insert_resource(shared);
    auto& standard = world.init_resource<asset::Assets<render::Material>>();
    material::GlobalMaterials materials;
    materials.target = standard.add(render::Material{});
    world.insert_resource(materials);
    world.insert_resource(assets::ImageAssets{});
    world.init_resource<asset::Assets<HealthMaterial>>();
    world.init_resource<asset::Assets<material::holo::HoloMaterial>>();
    world.init_resource<asset::Assets<material::DissolveStandardMaterial>>();
    world.init_resource<asset::Assets<material::GlowStandardMaterial>>();
}

// One entry of the drill's target list is changed and all six targets of the run take it, so a
// test may read any of them. The list must not be empty, since at(0) throws on an empty one.
GameSettings drill_of(double health, double lifetime, float size = 1.0f) {
    GameSettings settings;
    settings.duration = 60.0;
    auto& t = settings.targets.at(0);
    t.health = health;
    t.lifetime = lifetime;
    // A range whose two ends are equal leaves the random size a single value, which the tests then
    // compute with.
    t.size = qv_config::rand::F32Generator::uniform(size, size);
    return settings;
}

// A drill with its own user settings and a camera, and lookups from a target to its bars. Setting
// it up asks for no state: each test does that itself, by request() or play(), once the settings
// are in place.
struct Bars {
    DrillApp drill;

    // The drawing stores go in through add_drawing, handed to the drill as it is built. The user
    // settings and the camera's component follow here, still ahead of the first target a test
    // brings in.
    explicit Bars(GameSettings settings, uc::UserSettings user = {}) : drill(std::move(settings), 42, {}, add_drawing) {
        drill.app.world().insert_resource(std::move(user));
        drill.app.world().insert(drill.camera, render::Camera3d{});
    }
    World& world() { return drill.app.world(); }
    // The bars of `target`: (index, lifetime) in their stacking order.
    std::vector<std::pair<float, bool>> of(Entity target) {
        std::vector<std::pair<float, bool>> out;
        for (auto [bar, parent] : world().query<const StatusBar&, const Parent&>()) {
            if (parent.get() == target) out.emplace_back(bar.index, bar.lifetime);
        }
        // The query promises no order, so the pairs are sorted by index first. A target without
        // bars gives an empty list, which the "neither" row expects.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Entity> targets() {
        std::vector<Entity> out;
        for (auto [e, t] : world().query<Entity, const Target&>()) out.push_back(e);
        return out;
    }
};

}  // namespace

// A bar that is left out leaves no gap: the health bar has index 1 above a lifetime bar and index
// 0 when it stands alone.
TEST(TargetBars, WhichBarsATargetGetsAndTheirStacking) {
    using B = std::vector<std::pair<float, bool>>;
    struct Case {
        const char* name;
        double health, lifetime;
        bool show_lifetime, show_health;
        // In the order Bars::of returns them, as the vectors are compared element by element.
        B bars;
    };
    // The rows hold values on both sides of each limit: a lifetime of 29.9 gets its bar and 30.0
    // does not; a health of 4 gets one, while 1 and 9000 do not. The two switches are tried with
    // values that would otherwise earn both bars.
    for (const Case& c : std::initializer_list<Case>{
             {"both: the lifetime bar lowest", 4.0, 29.9, true, true, B{{0.0f, true}, {1.0f, false}}},
             {"one-hit target", 1.0, 10.0, true, true, B{{0.0f, true}}},
             {"health 9000 or more", 9000.0, 10.0, true, true, B{{0.0f, true}}},
             {"lifetime of 30 s", 4.0, 30.0, true, true, B{{0.0f, false}}},
             {"lifetime bar switched off", 4.0, 5.0, false, true, B{{0.0f, false}}},
             {"health bar switched off", 4.0, 5.0, true, false, B{{0.0f, true}}},
             {"neither", 1.0, 30.0, true, true, B{}},
         }) {
        SCOPED_TRACE(c.name);
        uc::UserSettings user;
        user.hud.show_target_lifetime_bar = c.show_lifetime;
        user.hud.show_target_health_bar = c.show_health;
        // Each row runs a new drill, so neither targets nor settings carry over from the row
        // before.
        Bars bars(drill_of(c.health, c.lifetime), user);
        bars.drill.request(state::AppState::InGame(false, false));
        bars.drill.frames(2);
        // Targets and their bars are looked at in the countdown already, before play can hit one
        // or let it time out.
        ASSERT_EQ(bars.drill.phase(), state::GamePhase::Countdown);
        const auto targets = bars.targets();
        ASSERT_EQ(targets.size(), 6u);
        for (Entity t : targets) EXPECT_EQ(bars.of(t), c.bars);
    }
}

// Two target sizes go through the same checks, because a bar is the target's child and would grow
// with it if its own scale did not make up for the parent's.
TEST(TargetBars, KeepTheirWorldSizeFaceTheCameraAndShowWhatIsLeft) {
    for (float size : {1.0f, 2.0f}) {
        SCOPED_TRACE(size);
        uc::UserSettings user;
        user.hud.status_bar_size = 2.0f;
        Bars bars(drill_of(4.0, 10.0, size), user);
        bars.drill.play();
        World& world = bars.world();
        // The axis is tilted, so a bar that turned about the vertical alone would not match the
        // camera.
        const glm::quat camera_turn = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
        world.get_mut<Transform>(bars.drill.camera)->rotation = camera_turn;
        const Entity target = bars.drill.live_targets().at(0);
        // The target is turned too: the bar's own rotation has to undo its parent's before it can
        // take the camera's.
        world.get_mut<Transform>(target)->rotation = glm::angleAxis(1.1f, glm::vec3(0.0f, 1.0f, 0.0f));
        auto& t = *world.get_mut<Target>(target);
        // Three of 4 health left must read 0.75 on the health bar, and 5 of 10 seconds gone must
        // read 0.5 on the lifetime bar. The hit time is a number picked to be recognised in the
        // material.
        t.health = 3.0;
        t.last_hit_time = 1234.0f;
        t.lifetime.set_elapsed(Duration::from_secs(5));
        // The system is run once by itself, not through a frame, so nothing else moves the clock,
        // the health or the rotations set above.
        ASSERT_TRUE(engine::run_system_cached(world, target::bar::update_bar));

        const Transform& target_transform = *world.get<Transform>(target);
        const Target& data = *world.get<Target>(target);
        int seen = 0;
        for (auto [bar, transform, handle, parent] :
             world.query<const StatusBar&, const Transform&, const MeshMaterial<HealthMaterial>&, const Parent&>()) {
            if (parent.get() != target) continue;
            ++seen;
            // In world units: 0.2 above the target's bounds, 0.3 between bars, 0.6 x the user's
            // bar size wide whatever the target's size.
            const glm::vec3 world_scale = target_transform.scale * transform.scale;
            // With the bar size at 2 the width is 0.6 x 2 = 1.2. The height stays 0.09, as the
            // user's size does not stretch it.
            EXPECT_NEAR(world_scale.x, 1.2f, 1e-5f);
            EXPECT_NEAR(world_scale.y, 0.09f, 1e-5f);
            // A child's translation is scaled and then rotated by its parent; the same steps here
            // give the bar's offset from the target's centre in world units.
            const glm::vec3 offset = target_transform.rotation * (target_transform.scale * transform.translation);
            EXPECT_NEAR(offset.y, data.bbox.max.y + 0.2f + 0.3f * bar.index, 1e-5f);
            EXPECT_NEAR(glm::length(glm::vec2(offset.x, offset.z)), 0.0f, 1e-5f);
            const glm::quat facing = target_transform.rotation * transform.rotation;
            // A quaternion and its negative are the same rotation, so the dot product may be 1 or
            // -1.
            EXPECT_NEAR(std::abs(glm::dot(facing, camera_turn)), 1.0f, 1e-5f);

            const HealthMaterial& m = *world.resource<asset::Assets<HealthMaterial>>().get(handle.material);
            if (bar.lifetime) {
                EXPECT_FLOAT_EQ(m.value, 0.5f);
            } else {
                EXPECT_FLOAT_EQ(m.value, 0.75f);
                EXPECT_FLOAT_EQ(m.last_hit_time, 1234.0f);
            }
            // The same proportions as the world scale, in units of 0.6: 1.2 / 0.6 = 2 and 0.09 /
            // 0.6 = 0.15.
            EXPECT_EQ(m.size, glm::vec2(2.0f, 0.15f));
        }
        // Without this count the loop would pass for a target that had no bars at all.
        EXPECT_EQ(seen, 2);
        // The bounds already include the target's size, so the two bars stand at 0.7 and 1.0 for
        // size 1, and at 1.2 and 1.5 for size 2.
        EXPECT_NEAR(data.bbox.max.y, 0.5f * size, 1e-6f);
    }
}

TEST(TargetBars, StayForTheDrillWhenSwitchedOffAndGoWithARestart) {
    Bars bars(drill_of(4.0, 10.0));
    bars.drill.play();
    // Six targets with two bars each.
    EXPECT_EQ(bars.drill.count<With<StatusBar>>(), 12u);
    auto& hud = bars.world().resource_mut<uc::UserSettings>().hud;
    hud.show_target_health_bar = false;
    hud.show_target_lifetime_bar = false;
    bars.drill.frames(3);
    EXPECT_EQ(bars.drill.count<With<StatusBar>>(), 12u);
    // Going back from play to the countdown is a restart: the old run's targets leave with their
    // bars, and the new run is set up with both switches off.
    bars.drill.request(state::GamePhase::Countdown);
    bars.drill.frames(1);
    EXPECT_EQ(bars.drill.count<With<StatusBar>>(), 0u);
}

// A restart and then Pause -> Exit to menu: each of the run's entities is despawned once. The
// bars hang under their target, which belongs to the run as well; they go with it, so nothing
// warns of an entity already gone.
TEST(TargetBars, RestartAndExitDespawnEachEntityOnce) {
    Bars bars(drill_of(4.0, 10.0));
    bars.drill.play();
    ASSERT_EQ(bars.drill.count<With<StatusBar>>(), 12u);
    ::testing::internal::CaptureStderr();
    // The capture began after the first run was up, so the output searched below is that of the
    // restart and the exit.
    bars.drill.request(state::GamePhase::Countdown);
    bars.drill.frames(1);
    bars.drill.request(state::GamePhase::Play);
    bars.drill.frames(3);
    // The second run has its full set of bars again, which gives the exit something to despawn.
    EXPECT_EQ(bars.drill.count<With<StatusBar>>(), 12u);
    bars.drill.request(state::AppState::InGame(true, false));
    bars.drill.frames(1);
    bars.drill.request(state::AppState::Webview);
    bars.drill.frames(1);
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.find("does not exist"), std::string::npos) << output;
    EXPECT_EQ(bars.drill.count<With<state::RemoveOnRestart>>(), 0u);
}

TEST(TargetDeathEffect, FlashesInTheColourOfHowTheTargetEnded) {
    using Animation = uc::TargetDespawnAnimation;
    // Every kill is expected in the one colour and every time-out in grey, whichever animation
    // shows it.
    const glm::vec4 grey(0.827451f, 0.827451f, 0.827451f, 1.0f), kill(0.0f, 0.6f, 0.8f, 1.0f);
    struct Case {
        const char* name;
        std::optional<Animation> animation;
        bool timeout;
        std::optional<glm::vec4> colour;  // none: no effect shown
    };
    for (const Case& c : std::initializer_list<Case>{
             {"hologram, kill", Animation::Holo, false, kill},
             {"hologram, time-out", Animation::Holo, true, grey},
             {"glow, kill", Animation::Glow, false, kill},
             {"dissolve, kill 50 times brighter", Animation::Dissolve, false, kill * 50.0f},
             {"explode, time-out not brighter", Animation::Explode, true, grey},
             {"no animation", std::nullopt, false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        uc::UserSettings user;
        user.visual.target_despawn_animation = c.animation;
        // A lifetime of 0.05 s runs out within the 8 frames given below, about 0.08 s at 50 frames
        // to the half second. The 10 s of the other rows leave time for the shot, which a health
        // of 1 does not survive.
        Bars bars(drill_of(1.0, c.timeout ? 0.05 : 10.0), user);
        bars.drill.play();
        World& world = bars.world();
        const Entity target = bars.drill.live_targets().at(0);
        // Taken while the target is alive, so the same copy can be followed after the death.
        const Entity death = world.get<Target>(target)->death;
        // A shape target's copy is its own mesh, hidden until it dies, with no bars in it.
        EXPECT_EQ(world.get<render::Mesh3d>(death)->mesh, world.get<render::Mesh3d>(target)->mesh);
        EXPECT_EQ(*world.get<Visibility>(death), Visibility(Visibility::Hidden));
        EXPECT_EQ(world.get<Children>(death), nullptr);

        // Moved away from where it spawned, so a copy left at the old place would fail the
        // position check.
        world.get_mut<Transform>(target)->translation = glm::vec3(1.0f, 2.0f, -7.0f);
        if (!c.timeout) bars.drill.shoot(target);
        bars.drill.frames(c.timeout ? 8 : 2);
        ASSERT_FALSE(bars.drill.seen().deaths.empty());
        // With the animation off the target still dies, as the recorded death shows, but its copy
        // stays hidden.
        if (!c.colour) {
            EXPECT_EQ(*world.get<Visibility>(death), Visibility(Visibility::Hidden));
            continue;
        }
        EXPECT_EQ(*world.get<Visibility>(death), Visibility(Visibility::Inherited));
        EXPECT_EQ(world.get<Transform>(death)->translation, bars.drill.seen().deaths.at(0).transform.translation);
        glm::vec4 colour;
        // The animation decides which material the copy carries, and get() gives null for a
        // component it lacks. Dissolve and explode share the last branch.
        if (auto* holo = world.get<MeshMaterial<material::holo::HoloMaterial>>(death)) {
            colour = world.resource<asset::Assets<material::holo::HoloMaterial>>().get(holo->material)->color;
        } else if (auto* glow = world.get<MeshMaterial<material::GlowStandardMaterial>>(death)) {
            colour = world.resource<asset::Assets<material::GlowStandardMaterial>>().get(glow->material)->extension.color;
        } else {
            auto* dissolve = world.get<MeshMaterial<material::DissolveStandardMaterial>>(death);
            ASSERT_NE(dissolve, nullptr);
            colour = world.resource<asset::Assets<material::DissolveStandardMaterial>>()
                         .get(dissolve->material)
                         ->extension.color;
        }
        EXPECT_EQ(colour, *c.colour);
        // Half a second of play later the copy is hidden again (a target that keeps timing out
        // keeps dying, so only a kill is followed).
        if (c.timeout) continue;
        bars.drill.frames(50);
        EXPECT_EQ(*world.get<Visibility>(death), Visibility(Visibility::Hidden));
    }
}
