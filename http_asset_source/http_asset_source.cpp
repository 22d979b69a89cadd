/*
 * Downloads assets over http and https with libcurl and offers both schemes to the engine as asset
 * sources. A reader puts its scheme before the asset path and hands the URL to fetch, which checks
 * it, runs one blocking transfer and turns the outcome into bytes or a reader error. Transfers on
 * different threads have their own easy handle but use one process-wide share, whose callbacks
 * lock a mutex for each kind of shared data.
 */
#include "http_asset_source/http_asset_source.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <stop_token>

#include "engine/asset/asset_path.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/asset/task_pool.hpp"
#include "engine/platform/curl_transfer.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/platform/host.hpp"

namespace http_asset_source {

using engine::asset::AssetReaderError;
using engine::asset::Bytes;

std::string asset_url(HttpScheme scheme, std::string_view path)
{
    // The path must begin with the host, as nothing but the scheme is put before it.
    return (scheme == HttpScheme::Http ? "http://" : "https://") + std::string(path);
}

std::string settings_url(HttpScheme scheme, std::string_view path)
{
    return engine::asset::meta_path_for(asset_url(scheme, path));
}

namespace {

// Invalid sequences become U+FFFD so the URL can still be shown.
bool utf8_or_replaced(std::string_view in, std::string& shown)
{
    bool valid = true;
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The lead byte gives the sequence length: 0xE2 means 3. A stray continuation byte such as
        // 0x82 fits no pattern and gets 0, which counts as invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The mask keeps the payload bits of the lead byte. For E2 82 AC, len is 3 and the
            // mask 0x0F, so cp goes from 0x2 to 0x82 to 0x20AC.
            std::uint32_t cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes
            // to 0, below the 0x80 that two bytes must reach.
            static constexpr std::uint32_t min_by_len[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= min_by_len[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            shown.append(in.substr(i, len));
            i += len;
        } else {
            shown += "\xEF\xBF\xBD";
            valid = false;
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // kept. A text ending in E2 82 gets two replacement characters.
            ++i;
        }
    }
    return valid;
}

// One client for the process: connections, DNS answers and TLS sessions are reused between an
// asset, its settings file and the next asset, from any IO thread.
class Agent {
public:
    static Agent& get()
    {
        // The language runs this initialisation once even when several IO threads arrive together,
        // so the global curl setup is not repeated.
        static Agent agent;
        return agent;
    }
    CURLSH* share() const { return share_; }

private:
    Agent()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share_ = curl_share_init();
        // libcurl does not lock a share by itself but calls these functions around its use. The
        // user data leads the static callbacks back to mutexes_.
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        // The requested access mode is ignored, so readers exclude each other too. The index must
        // be computed as in unlock, or another mutex would be released.
        static_cast<Agent*>(self)->mutexes_[std::size_t(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<Agent*>(self)->mutexes_[std::size_t(data) % kLocks].unlock();
    }

    static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kLocks> mutexes_;
    CURLSH* share_ = nullptr;
};

struct Body {
    Bytes bytes;
    std::uint64_t limit;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    // A body of exactly the limit passes. With a limit of 100 and 90 bytes held, 20 more are
    // refused whole; returning 0 for them makes curl end the transfer with a write error.
    if (body->bytes.size() + n > body->limit) {
        body->too_large = true;
        return 0;
    }
    body->bytes.insert(body->bytes.end(), data, data + n);
    return n;
}

AssetReaderError unexpected(std::string_view url, std::string_view what)
{
    return AssetReaderError::io("unexpected error while loading asset " + engine::log::shown_text(url) + ": " +
                                std::string(what));
}

} // namespace

std::expected<Bytes, AssetReaderError> fetch(std::string_view url, const HttpSourceSettings& settings)
{
    std::string shown;
    if (!utf8_or_replaced(url, shown))
        return std::unexpected(AssetReaderError::io("non-utf8 path: " + engine::log::shown_text(shown)));
    const std::string text(url);

    // Comes before the other curl calls here because building the agent runs curl_global_init.
    Agent& agent = Agent::get();

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::unexpected(unexpected(url, "the URL cannot be parsed"));
    // A part that curl cannot give stays null and becomes an empty string; an empty scheme is then
    // refused below. curl allocates both parts, so they are copied and freed before any return.
    char* scheme_part = nullptr;
    char* host_part = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_part, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host_part, 0);
    const std::string scheme = scheme_part ? scheme_part : "";
    const std::string host = host_part ? host_part : "";
    curl_free(scheme_part);
    curl_free(host_part);
    if (scheme != "https" && scheme != "http")
        return std::unexpected(unexpected(url, "only http and https are fetched"));
    const bool plain = scheme == "http";
    if (plain && !engine::platform::is_local_machine(host))
        return std::unexpected(unexpected(url, "plain http is only allowed to this machine; remote assets need https"));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy)
        return std::unexpected(unexpected(url, "cannot create a request"));
    CURL* h = easy.get();
    Body body{{}, settings.max_body_bytes};
    std::array<char, CURL_ERROR_SIZE> error{};
    curl_easy_setopt(h, CURLOPT_SHARE, agent.share());
    // The program's end destroys the pool this runs on: a download does not hold it up.
    const std::stop_token stop = engine::asset::IoTaskPool::current_stop();
    engine::platform::prepare_transfer(h, stop);
    // The transfer uses the very URL object whose scheme and host were checked, without parsing
    // the text again. The handle only borrows it, so `parsed` must live until the transfer is
    // over.
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(settings.transfer_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes whole seconds here, so the stall time is rounded up: 1500 ms gives 2. Zero is
    // raised to 1, since 0 would switch the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     long(std::max<std::chrono::milliseconds::rep>(1, (settings.stall_timeout.count() + 999) / 1000)));
    // Stops a response whose announced length is too large; on_data counts the bytes that really
    // arrive, which also covers a response without a length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
    // A redirect may never downgrade an https request, and plain http stays on this machine.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, plain ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return std::unexpected(unexpected(url, "the program is ending"));
    // Tested before the general failure, because a stop by on_data reaches rc only as a write
    // error and would hide the size limit from the message.
    if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(unexpected(url, "the response is larger than the limit of " +
                                                   std::to_string(settings.max_body_bytes) + " bytes"));
    if (rc != CURLE_OK)
        return std::unexpected(unexpected(url, error[0] ? error.data() : curl_easy_strerror(rc)));
    // CURLE_OK speaks for the transfer, not for the server's answer, so the status is judged
    // separately.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A forbidden asset is reported as missing. Other statuses outside 200 to 299 keep their
    // number, including a 302 over plain http, where redirects are not followed.
    if (status == 403 || status == 404)
        return std::unexpected(AssetReaderError::not_found(text));
    if (status < 200 || status >= 300)
        return std::unexpected(AssetReaderError::http_status(int(status)));
    return std::move(body.bytes);
}

std::expected<Bytes, AssetReaderError> HttpAssetReader::read(std::string_view path)
{
    return fetch(asset_url(scheme, path), settings_);
}

std::expected<Bytes, AssetReaderError> HttpAssetReader::read_meta(std::string_view path)
{
    return fetch(settings_url(scheme, path), settings_);
}

std::expected<std::vector<std::string>, AssetReaderError> HttpAssetReader::read_directory(std::string_view path)
{
    // Listing is not offered, so each directory request ends as not found without touching the
    // network.
    return std::unexpected(AssetReaderError::not_found(asset_url(scheme, path)));
}

bool HttpAssetReader::is_directory(std::string_view)
{
    return false;
}

void add_http_sources(engine::asset::AssetSourceBuilders& sources, HttpSourceSettings settings)
{
    for (auto [name, scheme] : {std::pair{"http", HttpScheme::Http}, std::pair{"https", HttpScheme::Https}}) {
        engine::asset::AssetSourceBuilder builder;
        // Captures copies, since the builder may call this after the loop variables and the
        // settings parameter are gone. Each call makes a new reader.
        builder.reader = [scheme, settings] { return std::make_unique<HttpAssetReader>(scheme, settings); };
        builder.meta_may_choose_loader = false;
        sources.insert(name, std::move(builder));
    }
}

void HttpSourcePlugin::build(engine::App& app)
{
    engine::asset::AssetSourceBuilders sources;
    add_http_sources(sources, settings);
    for (const auto& [name, builder] : sources.named())
        engine::asset::register_asset_source(app, name, builder);
}

} // namespace http_asset_source
