/*
 * Checks how the program makes itself the handler of its own link scheme on a freedesktop system.
 * The first group looks at the text of the desktop entry alone; the later ones let the
 * registration write that entry below the data folder and name it as the default in mimeapps.list
 * below the config folder, then read both files back. Tests work in a fresh temporary folder,
 * passed in directly or through environment variables, so the user's own settings stay untouched.
 * The last test also runs a helper program in its own mount namespace, since an AppImage is
 * recognised by its mount.
 */
#include "engine/platform/url_scheme.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/platform/single_instance.hpp"
#include "qv_test/special_files.hpp"
#include "own_mount.hpp"
#include "test_env.hpp"

namespace {

using engine::platform::Error;
using engine::platform::register_url_scheme;
using engine::platform::scheme_desktop_entry;
using engine::platform::UserDirs;

// Returns the whole file, or an empty string if it can't be opened, so a missing file shows up as
// a failed comparison in the caller.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(SchemeDesktopEntry, PassesTheLinkAsOneArgumentToTheFullProgramPath) {
    // The program path stands in quotes while %u stays outside them, because a field code is not
    // to be used inside a quoted argument.
    auto entry = scheme_desktop_entry("com.quorvex.desktop", "quorvex", "/opt/quorvex/bin/quorvex");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=com.quorvex.desktop\n"
              "Comment=URL:com.quorvex.desktop protocol\n"
              "Exec=\"/opt/quorvex/bin/quorvex\" %u\n"
              "MimeType=x-scheme-handler/quorvex;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
}

TEST(SchemeDesktopEntry, QuotesPathsSoTheyCannotBecomeFieldCodesOrCommands) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Two layers of escaping add up here. Quoting an Exec argument puts a backslash before a
    // quote, backtick, dollar or backslash, and the string value of a key then doubles each
    // backslash. So one backslash in the path becomes two and then four, and $ becomes \$ and then
    // \\$. A percent sign is doubled instead, so that "%d" is not read as a field code.
    const std::vector<Case> cases = {
        {"/home/a b/q", "Exec=\"/home/a b/q\" %u"},
        {"/x/100%done/q", "Exec=\"/x/100%%done/q\" %u"},
        {"/x/$HOME`id`/q", "Exec=\"/x/\\\\$HOME\\\\`id\\\\`/q\" %u"},
        {"/x/\"q", "Exec=\"/x/\\\\\"q\" %u"},
        {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\" %u"},
    };
    for (const auto& c : cases) {
        auto entry = scheme_desktop_entry("id", "quorvex", c.path);
        ASSERT_TRUE(entry) << c.path;
        // Searching with the line end included proves that nothing follows %u on the Exec line.
        EXPECT_NE(entry->find(c.exec + "\n"), std::string::npos) << *entry;
    }
}

TEST(SchemeDesktopEntry, RefusesWhatCannotBeWrittenSafely) {
    EXPECT_FALSE(scheme_desktop_entry("id", "quorvex", "relative/q"));
    // A desktop entry is UTF-8 text with no escape for other bytes: a folder named in Latin-1, an
    // overlong form, a surrogate or a cut sequence would reach the launcher as some other path.
    for (const char* path : {"/home/caf\xe9/q", "/x/\xc0\xaf/q", "/x/\xed\xa0\x80/q", "/x/\xe6\x97/q"}) {
        const auto entry = scheme_desktop_entry("id", "quorvex", path);
        ASSERT_FALSE(entry) << path;
        EXPECT_NE(entry.error().message.find("holds only UTF-8 text"), std::string::npos) << entry.error().message;
    }
    // Well-formed two-byte and three-byte sequences pass, so the refusals above are about broken
    // UTF-8 and not about characters outside ASCII.
    EXPECT_TRUE(scheme_desktop_entry("id", "quorvex", "/home/jos\xc3\xa9/\xe5\x90\x8d\xe5\x89\x8d/q"));
    // A raw line break would end the Exec line and let the rest of the path be read as a line of
    // its own.
    EXPECT_FALSE(scheme_desktop_entry("id", "quorvex", "/x/new\nline"));
    // The scheme becomes the name of the entry's file, as in quorvex.desktop, so a slash or dots
    // in it could lead out of the applications folder. An empty scheme and one with a capital
    // letter are refused as well.
    EXPECT_FALSE(scheme_desktop_entry("id", "../evil", "/x/q"));
    EXPECT_FALSE(scheme_desktop_entry("id", "", "/x/q"));
    EXPECT_FALSE(scheme_desktop_entry("id", "Quorvex", "/x/q"));
}

