#include "engine/web/webkit/hand_over.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <X11/Xlib.h>

#include "engine/log/shown_text.hpp"

namespace engine::web::hand_over {
namespace {

HandOver* of(gpointer data) { return static_cast<HandOver*>(data); }

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

// Whether the request is its address alone: a form sent by POST, or any request with a body, is
// not, and its address alone asks the site for something else.
bool whole(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* method = request != nullptr ? webkit_uri_request_get_http_method(request) : nullptr;
    return method == nullptr || g_ascii_strcasecmp(method, "GET") == 0 || g_ascii_strcasecmp(method, "HEAD") == 0;
}

const char* request_header(WebKitNavigationAction* action, const char* name) {
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
    return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
}

gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
    of(data)->pressed();
    return FALSE;
}

// A click into the view takes the keyboard: the view is a child window, which the window manager
// never focuses by itself.
gboolean on_button_press(GtkWidget* widget, GdkEventButton*, gpointer data) {
    // Handled here, the event never reaches the view's own handler, nor the page.
    if (of(data)->held()) return TRUE;
    of(data)->pressed();
    GdkWindow* own = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (own != nullptr) XSetInputFocus(GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own), RevertToParent, CurrentTime);
    return FALSE;
}

// A press held long over a link is followed when it is let go.
gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    if (of(data)->held()) return TRUE;
    of(data)->let_go();
    return FALSE;
}

// What an item of the browser's own menu opens, when it opens an address the player chose: a link
// here, or a link, image or media in a window. A frame's address is not told.
const char* chosen_target(WebKitContextMenuAction action, WebKitHitTestResult* hit) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return webkit_hit_test_result_get_link_uri(hit);
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return webkit_hit_test_result_get_image_uri(hit);
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return webkit_hit_test_result_get_media_uri(hit);
    default: return nullptr;
    }
}

bool opens_window(WebKitContextMenuAction action) {
    return action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW ||
           action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW ||
           action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW ||
           action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW ||
           action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW;
}

// The browser does not mark what its own menu opens as the player's, though the player chose it:
// each such choice is noted as it is made, before the browser asks about what it opens. An item
// whose address cannot be known, or a window where nothing takes one, goes.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    HandOver* self = of(data);
    self->forget_choices();
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        const char* uri = chosen_target(action, hit);
        GAction* chosen = webkit_context_menu_item_get_gaction(item);
        if (uri != nullptr && *uri != '\0' && chosen != nullptr && G_IS_SIMPLE_ACTION(chosen) &&
            (!opens_window(action) || self->opens_windows())) {
            self->watch_choice(G_SIMPLE_ACTION(chosen), uri);
        } else if (opens_window(action)) {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    return FALSE;
}

struct Choice {
    HandOver* hand_over;
    std::string uri;
};

void on_choice(GSimpleAction*, GVariant*, gpointer data) {
    const auto* choice = static_cast<Choice*>(data);
    choice->hand_over->chose(choice->uri);
}

} // namespace

HandOver::HandOver(WebKitWebView* view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
}

HandOver::~HandOver() {
    g_signal_handlers_disconnect_by_data(view_, this);
    forget_choices();
}

