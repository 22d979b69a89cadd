#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/file/replacement.hpp"
#include "qv_config/user_config/settings_files.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "qv_test/special_files.hpp"

namespace qv_config::user_config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The set-aside copies of one file, oldest first: regular files named "<name>.bad-" and a time
// (20 characters), perhaps with a sequence number (5 more).
std::vector<fs::path> aside_copies(const fs::path& dir, std::string_view name) {
  std::vector<fs::path> copies;
  const std::string prefix = std::string(name) + ".bad-";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    const std::size_t rest = file.size() - std::min(file.size(), prefix.size());
    if (file.starts_with(prefix) && (rest == 20 || rest == 25) && entry.is_regular_file() && !entry.is_symlink()) {
      copies.push_back(entry.path());
    }
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// Runs `body` in a child process without root's power to open any file, when the tests run as
// root; otherwise in this process. The result is the body's, or -1 when the child did not end.
int without_root(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("qv_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(SettingsFiles, AtomicWriteCreatesTheFolderAndReplacesTheFileWhole) {
  auto nested = dir_ / "a" / "Quorvex";
  ASSERT_TRUE(write_file_atomically(nested, "config.json", "first, rather long content"));
  ASSERT_TRUE(write_file_atomically(nested, "config.json", "second"));
  EXPECT_EQ(slurp(nested / "config.json"), "second");
  EXPECT_FALSE(fs::exists(nested / "config.json.tmp"));
}

TEST_F(SettingsFiles, AWriteThatFailsMidwayLeavesTheOldFile) {
  ASSERT_TRUE(write_file_atomically(dir_, "config.json", "old"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit makes the write stop after 100 bytes, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = write_file_atomically(dir_, "config.json", std::string(4096, 'x'));
    ::_exit(!result && result.error().message.find("Could not write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(dir_ / "config.json"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "config.json.tmp"));
}

TEST_F(SettingsFiles, AProcessKilledWhileSavingLeavesAWholeFile) {
  // Two large versions saved in turn (the larger as large as a save replaces); whenever the saving
  // process dies, the file is one of them.
  const std::string a = "[" + std::string(max_settings_file_size - 2, 'a') + "]";
  const std::string b = "[" + std::string(1 << 19, 'b') + "]";
  ASSERT_TRUE(write_file_atomically(dir_, "config.json", a));
  for (int round = 0; round < 8; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) (void)write_file_atomically(dir_, "config.json", i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto text = slurp(dir_ / "config.json");
    EXPECT_TRUE(text == a || text == b) << "round " << round << ": torn file of " << text.size()
                                        << " bytes";
  }
  // Nothing of the killed saves stays beside the file once the next save is made.
  auto saved = write_file_atomically(dir_, "config.json", a);
  ASSERT_TRUE(saved) << saved.error().message;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

TEST_F(SettingsFiles, LoadingTellsAMissingFileFromABrokenOne) {
  auto missing = load_user_settings(dir_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SettingsFileError::Kind::Missing);
  EXPECT_FALSE(missing.error().worth_a_warning());

  fs::create_directories(dir_);
  put(dir_ / "config.json", R"({"fov": 90})");
  auto read = load_user_settings(dir_);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->fov, 90.0f);

  put(dir_ / "video.json", "[60]");
  auto video = load_video_settings(dir_);
  ASSERT_TRUE(video) << video.error().message;
  EXPECT_EQ(video->max_fps, 60u);
}

TEST_F(SettingsFiles, ABrokenFileIsKeptAsideWithTheReadersError) {
  fs::create_directories(dir_);
  const std::string broken = R"({"fov": 80, "fov": 90})";
  put(dir_ / "config.json", broken);
  put(dir_ / "config.json.bad", "an older broken file");
  auto read = load_user_settings(dir_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, SettingsFileError::Kind::Invalid);
  EXPECT_TRUE(read.error().worth_a_warning());
  EXPECT_NE(read.error().message.find("duplicate field `fov`"), std::string::npos)
      << read.error().message;
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  auto copies = aside_copies(dir_, "config.json");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), broken);
  EXPECT_NE(read.error().message.find(copies[0].filename().string()), std::string::npos)
      << read.error().message;
  EXPECT_EQ(slurp(dir_ / "config.json.bad"), "an older broken file");

  put(dir_ / "video.json", "\xEF\xBB\xBF{}");
  auto video = load_video_settings(dir_);
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error().kind, SettingsFileError::Kind::Invalid);
  EXPECT_EQ(aside_copies(dir_, "video.json").size(), 1u);

  fs::create_directories(dir_ / "config.json");
  auto folder = load_user_settings(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, SettingsFileError::Kind::Unreadable);
}

TEST_F(SettingsFiles, EachBadFileKeepsACopyOfItsOwnTheFirstAlwaysAmongThem) {
  fs::create_directories(dir_);
  // The player's, named like the copies but not as the program names them, or not files: never
  // counted, never removed.
  const std::vector<std::string> theirs = {"config.json.bad-notes.txt", "config.json.bad-20200101T000000.000Z.old",
                                           "config.json.bad-20200101T000000Z"};
  put(dir_ / "notes.txt", "the player's");
  for (const auto& name : theirs) put(dir_ / name, "the player's");
  fs::create_symlink(dir_ / "notes.txt", dir_ / "config.json.bad-00000000T000000.001Z");
  fs::create_directory(dir_ / "config.json.bad-00000000T000000.002Z");
  const std::string first = R"({"fov": 90,})";
  put(dir_ / "config.json", first);
  ASSERT_FALSE(load_user_settings(dir_));
  put(dir_ / "config.json", "second");
  ASSERT_FALSE(load_user_settings(dir_));
  auto copies = aside_copies(dir_, "config.json");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(slurp(copies[0]), first);
  EXPECT_EQ(slurp(copies[1]), "second");

  for (std::size_t i = 3; i <= max_aside_copies + 2; ++i) {
    put(dir_ / "config.json", "bad " + std::to_string(i));
    ASSERT_FALSE(load_user_settings(dir_));
  }
  copies = aside_copies(dir_, "config.json");
  ASSERT_EQ(copies.size(), max_aside_copies);
  EXPECT_EQ(slurp(copies.front()), first);
  EXPECT_EQ(slurp(copies.back()), "bad " + std::to_string(max_aside_copies + 2));
  for (const auto& name : theirs) EXPECT_EQ(slurp(dir_ / name), "the player's") << name;
  EXPECT_TRUE(fs::is_symlink(dir_ / "config.json.bad-00000000T000000.001Z"));
  EXPECT_TRUE(fs::is_directory(dir_ / "config.json.bad-00000000T000000.002Z"));
  EXPECT_EQ(slurp(dir_ / "notes.txt"), "the player's");
}

// The player's link (a dotfile manager's, say) stays a link: a file it leads to that does not
// read is kept as a copy beside the link, and the saves go on to that file, whose permissions
// stay. A link that leads round in a circle, or whose file is not read at all, is left as it is
// and refused by the saves.
TEST_F(SettingsFiles, ALinkedFileThatDoesNotReadStaysALink) {
  struct Case {
    const char* name;
    std::string held;          // what the linked file holds; empty: the link leads to itself
    bool copied;               // a copy is kept aside and a save replaces the file
    std::string refused = {};  // what a refused save says
  };
  std::string oversized = R"({"fov": 90})";
  oversized.resize(max_settings_file_size + 1, ' ');
  const std::vector<Case> cases = {
      {"a slip in the syntax", R"({"fov": 90,})", true},
      {"a record that does not read", R"({"fov": "wide"})", true},
      {"a link in a circle", "", false, "is not a file but a link that leads round in a circle"},
      {"a file above the cap", oversized, false, "is larger than 1024 KiB, so it is kept as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    const auto dotfiles = dir_ / "dotfiles";
    fs::create_directories(dotfiles);
    const auto settings = dir_ / "Quorvex";
    fs::create_directories(settings);
    const auto theirs = dotfiles / "config.json";
    const auto link = settings / "config.json";
    if (c.held.empty()) {
      fs::create_symlink(link, link);
    } else {
      put(theirs, c.held);
      fs::permissions(theirs, fs::perms::owner_read | fs::perms::owner_write);
      fs::create_symlink(theirs, link);
    }
    const auto target = fs::read_symlink(link);

    auto read = load_user_settings(settings);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().worth_a_warning());
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    auto copies = aside_copies(settings, "config.json");
    if (!c.held.empty()) {
      EXPECT_EQ(slurp(theirs), c.held);
    }
    if (c.copied) {
      ASSERT_EQ(copies.size(), 1u) << read.error().message;
      EXPECT_EQ(slurp(copies[0]), c.held);
      EXPECT_EQ(fs::status(copies[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_NE(read.error().message.find("copied to \"" + copies[0].string() + "\""), std::string::npos)
          << read.error().message;
    } else {
      EXPECT_TRUE(copies.empty());
    }

    auto saved = write_file_atomically(settings, "config.json", write_user_settings(UserSettings{}));
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    if (c.copied) {
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(slurp(theirs), write_user_settings(UserSettings{}));
      EXPECT_EQ(fs::status(theirs).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      // The player mends their file: it is read again.
      put(theirs, R"({"fov": 80})");
      auto mended = load_user_settings(settings);
      ASSERT_TRUE(mended) << mended.error().message;
      EXPECT_EQ(mended->fov, 80.0f);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_NE(saved.error().message.find(c.refused), std::string::npos) << saved.error().message;
      if (!c.held.empty()) {
        EXPECT_EQ(slurp(theirs), c.held);
      }
    }
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dotfiles)) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, c.held.empty() ? std::vector<std::string>{} : std::vector<std::string>{"config.json"});
  }
}

TEST_F(SettingsFiles, AFileAboveTheCapIsNotReadAndKeptAside) {
  fs::create_directories(dir_);
  // Valid JSON all the same: whitespace after the object.
  std::string large = R"({"fov": 90})";
  large.resize(max_settings_file_size + 1, ' ');
  put(dir_ / "config.json", large);
  auto read = load_user_settings(dir_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, SettingsFileError::Kind::Unreadable);
  EXPECT_NE(read.error().message.find("larger than 1024 KiB"), std::string::npos) << read.error().message;
  ASSERT_EQ(aside_copies(dir_, "config.json").size(), 1u);
  EXPECT_EQ(fs::file_size(aside_copies(dir_, "config.json")[0]), large.size());

  large.resize(max_settings_file_size);
  put(dir_ / "config.json", large);
  auto at_cap = load_user_settings(dir_);
  ASSERT_TRUE(at_cap) << at_cap.error().message;
  EXPECT_EQ(at_cap->fov, 90.0f);
}

// Nothing waits on a FIFO or reads a device without end; a folder, FIFO or device stays where it
// is, through loading and saving alike, and an oversized file is kept aside for a save to replace.
TEST_F(SettingsFiles, WhatIsNotAFileOfBoundedSizeIsRefusedWithoutWaiting) {
  using Load = std::function<std::optional<std::string>(const fs::path&)>;
  const std::pair<std::string_view, Load> files[] = {
      {user_settings_file_name,
       [](const fs::path& dir) -> std::optional<std::string> {
         auto read = load_user_settings(dir);
         if (read || read.error().kind != SettingsFileError::Kind::Unreadable) return std::nullopt;
         return read.error().message;
       }},
      {video_settings_file_name,
       [](const fs::path& dir) -> std::optional<std::string> {
         auto read = load_video_settings(dir);
         if (read || read.error().kind != SettingsFileError::Kind::Unreadable) return std::nullopt;
         return read.error().message;
       }},
  };
  for (const auto& c : qv_test::special_files) {
    for (const auto& [name, load] : files) {
      SCOPED_TRACE(std::string(c.name) + " as " + std::string(name));
      fs::remove_all(dir_);
      const auto path = dir_ / name;
      ASSERT_TRUE(qv_test::make_special_file(c.kind, path));
      std::optional<std::string> refused;
      {
        qv_test::FifoWatchdog watchdog(path);
        refused = load(dir_);
        EXPECT_FALSE(watchdog.blocked());
      }
      ASSERT_TRUE(refused) << "not refused as unreadable";
      EXPECT_TRUE(refused->starts_with("\"" + path.string() + "\" " + c.reason)) << *refused;
      const bool oversized = c.kind == qv_test::SpecialFile::Oversized;
      EXPECT_EQ(aside_copies(dir_, name).size(), oversized ? 1u : 0u);
      EXPECT_EQ(fs::exists(fs::symlink_status(path)), !oversized);

      const auto type = fs::symlink_status(path).type();
      auto saved = write_file_atomically(dir_, name, "{}");
      EXPECT_EQ(saved.has_value(), oversized);
      if (saved) {
        EXPECT_EQ(slurp(path), "{}");
      } else {
        EXPECT_TRUE(saved.error().message.starts_with("\"" + path.string() + "\" is not a file"))
            << saved.error().message;
        EXPECT_EQ(fs::symlink_status(path).type(), type);
      }
    }
  }
}

TEST_F(SettingsFiles, AFileThatCannotBeOpenedSurvivesTheNextSave) {
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms::all);
  const std::string theirs = R"({"fov": 95})";
  put(dir_ / "config.json", theirs);
  fs::permissions(dir_ / "config.json", fs::perms::none);
  const int result = without_root([&] {
    auto read = load_user_settings(dir_);
    if (read || read.error().kind != SettingsFileError::Kind::Unreadable) return 1;
    if (read.error().message.find("it was kept as") == std::string::npos) return 2;
    SettingsWriter writer(dir_, nullptr, 0ms);
    writer.save_user_settings(UserSettings{});
    writer.flush();
    if (writer.files_written() != 1) return 3;
    // Where it could not be moved aside, a save leaves it alone and says why.
    put(dir_ / "video.json", "{}");
    fs::permissions(dir_ / "video.json", fs::perms::none);
    auto refused = write_file_atomically(dir_, "video.json", "[]");
    if (refused || refused.error().message.find("kept as it is") == std::string::npos) return 4;
    return 0;
  });
  ASSERT_EQ(result, 0);
  auto copies = aside_copies(dir_, "config.json");
  ASSERT_EQ(copies.size(), 1u);
  fs::permissions(copies[0], fs::perms::owner_read);
  EXPECT_EQ(slurp(copies[0]), theirs);
  EXPECT_EQ(slurp(dir_ / "config.json"), write_user_settings(UserSettings{}));
  fs::permissions(dir_ / "video.json", fs::perms::owner_read);
  EXPECT_EQ(slurp(dir_ / "video.json"), "{}");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the player keeps in the settings folder, and what may happen to the game there, against the
// loads and saves of both files: the player's files are never taken for the game's temporaries,
// a FIFO's other end is never released, and a copy kept aside is whole or not there at all.
TEST_F(SettingsFiles, ThePlayersFilesSurviveTheLoadsAndSaves) {
  struct Folder {
    fs::path dir;
    std::optional<qv_test::FifoPeer> peer;
  };
  struct Case {
    const char* name;
    std::function<void(Folder&)> plant;
    std::function<void(Folder&)> play;
    std::function<void(Folder&)> check;
  };
  const std::string record = write_user_settings(UserSettings{});
  const auto fifo_with_a_writer = [](std::string_view name) {
    return [name](Folder& folder) {
      ASSERT_EQ(::mkfifo((folder.dir / name).c_str(), 0600), 0);
      folder.peer.emplace(folder.dir / name, qv_test::FifoPeer::End::Writer);
      ASSERT_TRUE(folder.peer->waiting());
    };
  };
  const auto load_and_save_both = [&](Folder& folder) {
    qv_test::FifoWatchdog config(folder.dir / user_settings_file_name), video(folder.dir / video_settings_file_name);
    (void)load_user_settings(folder.dir);
    (void)load_video_settings(folder.dir);
    (void)write_file_atomically(folder.dir, user_settings_file_name, record);
    (void)write_file_atomically(folder.dir, video_settings_file_name, "{}");
    EXPECT_FALSE(config.blocked() || video.blocked());
  };
  const auto fifo_untouched = [](std::string_view name) {
    return [name](Folder& folder) {
      EXPECT_TRUE(folder.peer->untouched());
      EXPECT_EQ(fs::symlink_status(folder.dir / name).type(), fs::file_type::fifo);
    };
  };
  const Case cases[] = {
      {"a backup of the player's named like the temporaries of earlier versions",
       [](Folder& folder) {
         // As the program names its temporaries.
         engine::file::name_temporaries_after("quorvex");
         put(folder.dir / "config.json.tmp-backup", "the player's backup");
         put(folder.dir / "config.json.tmp-a1B2c3", "an earlier version's, or the player's");
         put(folder.dir / ".config.json.quorvex-tmp-a1B2c3", "what a killed save left");
         // A save refused (the file there above the cap, reached through a link) clears nothing.
         std::string oversized = R"({"fov": 90})";
         oversized.resize(max_settings_file_size + 1, ' ');
         put(folder.dir / "large.json", oversized);
         fs::create_symlink(folder.dir / "large.json", folder.dir / "config.json");
         auto refused = write_file_atomically(folder.dir, user_settings_file_name, "{}");
         ASSERT_FALSE(refused);
         EXPECT_NE(refused.error().message.find("larger than"), std::string::npos) << refused.error().message;
         EXPECT_TRUE(fs::exists(folder.dir / ".config.json.quorvex-tmp-a1B2c3"));
         fs::remove(folder.dir / "config.json");
       },
       [&](Folder& folder) {
         SettingsWriter writer(folder.dir, nullptr, 0ms);
         writer.save_user_settings(UserSettings{});
         writer.flush();
         writer.save_user_settings(UserSettings{});
         writer.flush();
         EXPECT_EQ(writer.files_written(), 2u);
       },
       [&](Folder& folder) {
         EXPECT_EQ(names_in(folder.dir), (std::vector<std::string>{"config.json", "config.json.tmp-a1B2c3",
                                                                   "config.json.tmp-backup", "large.json"}));
         EXPECT_EQ(slurp(folder.dir / "config.json.tmp-backup"), "the player's backup");
         EXPECT_EQ(slurp(folder.dir / "config.json"), record);
       }},
      {"a FIFO at config.json with the player's writer waiting", fifo_with_a_writer(user_settings_file_name),
       load_and_save_both, fifo_untouched(user_settings_file_name)},
      {"a FIFO at video.json with the player's writer waiting", fifo_with_a_writer(video_settings_file_name),
       load_and_save_both, fifo_untouched(video_settings_file_name)},
      {"a linked file that does not read, the game killed while it copies it aside",
       [](Folder& folder) {
         put(folder.dir / "theirs.json", "{" + std::string(512 * 1024, ' ') + "\"fov\": \"wide\"}");
         fs::create_symlink(folder.dir / "theirs.json", folder.dir / "config.json");
       },
       [](Folder& folder) {
         const pid_t child = ::fork();
         ASSERT_GE(child, 0);
         if (child == 0) {
           // The copy reaches this size and the next write kills the process, as SIGKILL would.
           rlimit limit{64 * 1024, 64 * 1024};
           ::setrlimit(RLIMIT_FSIZE, &limit);
           (void)load_user_settings(folder.dir);
           ::_exit(0);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the copy was not cut short";
       },
       [](Folder& folder) {
         EXPECT_EQ(names_in(folder.dir), (std::vector<std::string>{"config.json", "theirs.json"}));
         // The next start copies it whole.
         ASSERT_FALSE(load_user_settings(folder.dir));
         const auto copies = aside_copies(folder.dir, "config.json");
         ASSERT_EQ(copies.size(), 1u);
         EXPECT_EQ(slurp(copies[0]), slurp(folder.dir / "theirs.json"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Folder folder{dir_, std::nullopt};
    c.plant(folder);
    c.play(folder);
    c.check(folder);
  }
}

// A non-finite real would be written as null, which no reader takes: the file there stays.
TEST_F(SettingsFiles, ARecordThatWouldNotReadBackIsNotSaved) {
  fs::create_directories(dir_);
  const std::string theirs = R"({"fov": 95})";
  put(dir_ / "config.json", theirs);
  std::vector<std::string> errors;
  SettingsWriter writer(dir_, [&](const std::string& error) { errors.push_back(error); }, 0ms);
  UserSettings user;
  user.sensitivity = std::numeric_limits<float>::infinity();
  writer.save_user_settings(user);
  video::VideoSettings video;
  video.render_scale = std::numeric_limits<float>::quiet_NaN();
  writer.save_video_settings(video);
  writer.flush();
  EXPECT_EQ(writer.files_written(), 0u);
  EXPECT_EQ(slurp(dir_ / "config.json"), theirs);
  EXPECT_FALSE(fs::exists(dir_ / "video.json"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Did not save config.json: it holds a number out of range");
  EXPECT_EQ(errors[1], "Did not save video.json: it holds a number out of range");
}

TEST_F(SettingsFiles, ABurstOfSavesIsWrittenOnceWithTheLastRecord) {
  SettingsWriter writer(dir_, nullptr, 10s);
  UserSettings settings;
  for (int i = 0; i < 50; ++i) {
    settings.sensitivity = 0.1f * static_cast<float>(i);
    writer.save_user_settings(settings);
  }
  writer.flush();
  EXPECT_EQ(writer.files_written(), 1u);
  EXPECT_EQ(slurp(dir_ / "config.json"), write_user_settings(settings));
}

TEST_F(SettingsFiles, SavesGoOutWithinTheWindowWithoutAFlush) {
  SettingsWriter writer(dir_, nullptr, 20ms);
  video::VideoSettings video;
  video.max_fps = 144;
  writer.save_video_settings(video);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (writer.files_written() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(writer.files_written(), 1u);
  EXPECT_EQ(load_video_settings(dir_), video);

  // A long drag keeps saving: the file still follows it, window by window.
  for (int i = 0; i < 10; ++i) {
    video.max_fps = 100u + static_cast<std::uint32_t>(i);
    writer.save_video_settings(video);
    std::this_thread::sleep_for(10ms);
  }
  writer.flush();
  EXPECT_GE(writer.files_written(), 3u);
  EXPECT_LE(writer.files_written(), 11u);
  EXPECT_EQ(load_video_settings(dir_)->max_fps, 109u);
}

TEST_F(SettingsFiles, StoppingTheWriterWritesWhatIsStillQueued) {
  {
    SettingsWriter writer(dir_, nullptr, 10s);
    writer.save("config.json", "{}");
    writer.save("video.json", "[]");
  }
  EXPECT_EQ(slurp(dir_ / "config.json"), "{}");
  EXPECT_EQ(slurp(dir_ / "video.json"), "[]");
}

TEST_F(SettingsFiles, AFailedSaveIsReportedAndTheWriterGoesOn) {
  fs::create_directories(dir_);
  put(dir_ / "not-a-folder", "");
  std::mutex mutex;
  std::vector<std::string> errors;
  {
    SettingsWriter writer(dir_ / "not-a-folder", [&](const std::string& e) {
      std::lock_guard lock(mutex);
      errors.push_back(e);
    }, 0ms);
    writer.save("config.json", "{}");
    writer.flush();
    EXPECT_EQ(writer.files_written(), 0u);
    writer.save("config.json", "{}");
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Could not create the folder"), std::string::npos) << errors[0];
}

// The settings folder moved or deleted while the game runs: the next save makes it again where the
// settings are kept, writes the file whole there, and says so in one line naming the folder (and
// the outermost one made with it); the saves after it, of either file, say nothing more. What was
// moved keeps what it held.
TEST_F(SettingsFiles, TheFolderMadeAnewBySaveIsSaidOnce) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& settings)> act;
    std::string also_made;  // the outermost folder made with it, relative to the test's folder
    std::string moved_to;   // where the earlier file went, relative to the test's folder
  };
  const Case cases[] = {
      {"the folder removed", [](const fs::path& s) { fs::remove_all(s); }, "", ""},
      {"the folder renamed", [](const fs::path& s) { fs::rename(s, s.string() + ".old"); }, "",
       "config/Quorvex.old"},
      {"the folder removed with its parent", [](const fs::path& s) { fs::remove_all(s.parent_path()); }, "config", ""},
  };
  const std::string old_text = R"({"fov":95})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    const auto settings = dir_ / "config" / "Quorvex";
    fs::create_directories(settings);
    put(settings / "config.json", old_text);
    std::mutex mutex;
    std::vector<std::string> notices;
    SettingsWriter writer(
        settings, [](const std::string& e) { ADD_FAILURE() << e; }, 0ms,
        [&](const std::string& notice) {
          std::lock_guard lock(mutex);
          notices.push_back(notice);
        });
    c.act(settings);
    UserSettings user;
    user.sensitivity = 3.0f;
    writer.save_user_settings(user);
    writer.save_video_settings(video::VideoSettings{});
    writer.flush();
    user.sensitivity = 4.0f;
    writer.save_user_settings(user);
    writer.flush();
    EXPECT_EQ(writer.files_written(), 3u);
    EXPECT_EQ(slurp(settings / "config.json"), write_user_settings(user));
    EXPECT_EQ(load_video_settings(settings), video::VideoSettings{});
    std::string said = "Made the settings folder \"" + settings.string() + "\" anew to save ";
    std::lock_guard lock(mutex);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(said)) << notices[0];
    said = ": it was not there";
    if (!c.also_made.empty()) said += ", nor was \"" + (dir_ / c.also_made).string() + "\"";
    EXPECT_TRUE(notices[0].ends_with(said)) << notices[0];
    if (!c.moved_to.empty()) {
      EXPECT_EQ(slurp(dir_ / c.moved_to / "config.json"), old_text);
      EXPECT_EQ(names_in(dir_ / c.moved_to), std::vector<std::string>{"config.json"});
    }
  }
}

// The settings stay in the player's folder whatever its name: one named in Latin-1 is made, written
// and read back, a broken file set aside in it, and nothing goes anywhere else.
TEST_F(SettingsFiles, TheSettingsLiveInAFolderOfAnyName) {
  const fs::path folder = dir_ / "caf\xe9" / "Quorvex";
  UserSettings saved;
  saved.sensitivity = 2.5f;
  video::VideoSettings video;
  video.bloom = false;
  {
    SettingsWriter writer(folder, [](const std::string& e) { ADD_FAILURE() << e; }, 0ms);
    writer.save_user_settings(saved);
    writer.save_video_settings(video);
    writer.flush();
    EXPECT_EQ(writer.files_written(), 2u);
  }
  auto user = load_user_settings(folder);
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_EQ(user->sensitivity, 2.5f);
  auto read_video = load_video_settings(folder);
  ASSERT_TRUE(read_video) << read_video.error().message;
  EXPECT_FALSE(read_video->bloom);
  put(folder / "config.json", "{broken");
  EXPECT_FALSE(load_user_settings(folder));
  EXPECT_EQ(aside_copies(folder, "config.json").size(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"caf\xe9"});
}

}  // namespace
}  // namespace qv_config::user_config