TEST(RegisterUrlScheme, WritesTheEntryAndMakesItTheDefaultKeepingOtherHandlers) {
    TempDir tmp;
    UserDirs dirs{tmp.path(), tmp.path() / "config", tmp.path() / "data"};
    std::filesystem::create_directories(dirs.config);
    {
        // The surrounding block closes the stream, so the text is on disk before the registration
        // reads it.
        std::ofstream out(dirs.config / "mimeapps.list");
        out << "[Added Associations]\n"
               "text/plain=editor.desktop;\n"
               "\n"
               "[Default Applications]\n"
               "x-scheme-handler/https=browser.desktop\n"
               "x-scheme-handler/quorvex=old.desktop\n"
               "\n"
               "[Removed Associations]\n"
               "image/png=viewer.desktop;\n";
    }
    ASSERT_TRUE(register_url_scheme(dirs, "com.quorvex.desktop", "quorvex", "/opt/q/quorvex"));
    EXPECT_EQ(read(dirs.data / "applications" / "quorvex.desktop"),
              *scheme_desktop_entry("com.quorvex.desktop", "quorvex", "/opt/q/quorvex"));
    // Only the value of the scheme's own key changes, from old.desktop to quorvex.desktop, and it
    // keeps its place; the other sections, keys and blank lines come back unaltered.
    EXPECT_EQ(read(dirs.config / "mimeapps.list"),
              "[Added Associations]\n"
              "text/plain=editor.desktop;\n"
              "\n"
              "[Default Applications]\n"
              "x-scheme-handler/https=browser.desktop\n"
              "x-scheme-handler/quorvex=quorvex.desktop\n"
              "\n"
              "[Removed Associations]\n"
              "image/png=viewer.desktop;\n");
}

TEST(RegisterUrlScheme, AddsTheDefaultsSectionWhereThereIsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    };
    // A new section goes at the end, with one blank line before it if the file already has text. A
    // new key goes right after the last key of an existing section, before the blank line that
    // parts it from the next one.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "[Default Applications]\nx-scheme-handler/quorvex=quorvex.desktop\n"},
        {"other sections only", "[Added Associations]\na=b;\n",
         "[Added Associations]\na=b;\n\n[Default Applications]\nx-scheme-handler/quorvex=quorvex.desktop\n"},
        {"section without our key, then another section",
         "[Default Applications]\nx=y.desktop\n\n[Other]\nk=v\n",
         "[Default Applications]\nx=y.desktop\nx-scheme-handler/quorvex=quorvex.desktop\n\n[Other]\nk=v\n"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        UserDirs dirs{tmp.path(), tmp.path() / "config", tmp.path() / "data"};
        // Without earlier text the config folder isn't made either, so the registration has to
        // create the folder as well as the file.
        if (c.before) {
            std::filesystem::create_directories(dirs.config);
            // The unnamed stream is destroyed at the end of this statement, which writes the text
            // out before the file is used.
            std::ofstream(dirs.config / "mimeapps.list") << *c.before;
        }
        ASSERT_TRUE(register_url_scheme(dirs, "id", "quorvex", "/q")) << c.name;
        EXPECT_EQ(read(dirs.config / "mimeapps.list"), c.after) << c.name;
        // Registering again on every start changes nothing.
        ASSERT_TRUE(register_url_scheme(dirs, "id", "quorvex", "/q")) << c.name;
        EXPECT_EQ(read(dirs.config / "mimeapps.list"), c.after) << c.name;
    }
}

// Neither file is waited on or read without end, and what is not a file is left as it is: the
// registration fails. An oversized entry is the program's own and is written anew.
TEST(RegisterUrlScheme, WhatIsNotAFileOfBoundedSizeIsNotWaitedOn) {
    for (const auto& c : qv_test::special_files) {
        SCOPED_TRACE(c.name);
        {
            TempDir tmp;
            UserDirs dirs{tmp.path(), tmp.path() / "config", tmp.path() / "data"};
            const auto list = dirs.config / "mimeapps.list";
            ASSERT_TRUE(qv_test::make_special_file(c.kind, list));
            // symlink_status looks at the path itself and doesn't follow a link, so the later
            // comparison notices a link that was replaced by a regular file.
            const auto type = std::filesystem::symlink_status(list).type();
            std::expected<void, Error> result;
            {
                qv_test::FifoWatchdog watchdog(list);
                result = register_url_scheme(dirs, "id", "quorvex", "/q");
                // Asked inside the block, while the watchdog still exists; the result outlives the
                // block and is checked after it.
                EXPECT_FALSE(watchdog.blocked());
            }
            ASSERT_FALSE(result);
            // Only the oversized case has the limit added to its reason, so its message ends in "
            // 1024 KiB".
            EXPECT_EQ(result.error().message, "\"" + list.string() + "\" " + c.reason +
                                                  (c.kind == qv_test::SpecialFile::Oversized ? " 1024 KiB" : ""));
            EXPECT_EQ(std::filesystem::symlink_status(list).type(), type);
            // An oversized list holds the user's choices for other programs, so it is refused at
            // its full size and neither cut nor replaced.
            if (c.kind == qv_test::SpecialFile::Oversized) {
                EXPECT_EQ(std::filesystem::file_size(list), qv_test::oversized_bytes);
            }
        }
        {
            // The same kinds of file now stand in the place of the desktop entry. Here the
            // oversized one is no obstacle, as its old content isn't needed to write the new one.
            TempDir tmp;
            UserDirs dirs{tmp.path(), tmp.path() / "config", tmp.path() / "data"};
            const auto entry = dirs.data / "applications" / "quorvex.desktop";
            ASSERT_TRUE(qv_test::make_special_file(c.kind, entry));
            const auto type = std::filesystem::symlink_status(entry).type();
            std::expected<void, Error> result;
            {
                qv_test::FifoWatchdog watchdog(entry);
                result = register_url_scheme(dirs, "id", "quorvex", "/q");
                EXPECT_FALSE(watchdog.blocked());
            }
            EXPECT_EQ(result.has_value(), c.kind == qv_test::SpecialFile::Oversized);
            if (result) {
                EXPECT_EQ(read(entry), *scheme_desktop_entry("id", "quorvex", "/q"));
            } else {
                // Only the start of the message is compared: the quoted path and the reason.
                EXPECT_TRUE(result.error().message.starts_with("\"" + entry.string() + "\" " + c.reason))
                    << result.error().message;
                EXPECT_EQ(std::filesystem::symlink_status(entry).type(), type);
            }
        }
    }
}

