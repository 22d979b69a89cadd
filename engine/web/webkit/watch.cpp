#include "engine/web/webkit/watch.hpp"

#include <algorithm>
#include <utility>

#include "engine/log/shown_text.hpp"

namespace engine::web::watch {
namespace {

// How long a web process may leave the view's trivial questions unanswered before it is ended. A
// page of the usual kind that is only busy (being parsed, a heavy script compiled on a slow
// machine) yields to them well within this: the parser and the engine's tasks give way many times
// a second. A page that spins in a script, or waits on dialogs without end, never does; nor does
// the layout of a document of tens of megabytes, which holds its process for many seconds at a
// time and is ended as a hang too.
constexpr int unresponsive_limit_s = 5;

enum class Outcome {
    // Refused, the page told nothing; counted.
    Refuse,
    // Answered by the program at once; counted.
    Answer,
    // The web process is ended, which is then met as its end.
    EndProcess,
    // The page is loaded again, once in the view's life; the next time the view cannot be shown.
    LoadAgainOnce,
    // The page is loaded again; the second time in a row, no page having come between, the view
    // cannot be shown for now.
    LoadAgainOnceInARow,
    // The view cannot be shown.
    Fail,
    // The view cannot be shown now; the site may mend it.
    FailForNow,
};

struct Row {
    Watch::Event event;
    Outcome outcome;
    Refusal counted;
    // Followed by the page's name, the detail, and what is done.
    const char* text;
};

// What each of the browser engine's failure signals leads to.
constexpr Row table[] = {
    {Watch::Event::ProcessEnded, Outcome::LoadAgainOnce, Refusal::Count, "The web process of %s ended (%s)"},
    {Watch::Event::Unresponsive, Outcome::EndProcess, Refusal::Count, "The web process of %s %s: ending it"},
    {Watch::Event::NetworkEnded, Outcome::LoadAgainOnceInARow, Refusal::Count,
     "The browser's network process ended while a page of %s loaded (%s)"},
    {Watch::Event::LoadFailed, Outcome::Fail, Refusal::Count, "A page of %s could not be loaded (%s)"},
    {Watch::Event::TlsFailed, Outcome::Fail, Refusal::Count,
     "A page of %s could not be loaded (its certificate was not accepted: %s)"},
    {Watch::Event::ErrorStatus, Outcome::FailForNow, Refusal::Count,
     "The first page of %s was answered with an error (%s)"},
    {Watch::Event::Print, Outcome::Refuse, Refusal::Print, "A page of %s asked to print%s: refused"},
    {Watch::Event::FileChooser, Outcome::Refuse, Refusal::FileChooser, "A page of %s asked to choose a file%s: refused"},
    {Watch::Event::Authentication, Outcome::Refuse, Refusal::Authentication,
     "A page of %s asked for a sign-in of the browser's own (%s): refused"},
    {Watch::Event::Dialog, Outcome::Answer, Refusal::Dialog, "A page of %s opened a script dialog (%s): answered by the program"},
};

std::string format(const char* text, const std::string& page, const std::string& detail) {
    std::string out;
    int argument = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            out += argument++ == 0 ? page : detail;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

Watch* of(gpointer data) { return static_cast<Watch*>(data); }

// How the browser engine fails the loads its network process had under way when that process
// ends: an internal error of its own domain, which has no public name. The engine has no signal
// for that process.
bool dropped_by_network_process(const GError* error) {
    constexpr int internal_error = 300;
    return error != nullptr && error->domain == g_quark_from_static_string("WebKitErrorDomain") &&
           error->code == internal_error;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than allowed"
                                                                             : "the program ended it";
    of(data)->meet(Watch::Event::ProcessEnded, why);
}

gboolean on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer data) {
    std::string flags;
    const auto add = [&](GTlsCertificateFlags flag, const char* name) {
        if ((errors & flag) == 0) return;
        if (!flags.empty()) flags += ", ";
        flags += name;
    };
    add(G_TLS_CERTIFICATE_UNKNOWN_CA, "unknown authority");
    add(G_TLS_CERTIFICATE_BAD_IDENTITY, "not for this host");
    add(G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet");
    add(G_TLS_CERTIFICATE_EXPIRED, "expired");
    add(G_TLS_CERTIFICATE_REVOKED, "revoked");
    add(G_TLS_CERTIFICATE_INSECURE, "insecure");
    of(data)->meet(Watch::Event::TlsFailed, flags.empty() ? std::string("not trusted") : flags);
    return TRUE;
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    of(data)->meet(Watch::Event::Print, "");
    return TRUE;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    webkit_file_chooser_request_cancel(request);
    of(data)->meet(Watch::Event::FileChooser, "");
    return TRUE;
}

// Going on without credentials shows what the server answers to that, as the page.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    const bool proxy = webkit_authentication_request_is_for_proxy(request);
    webkit_authentication_request_authenticate(request, nullptr);
    of(data)->meet(Watch::Event::Authentication, proxy ? "for a proxy" : "HTTP authentication");
    return TRUE;
}

// Every dialog is answered as a player who wants to go on would: a question is declined, a prompt
// gets nothing, and the question whether to leave a page is answered yes, so that the program's
// own loads go through.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const char* kind = "alert";
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        kind = "confirm";
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        kind = "prompt";
        webkit_script_dialog_prompt_set_text(dialog, nullptr);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        kind = "leave this page?";
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    }
    // Answered as the handler returns: the dialog is not kept for later.
    of(data)->meet(Watch::Event::Dialog, kind);
    return TRUE;
}

