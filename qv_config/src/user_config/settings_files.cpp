#include "qv_config/user_config/settings_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/file/regular_file.hpp"
#include "engine/file/replacement.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace qv_config::user_config {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string errno_text(int error) { return std::strerror(error); }

// A file read whole, or why not; `set_aside` when the file is there but cannot be used and must
// be moved out of the way of the next save.
struct ReadFailure {
  SettingsFileError error;
  bool set_aside = false;
};

std::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  using Kind = SettingsFileError::Kind;
  auto text = engine::file::read_regular(path, max_settings_file_size);
  if (text) return std::move(*text);
  auto& refusal = text.error();
  switch (refusal.kind) {
    case engine::file::Refusal::Kind::Missing:
      return std::unexpected(ReadFailure{{Kind::Missing, std::move(refusal.message)}});
    // A folder, FIFO or device someone put there is left where it is.
    case engine::file::Refusal::Kind::NotAFile:
      return std::unexpected(ReadFailure{{Kind::Unreadable, std::move(refusal.message)}});
    case engine::file::Refusal::Kind::TooLarge:
    case engine::file::Refusal::Kind::Failed:
      break;
  }
  return std::unexpected(ReadFailure{{Kind::Unreadable, std::move(refusal.message)}, true});
}

// "<name>.bad-<UTC time>": sorts by age, and never meets an earlier copy.
std::string aside_name(std::string_view name) {
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  const auto millis = now.time_since_epoch().count() % 1000;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
  return std::string(name) + std::string(aside_marker) + stamp + fraction;
}

// The oldest copy is usually the user's own settings with a slip in them: it stays, and the
// copies after it are dropped oldest first down to the cap.
void trim_aside_copies(const std::filesystem::path& dir, std::string_view name) {
  const std::string prefix = std::string(name) + std::string(aside_marker);
  std::vector<std::filesystem::path> copies;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) copies.push_back(entry.path());
  }
  if (ec || copies.size() <= max_aside_copies) return;
  std::sort(copies.begin(), copies.end());
  const std::size_t excess = copies.size() - max_aside_copies;
  for (std::size_t i = 1; i <= excess; ++i) std::filesystem::remove(copies[i], ec);
}

// Moves the file to a name of its own; an existing copy is never replaced. Copies made within
// one millisecond get "-0002", "-0003", ... after the time, each above the highest there, so that
// names keep sorting by age even after older copies were dropped.
std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path) {
  const auto dir = path.parent_path();
  const std::string base = aside_name(path.filename().string());
  unsigned highest = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == base) {
      highest = std::max(highest, 1u);
    } else if (name.size() == base.size() + 5 && name.starts_with(base + "-")) {
      highest = std::max(highest, static_cast<unsigned>(std::strtoul(name.c_str() + base.size() + 1, nullptr, 10)));
    }
  }
  for (unsigned sequence = highest + 1; sequence < highest + 100; ++sequence) {
    char suffix[8] = "";
    if (sequence > 1) std::snprintf(suffix, sizeof suffix, "-%04u", sequence % 10000);
    auto aside = dir / (base + suffix);
    int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: look first.
      if (std::filesystem::exists(aside, ec) || ec) {
        errno = EEXIST;
      } else {
        moved = ::rename(path.c_str(), aside.c_str());
      }
    }
    if (moved == 0) {
      trim_aside_copies(dir, path.filename().string());
      return aside;
    }
    if (errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  return std::unexpected(std::string("no free name for a copy"));
}

template <class Record, class Reader>
std::expected<Record, SettingsFileError> load_settings_file(const std::filesystem::path& dir,
                                                            std::string_view name, Reader read) {
  auto path = dir / name;
  auto text = read_whole_file(path);
  SettingsFileError error;
  if (!text) {
    if (!text.error().set_aside) return std::unexpected(std::move(text.error().error));
    error = std::move(text.error().error);
  } else {
    auto record = read(*text);
    if (record) return std::move(*record);
    error = SettingsFileError{SettingsFileError::Kind::Invalid,
                              quoted(path) + " does not hold valid settings (" +
                                  record.error().message + ")"};
  }
  auto aside = set_aside(path);
  error.message += "; ";
  error.message += aside ? "it was kept as " + quoted(*aside)
                         : "it could not be moved aside (" + aside.error() + ")";
  error.message += " and the defaults are used";
  return std::unexpected(std::move(error));
}

}  // namespace

