#include "quorvex/game/ui/menu.hpp"

#include <chrono>
#include <utility>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/log/log.hpp"
#include "engine/window/window.hpp"
#include "game/webview/webview.hpp"
#include "interop/http/http.hpp"
#include "interop/tasks/tasks.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/scores/scores.hpp"
#include "quorvex/game/ui/hud.hpp"

namespace quorvex::game::ui::menu {

using namespace engine::ui;
using qv_config::game_config::GameSettings;
using qv_config::game_config::ObjectiveKind;

std::string objective_unit(ObjectiveKind kind) { return hud::unit_label(kind); }

std::string score_text(const stats::Stats& stats, ObjectiveKind kind) {
    return hud::objective_value_text(stats, kind) + " " + objective_unit(kind);
}

namespace {

struct Card {
    MenuButton button;
    std::optional<Color> background;
    const char* title;
    scores::DrillScore scores::Scores::*entry;
    ObjectiveKind kind;
};

// A stored record's score, or that of an empty run when none is stored.
std::string stored_score(const std::optional<stats::Stats>& record, ObjectiveKind kind) {
    return score_text(record.value_or(stats::Stats{}), kind);
}

// A menu button: padding 20, its title centred at 32 px; the menu colours it as the pointer
// moves. Returns the title, which the cards extend with their scores.
engine::Entity spawn_menu_button(engine::World& world, engine::Entity parent, MenuButton which, Color background,
                                 const char* title, const assets::FontAssets& fonts) {
    const engine::StateScoped<state::AppState> scope{state::AppState::Menu};
    Node node;
    node.padding = UiRect::all(Val::px(20));
    node.align_items = AlignItems::Center;
    node.justify_content = JustifyContent::Center;
    const engine::Entity button = world.spawn(node, which, Interaction::None, BackgroundColor{background}, scope);
    engine::set_parent(world, button, parent);
    const engine::Entity text = world.spawn(Text(title), TextFont{fonts.rubik_medium, 32, 1.2f},
                                            TextColor{Color::white()}, Pickable::ignore(), scope);
    engine::set_parent(world, text, button);
    return text;
}

}  // namespace

void setup_menu_ui(engine::World& world) {
    if (auto* window = world.get_resource_mut<engine::window::Window>()) {
        window->cursor.visible = true;
        window->cursor.grab_mode = engine::window::CursorGrabMode::None;
    }
    const engine::StateScoped<state::AppState> scope{state::AppState::Menu};
    const auto* font_res = world.get_resource<assets::FontAssets>();
    const assets::FontAssets fonts = font_res ? *font_res : assets::FontAssets{};
    const auto* image_res = world.get_resource<assets::ImageAssets>();
    const auto* scores_res = world.get_resource<scores::Scores>();
    const scores::Scores stored = scores_res ? *scores_res : scores::Scores{};

    Node logo;
    logo.top = Val::px(80);
    logo.width = Val::px(600);
    logo.height = Val::px(140);
    logo.margin.left = Val::auto_();
    logo.margin.right = Val::auto_();
    // Top-level nodes are not laid out in a flex parent, where automatic margins would centre
    // them: a full-width strip gives the logo one.
    Node strip;
    strip.width = Val::percent(100);
    strip.flex_direction = FlexDirection::Row;
    strip.justify_content = JustifyContent::Center;
    const engine::Entity logo_strip = world.spawn(strip, engine::Name("Menu logo strip"), scope);
    const engine::Entity logo_node = world.spawn(logo, engine::Name("Menu logo"), scope);
    engine::set_parent(world, logo_node, logo_strip);
    if (image_res) world.insert(logo_node, ImageNode{image_res->logo});

    Node row;
    row.position_type = PositionType::Absolute;
    row.width = Val::percent(100);
    row.height = Val::percent(100);
    row.flex_direction = FlexDirection::Row;
    row.column_gap = Val::px(64);
    row.align_items = AlignItems::Center;
    row.justify_content = JustifyContent::Center;
    const engine::Entity cards = world.spawn(row, engine::Name("Menu cards"), scope);

    const Card table[] = {
        {MenuButton::Vovididu, std::nullopt, "Vovididu", &scores::Scores::vovididu, ObjectiveKind::Kills},
        {MenuButton::MovementReadingElite, palette::primary, "Movement Reading Elite",
         &scores::Scores::movement_reading_elite, ObjectiveKind::Hits},
    };
    for (const Card& card : table) {
        const engine::Entity text = spawn_menu_button(world, cards, card.button,
                                                      card.background.value_or(Color::none()), card.title, fonts);
        const scores::DrillScore& entry = stored.*card.entry;
        for (std::string span : {std::string("\nPrevious: "), stored_score(entry.previous, card.kind),
                                 std::string("\nBest: "), stored_score(entry.best, card.kind)}) {
            const engine::Entity s = world.spawn(TextSpan(std::move(span)), TextFont{fonts.rubik_medium, 18, 1.2f},
                                                 TextColor{Color::white()}, scope);
            engine::set_parent(world, s, text);
        }
    }

    Node exit_row;
    exit_row.position_type = PositionType::Absolute;
    exit_row.width = Val::percent(100);
    exit_row.height = Val::percent(100);
    exit_row.padding.bottom = Val::px(64);
    exit_row.flex_direction = FlexDirection::Row;
    exit_row.align_items = AlignItems::End;
    exit_row.justify_content = JustifyContent::Center;
    const engine::Entity bottom = world.spawn(exit_row, engine::Name("Menu exit row"), scope);
    spawn_menu_button(world, bottom, MenuButton::Exit, palette::primary, "Exit", fonts);
}

void menu_update(engine::Query<const Interaction&, BackgroundColor&, const MenuButton&, engine::Changed<Interaction>>
                     buttons,
                 engine::Res<engine::Time<>> time, engine::Res<drill::GameDuration> duration,
                 engine::ResMut<GameSettings> settings, engine::NextState<state::AppState>& next,
                 engine::Commands commands) {
    for (auto [interaction, background, button] : buttons) {
        switch (interaction) {
        case Interaction::Hovered: background.color = palette::hover; break;
        case Interaction::None: background.color = palette::primary; break;
        case Interaction::Pressed:
            // The drill loads from the next frame on, which may take seconds: this frame shows
            // the click.
            background.color = palette::pressed;
            if (button == MenuButton::Exit) {
                commands.send_event(engine::AppExit{0});
                break;
            }
            *settings = button == MenuButton::Vovididu ? GameSettings{} : GameSettings::tracking();
            if (duration->presses_held_for(time->elapsed()) > engine::Duration{}) return;
            next.set(state::AppState::InGame(false, false));
            break;
        }
    }
}

namespace {

using CheckTask = interop::Task<qv_config::Result<std::uint16_t>>;

// The background check of the site's address while the program sits in the site state.
struct SiteCheck {
    CheckTask task;
};

// The same check, made behind the built-in menu while the site is out of time; whatever the state.
struct SiteRetry {
    CheckTask task;
};

// A thread of its own: on the shared pool the check would wait behind downloads that may hold
// its workers for a minute, and the player waits on the check.
CheckTask start_check(interop::http::Request request) {
    return interop::spawn_own([request = std::move(request)] { return interop::http::send(request); });
}

// The site's start page, read to its end within the check's time.
CheckTask start_site_check(const engine::World& world) {
    const auto* launch = world.get_resource<launch::LaunchOptions>();
    interop::http::Request request;
    request.url = launch ? launch->base_url : std::string(launch::default_base_url);
    request.connect_timeout = std::chrono::milliseconds(site_connect_timeout_ms);
    request.timeout = std::chrono::milliseconds(site_answer_timeout_ms);
    return start_check(std::move(request));
}

// The page the site view asks for first, as the view asks for it, read to its end within the
// time the view waits for it: an answer to the site's check does not say that it comes.
CheckTask start_page_check(const engine::World& world) {
    interop::http::Request request;
    request.url = webview::site_first_page(world);
    request.headers = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                       {"User-Agent", std::string(webview::site_user_agent)}};
    request.connect_timeout = std::chrono::milliseconds(site_connect_timeout_ms);
    request.timeout = std::chrono::milliseconds(webview::site_page_timeout_ms);
    return start_check(std::move(request));
}

}  // namespace

