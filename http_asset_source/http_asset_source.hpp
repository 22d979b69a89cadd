#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/asset/reader.hpp"

namespace engine {
class App;
}

namespace http_asset_source {

enum class HttpScheme { Http, Https };

// Everything that reaches out has limits: a server that never answers or sends without end
// must fail the load, not hold an IO thread forever.
struct HttpSourceSettings {
    std::chrono::milliseconds connect_timeout{10'000};
    // The whole request, body included.
    std::chrono::milliseconds transfer_timeout{300'000};
    // A download that receives nothing for this long has stalled and fails.
    std::chrono::milliseconds stall_timeout{30'000};
    std::uint64_t max_body_bytes = 256ull << 20;
};

// "http://" or "https://" followed by the path exactly as given.
std::string asset_url(HttpScheme scheme, std::string_view path);
// The asset URL with the settings-file rule applied to its last component.
std::string settings_url(HttpScheme scheme, std::string_view path);

// One GET through the process-wide client. 403 and 404 are NotFound (with the URL), other
// statuses outside 2xx HttpStatus, everything else Io. Plain "http://" is allowed for loopback
// hosts only; remote assets must come over https.
std::expected<engine::asset::Bytes, engine::asset::AssetReaderError> fetch(std::string_view url,
                                                                           const HttpSourceSettings& settings = {});

class HttpAssetReader final : public engine::asset::AssetReader {
public:
    explicit HttpAssetReader(HttpScheme scheme, HttpSourceSettings settings = {}) : scheme(scheme), settings_(settings) {}

    std::expected<engine::asset::Bytes, engine::asset::AssetReaderError> read(std::string_view path) override;
    std::expected<engine::asset::Bytes, engine::asset::AssetReaderError> read_meta(std::string_view path) override;
    std::expected<std::vector<std::string>, engine::asset::AssetReaderError> read_directory(std::string_view path) override;
    bool is_directory(std::string_view path) override;

    const HttpScheme scheme;

private:
    HttpSourceSettings settings_;
};

// Registers the sources "http" and "https". Their settings files may tune a loader but never
// swap it for another.
void add_http_sources(engine::asset::AssetSourceBuilders& sources, HttpSourceSettings settings = {});

// Registers "http" and "https" with the application. Add it before the asset plugin: the asset
// server only knows the sources registered before it was built.
struct HttpSourcePlugin {
    HttpSourceSettings settings;
    void build(engine::App& app);
};

} // namespace http_asset_source
