// How a drill ends: its clock running out, a kill count reached, a scripted moment; then leaving
// the game clears everything the drill made and nothing else.

#include <gtest/gtest.h>

#include "drill_fixture.hpp"
#include "quorvex/game/state/states.hpp"

using namespace drill_test;
namespace action = qv_config::game_config::action;
using qv_config::game_config::GameSettings;
using state::AppState;
using state::GamePhase;

namespace {

// Plays whole drills through the DrillApp fixture, one for each way of ending, with a frame adding
// 10 ms of drill time. Each pass spawns a Kept entity before play, shoots or waits to just short
// of the end, and expects the post-game phase a few frames later. Returning to the menu must then
// remove the drill's targets and spawners while the Kept entity stays in the world.
struct Kept {};

}  // namespace

TEST(DrillEnd, EndsByTimeKillsOrScriptThenLeavingClearsOnlyTheDrillsEntities) {
    const struct {
        const char* name;
        double duration;
        std::vector<action::ScriptRule> rules;
        int kills;  // shots, one kill each, a frame apart
        int frames_before_end;
    } cases[] = {
        {"time", 0.5, {}, 0, 49},
        {"kills", 60.0, {{action::Kill{3}, {action::EndGame{}}, 1}}, 3, 0},
        {"script time", 60.0, {{action::AbsoluteTime{0.3}, {action::EndGame{}}, 1}}, 0, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings settings;
        settings.duration = c.duration;
        settings.dynamic_actions = c.rules;
        DrillApp drill(settings);
        const Entity kept = drill.app.world().spawn(Kept{});
        drill.play();
        for (int k = 0; k < c.kills; ++k) {
            // The first two kills of three must leave the drill running.
            ASSERT_EQ(drill.phase(), GamePhase::Play) << "kill " << k;
            auto live = drill.live_targets();
            ASSERT_FALSE(live.empty());
            drill.shoot(live.front());
            drill.frames(3);
        }
        // The first frame of play and 28 more make 0.29 s, just short of the script's 0.3 s.
        drill.frames(c.frames_before_end);
        if (c.kills == 0) {
            EXPECT_EQ(drill.phase(), GamePhase::Play) << "too early";
        }
        // Room for the end to be noticed and the phase change to take effect.
        drill.frames(6);
        EXPECT_EQ(drill.phase(), GamePhase::PostGame);

        drill.request(AppState::Menu);
        drill.frames(2);
        EXPECT_EQ(drill.count<With<state::RemoveOnRestart>>(), 0u);
        EXPECT_EQ(drill.count<With<target::spawning::TargetSpawner>>(), 0u);
        EXPECT_EQ(drill.count<With<target::Target>>(), 0u);
        EXPECT_TRUE(drill.app.world().contains(kept));
    }
}
