// Every file the game writes in the player's folders, saved where something else stands in the way:
// at the name a careless writer would use for its temporary file, or at the file's own name.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../engine/platform/test_env.hpp"
#include "engine/platform/url_scheme.hpp"
#include "qv_config/user_config/settings_files.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "quorvex/game/scores/scores.hpp"
#include "qv_test/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One of the game's writers: where it saves under a root standing in for the home folder, what a
// save puts there given what the file held before, and the save itself (its error, if any).
struct PlayerFileWriter {
    const char* name;
    fs::path file;
    std::function<std::string(const std::string& before)> expected;
    std::function<std::optional<std::string>(const fs::path& root)> save;
};

engine::platform::UserDirs home_in(const fs::path& root) { return {root, root / "config", root / "data"}; }

std::optional<std::string> through_the_settings_writer(
    const fs::path& root, const std::function<void(qv_config::user_config::SettingsWriter&)>& save) {
    std::mutex mutex;
    std::optional<std::string> failure;
    qv_config::user_config::SettingsWriter writer(root / "config" / "Quorvex", [&](const std::string& error) {
        std::lock_guard lock(mutex);
        if (!failure) failure = error;
    }, 0ms);
    save(writer);
    writer.flush();
    std::lock_guard lock(mutex);
    return failure;
}

std::optional<std::string> registering(const fs::path& root) {
    auto registered = engine::platform::register_url_scheme(home_in(root), "id", "quorvex", "/q");
    if (registered) return std::nullopt;
    return registered.error().message;
}

quorvex::game::scores::Scores some_scores() {
    quorvex::game::scores::Scores scores;
    scores.vovididu.best = quorvex::game::stats::Stats{.kills = 3, .hits = 4, .shots = 5};
    return scores;
}

const std::vector<PlayerFileWriter>& player_file_writers() {
    static const std::vector<PlayerFileWriter> writers = {
        {"the settings", "config/Quorvex/config.json",
         [](const std::string&) { return qv_config::user_config::write_user_settings({}); },
         [](const fs::path& root) {
             return through_the_settings_writer(root, [](auto& writer) { writer.save_user_settings({}); });
         }},
        {"the video settings", "config/Quorvex/video.json",
         [](const std::string&) { return qv_config::user_config::write_video_settings({}); },
         [](const fs::path& root) {
             return through_the_settings_writer(root, [](auto& writer) { writer.save_video_settings({}); });
         }},
        {"the scores", "config/quorvex-demo/scores.json",
         [](const std::string&) { return quorvex::game::scores::scores_to_json(some_scores()); },
         [](const fs::path& root) -> std::optional<std::string> {
             auto saved = quorvex::game::scores::save_scores(root / "config" / "quorvex-demo", some_scores());
             if (saved) return std::nullopt;
             return saved.error().message;
         }},
        {"mimeapps.list", "config/mimeapps.list",
         [](const std::string& before) {
             const std::string section = "[Default Applications]\nx-scheme-handler/quorvex=quorvex.desktop\n";
             return before.empty() ? section : before + "\n" + section;
         },
         registering},
        {"the desktop entry", "data/applications/quorvex.desktop",
         [](const std::string&) { return *engine::platform::scheme_desktop_entry("id", "quorvex", "/q"); },
         registering},
    };
    return writers;
}

// What a test put in the writer's way, and where. The player's private file (mode 0600) is in
// no one's way: the save replaces it, as the player's, and it stays private.
enum class Planted { Fifo, LinkToTheirs, Folder, LinkToZero, DanglingLink, PrivateFile, LinkToPrivate };
enum class At { TemporaryName, TheFile };

struct Obstacle {
    const char* name;
    Planted planted;
    At at;
};

const Obstacle obstacles[] = {
    {"a FIFO at the temporary name", Planted::Fifo, At::TemporaryName},
    {"a link to the player's file at the temporary name", Planted::LinkToTheirs, At::TemporaryName},
    {"a folder at the temporary name", Planted::Folder, At::TemporaryName},
    {"a link to /dev/zero at the temporary name", Planted::LinkToZero, At::TemporaryName},
    {"a link to the player's file at the file's name", Planted::LinkToTheirs, At::TheFile},
    {"a link that leads nowhere at the file's name", Planted::DanglingLink, At::TheFile},
    {"a FIFO at the file's name", Planted::Fifo, At::TheFile},
    {"a folder at the file's name", Planted::Folder, At::TheFile},
    {"a link to /dev/zero at the file's name", Planted::LinkToZero, At::TheFile},
    {"the player's private file at the file's name", Planted::PrivateFile, At::TheFile},
    {"a link to the player's private file at the file's name", Planted::LinkToPrivate, At::TheFile},
};

