#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qv_config/user_config/settings_files.hpp"
#include "qv_config/user_config/settings_json.hpp"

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
  // Two large versions saved in turn; whenever the saving process dies, the file is one of them.
  const std::string a = "[" + std::string(1 << 20, 'a') + "]";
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
  EXPECT_NE(read.error().message.find("config.json.bad"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  EXPECT_EQ(slurp(dir_ / "config.json.bad"), broken);

  put(dir_ / "video.json", "\xEF\xBB\xBF{}");
  auto video = load_video_settings(dir_);
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error().kind, SettingsFileError::Kind::Invalid);
  EXPECT_TRUE(fs::exists(dir_ / "video.json.bad"));

  fs::create_directories(dir_ / "config.json");
  auto folder = load_user_settings(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, SettingsFileError::Kind::Unreadable);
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

}  // namespace
}  // namespace qv_config::user_config
