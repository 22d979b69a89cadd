#include "engine/file/replacement.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/test_env.hpp"
#include "qv_test/special_files.hpp"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Links the way users and dotfile managers make them: the file at the end of the links is
// replaced and every link stays; where the links end in no file, nothing changes.
TEST(Replacement, FollowsLinksToTheFileTheyLeadToAndNoFurther) {
    struct Case {
        const char* name;
        // Made in a folder holding "real" (a file) and "sub/" (a folder).
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
        std::optional<std::string> replaced;                     // relative to the folder, or refused
        std::string refusal = {};
    };
    const std::vector<Case> cases = {
        {"a link to a file", {{"file", "real"}}, "real"},
        {"a link to a link to a file", {{"middle", "real"}, {"file", "middle"}}, "real"},
        {"an absolute link into a linked folder", {{"folder", "sub"}, {"file", "@/folder/inner"}}, "sub/inner"},
        {"a link to nothing", {{"file", "gone"}}, std::nullopt, "is not a file but a link that leads to no file"},
        {"a link through a file", {{"file", "real/inner"}}, std::nullopt,
         "is not a file but a link that leads to no file"},
        {"links in a circle", {{"file", "other"}, {"other", "file"}}, std::nullopt,
         "is not a file but a link that leads round in a circle"},
        {"a link to a folder", {{"file", "sub"}}, std::nullopt, "is not a file but a link to \"@/sub\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto dir = fs::canonical(tmp.path());
        std::ofstream(dir / "real") << "old";
        fs::create_directory(dir / "sub");
        std::ofstream(dir / "sub" / "inner") << "old";
        // "@" stands for the folder, whose name the case cannot know.
        auto at = [&](std::string text) {
            for (auto pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos)) {
                text.replace(pos, 1, dir.string());
            }
            return text;
        };
        for (const auto& [name, to] : c.links) fs::create_symlink(at(to), dir / name);
        const auto before = entries(dir);

        auto written = engine::file::replace_file(dir / "file", "new");
        EXPECT_EQ(entries(dir), before);
        for (const auto& [name, to] : c.links) EXPECT_EQ(fs::read_symlink(dir / name), at(to));
        if (c.replaced) {
            ASSERT_TRUE(written) << written.error().message;
            EXPECT_EQ(text_of(dir / *c.replaced), "new");
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind, engine::file::Refusal::Kind::NotAFile);
            EXPECT_EQ(written.error().message,
                      "\"" + (dir / "file").string() + "\" " + at(c.refusal) + ", so it is left as it is");
            EXPECT_EQ(text_of(dir / "real"), "old");
        }
        EXPECT_EQ(text_of(dir / "sub" / "inner"), c.replaced == "sub/inner" ? "new" : "old");
        EXPECT_EQ(entries(dir / "sub"), std::vector<std::string>{"inner"});
    }
}

// Each replacement writes a file of its own: two at once do not meet, the last one put in place
// wins, and one given up leaves nothing behind. While they are written the files have no names, so
// a process killed then leaves nothing beside the file.
TEST(Replacement, EachWritesATemporaryFileOfItsOwn) {
    TempDir tmp;
    const auto path = tmp.path() / "file";
    std::ofstream(path) << "old";
    auto first = engine::file::Replacement::begin(path, 0600);
    auto second = engine::file::Replacement::begin(path, 0600);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"file"});
    struct stat info{};
    ASSERT_EQ(::fstat(first->fd(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(::fcntl(first->fd(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(first->write("first"));
    ASSERT_TRUE(second->write("second"));
    ASSERT_TRUE(second->commit());
    EXPECT_EQ(text_of(path), "second");
    ASSERT_TRUE(first->commit());
    EXPECT_EQ(text_of(path), "first");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"file"});

    {
        auto dropped = engine::file::Replacement::begin(path);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write("never"));
    }
    EXPECT_EQ(text_of(path), "first");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"file"});
}

// A new file gets its name whole or not at all, and only a name nothing else has, even one that
// was taken while it was written.
TEST(Replacement, ANewFileTakesOnlyAFreeName) {
    TempDir tmp;
    const auto path = tmp.path() / "copy";
    {
        auto dropped = engine::file::Replacement::begin_new(path);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write("half"));
    }
    EXPECT_TRUE(entries(tmp.path()).empty());

    auto late = engine::file::Replacement::begin_new(path, 0600);
    ASSERT_TRUE(late);
    ASSERT_TRUE(late->write("ours"));
    std::ofstream(path) << "theirs";
    auto refused = late->commit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, EEXIST);
    EXPECT_EQ(text_of(path), "theirs");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"copy"});

    auto taken = engine::file::Replacement::begin_new(path);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().error, EEXIST);

    const auto other = tmp.path() / "other";
    auto made = engine::file::Replacement::begin_new(other, 0600);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->write("whole"));
    ASSERT_TRUE(made->commit());
    EXPECT_EQ(text_of(other), "whole");
    EXPECT_EQ(entries(tmp.path()), (std::vector<std::string>{"copy", "other"}));
}

