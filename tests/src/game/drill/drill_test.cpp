// The drill path on a headless app: level loading, countdown, play and its end, restarts, and
// a drill the check refuses.

#include <gtest/gtest.h>

#include "documents.hpp"
#include "drill_fixture.hpp"
#include "engine/render/components.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/style.hpp"
#include "quorvex/game/drill/return_to_centre.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/level/volume.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/target/gltf_load.hpp"
#include "quorvex/game/ui/countdown.hpp"
#include "quorvex/game/ui/pause.hpp"
#include "qv_config/game_config/compat/drill.hpp"

using namespace drill_test;
namespace compat_test = qv_config::compat_test;
namespace json = qv_config::json;
using qv_config::game_config::GameSettings;
using state::AppState;
using state::GamePhase;

namespace {

// Runs whole drills on a headless app and checks the world after chosen frames: which entities
// exist, which phase is current and what the clock recorded. A test builds a DrillApp from
// settings, requests a state, steps frames so that the request takes effect, then reads the
// results. The helpers count one run's entities, press fire, click pause-screen buttons and turn
// the camera; expect_one_run and look_at need level loading to be over, since they go through the
// camera's parent, the player. The settings made here are the defaults with just the duration
// replaced.
GameSettings short_drill(double seconds) {
    GameSettings settings;
    settings.duration = seconds;
    return settings;
}

// Exactly one run's entities of the built-in drill: 6 pool members of its one target kind, and
// one player carrying the camera.
void expect_one_run(DrillApp& drill) {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // checks still run.
    ASSERT_EQ(drill.count<With<player::Player>>(), 1u);
    const Parent* parent = drill.app.world().get<Parent>(drill.camera);
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(drill.app.world().has<player::Player>(parent->get()));
    EXPECT_EQ(drill.count<With<target::spawning::TargetSpawner>>(), 1u);
    EXPECT_EQ(drill.named("Volume"), 2u);
    EXPECT_EQ(drill.named("DirectionalLight"), 1u);
    // The count takes in pool members that are disabled, which is why it holds during the
    // countdown too, when live_targets() is empty. The extra parentheses keep the comma between
    // the template arguments from splitting the macro's arguments.
    EXPECT_EQ((drill.count<With<target::Target>, Without<target::TargetPhysics>>()), 6u);
    EXPECT_EQ(drill.count<With<target::TargetPhysics>>(), 6u);
    EXPECT_EQ(drill.named("TargetDeath"), 6u);
}

}  // namespace

