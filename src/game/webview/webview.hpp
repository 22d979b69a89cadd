#pragma once
// The web views shown over the game window (one at a time) and the site view: its session store,
// creation with its start-up script, page messages, closing, resizing and refocusing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app/system_param.hpp"
#include "engine/error.hpp"
#include "engine/reflect/schema.hpp"
#include "engine/time/duration.hpp"
#include "engine/web/web_view.hpp"
#include "engine/window/plugin.hpp"
#include "game/webview/navigation.hpp"
#include "interop/channel/channel.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/video.hpp"

namespace engine {
class App;
}

namespace qv_config::user_config {
struct UserSettings;
}

namespace quorvex::game::webview {

inline constexpr std::string_view site_user_agent = "quorvex-client-3.0.17-Desktop";
inline constexpr std::string_view drill_summary_anchor = "#DRILL_SUMMARY";
inline constexpr engine::web::Rgba background{18, 18, 32, 255};

// What the site hands over across the time its view is closed.
struct WebviewStore {
    // Where the next site view opens.
    std::string url;
    // The site's cookies as "name=value" pairs joined by ";", captured when a view closes.
    std::string cookie;
    std::string user_agent;
    // From the last drill start, for the next site view only (null when the start had none).
    std::optional<qv_config::json::Value> post_drill_data;
    // JSON text handed back to the site.
    std::string session_store = "null";
    bool show_drill_summary = false;
    // A drill the next site view starts at once.
    std::optional<std::uint64_t> load_drill_id;
};

// The drill's data is left out: it is the site's own JSON, carried by ordinary copies only (a
// store built from reflected values has none).
constexpr auto describe(engine::reflect::schema::Of<WebviewStore>) {
    using namespace engine::reflect::schema;
    using S = WebviewStore;
    return record<S>("quorvex::game::webview", "WebviewStore", field("url", &S::url), field("cookie", &S::cookie),
                     field("user_agent", &S::user_agent), field("session_store", &S::session_store),
                     field("show_drill_summary", &S::show_drill_summary), field("load_drill_id", &S::load_drill_id))
        .all_defaulted();
}

// The one live web view; replacing or removing it closes the view it held.
struct ActiveWebview {
    std::unique_ptr<engine::web::WebView> view;
};

// How the site view is set up beyond the store; a resource made by WebviewPlugin.
struct SiteSettings {
    // The web service's base address: the site's start page, where the view opens when the
    // stored address is one it does not show.
    std::string start_url;
    NavigationHosts hosts;
    // The default browser.
    ExternalOpener open_external;
    // Cookies, storage and cache of the views; empty uses the browser's default folder.
    std::filesystem::path data_dir;
    // Pages whose messages are taken.
    std::vector<std::string> message_origins;
    // Addresses (each ending in "/") whose cookies are kept when a view closes.
    std::vector<std::string> cookie_prefixes;
};

// The site view's rules for a web service at `base_url`: its origin may send messages; cookies are
// kept for the service's own https origin, its development site and this machine without a port.
SiteSettings site_settings(std::string_view base_url);

// An address as the log names it: its origin only, since a page's address may carry its secrets
// in its path or query.
std::string origin_named(std::string_view url);

// Why the site view cannot show the site at all: its start page is an address the view does not
// show. Nothing when it can.
std::optional<std::string> start_page_refused(const SiteSettings& site);

struct WebviewPlugin {
    // The web service base address: the first site view opens there.
    std::string base_url;
    void build(engine::App& app);
};

// The settings view shows the built-in page as if it came from here; the page's fonts come from
// the same origin through the view's "asset" scheme, and only this page may post messages.
inline constexpr std::string_view settings_page_url = "asset://settings/";

// The JSON texts the settings page is given before its scripts run.
struct SettingsPageGlobals {
    std::string user_settings;
    std::string video_settings;
    std::string monitors;
    // null outside a drill.
    std::string game_settings = "null";
    // null until the sensitivity data has been downloaded.
    std::string sensitivity = "null";
};
std::string settings_init_script(const SettingsPageGlobals& globals);
// The script that hands an open page new video settings and monitors.
std::string settings_refresh_script(std::string_view video_settings, std::string_view monitors);

// The script that hands an open page the settings the game keeps after it refused `refused`, one of
// the page's messages (null when it cannot be handed back): the page takes back what that message
// changed and keeps every later edit.
std::string settings_restore_script(std::string_view user_settings, std::string_view video_settings,
                                    const std::optional<std::string>& refused);

// What the settings page posted that the game could not read. The first message of each reason is
// logged; those that come again are counted, and their count is logged when the page closes (this
// goes with the view). After each one the page is to be given the settings the game keeps, so that
// it never shows what is not saved; a page that keeps sending what does not read, restore after
// restore, is given them a few times in a row and then no more, with one log line.
class DroppedPageMessages {
public:
    // What is handed back to the page: the first message refused since it was last given the kept
    // settings (null when too long to hand back).
    struct Restore {
        std::optional<std::string> refused;
    };
    // Restores in a row, with nothing read from the page between them, before the game stops.
    static constexpr int restores_in_a_row = 3;