// The browser runs its own handler of the item first: it only sends the choice to the page's
// process, whose question about what it opens comes later.
void HandOver::watch_choice(GSimpleAction* action, const std::string& uri) {
    const gulong handler = g_signal_connect_data(
        action, "activate", G_CALLBACK(on_choice), new Choice{this, uri},
        [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, G_CONNECT_DEFAULT);
    watched_.push_back({G_SIMPLE_ACTION(g_object_ref(action)), handler});
}

// A menu still open, or one after it, finds nothing of the last one to call.
void HandOver::forget_choices() {
    for (const auto& [action, handler] : watched_) {
        g_signal_handler_disconnect(action, handler);
        g_object_unref(action);
    }
    watched_.clear();
}

void HandOver::chose(const std::string& uri) { presses_.chose(uri, press::Clock::now()); }

bool HandOver::judge(const char* uri) {
    const WebViewSettings& settings = *hooks_.settings;
    const std::string address = uri != nullptr ? uri : "";
    if (!settings.on_navigation || settings.on_navigation(address)) return true;
    const std::string origin = hooks_.origin_of(address);
    const std::string named = origin.empty() ? std::string("an unknown origin") : log::shown_text(origin);
    if (settings.on_leave) {
        switch (presses_.take(address)) {
        case press::Verdict::HandOver: settings.on_leave(address); break;
        case press::Verdict::NotPressed:
            hooks_.refusals->refuse(watch::Refusal::HandOver,
                                    "A page of " + named + " asked for without a click was refused");
            break;
        case press::Verdict::NotWhole: refuse_form(named); break;
        case press::Verdict::Repeated: break;
        case press::Verdict::GivenUp: refuse_given_up(named); break;
        }
    }
    hooks_.refused(named);
    return false;
}

bool HandOver::navigation(WebKitNavigationAction* action) {
    const std::string uri = request_uri(action);
    if (!webkit_navigation_action_is_redirect(action)) {
        presses_.navigation(uri, webkit_navigation_action_is_user_gesture(action), whole(action),
                            press::Clock::now());
        return true;
    }
    if (!hooks_.settings->on_navigation) return true;
    // Set by the browser on the redirected request; a page cannot set it. A frame's is "iframe".
    const char* destination = request_header(action, "Sec-Fetch-Dest");
    if (destination == nullptr || g_ascii_strcasecmp(destination, "document") != 0) return true;
    // The browser marks the redirects of a navigation as it marked the navigation.
    presses_.redirected(uri, webkit_navigation_action_is_user_gesture(action), whole(action));
    return judge(uri.c_str());
}

// A page gets a window only through on_new_window, and only in answer to the player's press, one
// per press: a timer, a loop or a frame of another origin asking on its own gets none.
void HandOver::new_window(WebKitNavigationAction* action) {
    const std::string uri = request_uri(action);
    const std::string target = uri.empty() ? std::string("no address") : log::shown_text(hooks_.origin_of(uri));
    switch (presses_.window(uri, webkit_navigation_action_is_user_gesture(action), whole(action),
                            press::Clock::now())) {
    case press::Verdict::HandOver:
        if (hooks_.settings->on_new_window) hooks_.settings->on_new_window(uri);
        return;
    case press::Verdict::NotPressed: {
        const char* referrer = request_header(action, "Referer");
        const std::string from = hooks_.origin_of(referrer != nullptr ? referrer : "");
        const std::string asker =
            from.empty() ? std::string("a page of unknown origin") : "a page of " + log::shown_text(from);
        hooks_.refusals->refuse(watch::Refusal::Window,
                                "A window for " + target + " asked for without a click by " + asker + " was refused");
        return;
    }
    case press::Verdict::NotWhole: refuse_form(target.empty() ? std::string("an unknown origin") : target); return;
    // A window is no redirect chain: it is never given up.
    case press::Verdict::Repeated:
    case press::Verdict::GivenUp: return;
    }
}

// Each is told: every one began with a click of the player's.
void HandOver::refuse_given_up(const std::string& named) {
    // The limit counts the addresses of the click's load, the first one included: the page past it
    // came by the redirect of that number, one more than the redirects followed.
    hooks_.warn("A page of " + named + " that a click's redirects led to was refused: it came by redirect " +
                std::to_string(press::chain_limit) + " of the click's load, and only " +
                std::to_string(press::chain_limit - 1) + " are followed");
}

// Its address alone would ask the site for something else than what the player sent (its fields
// lost), and a form's fields cannot be handed to the browser with its address.
void HandOver::refuse_form(const std::string& named) {
    hooks_.refusals->refuse(watch::Refusal::Form, "A form sent to " + named +
                                                      " was refused: the default browser cannot be given its fields");
}

} // namespace engine::web::hand_over
