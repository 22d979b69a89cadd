#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "qv_config/error.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"

namespace qv_config::user_config {

inline constexpr std::string_view user_settings_file_name = "config.json";
inline constexpr std::string_view video_settings_file_name = "video.json";

struct SettingsFileError {
  enum class Kind : std::uint8_t {
    Missing,     // no file yet: the first start, nothing to report
    Unreadable,  // the file exists but could not be opened or read
    Invalid,     // the file was read but does not hold the record; it was kept aside
  };
  Kind kind = Kind::Missing;
  std::string message;

  // A file that exists but does not read deserves a warning in the log before the defaults are used.
  bool worth_a_warning() const { return kind != Kind::Missing; }
};

// Far above any real settings file; a larger one is not read at all.
inline constexpr std::size_t max_settings_file_size = 1024 * 1024;
// A file that cannot be used is kept as "<name>.bad-<UTC time>"; at most this many such copies
// of one file stay, the oldest always among them.
inline constexpr std::string_view aside_marker = ".bad-";
inline constexpr std::size_t max_aside_copies = 5;

// Keeps an unusable file out of the way of the next save under "<name>.bad-<UTC time>" (never
// replacing an earlier copy, keeping at most max_aside_copies of the names it gives, the first
// always among them): a file is moved there; at a link that leads to a file, the link and its file
// stay and `text`, what that file holds as it was read, is copied there (whole, or nothing is left
// under that name). A link whose file was not read (`text` empty) is left with its file as they
// are, and saves then refuse the file as too large or unreadable. Gives what was done, as words for the log ("it was kept as ...").
std::string keep_file_aside(const std::filesystem::path& path, std::optional<std::string_view> text);

// Read config.json / video.json from the settings folder. A file that does not hold the record, is
// too large, or exists but cannot be opened or read is kept aside (keep_file_aside), so the next
// save cannot overwrite it unseen.
std::expected<UserSettings, SettingsFileError> load_user_settings(const std::filesystem::path& dir);
std::expected<video::VideoSettings, SettingsFileError> load_video_settings(
    const std::filesystem::path& dir);

// Replaces dir/name whole and crash-safely: a temporary file of its own beside it is written,
// flushed to disk and renamed over the old file, so a reader sees the old or the new file, never
// a torn one; the new file keeps the old one's permissions. Creates the folder with its parents
// first. A link at dir/name stays: the file it leads to is replaced. Fails instead, leaving
// everything as it is, where dir/name is a folder, FIFO, device or socket, a link to none of them
// or to nothing, or a file that exists but cannot be opened or is larger than
// max_settings_file_size (see engine::file::Replacement). Only one writer may save a given file at
// a time (the SettingsWriter); what a crash in the middle of a save may leave beside it is removed
// by the next save.
Result<void> write_file_atomically(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view contents);

// The one writer of the settings files. Saves are queued per file; a burst of saves (a slider
// dragged sends about ten a second) is written once per `coalesce_window` with the latest content.
// Writes run on a thread of its own; failures are handed to `on_error` on that thread, for the
// caller to log. A record holding a non-finite real is not saved: that is reported to `on_error`
// at once, on the caller's thread. A save that had to make the folder (moved or deleted while the
// program runs) hands `on_notice`, on the writer's thread, one line naming it: once per making,
// the saves after it find the folder there.
class SettingsWriter {
 public:
  using ErrorSink = std::function<void(const std::string&)>;
  using NoticeSink = std::function<void(const std::string&)>;
  static constexpr std::chrono::milliseconds default_coalesce_window{250};

  SettingsWriter(std::filesystem::path dir, ErrorSink on_error,
                 std::chrono::milliseconds coalesce_window = default_coalesce_window,
                 NoticeSink on_notice = nullptr);
  // Writes whatever is still queued before returning.
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  void save_user_settings(const UserSettings& settings);
  void save_video_settings(const video::VideoSettings& settings);
  void save(std::string file_name, std::string contents);

  // Blocks until everything queued so far is on disk (or has failed).
  void flush();
  // Files written since start, failures not counted.
  std::uint64_t files_written() const;

 private:
  void run();
  void save_text(std::string_view file_name, std::optional<std::string> text);

  std::filesystem::path dir_;
  ErrorSink on_error_;
  NoticeSink on_notice_;
  std::chrono::milliseconds coalesce_window_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::map<std::string, std::string> pending_;
  std::chrono::steady_clock::time_point first_pending_{};
  bool writing_ = false;
  bool flush_requested_ = false;
  bool stopping_ = false;
  std::uint64_t files_written_ = 0;
  std::thread thread_;
};

}  // namespace qv_config::user_config
