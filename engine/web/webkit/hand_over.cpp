#include "engine/web/webkit/hand_over.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <X11/Xlib.h>

namespace engine::web::hand_over {
namespace {

HandOver* of(gpointer data) { return static_cast<HandOver*>(data); }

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

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) { return of(data)->held() ? TRUE : FALSE; }

} // namespace

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

const char* request_header(WebKitNavigationAction* action, const char* name) {
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
    return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
}

HandOver::HandOver(WebKitWebView* view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
}

HandOver::~HandOver() { g_signal_handlers_disconnect_by_data(view_, this); }

bool HandOver::judge(const char* uri) {
    const WebViewSettings& settings = *hooks_.settings;
    const std::string address = uri != nullptr ? uri : "";
    if (!settings.on_navigation || settings.on_navigation(address)) return true;
    const std::string origin = hooks_.origin_of(address);
    const std::string named = origin.empty() ? std::string("an unknown origin") : origin;
    if (settings.on_leave && press_unused_) {
        press_unused_ = false;
        settings.on_leave(address);
    } else if (settings.on_leave) {
        hooks_.refusals->refuse(watch::Refusal::HandOver, "A page of " + named + " asked for without a click was refused");
    }
    hooks_.refused(named);
    return false;
}

// A page gets a window only through on_new_window, and only in answer to the player's press, one
// per press: a timer, a loop or a frame of another origin asking on its own gets none.
void HandOver::new_window(WebKitNavigationAction* action) {
    const std::string uri = request_uri(action);
    if (!webkit_navigation_action_is_user_gesture(action) || !press_unused_) {
        const char* referrer = request_header(action, "Referer");
        const std::string from = hooks_.origin_of(referrer != nullptr ? referrer : "");
        const std::string target = uri.empty() ? std::string("no address") : hooks_.origin_of(uri);
        const std::string asker = from.empty() ? std::string("a page of unknown origin") : "a page of " + from;
        hooks_.refusals->refuse(watch::Refusal::Window,
                                "A window for " + target + " asked for without a click by " + asker + " was refused");
        return;
    }
    press_unused_ = false;
    if (hooks_.settings->on_new_window) hooks_.settings->on_new_window(uri);
}

void HandOver::settled() { press_unused_ = false; }

} // namespace engine::web::hand_over