// What arrived: a redirect, or the page (its start, then its end). A load started is a request
// going out, not an arrival.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) of(data)->progressed();
    if (event == WEBKIT_LOAD_COMMITTED) of(data)->page_came();
}

} // namespace

void Refusals::refuse(Refusal kind, const std::string& line) {
    if (counts_[static_cast<std::size_t>(kind)]++ == 0) warn_(line);
}

void Refusals::page_left(const std::string& origin) {
    static constexpr std::array<const char*, static_cast<std::size_t>(Refusal::Count)> what{
        "messages that did not come through the top frame's bridge were refused",
        "messages from a page of another origin were refused",
        "windows asked for without a click were refused",
        "pages of other sites asked for without a click were refused",
        "forms sent to other sites were refused",
        "downloads were refused",
        "blank pages were refused",
        "requests to print were refused",
        "file choosers were refused",
        "sign-ins of the browser's own were refused",
        "script dialogs were answered by the program"};
    for (std::size_t kind = 0; kind < counts_.size(); ++kind) {
        if (counts_[kind] > 1) {
            warn_(std::to_string(counts_[kind]) + " " + what[kind] + " in all on " +
                  (origin.empty() ? std::string("a page") : origin));
        }
    }
    counts_.fill(0);
}

Watch::Watch(WebKitWebView* view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
    g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_file_chooser), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(on_authenticate), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    ping_timer_ = g_timeout_add_seconds(
        1,
        [](gpointer data) -> gboolean {
            of(data)->ping_tick();
            return G_SOURCE_CONTINUE;
        },
        this);
}

Watch::~Watch() {
    g_source_remove(ping_timer_);
    if (load_again_source_ != 0) g_source_remove(load_again_source_);
    // Its answer may still come: it finds no watch.
    if (ping_ != nullptr) ping_->watch = nullptr;
    g_signal_handlers_disconnect_by_data(view_, this);
}

void Watch::load_failed(const char* uri, const GError* error) {
    // The browser's reason may name the address, as long as a page made it.
    const std::string why =
        error != nullptr && error->message != nullptr ? log::shown_text(error->message) : "no reason given";
    if (!dropped_by_network_process(error)) {
        meet(Event::LoadFailed, why);
        return;
    }
    dropped_ = uri != nullptr ? uri : "";
    meet(Event::NetworkEnded, why);
}

// Asked from the main loop once the signal that told of the failure has returned, not from within
// it: the load then has the engine start a new network process.
void Watch::load_dropped_again() {
    load_again_source_ = 0;
    hooks_.load_again(std::exchange(dropped_, std::string()));
}

void Watch::meet(Event event, const std::string& detail) {
    const Row& row = *std::find_if(std::begin(table), std::end(table), [&](const Row& r) { return r.event == event; });
    const std::string line = format(row.text, hooks_.page_named(), detail);
    switch (row.outcome) {
    case Outcome::Refuse:
    case Outcome::Answer: hooks_.refusals->refuse(row.counted, line); break;
    case Outcome::EndProcess:
        hooks_.warn(line);
        webkit_web_view_terminate_web_process(view_);
        break;
    case Outcome::LoadAgainOnce:
        if (failure_) break;
        if (++process_ends_ == 1) {
            hooks_.warn(line + ": loading the page again");
            hooks_.load_again({});
        } else {
            failure_ = line + ", the second time for this view";
        }
        break;
    case Outcome::LoadAgainOnceInARow:
        if (failure_) break;
        if (++network_ends_ == 1) {
            hooks_.warn(line + ": loading the page again");
            if (load_again_source_ == 0) {
                load_again_source_ = g_idle_add(
                    [](gpointer data) -> gboolean {
                        of(data)->load_dropped_again();
                        return G_SOURCE_REMOVE;
                    },
                    this);
            }
        } else {
            failure_ = line + ", the second time in a row";
            failure_may_mend_ = true;
        }
        break;
    case Outcome::Fail:
    case Outcome::FailForNow:
        if (failure_) break;
        failure_ = line;
        failure_may_mend_ = row.outcome == Outcome::FailForNow;
        break;
    }
}

// The page's process is asked for a trivial answer every second; one that has not come for
// unresponsive_limit_s asks in a row is a process that no longer answers. Counted in seconds of the
// main loop running, not of the clock: a loop held up elsewhere (a long frame) has not given the
// answer a chance to be read. The browser engine's own responsiveness check is not used: it runs
// only for what the player does in the view, and a page that spins is found by nothing else.
void Watch::ping_tick() {
    if (failure_) return;
    if (ping_ != nullptr) {
        if (++unanswered_s_ < unresponsive_limit_s) return;
        unanswered_s_ = 0;
        ping_->watch = nullptr;
        ping_ = nullptr;
        meet(Event::Unresponsive, "did not answer for " + std::to_string(unresponsive_limit_s) + " seconds");
        return;
    }
    ping_ = new Ping{this};
    webkit_web_view_evaluate_javascript(
        view_, "0", -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            auto* ping = static_cast<Ping*>(data);
            if (ping->watch != nullptr) ping->watch->answered();
            delete ping;
        },
        ping_);
}

void Watch::answered() {
    ping_ = nullptr;
    unanswered_s_ = 0;
}

} // namespace engine::web::watch
