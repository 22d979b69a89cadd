#include "qv_config/user_config/settings_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/file/folders.hpp"
#include "engine/file/regular_file.hpp"
#include "engine/file/replacement.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace qv_config::user_config {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string errno_text(int error) { return std::strerror(error); }

// A file read whole, or why not; `set_aside` when the file is there but cannot be used and must
// be kept out of the way of the next save.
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

// Exactly the names aside_name gives, "-0002" and so on included: "<name>.bad-" then
// "YYYYMMDDTHHMMSS.mmmZ", then perhaps "-" and four digits.
bool is_aside_name(std::string_view entry, std::string_view name) {
  const std::string prefix = std::string(name) + std::string(aside_marker);
  if (!entry.starts_with(prefix)) return false;
  entry.remove_prefix(prefix.size());
  constexpr std::string_view stamp = "dddddddd" "Tdddddd" ".dddZ";
  if (entry.size() != stamp.size() && entry.size() != stamp.size() + 5) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char want = i < stamp.size() ? stamp[i] : i == stamp.size() ? '-' : 'd';
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(entry[i])) : entry[i] != want) return false;
  }
  return true;
}

// The oldest copy is usually the user's own settings with a slip in them: it stays, and the
// copies after it are dropped oldest first down to the cap. Only the copies this program made
// count: what else stands there, links included, is left alone.
void trim_aside_copies(const std::filesystem::path& dir, std::string_view name) {
  std::vector<std::filesystem::path> copies;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (is_aside_name(it->path().filename().string(), name) &&
        it->symlink_status(type_ec).type() == std::filesystem::file_type::regular) {
      copies.push_back(it->path());
    }
  }
  if (ec || copies.size() <= max_aside_copies) return;
  std::sort(copies.begin(), copies.end());
  const std::size_t excess = copies.size() - max_aside_copies;
  for (std::size_t i = 1; i <= excess; ++i) std::filesystem::remove(copies[i], ec);
}

// Gives `place` the names for a copy of `path`'s file in turn until one is free (`place` gives 0,
// or the errno of its failure; EEXIST: taken). Copies made within one millisecond get "-0002",
// "-0003", ... after the time, each above the highest there, so that names keep sorting by age
// even after older copies were dropped.
template <class Place>
std::expected<std::filesystem::path, std::string> at_free_aside_name(const std::filesystem::path& path,
                                                                     Place place) {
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
    const int error = place(aside);
    if (error == 0) {
      trim_aside_copies(dir, path.filename().string());
      return aside;
    }
    if (error != EEXIST) return std::unexpected(errno_text(error));
  }
  return std::unexpected(std::string("no free name for a copy"));
}

// Moves the file to a name of its own; an existing copy is never replaced.
int move_to(const std::filesystem::path& path, const std::filesystem::path& aside) {
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without the no-replace rename: look first.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec)) || ec) return EEXIST;
  return ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
}

// Writes `text` as a new file at `aside`, never over anything there, as a save is written: a copy
// cut short (the program killed, the disk full) leaves nothing under that name.
int copy_to(const std::filesystem::path& aside, std::string_view text, mode_t mode) {
  const auto error_of = [](const engine::file::Refusal& refusal) { return refusal.error != 0 ? refusal.error : EIO; };
  auto copy = engine::file::Replacement::begin_new(aside, mode);
  if (!copy) return error_of(copy.error());
  if (auto written = copy->write(text); !written) return error_of(written.error());
  if (auto committed = copy->commit(); !committed) return error_of(committed.error());
  return 0;
}

std::string describe(const std::expected<std::filesystem::path, std::string>& aside, std::string_view done,
                     std::string_view not_done) {
  if (aside) return std::string(done) + quoted(*aside);
  return std::string(not_done) + " (" + aside.error() + ")";
}

