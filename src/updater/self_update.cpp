/*
 * Finds, fetches and installs a newer release, then starts it when the process ends.
 * SelfUpdater::create needs a decodable key; check turns the manifest into a Release if its
 * version is higher, and download_and_install writes that release to a temporary file, verifies it
 * and renames it into place. The installed path is then kept in state shared by the whole process,
 * guarded by a mutex, where installed_release finds it for the later call of start_release.
 * Failures travel back as Error values with a readable message.
 */
#include "updater/self_update.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <filesystem>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file/replacement.hpp"
#include "engine/platform/dirs.hpp"
#include "engine/platform/process.hpp"
#include "interop/http/http.hpp"
#include "qv_config/json.hpp"

namespace quorvex::updater {
namespace {

using qv_config::Error;
using qv_config::Result;
namespace http = interop::http;
namespace json = qv_config::json;

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

constexpr std::size_t max_manifest = 1024 * 1024;
constexpr std::size_t max_installer = 1024ull * 1024 * 1024;

// The search resumes after the inserted text, so a value that itself contains the searched text is
// not replaced again and the loop ends.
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

std::string error_text(int err) { return std::strerror(err); }

// Checks the signature over the downloaded release's bytes, mapped rather than read into memory.
Result<void> verify(int fd, const minisign::PublicKey& key, std::string_view signature) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) return fail("could not read the release: " + error_text(errno));
    const auto size = std::size_t(info.st_size);
    // mmap refuses a length of zero, so an empty file is checked as an empty span instead.
    if (size == 0) return minisign::verify(key, {}, signature);
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return fail("could not read the release: " + error_text(errno));
    // The result is held in a variable because the mapping must last through the check and be
    // released before returning, whether the check passed or not.
    auto verified = minisign::verify(key, {static_cast<const std::uint8_t*>(bytes), size}, signature);
    ::munmap(bytes, size);
    return verified;
}

std::unexpected<Error> not_in_place(const engine::file::Refusal& refusal) {
    return fail("could not put the release in place: " + refusal.message);
}

// Gives the release the program file's permissions (runnable by its owner in any case) and
// renames it over that file. The running process keeps the old file's contents.
Result<void> put_in_place(engine::file::Replacement& release) {
    struct stat program{};
    mode_t mode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    // Keeps the old file's mode bits and adds read, write and run for the owner: 0644 becomes
    // 0744. If the old file cannot be examined, the 0755 set above stays.
    if (::stat(release.target().c_str(), &program) == 0) mode = (program.st_mode & 07777) | S_IRWXU;
    // Set before the commit, so the file does not appear under the program's name with the 0600 it
    // was created with.
    release.set_mode(mode);
    if (auto committed = release.commit(); !committed) return not_in_place(committed.error());
    return {};
}

// Shared between the thread that installs a release and the one that asks for it as the program
// ends; program stays empty until an installation has succeeded.
struct Installed {
    std::mutex mutex;
    std::optional<std::filesystem::path> program;
};

Installed& installed() {
    static Installed state;
    return state;
}

} // namespace

UpdaterSettings UpdaterSettings::from_environment() {
    UpdaterSettings settings;
    if (const char* url = std::getenv("QV_UPDATE_URL")) settings.base_url = url;
    if (const char* key = std::getenv("QV_UPDATE_PUBKEY")) settings.public_key = key;
    // $APPIMAGE may be another program's, inherited from whoever started this one.
    if (auto program = engine::platform::program_file()) {
        settings.program_file = std::move(*program);
    } else {
        // The reason is stored rather than returned, so a check for updates still works;
        // download_and_install later refuses with this text.
        settings.program_file = std::unexpected(std::move(program.error().message));
    }
    return settings;
}

