#include "engine/web/webkit/data_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace data_folder = engine::web::data_folder;

// A folder of the test's own, gone with it.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-web-rules-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path path;
};

// A folder where the rules cannot be kept: a file stands where it, or a folder above it, should be.
// (Permissions would not do: the tests may run as root.)
std::filesystem::path blocked(const std::filesystem::path& at) {
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at) << "a file";
    return at;
}

// The environment variable `name` set for the scope, then as it was.
class Env {
public:
    Env(const char* name, const std::filesystem::path& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

bool holds_rules(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with("ContentRuleList")) return true;
    }
    return false;
}

// Each case compiles a list of its own: a list is compiled once a process.
std::string list_for(const std::string& host) {
    return data_folder::rule_list({{"http", host, false, "/"}});
}

// What the engine leaves in the temporary folder from compiling `list` from now on: it writes what
// it compiles there first, the list as given within it, and moves it into its store from there.
// (Other runs' files there are not this case's.)
class LeftBehind {
public:
    explicit LeftBehind(std::string list) : list_(std::move(list)), before_(files()) {}
    int count() const {
        int found = 0;
        for (const auto& path : files()) {
            if (before_.contains(path)) continue;
            std::ifstream file(path, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            if (bytes.find(list_) != std::string::npos) ++found;
        }
        return found;
    }

private:
    static std::set<std::filesystem::path> files() {
        std::set<std::filesystem::path> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(g_get_tmp_dir(), ec)) {
            if (entry.path().filename().string().starts_with("ContentRuleList-")) found.insert(entry.path());
        }
        return found;
    }
    std::string list_;
    std::set<std::filesystem::path> before_;
};

// The rules go to the first folder that holds them; each one passed over is named in one line
// with the disk's own word for why.
TEST(DataFolder, RulesAreCompiledInTheFirstFolderThatHoldsThem) {
    enum Kept { InData, InRuntime, InCache, Elsewhere, Nowhere };
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        bool data_blocked;
        bool runtime_blocked;
        bool cache_blocked;
        Kept kept;
        data_folder::Waits waits = {};
    } cases[] = {
        {"the data folder holds them", false, false, false, InData},
        {"a file where the data folder's cache should be", true, false, false, InRuntime},
        {"neither the data folder nor the runtime folder", true, true, false, InCache},
        {"no folder of the user's", true, true, true, Elsewhere},
        // The wait ends before the engine can have answered: it answers on this thread's loop.
        {"the engine answers neither the compile nor its cancel in time", false, false, false, Nowhere,
         {milliseconds(0), milliseconds(0)}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        ASSERT_FALSE(scratch.path.empty());
        const auto data = scratch.path / "config" / "webview";
        const auto runtime = scratch.path / "run";
        const auto cache = scratch.path / "cache";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(runtime);
        std::filesystem::create_directories(cache);
        if (c.data_blocked) blocked(data / "cache");
        if (c.runtime_blocked) blocked(runtime / "quorvex-web");
        if (c.cache_blocked) blocked(cache / "quorvex-web" / "rules");
        const Env runtime_env("XDG_RUNTIME_DIR", runtime);
        const Env cache_env("XDG_CACHE_HOME", cache);
        const std::vector<std::filesystem::path> folders{data / "cache" / "rules", runtime / "quorvex-web" / "rules",
                                                         cache / "quorvex-web" / "rules"};
        EXPECT_EQ(data_folder::rule_folders(data), folders);

        std::vector<std::string> lines;
        const auto warn = [&](const std::string& line) { lines.push_back(line); };
        const std::string list = list_for("case" + std::to_string(++n) + ".invalid");
        const LeftBehind left(list);
        const auto made = data_folder::compiled_rules(data, list, warn, c.waits);
        if (c.kept == Nowhere) {
            // Said once, for the view that is not made. The engine compiles one list at a time:
            // while it is at these, no other folder is asked.
            ASSERT_FALSE(made.has_value());
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_EQ(made.error(), "the web view's rules for its pages could not be compiled: not in \"" +
                                        folders[0].string() +
                                        "\" (compiling them took longer than 0 s, and the engine did not answer the "
                                        "cancel within 0 s: no other folder is tried while it is at them)");
            // A compile given up is not taken for one done: the next view has them compiled, once
            // the engine is done with the one given up (its answer comes to nobody).
            const auto again = data_folder::compiled_rules(data, list, warn);
            ASSERT_TRUE(again.has_value()) << again.error();
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_TRUE(holds_rules(folders[0]));
            EXPECT_FALSE(holds_rules(folders[1]));
            EXPECT_FALSE(holds_rules(folders[2]));
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            EXPECT_EQ(left.count(), 0);
            continue;
        }
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_NE(*made, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(holds_rules(folders[i]), i == c.kept) << folders[i];
        EXPECT_EQ(left.count(), 0);
        if (c.kept == InData) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1U);
        const std::string& line = lines.front();
        EXPECT_TRUE(line.starts_with("The web view's rules for its pages could not be kept in \"" +
                                     folders[0].string() + "\" (Not a directory)"))
            << line;
        for (int i = 1; i < 3; ++i) {
            const bool passed = i == 1 ? c.runtime_blocked : c.cache_blocked;
            EXPECT_EQ(line.find(folders[i].string() + "\" (Not a directory)") != std::string::npos, passed) << line;
        }
        if (c.kept != Elsewhere) {
            EXPECT_TRUE(line.ends_with(": compiled in \"" + folders[c.kept].string() + "\" instead")) << line;
        } else {
            // A folder of the process's own, removed as it ends.
            const auto own = std::filesystem::temp_directory_path() / "quorvex-web-rules-";
            EXPECT_NE(line.find(": compiled in \"" + own.string()), std::string::npos) << line;
        }
    }
}

