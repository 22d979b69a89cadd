/*
 * Runs make_folders for the path a/b under a fresh temporary folder, after each case has arranged
 * what already stands there. A success yields the outermost folder that had to be made, or nothing
 * when the whole path existed; a failure yields a message and a kind. Successful cases are called
 * a second time to show that the first call left nothing to make.
 */
#include "engine/file/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "../platform/test_env.hpp"

namespace {

namespace fs = std::filesystem;

// What make_folders says it made is what was missing, the outermost of it; what stands in the way
// is named and left as it is.
TEST(MakeFolders, NamesTheOutermostFolderItMadeOrWhatStoodInTheWay) {
    struct Case {
        const char* name;
        // Arranges the disk before the call; the path asked for is the same in every case.
        std::function<void(const fs::path& root)> plant;
        std::optional<std::string> made;  // relative to the root; nothing: the folder was there
        std::string refused = {};         // the start of the refusal, relative to the root
    };
    const Case cases[] = {
        {"there already", [](const fs::path& root) { fs::create_directories(root / "a" / "b"); }, std::nullopt},
        {"one level missing", [](const fs::path& root) { fs::create_directories(root / "a"); }, "a/b"},
        {"two levels missing", [](const fs::path&) {}, "a"},
        {"a link to a folder",
         [](const fs::path& root) {
             fs::create_directories(root / "elsewhere" / "b");
             // The path a/b then leads through the link to elsewhere/b, which exists, so nothing
             // needs making.
             fs::create_directory_symlink(root / "elsewhere", root / "a");
         },
         std::nullopt},
        {"a file in its place",
         [](const fs::path& root) {
             fs::create_directories(root / "a");
             std::ofstream(root / "a" / "b") << "the player's";
         },
         std::nullopt, "Could not create the folder \"a/b\": Not a directory"},
        {"a file in its parent's place", [](const fs::path& root) { std::ofstream(root / "a") << "the player's"; },
         std::nullopt, "Could not create the folder \"a/b\": Not a directory"},
        {"a link to nothing in its place",
         [](const fs::path& root) {
             fs::create_directories(root / "a");
             // The name b is taken by the link itself even though it leads nowhere, hence "File
             // exists" and not "Not a directory".
             fs::create_symlink(root / "nowhere", root / "a" / "b");
         },
         std::nullopt, "Could not create the folder \"a/b\": File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        c.plant(tmp.path());
        const auto folder = tmp.path() / "a" / "b";
        auto made = engine::file::make_folders(folder);
        if (!c.refused.empty()) {
            ASSERT_FALSE(made);
            std::string expected = c.refused;
            // The table cannot know the temporary folder, so its "a/b", three characters long, is
            // swapped for the full path.
            expected.replace(expected.find("a/b"), 3, folder.string());
            EXPECT_EQ(made.error().message, expected);
            EXPECT_EQ(made.error().kind, engine::file::Refusal::Kind::Failed);
            // A refusal holds no value, so the checks below do not apply to it.
            continue;
        }
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_TRUE(fs::is_directory(folder));
        // With two levels missing this is the path of a, not of a/b.
        EXPECT_EQ(*made, c.made ? std::optional(tmp.path() / *c.made) : std::nullopt);
        // Made once: the next call finds it there.
        auto again = engine::file::make_folders(folder);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(*again, std::nullopt);
    }
}

} // namespace