// Placeholders count in plain and in percent-encoded form, since an address may have been encoded
// before it got here. On x86_64, a base address ending in "/{{target}}/{{arch}}" ends in
// "/linux/x86_64" before the manifest path.
std::string manifest_url(const UpdaterSettings& settings) {
    std::string url = settings.base_url + std::string(manifest_path);
    // The loop's tuples hold a view of this string, so it has to be a named variable that outlives
    // them.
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

// The version is read from the top level in either form of manifest; url, signature and format
// come from the platform's entry, or from the top level when there is no "platforms" member.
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
        // The key is, for example, "linux-x86_64". A "platforms" that is not an object ends in the
        // same error as a missing entry.
        entry = platforms->is_object() ? platforms->find(key) : nullptr;
        if (!entry || !entry->is_object()) return fail("the release manifest has no entry for " + key);
    }
    Release release{.version = std::move(*version)};
    // All three texts are required: the first one missing or of another type fails the whole
    // manifest, so no half-filled Release is returned.
    for (auto [key, field] : {std::pair{"url", &release.url}, std::pair{"signature", &release.signature},
                              std::pair{"format", &release.format}}) {
        auto text = member_text(*entry, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return release;
}

Result<SelfUpdater> SelfUpdater::create(UpdaterSettings settings) {
    // Decoded before the settings are moved into the updater, and a bad key fails here, before any
    // request is made.
    auto key = minisign::decode_public_key(settings.public_key);
    if (!key) return std::unexpected(key.error());
    SelfUpdater updater;
    updater.settings_ = std::move(settings);
    updater.key_ = *key;
    // Precondition: current_version is a text that Version::parse accepts, as the result is
    // dereferenced directly.
    updater.current_ = *Version::parse(current_version);
    return updater;
}

Result<std::optional<Release>> SelfUpdater::check(std::stop_token stop) const {
    http::Request request{.url = manifest_url(settings_),
                          .headers = {{"Accept", "application/json"}},
                          .connect_timeout = settings_.connect_timeout,
                          .timeout = settings_.manifest_timeout,
                          .stop = std::move(stop)};
    auto response = http::fetch(request, max_manifest);
    if (!response) return std::unexpected(response.error());
    // 204 means there is no update. It must be tested before the range below, which includes it:
    // its empty body would otherwise be reported as a broken manifest.
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299) {
        return fail("update endpoint did not respond with a successful status code");
    }
    auto release = read_manifest(response->body);
    if (!release) return std::unexpected(release.error());
    // An equal or older version counts as no update, so a manifest that falls back to an earlier
    // release does not downgrade the program.
    if (release->version <= current_) return std::nullopt;
    return std::optional<Release>(std::move(*release));
}

Result<void> SelfUpdater::download_and_install(const Release& release, std::stop_token stop) const {
    // The format and the program file are both checked before the request, so a release that
    // cannot be installed costs no download.
    if (release.format != "appimage") {
        return fail("installer format \"" + release.format + "\" cannot be installed on this system");
    }
    if (!settings_.program_file) return fail("no release is put in place: " + settings_.program_file.error());
    http::Request request{.url = release.url,
                          .headers = {{"Accept", "application/octet-stream"}},
                          .connect_timeout = settings_.connect_timeout,
                          .timeout = settings_.download_timeout,
                          .stall_timeout = settings_.download_stall_timeout,
                          .stop = stop};
    // Written beside the file the program file's links lead to, private to this user until it is in
    // place, and removed again unless it got there.
    auto file = engine::file::Replacement::begin(*settings_.program_file, 0600);
    if (!file) return not_in_place(file.error());
    auto status = http::fetch_to_file(request, file->fd(), max_installer);
    if (!status) return std::unexpected(status.error());
    // The body is already in the temporary file by now, even if it is an error page; returning
    // here leaves it uncommitted, and it is removed.
    if (*status < 200 || *status > 299) {
        return fail("the installer download answered with status " + std::to_string(*status));
    }
    // Reads through the descriptor the download was written to, and must come before put_in_place:
    // nothing unverified may take the program's name.
    if (auto ok = verify(file->fd(), key_, release.signature); !ok) return std::unexpected(ok.error());
    // The player is ending the program: a release put in place now would be started as it ends.
    if (stop.stop_requested()) return fail("the program ended before the release was put in place");
    if (auto placed = put_in_place(*file); !placed) return placed;
    // Recorded only after the rename succeeded, since a path found here makes main start that
    // file. It is the configured path, not the target a link leads to.
    std::lock_guard lock(installed().mutex);
    installed().program = *settings_.program_file;
    return {};
}

std::optional<std::filesystem::path> installed_release() {
    std::lock_guard lock(installed().mutex);
    return installed().program;
}

Result<void> start_release(const std::filesystem::path& program, std::span<char* const> args) {
    // Copies the arguments into strings of their own; an empty span gives a start without
    // arguments.
    const std::vector<std::string> arguments(args.begin(), args.end());
    // Not waited for: it is the program from now on, and outlives this process.
    if (auto started = engine::platform::start_process(program.string(), arguments, false); !started) {
        return fail(started.error().message);
    }
    return {};
}

} // namespace quorvex::updater
