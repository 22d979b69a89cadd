#pragma once
// What the site view may show itself, what it hands to the default browser, and the deep-link
// actions carried out in or for it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "engine/web/web_view.hpp"
#include "interop/types/app_action.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::webview {

struct WebviewStore;
struct ActiveWebview;

// The hosts the navigation rules know.
struct NavigationHosts {
    // Allowed over https with every sub-domain.
    std::string service_domain = "quorvex.com";
    // The sign-in provider's account pages: the prefix followed by exactly one of the suffixes.
    std::string signin_host_prefix = "accounts.google.";
    std::vector<std::string> signin_suffixes = default_signin_suffixes();
    // Allowed over https for its OAuth pages only.
    std::string chat_host = "discord.com";
    // Refused everywhere; never opened.
    std::string tag_manager_host = "www.googletagmanager.com";
    // Allowed over plain http, any port.
    std::string local_host = "localhost";

    static std::vector<std::string> default_signin_suffixes();
};

struct NavigationDecision {
    enum class Kind { Allow, Refuse, OpenExternally };
    Kind kind = Kind::Refuse;
    // For OpenExternally: the address as parsed and normalised.
    std::string url;
    bool operator==(const NavigationDecision&) const = default;
};

// The site view's rule for an address it is about to load.
NavigationDecision decide_navigation(std::string_view url, const NavigationHosts& hosts);
// The rule for a page's request for a new window: never allowed in the program; https addresses
// (other than the tag manager's) go to the default browser.
NavigationDecision decide_new_window(std::string_view url, const NavigationHosts& hosts);

// The addresses decide_navigation allows, as the view's rules for its top frame: every other page
// is stopped before it is requested, and only then judged (and perhaps handed to the browser).
std::vector<engine::web::AddressRule> top_frame_rules(const NavigationHosts& hosts);

// What the site view's handlers do with those decisions; `open_external` is the default browser.
using ExternalOpener = std::function<void(const std::string& url)>;
bool is_allowed_navigation(const std::string& url, const NavigationHosts& hosts, const ExternalOpener& open_external);
bool handle_new_window_request(const std::string& url, const NavigationHosts& hosts,
                               const ExternalOpener& open_external);

// The drill-start call evaluated in an open site view.
std::string capture_play_drill_script(std::uint64_t drill_id);

// Carries out a deep-link action: in the open site view, or stored for the next one, which is
// then requested. While the program is still loading the action is only stored: the loading
// screen asks for the site view once assets and the updater are done, and the view starts from it.
// The player asked for the site: it is tried again even where a site view failed earlier. A drill
// left for it, `drill`, is named in the log with the link.
void run_app_action(engine::In<interop::types::AppAction> action, engine::Res<launch::LaunchOptions> options,
                    engine::ResMut<WebviewStore> store, engine::Option<engine::ResMut<ActiveWebview>> view,
                    engine::Res<engine::State<state::AppState>> app_state,
                    engine::ResMut<engine::NextState<state::AppState>> next, engine::Commands commands,
                    engine::Option<engine::Res<qv_config::game_config::GameSettings>> drill);

} // namespace quorvex::game::webview
