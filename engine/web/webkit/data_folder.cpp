#include "engine/web/webkit/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "engine/web/webkit/folder_name.hpp"
#include "engine/web/webkit/string_literal.hpp"

namespace engine::web::data_folder {
namespace {

// As written, bytes and all: the log escapes what is not UTF-8.
std::string shown(const std::filesystem::path& path) { return "\"" + path.native() + "\""; }

// Text matched literally by a rule list's address pattern.
std::string pattern_text(std::string_view text, bool lower) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?()[]{}|^$\\").find(c) != std::string_view::npos) out += '\\';
        out += lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    return out;
}

// Makes `folder` and each missing folder above it (mode 0700, as the engine makes its own); the
// cause when one cannot be made.
std::optional<std::string> make_folders(const std::string& folder) {
    std::filesystem::path made;
    for (const auto& part : std::filesystem::path(folder)) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    }
    return std::nullopt;
}

// Why a file of `size` bytes cannot be written into `folder` and made to last, in the disk's own
// word; nothing when it can.
std::optional<std::string> why_not_writable(const std::string& folder, std::size_t size) {
    std::string probe = folder + "/.probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::optional<std::string> cause;
    const std::string bytes(size, '\0');
    // A disk that is filling up takes part of a write and refuses the rest, with its word.
    for (std::size_t written = 0; written < bytes.size() && !cause;) {
        const ssize_t took = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (took < 0 && errno != EINTR) cause = std::strerror(errno);
        else if (took == 0) cause = "a short write";
        else if (took > 0) written += static_cast<std::size_t>(took);
    }
    if (!cause && ::fsync(fd) != 0) cause = std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return cause;
}

// Why the engine could not write its compiled rules into `folder`: it says only that it could not.
// The disk's own word for a file of `size` bytes there, or how little room is left.
std::optional<std::string> why_not_compiled(const std::string& folder, std::size_t size) {
    if (auto cause = why_not_writable(folder, size)) return cause;
    struct statvfs disk{};
    if (::statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail * disk.f_frsize < 1024 * 1024) {
        return "its disk is all but full (" + std::to_string(disk.f_bavail * disk.f_frsize / 1024) + " KiB free)";
    }
    return std::nullopt;
}

// The engine writes what it compiles into the temporary folder first, as "ContentRuleList-"
// and six letters, then moves it into its store as "ContentRuleList-" and the list's name: where
// the move fails, the first stays, and the second holds what the disk took of it.
constexpr std::string_view engine_file = "ContentRuleList-";

std::set<std::string> engine_files(const std::string& temporary) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() == engine_file.size() + 6 && name.starts_with(engine_file)) names.insert(std::move(name));
    }
    return names;
}

