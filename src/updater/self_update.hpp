#pragma once
// The self-updater: reads the update site's release manifest, compares versions, downloads the
// release, checks its signature and puts it in place of the running program, which starts it as
// it ends.
//
// A release for this system is one self-contained executable (format "appimage"). It replaces the
// file the program was started from; the running process keeps its own copy until it exits.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "qv_config/error.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace quorvex::updater {

// This program's entry in a manifest's "platforms": the system, then the architecture the program
// was built for, so that a release only ever replaces a program of its own architecture.
inline constexpr std::string_view platform_target = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view platform_arch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view platform_arch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view platform_arch = "i686";
#elif defined(__arm__)
inline constexpr std::string_view platform_arch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view platform_arch = "riscv64";
#else
#error "no release platform is named for this architecture"
#endif
inline constexpr std::string_view manifest_path = "/desktop-app/version.json";

struct UpdaterSettings {
    // The update site; the manifest lies at this address plus manifest_path.
    std::string base_url{"https://releases.quorvex.com"};
    // Base64 of the two-line minisign public-key file that releases are signed with.
    std::string public_key{
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTg1NEQ5QjE1NzhGOTYyQQpSV1FxbG85WHNkbFVXRUNw"
        "OWdKTEEvWXdLWVF0TWkvQ0dNeTFhdXJQSXNBTGVHY0ZMbnlYZDlsbwo="};
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds manifest_timeout{30'000};
    std::chrono::milliseconds download_timeout{30 * 60'000};
    // A download that makes no progress for this long has failed.
    std::chrono::seconds download_stall_timeout{30};
    // The file a release replaces: the AppImage the program runs from, else the program's own
    // executable (engine::platform::program_file); or why the program cannot tell which it is, and
    // then no release is put in place. A link is followed: the file it leads to is replaced.
    std::expected<std::filesystem::path, std::string> program_file =
        std::unexpected(std::string("the program's own file is unknown"));

    // The built-in values, with QV_UPDATE_URL and QV_UPDATE_PUBKEY replacing them when set.
    static UpdaterSettings from_environment();
};

// One release for this platform, as its manifest describes it.
struct Release {
    Version version;
    std::string url;
    std::string signature;
    std::string format;
};

// The manifest's address with its placeholders filled in.
std::string manifest_url(const UpdaterSettings& settings);

// Reads a manifest body; fails on a malformed one or one without an entry for this platform.
qv_config::Result<Release> read_manifest(std::string_view body);

class SelfUpdater {
public:
    // Fails when the public key cannot be decoded.
    static qv_config::Result<SelfUpdater> create(UpdaterSettings settings);

    // A newer release than this program, nothing when there is none. Both calls end, failed, soon
    // after a stop is asked for.
    qv_config::Result<std::optional<Release>> check(std::stop_token stop = {}) const;
    // Downloads the release, verifies it and moves it over the program file; success means the
    // next start of that file is the new version (installed_release() then names it). The download
    // is written into a file of its own beside the program file (see engine::file::Replacement),
    // removed again unless it got in place.
    qv_config::Result<void> download_and_install(const Release& release, std::stop_token stop = {}) const;

private:
    UpdaterSettings settings_;
    minisign::PublicKey key_;
    Version current_;
};

// The program file a release was installed into during this run.
std::optional<std::filesystem::path> installed_release();

// Starts `program` with this launch's arguments (`args` is main's argv without its first entry).
// Call it as the process ends, once it has let go of the single-instance lock: otherwise the new
// instance would only hand its launch over to this one.
qv_config::Result<void> start_release(const std::filesystem::path& program, std::span<char* const> args);

} // namespace quorvex::updater
