#pragma once
// The self-updater: reads the update site's release manifest, compares versions, downloads the
// installer, checks its signature and starts it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qv_config/error.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace quorvex::updater {

// This program's entry in a manifest's "platforms".
inline constexpr std::string_view platform_target = "linux";
inline constexpr std::string_view platform_arch = "x86_64";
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

    // A newer release than this program, nothing when there is none.
    qv_config::Result<std::optional<Release>> check() const;
    // Downloads the installer, verifies it and starts it; success means the installer runs.
    qv_config::Result<void> download_and_install(const Release& release) const;

private:
    UpdaterSettings settings_;
    minisign::PublicKey key_;
    Version current_;
};

} // namespace quorvex::updater
