// The frame structure of a drill on a headless app: the registrations mirror the program's
// schedule (stand-in systems that only record that they ran), so these tests pin what the
// engine makes of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/state/state.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/state/states.hpp"

using namespace engine;
using namespace quorvex::game::state;

struct Ran {
    std::vector<std::string> names;
};

#define STAND_IN(name) \
    void name(ResMut<Ran> ran) { ran->names.push_back(#name); }

STAND_IN(pause_system)
STAND_IN(update_countdown)
STAND_IN(player_camera)
STAND_IN(weapon_clip)
STAND_IN(player_controller)
STAND_IN(sights_controller)
STAND_IN(target_interpolate)
STAND_IN(update_query_pipeline)
STAND_IN(player_shoot)
STAND_IN(process_bullet)
STAND_IN(update_bar)
STAND_IN(game_duration)
STAND_IN(duration_update)
STAND_IN(target_misses)
STAND_IN(target_controller)
STAND_IN(independent_xyz_movement)
STAND_IN(bullet_update)
STAND_IN(player_movement)

using quorvex::game::GameplaySet;

// Builds the app without updating it, so the first update() is left to the caller and extra
// systems can still be registered before it, as restartable_drill does.
App drill_app() {
    App app;
    add_states(app);
    app.insert_resource(Ran{});
    // With a manual step of 10 ms the number of fixed steps in a frame doesn't depend on how fast
    // the test machine is.
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)));
    // Conditioned on InGame rather than InPlay, because it must go on running while the drill is
    // paused and InPlay is gone.
    app.add_systems(Update, system(pause_system).run_if(in_state(InGame{})));
    app.add_systems(Update, system(update_countdown).run_if(in_state(GamePhase::Countdown)));
    // Registered in an order that contradicts the constraints, so only they can order the frame.
    app.add_systems(Update,
                    group(system(update_bar).after(GameplaySet::TargetProcessing),
                          system(process_bullet).in_set(GameplaySet::TargetProcessing).after(GameplaySet::PlayerShoot),
                          system(player_shoot).in_set(GameplaySet::PlayerShoot).after(GameplaySet::TargetMovement),
                          chain(target_interpolate, update_query_pipeline)
                              .in_set(GameplaySet::TargetMovement)
                              .after(GameplaySet::PlayerLook),
                          chain(weapon_clip, player_controller, sights_controller, player_camera)
                              .in_set(GameplaySet::PlayerLook),
                          system(duration_update).after(game_duration), game_duration)
                        .run_if(in_state(InPlay{})));
    // The same system as in the look chain, registered again for the pause screen. The two
    // conditions can't hold together, since InPlay doesn't exist while paused is true, so the
    // camera runs at most once a frame.
    app.add_systems(Update, system(player_camera).run_if(in_state(AppState::InGame(true, false))));
    // Of these, bullet_update is tied only to target_controller and player_movement to nothing.
    // Their places at the end of the expected list therefore also pin how the engine orders
    // systems that no constraint separates.
    app.add_systems(FixedUpdate,
                    group(chain(target_misses, target_controller, independent_xyz_movement),
                          system(bullet_update).after(target_controller), player_movement)
                        .run_if(in_state(InPlay{})));
    return app;
}

// Only stores the wanted value. The state changes during a later app.update(), so a step that
// depends on the new state needs an update in between.
template <class S>
void request(App& app, S value) {
    app.world().resource_mut<NextState<S>>().set(value);
}

// Clears the log before updating, so the result covers exactly one frame and whatever the setup
// updates recorded is dropped. The names are returned as a copy, which the next call can't empty.
std::vector<std::string> frame(App& app) {
    app.world().resource_mut<Ran>().names.clear();
    app.update();
    return app.world().resource<Ran>().names;
}