mode_t mode_of(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The player chose who may read their file; a save changes its text, not that. Only a file the
// save creates gets the writer's mode, less the umask.
TEST(Replacement, TheReplacedFileKeepsItsPermissions) {
    struct Case {
        const char* name;
        std::optional<mode_t> before;  // none: no file yet
        bool linked;
        mode_t expected;
    };
    const mode_t umask = ::umask(022);
    const std::vector<Case> cases = {
        {"a private file", 0600, false, 0600},
        {"a private file reached through a link", 0600, true, 0600},
        {"a file readable by its group", 0640, false, 0640},
        {"a runnable file reached through a link", 0755, true, 0755},
        {"a new file", std::nullopt, false, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto real = tmp.path() / "real";
        if (c.before) {
            std::ofstream(real) << "old";
            fs::permissions(real, static_cast<fs::perms>(*c.before));
        }
        const auto path = c.linked ? tmp.path() / "link" : real;
        if (c.linked) fs::create_symlink(real, path);
        ASSERT_TRUE(engine::file::replace_file(path, "new")) << c.name;
        EXPECT_EQ(text_of(real), "new");
        EXPECT_EQ(mode_of(real), c.expected);
        EXPECT_EQ(fs::is_symlink(path), c.linked);
    }
    // A writer that names the permissions it wants has them.
    TempDir tmp;
    std::ofstream(tmp.path() / "program") << "old";
    fs::permissions(tmp.path() / "program", static_cast<fs::perms>(0600));
    auto release = engine::file::Replacement::begin(tmp.path() / "program", 0600);
    ASSERT_TRUE(release);
    release->set_mode(0750);
    ASSERT_TRUE(release->commit());
    EXPECT_EQ(mode_of(tmp.path() / "program"), 0750u);
    ::umask(umask);
}

// Without /proc (a container's, say) no file can be written unnamed and then named, nor a file
// looked at be reopened as itself: temporaries then bear their hidden names from the start, and
// still a file is replaced whole, a new one takes only a free name, and what a killed writer
// left goes with the next replacement. Run in a process of its own whose /proc is hidden.
TEST(Replacement, WithoutProcTemporariesAreNamedAndTheFilesStillWholeOrUntouched) {
    engine::file::name_temporaries_after("quorvex");
    TempDir tmp;
    const auto dir = fs::canonical(tmp.path());
    const auto path = dir / "file";
    std::ofstream(path) << "old";
    std::ofstream(dir / "file.tmp-backup") << "the player's";
    const auto is_temporary = [](const std::string& name) {
        const std::string marker = ".file.quorvex-tmp-";
        return name.size() == marker.size() + 6 && name.starts_with(marker) &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(marker.size()), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            ::_exit(77);
        }
        const std::vector<std::string> theirs = {"file", "file.tmp-backup"};
        {
            auto written = engine::file::Replacement::begin(path);
            if (!written || !written->write("new")) ::_exit(1);
            const auto during = entries(dir);
            if (during.size() != 3 || !is_temporary(during[0])) ::_exit(2);
            if (!written->commit() || entries(dir) != theirs || text_of(path) != "new") ::_exit(3);
        }
        // A writer killed before its rename.
        const pid_t killed = ::fork();
        if (killed == 0) {
            auto cut_short = engine::file::Replacement::begin(path);
            if (cut_short) (void)cut_short->write("half");
            ::_exit(0);
        }
        if (killed < 0 || ::waitpid(killed, nullptr, 0) != killed || entries(dir).size() != 3) ::_exit(4);
        if (!engine::file::replace_file(path, "newer") || entries(dir) != theirs) ::_exit(5);
        if (engine::file::read_regular(path, 100) != "newer") ::_exit(6);
        {
            auto late = engine::file::Replacement::begin_new(dir / "copy");
            if (!late || !late->write("ours")) ::_exit(7);
            std::ofstream(dir / "copy") << "theirs";
            const auto refused = late->commit();
            if (refused || refused.error().error != EEXIST) ::_exit(8);
        }
        if (text_of(dir / "copy") != "theirs" || entries(dir).size() != 3) ::_exit(9);
        auto whole = engine::file::Replacement::begin_new(dir / "whole");
        if (!whole || !whole->write("whole") || !whole->commit() || text_of(dir / "whole") != "whole" ||
            entries(dir).size() != 4) {
            ::_exit(10);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the system allows no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

// What a killed writer left, under exactly the name it gives its temporary files, goes with the
// next replacement of that file that is made, not with one given up; anything else beside the file
// stays: names of the player's that only look alike, what earlier versions named "<file>.tmp-" and
// six letters (a player's "file.tmp-backup" among them), and a file of that name a writer still holds.
TEST(Replacement, AnEarlierWritersLeftoverIsRemovedAndNothingElse) {
    engine::file::name_temporaries_after("quorvex");
    TempDir tmp;
    const auto dir = fs::canonical(tmp.path());
    const auto path = dir / "file";
    std::ofstream(path) << "old";
    std::ofstream(dir / "theirs") << "theirs";
    const std::vector<std::string> leftovers = {".file.quorvex-tmp-a1B2c3", ".file.quorvex-tmp-ZZZZZZ"};
    for (const auto& name : leftovers) std::ofstream(dir / name) << "half a file";
    std::vector<std::string> kept = {"file",
                                     "file.tmp-backup",
                                     "file.tmp-a1B2c3",
                                     "file.quorvex-tmp-a1B2c3",
                                     ".file.quorvex-tmp-abc12",
                                     ".file.quorvex-tmp-abc1234",
                                     ".file.quorvex-tmp-abc-12",
                                     ".file.quorvex-tmp-abc123.bak",
                                     ".file.tmp-abc123",
                                     ".file.replacement-tmp-abc123",
                                     ".file.other-tmp-abc123",
                                     ".other.quorvex-tmp-abc123",
                                     "theirs"};
    for (const auto& name : kept) {
        if (name != "file" && name != "theirs") std::ofstream(dir / name) << "the player's";
    }
    fs::create_symlink(dir / "theirs", dir / ".file.quorvex-tmp-link00");
    fs::create_directory(dir / ".file.quorvex-tmp-folder");
    const auto fifo = dir / ".file.quorvex-tmp-fifo00";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Another writer's file, still being written.
    const auto in_use = dir / ".file.quorvex-tmp-inUse0";
    std::ofstream(in_use) << "being written";
    const engine::file::Descriptor held(::open(in_use.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    kept.insert(kept.end(), {fifo.filename().string(), ".file.quorvex-tmp-folder", in_use.filename().string(),
                             ".file.quorvex-tmp-link00"});
    std::sort(kept.begin(), kept.end());
    auto with_leftovers = kept;
    with_leftovers.insert(with_leftovers.end(), leftovers.begin(), leftovers.end());
    std::sort(with_leftovers.begin(), with_leftovers.end());
    {
        qv_test::FifoWatchdog watchdog(fifo);
        {
            auto given_up = engine::file::Replacement::begin(path);
            ASSERT_TRUE(given_up);
            ASSERT_TRUE(given_up->write("never"));
        }
        EXPECT_EQ(entries(dir), with_leftovers);
        ASSERT_TRUE(engine::file::replace_file(path, "new"));
        EXPECT_FALSE(watchdog.blocked());
    }
    EXPECT_EQ(entries(dir), kept);
    EXPECT_EQ(text_of(path), "new");
    EXPECT_EQ(text_of(dir / "theirs"), "theirs");
    EXPECT_EQ(text_of(dir / "file.tmp-backup"), "the player's");
    EXPECT_EQ(text_of(in_use), "being written");
}

// The temporaries bear the program's word, or the engine's own before the program gives one; a
// leftover is removed only under the word in use, another program's stays.
TEST(Replacement, TemporariesAreNamedAfterTheProgram) {
    TempDir tmp;
    const auto dir = fs::canonical(tmp.path());
    const auto path = dir / "file";
    const struct {
        const char* program;
        const char* removed;
        const char* kept;
    } cases[] = {
        {"", ".file.replacement-tmp-a1B2c3", ".file.quorvex-tmp-a1B2c3"},
        {"quorvex", ".file.quorvex-tmp-a1B2c3", ".file.replacement-tmp-a1B2c3"},
        {"other_game-2", ".file.other_game-2-tmp-a1B2c3", ".file.quorvex-tmp-a1B2c3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        engine::file::name_temporaries_after(c.program);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
        std::ofstream(dir / c.removed) << "half a file";
        std::ofstream(dir / c.kept) << "another program's";
        ASSERT_TRUE(engine::file::replace_file(path, "new"));
        EXPECT_EQ(entries(dir), (std::vector<std::string>{c.kept, "file"}));
    }
    engine::file::name_temporaries_after("quorvex");
    EXPECT_DEATH(engine::file::name_temporaries_after("a/b"), "letters, digits");
}

} // namespace
