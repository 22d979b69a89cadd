#pragma once
// The menu the program draws itself, for when the site cannot be shown: the logo, a card for each
// of the two built-in drills and an exit button. Also the rule that brings the program here when
// the site view has nothing to show.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/app/app.hpp"
#include "engine/app/system_param.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::game::ui::menu {

enum class MenuButton : std::uint8_t { Vovididu, MovementReadingElite, Exit };

// A value of `kind` followed by its unit, as the cards show scores: "12 Kills", "350 ms".
std::string score_text(const stats::Stats& stats, qv_config::game_config::ObjectiveKind kind);
std::string objective_unit(qv_config::game_config::ObjectiveKind kind);

void setup_menu_ui(engine::World& world);
void menu_update(engine::Query<const engine::ui::Interaction&, engine::ui::BackgroundColor&, const MenuButton&,
                                engine::Changed<engine::ui::Interaction>>
                     buttons,
                 engine::Res<engine::Time<>> time, engine::Res<drill::GameDuration> duration,
                 engine::ResMut<qv_config::game_config::GameSettings> settings,
                 engine::NextState<state::AppState>& next, engine::Commands commands);

// Present when the program holds a site view that can show the site. Without it, the program
// has nothing to show in the site state and goes on to this menu at once.
struct SiteViewAvailable {};

// How long the site may take to answer before the program plays offline.
inline constexpr std::int64_t site_connect_timeout_ms = 5'000;
inline constexpr std::int64_t site_answer_timeout_ms = 10'000;

// On entering the site state: with no site view, asks for the menu; otherwise asks the web
// service's address in the background (behind the menu, while the site is out of time).
void check_site(engine::World& world);
// While in the site state: an unreachable site (no network, a name or TLS failure, an error
// status or no answer in time) sends the program to the menu.
void site_check_update(engine::World& world);
// In any state: the outcome of the check made behind the menu while the site is out of time.
void site_retry_update(engine::World& world);

struct MenuPlugin {
    void build(engine::App& app) const;
};

}  // namespace quorvex::game::ui::menu
