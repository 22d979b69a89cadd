/*
 * Judges the addresses the site view meets and carries out deep-link actions. An address is parsed
 * by curl, turned into a decision that has no side effects, and only then acted on by carry_out,
 * which alone calls the external opener. top_frame_rules states the allowed addresses a second
 * time, as data for the view, so it has to change together with decide_navigation. run_app_action
 * either hands a drill to the open view through keep_drill_link or writes to the WebviewStore and
 * asks for the site state.
 */
#include "game/webview/navigation.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/platform/host.hpp"
#include "game/webview/drill_link.hpp"
#include "game/webview/webview.hpp"

namespace quorvex::game::webview {
namespace {

// Scheme and host are lower-cased by parse, so they can be compared with lower-case literals; the
// path keeps its case.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::string path;
    // The whole address as the parser writes it back.
    std::string normalised;
};

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies one part out of the handle and frees curl's own string. A part that the address lacks
// comes back as nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out = text;
    curl_free(text);
    return out;
}

// Absolute addresses only; any scheme parses, but one without a host does not.
std::optional<ParsedUrl> parse(std::string_view text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return std::nullopt;
    // The view may not end in a null byte, and curl reads a C string.
    const std::string copy(text);
    // The flag lets schemes unknown to curl through, so that the decisions refuse them by name. No
    // default scheme is given, so "quorvex.com/app" does not parse.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto whole = part(url.get(), CURLUPART_URL);
    if (!scheme || !host || !whole) return std::nullopt;
    return ParsedUrl{lower(*scheme), lower(*host), part(url.get(), CURLUPART_PATH).value_or("/"), *whole};
}

// The parsed host is in lower case; the hosts given are read the same way.
bool is_service_host(const std::string& host, const NavigationHosts& hosts) {
    const std::string domain = lower(hosts.service_domain);
    // The character before the domain must be a dot. For "app.quorvex.com" (15 characters against
    // 11) index 3 is '.', so it matches; for "notquorvex.com" index 2 is 't', so it does not. The
    // size test comes first to keep that index from wrapping below zero.
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

bool is_signin_host(const std::string& host, const NavigationHosts& hosts) {
    const std::string prefix = lower(hosts.signin_host_prefix);
    if (!host.starts_with(prefix)) return false;
    // Everything after the prefix is compared as one piece: "accounts.google.co.uk" leaves
    // "co.uk", which has to be in the list as such.
    const std::string suffix = host.substr(prefix.size());
    return std::any_of(hosts.signin_suffixes.begin(), hosts.signin_suffixes.end(),
                       [&](const std::string& known) { return engine::platform::same_host(suffix, known); });
}

bool is_chat_oauth(const ParsedUrl& url, const NavigationHosts& hosts) {
    // The closing slashes matter: "/oauth2/authorize" passes, "/oauth2x" does not.
    return engine::platform::same_host(url.host, hosts.chat_host) &&
           (url.path.starts_with("/oauth2/") || url.path.starts_with("/api/oauth2/"));
}

NavigationDecision refuse() { return {NavigationDecision::Kind::Refuse, {}}; }

} // namespace

