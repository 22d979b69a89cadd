// The drill's counters: the figures derived from them, the Fire-press record and their JSON form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/app/one_shot.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/stats/diagnostics.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/stats/stats_json.hpp"

using namespace quorvex::game::stats;
namespace json = qv_config::json;

// Accuracy is hits / shots * 100, the critical ratio is criticals / shots and the average is
// lifetime / kills. In the second row that gives 2 / 3 * 100, 1 / 3 and 3.0 / 2 = 1.5. With no
// shots accuracy is 100 and the ratio 0, and with no kills the average is 0, so nothing divides by
// zero.
TEST(Stats, DerivedFiguresFollowTheirFormulas) {
    struct Case {
        std::uint32_t shots, hits, criticals, kills;
        double lifetime;
        float accuracy;
        double ratio, average;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 0, 0, 0, 0.0, 100.0f, 0.0, 0.0},  // nothing fired
             {3, 2, 1, 2, 3.0, 200.0f / 3.0f, 1.0 / 3.0, 1.5},
             {2, 9, 7, 1, 0.5, 450.0f, 3.5, 0.5},  // shotgun pellets: more hits than shots, no cap
             {5, 5, 0, 0, 0.0, 100.0f, 0.0, 0.0},  // hits without kills
         }) {
        SCOPED_TRACE(c.hits);
        const Stats stats{.damage = 0, .kills = c.kills, .hits = c.hits, .critical_hits = c.criticals,
                          .shots = c.shots, .total_killed_target_lifetime = c.lifetime};
        // Accuracy is compared as a float and the other two as doubles, each with the tolerance of
        // its own type.
        EXPECT_FLOAT_EQ(accuracy_percent(stats), c.accuracy);
        EXPECT_DOUBLE_EQ(critical_ratio(stats), c.ratio);
        EXPECT_DOUBLE_EQ(average_kill_time(stats), c.average);
    }
}

TEST(DrillDiagnostics, FirePressesCountByTheCoincidingDevice) {
    struct Case {
        const char* name;
        // Filled by position. As the rows show, the flags are: action state enabled, data for Fire
        // present, Fire disabled, Fire just pressed, a gamepad button just pressed. Swapping two
        // of them would still compile.
        FireSample sample;
        std::uint64_t mouse, controller;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"mouse press", {true, true, false, true, false}, 1, 0},
             {"press with a gamepad button down this frame", {true, true, false, true, true}, 0, 1},
             {"held, not just pressed", {true, true, false, false, false}, 0, 0},
             {"gamepad button alone", {true, true, false, false, true}, 0, 0},
             {"fire disabled", {true, true, true, true, false}, 0, 0},
             {"whole action state disabled", {false, true, false, true, false}, 0, 0},
             {"no data for fire", {true, false, false, true, false}, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        DrillDiagnostics diagnostics;
        count_frame(diagnostics, c.sample);
        EXPECT_EQ(diagnostics.mouse_fire_presses, c.mouse);
        EXPECT_EQ(diagnostics.controller_fire_presses, c.controller);
        EXPECT_EQ(diagnostics.frame_count, 1u);  // every frame counts, whatever the press did
    }
}

// The real action state, updated from the mouse and the gamepad record as the input layer does
// each frame, feeds the system that counts presses.
TEST(DrillDiagnostics, CollectsFirePressesFromTheInputActions) {
    namespace in = quorvex::game::input;
    using engine::input::ButtonInput;
    using engine::input::MouseButton;
    engine::World world;
    // The default control settings must bind Fire to the left mouse button, because that is the
    // button the frames below press.
    world.insert_resource(in::build_input_map(qv_config::user_config::ControlSettings{}));
    world.init_resource<in::ActionState>();
    world.init_resource<ButtonInput<engine::input::KeyCode>>();
    world.init_resource<ButtonInput<MouseButton>>();
    world.init_resource<DrillDiagnostics>();
    // Plays one frame in a fixed order: change the devices, derive the actions from them, count,
    // then end the mouse's frame. Counting before the update would look at the actions of the
    // previous frame.
    auto frame = [&](bool mouse_down, bool mouse_up, std::vector<in::GamepadButton> pad_down) {
        auto& mouse = world.resource_mut<ButtonInput<MouseButton>>();
        if (mouse_down) mouse.press(MouseButton::Left);
        if (mouse_up) mouse.release(MouseButton::Left);
        // Replaces the list instead of adding to it, so a button from an earlier frame doesn't
        // count as newly pressed again. Until the record is inserted further down, pad_down is
        // ignored.
        if (world.contains_resource<in::GamepadState>()) world.resource_mut<in::GamepadState>().just_pressed = pad_down;
        in::update_action_state(world);
        // An ASSERT inside the lambda leaves only the lambda, so after a failure the test goes on
        // with its next frame.
        ASSERT_TRUE(engine::run_system_cached(world, collect_diagnostics));
        // Ends the press edge but not the hold, which is why the two frames after the first press
        // count as holding and not as new presses.
        world.resource_mut<ButtonInput<MouseButton>>().clear();
    };
    // Returns a copy of the counters, so each check reads them as they are at that point.
    auto counted = [&] { return world.resource<DrillDiagnostics>(); };

    frame(true, false, {});  // press
    frame(false, false, {});  // held
    frame(false, false, {});
    EXPECT_EQ(counted().mouse_fire_presses, 1u) << "holding Fire counts one press";
    // Fire has to be released before another press can count.
    frame(false, true, {});
    frame(true, true, {});  // pressed and released inside one frame
    EXPECT_EQ(counted().mouse_fire_presses, 2u);

    // Without a gamepad record every press is the mouse's; with one, a press that coincides with a
    // gamepad button going down is the controller's.
    world.init_resource<in::GamepadState>();
    frame(true, true, {in::GamepadButton::RightTrigger2});
    frame(false, false, {in::GamepadButton::South});  // a gamepad button without Fire
    EXPECT_EQ(counted().controller_fire_presses, 1u);
    EXPECT_EQ(counted().mouse_fire_presses, 2u);

    world.resource_mut<in::ActionState>().disable(in::Action::Fire);
    frame(true, true, {});
    EXPECT_EQ(counted().mouse_fire_presses, 2u) << "a disabled Fire counts no press";
    // Three frames for the hold, two for the release and the second press, two with the gamepad
    // record and one with Fire disabled make 8.
    EXPECT_EQ(counted().frame_count, 8u) << "but every frame counts";

    world.remove_resource<in::ActionState>();
    // Both the update and the counting system must cope with a missing ActionState, and the frame
    // is counted all the same.
    frame(false, false, {});
    EXPECT_EQ(counted().frame_count, 9u);
}