TEST(DrillRun, BuiltInDrillSpawnsTargetsThatDieRespawnAndTheClockEndsPlay) {
    DrillApp drill(short_drill(2.0));
    drill.request(AppState::InGame(false, false));
    drill.frames(2);
    ASSERT_EQ(drill.phase(), GamePhase::Countdown);
    expect_one_run(drill);
    // Without movement settings the player has no physics body.
    EXPECT_EQ(drill.count<With<player::PlayerMovement>>(), 0u);
    // The pool waits out of play until the countdown ends.
    EXPECT_TRUE(drill.live_targets().empty());

    // A request is just stored; the phase changes in the next frame, which is also the first one
    // of play.
    drill.request(GamePhase::Play);
    drill.frames(1);
    auto live = drill.live_targets();
    ASSERT_EQ(live.size(), 6u);
    EXPECT_EQ(drill.seen().spawns.size(), 6u);
    for (Entity e : live) {
        const auto& t = drill.app.world().get<Transform>(e)->translation;
        // Inside the spawn cuboid (centre (0, 0, -11), size 32 x 18 x 3), whole target included.
        EXPECT_LE(std::abs(t.x), 16.0f - 0.35f);
        EXPECT_LE(std::abs(t.y), 9.0f - 0.35f);
        // The scale of 0.7 means a radius of 0.35, so the centre may lie at most 1.5 - 0.35 = 1.15
        // from -11, between -12.15 and -9.85. The extra 1e-4 absorbs float rounding at that
        // distance from zero.
        EXPECT_NEAR(t.z, -11.0f, 1.5f - 0.35f + 1e-4f);
        EXPECT_FLOAT_EQ(drill.app.world().get<Transform>(e)->scale.x, 0.7f);
    }

    // Scripted aim and fire from the player's spawn point at two targets, through the collision
    // world; the first shot also aims past everything.
    const glm::vec3 eye(0.0f, 0.0f, 7.5f);
    // Straight up from the eye there is no target to meet, so fire() has nothing to resolve and
    // returns no entity.
    EXPECT_EQ(drill.fire(eye, eye + glm::vec3(0.0f, 1.0f, 0.0f)), std::nullopt);
    std::vector<Entity> struck;
    // The ray stops at the first thing it meets, so a target standing in front can take a shot
    // aimed at another. The struck entity is recorded instead of the one aimed at, and both shots
    // may strike the same one.
    for (Entity e : {live[0], live[3]}) {
        const auto hit = drill.fire(eye, drill.app.world().get<Transform>(e)->translation);
        ASSERT_TRUE(hit.has_value());
        struck.push_back(*hit);
    }
    // Both hits are sent before this step, so they are processed together; hits on one target add
    // up to a single death.
    drill.frames(2);
    ASSERT_EQ(drill.seen().deaths.size(), struck[0] == struck[1] ? 1u : 2u);
    for (const auto& death : drill.seen().deaths) EXPECT_EQ(death.kind, target::death::killed);
    // Without a spawn delay each dead target is replaced in the same step, and only live targets
    // take shots.
    EXPECT_EQ(drill.seen().spawns.size(), 6u + drill.seen().deaths.size());
    // Has<Disabled> reports the marker without filtering on it, so live and pooled targets are
    // both visited. A pooled target must belong to no collision group, otherwise a shot could be
    // stopped by a target that is not in play.
    for (auto [e, groups, pooled] : drill.app.world().query<Entity, const engine::physics::CollisionGroups&, Has<Disabled>>()) {
        if (!drill.app.world().has<target::Target>(e)) continue;
        EXPECT_EQ(groups, pooled ? (engine::physics::CollisionGroups{0, 0}) : (engine::physics::CollisionGroups{engine::physics::GROUP_1, engine::physics::ALL_GROUPS}));
    }
    EXPECT_EQ(drill.live_targets().size(), 6u);
    const auto& spawner = std::get<1>(
        drill.app.world().query<Entity, const target::spawning::TargetSpawner&>().single());
    // The spawner's own tally must agree with the live count after the deaths and replacements; a
    // tally left too high would stop later spawns, one too low would allow extra ones.
    EXPECT_EQ(spawner.current_targets, 6u);

    // Three frames of play have passed by now: one after the request and two after the shots.
    int frames = 3;
    // The bound of 1000 frames makes a drill that never ends fail the checks below instead of
    // hanging the test.
    while (drill.phase() == GamePhase::Play && frames < 1000) {
        drill.frames(1);
        ++frames;
    }
    EXPECT_EQ(drill.phase(), GamePhase::PostGame);
    // Two seconds are 200 frames of 10 ms, and the phase change requested at the end of the 200th
    // shows in the 201st.
    EXPECT_EQ(frames, 201);
    // The recorded time is the full 2000 ms plus one 10 ms frame.
    EXPECT_EQ(drill.clock().play_time, Duration::from_millis(2010));
    ASSERT_TRUE(drill.clock().ended_at.has_value());
}

TEST(DrillRun, ZeroSecondDrillEndsOnItsFirstFrameOfPlay) {
    DrillApp drill(short_drill(0.0));
    drill.play();
    // The end is recorded within the first frame of play, as 0 s plus one frame, although the
    // phase itself changes a frame later.
    EXPECT_EQ(drill.clock().play_time, Duration::from_millis(10));
    drill.frames(1);
    EXPECT_EQ(drill.phase(), GamePhase::PostGame);
}