// A line any writer keeps when it adds to a file (mimeapps.list keeps the player's other entries).
constexpr std::string_view theirs_text = "[Added Associations]\nx-scheme-handler/other=other.desktop;\n";

struct Snapshot {
    fs::file_type type = fs::file_type::none;
    fs::path link;
    std::string text;
    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& shot, std::ostream* out) {
    *out << "type " << static_cast<int>(shot.type) << ", link " << shot.link << ", " << shot.text.size() << " bytes";
}

Snapshot snapshot(const fs::path& path) {
    Snapshot shot;
    std::error_code ec;
    shot.type = fs::symlink_status(path, ec).type();
    if (shot.type == fs::file_type::symlink) shot.link = fs::read_symlink(path, ec);
    if (shot.type == fs::file_type::regular) shot.text = contents_of(path);
    return shot;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PlayerFiles, ASaveNeverWaitsOnWritesThroughOrMovesWhatStandsInItsWay) {
    for (const auto& writer : player_file_writers()) {
        for (const auto& obstacle : obstacles) {
            SCOPED_TRACE(std::string(writer.name) + ", " + obstacle.name);
            TempDir tmp;
            const fs::path root = tmp.path() / "home";
            const fs::path file = root / writer.file;
            fs::path planted = file;
            if (obstacle.at == At::TemporaryName) planted += ".tmp";
            // The player's own file, in a folder of theirs outside the game's.
            const fs::path theirs = tmp.path() / "dotfiles" / file.filename();
            put_text(theirs, theirs_text);
            fs::create_directories(file.parent_path());
            using qv_test::SpecialFile;
            switch (obstacle.planted) {
            case Planted::Fifo: ASSERT_TRUE(qv_test::make_special_file(SpecialFile::Fifo, planted)); break;
            case Planted::LinkToTheirs: fs::create_symlink(theirs, planted); break;
            case Planted::Folder: ASSERT_TRUE(qv_test::make_special_file(SpecialFile::Folder, planted)); break;
            case Planted::LinkToZero: ASSERT_TRUE(qv_test::make_special_file(SpecialFile::DeviceLink, planted)); break;
            case Planted::DanglingLink: fs::create_symlink(tmp.path() / "dotfiles" / "gone", planted); break;
            case Planted::PrivateFile:
                put_text(planted, theirs_text);
                fs::permissions(planted, fs::perms::owner_read | fs::perms::owner_write);
                break;
            case Planted::LinkToPrivate:
                fs::permissions(theirs, fs::perms::owner_read | fs::perms::owner_write);
                fs::create_symlink(theirs, planted);
                break;
            }
            const Snapshot before = snapshot(planted);
            const mode_t theirs_mode = mode_of(theirs);

            // A save that waited on the FIFO would wait for good, which the suite's time limit for
            // each test turns into a failure.
            const std::optional<std::string> failure = writer.save(root);

            // What stood in the way is as it was, and so is every file of the player's but the one a
            // link at the file's own name leads to.
            EXPECT_EQ(snapshot(planted).type, before.type);
            EXPECT_EQ(snapshot(planted).link, before.link);
            EXPECT_EQ(names_in(theirs.parent_path()), std::vector<std::string>{theirs.filename().string()});
            EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "dotfiles" / "gone")));
            const bool followed = obstacle.at == At::TheFile && (obstacle.planted == Planted::LinkToTheirs ||
                                                                 obstacle.planted == Planted::LinkToPrivate);
            if (!followed) {
                EXPECT_EQ(contents_of(theirs), theirs_text);
            }

            if (obstacle.at == At::TemporaryName) {
                EXPECT_FALSE(failure) << *failure;
                EXPECT_EQ(snapshot(file), (Snapshot{fs::file_type::regular, {}, writer.expected("")}));
            } else if (obstacle.planted == Planted::PrivateFile) {
                EXPECT_FALSE(failure) << *failure;
                EXPECT_EQ(snapshot(file),
                          (Snapshot{fs::file_type::regular, {}, writer.expected(std::string(theirs_text))}));
                EXPECT_EQ(mode_of(file), 0600u);
            } else if (followed) {
                EXPECT_FALSE(failure) << *failure;
                EXPECT_EQ(contents_of(theirs), writer.expected(std::string(theirs_text)));
                EXPECT_EQ(mode_of(theirs), theirs_mode);
            } else {
                // Refused, and the log is told why.
                EXPECT_TRUE(failure) << "saved";
                if (failure) {
                    EXPECT_NE(failure->find(file.string()), std::string::npos) << *failure;
                }
            }
            // Nothing of the save left beside the file.
            for (const auto& name : names_in(file.parent_path())) {
                const bool ours = name == file.filename() || name == planted.filename();
                EXPECT_TRUE(ours || !name.starts_with(file.filename().string())) << name;
            }
        }
    }
}

} // namespace
