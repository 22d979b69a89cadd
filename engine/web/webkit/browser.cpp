// The browser engine behind the program's web views, built as a module of its own that the
// program loads on first use (see module.hpp). The toolkit's headers bring macros (None, Bool,
// Status, FocusIn) that collide with ordinary names: they stay in this file.
#include "engine/log/shown_text.hpp"
#include "engine/web/module.hpp"
#include "engine/web/webkit/data_folder.hpp"
#include "engine/web/webkit/hand_over.hpp"
#include "engine/web/webkit/string_literal.hpp"
#include "engine/web/webkit/side_buttons.hpp"
#include "engine/web/webkit/watch.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <EGL/egl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <vector>


namespace engine::web {
namespace {

// What the program lent this module when it loaded it.
module::Host host;

void warn(const std::string& message) {
    if (host.warn != nullptr) host.warn(message);
}

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// The browser may make a GL context of its own current on this thread while it works; the game
// draws right after, into whatever context is current. Whatever was current comes back.
class KeepGlContext {
public:
    KeepGlContext()
        : glx_display_(glXGetCurrentDisplay()), glx_drawable_(glXGetCurrentDrawable()),
          glx_read_(glXGetCurrentReadDrawable()), glx_context_(glXGetCurrentContext()),
          egl_display_(eglGetCurrentDisplay()), egl_draw_(eglGetCurrentSurface(EGL_DRAW)),
          egl_read_(eglGetCurrentSurface(EGL_READ)), egl_context_(eglGetCurrentContext()) {}
    ~KeepGlContext() {
        if (glx_context_ != nullptr && glXGetCurrentContext() != glx_context_) {
            glXMakeContextCurrent(glx_display_, glx_drawable_, glx_read_, glx_context_);
        }
        if (egl_context_ != EGL_NO_CONTEXT && eglGetCurrentContext() != egl_context_) {
            eglMakeCurrent(egl_display_, egl_draw_, egl_read_, egl_context_);
        }
    }
    KeepGlContext(const KeepGlContext&) = delete;
    KeepGlContext& operator=(const KeepGlContext&) = delete;

private:
    Display* glx_display_;
    GLXDrawable glx_drawable_;
    GLXDrawable glx_read_;
    GLXContext glx_context_;
    EGLDisplay egl_display_;
    EGLSurface egl_draw_;
    EGLSurface egl_read_;
    EGLContext egl_context_;
};

enum class Toolkit { Unknown, Ready, Missing };
Toolkit toolkit = Toolkit::Unknown;

bool init_toolkit() {
    if (toolkit == Toolkit::Unknown) {
        // The views live inside an X11 window: only GDK's X11 back end can reparent into one.
        gdk_set_allowed_backends("x11");
        // The toolkit's hidden leader window takes the program's name; a name of its own keeps
        // it apart from the game window for window managers and tools that search by name.
        g_set_prgname("quorvex-web");
        toolkit = gtk_init_check(nullptr, nullptr) ? Toolkit::Ready : Toolkit::Missing;
        if (toolkit == Toolkit::Missing) warn("Web views are not available: no X11 display for GTK");
    }
    return toolkit == Toolkit::Ready;
}

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer);

std::string random_token() {
    std::random_device device;
    std::string token;
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += digits[device() % 16];
    return token;
}

std::string path_of(const char* uri) {
    GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (parsed == nullptr) return {};
    std::string path = g_uri_get_path(parsed) != nullptr ? g_uri_get_path(parsed) : "";
    g_uri_unref(parsed);
    return path;
}

// A plain X window over the rectangle a view will fill, showing its background colour until the
// view's own window is mapped. The X server paints it by itself: neither the toolkit nor the game
// draws anything for it, and nothing of the game's picture shows through it.
class Cover {
public:
    Cover(GdkDisplay* display, Window parent, Rgba colour, Rect bounds)
        : display_(display), x_(GDK_DISPLAY_XDISPLAY(display)) {
        gdk_x11_display_error_trap_push(display_);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x_, parent, &attributes) != 0) {
            window_ = XCreateSimpleWindow(x_, parent, bounds.x, bounds.y, std::max<std::uint32_t>(1, bounds.width),
                                          std::max<std::uint32_t>(1, bounds.height), 0, 0,
                                          pixel(attributes, colour));
            XMapWindow(x_, window_);
        }
        // Shown before the view's first page is asked for, not some frames later.
        XSync(x_, False);
        if (gdk_x11_display_error_trap_pop(display_) != 0 || window_ == 0) {
            window_ = 0;
            warn("The web view's background could not be put up: the window shows what it held until the page "
                 "is there");
        }
    }
    ~Cover() {
        if (window_ == 0) return;
        // The game window, and this with it, may be gone already.
        gdk_x11_display_error_trap_push(display_);
        XDestroyWindow(x_, window_);
        XFlush(x_);
        gdk_x11_display_error_trap_pop_ignored(display_);
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    void move_resize(Rect bounds) {
        if (window_ == 0) return;
        gdk_x11_display_error_trap_push(display_);
        XMoveResizeWindow(x_, window_, bounds.x, bounds.y, std::max<std::uint32_t>(1, bounds.width),
                          std::max<std::uint32_t>(1, bounds.height));
        XFlush(x_);
        gdk_x11_display_error_trap_pop_ignored(display_);
    }

private:
    // `colour` in the parent's visual, which the cover shares (an OpenGL window's is always true
    // colour); opaque where the visual has alpha.
    static unsigned long pixel(const XWindowAttributes& attributes, Rgba colour) {
        const Visual* visual = attributes.visual;
        const auto channel = [](unsigned long mask, std::uint8_t value) {
            if (mask == 0) return 0ul;
            const int shift = __builtin_ctzl(mask);
            const unsigned long top = mask >> shift;
            return ((value * top + 127) / 255) << shift;
        };
        const unsigned long rgb = visual->red_mask | visual->green_mask | visual->blue_mask;
        const unsigned long all = attributes.depth >= 32 ? 0xFFFFFFFFul : (1ul << attributes.depth) - 1;
        return channel(visual->red_mask, colour.r) | channel(visual->green_mask, colour.g) |
               channel(visual->blue_mask, colour.b) | (all & ~rgb);
    }

    GdkDisplay* display_;
    Display* x_;
    Window window_ = 0;
};

