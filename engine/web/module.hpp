#pragma once
// What the program and its web-view module share. The module holds the browser engine and its
// toolkit; the program loads it the first time a view is asked for, so a start (and every test)
// that shows no page never pays for loading the browser's libraries. Both sides are built
// together by one compiler: the module is never mixed with a program from another build.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/web/web_view.hpp"

namespace engine::web::module {

// Raised with every change to what this header declares.
inline constexpr int interface_version = 7;

// The module's file, found beside the program or in the build that made the program.
inline constexpr const char* file_name = "libquorvex_web.so";

// Its one exported function: `EntryPoint` under this name.
inline constexpr const char* entry_point_name = "quorvex_web_engine";

// What the program lends the module.
struct Host {
    void (*warn)(std::string_view message) = nullptr;
    std::string (*origin_of)(std::string_view url) = nullptr;
};

// One view; the program's WebView forwards to it.
class View {
public:
    virtual ~View() = default;
    virtual std::expected<std::string, std::string> url() const = 0;
    virtual std::expected<void, std::string> load_url(const std::string& url) = 0;
    virtual std::expected<void, std::string> evaluate_script(const std::string& script, ScriptResult done) = 0;
    virtual std::expected<void, std::string> set_bounds(Rect bounds) = 0;
    virtual std::expected<std::vector<Cookie>, std::string> cookies(const std::string& url,
                                                                    std::chrono::milliseconds limit) = 0;
    virtual bool committed() const = 0;
    virtual bool stuck_on_blank() const = 0;
    virtual void hold_presses(bool held) = 0;
    virtual std::uint64_t activity() const = 0;
    virtual std::optional<std::string> failure() const = 0;
    virtual bool failure_may_mend() const = 0;
    virtual bool page_pending() const = 0;
    virtual bool loading() const = 0;
    virtual unsigned long native_handle() const = 0;
};

// The browser engine, one for the process; it lives until the process ends.
class Engine {
public:
    virtual bool available() = 0;
    virtual std::expected<std::unique_ptr<View>, std::string> create(unsigned long parent,
                                                                     WebViewSettings settings) = 0;
    virtual void pump() = 0;
    virtual void run_until(std::chrono::steady_clock::time_point deadline) = 0;
    virtual void focus_native_window(unsigned long window) = 0;

protected:
    ~Engine() = default;
};

// Null when `version` is not the module's own.
using EntryPoint = Engine* (*)(int version, const Host* host);

} // namespace engine::web::module