// Walks Loading, InGame, Countdown, Play with one update for each step. The steps can't be merged:
// GamePhase exists only inside a drill, and a phase requested before the drill has been entered is
// dropped.
App playing_drill() {
    App app = drill_app();
    app.update();
    request(app, AppState::InGame(false, false));
    app.update();
    request(app, GamePhase::Countdown);
    app.update();
    request(app, GamePhase::Play);
    app.update();
    return app;
}

bool has(const std::vector<std::string>& v, const std::string& name) {
    return std::find(v.begin(), v.end(), name) != v.end();
}

// Comparing the whole vector checks absence as well as order: update_countdown is registered but
// must not show up during Play. The sets give PlayerLook, TargetMovement, PlayerShoot,
// TargetProcessing and then update_bar, while game_duration and duration_update are ordered only
// against each other.
TEST(DrillFrame, PlayRunsTheGroupsInTheirSetOrder) {
    App app = playing_drill();
    auto ran = frame(app);
    // 10 ms frames: one fixed step first, then the frame's systems.
    EXPECT_EQ(ran, (std::vector<std::string>{"target_misses", "target_controller", "independent_xyz_movement",
                                             "bullet_update", "player_movement", "pause_system", "weapon_clip",
                                             "player_controller", "sights_controller", "player_camera",
                                             "target_interpolate", "update_query_pipeline", "player_shoot",
                                             "process_bullet", "update_bar", "game_duration", "duration_update"}));
}

TEST(DrillFrame, PausedDrillRunsOnlyThePauseSystemsAndTheCamera) {
    App app = playing_drill();
    request(app, AppState::InGame(true, false));
    // Applies the pause in a frame of its own. Its log is thrown away by frame(), so the
    // comparison sees a frame that was paused from the start.
    app.update();
    EXPECT_EQ(frame(app), (std::vector<std::string>{"pause_system", "player_camera"}));
}

TEST(DrillFrame, SettingsPageOverADrillKeepsItRunning) {
    App app = playing_drill();
    request(app, AppState::InGame(false, true));
    app.update();
    auto ran = frame(app);
    EXPECT_TRUE(has(ran, "target_controller"));
    EXPECT_TRUE(has(ran, "player_shoot"));
    EXPECT_TRUE(has(ran, "pause_system"));
    EXPECT_FALSE(has(ran, "update_countdown"));
    // player_camera runs once, as a member of the look chain, not as the paused camera.
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "player_camera"), 1);

    // The countdown counts whatever is open over it: the pause screen or the settings page.
    App counting = drill_app();
    counting.update();
    request(counting, AppState::InGame(false, false));
    counting.update();
    request(counting, GamePhase::Countdown);
    counting.update();
    EXPECT_TRUE(has(frame(counting), "update_countdown"));
    // The values are applied one after another to the same app. The drill is never left, so
    // GamePhase stays at Countdown throughout.
    for (AppState over : {AppState::InGame(true, false), AppState::InGame(false, true), AppState::InGame(true, true)}) {
        request(counting, over);
        counting.update();
        EXPECT_TRUE(has(frame(counting), "update_countdown"));
    }
}

// ---- restart ------------------------------------------------------------------------------

struct Rtc {};
struct Player {};
// Kept apart from Ran because frame() doesn't clear it: steps add up over several updates until
// take_steps() collects them.
struct EntryLog {
    std::vector<std::string> steps;
};

