#pragma once
// What a view's pages and their web process can do that the view must not let hold the game: the
// browser engine's failure signals, each met by one outcome (watch.cpp holds the table), and the
// refusals a page can repeat without end, counted. Part of the browser engine's module: the
// toolkit's headers stay inside it.

#include <webkit2/webkit2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace engine::web::watch {

// What a page did that its view refused. A page may do it without end: the first of each kind is
// logged at once, the count when the page is left.
enum class Refusal {
    UnknownMessage,
    ForeignMessage,
    Window,
    HandOver,
    Form,
    Download,
    Blank,
    Print,
    FileChooser,
    Authentication,
    Dialog,
    Count
};

class Refusals {
public:
    explicit Refusals(std::function<void(const std::string&)> warn) : warn_(std::move(warn)) {}
    void refuse(Refusal kind, const std::string& line);
    // Logs the counts of what was refused more than once on the page of `origin`, and starts afresh.
    void page_left(const std::string& origin);

private:
    std::function<void(const std::string&)> warn_;
    std::array<int, static_cast<std::size_t>(Refusal::Count)> counts_{};
};

// What the watch needs of its view.
struct Hooks {
    std::function<void(const std::string&)> warn;
    // Names the page shown, for the log.
    std::function<std::string()> page_named;
    Refusals* refusals = nullptr;
    // Asks for `address` once more, or, when it is empty, for the page the view was showing or was
    // about to show.
    std::function<void(const std::string& address)> load_again;
};

// Listens to the failure signals of one view from its creation until it is destroyed.
class Watch {
public:
    Watch(WebKitWebView* view, Hooks hooks);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Grows with everything that arrives for the top frame's loads: a redirect, an answer (the
    // owner tells it: progressed()), a page committed or finished. The engine tells nothing of the
    // bytes of a page before it is committed.
    std::uint64_t activity() const { return activity_; }
    // Why the view cannot be shown: its web process ended twice, the browser's network process
    // ended twice in a row under its loads, or a page of its top frame failed to load. The view
    // then loads nothing more by itself.
    const std::optional<std::string>& failure() const { return failure_; }
    // Whether that failure is one time may mend (the network process ended twice in a row: the
    // site itself never failed; or its first page was answered with an error status, which the
    // site may mend by itself), so that it is worth asking for the page again later.
    bool failure_may_mend() const { return failure_may_mend_; }

    // A top-level load of `uri` that failed before it was a page, the rules having let it through.
    void load_failed(const char* uri, const GError* error);

    // The outcomes of the signals; public, with what follows, for the signal handlers in watch.cpp.
    enum class Event {
        ProcessEnded,
        Unresponsive,
        NetworkEnded,
        LoadFailed,
        TlsFailed,
        ErrorStatus,
        Print,
        FileChooser,
        Authentication,
        Dialog
    };
    void meet(Event event, const std::string& detail);
    void progressed() { ++activity_; }
    // A page of the top frame was committed: whatever served it works.
    void page_came() { network_ends_ = 0; }

    void ping_tick();
    void answered();
    void load_dropped_again();

private:
    // One question to the page's process, outliving the watch if need be.
    struct Ping {
        Watch* watch;
    };

    WebKitWebView* view_;
    Hooks hooks_;
    std::uint64_t activity_ = 0;
    int process_ends_ = 0;
    // Ends of the network process under a load of the top frame since its last page came.
    int network_ends_ = 0;
    // The address whose load the network process dropped, asked for again once the engine is
    // back in its main loop.
    std::string dropped_;
    guint load_again_source_ = 0;
    std::optional<std::string> failure_;
    bool failure_may_mend_ = false;
    guint ping_timer_ = 0;
    Ping* ping_ = nullptr;
    int unanswered_s_ = 0;
};

} // namespace engine::web::watch
