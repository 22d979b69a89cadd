#include "qv_config/user_config/settings_files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "qv_config/user_config/settings_json.hpp"

namespace qv_config::user_config {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string errno_text(int error) { return std::strerror(error); }

std::expected<std::string, SettingsFileError> read_whole_file(const std::filesystem::path& path) {
  std::error_code status_error;
  auto status = std::filesystem::status(path, status_error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return std::unexpected(SettingsFileError{SettingsFileError::Kind::Unreadable,
                                             quoted(path) + " is not a file"});
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int error = errno;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
      return std::unexpected(
          SettingsFileError{SettingsFileError::Kind::Missing, quoted(path) + " does not exist"});
    }
    return std::unexpected(SettingsFileError{SettingsFileError::Kind::Unreadable,
                                             "Could not open " + quoted(path) + ": " +
                                                 errno_text(error)});
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return std::unexpected(SettingsFileError{SettingsFileError::Kind::Unreadable,
                                             "Could not read " + quoted(path)});
  }
  return std::move(text).str();
}

template <class Record, class Reader>
std::expected<Record, SettingsFileError> load_settings_file(const std::filesystem::path& dir,
                                                            std::string_view name, Reader read) {
  auto path = dir / name;
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto record = read(*text);
  if (record) return std::move(*record);

  auto aside = path;
  aside += ".bad";
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  std::string message = quoted(path) + " does not hold valid settings (" + record.error().message + "); ";
  message += ec ? "it could not be moved aside (" + ec.message() + ")"
                : "it was kept as " + quoted(aside);
  message += " and the defaults are used";
  return std::unexpected(SettingsFileError{SettingsFileError::Kind::Invalid, std::move(message)});
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closing can report a delayed write error; it must not be lost.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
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

Result<void> write_file_atomically(const std::filesystem::path& dir,
                                                       std::string_view name,
                                                       std::string_view contents) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("Could not create the folder " + quoted(dir) + ": " + ec.message());

  auto target = dir / name;
  auto temporary = target;
  temporary += ".tmp";
  auto give_up = [&](const std::string& what, int error) -> Result<void> {
    ::unlink(temporary.c_str());
    return fail("Could not " + what + " " + quoted(target) + ": " + errno_text(error));
  };

  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return give_up("create a temporary file for", errno);
  if (!write_all(file.get(), contents)) return give_up("write", errno);
  if (::fsync(file.get()) != 0) return give_up("flush", errno);
  if (file.close() != 0) return give_up("write", errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return give_up("replace", errno);

  // The rename itself lives in the folder: flush it too, or a power cut may bring the old file back.
  FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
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
  save(std::string(user_settings_file_name), write_user_settings(settings));
}

void SettingsWriter::save_video_settings(const video::VideoSettings& settings) {
  save(std::string(video_settings_file_name), write_video_settings(settings));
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