// Removes what a failed compile of `source` left: in the temporary folder, a file of the engine's
// that was not there before it, is this user's, and holds the list as it was given (the engine
// keeps its source beside what it made of it), nothing else there; in the store, what it began.
void remove_left_behind(const std::string& temporary, const std::set<std::string>& before, const std::string& source,
                        const std::string& stored) {
    ::unlink(stored.c_str());
    for (const auto& name : engine_files(temporary)) {
        if (before.contains(name)) continue;
        const std::string path = temporary + "/" + name;
        // Anyone may put something at such a name in a shared temporary folder: a FIFO's open
        // would wait for a writer that never comes. What is not a file of ours is never opened,
        // and the open waits on nothing should one take its place meanwhile.
        const auto ours = [](const struct stat& file) {
            return S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && file.st_size < 64 * 1024 * 1024;
        };
        struct stat seen{};
        if (::lstat(path.c_str(), &seen) != 0 || !ours(seen)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat file{};
        std::string bytes;
        if (::fstat(fd, &file) == 0 && file.st_dev == seen.st_dev && file.st_ino == seen.st_ino && ours(file)) {
            bytes.resize(static_cast<std::size_t>(file.st_size));
            if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
        }
        ::close(fd);
        if (bytes.find(source) != std::string::npos) ::unlink(path.c_str());
    }
}

// A wait as the log says it.
std::string said(std::chrono::milliseconds wait) {
    return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms";
}

// Compiles asked for and not yet answered: more than one only once a wait was given up. While one
// is, a file of the engine's holding the same list may be its, not the one's that failed.
int unanswered = 0;

// What the engine is asked for a compile, kept until its answer comes: the wait for it may end first.
struct Answer {
    bool done = false;
    bool given_up = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
    std::string source;
    std::string temporary;
    std::set<std::string> before;
    std::string stored;
    WebKitUserContentFilterStore* store = nullptr;
    GBytes* bytes = nullptr;
    GCancellable* cancel = nullptr;
    ~Answer() {
        if (filter != nullptr) webkit_user_content_filter_unref(filter);
        g_object_unref(cancel);
        g_bytes_unref(bytes);
        g_object_unref(store);
    }
};

// Compiles `source` into the engine's store in `folder` (a name the engine takes), waiting for it
// as long as `waits` says. What the engine leaves of a compile that fails is removed, whenever it
// says so.
std::expected<WebKitUserContentFilter*, std::string> compile_in(const std::string& folder, const std::string& source,
                                                                const std::string& temporary, const Waits& waits) {
    auto* answer = new Answer;
    answer->source = source;
    answer->temporary = temporary;
    answer->before = engine_files(temporary);
    answer->store = webkit_user_content_filter_store_new(folder.c_str());
    answer->bytes = g_bytes_new(source.data(), source.size());
    answer->cancel = g_cancellable_new();
    const std::string identifier = "top-frame-" + std::to_string(std::hash<std::string>{}(source));
    answer->stored = folder + "/" + std::string(engine_file) + identifier;
    webkit_user_content_filter_store_save(
        answer->store, identifier.c_str(), answer->bytes, answer->cancel,
        [](GObject* from, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GError* error = nullptr;
            answer->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(from),
                                                                          result, &error);
            if (error != nullptr) {
                answer->error = error->message != nullptr ? error->message : "";
                g_error_free(error);
            }
            answer->done = true;
            --unanswered;
            // Nobody waits for it any more.
            if (answer->given_up) {
                if (answer->filter == nullptr && unanswered == 0) {
                    remove_left_behind(answer->temporary, answer->before, answer->source, answer->stored);
                }
                delete answer;
            }
        },
        answer);
    ++unanswered;
    const auto wait = [&](std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!answer->done && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
    };
    wait(waits.compile);
    std::string error;
    if (!answer->done) {
        g_cancellable_cancel(answer->cancel);
        wait(waits.after_cancel);
        if (!answer->done) {
            // The callback still runs once, whenever the engine answers: the answer is its own then.
            answer->given_up = true;
            return std::unexpected("compiling them took longer than " + said(waits.compile) +
                                   ", and the engine did not answer the cancel within " + said(waits.after_cancel) +
                                   ": no other folder is tried while it is at them");
        }
        error = "compiling them took longer than " + said(waits.compile);
    } else if (answer->filter != nullptr) {
        WebKitUserContentFilter* filter = std::exchange(answer->filter, nullptr);
        delete answer;
        return filter;
    } else {
        error = answer->error.empty() ? std::string("no answer") : answer->error;
        // The engine's word ends with a full stop; the log's lines go on after it.
        while (!error.empty() && error.back() == '.') error.pop_back();
    }
    if (answer->filter == nullptr && unanswered == 0) {
        remove_left_behind(temporary, answer->before, source, answer->stored);
    }
    delete answer;
    return std::unexpected(std::move(error));
}

// A folder of this process's own in the temporary folder, made once and removed as the process
// ends: what it holds is of no use to another run.
std::optional<std::filesystem::path> private_folder() {
    static const struct Own {
        std::optional<std::filesystem::path> path;
        Own() {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "quorvex-web-rules-XXXXXX").string();
            if (!ec && ::mkdtemp(pattern.data()) != nullptr) path = pattern;
        }
        ~Own() {
            std::error_code ec;
            if (path) std::filesystem::remove_all(*path, ec);
        }
    } own;
    return own.path;
}

} // namespace

WebKitWebContext* context_for(const std::filesystem::path& data_dir, const Warn& warn,
                              const std::function<void(WebKitWebContext*)>& made) {
    static std::map<std::filesystem::path, WebKitWebContext*> contexts;
    if (auto found = contexts.find(data_dir); found != contexts.end()) return found->second;
    WebKitWebContext* context = nullptr;
    if (data_dir.empty()) {
        context = webkit_web_context_get_default();
    } else if (auto data = folder_name::for_engine(data_dir); !data) {
        // The views' data is kept in the player's folder or nowhere.
        warn("The web views keep no cookies or storage past this run: " + data.error());
        context = webkit_web_context_new_ephemeral();
    } else {
        const std::string cache = *data + "/cache";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data->c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(manager);
        const std::string cookies = *data + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_object_unref(manager);
    }
    if (made) made(context);
    contexts.emplace(data_dir, context);
    return context;
}

