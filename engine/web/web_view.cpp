// The program's side of web views: forwards to the browser engine module, loaded on first use.
#include "engine/web/web_view.hpp"

#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/platform/dirs.hpp"
#include "engine/web/module.hpp"

namespace engine::web {

struct WebView::Impl {
    std::unique_ptr<module::View> view;
    std::function<bool(const std::string& url)> on_navigation;
    std::function<void(const std::string& url)> on_leave;

    // The view's own judgement of an address the program gives it, made before the browser sees
    // it: the browser would connect to its host while its rules were still to stop the page.
    std::expected<void, std::string> judge(const std::string& url) const {
        if (!on_navigation || on_navigation(url)) return {};
        if (on_leave) on_leave(url);
        const std::string origin = origin_of(url);
        // The origin only: a path or query may carry what a page keeps to itself.
        return std::unexpected("the web view does not show pages of " +
                               (origin.empty() ? std::string("that kind of address") : log::shown_text(origin)));
    }
};

namespace {

void warn(std::string_view message) { QV_LOG_WARN("{}", message); }

const module::Host module_host{warn, origin_of};

// The module's files that exist, in the order they are tried: beside the program, then where the
// build that made the program put it.
std::vector<std::filesystem::path> module_candidates() {
    std::vector<std::filesystem::path> paths;
    if (auto program = platform::executable_path()) paths.push_back(program->parent_path() / module::file_name);
    paths.emplace_back(QV_WEB_MODULE_PATH);
    std::erase_if(paths, [](const std::filesystem::path& path) {
        std::error_code ec;
        return !std::filesystem::is_regular_file(path, ec);
    });
    return paths;
}

module::Engine* load_engine() {
    std::string errors;
    for (const auto& path : module_candidates()) {
        // Never unloaded: the toolkit it brings cannot be shut down again.
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            errors += std::string("; ") + (error != nullptr ? error : path.string());
            continue;
        }
        auto entry = reinterpret_cast<module::EntryPoint>(dlsym(handle, module::entry_point_name));
        module::Engine* engine = entry != nullptr ? entry(module::interface_version, &module_host) : nullptr;
        if (engine != nullptr) return engine;
        errors += "; " + path.string() + " is not this build's web engine";
    }
    QV_LOG_ERROR("Web views are not available: the web engine module ({}) could not be loaded{}", module::file_name,
                 errors.empty() ? std::string(": not found") : errors);
    return nullptr;
}

bool preparing = false;
// Set by prepare()'s thread once its load has returned, whatever it found.
std::atomic<bool> prepared{false};
bool tried_loading = false;
module::Engine* loaded = nullptr;

// The engine, loaded by the first call. Main thread only, as everything here.
module::Engine* engine() {
    if (!tried_loading) {
        tried_loading = true;
        loaded = load_engine();
    }
    return loaded;
}

} // namespace

WebView::WebView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebView::~WebView() = default;

std::expected<std::unique_ptr<WebView>, std::string> WebView::create(unsigned long parent,
                                                                    WebViewSettings settings) {
    auto impl = std::make_unique<Impl>();
    impl->on_navigation = settings.on_navigation;
    impl->on_leave = settings.on_leave;
    // A document given as text is not fetched from its address.
    if (!settings.html) {
        if (auto judged = impl->judge(settings.url); !judged) return std::unexpected(std::move(judged.error()));
    }
    module::Engine* web = engine();
    if (web == nullptr) return std::unexpected(std::string("the web engine could not be loaded"));
    auto view = web->create(parent, std::move(settings));
    if (!view) return std::unexpected(std::move(view.error()));
    impl->view = std::move(*view);
    return std::unique_ptr<WebView>(new WebView(std::move(impl)));
}

std::expected<std::string, std::string> WebView::url() const { return impl_->view->url(); }

std::expected<void, std::string> WebView::load_url(const std::string& url) {
    if (auto judged = impl_->judge(url); !judged) return judged;
    return impl_->view->load_url(url);
}

std::expected<void, std::string> WebView::evaluate_script(const std::string& script, ScriptResult done) {
    return impl_->view->evaluate_script(script, std::move(done));
}

std::expected<void, std::string> WebView::set_bounds(Rect bounds) { return impl_->view->set_bounds(bounds); }

std::expected<std::vector<Cookie>, std::string> WebView::cookies(const std::string& url,
                                                                 std::chrono::milliseconds limit) {
    return impl_->view->cookies(url, limit);
}

bool WebView::committed() const { return impl_->view->committed(); }

bool WebView::stuck_on_blank() const { return impl_->view->stuck_on_blank(); }

void WebView::hold_presses(bool held) { impl_->view->hold_presses(held); }

std::uint64_t WebView::activity() const { return impl_->view->activity(); }

std::optional<std::string> WebView::failure() const { return impl_->view->failure(); }
bool WebView::failure_may_mend() const { return impl_->view->failure_may_mend(); }
bool WebView::page_pending() const { return impl_->view->page_pending(); }
bool WebView::loading() const { return impl_->view->loading(); }

unsigned long WebView::native_handle() const { return impl_->view->native_handle(); }

bool installed() { return !module_candidates().empty(); }

void prepare() {
    if (preparing || tried_loading) return;
    preparing = true;
    const auto paths = module_candidates();
    if (paths.empty()) {
        prepared = true;  // load_engine says so when a view is asked for
        return;
    }
    // The loader serialises loads: a load of the same file on the main thread waits for this one
    // and then finds it loaded. Its errors are met again there, and reported.
    try {
        std::thread([path = paths.front()] {
            dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
            prepared = true;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the engine loads when first asked for.
        prepared = true;
    }
}

bool ready() { return tried_loading || prepared; }

bool started() { return loaded != nullptr; }

bool available() {
    module::Engine* web = engine();
    return web != nullptr && web->available();
}

// Until the engine is loaded there is no view to run or to take the keyboard from.
void pump() {
    if (loaded != nullptr) loaded->pump();
}

void run_until(std::chrono::steady_clock::time_point deadline) {
    if (loaded != nullptr) loaded->run_until(deadline);
}

void focus_native_window(unsigned long window) {
    if (loaded != nullptr) loaded->focus_native_window(window);
}

std::string origin_of(std::string_view url) {
    const std::string text(url);
    // Only the scheme, host and port are read, and the rest is left as written: an escape in the
    // path, query or fragment (a %00, a lone %) is the page's own business, as it is the browser's.
    GUri* uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                            nullptr);
    if (uri == nullptr) return {};
    std::string origin;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme != nullptr && host != nullptr && *host != '\0') {
        std::string lower_scheme = scheme;
        std::transform(lower_scheme.begin(), lower_scheme.end(), lower_scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string lower_host = host;
        std::transform(lower_host.begin(), lower_host.end(), lower_host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The parser gives an IPv6 literal without the brackets an address needs around it.
        if (lower_host.find(':') != std::string::npos) lower_host = "[" + lower_host + "]";
        origin = lower_scheme + "://" + lower_host;
        const int port = g_uri_get_port(uri);
        const int default_port = lower_scheme == "https" ? 443 : lower_scheme == "http" ? 80 : -1;
        if (port > 0 && port != default_port) origin += ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return origin;
}

} // namespace engine::web
