#include "updater/self_update.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <filesystem>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interop/http/http.hpp"
#include "qv_config/json.hpp"

extern char** environ;

namespace quorvex::updater {
namespace {

using qv_config::Error;
using qv_config::Result;
namespace http = interop::http;
namespace json = qv_config::json;

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

constexpr std::size_t max_manifest = 1024 * 1024;
constexpr std::size_t max_installer = 1024ull * 1024 * 1024;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

Result<std::string> member_text(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (!v) return fail(std::string("the release manifest has no \"") + std::string(key) + "\"");
    if (!v->is_string()) return fail(std::string("the release manifest's \"") + std::string(key) + "\" is not a text");
    return v->as_string();
}

// The installer's file, private to this user from its creation; removed again unless it is
// started.
class InstallerFile {
public:
    static Result<InstallerFile> create(std::string_view format) {
        const std::string suffix = format == "appimage" ? ".AppImage" : "";
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (ec) dir = "/tmp";
        InstallerFile file;
        file.path_ = (dir / "quorvex-update-XXXXXX").string() + suffix;
        file.fd_ = mkstemps(file.path_.data(), int(suffix.size()));
        if (file.fd_ < 0) return fail("could not create the installer file: " + std::string(std::strerror(errno)));
        return file;
    }
    InstallerFile(InstallerFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), keep_(other.keep_) {}
    InstallerFile& operator=(InstallerFile&&) = delete;
    ~InstallerFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }

    // Checks the signature over the file's bytes, mapped rather than read into memory.
    Result<void> verify(const minisign::PublicKey& key, std::string_view signature) const {
        struct stat info{};
        if (::fstat(fd_, &info) != 0) return fail("could not read the installer: " + std::string(std::strerror(errno)));
        const auto size = std::size_t(info.st_size);
        if (size == 0) return minisign::verify(key, {}, signature);
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (bytes == MAP_FAILED) return fail("could not read the installer: " + std::string(std::strerror(errno)));
        auto verified = minisign::verify(key, {static_cast<const std::uint8_t*>(bytes), size}, signature);
        ::munmap(bytes, size);
        return verified;
    }

    // Makes the file runnable by its owner alone and starts it with itself as its only argument;
    // no shell sees the path.
    Result<void> start() {
        if (::fchmod(fd_, S_IRWXU) != 0 || ::close(std::exchange(fd_, -1)) != 0) {
            return fail("could not write the installer: " + std::string(std::strerror(errno)));
        }
        std::vector<char*> argv{path_.data(), nullptr};
        pid_t pid = 0;
        if (const int err = posix_spawn(&pid, path_.c_str(), nullptr, nullptr, argv.data(), environ); err != 0) {
            return fail("could not start the installer: " + std::string(std::strerror(err)));
        }
        keep_ = true;
        // The installer outlives this call; someone has to collect its exit.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return {};
    }

private:
    InstallerFile() = default;
    std::string path_;
    int fd_ = -1;
    bool keep_ = false;
};

} // namespace

UpdaterSettings UpdaterSettings::from_environment() {
    UpdaterSettings settings;
    if (const char* url = std::getenv("QV_UPDATE_URL")) settings.base_url = url;
    if (const char* key = std::getenv("QV_UPDATE_PUBKEY")) settings.public_key = key;
    return settings;
}

std::string manifest_url(const UpdaterSettings& settings) {
    std::string url = settings.base_url + std::string(manifest_path);
    const std::string version(current_version);
    for (const auto& [plain, encoded, value] :
         {std::tuple{"{{current_version}}", "%7B%7Bcurrent_version%7D%7D", std::string_view(version)},
          std::tuple{"{{target}}", "%7B%7Btarget%7D%7D", platform_target},
          std::tuple{"{{arch}}", "%7B%7Barch%7D%7D", platform_arch}}) {
        replace_all(url, plain, value);
        replace_all(url, encoded, value);
    }
    return url;
}

Result<Release> read_manifest(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) return fail("the release manifest is not JSON: " + parsed.error().message);
    if (!parsed->is_object()) return fail("the release manifest is not an object");
    auto version_text = member_text(*parsed, "version");
    if (!version_text) return std::unexpected(version_text.error());
    auto version = Version::parse(*version_text);
    if (!version) return fail("the release manifest's version \"" + *version_text + "\" is not a semantic version");

    const json::Value* entry = &*parsed;
    if (const json::Value* platforms = parsed->find("platforms")) {
        const std::string key = std::string(platform_target) + "-" + std::string(platform_arch);
        entry = platforms->is_object() ? platforms->find(key) : nullptr;
        if (!entry || !entry->is_object()) return fail("the release manifest has no entry for " + key);
    }
    Release release{.version = std::move(*version)};
    for (auto [key, field] : {std::pair{"url", &release.url}, std::pair{"signature", &release.signature},
                              std::pair{"format", &release.format}}) {
        auto text = member_text(*entry, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return release;
}

Result<SelfUpdater> SelfUpdater::create(UpdaterSettings settings) {
    auto key = minisign::decode_public_key(settings.public_key);
    if (!key) return std::unexpected(key.error());
    SelfUpdater updater;
    updater.settings_ = std::move(settings);
    updater.key_ = *key;
    updater.current_ = *Version::parse(current_version);
    return updater;
}

Result<std::optional<Release>> SelfUpdater::check() const {
    http::Request request{.url = manifest_url(settings_),
                          .headers = {{"Accept", "application/json"}},
                          .connect_timeout = settings_.connect_timeout,
                          .timeout = settings_.manifest_timeout};
    auto response = http::fetch(request, max_manifest);
    if (!response) return std::unexpected(response.error());
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299) {
        return fail("update endpoint did not respond with a successful status code");
    }
    auto release = read_manifest(response->body);
    if (!release) return std::unexpected(release.error());
    if (release->version <= current_) return std::nullopt;
    return std::optional<Release>(std::move(*release));
}

Result<void> SelfUpdater::download_and_install(const Release& release) const {
    if (release.format != "appimage" && release.format != "app") {
        return fail("installer format \"" + release.format + "\" cannot be installed on this system");
    }
    http::Request request{.url = release.url,
                          .headers = {{"Accept", "application/octet-stream"}},
                          .connect_timeout = settings_.connect_timeout,
                          .timeout = settings_.download_timeout,
                          .stall_timeout = settings_.download_stall_timeout};
    auto file = InstallerFile::create(release.format);
    if (!file) return std::unexpected(file.error());
    auto status = http::fetch_to_file(request, file->fd(), max_installer);
    if (!status) return std::unexpected(status.error());
    if (*status < 200 || *status > 299) {
        return fail("the installer download answered with status " + std::to_string(*status));
    }
    if (auto ok = file->verify(key_, release.signature); !ok) return std::unexpected(ok.error());
    return file->start();
}

} // namespace quorvex::updater