// The view paints nothing until its page's first picture is there, and the window it sits in
// shows through: in the toolkit's theme colour (a white) unless it is given the view's own.
void paint_background(GtkWidget* window, Rgba colour) {
    const std::string rule = "window { background-color: rgba(" + std::to_string(colour.r) + "," +
                             std::to_string(colour.g) + "," + std::to_string(colour.b) + "," +
                             std::to_string(colour.a / 255.0) + "); background-image: none; }";
    GtkCssProvider* css = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    } else {
        warn("The web view's window could not be given its background: it may show white before its page");
    }
    g_object_unref(css);
}

void disable_feature(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

} // namespace

class BrowserView;

namespace {

// The live views by their browser view, for the scheme handlers: a scheme is registered once per
// browsing context, whichever view asked first, and each request goes to the view that made it.
std::map<WebKitWebView*, BrowserView*>& live_views() {
    static std::map<WebKitWebView*, BrowserView*> views;
    return views;
}

void answer_scheme_request(WebKitURISchemeRequest* request, gpointer);

void register_scheme(WebKitWebContext* context, const std::string& scheme) {
    static std::map<WebKitWebContext*, std::vector<std::string>> registered;
    auto& names = registered[context];
    if (std::find(names.begin(), names.end(), scheme) != names.end()) return;
    names.push_back(scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_scheme_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                scheme.c_str());
}

} // namespace

class BrowserView final : public module::View {
public:
    std::expected<std::string, std::string> url() const override;
    std::expected<void, std::string> load_url(const std::string& url) override;
    std::expected<void, std::string> evaluate_script(const std::string& script, ScriptResult done) override;
    std::expected<void, std::string> set_bounds(Rect bounds) override;
    std::expected<std::vector<Cookie>, std::string> cookies(const std::string& url,
                                                            std::chrono::milliseconds limit) override;
    bool committed() const override { return has_committed; }
    bool stuck_on_blank() const override { return stuck; }
    void hold_presses(bool held) override {
        if (hand_over) hand_over->hold_presses(held);
    }
    std::uint64_t activity() const override { return watch ? watch->activity() : 0; }
    std::optional<std::string> failure() const override {
        return watch ? watch->failure() : std::optional<std::string>();
    }
    bool failure_may_mend() const override { return watch && watch->failure_may_mend(); }
    bool page_pending() const override { return pending; }
    bool loading() const override { return webkit_web_view_is_loading(view) != FALSE; }
    unsigned long native_handle() const override;