void check_site(engine::World& world) {
    if (!world.contains_resource<SiteViewAvailable>()) {
        QV_LOG_INFO("No site view in this program: showing the built-in drill menu");
        world.init_resource<engine::NextState<state::AppState>>().set(state::AppState::Menu);
        return;
    }
    // The menu shows at once; one try at a time goes on behind it.
    if (const auto* late = world.get_resource<webview::SiteOutOfTime>()) {
        if (!world.contains_resource<SiteRetry>()) {
            world.insert_resource(SiteRetry{late->page_failed ? start_page_check(world) : start_site_check(world)});
        }
        return;
    }
    // The site state shows the built-in menu without asking the web service anything.
    if (webview::site_view_skipped(world)) return;
    world.insert_resource(SiteCheck{start_site_check(world)});
}

void site_check_update(engine::World& world) {
    auto* check = world.get_resource_mut<SiteCheck>();
    if (check == nullptr) return;
    auto result = check->task.poll();
    if (!result) return;
    world.remove_resource<SiteCheck>();
    if (*result) {
        if (auto* pending = world.get_resource_mut<webview::PendingSiteView>()) pending->site_answered = true;
        return;
    }
    QV_LOG_WARN("The site cannot be reached ({}): showing the built-in drill menu", result->error().message);
    // A site that did not answer in time is not waited on again in front of the player.
    if (interop::http::timed_out(result->error())) world.insert_resource(webview::SiteOutOfTime{});
    world.init_resource<engine::NextState<state::AppState>>().set(state::AppState::Menu);
}

void site_retry_update(engine::World& world) {
    auto* retry = world.get_resource_mut<SiteRetry>();
    if (retry == nullptr) return;
    auto result = retry->task.poll();
    if (!result) return;
    world.remove_resource<SiteRetry>();
    if (!*result) {
        QV_LOG_INFO("The site still does not answer ({}): the built-in drill menu stays", result->error().message);
        return;
    }
    if (world.contains_resource<webview::SiteOutOfTime>()) {
        QV_LOG_INFO("The site answers again: it shows at the next entry");
        world.remove_resource<webview::SiteOutOfTime>();
    }
}

void MenuPlugin::build(engine::App& app) const {
    app.init_resource<drill::GameDuration>();
    app.add_systems(engine::OnEnter(state::AppState::Menu), setup_menu_ui);
    app.add_systems(engine::Update, engine::system(menu_update).run_if(engine::in_state(state::AppState::Menu)));
    app.add_systems(engine::OnEnter(state::AppState::Webview), check_site);
    app.add_systems(engine::Update,
                    engine::system(site_check_update).run_if(engine::in_state(state::AppState::Webview)));
    app.add_systems(engine::Update, site_retry_update);
    // A check still out when the site state is left has nothing to send the program back from.
    app.add_systems(engine::OnExit(state::AppState::Webview),
                    [](engine::World& world) { world.remove_resource<SiteCheck>(); });
}

}  // namespace quorvex::game::ui::menu