    DroppedPageMessages() = default;
    ~DroppedPageMessages();
    DroppedPageMessages(const DroppedPageMessages&) = delete;
    DroppedPageMessages& operator=(const DroppedPageMessages&) = delete;

    void drop(const std::string& reason, std::string_view message = {});
    // A message of the page was read.
    void read();
    // Whether the page is to be given the kept settings again, and what to hand back with them;
    // asking clears it.
    std::optional<Restore> take_restore();

private:
    // Reasons beyond these many are counted together.
    static constexpr std::size_t reasons_kept = 16;
    // Longer messages than any the page sends are not handed back.
    static constexpr std::size_t refused_kept = 256 * 1024;
    std::vector<std::pair<std::string, int>> reasons_;
    int other_reasons_ = 0;
    std::optional<Restore> restore_;
    int restores_ = 0;
    bool gave_up_ = false;
};

// The dropped messages of the live settings view: gone with the view.
struct SettingsPageDrops {
    std::weak_ptr<DroppedPageMessages> messages;
};

// The settings view: the built-in page with `globals`, its fonts, its messages into `sender` (those
// that do not read into `dropped`, one of its own when none is given); it never leaves the page,
// opens no window, and hands the page the pointer's back and forward buttons as themselves.
engine::web::WebViewSettings settings_view_settings(const interop::AppMessageSender& sender,
                                                   const SettingsPageGlobals& globals,
                                                   const std::filesystem::path& data_dir, engine::web::Rect bounds,
                                                   std::shared_ptr<DroppedPageMessages> dropped = nullptr);
// Creates the settings view on entering the settings state, from the site or over a paused drill.
std::expected<void, engine::Error> setup_webview(engine::World& world);
// While the settings view is open: one that cannot be shown (its web process ended twice, it stays
// on a blank page) is closed and the program goes back to where it was opened from.
void watch_settings_view(engine::World& world);
// Hands the live view the current video settings and monitors (one-shot; after resizes and moves).
void update_webview_state(engine::Option<engine::ResMut<ActiveWebview>> view,
                          engine::Res<qv_config::user_config::video::VideoSettings> video);
// One message posted by the settings page: an AppMessage in its JSON form; anything else is dropped
// into `dropped`.
void handle_local_ipc(const interop::AppMessageSender& sender, DroppedPageMessages& dropped, std::string_view body);
// After the settings page posted what the game could not read: the page gets the settings the game
// keeps. Runs after the page's earlier messages have been applied.
void restore_settings_page(engine::Option<engine::ResMut<ActiveWebview>> view,
                           engine::Option<engine::Res<SettingsPageDrops>> drops,
                           engine::Res<qv_config::user_config::UserSettings> user,
                           engine::Res<qv_config::user_config::video::VideoSettings> video);
// The settings page's fonts, by path; 404 for any other path.
engine::web::SchemeResponse serve_embedded_font(const std::string& path);

// How long the site view may go without anything of its first page arriving before the program
// plays offline.
inline constexpr std::uint64_t site_page_timeout_ms = 15'000;

// Present from the creation of a site view until its first page has been committed.
struct SitePageWait {
    // Time<Real>'s elapsed time when the view was made, or when something last arrived for it.
    engine::Duration since;
    // The view's activity() then.
    std::uint64_t activity = 0;
    // A drill the view's start-up script starts once its first page is there (a link that came
    // before the view): when the page never comes, the log says the link was not started.
    std::optional<std::uint64_t> drill;
};

// Creates the site view: at the stored address, or at the site's start page when the view does not
// show that one (it is judged as a page's navigation is, so an https one goes to the default
// browser). Fails, asking for nothing, when the view does not show the start page either.
std::expected<void, engine::Error> setup_quorvex_webview(engine::World& world);
// Piped after the site view's set-up: a view that cannot be made sends the program to the built-in
// drill menu, as when the site does not answer, and the log says why.
void play_offline_on_error(engine::In<std::expected<void, engine::Error>> result, engine::Commands commands);
// While in the site state: a site view for whose first page nothing arrived for
// site_page_timeout_ms, that cannot be shown (its web process ended twice, the browser's network
// process twice in a row, a page failed to load) or that stays on a blank page its pages kept
// leaving for, sends the program to the built-in drill menu.
void watch_site_view(engine::World& world);

// Present while the site state waits for its first view. The browser engine starts only once the
// web service has answered the site check, so a program that plays offline never loads the browser
// nor starts its processes.
struct PendingSiteView {
    bool site_answered = false;
};
// Present once the site view could not be shown in this run (no page in time, the view could not
// be made or does not show the service's address, its pages kept leaving for blank pages): later
// entries to the site state show the built-in menu at once, until the player asks for the site
// (a deep link, a second launch's address). A new run tries the site again.
struct SiteViewFailed {
    // Whether an entry skipped for it has said so.
    bool told = false;
};

// Present while a site view made soon after a drill's end holds back the pointer's presses, so
// that the clicks that ended the drill do not start the next one from the page.
struct SitePressGuard {};
// Each frame in the site state: the page takes presses again once the drill's end is far enough.
void release_site_presses(engine::World& world);

// Present once the site ran out of time in this run (its check got no answer in time, or its view
// showed no page in time or lost its loads to the browser's network process ending twice in a
// row), which time may mend: later entries to the site state show the built-in
// menu at once, and the site is asked again behind it; once it has answered with its page, the
// next entry shows the site. The player asking for the site (a deep link, a second launch's
// address) tries it at once.
struct SiteOutOfTime {
    // Whether an entry skipped for it has said so.
    bool told = false;
    // What ran out of time, and is what is asked again: the view's first page (it never came, or
    // came as an error), or else the check of the site's address. A site that answers its check
    // may still hold or fail the page itself.
    bool page_failed = false;
};

// The address a new site view asks for first (with no fragment, which is never sent).
std::string site_first_page(const engine::World& world);

// Whether entering the site state shows the built-in menu without asking the web service for
// anything: a site view failed earlier in this run, the site ran out of time, or the view does not
// show the service's address.
bool site_view_skipped(const engine::World& world);

// On entering the site state: the built-in menu when the site view is skipped, the site view at
// once when the browser engine already runs here, otherwise a PendingSiteView.
std::expected<void, engine::Error> enter_site_view(engine::World& world);
// Each frame in the site state: once the site has answered, loads the browser engine beside the
// frame loop and then creates the site view; where the browser cannot start, the built-in menu shows.
std::expected<void, engine::Error> open_pending_site_view(engine::World& world);
// Keeps the site's cookies, closes the view and gives the keyboard back to the game.
void cleanup_webview(engine::World& world);
void focus_window(engine::Res<engine::window::WindowInfo> info);
void reload_webview(engine::Option<engine::ResMut<ActiveWebview>> view, engine::Res<WebviewStore> store);
void on_webview_resize(engine::Commands commands, engine::Option<engine::ResMut<ActiveWebview>> view,
                       engine::EventReader<engine::window::WindowResized> resized,
                       engine::Res<engine::window::WindowInfo> info);

// Where the next site view opens: the stored address, at the drill summary after a submitted drill
// (appended as it is, after any fragment the address already has).
std::string site_address(const WebviewStore& store);

struct PageDrillStarts;

// One message posted by a site page; a drill start only when `starts` (if given) takes it, and
// the page's asks for drills noted in it.
void handle_site_ipc(const interop::AppMessageSender& sender, std::string_view body,
                     PageDrillStarts* starts = nullptr);

// The script that runs before every site page's own: the globals the site reads and the page
// behaviour the game relies on. The store's texts are embedded as string literals and parsed in
// the page, so nothing in them can run as code.
std::string site_init_script(const WebviewStore& store, std::string_view info);

// The cookie text of a store: name=value pairs joined by ";".
std::string cookie_text(const std::vector<engine::web::Cookie>& cookies);

} // namespace quorvex::game::webview

namespace quorvex::game::util::info {

// The diagnostic text the site shows on request: a header line, an empty line and the graphics
// adapter's description.
std::string debug_info(const engine::window::GraphicsAdapter& adapter);

} // namespace quorvex::game::util::info