TEST(DrillRun, RestartFromPlayOrPostGameLeavesOneRunAndEntersTheCountdownOnce) {
    for (bool from_post_game : {false, true}) {
        SCOPED_TRACE(from_post_game ? "from PostGame" : "from Play");
        // A zero length reaches the post-game phase one frame after play(), while 30 s cannot run
        // out during the few frames stepped here.
        DrillApp drill(short_drill(from_post_game ? 0.0 : 30.0));
        drill.play();
        // This app has no countdown plugin to react to fire, so the flag is set by hand as a press
        // would have left it.
        drill.clock().countdown_started = true;
        if (from_post_game) {
            drill.frames(1);
            ASSERT_EQ(drill.phase(), GamePhase::PostGame);
        }
        ASSERT_EQ(drill.seen().countdown_entries, 1);

        // Requesting the countdown phase is the whole restart. The old run has to be cleared and
        // the new one prepared within the single frame that follows.
        drill.request(GamePhase::Countdown);
        drill.frames(1);
        EXPECT_EQ(drill.phase(), GamePhase::Countdown);
        EXPECT_EQ(drill.seen().countdown_entries, 2);
        // The same counts as for a first run show that nothing of the old run was left beside the
        // new one; twice the numbers would mean it was not removed.
        expect_one_run(drill);
        EXPECT_TRUE(drill.live_targets().empty());
        // A restarted drill counts down without waiting for the fire action.
        EXPECT_TRUE(drill.clock().countdown_started);

        // Going on to play proves that the rebuilt pool works: its targets come into play and no
        // entity is added to the run.
        drill.request(GamePhase::Play);
        drill.frames(1);
        EXPECT_EQ(drill.live_targets().size(), 6u);
        expect_one_run(drill);
    }
}

// The pause screen and its buttons over a drill, with the countdown counting as the program has it.
void add_pause_over_countdown(App& app) {
    // The action state has to exist before press_fire writes to it, and this function runs as the
    // fixture's `add` hook, before the first frame.
    app.init_resource<quorvex::game::input::ActionState>();
    app.add_plugins(quorvex::game::ui::pause::PausePlugin{}, quorvex::game::ui::countdown::CountdownPlugin{});
}

// The last flag is true for exactly one frame, so a system looking for a new press sees it once,
// while the flag before it stays true. The resource is fetched again afterwards instead of holding
// the reference across the frame.
void press_fire(DrillApp& drill) {
    auto& actions = drill.app.world().resource_mut<quorvex::game::input::ActionState>();
    actions.set(quorvex::game::input::Action::Fire, true, true);
    drill.frames(1);
    drill.app.world().resource_mut<quorvex::game::input::ActionState>().set(quorvex::game::input::Action::Fire, true, false);
}

// The first flag of InGame is the pause. The comparison is with one exact state, so being outside
// the game also counts as not paused.
bool paused(DrillApp& drill) {
    return drill.app.world().resource<State<AppState>>().get() == AppState::InGame(true, false);
}

// Finds the text entity with this label and triggers the click on its parent, the button, without
// any pointer position or layout. The screen must already be up; if two texts matched, the last
// one visited would be taken.
void click_pause_button(DrillApp& drill, std::string_view label) {
    World& world = drill.app.world();
    std::optional<Entity> found;
    for (auto [e, text, parent] : world.query<Entity, const engine::ui::Text&, const Parent&>())
        if (text.text == label) found = parent.get();
    ASSERT_TRUE(found) << label;
    world.trigger_targets(engine::ui::PointerClick{}, *found);
}

// A started countdown goes on behind the pause screen and starts play there; the screen stays.
// One still waiting for fire is not started by a click on the pause screen.
TEST(DrillRun, AStartedCountdownReachesPlayBehindThePauseScreen) {
    DrillApp drill(short_drill(30.0), 42, {}, add_pause_over_countdown);
    drill.request(AppState::InGame(false, false));
    drill.frames(2);
    ASSERT_EQ(drill.phase(), GamePhase::Countdown);
    drill.request(AppState::InGame(true, false));
    drill.frames(1);
    // Fire while the pause screen is up must leave the countdown waiting; the same press after the
    // screen closes starts it.
    press_fire(drill);
    EXPECT_FALSE(drill.clock().countdown_started);
    drill.request(AppState::InGame(false, false));
    drill.frames(1);
    press_fire(drill);
    ASSERT_TRUE(drill.clock().countdown_started);
    drill.request(AppState::InGame(true, false));
    drill.frames(1);
    ASSERT_TRUE(paused(drill));
    // One second in 10 ms frames; a few more for the frames around it.
    for (int frame = 0; frame < 105 && drill.phase() == GamePhase::Countdown; ++frame) drill.frames(1);
    // Play is reached although the app state stayed paused throughout: the pause and the drill's
    // phase are separate states, and neither may reset the other.
    EXPECT_EQ(drill.phase(), GamePhase::Play);
    EXPECT_TRUE(paused(drill));
    EXPECT_EQ(drill.named("PauseMenu"), 1u);
}