std::expected<UserSettings, SettingsFileError> load_user_settings(const std::filesystem::path& dir) {
  return load_settings_file<UserSettings>(dir, user_settings_file_name, read_user_settings_text);
}

std::expected<video::VideoSettings, SettingsFileError> load_video_settings(
    const std::filesystem::path& dir) {
  return load_settings_file<video::VideoSettings>(dir, video_settings_file_name,
                                                  read_video_settings_text);
}

std::expected<std::filesystem::path, std::string> keep_file_aside(const std::filesystem::path& path) {
  return set_aside(path);
}

Result<void> write_file_atomically(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view contents) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("Could not create the folder " + quoted(dir) + ": " + ec.message());

  auto replacement = engine::file::Replacement::begin(dir / name);
  if (!replacement) return fail(std::move(replacement.error().message));
  // A file that is there but does not open is the user's, not ours to replace: loading tried to
  // move it aside, and when that failed it stays as it is.
  if (const int existing = ::open(replacement->target().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      existing >= 0) {
    ::close(existing);
  } else if (errno != ENOENT) {
    return fail("Did not save " + quoted(replacement->target()) + ": it exists but could not be opened (" +
                errno_text(errno) + "), so it is kept as it is");
  }
  if (auto written = replacement->write(contents); !written) return fail(std::move(written.error().message));
  if (auto committed = replacement->commit(); !committed) return fail(std::move(committed.error().message));
  return {};
}

SettingsWriter::SettingsWriter(std::filesystem::path dir, ErrorSink on_error,
                               std::chrono::milliseconds coalesce_window)
    : dir_(std::move(dir)), on_error_(std::move(on_error)), coalesce_window_(coalesce_window) {
  thread_ = std::thread([this] { run(); });
}

SettingsWriter::~SettingsWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SettingsWriter::save_user_settings(const UserSettings& settings) {
  save_text(user_settings_file_name, user_settings_file_text(settings));
}

void SettingsWriter::save_video_settings(const video::VideoSettings& settings) {
  save_text(video_settings_file_name, video_settings_file_text(settings));
}

// A record that would not read back is not written over the file there.
void SettingsWriter::save_text(std::string_view file_name, std::optional<std::string> text) {
  if (text) {
    save(std::string(file_name), std::move(*text));
  } else if (on_error_) {
    on_error_("Did not save " + std::string(file_name) + ": it holds a number out of range");
  }
}

void SettingsWriter::save(std::string file_name, std::string contents) {
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) first_pending_ = std::chrono::steady_clock::now();
    pending_[std::move(file_name)] = std::move(contents);
  }
  wake_.notify_all();
}

void SettingsWriter::flush() {
  std::unique_lock lock(mutex_);
  flush_requested_ = true;
  wake_.notify_all();
  idle_.wait(lock, [this] { return pending_.empty() && !writing_; });
  flush_requested_ = false;
}

std::uint64_t SettingsWriter::files_written() const {
  std::lock_guard lock(mutex_);
  return files_written_;
}

void SettingsWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;
    // Let the burst settle: everything saved until the window closes goes out in one write.
    wake_.wait_until(lock, first_pending_ + coalesce_window_,
                     [this] { return stopping_ || flush_requested_; });
    auto batch = std::move(pending_);
    pending_.clear();
    writing_ = true;
    lock.unlock();
    std::uint64_t written = 0;
    for (const auto& [name, contents] : batch) {
      auto result = write_file_atomically(dir_, name, contents);
      if (result) {
        ++written;
      } else if (on_error_) {
        on_error_(result.error().message);
      }
    }
    lock.lock();
    files_written_ += written;
    writing_ = false;
    if (pending_.empty()) idle_.notify_all();
  }
}

}  // namespace qv_config::user_config
