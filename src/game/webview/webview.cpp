#include "game/webview/webview.hpp"

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/platform/open_url.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "engine/web/plugin.hpp"
#include "game/storage/storage.hpp"
#include "game/webview/drill_link.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/error_report.hpp"

#include <string_view>
#include <utility>

namespace quorvex::game::webview {
namespace {

using state::AppState;

std::unexpected<engine::Error> fail(std::string message) { return std::unexpected(engine::Error{std::move(message)}); }

// The web service's development site, whose cookies are kept like the service's own.
constexpr std::string_view development_origin = "https://dev.quorvex.com";

void open_in_browser(const std::string& url) {
    if (auto opened = engine::platform::open_url(url); !opened) {
        QV_LOG_WARN("Could not open a page of {} in the default browser: {}", origin_named(url), opened.error().message);
    }
}

// Whether a drill ended too short a time ago, on the frame clock, for a press to be taken.
bool presses_held_after_drill(const engine::World& world) {
    const auto* frame_clock = world.get_resource<engine::Time<>>();
    const auto* drill_clock = world.get_resource<drill::GameDuration>();
    return frame_clock != nullptr && drill_clock != nullptr &&
           drill_clock->presses_held_for(frame_clock->elapsed()) > engine::Duration{};
}

// How long a failure of the site view is remembered: for the run (until the player asks for the
// site), or, for one that time may mend (its first page did not come or came as an error, the
// browser's network process ended under its loads), until that page comes.
enum class Remembered { ForTheRun, UntilTheSiteAnswers };

// The site view cannot be shown: the built-in menu now, and at every later entry to the site
// state while the failure is remembered.
void play_offline(engine::World& world, std::string_view why, Remembered remembered = Remembered::ForTheRun) {
    QV_LOG_WARN("{}: showing the built-in drill menu", why);
    if (remembered == Remembered::UntilTheSiteAnswers) {
        world.insert_resource(SiteOutOfTime{.page_failed = true});
    } else {
        world.insert_resource(SiteViewFailed{});
    }
    world.init_resource<engine::NextState<AppState>>().set(AppState::Menu);
}

// The first page's wait ends without its page.
void end_page_wait(engine::World& world, std::string_view why) {
    if (const auto* wait = world.get_resource<SitePageWait>(); wait != nullptr && wait->drill) {
        log_drill_link_not_started(*wait->drill, why);
    }
    world.remove_resource<SitePageWait>();
}

constexpr std::string_view closed_first = "the site view closed before its page could take it";

} // namespace

std::string origin_named(std::string_view url) {
    const std::string origin = engine::web::origin_of(url);
    return origin.empty() ? "an address without a host" : engine::log::shown_text(origin);
}

std::optional<std::string> start_page_refused(const SiteSettings& site) {
    if (decide_navigation(site.start_url, site.hosts).kind == NavigationDecision::Kind::Allow) return std::nullopt;
    return "The site view does not show the web service's address (" + origin_named(site.start_url) + ")";
}

SiteSettings site_settings(std::string_view base_url) {
    SiteSettings settings;
    settings.start_url = base_url;
    settings.open_external = open_in_browser;
    if (auto dir = storage::config_dir()) settings.data_dir = *dir / "webview";
    const std::string origin = engine::web::origin_of(base_url);
    if (!origin.empty()) settings.message_origins.push_back(origin);
    // Whatever address the service is reached at, only these keep their cookies: the service's
    // own https origin, its development site and this machine over plain http without a port.
    settings.cookie_prefixes = {engine::web::origin_of(launch::default_base_url) + "/",
                                std::string(development_origin) + "/", "http://localhost/"};
    return settings;
}

void WebviewPlugin::build(engine::App& app) {
    app.insert_resource(WebviewStore{.url = base_url});
    app.init_resource<engine::reflect::TypeRegistry>();
    app.world().resource_mut<engine::reflect::TypeRegistry>().register_type<WebviewStore>();
    if (!app.world().contains_resource<SiteSettings>()) app.insert_resource(site_settings(base_url));
    if (!app.is_plugin_added<engine::web::WebPlugin>()) app.add_plugins(engine::web::WebPlugin{});
    // The view is a child window of the game window: it ends first, while the window is there.
    app.world().init_resource<engine::window::BeforeClose>().work.push_back(
        [](engine::World& world) { world.remove_resource<ActiveWebview>(); });
    app.add_systems(engine::Update, on_webview_resize);
    // The error screen's way back leads here: a site view that cannot be made would bring the
    // screen back for good, so it sends the program to the built-in menu instead.
    app.add_systems(engine::OnEnter(AppState::Webview), engine::pipe(enter_site_view, play_offline_on_error));
    app.add_systems(engine::Update,
                    engine::system(engine::pipe(open_pending_site_view, play_offline_on_error))
                        .run_if(engine::in_state(AppState::Webview)));
    app.add_systems(engine::Update, engine::system(watch_site_view).run_if(engine::in_state(AppState::Webview)));
    app.add_systems(engine::Update,
                    engine::system(start_pending_drill_link).run_if(engine::in_state(AppState::Webview)));
    app.add_systems(engine::Update,
                    engine::system(release_site_presses).run_if(engine::in_state(AppState::Webview)));
    app.add_systems(engine::OnExit(AppState::Webview), cleanup_webview);
    app.add_systems(engine::OnEnter(AppState::Settings),
                    engine::pipe(setup_webview, ui::error_report::handle_error_with_report));
    app.add_systems(engine::OnEnter(AppState::InGame(true, true)),
                    engine::pipe(setup_webview, ui::error_report::handle_error_with_report));
    app.add_systems(engine::OnExit(AppState::InGame(true, true)), cleanup_webview);
    app.add_systems(engine::Update, engine::system(watch_settings_view).run_if(engine::in_state(AppState::Settings)));
    app.add_systems(engine::Update,
                    engine::system(watch_settings_view).run_if(engine::in_state(AppState::InGame(true, true))));
}

std::expected<void, engine::Error> setup_quorvex_webview(engine::World& world) {
    if (!world.contains_resource<engine::window::Window>()) return fail("Missing primary window");
    const auto* info = world.get_resource<engine::window::WindowInfo>();
    if (info == nullptr || info->native_handle == 0) {
        // An offscreen or non-X11 window cannot hold the view; the built-in menu takes over when
        // the site does not answer.
        QV_LOG_WARN("The game window has no native handle: the site view cannot be shown");
        return {};
    }
    const auto* sender = world.get_resource<interop::AppMessageSender>();
    if (sender == nullptr) return fail("Missing event channel");
    auto* store = world.get_resource_mut<WebviewStore>();
    if (store == nullptr) return fail("Missing Webview Store");
    const auto* adapter = world.get_resource<engine::window::GraphicsAdapter>();
    if (adapter == nullptr) return fail("Missing render adapter description");
    const SiteSettings fallback = site_settings(store->url);
    const auto* site = world.get_resource<SiteSettings>();
    if (site == nullptr) site = &fallback;
    if (auto refused = start_page_refused(*site)) return fail(std::move(*refused));
    // Where a drill was started is the page's own word: an address the view does not show is
    // handled as a page's navigation there would be, and the site opens at its start page.
    if (!is_allowed_navigation(site_address(*store), site->hosts, site->open_external)) {
        QV_LOG_WARN("The site view does not show pages of {}: opening the site's start page", origin_named(store->url));
        store->url = site->start_url;
    }

    engine::web::WebViewSettings settings;
    settings.url = site_address(*store);
    settings.user_agent = site_user_agent;
    settings.init_script = site_init_script(*store, util::info::debug_info(*adapter));
    settings.data_dir = site->data_dir;
    settings.background = background;
    settings.bounds = {0, 0, info->physical_width, info->physical_height};
    settings.message_origins = site->message_origins;
    auto starts = std::make_shared<PageDrillStarts>(PageDrillStarts{.asked = store->load_drill_id});
    settings.on_message = [sender = *sender, starts](std::string_view body) {
        handle_site_ipc(sender, body, starts.get());
    };
    settings.top_frame_rules = top_frame_rules(site->hosts);
    settings.on_navigation = [hosts = site->hosts](const std::string& url) {
        return decide_navigation(url, hosts).kind == NavigationDecision::Kind::Allow;
    };
    settings.on_leave = [hosts = site->hosts, open = site->open_external](const std::string& url) {
        (void)is_allowed_navigation(url, hosts, open);
    };
    settings.on_new_window = [hosts = site->hosts, open = site->open_external](const std::string& url) {
        handle_new_window_request(url, hosts, open);
    };
    auto view = engine::web::WebView::create(info->native_handle, std::move(settings));
    if (!view) return fail("Could not create the site view: " + view.error());

    const std::optional<std::uint64_t> drill = std::exchange(store->load_drill_id, std::nullopt);
    store->show_drill_summary = false;
    store->post_drill_data.reset();
    if (presses_held_after_drill(world)) {
        (*view)->hold_presses(true);
        world.insert_resource(SitePressGuard{});
    }
    // Replacing the resource closes a view still open (the settings page).
    world.insert_resource(ActiveWebview{std::move(*view)});
    world.insert_resource(SiteDrillStarts{std::move(starts)});
    // The site fills the window: the game's own picture under it would only take the processor
    // from the page, and from reading its start of a drill.
    world.insert_resource(engine::render::WorldCovered{});
    if (const auto* clock = world.get_resource<engine::Time<engine::Real>>()) {
        world.insert_resource(SitePageWait{clock->elapsed(), 0, drill});
    }
    return {};
}

void play_offline_on_error(engine::In<std::expected<void, engine::Error>> result, engine::Commands commands) {
    if (result.value) return;
    commands.add([why = std::move(result.value.error().message)](engine::World& world) { play_offline(world, why); });
}

void watch_site_view(engine::World& world) {
    const auto* active = world.get_resource<ActiveWebview>();
    if (active != nullptr && active->view) {
        std::optional<std::string> why = active->view->failure();
        const bool may_mend = why && active->view->failure_may_mend();
        if (!why && active->view->stuck_on_blank()) why = "The site's pages left for a blank page twice in a row";
        if (why) {
            end_page_wait(world, "the site's first page did not come");
            play_offline(world, *why, may_mend ? Remembered::UntilTheSiteAnswers : Remembered::ForTheRun);
            return;
        }
    }
    auto* wait = world.get_resource_mut<SitePageWait>();
    if (wait == nullptr) return;
    if (active == nullptr || !active->view) {
        end_page_wait(world, closed_first);
        return;
    }
    if (active->view->committed()) {
        world.remove_resource<SitePageWait>();
        return;
    }
    const auto* clock = world.get_resource<engine::Time<engine::Real>>();
    if (clock == nullptr) return;
    // A page that comes slowly is waited for as long as something of it keeps arriving.
    if (const std::uint64_t activity = active->view->activity(); activity != wait->activity) {
        wait->activity = activity;
        wait->since = clock->elapsed();
        return;
    }
    if (clock->elapsed() - wait->since < engine::Duration::from_millis(site_page_timeout_ms)) return;
    end_page_wait(world, "the site's first page did not come");
    play_offline(world,
                 "Nothing of the site's first page arrived for " + std::to_string(site_page_timeout_ms / 1000) +
                     " seconds",
                 Remembered::UntilTheSiteAnswers);
}

void release_site_presses(engine::World& world) {
    if (!world.contains_resource<SitePressGuard>() || presses_held_after_drill(world)) return;
    world.remove_resource<SitePressGuard>();
    if (auto* active = world.get_resource_mut<ActiveWebview>(); active != nullptr && active->view) {
        active->view->hold_presses(false);
    }
}

bool site_view_skipped(const engine::World& world) {
    if (world.contains_resource<SiteViewFailed>() || world.contains_resource<SiteOutOfTime>()) return true;
    const auto* site = world.get_resource<SiteSettings>();
    return site != nullptr && start_page_refused(*site).has_value();
}

namespace {

// The built-in menu in place of a site view that failed earlier in the run; why is said once.
void show_menu_instead(engine::World& world, bool& told, std::string_view why) {
    if (!std::exchange(told, true)) QV_LOG_INFO("{}", why);
    world.init_resource<engine::NextState<AppState>>().set(AppState::Menu);
}

} // namespace

std::expected<void, engine::Error> enter_site_view(engine::World& world) {
    if (auto* failed = world.get_resource_mut<SiteViewFailed>()) {
        show_menu_instead(world, failed->told,
                          "The site view could not be shown earlier in this run: showing the built-in drill menu "
                          "until the site is asked for");
        return {};
    }
    if (auto* late = world.get_resource_mut<SiteOutOfTime>()) {
        show_menu_instead(world, late->told,
                          late->page_failed
                              ? "The site's first page did not come earlier in this run: showing the built-in drill "
                                "menu while the page is asked for again"
                              : "The site did not answer in time earlier in this run: showing the built-in drill menu "
                                "while the site is asked again");
        return {};
    }
    // Decided without a request: the web service is not asked for anything the view will not show.
    if (const auto* site = world.get_resource<SiteSettings>()) {
        if (auto refused = start_page_refused(*site)) return fail(std::move(*refused));
    }
    if (engine::web::started()) return setup_quorvex_webview(world);
    world.insert_resource(PendingSiteView{});
    return {};
}

std::expected<void, engine::Error> open_pending_site_view(engine::World& world) {
    const auto* pending = world.get_resource<PendingSiteView>();
    if (pending == nullptr || !pending->site_answered) return {};
    const auto* info = world.get_resource<engine::window::WindowInfo>();
    if (info != nullptr && info->native_handle != 0) {
        if (!engine::web::ready()) {
            engine::web::prepare();
            return {};
        }
        if (!engine::web::available()) {
            world.remove_resource<PendingSiteView>();
            play_offline(world, "Web views cannot start here");
            return {};
        }
    }
    // Without a native window it says why there is no view.
    world.remove_resource<PendingSiteView>();
    return setup_quorvex_webview(world);
}

void cleanup_webview(engine::World& world) {
    const auto* current = world.get_resource<WebviewStore>();
    if (current == nullptr) engine::panic("Missing Webview Store");
    WebviewStore store = *current;
    if (auto* active = world.get_resource_mut<ActiveWebview>(); active != nullptr && active->view) {
        const auto site = world.get_resource<SiteSettings>();
        const std::vector<std::string> prefixes =
            site != nullptr ? site->cookie_prefixes : site_settings(store.url).cookie_prefixes;
        if (auto url = active->view->url()) {
            const bool kept = std::any_of(prefixes.begin(), prefixes.end(),
                                          [&](const std::string& prefix) { return url->starts_with(prefix); });
            if (kept) {
                if (auto cookies = active->view->cookies(*url)) store.cookie = cookie_text(*cookies);
            }
        }
    }
    world.insert_resource(std::move(store));
    drop_drill_link(world, closed_first);
    world.remove_resource<SiteDrillStarts>();
    world.remove_resource<PendingSiteView>();
    end_page_wait(world, closed_first);
    world.remove_resource<SitePressGuard>();
    world.remove_resource<ActiveWebview>();
    world.remove_resource<engine::render::WorldCovered>();
    (void)engine::run_system_cached(world, focus_window);
}

std::string site_first_page(const engine::World& world) {
    const auto* store = world.get_resource<WebviewStore>();
    const auto* site = world.get_resource<SiteSettings>();
    if (store == nullptr) return site != nullptr ? site->start_url : std::string();
    if (site == nullptr || decide_navigation(store->url, site->hosts).kind == NavigationDecision::Kind::Allow) {
        return store->url;
    }
    return site->start_url;
}

void focus_window(engine::Res<engine::window::WindowInfo> info) {
    engine::web::focus_native_window(info->native_handle);
}

void reload_webview(engine::Option<engine::ResMut<ActiveWebview>> view, engine::Res<WebviewStore> store) {
    if (view && (*view)->view) (void)(*view)->view->load_url(store->url);
}

void on_webview_resize(engine::Commands commands, engine::Option<engine::ResMut<ActiveWebview>> view,
                       engine::EventReader<engine::window::WindowResized> resized,
                       engine::Res<engine::window::WindowInfo> info) {
    if (!view) return;
    for ([[maybe_unused]] const auto& event : resized.read()) {
        if ((*view)->view) (void)(*view)->view->set_bounds({0, 0, info->physical_width, info->physical_height});
        engine::run_system_cached(commands, update_webview_state);
    }
}

} // namespace quorvex::game::webview