// "Restart" on the pause screen over a countdown restarts the drill there: the run is cleared and
// prepared again, the countdown starts from its beginning, unpaused, and counts on to play.
TEST(DrillRun, RestartFromThePauseScreenOverTheCountdownRestartsTheDrill) {
    // Both cases are needed because a restart keeps the started flag: a countdown already running
    // goes on by itself, one still waiting must go on waiting for fire.
    for (bool started : {true, false}) {
        SCOPED_TRACE(started ? "counting" : "waiting for fire");
        DrillApp drill(short_drill(30.0), 42, {}, add_pause_over_countdown);
        drill.request(AppState::InGame(false, false));
        drill.frames(2);
        ASSERT_EQ(drill.phase(), GamePhase::Countdown);
        if (started) press_fire(drill);
        // Forty frames are 0.4 s of the one-second countdown, so the phase has not changed yet,
        // but a countdown that was not reset would be easy to tell from a fresh one.
        drill.frames(40);
        // Kept so that the check after the restart can tell a rebuilt player from the old one; the
        // counts alone would be the same for both.
        const Entity first_player = drill.app.world().query<Entity, With<player::Player>>().get_single().value();
        drill.request(AppState::InGame(true, false));
        drill.frames(1);
        ASSERT_EQ(drill.phase(), GamePhase::Countdown);
        ASSERT_EQ(drill.seen().countdown_entries, 1);

        click_pause_button(drill, "Restart");
        drill.frames(1);
        EXPECT_FALSE(paused(drill));
        EXPECT_EQ(drill.named("PauseMenu"), 0u);
        EXPECT_EQ(drill.phase(), GamePhase::Countdown);
        // The phase is Countdown before and after, so only the entry counter shows that it was
        // entered again and its entry work repeated.
        EXPECT_EQ(drill.seen().countdown_entries, 2);
        expect_one_run(drill);
        EXPECT_FALSE(drill.app.world().contains(first_player));
        EXPECT_EQ(drill.clock().countdown_started, started);
        // Under 0.05 s means fewer than five frames since the reset; without it the counting case
        // would stand above 0.4 s.
        EXPECT_LT(drill.clock().countdown.elapsed_secs(), 0.05f);

        if (!started) press_fire(drill);
        for (int frame = 0; frame < 105 && drill.phase() == GamePhase::Countdown; ++frame) drill.frames(1);
        EXPECT_EQ(drill.phase(), GamePhase::Play);
        // Still two: the restart must not leave a further countdown request behind that would
        // throw the drill back out of play.
        EXPECT_EQ(drill.seen().countdown_entries, 2);
        expect_one_run(drill);
    }
}

TEST(DrillRun, LeavingTheDrillRemovesEverythingItBuilt) {
    GameSettings settings = short_drill(30.0);
    // Movement settings are given so that the removal below also covers a player with a physics
    // body.
    settings.movement = qv_config::game_config::PlayerMovementConfig{.gravity = 9.8f, .walk_speed = 5.0f};
    DrillApp drill(settings);
    drill.play();
    // With movement settings the player gets its physics body.
    EXPECT_EQ(drill.count<With<player::PlayerMovement>>(), 1u);
    drill.request(AppState::Webview);
    drill.frames(1);
    // Entities carrying this marker belong to one run; a single one left over would turn up in the
    // next drill.
    EXPECT_EQ(drill.count<With<state::RemoveOnRestart>>(), 0u);
    EXPECT_EQ(drill.count<With<target::Target>>(), 0u);
    EXPECT_EQ(drill.count<With<player::Player>>(), 0u);
    // The phase exists only while the app is in the game, so leaving removes the state itself and
    // phase() comes back empty.
    EXPECT_FALSE(drill.phase().has_value());
    // The camera outlives the drill, detached.
    ASSERT_TRUE(drill.app.world().contains(drill.camera));
    EXPECT_EQ(drill.app.world().get<Parent>(drill.camera), nullptr);
}