// Written without a leading dot, since the sign-in prefix already ends in one.
std::vector<std::string> NavigationHosts::default_signin_suffixes() {
    return {
        "ad", "ae", "al", "am", "as", "at", "az", "ba", "be", "bf", "bg", "bi", "bj", "bs", "bt", "by",
        "ca", "cd", "cf", "cg", "ch", "ci", "cl", "cm", "cn", "co.ao", "co.bw", "co.ck", "co.cr",
        "co.id", "co.il", "co.in", "co.jp", "co.ke", "co.kr", "co.ls", "co.ma", "co.mz", "co.nz", "co.th",
        "co.tz", "co.ug", "co.uk", "co.uz", "co.ve", "co.vi", "co.za", "co.zm", "co.zw", "com", "com.af",
        "com.ag", "com.ar", "com.au", "com.bd", "com.bh", "com.bn", "com.bo", "com.br", "com.bz", "com.co",
        "com.cu", "com.cy", "com.do", "com.ec", "com.eg", "com.et", "com.fj", "com.gh", "com.gi", "com.gt",
        "com.hk", "com.jm", "com.kh", "com.kw", "com.lb", "com.ly", "com.mm", "com.mt", "com.mx", "com.my",
        "com.na", "com.ng", "com.ni", "com.np", "com.om", "com.pa", "com.pe", "com.pg", "com.ph", "com.pk",
        "com.pr", "com.py", "com.qa", "com.sa", "com.sb", "com.sg", "com.sl", "com.sv", "com.tj", "com.tr",
        "com.tw", "com.ua", "com.uy", "com.vc", "com.vn", "cv", "cz", "de", "dj", "dk", "dm", "dz", "ee",
        "es", "fi", "fm", "fr", "ga", "ge", "gg", "gl", "gm", "gr", "gy", "hn", "hr", "ht", "hu", "ie",
        "im", "iq", "is", "it", "je", "jo", "kg", "ki", "kz", "la", "li", "lk", "lt", "lu", "lv", "md",
        "me", "mg", "mk", "ml", "mn", "ms", "mu", "mv", "mw", "ne", "nl", "no", "nr", "nu", "pl", "pn",
        "ps", "pt", "ro", "rs", "ru", "rw", "sc", "se", "sh", "si", "sk", "sm", "sn", "so", "sr", "st",
        "td", "tg", "tl", "tm", "tn", "to", "tt", "vu", "ws",
    };
}

NavigationDecision decide_navigation(std::string_view text, const NavigationHosts& hosts) {
    const auto url = parse(text);
    // The tag manager is tested before the scheme; further down, its https address would be handed
    // to the browser.
    if (!url || engine::platform::same_host(url->host, hosts.tag_manager_host)) return refuse();
    if (url->scheme == "https") {
        if (is_service_host(url->host, hosts) || is_signin_host(url->host, hosts) || is_chat_oauth(*url, hosts)) {
            return {NavigationDecision::Kind::Allow, {}};
        }
        return {NavigationDecision::Kind::OpenExternally, url->normalised};
    }
    // The port is not part of the parsed host, so any port passes. An https address on the local
    // host has already left through the branch above.
    if (url->scheme == "http" && engine::platform::same_host(url->host, hosts.local_host)) {
        return {NavigationDecision::Kind::Allow, {}};
    }
    return refuse();
}

NavigationDecision decide_new_window(std::string_view text, const NavigationHosts& hosts) {
    const auto url = parse(text);
    if (!url || engine::platform::same_host(url->host, hosts.tag_manager_host) || url->scheme != "https") {
        return refuse();
    }
    // Even the service's own pages go to the browser here, unlike in decide_navigation.
    return {NavigationDecision::Kind::OpenExternally, url->normalised};
}

std::vector<engine::web::AddressRule> top_frame_rules(const NavigationHosts& hosts) {
    // Only this rule sets the flag to true: the service domain is the one host accepted with its
    // sub-domains.
    std::vector<engine::web::AddressRule> rules{{"https", hosts.service_domain, true, "/"}};
    for (const auto& suffix : hosts.signin_suffixes) {
        rules.push_back({"https", hosts.signin_host_prefix + suffix, false, "/"});
    }
    rules.push_back({"https", hosts.chat_host, false, "/oauth2/"});
    rules.push_back({"https", hosts.chat_host, false, "/api/oauth2/"});
    rules.push_back({"http", hosts.local_host, false, "/"});
    return rules;
}

namespace {

bool carry_out(const NavigationDecision& decision, const ExternalOpener& open_external) {
    // An empty std::function throws when called, so a missing opener is skipped; the address still
    // counts as not allowed.
    if (decision.kind == NavigationDecision::Kind::OpenExternally && open_external) open_external(decision.url);
    return decision.kind == NavigationDecision::Kind::Allow;
}

} // namespace