    WebViewSettings settings;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    Rect bounds;
    bool shown = false;
    // Until the view is shown.
    std::unique_ptr<Cover> cover;
    // Only the bridge this program injects into top frames knows it: messages without it were not
    // posted through window.ipc of a top frame and are dropped.
    std::string token = random_token();
    // The page the top frame shows, and the last one that was not an about: page.
    std::string page;
    std::string last_page;
    // What load_url() last asked for, until a page is committed.
    std::string asked;
    bool has_committed = false;
    // From a top-frame load's start until its page is there or it failed.
    bool pending = false;
    // Refused about: pages since the program or the player last started a navigation, and whether
    // the view stopped bringing pages back from them.
    int blank_pages = 0;
    bool stuck = false;

    using Refusal = watch::Refusal;
    watch::Refusals refusals{warn};
    std::unique_ptr<watch::Watch> watch;
    std::unique_ptr<hand_over::HandOver> hand_over;

    void restart_blank_count() {
        blank_pages = 0;
        stuck = false;
    }

    void refuse(Refusal kind, const std::string& line) { refusals.refuse(kind, line); }

    void page_left() { refusals.page_left(page.empty() ? std::string() : log::shown_text(host.origin_of(page))); }

    // The page shown as the log names it: by its origin only. Until the first page is there, the
    // one the view was asked for (not where a redirect of it leads).
    std::string page_named() const {
        const char* uri = view != nullptr && has_committed ? webkit_web_view_get_uri(view)
                          : !asked.empty()                 ? asked.c_str()
                                                           : nullptr;
        const std::string origin = host.origin_of(uri != nullptr && *uri != '\0' ? uri : settings.url);
        return origin.empty() ? std::string("a page") : log::shown_text(origin);
    }

    // Asks again for `address`, or else for the page the program last gave the view, while it is
    // still to come, or else for the page the top frame shows, or the one it was first given.
    void load_again(const std::string& address) {
        const std::string again = !address.empty() ? address
                                  : !asked.empty()  ? asked
                                  : last_page.empty() ? settings.url
                                                      : last_page;
        if (settings.html && again == settings.url) {
            webkit_web_view_load_html(view, settings.html->c_str(), settings.url.c_str());
        } else {
            webkit_web_view_load_uri(view, again.c_str());
        }
    }

    // A page refused before the view's first page is there (the start page redirected off the
    // site) leaves the view with nothing ever to show: a view that cannot be shown, at once.
    void refused(const std::string& named) {
        if (!has_committed && watch) {
            watch->meet(watch::Watch::Event::LoadFailed, "it led to " + named + ", which this view does not show");
        }
    }

    bool judge(const char* uri) { return hand_over->judge(uri); }