TEST(DrillRun, InvalidDrillReachesTheErrorReportWithoutPreparingAnything) {
    GameSettings settings;
    // This one value makes otherwise default settings fail the check, so the refusal cannot come
    // from anything else.
    settings.player.spawn = 9;
    DrillApp drill(settings);
    drill.request(AppState::InGame(false, false));
    drill.frames(3);
    EXPECT_EQ(drill.app.world().resource<State<AppState>>().value, AppState::ErrorReport);
    EXPECT_EQ(drill.app.world().resource<quorvex::game::ui::error_report::ErrorReport>().message, "Invalid game settings");
    EXPECT_FALSE(drill.phase().has_value());
    // The refusal has to come before the countdown is entered, because entities are already in
    // place by then.
    EXPECT_EQ(drill.seen().countdown_entries, 0);
    EXPECT_EQ(drill.count<With<target::spawning::TargetSpawner>>(), 0u);
    EXPECT_EQ(drill.named("Volume"), 0u);
}

// Documents whose counts would size the target pools past any drill: one spawner of 2^32 - 1
// targets of a downloaded model, and three targets of 10,000 kinds (30,000 pooled targets). Each
// reaches the error report from its first frame, and nothing is built or requested for it.
TEST(DrillRun, DrillsWhosePoolsWouldBeUnboundedAreRefusedBeforeAnythingIsBuilt) {
    // 2^32 - 1 is the largest value an unsigned 32-bit count holds. The refusal quotes it
    // unchanged, so conversion passes it on intact and the limit is applied by validate().
    const auto huge_count = [] {
        json::Value document = compat_test::base_document();
        compat_test::set(document, "num_targets", json::Value(std::uint64_t{4294967295u}));
        compat_test::set(document, "target_model", json::Value("Humanoid"));
        return document;
    };
    // A spawner needs its maximum for each kind it can spawn: 3 alive times 10,000 kinds is 30,000
    // pooled targets. The 3 is well within the limit of 1000 per spawner, so it is the product
    // that must be caught.
    const auto many_kinds = [] {
        std::string kinds;
        for (int i = 0; i < 10000; ++i) {
            kinds += std::string(i == 0 ? "" : ",") +
                     R"({"properties":{"health":1,"lifetime":1,"model":"Target_Cube"},)"
                     R"("movement":{"name":"stationary"}})";
        }
        return compat_test::base_document(R"({"targets":[)" + kinds + "]}");
    };
    const struct {
        const char* name;
        json::Value document;
        const char* refusal;
    } documents[] = {
        {"2^32 - 1 targets", huge_count(), "target_spawning[0].max_targets is 4294967295; at most 1000 are allowed"},
        {"10,000 kinds", many_kinds(),
         "target_spawning keeps 3 targets alive of 10000 target kinds, which needs 30000 pooled targets; at most "
         "10000 are allowed"},
    };
    for (const auto& [name, document, refusal] : documents) {
        SCOPED_TRACE(name);
        // Conversion must succeed and the check after it must fail; a document refused while
        // converting would never exercise the pool limits.
        auto converted = qv_config::game_config::compat::convert_legacy_drill(document);
        ASSERT_TRUE(converted.has_value()) << converted.error().message;
        auto checked = converted->validate();
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, refusal);

        // The settings are moved into the app, so validate() has to be called on them before this
        // line.
        DrillApp drill(std::move(*converted));
        drill.request(AppState::InGame(false, false));
        drill.frames(3);
        EXPECT_EQ(drill.app.world().resource<State<AppState>>().value, AppState::ErrorReport);
        // The report carries the general message, while the exact refusal comes from validate()
        // and is compared above.
        EXPECT_EQ(drill.app.world().resource<quorvex::game::ui::error_report::ErrorReport>().message, "Invalid game settings");
        EXPECT_EQ(drill.seen().countdown_entries, 0);
        // No load entity means that the model named by the first document was not even requested.
        EXPECT_EQ(drill.count<With<target::gltf::TargetLoadIndex>>(), 0u);
        EXPECT_EQ(drill.count<With<target::Target>>(), 0u);
        EXPECT_EQ(drill.count<With<target::TargetPhysics>>(), 0u);
        EXPECT_EQ(drill.count<With<target::spawning::TargetSpawner>>(), 0u);
    }
}