// Must finish before the OnEnter systems start. The despawns go through Commands, and they have to
// be applied by the time prepare_drill counts what is left over.
void setup_restart(Commands commands, Query<Entity, With<RemoveOnRestart>> scoped, NextState<GamePhase>& next,
                   ResMut<EntryLog> log) {
    log->steps.push_back("setup_restart");
    for (Entity e : scoped) commands.entity(e).despawn_recursive();
    // Asks for the phase that is already being entered. The restart test checks that this doesn't
    // enter Countdown a second time.
    next.set(GamePhase::Countdown);
}
// Counts before it spawns, so a number above 0 would mean that entities of the previous round
// survived. The new Player is tagged too, which lets the next restart remove it.
void prepare_drill(Commands commands, Query<Entity, With<RemoveOnRestart>> left_over, ResMut<EntryLog> log) {
    log->steps.push_back("prepare_drill sees " + std::to_string(left_over.count()) + " left over");
    commands.spawn(Player{}, RemoveOnRestart{});
}
// Sees 1 player only if the spawn queued by prepare_drill has been applied between the two links
// of the chain.
void create_targets(Query<const Player&> players, ResMut<EntryLog> log) {
    log->steps.push_back("create_targets sees " + std::to_string(players.count()) + " player");
}
void start_rtc(Commands commands, ResMut<EntryLog> log) {
    log->steps.push_back("start_rtc");
    commands.spawn(Rtc{}, RemoveOnRestart{});
}
void hud_setup(ResMut<EntryLog> log) { log->steps.push_back("hud_setup"); }

App restartable_drill() {
    App app = drill_app();
    app.insert_resource(EntryLog{});
    app.add_systems(OnEnter(GamePhase::Countdown), chain(prepare_drill, create_targets, start_rtc),
                    system(hud_setup).after(prepare_drill));
    // Only these two transitions restart. Going from LoadLevel to Countdown matches neither, so a
    // first start has nothing to clear and logs no setup_restart.
    app.add_systems(OnTransition(GamePhase::Play, GamePhase::Countdown), setup_restart);
    app.add_systems(OnTransition(GamePhase::PostGame, GamePhase::Countdown), setup_restart);
    return app;
}

// Hands over the steps and leaves an empty log, so it also serves to discard them when the result
// is ignored.
std::vector<std::string> take_steps(App& app) { return std::exchange(app.world().resource_mut<EntryLog>().steps, {}); }

TEST(Restart, CountdownFromLoadLevelRunsTheEntrySystemsOnceWithoutRestart) {
    App app = restartable_drill();
    app.update();
    request(app, AppState::InGame(false, false));
    app.update();
    request(app, GamePhase::Countdown);
    app.update();
    // One more update in the same phase: entry systems that ran again would lengthen the list.
    app.update();
    EXPECT_EQ(take_steps(app), (std::vector<std::string>{"prepare_drill sees 0 left over", "create_targets sees 1 player",
                                                         "start_rtc", "hud_setup"}));
}

TEST(Restart, FromPlayOrPostGameClearsFirstThenEntersCountdownExactlyOnce) {
    for (GamePhase from : {GamePhase::Play, GamePhase::PostGame}) {
        App app = restartable_drill();
        app.update();
        request(app, AppState::InGame(false, false));
        app.update();
        request(app, GamePhase::Countdown);
        app.update();
        request(app, GamePhase::Play);
        app.update();
        if (from == GamePhase::PostGame) {
            request(app, GamePhase::PostGame);
            app.update();
        }
        // Drops the steps of the first Countdown entry, so that the list below holds the restart
        // alone.
        take_steps(app);

        request(app, GamePhase::Countdown);
        // The first update makes the transition. The other three leave time for a second entry,
        // which the request inside setup_restart might cause, to appear in the log.
        for (int i = 0; i < 4; ++i) app.update();
        EXPECT_EQ(take_steps(app),
                  (std::vector<std::string>{"setup_restart", "prepare_drill sees 0 left over",
                                            "create_targets sees 1 player", "start_rtc", "hud_setup"}))
            << debug_text(from);
        // Each entry spawns one Rtc and one Player, so after two entries a count of 2 would mean
        // that the restart had not removed the first pair.
        EXPECT_EQ(app.world().query<const Rtc&>().count(), 1u);
        EXPECT_EQ(app.world().query<const Player&>().count(), 1u);
        EXPECT_EQ(app.world().resource<State<GamePhase>>().value, GamePhase::Countdown);
    }
}