TEST(RegisterUrlScheme, ReportsAFolderThatCannotBeWritten) {
    TempDir tmp;
    std::ofstream(tmp.path() / "blocker") << "a file where a folder should be";
    // The data folder is given as the path of a regular file, so no applications folder can be
    // made below it, and the message has to name that path.
    UserDirs dirs{tmp.path(), tmp.path() / "config", tmp.path() / "blocker"};
    auto result = register_url_scheme(dirs, "id", "quorvex", "/q");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("blocker"), std::string::npos);
}

// Run from an AppImage, links must start the image: the executable's own path is the image's
// temporary mount, gone once the program ends. Another image's variables change nothing, and where
// the program cannot tell which file it runs from, no link is registered.
TEST(RegisterScheme, LinksStartTheProgramsOwnAppImage) {
    TempDir tmp;
    const auto executable = engine::platform::executable_path();
    ASSERT_TRUE(executable);
    const auto image = tmp.path() / "Quorvex.AppImage";
    std::ofstream(image) << "image";
    // register_scheme takes only the scheme, so the application id has to be given beforehand; it
    // comes back as the name in the entries expected below.
    engine::platform::prepare("com.quorvex.test");
    const auto desktop = tmp.path() / "data" / "applications" / "quorvex.desktop";
    // Registers with APPDIR set to the given folder. The call runs while env is alive, and the old
    // variables are back once the lambda returns.
    auto registered_with = [&](const std::filesystem::path& mount) {
        ScopedEnv env;
        env.set("HOME", tmp.path().string());
        env.set("XDG_DATA_HOME", (tmp.path() / "data").string());
        env.set("XDG_CONFIG_HOME", (tmp.path() / "config").string());
        env.set("APPIMAGE", image.string());
        env.set("APPDIR", mount.string());
        // Removes the entry of an earlier call, so that a later check can't pass on a leftover
        // file.
        std::filesystem::remove(desktop);
        return engine::platform::register_scheme("quorvex");
    };

    // The executable doesn't lie in this APPDIR, so APPIMAGE is taken to belong to another program
    // and the entry names the executable itself.
    ASSERT_TRUE(registered_with(tmp.path() / ".mount_other"));
    EXPECT_EQ(read(desktop), *scheme_desktop_entry("com.quorvex.test", "quorvex", *executable));

    // Now APPDIR does hold the executable but is an ordinary folder and no mount. The two facts
    // contradict each other, so the call fails and writes no entry.
    auto unknown = registered_with(executable->parent_path());
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("is not the mount of an AppImage"), std::string::npos)
        << unknown.error().message;
    EXPECT_FALSE(std::filesystem::exists(desktop));

    std::filesystem::remove(desktop);
    // The variables match those of the refused call, but the helper program runs in its own mount
    // namespace. There the registration succeeds, and the entry names the image instead of the
    // executable.
    const auto run = qv_test::in_own_mount(QV_OWN_MOUNT, {"register-scheme", "com.quorvex.test", "quorvex"},
                                           {{"HOME", tmp.path().string()},
                                            {"XDG_DATA_HOME", (tmp.path() / "data").string()},
                                            {"XDG_CONFIG_HOME", (tmp.path() / "config").string()},
                                            {"APPIMAGE", image.string()},
                                            {"APPDIR", executable->parent_path().string()}},
                                           tmp.path());
    // Making a mount namespace can be forbidden on the machine. The checks above have already run
    // by then, and only this last part is skipped.
    if (run.code == qv_test::no_mount_namespace) GTEST_SKIP() << "this user may not make a mount namespace";
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(read(desktop), *scheme_desktop_entry("com.quorvex.test", "quorvex", image));
}

} // namespace