    ~BrowserView() override {
        const KeepGlContext keep;
        page_left();
        hand_over.reset();
        watch.reset();
        if (view != nullptr) {
            live_views().erase(view);
            g_signal_handlers_disconnect_by_data(view, this);
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
        }
        // Destroying the window destroys the view inside it.
        if (window != nullptr) gtk_widget_destroy(window);
        cover.reset();
        // Carried out by the X server now, not whenever the toolkit next writes to it: by then the
        // game window may be gone, and these windows with it.
        if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) gdk_display_sync(display);
    }

    // The bridge, then the view's own start-up script, in the pages of the view's own origins only:
    // a page of any other gets neither (the token, the session data). It runs before any script of
    // the page, so the address it reads is the page's own.
    std::string start_script() const {
        std::string origins = "[";
        for (const auto& origin : settings.message_origins) origins += (origins.size() > 1 ? "," : "") + string_literal(origin);
        origins += "]";
        return "if(" + origins +
               ".indexOf(location.protocol.toLowerCase()+'//'+location.host.toLowerCase())>=0){"
               "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers."
               "quorvexipc;if(!h)return;var post=h.postMessage.bind(h);var token=" +
               string_literal(token) +
               ";Object.defineProperty(window,'ipc',{value:Object.freeze({postMessage:function(t){post(token+"
               "'\\n'+String(t));}}),writable:false,configurable:false});})();\n" +
               settings.init_script + "\n}";
    }

    void message(JSCValue* value) {
        if (!jsc_value_is_string(value)) return;
        gchar* raw = jsc_value_to_string(value);
        std::string text = raw != nullptr ? raw : "";
        g_free(raw);
        const auto newline = text.find('\n');
        if (newline == std::string::npos || text.compare(0, newline, token) != 0) {
            refuse(Refusal::UnknownMessage,
                   "A page message that did not come through the top frame's bridge was dropped");
            return;
        }
        const char* uri = webkit_web_view_get_uri(view);
        const std::string origin = host.origin_of(uri != nullptr ? uri : "");
        if (!own_origin(origin)) {
            const auto& allowed = settings.message_origins;
            refuse(Refusal::ForeignMessage,
                   "A message from a page of " +
                       (origin.empty() ? std::string("an unknown origin") : log::shown_text(origin)) +
                       " was dropped: only " + (allowed.empty() ? std::string("no page") : allowed.front()) +
                       " may send messages");
            return;
        }
        if (settings.on_message) settings.on_message(std::string_view(text).substr(newline + 1));
    }

    bool own_origin(const std::string& origin) const {
        const auto& own = settings.message_origins;
        return !origin.empty() && std::find(own.begin(), own.end(), origin) != own.end();
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<BrowserView*>(self)->message(webkit_javascript_result_get_js_value(result));
    }

    // The browser asks about the navigations of every frame and does not say which frame is
    // navigating: frames load freely, and the top frame's pages are stopped before they are
    // requested by the view's rule list, which knows the frame, and then judged (on_load_failed).
    // A redirect is the exception: its request names what it loads, and a top-frame redirect is
    // judged here, before it is followed. Every answer the top frame gets is judged as well.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<BrowserView*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(answer)) return FALSE;
            self->watch->progressed();
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
            const char* uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
            if (!self->judge(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // Before the view has a page of its own, an error page is not the site: never shown.
            const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
            if (!self->has_committed && status >= 400 && status <= 599) {
                self->watch->meet(watch::Watch::Event::ErrorStatus, "status " + std::to_string(status));
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        // A click starts the count of blank pages afresh, as a load by the program does.
        if (webkit_navigation_action_is_user_gesture(action)) self->restart_blank_count();
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            self->hand_over->new_window(action);
            return TRUE;
        }
        if (!self->hand_over->navigation(action)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }

    // A top-frame load that failed before it was a page is judged here: one the view's rules
    // stopped is refused, and the page stays. Any other (a closed or reset connection, an answer
    // that is not HTTP, a host that does not resolve) leaves the view with nothing to show; the
    // browser's own error page is never taken for a page. Loads stopped by the filter itself, or
    // cancelled, were judged already.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<BrowserView*>(data);
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            return FALSE;
        }
        if (self->judge(uri)) self->watch->load_failed(uri, error);
        return TRUE;
    }

    // Script-opened windows arrive here without a new-window decision.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        static_cast<BrowserView*>(data)->hand_over->new_window(action);
        return nullptr;
    }

    // The view's window is mapped once its first page has been committed. Painting a view whose
    // page has nothing to show yet makes the toolkit wait, up to half a second, for the page's
    // first picture, while the page's process may be waiting on this (blocked) main loop. Until
    // then the cover stands in for it.
    void show() {
        GdkWindow* own = gtk_widget_get_window(window);
        if (shown || own == nullptr) return;
        shown = true;
        const int width = static_cast<int>(std::max<std::uint32_t>(1, bounds.width));
        const int height = static_cast<int>(std::max<std::uint32_t>(1, bounds.height));
        gtk_widget_show_all(window);
        gdk_window_move_resize(own, bounds.x, bounds.y, width, height);
        gtk_window_resize(GTK_WINDOW(window), width, height);
        // The view paints its background colour itself until its page's first picture.
        cover.reset();
    }

    // An about: page is neither requested nor answered, so nothing judged it before it replaced
    // the page: it is judged once it is there, and a refused one gives way to the page before.
    // Counted, not matched by address: a page may come back at a fresh address each time (a nonce
    // in its query), and each round is a request to its site. The second since the program or the
    // player last started a navigation leaves the view on the blank page.
    void committed() {
        show();
        page_left();
        hand_over->settled();
        asked.clear();
        has_committed = true;
        const char* uri = webkit_web_view_get_uri(view);
        page = uri != nullptr ? uri : "";
        if (!page.starts_with("about:")) {
            last_page = page;
            return;
        }
        if (stuck || !settings.on_navigation || settings.on_navigation(page) || last_page.empty()) return;
        if (++blank_pages > 1) {
            stuck = true;
            const std::string origin = host.origin_of(last_page);
            refuse(Refusal::Blank,
                   "The pages of " + (origin.empty() ? std::string("an unknown origin") : log::shown_text(origin)) +
                       " went to an about: page twice in a row: the view stays on that page");
            return;
        }
        if (settings.html && last_page == settings.url) {
            webkit_web_view_load_html(view, settings.html->c_str(), settings.url.c_str());
        } else {
            webkit_web_view_load_uri(view, last_page.c_str());
        }
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<BrowserView*>(data);
        // A load that fails before its page is there finishes too.
        self->pending = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
        if (event == WEBKIT_LOAD_COMMITTED) self->committed();
    }
};

