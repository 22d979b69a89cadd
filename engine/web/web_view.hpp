#pragma once
// Web views shown inside the game window: a browser view in a window of its own, made a child of
// the game's X11 window, covering the rectangle it is given. Everything here runs on the main
// thread; the views make progress only while pump() runs (once per frame, see WebPlugin) or, while
// frames are held under a cover, run_until() waits for the frame's deadline.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::web {

struct Rect {
    int x = 0;
    int y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Rgba {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;
};

struct Cookie {
    std::string name;
    std::string value;
};

// The answer of a custom URL scheme's handler to one request.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Top-frame addresses a view may load: the scheme, the host (with `subdomains`, also every host
// that ends in "." and the host), any port, and a path that begins with `path_prefix`.
struct AddressRule {
    std::string scheme;
    std::string host;
    bool subdomains = false;
    std::string path_prefix = "/";
};

// Answers one request of a custom scheme, given its path (without the query). Runs on the main thread.
using SchemeHandler = std::function<SchemeResponse(const std::string& path)>;

// The value of a script evaluated in a page, as text ("true", "undefined"), or why it has none: it
// threw, or its page was replaced or its web process ended while it ran. Called on the main thread.
using ScriptResult = std::function<void(std::expected<std::string, std::string>)>;

struct WebViewSettings {
    std::string url;
    // When set, this document is shown as if it had been loaded from `url`, which is not fetched.
    std::optional<std::string> html;
    // Custom URL schemes ("asset") this view answers itself.
    std::map<std::string, SchemeHandler> schemes;
    // Empty keeps the browser's own.
    std::string user_agent;
    // Runs in the top frame of every page before the page's own scripts.
    std::string init_script;
    // Cookies, local storage, cache and the compiled top_frame_rules; empty uses the browser's
    // default folder. Rules it cannot hold are compiled where the run can keep them, with a log line.
    std::filesystem::path data_dir;
    Rgba background;
    Rect bounds;
    // The origins ("https://host" or "http://host:port") of the view's own pages. Only their
    // top-frame pages get the bridge and init_script, and only they may post messages (any other
    // message is dropped, and logged once per page with a count).
    std::vector<std::string> message_origins;
    // A page's window.ipc.postMessage(text).
    std::function<void(std::string_view body)> on_message;
    // When set, the top frame requests only the addresses these match: a page at any other address
    // is stopped before its request leaves, and handed to on_navigation. Frames within a page load
    // whatever they ask for.
    std::optional<std::vector<AddressRule>> top_frame_rules;
    // Judges the pages of the top frame, with their address: `url` itself (unless `html` is given)
    // and every load_url() before anything is asked for, one that top_frame_rules stopped, each
    // redirect before it is followed, every answer, a load that failed before any answer, and an
    // about: page once it is there. False cancels it and the page shown stays (an about: page gives
    // way to the page it replaced, once in a row); a refused `url` makes no view. Frames within a
    // page load without asking. Unset allows everything. It only judges: a refused page is shown
    // elsewhere through on_leave, which knows whether the player asked for it.
    std::function<bool(const std::string& url)> on_navigation;
    // A top-frame page on_navigation refused, to be shown elsewhere (the default browser): one
    // the program gave the view, or one the player's click or key press started (as the browser
    // marks it: a link followed, a handler of the press that navigates at once, and the redirects
    // of that load, however long they take), at most one per press, or one the player picked from
    // the view's own menu. The same address asked for again by a press within about a second of
    // the one before (a double-click) is not given again, whatever order the browser tells the
    // clicks' navigations in. Any other is only logged (with a count, as messages are), and so is
    // one that its address alone does not make whole (a form sent by POST).
    std::function<void(const std::string& url)> on_leave;
    // A page asked for a new window at `url`, started as on_leave's pages are by the player's
    // press or menu choice, at most once per press, and given as they are; none is ever opened.
    // A window asked for otherwise is only logged.
    std::function<void(const std::string& url)> on_new_window;
    // The pointer's back and forward buttons reach the page as themselves: mousedown and mouseup
    // of the DOM's buttons 3 and 4 at the pointer. (The browser engine gives a page both as a press
    // of no button at all, which reads as the main button; left unset, the view leaves them so.)
    bool side_buttons = false;
};

// Downloads, printing, file choosers and the browser's own sign-in requests are refused in every
// view, and script dialogs answered by the program (a question declined, a prompt left empty, a
// page left when it asks), each with a log line. A web process that ends, or that stops answering
// for some seconds and is ended, has its page loaded again once in the view's life; a top-frame
// load the browser's network process drops by ending is asked for again once in a row.
class WebView {
public:
    // Creates the view as a child of the X11 window `parent` and starts loading settings.url; fails
    // without asking for anything when on_navigation refuses that address.
    static std::expected<std::unique_ptr<WebView>, std::string> create(unsigned long parent,
                                                                        WebViewSettings settings);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The address of the page shown (or being loaded).
    std::expected<std::string, std::string> url() const;
    // Fails, leaving the page shown, when on_navigation refuses `url`: it is never requested.
    std::expected<void, std::string> load_url(const std::string& url);
    // Runs `script` in the top frame's page as it is when the script gets there; `done`, when
    // given, hears its value from a later pump().
    std::expected<void, std::string> evaluate_script(const std::string& script, ScriptResult done = {});
    std::expected<void, std::string> set_bounds(Rect bounds);
    // The cookies the view would send to `url`, in the store's order. Waits for the store (it
    // answers asynchronously) for at most `limit`.
    std::expected<std::vector<Cookie>, std::string> cookies(
        const std::string& url, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
    // Whether a page has been committed in the view since it was made: its first answer came (or
    // its document was given) and it replaced the empty view.
    bool committed() const;
    // Whether the view stopped bringing its pages back from refused about: pages: they left for
    // one twice since the program (load_url, the view's creation) or the player (a click) last
    // started a navigation. The view then stays on the blank page and loads nothing by itself.
    bool stuck_on_blank() const;
    // While held, the pointer's button presses and releases in the view never reach its page.
    void hold_presses(bool held);
    // Grows with everything that arrives for the top frame's loads: a redirect, an answer, a page
    // committed or finished. (The browser engine tells nothing of the bytes of a page before it is
    // committed, and an answer only once enough of it has come to know its kind.)
    std::uint64_t activity() const;
    // Why the view cannot be shown: its web process ended a second time, the browser's network
    // process ended under a top-frame load a second time in a row, a top-frame page could not be
    // loaded (closed, reset, not HTTP, no such host, a certificate refused), or the view's first
    // page was answered with an error status (400 to 599; not shown). The view then loads nothing
    // more by itself.
    std::optional<std::string> failure() const;
    // Whether that failure is one time may mend (the network process ended: the site never failed;
    // or the site's first page came as an error, which the site may mend by itself), so that the
    // page is worth asking for again later; the others stay for the view's life.
    bool failure_may_mend() const;
    // Whether a top-frame page is asked for and not there yet: script evaluated now would run in
    // the page it replaces, or in none.
    bool page_pending() const;
    // Whether the top frame is still loading: its page, or the page's own parts.
    bool loading() const;
    // The X11 window id of the view's own window (for tests that look at it).
    unsigned long native_handle() const;

    struct Impl;

private:
    explicit WebView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the browser engine's module is there to be loaded. Loads nothing: a program that never
// shows a page never maps the browser's libraries nor starts its processes.
bool installed();

// Starts loading the browser engine on a thread of its own, so that the first view asked for later
// does not wait for it. Does nothing once it is loading or loaded.
void prepare();

// Whether asking for the engine now would not wait: prepare()'s load has finished, or the engine
// was loaded (or failed to load) on this thread. False before anything asked for it.
bool ready();

// Whether the engine has been loaded into the program: views were asked for at least once.
bool started();

// Whether web views can be made here (the browser engine loads and its toolkit can open the
// display). Loads the engine and initialises the toolkit the first time; later calls answer from that.
bool available();

// Runs what the views have waiting (page messages, loads, painting) without blocking.
void pump();

// Runs what the views wait for as it comes (page messages, loads, painting), until `deadline`:
// the frame loop's wait for a frame under a cover. Returns at once while no engine runs.
void run_until(std::chrono::steady_clock::time_point deadline);

// "scheme://host[:port]" of an absolute address (lower case, the port only when not the scheme's
// default), as the browser reads it: the path, query and fragment, whatever they hold, change
// nothing. Empty for an address without a host or that does not parse. The one reading of an
// origin in the program: the views' bridge, their log lines and what they hand over all use it.
std::string origin_of(std::string_view url);

// Gives the keyboard to the X11 window `window` (the game's own), taking it from any view.
void focus_native_window(unsigned long window);

} // namespace engine::web