// A file that cannot be used is moved aside, so the next save cannot replace it unseen. The
// player's link (a dotfile manager's, say) stays a link and its file stays where it is: what that
// file holds (`text`, as read) is kept as a copy beside the link, and the next save replaces the
// file. Without `text` (too large or unreadable) no copy is made; the save then refuses the file.
std::string keep_aside(const std::filesystem::path& path, std::optional<std::string_view> text) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return "it could not be moved aside (" + errno_text(errno) + ")";
  if (!S_ISLNK(info.st_mode)) {
    return describe(at_free_aside_name(path, [&](const std::filesystem::path& aside) { return move_to(path, aside); }),
                    "it was kept as ", "it could not be moved aside");
  }
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !text) {
    return "it is a link, and it and what it leads to are left as they are";
  }
  const mode_t mode = info.st_mode & 0666;
  return describe(
      at_free_aside_name(path, [&](const std::filesystem::path& aside) { return copy_to(aside, *text, mode); }),
      "it is a link, which stays, and what it leads to was copied to ",
      "it is a link, which stays, and what it leads to could not be copied aside");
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
  error.message += "; " + keep_aside(path, text ? std::optional<std::string_view>(*text) : std::nullopt) +
                   " and the defaults are used";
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

std::string keep_file_aside(const std::filesystem::path& path, std::optional<std::string_view> text) {
  return keep_aside(path, text);
}

namespace {

Result<void> replace_settings_file(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view contents) {
  auto replacement = engine::file::Replacement::begin(dir / name);
  if (!replacement) return fail(std::move(replacement.error().message));
  // A file that is there but does not open, or is larger than any the program reads, is the
  // user's, not ours to replace: loading tried to move it aside, and where that failed or it is
  // reached through a link, it stays as it is.
  const auto& target = replacement->target();
  using Refused = engine::file::Refusal::Kind;
  if (auto existing = engine::file::open_regular(target, O_RDONLY, max_settings_file_size);
      !existing && existing.error().kind != Refused::Missing) {
    const auto& refusal = existing.error();
    if (refusal.kind == Refused::TooLarge) {
      return fail("Did not save " + quoted(target) + ": it is larger than " +
                  std::to_string(max_settings_file_size / 1024) + " KiB, so it is kept as it is");
    }
    if (refusal.kind == Refused::Failed) {
      return fail("Did not save " + quoted(target) + ": it exists but could not be opened (" +
                  errno_text(refusal.error) + "), so it is kept as it is");
    }
    return fail(refusal.message);
  }
  if (auto written = replacement->write(contents); !written) return fail(std::move(written.error().message));
  if (auto committed = replacement->commit(); !committed) return fail(std::move(committed.error().message));
  return {};
}

// A save, and the outermost folder it made for the file, if any, whether the file was then written
// or not.
struct Save {
  std::optional<std::filesystem::path> made_folder;
  Result<void> result;
};

Save save_file(const std::filesystem::path& dir, std::string_view name, std::string_view contents) {
  auto made = engine::file::make_folders(dir);
  if (!made) return {std::nullopt, fail(std::move(made.error().message))};
  return {*made, replace_settings_file(dir, name, contents)};
}

// The folder moved or deleted while the program runs is made again at its old place, which the
// player would not guess from a file that merely reappears there.
std::string folder_made_text(const std::filesystem::path& dir, const std::filesystem::path& made,
                             std::string_view name) {
  std::string text = "Made the settings folder " + quoted(dir) + " anew to save " + std::string(name) +
                     ": it was not there";
  auto folder = dir.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (made != folder) text += ", nor was " + quoted(made);
  return text;
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view contents) {
  return save_file(dir, name, contents).result;
}

SettingsWriter::SettingsWriter(std::filesystem::path dir, ErrorSink on_error,
                               std::chrono::milliseconds coalesce_window, NoticeSink on_notice)
    : dir_(std::move(dir)),
      on_error_(std::move(on_error)),
      on_notice_(std::move(on_notice)),
      coalesce_window_(coalesce_window) {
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
      auto [made_folder, result] = save_file(dir_, name, contents);
      if (made_folder && on_notice_) on_notice_(folder_made_text(dir_, *made_folder, name));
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