namespace {

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string origin = host.origin_of(uri != nullptr ? uri : "");
    const std::string line =
        "A download from " + (origin.empty() ? std::string("a page") : log::shown_text(origin)) + " was refused";
    const auto found = live_views().find(webkit_download_get_web_view(download));
    if (found != live_views().end()) {
        found->second->refuse(BrowserView::Refusal::Download, line);
    } else {
        warn(line);
    }
}

void answer_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    SchemeResponse response{404, {}, {}, {}};
    const auto found = live_views().find(webkit_uri_scheme_request_get_web_view(request));
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    if (found != live_views().end()) {
        const auto& handlers = found->second->settings.schemes;
        if (auto handler = handlers.find(scheme); handler != handlers.end() && handler->second) {
            response = handler->second(path_of(webkit_uri_scheme_request_get_uri(request)));
        }
    }
    auto* body = new std::string(std::move(response.body));
    GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()),
                                                               [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "qv-body", body, [](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

} // namespace

namespace {

std::expected<std::unique_ptr<module::View>, std::string> create_view(unsigned long parent, WebViewSettings settings) {
    const KeepGlContext keep;
    if (!init_toolkit()) return fail("web views need an X11 display");
    if (parent == 0) return fail("the game window has no X11 window to hold the web view");
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return fail("web views need an X11 display");
    GdkWindow* parent_window = gdk_x11_window_foreign_new_for_display(display, parent);
    if (parent_window == nullptr) return fail("the game window's X11 window could not be found");

    auto impl = std::make_unique<BrowserView>();
    impl->settings = std::move(settings);
    const auto& s = impl->settings;

    WebKitUserContentFilter* rules = nullptr;
    if (s.top_frame_rules) {
        auto made = data_folder::compiled_rules(s.data_dir, data_folder::rule_list(*s.top_frame_rules), warn);
        if (!made) return std::unexpected(std::move(made.error()));
        rules = *made;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (rules != nullptr) webkit_user_content_manager_add_filter(content, rules);
    g_signal_connect(content, "script-message-received::quorvexipc", G_CALLBACK(BrowserView::on_script_message),
                     impl.get());
    webkit_user_content_manager_register_script_message_handler(content, "quorvexipc");
    WebKitUserScript* script =
        webkit_user_script_new(impl->start_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* view_settings = webkit_settings_new();
    if (!s.user_agent.empty()) webkit_settings_set_user_agent(view_settings, s.user_agent.c_str());
    // Script-opened windows must reach the new-window handler rather than die in the pop-up blocker.
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, TRUE);
    // No graphics acceleration: the view must paint under a software-only display as well.
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A clicked link has the browser connect to its host while the page is still to be asked for,
    // before the rules have stopped it: a view with rules connects to no host they refuse.
    if (s.top_frame_rules) disable_feature(view_settings, "LinkPreconnect");

    // Left alone, the browser saves whatever a page or any of its frames offers into the user's
    // downloads folder.
    WebKitWebContext* context = data_folder::context_for(s.data_dir, warn, [](WebKitWebContext* made) {
        g_signal_connect(made, "download-started", G_CALLBACK(refuse_download), nullptr);
    });
    for (const auto& [scheme, handler] : s.schemes) register_scheme(context, scheme);
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, "settings", view_settings,
                                                     nullptr));
    g_object_unref(content);
    g_object_unref(view_settings);
    impl->view = WEBKIT_WEB_VIEW(view_widget);
    live_views()[impl->view] = impl.get();
    const GdkRGBA background{s.background.r / 255.0, s.background.g / 255.0, s.background.b / 255.0,
                             s.background.a / 255.0};
    webkit_web_view_set_background_color(impl->view, &background);
    g_signal_connect(view_widget, "decide-policy", G_CALLBACK(BrowserView::on_decide_policy), impl.get());
    g_signal_connect(view_widget, "create", G_CALLBACK(BrowserView::on_create), impl.get());
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(BrowserView::on_load_changed), impl.get());
    g_signal_connect(view_widget, "load-failed", G_CALLBACK(BrowserView::on_load_failed), impl.get());
    BrowserView* self = impl.get();
    impl->watch = std::make_unique<watch::Watch>(
        impl->view, watch::Hooks{.warn = warn,
                                 .page_named = [self] { return self->page_named(); },
                                 .refusals = &self->refusals,
                                 .load_again = [self](const std::string& address) { self->load_again(address); }});
    impl->hand_over = std::make_unique<hand_over::HandOver>(
        impl->view, hand_over::Hooks{.settings = &self->settings,
                                     .refusals = &self->refusals,
                                     .warn = warn,
                                     .origin_of = host.origin_of,
                                     .refused = [self](const std::string& named) { self->refused(named); }});
    if (s.side_buttons) side_buttons::pass_to_page(impl->view);

    // A pop-up window is left alone by the window manager: it never shows up as a window of its
    // own between its creation and the move into the game window.
    impl->window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_decorated(GTK_WINDOW(impl->window), FALSE);
    paint_background(impl->window, s.background);
    gtk_container_add(GTK_CONTAINER(impl->window), view_widget);
    const int width = static_cast<int>(std::max<std::uint32_t>(1, s.bounds.width));
    const int height = static_cast<int>(std::max<std::uint32_t>(1, s.bounds.height));
    gtk_window_set_default_size(GTK_WINDOW(impl->window), width, height);
    gtk_widget_realize(impl->window);
    GdkWindow* own = gtk_widget_get_window(impl->window);
    if (own == nullptr) return fail("the web view's window could not be created");
    // What the X server fills the window with before the toolkit draws it at all.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(own, &background);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_window_reparent(own, parent_window, s.bounds.x, s.bounds.y);
    gtk_widget_show(view_widget);
    gdk_window_move_resize(own, s.bounds.x, s.bounds.y, width, height);
    gtk_window_resize(GTK_WINDOW(impl->window), width, height);
    impl->bounds = s.bounds;
    // Above the view's window, which it leaves to show once mapped.
    impl->cover = std::make_unique<Cover>(display, parent, s.background, s.bounds);
    if (s.html) {
        webkit_web_view_load_html(impl->view, s.html->c_str(), s.url.c_str());
    } else {
        webkit_web_view_load_uri(impl->view, s.url.c_str());
    }
    return impl;
}

} // namespace

