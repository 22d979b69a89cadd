#include "engine/web/webkit/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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

// The rules go to the first folder that holds them; each one passed over is named in one line
// with the disk's own word for why.
TEST(DataFolder, RulesAreCompiledInTheFirstFolderThatHoldsThem) {
    enum Kept { InData, InRuntime, InCache, Elsewhere };
    const struct {
        const char* name;
        bool data_blocked;
        bool runtime_blocked;
        bool cache_blocked;
        Kept kept;
    } cases[] = {
        {"the data folder holds them", false, false, false, InData},
        {"a file where the data folder's cache should be", true, false, false, InRuntime},
        {"neither the data folder nor the runtime folder", true, true, false, InCache},
        {"no folder of the user's", true, true, true, Elsewhere},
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
        const auto made = data_folder::compiled_rules(data, list_for("case" + std::to_string(++n) + ".invalid"),
                                                      [&](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_NE(*made, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(holds_rules(folders[i]), i == c.kept) << folders[i];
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

// A data folder on a disk with no room left: the rules go elsewhere and the log names the cause,
// not the engine's "Unspecified error during compile".
TEST(DataFolder, RulesOfAFullDiskAreCompiledElsewhereAndTheCauseIsSaid) {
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
    std::filesystem::create_directories(data / "cache" / "rules");
    {
        // Every byte of it taken.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    const auto runtime = scratch.path / "run";
    std::filesystem::create_directories(runtime);
    const Env runtime_env("XDG_RUNTIME_DIR", runtime);
    std::vector<std::string> lines;
    const auto made = data_folder::compiled_rules(data, list_for("full.invalid"),
                                                  [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_TRUE(holds_rules(runtime / "quorvex-web" / "rules"));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines.front(), "The web view's rules for its pages could not be kept in \"" +
                                 (data / "cache" / "rules").string() + "\" (No space left on device): compiled in \"" +
                                 (runtime / "quorvex-web" / "rules").string() + "\" instead");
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
