// A quick click on a button of the pause screen that leaves for play: the press and release of the
// fire button arrive in the frame of the click, through the program's mouse input, interface
// picking and input actions. The click belongs to the menu: no shot, no start of the countdown.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "drill_fixture.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/style.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/shoot.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/ui/countdown.hpp"
#include "quorvex/game/ui/pause.hpp"

using namespace drill_test;
using engine::input::ButtonInput;
using engine::input::MouseButton;
using state::AppState;
using state::GamePhase;

namespace {

// The program's order: the input actions are registered before the interface.
void add_menus_and_firing(App& app) {
    app.init_resource<ButtonInput<MouseButton>>();
    app.add_plugins(quorvex::game::input::InputPlugin{}, player::ShootPlugin{}, quorvex::game::ui::pause::PausePlugin{},
                    quorvex::game::ui::countdown::CountdownPlugin{}, engine::ui::UiPlugin{});
    app.insert_resource(engine::ui::Viewport{1280, 720, 1});
}

ButtonInput<MouseButton>& mouse(DrillApp& drill) { return drill.app.world().resource_mut<ButtonInput<MouseButton>>(); }

// One frame in which the left button went down and up again.
void click_in_one_frame(DrillApp& drill) {
    mouse(drill).clear();
    mouse(drill).press(MouseButton::Left);
    mouse(drill).release(MouseButton::Left);
    drill.frames(1);
    mouse(drill).clear();
}

std::optional<Entity> button(DrillApp& drill, std::string_view label) {
    for (auto [e, text, parent] : drill.app.world().query<Entity, const engine::ui::Text&, const Parent&>())
        if (text.text == label) return parent.get();
    return std::nullopt;
}

void point_at(DrillApp& drill, Entity target) {
    const auto& box = *drill.app.world().get<engine::ui::ComputedNode>(target);
    auto& pointer = drill.app.world().resource_mut<engine::ui::PointerState>();
    pointer.x = box.x + box.width / 2;
    pointer.y = box.y + box.height / 2;
}

AppState app_state(DrillApp& drill) { return drill.app.world().resource<State<AppState>>().get(); }

std::uint32_t shots(DrillApp& drill) { return drill.app.world().resource<stats::Stats>().shots; }

TEST(MenuClick, AQuickClickThatLeavesThePauseScreenIsNeitherAShotNorTheStart) {
    struct Case {
        const char* name;
        GamePhase phase;
        const char* label;
    };
    const Case cases[] = {
        {"Resume in play", GamePhase::Play, "Resume"},
        {"Resume over a countdown waiting for fire", GamePhase::Countdown, "Resume"},
        {"Restart over a countdown waiting for fire", GamePhase::Countdown, "Restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_config::game_config::GameSettings settings;
        settings.duration = 30.0;
        DrillApp drill(settings, 42, {}, add_menus_and_firing);
        drill.request(AppState::InGame(false, false));
        drill.frames(2);
        ASSERT_EQ(drill.phase(), GamePhase::Countdown);
        if (c.phase == GamePhase::Play) {
            drill.request(GamePhase::Play);
            drill.frames(1);
        }
        ASSERT_EQ(drill.phase(), c.phase);

        drill.request(AppState::InGame(true, false));
        // The pause screen is built, then laid out.
        drill.frames(2);
        const auto target = button(drill, c.label);
        ASSERT_TRUE(target);
        point_at(drill, *target);
        drill.frames(1);
        ASSERT_EQ(*drill.app.world().get<engine::ui::Interaction>(*target), engine::ui::Interaction::Hovered);

        click_in_one_frame(drill);
        EXPECT_EQ(app_state(drill), AppState::InGame(false, false));
        EXPECT_EQ(drill.phase(), c.phase);
        drill.frames(3);
        EXPECT_EQ(shots(drill), 0u);
        if (c.phase == GamePhase::Countdown) {
            EXPECT_FALSE(drill.clock().countdown_started);
        }

        // The next click is the game's again.
        click_in_one_frame(drill);
        if (c.phase == GamePhase::Play) {
            EXPECT_EQ(shots(drill), 1u);
        } else {
            EXPECT_TRUE(drill.clock().countdown_started);
        }
    }
}

}  // namespace