std::expected<std::string, std::string> BrowserView::url() const {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return fail("the web view has no address yet");
    return std::string(uri);
}

std::expected<void, std::string> BrowserView::load_url(const std::string& url) {
    restart_blank_count();
    hand_over->settled();
    asked = url;
    webkit_web_view_load_uri(view, url.c_str());
    return {};
}

namespace {

void script_answered(GObject* from, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ScriptResult> done(static_cast<ScriptResult*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(from), result, &error);
    if (value == nullptr) {
        (*done)(fail(error != nullptr && error->message != nullptr ? error->message : "no answer"));
        g_clear_error(&error);
        return;
    }
    gchar* text = jsc_value_to_string(value);
    std::string answer = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    (*done)(std::move(answer));
}

} // namespace

std::expected<void, std::string> BrowserView::evaluate_script(const std::string& script, ScriptResult done) {
    // The answer comes on this thread, from a later pump, even once the view is gone.
    auto* answer = done ? new ScriptResult(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, answer != nullptr ? script_answered : nullptr, answer);
    return {};
}

std::expected<void, std::string> BrowserView::set_bounds(Rect bounds) {
    GdkWindow* own = gtk_widget_get_window(window);
    if (own == nullptr) return fail("the web view has no window");
    this->bounds = bounds;
    const int width = static_cast<int>(std::max<std::uint32_t>(1, bounds.width));
    const int height = static_cast<int>(std::max<std::uint32_t>(1, bounds.height));
    gtk_window_resize(GTK_WINDOW(window), width, height);
    gdk_window_move_resize(own, bounds.x, bounds.y, width, height);
    if (cover) cover->move_resize(bounds);
    return {};
}