bool is_allowed_navigation(const std::string& url, const NavigationHosts& hosts, const ExternalOpener& open_external) {
    return carry_out(decide_navigation(url, hosts), open_external);
}

bool handle_new_window_request(const std::string& url, const NavigationHosts& hosts,
                               const ExternalOpener& open_external) {
    // The result can be dropped: decide_new_window never answers Allow.
    carry_out(decide_new_window(url, hosts), open_external);
    return false;
}

namespace {

// What a link asks for, as the log names it; a page's path is the link's text, and cut.
std::string link_named(const interop::types::AppAction& action) {
    using interop::types::AppAction;
    if (const auto* game = std::get_if<AppAction::Game>(&action.value)) {
        return "the link to drill " + std::to_string(game->id);
    }
    if (const auto* playlist = std::get_if<AppAction::Playlist>(&action.value)) {
        return "the link to playlist " + std::to_string(playlist->id);
    }
    // std::get throws if the action holds another kind, so a new kind needs its own branch before
    // this.
    return "the link to the page " + engine::log::shown_text(std::get<AppAction::Page>(action.value).path);
}

} // namespace

std::string capture_play_drill_script(std::uint64_t drill_id) {
    // Has no closing semicolon: the drill link's try script puts this call inside a try block and
    // adds its own. Only digits are inserted, so nothing needs escaping.
    return "CAPTURE_PLAY_DRILL({ drillId: " + std::to_string(drill_id) + " })";
}

void run_app_action(engine::In<interop::types::AppAction> action, engine::Res<launch::LaunchOptions> options,
                    engine::ResMut<WebviewStore> store, engine::Option<engine::ResMut<ActiveWebview>> view,
                    engine::Res<engine::State<state::AppState>> app_state,
                    engine::ResMut<engine::NextState<state::AppState>> next, engine::Commands commands,
                    engine::Option<engine::Res<qv_config::game_config::GameSettings>> drill) {
    using interop::types::AppAction;
    commands.remove_resource<SiteViewFailed>();
    commands.remove_resource<SiteOutOfTime>();
    const state::AppState current = app_state->get();
    // Said once, for the first link: a later one in the same frame replaces that link, and says so.
    if (current.is_in_game() && next->pending != state::AppState::Webview) {
        const std::string name = drill ? engine::log::shown_text((*drill)->meta.name) : std::string("?");
        const std::uint64_t id = drill ? (*drill)->meta.id : 0;
        QV_LOG_INFO("The drill {} ({}) is left for {}", name, id, link_named(*action));
    }
    const bool in_site = current == state::AppState::Webview;
    // The resource can be there while its view pointer is empty, so both are tested.
    const bool has_view = view && (*view)->view;
    if (const auto* game = std::get_if<AppAction::Game>(&action->value)) {
        if (in_site && has_view) {
            // Started once the page can take it: one still loading cannot.
            commands.add([id = game->id](engine::World& world) { keep_drill_link(world, id); });
            return;
        }
        // A drill still in the store has not been started, so the log names it before its id is
        // overwritten.
        if (store->load_drill_id) log_drill_link_replaced(*store->load_drill_id, game->id);
        store->load_drill_id = game->id;
    } else if (const auto* playlist = std::get_if<AppAction::Playlist>(&action->value)) {
        // For playlist 7 the base address is followed by "/app#/training/playlists/7".
        store->url = options->base_url + "/app#/training/playlists/" + std::to_string(playlist->id);
    } else if (const auto* page = std::get_if<AppAction::Page>(&action->value)) {
        store->url = options->base_url + "/" + page->path;
    }
    // Loading ends by itself once the assets and the updater are done; the stored action then
    // shapes the first site view. Asking for the site now would skip both.
    if (current == state::AppState::Loading) return;
    if (!in_site) {
        // Sets the pending state that the log test above reads, which keeps a second link in the
        // same frame from logging the left drill again.
        next->set(state::AppState::Webview);
    } else if (has_view) {
        (void)(*view)->view->load_url(store->url);
    }
}

} // namespace quorvex::game::webview