// A FIFO at a name of the engine's in the temporary folder, made while a compile runs (anyone may
// make one there). Its open for reading would wait for a writer for good: this one holds its own
// end, so that such an open shows as one instead of stopping the case, and the FIFO is watched for
// every open.
class Fifo {
public:
    Fifo() {
        std::random_device random;
        for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
            std::string name = "ContentRuleList-";
            for (int i = 0; i < 6; ++i) name += "abcdefghijklmnopqrstuvwxyz"[random() % 26];
            const auto at = std::filesystem::path(g_get_tmp_dir()) / name;
            if (::mkfifo(at.c_str(), 0666) == 0) path_ = at;
        }
        if (path_.empty()) return;
        end_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (end_ >= 0 && watch_ >= 0) made_ = ::inotify_add_watch(watch_, path_.c_str(), IN_OPEN) >= 0;
    }
    ~Fifo() {
        if (watch_ >= 0) ::close(watch_);
        if (end_ >= 0) ::close(end_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool made() const { return made_; }
    bool still_there() const {
        struct stat file{};
        return ::lstat(path_.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
    }
    // Opens since it was made, its own end's aside: each is queued before the open returns.
    int opened() const {
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if ((event->mask & IN_OPEN) != 0) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    std::filesystem::path path_;
    int end_ = -1;
    int watch_ = -1;
    bool made_ = false;
};

// A data folder on a disk that cannot take the rules: they go elsewhere, the log names the cause
// (not the engine's "Unspecified error during compile"), and nothing the engine wrote is left in
// the temporary folder or on that disk. What is not a file of ours there is left as it is, unopened.
TEST(DataFolder, RulesOfADiskThatCannotTakeThemAreCompiledElsewhereAndTheCauseIsSaid) {
    enum Disk { Full, ReadOnly, OnePageFree };
    const struct {
        const char* name;
        Disk disk;
        int hosts;
        const char* cause;
        bool fifo = false;
    } cases[] = {
        {"no room left", Full, 1, "No space left on device"},
        {"read-only", ReadOnly, 1, "Read-only file system"},
        // The list is longer than the page: the disk takes part of it and refuses the rest.
        {"room for part of the list", OnePageFree, 20, "No space left on device"},
        // The list fits in the page, what the engine makes of it does not.
        {"room for the list, not for what the engine makes of it", OnePageFree, 14,
         "its disk is all but full (4 KiB free)"},
        // What the failed compile left is looked for among the names that came since it began.
        {"a FIFO of the engine's name in the temporary folder, made while the compile that fails runs",
         OnePageFree, 14, "its disk is all but full (4 KiB free)", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        ASSERT_FALSE(scratch.path.empty());
        const auto disk = scratch.path / "disk";
        std::filesystem::create_directories(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "a small disk of the test's own cannot be mounted here";
        }
        struct Unmount {
            std::filesystem::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{disk};
        const auto data = disk / "webview";
        const auto rules = data / "cache" / "rules";
        std::filesystem::create_directories(rules);
        std::vector<engine::web::AddressRule> hosts;
        ++n;
        for (int i = 0; i < c.hosts; ++i) {
            const std::string host = "host" + std::to_string(i) + ".disk" + std::to_string(n) + ".invalid";
            hosts.push_back({"https", host, true, "/"});
        }
        const std::string list = data_folder::rule_list(hosts);
        if (c.disk == ReadOnly) {
            ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
        } else {
            {
                // Every byte of it taken.
                std::ofstream filler(disk / "filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                }
            }
            if (c.disk == OnePageFree) {
                // Which list fits in the page, as the rows say.
                ASSERT_EQ(list.size() < 4096U, c.hosts == 14);
                const auto taken = std::filesystem::file_size(disk / "filler") / 4096 * 4096;
                std::filesystem::resize_file(disk / "filler", taken - 4096);
            }
        }
        const auto runtime = scratch.path / "run";
        std::filesystem::create_directories(runtime);
        const Env runtime_env("XDG_RUNTIME_DIR", runtime);
        std::vector<std::string> lines;
        const LeftBehind left(list);
        // Made once the compile has begun: its wait runs this thread's main loop.
        std::optional<Fifo> fifo;
        const guint making = !c.fifo ? 0
                                     : g_idle_add(
                                           [](gpointer data) -> gboolean {
                                               static_cast<std::optional<Fifo>*>(data)->emplace();
                                               return G_SOURCE_REMOVE;
                                           },
                                           &fifo);
        const auto made =
            data_folder::compiled_rules(data, list, [&](const std::string& line) { lines.push_back(line); });
        if (c.fifo) {
            if (!fifo) g_source_remove(making);
            ASSERT_TRUE(fifo.has_value()) << "the compile's wait ran no main loop";
            ASSERT_TRUE(fifo->made());
            EXPECT_EQ(fifo->opened(), 0);
            EXPECT_TRUE(fifo->still_there());
            // Read as the engine's, it would hold the case up.
            fifo.reset();
        }
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_TRUE(holds_rules(runtime / "quorvex-web" / "rules"));
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines.front(), "The web view's rules for its pages could not be kept in \"" + rules.string() +
                                     "\" (" + c.cause + "): compiled in \"" +
                                     (runtime / "quorvex-web" / "rules").string() + "\" instead");
        EXPECT_EQ(left.count(), 0);
        // Nor what the disk took of them before it refused the rest.
        EXPECT_FALSE(holds_rules(rules));
    }
}

// The engine writes what it compiles into the temporary folder first: without one, no folder
// holds the rules, and it is the temporary folder that is named. (The engine's temporary folder
// is the one the process first asked for: the case runs in a process of its own.)
TEST(DataFolder, WithoutATemporaryFolderItIsNamedAsTheOneThatFailed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto missing = std::filesystem::temp_directory_path() / ("qv-no-tmp-" + std::to_string(::getpid()));
            ::setenv("TMPDIR", missing.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (missing / "run").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (missing / "cache").c_str(), 1);
            const auto said = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
            const auto made = data_folder::compiled_rules(missing / "webview", list_for("no-tmp.invalid"), said);
            std::fprintf(stderr, "%s\n", made ? "compiled" : made.error().c_str());
            std::fflush(stderr);
            std::_Exit(!made && !std::filesystem::exists(missing) ? 3 : 4);
        },
        testing::ExitedWithCode(3),
        "^the web view's rules for its pages could not be compiled: the temporary folder \"[^\"]*/qv-no-tmp-[0-9]+\" "
        "cannot hold them \\(No such file or directory\\)\n$");
}

// A list is compiled once a process, wherever it went, and a folder passed over is said once: every
// view made later has it at once.
TEST(DataFolder, AListIsCompiledOnceAProcessAndAFolderPassedOverSaidOnce) {
    Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    const auto data = scratch.path / "webview";
    blocked(data / "cache");
    const Env runtime_env("XDG_RUNTIME_DIR", scratch.path / "run");
    std::vector<std::string> lines;
    const auto warn = [&](const std::string& line) { lines.push_back(line); };
    const auto first = data_folder::compiled_rules(data, list_for("once.invalid"), warn);
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto second = data_folder::compiled_rules(data, list_for("once.invalid"), warn);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(lines.size(), 1U);
}

} // namespace
