// The settings view: the built-in settings page over the site or over a paused drill.

#include <memory>
#include <string>
#include <utility>

#include "assets/builtin_assets.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/state/state.hpp"
#include "game/config/sensitivity/sensitivity.hpp"
#include "game/webview/monitor.hpp"
#include "game/webview/webview.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "web/settings_page.hpp"

namespace quorvex::game::webview {
namespace {

using state::AppState;

std::unexpected<engine::Error> fail(std::string message) { return std::unexpected(engine::Error{std::move(message)}); }

// The page's own address: nothing but the built-in page is ever shown in the settings view.
bool is_settings_page(const std::string& url) { return url == settings_page_url; }

} // namespace

// Each field is pasted in as bare JavaScript source, so it must already be a complete expression
// such as JSON text or the word null. An empty field would leave "window.gameSync = ;", a syntax
// error that stops the whole script, not just that assignment.
std::string settings_init_script(const SettingsPageGlobals& globals) {
    return "window.stateSync = " + globals.user_settings + "; window.videoSync = " + globals.video_settings +
           "; window.monitorSync = " + globals.monitors + "; window.gameSync = " + globals.game_settings +
           "; window.sensitivitySync = " + globals.sensitivity + ";";
}

// Only the video settings and the monitor list are renewed. The user settings, game settings and
// sensitivity in the page stay as the init script set them. As there, both arguments must be valid
// JavaScript expressions.
std::string settings_refresh_script(std::string_view video_settings, std::string_view monitors) {
    return "window.videoSync = " + std::string(video_settings) + "; window.monitorSync = " + std::string(monitors);
}

std::string settings_restore_script(std::string_view user_settings, std::string_view video_settings,
                                    const std::optional<std::string>& refused) {
    // The page's own text goes back as a JSON string: whatever it holds, it stays a string.
    const std::string text = refused ? qv_config::json::dump(qv_config::json::Value(*refused)) : "null";
    // The refused text is null when none was kept, while the two settings arguments go in unquoted
    // as objects. A refused body of {"a":1} arrives as the string "{\"a\":1}", so the page
    // receives it as data and not as code.
    return "window.restoreKept(" + text + ", " + std::string(user_settings) + ", " + std::string(video_settings) + ")";
}

// A reason counted once was already logged in full by drop(), so only repeated ones get a total
// here.
DroppedPageMessages::~DroppedPageMessages() {
    for (const auto& [reason, count] : reasons_) {
        if (count > 1) QV_LOG_WARN("{} messages of the settings page could not be read in all ({})", count, reason);
    }
    // These were counted without any log line of their own, so even a single one is reported.
    if (other_reasons_ > 0) {
        QV_LOG_WARN("{} messages of the settings page could not be read for other reasons", other_reasons_);
    }
}

// Called for each message that does not decode. It marks a restore as due and counts the reason;
// the page itself is answered later, when restore_settings_page takes the restore.
void DroppedPageMessages::drop(const std::string& reason, std::string_view message) {
    if (!restore_) {
        restore_.emplace();
        // Only the first refused message since the last take is kept. One longer than refused_kept
        // still makes a restore due, but without its text, so the page gets null in its place.
        if (message.size() <= refused_kept) restore_->refused = std::string(message);
    }
    for (auto& [known, count] : reasons_) {
        if (known == reason) {
            ++count;
            return;
        }
    }
    // The page decides what it sends, so the table of reasons has a fixed limit. Reasons already
    // in it go on being counted above; new ones past the limit share one number.
    if (reasons_.size() == reasons_kept) {
        ++other_reasons_;
        return;
    }
    reasons_.emplace_back(reason, 1);
    QV_LOG_WARN("The settings page sent a message the game cannot read ({}): nothing of it is kept, and the page "
                "is given the saved settings again",
                reason);
}

// One readable message ends the run of failures and allows restores again. A restore already due
// stays due.
void DroppedPageMessages::read() {
    restores_ = 0;
    gave_up_ = false;
}

// Hands out the due restore at most once. The exchange empties restore_ even when the answer is
// none, so the next drop() starts afresh with its own message.
std::optional<DroppedPageMessages::Restore> DroppedPageMessages::take_restore() {
    auto restore = std::exchange(restore_, std::nullopt);
    if (!restore || gave_up_) return std::nullopt;
    // Stops an endless exchange in which each restore makes the page send another unreadable
    // message. With a limit of 3, for example, three restores are handed out, and the fourth one
    // due logs the warning and is discarded.
    if (restores_ == restores_in_a_row) {
        gave_up_ = true;
        QV_LOG_WARN("The settings page sent what the game cannot read {} times in a row after being given the saved "
                    "settings: it is given them no more until a message of it reads",
                    restores_in_a_row);
        return std::nullopt;
    }
    ++restores_;
    return restore;
}

engine::web::WebViewSettings settings_view_settings(const interop::AppMessageSender& sender,
                                                   const SettingsPageGlobals& globals,
                                                   const std::filesystem::path& data_dir, engine::web::Rect bounds,
                                                   std::shared_ptr<DroppedPageMessages> dropped) {
    // The message handler dereferences this pointer, so it must not be null.
    if (!dropped) dropped = std::make_shared<DroppedPageMessages>();
    engine::web::WebViewSettings settings;
    settings.url = std::string(settings_page_url);
    settings.html = std::string(quorvex::web::settings_page());
    settings.init_script = settings_init_script(globals);
    settings.data_dir = data_dir;
    settings.background = background;
    settings.bounds = bounds;
    settings.message_origins = {engine::web::origin_of(settings_page_url)};
    // The handler holds its own copy of the sender and a share of the counter, so both last as
    // long as the handler does.
    settings.on_message = [sender, dropped](std::string_view body) { handle_local_ipc(sender, *dropped, body); };
    // The browser engine gives a page the back and forward buttons as the main one: bound from the
    // page, they would be taken for it.
    settings.side_buttons = true;
    settings.on_navigation = [](const std::string& url) {
        if (is_settings_page(url)) return true;
        QV_LOG_WARN("The settings view refused to leave its page for {}", engine::log::shown_text(url));
        return false;
    };
    // Requests for a new window are ignored: nothing opens, neither here nor in the default
    // browser.
    settings.on_new_window = [](const std::string&) {};
    settings.schemes["asset"] = serve_embedded_font;
    return settings;
}

std::expected<void, engine::Error> setup_webview(engine::World& world) {
    if (!world.contains_resource<engine::window::Window>()) engine::panic("Missing primary window");
    const auto* info = world.get_resource<engine::window::WindowInfo>();
    if (info == nullptr) return fail("Missing window");
    // This counts as success, so no error report follows. No ActiveWebview is inserted, which is
    // why the systems below check for one.
    if (info->native_handle == 0) {
        // An offscreen window cannot hold a view; the game goes on without the page.
        QV_LOG_WARN("The game window has no native handle: the settings page cannot be shown");
        return {};
    }
    const auto* sender = world.get_resource<interop::AppMessageSender>();
    if (sender == nullptr) return fail("Missing event channel");
    const auto* user = world.get_resource<qv_config::user_config::UserSettings>();
    if (user == nullptr) return fail("Missing user settings");
    const auto* video = world.get_resource<qv_config::user_config::video::VideoSettings>();
    if (video == nullptr) return fail("Missing video settings");
    // Unlike the other resources this one may be absent; the page then gets null.
    const auto* sensitivity = world.get_resource<config::sensitivity::SensitivitySync>();
    const auto* app_state = world.get_resource<engine::State<AppState>>();
    if (app_state == nullptr) return fail("Missing AppState");
    const auto* drill = world.get_resource<qv_config::game_config::GameSettings>();
    if (drill == nullptr) return fail("Missing game settings");

    // A snapshot taken when the view is created. Later changes reach the page only through the
    // refresh and restore scripts.
    SettingsPageGlobals globals;
    globals.user_settings = qv_config::user_config::write_user_settings(*user);
    globals.video_settings = qv_config::user_config::write_video_settings(*video);
    globals.monitors = monitor::monitor_list();
    // The drill's limits matter only over a paused drill.
    globals.game_settings = app_state->get().is_in_game() ? qv_config::game_config::serialize_game_settings(*drill) : "null";
    globals.sensitivity = sensitivity != nullptr ? qv_config::json::dump(sensitivity->value) : "null";

    const auto* site = world.get_resource<SiteSettings>();
    auto dropped = std::make_shared<DroppedPageMessages>();
    auto settings = settings_view_settings(*sender, globals, site != nullptr ? site->data_dir : std::filesystem::path(),
                                           {0, 0, info->physical_width, info->physical_height}, dropped);
    auto view = engine::web::WebView::create(info->native_handle, std::move(settings));
    if (!view) return fail("Could not create the settings view: " + view.error());
    // Reached only once the new view exists, so a failed creation leaves an earlier ActiveWebview
    // as it was.
    world.insert_resource(ActiveWebview{std::move(*view)});
    world.insert_resource(SettingsPageDrops{dropped});
    return {};
}

void watch_settings_view(engine::World& world) {
    const auto* active = world.get_resource<ActiveWebview>();
    if (active == nullptr || !active->view) return;
    std::optional<std::string> why = active->view->failure();
    if (!why && active->view->stuck_on_blank()) why = "The settings page left for a blank page twice in a row";
    if (!why) return;
    const AppState current = world.resource<engine::State<AppState>>().get();
    // This runs in two states only: Settings, which returns to the site, and InGame(true, true),
    // which returns to the same paused drill without the page.
    const AppState back = current == AppState::Settings ? AppState::Webview : AppState::InGame(true, false);
    QV_LOG_WARN("{}: the settings page cannot be shown, back to {}", *why,
                back == AppState::Webview ? "the site" : "the paused drill");
    world.init_resource<engine::NextState<AppState>>().set(back);
}

// Run once for each window resize event, by on_webview_resize.
void update_webview_state(engine::Option<engine::ResMut<ActiveWebview>> view,
                          engine::Res<qv_config::user_config::video::VideoSettings> video) {
    if (!view || !(*view)->view) return;
    const std::string script =
        settings_refresh_script(qv_config::user_config::write_video_settings(*video), monitor::monitor_list());
    (void)(*view)->view->evaluate_script(script);
}

void handle_local_ipc(const interop::AppMessageSender& sender, DroppedPageMessages& dropped, std::string_view body) {
    auto message = interop::types::decode_app_message(body);
    if (!message) {
        dropped.drop(message.error().message, body);
        return;
    }
    // Decoding alone ends the run of failures, whatever the message asks for.
    dropped.read();
    sender.send(std::move(*message));
}

// Answers unreadable messages from a system because handle_local_ipc has no access to the saved
// settings. They are read here, at the time of the answer.
void restore_settings_page(engine::Option<engine::ResMut<ActiveWebview>> view,
                           engine::Option<engine::Res<SettingsPageDrops>> drops,
                           engine::Res<qv_config::user_config::UserSettings> user,
                           engine::Res<qv_config::user_config::video::VideoSettings> video) {
    if (!drops) return;
    const auto dropped = (*drops)->messages.lock();
    if (!dropped || !view || !(*view)->view) return;
    // Taken only after the view is known to exist, since taking uses the restore up and counts it
    // towards the limit.
    const auto restore = dropped->take_restore();
    if (!restore) return;
    (void)(*view)->view->evaluate_script(settings_restore_script(qv_config::user_config::write_user_settings(*user),
                                                                 qv_config::user_config::write_video_settings(*video),
                                                                 restore->refused));
}

engine::web::SchemeResponse serve_embedded_font(const std::string& path) {
    static constexpr std::string_view fonts[] = {"/Poppins-BoldItalic.ttf", "/Rubik-Regular.ttf", "/Poppins-Bold.ttf",
                                                 "/Rubik-Medium.ttf"};
    // The path must match a listed name exactly, leading slash included: "/Rubik-Medium.ttf" is
    // looked up as "fonts/Rubik-Medium.ttf". Anything else, or a listed font that is not among the
    // assets, ends in the 404 below.
    for (std::string_view font : fonts) {
        if (path != font) continue;
        auto bytes = builtin_assets::find("fonts" + std::string(font));
        if (!bytes) break;
        // Browsers load fonts from another origin only with this header, and the asset scheme is
        // not the page's own origin.
        return {200, "font/ttf", {{"Access-Control-Allow-Origin", "*"}}, std::string(bytes->begin(), bytes->end())};
    }
    return {404, {}, {}, {}};
}

} // namespace quorvex::game::webview