std::expected<std::vector<Cookie>, std::string> BrowserView::cookies(const std::string& url,
                                                                 std::chrono::milliseconds limit) {
    const KeepGlContext keep;
    struct Answer {
        bool done = false;
        std::vector<Cookie> cookies;
        std::string error;
    } answer;
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    GCancellable* cancel = g_cancellable_new();
    webkit_cookie_manager_get_cookies(
        manager, url.c_str(), cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GError* error = nullptr;
            GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error != nullptr) {
                answer->error = error->message;
                g_error_free(error);
            }
            for (GList* item = list; item != nullptr; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                answer->cookies.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            answer->done = true;
        },
        &answer);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answer.done && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (!answer.done) {
        // The callback still runs once, after the cancel: let it find its answer alive.
        g_cancellable_cancel(cancel);
        while (!answer.done) g_main_context_iteration(nullptr, TRUE);
        g_object_unref(cancel);
        return fail("the cookie store did not answer in time");
    }
    g_object_unref(cancel);
    if (!answer.error.empty()) return fail(answer.error);
    return std::move(answer.cookies);
}

unsigned long BrowserView::native_handle() const {
    GdkWindow* own = gtk_widget_get_window(window);
    return own != nullptr ? GDK_WINDOW_XID(own) : 0;
}

namespace {

void pump_views() {
    if (toolkit != Toolkit::Ready) return;
    const KeepGlContext keep;
    // Bounded, so a flood of events can never hold a frame back for long.
    for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// Waits on what the views are waiting for (the page processes' messages, the display, timers)
// and runs each as it comes, until `deadline`. Returns early only for less than a millisecond.
void run_views_until(std::chrono::steady_clock::time_point deadline) {
    if (toolkit != Toolkit::Ready) return;
    const KeepGlContext keep;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return;
    // Kept between frames: this runs at every frame held under a cover.
    thread_local std::vector<GPollFD> fds(16);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        gint priority = 0;
        g_main_context_prepare(context, &priority);
        gint timeout = -1;
        gint count = 0;
        while ((count = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
               static_cast<gint>(fds.size())) {
            fds.resize(static_cast<std::size_t>(count));
        }
        const gint limit = static_cast<gint>(std::min<std::chrono::milliseconds::rep>(left.count(), G_MAXINT));
        if (timeout < 0 || timeout > limit) timeout = limit;
        g_main_context_get_poll_func(context)(fds.data(), static_cast<guint>(count), timeout);
        if (g_main_context_check(context, priority, fds.data(), count)) g_main_context_dispatch(context);
    }
    g_main_context_release(context);
}

void focus_window(unsigned long window) {
    if (toolkit != Toolkit::Ready || window == 0) return;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    if (focused == window) return;
    XWindowAttributes attributes{};
    // A minimised (unmapped) window cannot take the keyboard; asking would raise an X error.
    if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) return;
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    XFlush(x);
}

class WebKitEngine final : public module::Engine {
public:
    bool available() override { return init_toolkit(); }
    std::expected<std::unique_ptr<module::View>, std::string> create(unsigned long parent,
                                                                     WebViewSettings settings) override {
        return create_view(parent, std::move(settings));
    }
    void pump() override { pump_views(); }
    void run_until(std::chrono::steady_clock::time_point deadline) override { run_views_until(deadline); }
    void focus_native_window(unsigned long window) override { focus_window(window); }
};

} // namespace

} // namespace engine::web

extern "C" __attribute__((visibility("default"))) engine::web::module::Engine* quorvex_web_engine(
    int version, const engine::web::module::Host* host) {
    if (version != engine::web::module::interface_version || host == nullptr) return nullptr;
    engine::web::host = *host;
    static engine::web::WebKitEngine engine;
    return &engine;
}