TEST(StatsJson, WritesTheSixKeysInOrderAndReadsThemBack) {
    const Stats stats{.damage = 150.0, .kills = 3, .hits = 7, .critical_hits = 2, .shots = 10,
                      .total_killed_target_lifetime = 0.1};
    const std::string text = stats_to_json(stats);
    EXPECT_EQ(text,
              R"({"damage":150.0,"kills":3,"hits":7,"critical_hits":2,"shots":10,"total_killed_target_lifetime":0.1})");
    // Keep passes repeated keys on to read_stats instead of settling them in the parser. The
    // refusal test relies on this to reach the reader's own duplicate check.
    auto value = json::parse(text, {.duplicates = json::DuplicateKeys::Keep});
    ASSERT_TRUE(value);
    EXPECT_EQ(read_stats(*value), stats);

    // Keys may come in any order, the unknown "extra" is skipped, and the integer 2 is accepted
    // for a field that holds a double.
    auto reordered = json::parse(
        R"({"shots":1,"extra":[1],"total_killed_target_lifetime":2,"hits":1,"critical_hits":0,"kills":1,"damage":5})");
    ASSERT_TRUE(reordered);
    auto read = read_stats(*reordered);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->total_killed_target_lifetime, 2.0);

    // In the array form position replaces the key, in the order of the fields: damage 1.5, kills
    // 1, hits 2, critical hits 0, shots 3, lifetime 4.25.
    auto array = json::parse("[1.5,1,2,0,3,4.25]");
    ASSERT_TRUE(array);
    EXPECT_EQ(read_stats(*array), (Stats{1.5, 1, 2, 0, 3, 4.25}));
}

TEST(StatsJson, RefusesIncompleteRepeatedOrMistypedRecords) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    // Each text is valid JSON with one thing wrong for a record. The count 4294967296 is 2^32, one
    // more than an unsigned 32-bit number can hold, and must be refused rather than wrap to 0.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"damage":1,"kills":1,"hits":1,"critical_hits":1,"shots":1})", "total_killed_target_lifetime"},
             {R"({"damage":1,"damage":2,"kills":1,"hits":1,"critical_hits":1,"shots":1,"total_killed_target_lifetime":0})",
              "duplicate field `damage`"},
             {"[1,2,3]", "struct Stats with 6 elements"},
             {R"({"damage":1,"kills":-1,"hits":1,"critical_hits":1,"shots":1,"total_killed_target_lifetime":0})", "kills"},
             {R"({"damage":1,"kills":4294967296,"hits":1,"critical_hits":1,"shots":1,"total_killed_target_lifetime":0})",
              "kills"},
             {R"({"damage":"x","kills":1,"hits":1,"critical_hits":1,"shots":1,"total_killed_target_lifetime":0})", "damage"},
             {"7", "struct Stats"},
         }) {
        SCOPED_TRACE(c.text);
        auto value = json::parse(c.text, {.duplicates = json::DuplicateKeys::Keep});
        // Parsing has to succeed, so that the refusal checked below comes from read_stats and not
        // from the parser.
        ASSERT_TRUE(value);
        auto read = read_stats(*value);
        ASSERT_FALSE(read);
        // Looks only for the part that names the culprit, which leaves the rest of the message
        // free to change.
        EXPECT_NE(read.error().message.find(c.error_part), std::string::npos) << read.error().message;
    }
}