TEST(DrillRun, SameSeedSameDrill) {
    auto positions = [](std::uint64_t seed) {
        // The constructor seeds the thread's generator again, so draws made by an earlier drill in
        // this test cannot shift the positions of the next one.
        DrillApp drill(short_drill(30.0), seed);
        drill.play();
        std::vector<glm::vec3> out;
        for (Entity e : drill.live_targets()) out.push_back(drill.app.world().get<Transform>(e)->translation);
        return out;
    };
    EXPECT_EQ(positions(7), positions(7));
    // Guards against the first check passing for the wrong reason, such as positions that ignore
    // the generator altogether.
    EXPECT_NE(positions(7), positions(8));
}

TEST(DrillRun, ShapeTargetsAreDrawnWithTheSharedMeshesAndMaterial) {
    GameSettings settings = short_drill(30.0);
    // The second kind is a full copy of the first with just its model changed below, so any
    // difference in drawing comes from the shape.
    settings.targets.push_back(settings.targets[0]);
    settings.targets[1].model = qv_config::game_config::target::ShapeModel{qv_config::game_config::target::Capsule{0.4f}};
    // One target alive of two kinds pools 1 x 2 = 2 targets, one per kind, which is the number
    // expected to be drawn.
    settings.target_spawning[0].max_targets = 1;
    settings.return_to_centre = glm::vec3(0.0f, 1.0f, 0.0f);
    DrillApp drill(settings);
    World& world = drill.app.world();
    // The headless app brings no mesh store, so the store, shared meshes and material are inserted
    // here, before the level loading that hands them to the targets.
    world.insert_resource(asset::Assets<render::Mesh>{});
    auto& store = world.resource_mut<asset::Assets<render::Mesh>>();
    mesh::GlobalMeshes meshes{store.add(render::sphere()), store.add(render::cuboid()), store.add(render::quad())};
    world.insert_resource(meshes);
    material::GlobalMaterials materials;
    world.insert_resource(materials);
    drill.request(state::AppState::InGame(false, false));
    drill.frames(2);
    std::size_t drawn = 0;
    for (auto [t, mesh] : world.query<const target::Target&, const render::Mesh3d&>()) {
        // The sphere kind must hold the very handle of the shared mesh, not an equal copy; the
        // capsule has to hold some other mesh.
        if (t.config_index == 0) { EXPECT_EQ(mesh.mesh, meshes.sphere); }
        if (t.config_index == 1) { EXPECT_NE(mesh.mesh, meshes.sphere); }
        ++drawn;
    }
    EXPECT_EQ(drawn, 2u);
    // The return-to-centre marker: hidden, at its point, drawn with its own sphere.
    auto [marker, transform, visibility] =
        world.query<Entity, const Transform&, const Visibility&, With<drill::return_to_centre::Rtc>>().single();
    EXPECT_EQ(transform.translation, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(visibility, Visibility::Hidden);
    EXPECT_TRUE(world.has<render::Mesh3d>(marker));
}

namespace {

// The camera turned to look from the player's place at `point`.
void look_at(DrillApp& drill, glm::vec3 point) {
    World& world = drill.app.world();
    // The camera has a parent only once the drill has built its player, so this must come after
    // level loading.
    const Entity player = world.get<Parent>(drill.camera)->get();
    const glm::vec3 from = world.get<Transform>(player)->translation;
    // The rotation is relative to the player, so the camera ends up facing the point as long as
    // the player itself is not turned.
    world.get_mut<Transform>(drill.camera)->rotation = target::facing(from, point);
    // Collider changes go in first and the query structure is refreshed from them second, the same
    // order that fire() uses before its ray.
    engine::physics::apply_collider_changes(world);
    engine::physics::update_query_pipeline(world);
}

// Targets in play and shown (not waiting to come back).
std::vector<Entity> shown_targets(DrillApp& drill) {
    // A waiting target stays enabled but hidden, so live_targets() alone would still list it and a
    // test could shoot one that is already gone.
    std::vector<Entity> shown;
    for (Entity e : drill.live_targets()) {
        if (*drill.app.world().get<Visibility>(e) != Visibility::Hidden) shown.push_back(e);
    }
    return shown;
}

std::size_t waiting_targets(DrillApp& drill) {
    // The flag adds 0 or 1 per target, and no filter on Disabled is given, so the whole pool is
    // looked at.
    std::size_t n = 0;
    for (const target::Target& t : drill.app.world().query<const target::Target&>()) n += t.waiting_on_rtc;
    return n;
}

}  // namespace

TEST(ReturnToCentre, TheClockWaitsOnceEverySlotWaitsUntilThePlayerLooksAtTheMarker) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> maxima;
        bool has_point;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"one spawner of 6", {6}, true},
             {"spawners of 3 and 2: the fifth waiting target starts it", {3, 2}, true},
             {"no slots: it starts at once", {0}, true},
             {"no return-to-centre point: targets never wait", {6}, false},
         }) {
        SCOPED_TRACE(c.name);
        GameSettings settings;
        settings.duration = 60.0;
        const glm::vec3 point(4.0f, 1.0f, 0.0f);
        if (c.has_point) settings.return_to_centre = point;
        // A copy, not a reference: the list it comes from is cleared on the next line.
        const auto base = settings.target_spawning[0];
        settings.target_spawning.clear();
        // The total over all spawners decides when the wait starts; for 3 and 2 it is 5, and
        // neither spawner's own count is enough.
        std::uint32_t slots = 0;
        for (std::uint32_t max : c.maxima) {
            settings.target_spawning.push_back(base);
            settings.target_spawning.back().max_targets = max;
            slots += max;
        }
        DrillApp drill(settings);
        drill.play();
        auto markers = [&] {
            std::vector<Visibility> v;
            for (auto [e, visibility] : drill.app.world().query<Entity, const Visibility&, With<drill::return_to_centre::Rtc>>()) {
                v.push_back(visibility);
            }
            return v;
        };
        EXPECT_EQ(markers().size(), c.has_point ? 1u : 0u);
        // The player looks away from the marker until every target has gone.
        look_at(drill, point + glm::vec3(-20.0f, 0.0f, 0.0f) * 2.0f);
        // From a player at (0, 0, 7.5) the marker at x = 4 lies to the right, while the camera
        // faces x = 4 - 40 = -36, far to the left. With zero slots this loop does not run at all.
        for (std::uint32_t killed = 1; killed <= slots; ++killed) {
            // at(0) throws when no target is shown, so a target that vanished too early ends the
            // test instead of reading past the end.
            drill.shoot(shown_targets(drill).at(0));
            drill.frames(2);
            // With slots of 3 and 2 the clock must still run after kills one to four and stop at
            // the fifth.
            const bool all_wait = c.has_point && killed == slots;
            EXPECT_EQ(drill.clock().paused, all_wait) << killed;
            // Without a point a killed target is replaced at once, so the number shown never
            // drops.
            if (!c.has_point) { EXPECT_EQ(shown_targets(drill).size(), slots); }
        }
        if (!c.has_point) continue;
        // With zero slots this is the first frame since play(), the one that lets the wait start
        // and the marker appear.
        drill.frames(1);
        ASSERT_TRUE(drill.clock().paused);
        EXPECT_EQ(markers(), std::vector<Visibility>{Visibility::Inherited});
        EXPECT_EQ(waiting_targets(drill), slots);
        const Duration waited = drill.clock().timer.elapsed();
        // Twenty frames are 0.2 s that must not be charged to the drill while it waits.
        drill.frames(20);
        EXPECT_EQ(drill.clock().timer.elapsed(), waited);

        look_at(drill, point);
        drill.frames(1);
        EXPECT_FALSE(drill.clock().paused);
        EXPECT_EQ(markers(), std::vector<Visibility>{Visibility::Hidden});
        // One frame of looking ends the wait as a whole: the clock resumes, the marker is hidden
        // and all waiting flags are cleared together.
        EXPECT_EQ(waiting_targets(drill), 0u);
        drill.frames(3);
        // All slots must be filled again, across both spawners where there are two, and the clock
        // must have moved on from where it stood.
        EXPECT_EQ(shown_targets(drill).size(), slots);
        EXPECT_GT(drill.clock().timer.elapsed(), waited);
    }
}