// The browser applies it to the first request of a page and to every redirect, before the request
// leaves; it also sees the addresses as the browser writes them (lower-case scheme and host, a
// path that begins with "/").
std::string rule_list(const std::vector<AddressRule>& rules) {
    const auto entry = [](const std::string& pattern, const char* action) {
        return R"({"trigger":{"url-filter":)" + string_literal(pattern) +
               R"(,"url-filter-is-case-sensitive":true,"resource-type":["document"],"load-context":["top-frame"]},)"
               R"("action":{"type":")" +
               action + "\"}}";
    };
    std::string list = "[" + entry(".*", "block");
    for (const auto& rule : rules) {
        std::string pattern = "^" + pattern_text(rule.scheme, true) + "://";
        if (rule.subdomains) pattern += "([^/?#@:]*\\.)?";
        pattern += pattern_text(rule.host, true) + "(:[0-9]+)?";
        pattern += pattern_text(rule.path_prefix.starts_with("/") ? rule.path_prefix : "/" + rule.path_prefix, false);
        list += "," + entry(pattern, "ignore-previous-rules");
    }
    return list + "]";
}

std::vector<std::filesystem::path> rule_folders(const std::filesystem::path& data_dir) {
    std::vector<std::filesystem::path> folders;
    const auto add = [&](const std::filesystem::path& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    if (!data_dir.empty()) add(data_dir / "cache" / "rules");
    // Read as the program reads them: GLib keeps the first answer it gave for the process, and
    // names the cache folder for a session without a runtime folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        add(std::filesystem::path(runtime) / "quorvex-web" / "rules");
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache == nullptr || *cache != '/') cache = g_get_user_cache_dir();
    if (cache != nullptr && *cache == '/') add(std::filesystem::path(cache) / "quorvex-web" / "rules");
    // Without a data folder the engine's own cache comes first, as it always did.
    if (data_dir.empty() && folders.size() > 1) std::rotate(folders.begin(), folders.end() - 1, folders.end());
    return folders;
}

std::expected<WebKitUserContentFilter*, std::string> compiled_rules(const std::filesystem::path& data_dir,
                                                                    const std::string& source, const Warn& warn,
                                                                    const Waits& waits) {
    static std::map<std::string, WebKitUserContentFilter*> compiled;
    if (auto found = compiled.find(source); found != compiled.end()) return found->second;
    // The engine writes what it compiles into the temporary folder first: one that cannot hold it
    // fails every folder alike. It is not made here: it is the system's.
    const std::string temporary = g_get_tmp_dir();
    if (auto failed = why_not_writable(temporary, source.size())) {
        return std::unexpected("the web view's rules for its pages could not be compiled: the temporary folder " +
                               shown(temporary) + " cannot hold them (" + *failed + ")");
    }
    std::string passed;
    const auto compile = [&](const std::filesystem::path& folder) -> WebKitUserContentFilter* {
        std::string cause;
        if (auto name = folder_name::for_engine(folder); !name) {
            cause = name.error();
        } else if (auto failed = make_folders(*name)) {
            cause = *failed;
        } else if (auto full = why_not_writable(*name, source.size())) {
            // Asked to compile there, the engine would leave what it wrote in the temporary folder.
            cause = *full;
        } else if (auto filter = compile_in(*name, source, temporary, waits); !filter) {
            cause = why_not_compiled(*name, source.size()).value_or(filter.error());
            if (cause == filter.error()) {
                if (auto failed = why_not_compiled(temporary, source.size())) {
                    cause = "the temporary folder " + shown(temporary) + " cannot hold them: " + *failed;
                }
            }
        } else {
            if (!passed.empty()) {
                warn("The web view's rules for its pages could not be kept in " + passed + ": compiled in " +
                     shown(folder) + " instead");
            }
            compiled.emplace(source, *filter);
            return *filter;
        }
        passed += (passed.empty() ? "" : ", nor in ") + shown(folder) + " (" + cause + ")";
        return nullptr;
    };
    const auto failed = [&] {
        return std::unexpected("the web view's rules for its pages could not be compiled: not in " + passed);
    };
    for (const auto& folder : rule_folders(data_dir)) {
        if (auto* filter = compile(folder)) return filter;
        // The engine compiles one list at a time: another folder's would wait behind the one it is
        // still at.
        if (unanswered > 0) return failed();
    }
    // Every folder of the user's failed: one of this run's own, in the temporary folder.
    if (const auto own = private_folder()) {
        if (auto* filter = compile(*own)) return filter;
    }
    return failed();
}

} // namespace engine::web::data_folder
