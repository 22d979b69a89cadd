#include "engine/web/webkit/folder_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace engine::web::folder_name {
namespace {

// As written, bytes and all: the log escapes what is not UTF-8.
std::string shown(const std::filesystem::path& path) { return "\"" + path.native() + "\""; }

std::unexpected<std::string> failed(const char* what, const std::filesystem::path& path, int error) {
    return std::unexpected("could not " + std::string(what) + " " + shown(path) + ": " + std::strerror(error));
}

// Makes `folder` and each missing folder above it, leaving those that are there as they are.
std::expected<void, std::string> make_folders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return failed("make", made, errno);
    }
    return {};
}

} // namespace

std::expected<std::string, std::string> for_engine(const std::filesystem::path& folder) {
    if (g_utf8_validate(folder.c_str(), -1, nullptr)) return folder.native();
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::string> named;
    std::lock_guard lock(mutex);
    if (auto found = named.find(folder); found != named.end()) return found->second;
    if (auto made = make_folders(folder); !made) return std::unexpected(made.error());
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed("open", folder, errno);
    // The helper processes are other processes: they reach it through this process's entry.
    std::string name = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    struct stat by_name{}, opened{};
    if (::stat(name.c_str(), &by_name) != 0 || ::fstat(fd, &opened) != 0 || by_name.st_dev != opened.st_dev ||
        by_name.st_ino != opened.st_ino) {
        ::close(fd);
        return std::unexpected("the system's /proc does not show the folder " + shown(folder) +
                               " under a name of UTF-8 text");
    }
    named.emplace(folder, name);
    return name;
}

} // namespace engine::web::folder_name
