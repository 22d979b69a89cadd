#include "engine/file/replacement.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "../platform/test_env.hpp"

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
// wins, and one given up leaves nothing behind.
TEST(Replacement, EachWritesATemporaryFileOfItsOwn) {
    TempDir tmp;
    const auto path = tmp.path() / "file";
    std::ofstream(path) << "old";
    auto first = engine::file::Replacement::begin(path, 0600);
    auto second = engine::file::Replacement::begin(path, 0600);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(entries(tmp.path()).size(), 3u);
    struct stat info{};
    ASSERT_EQ(::fstat(first->fd(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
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

} // namespace
