/*
 * Runs HTTP downloads and the asset sources built on them against a small server on this machine,
 * so that answers, refusals and delays are under the tests' control. The fetch tests check how
 * statuses, size limits, timeouts and unusable URLs turn into error kinds and messages. Later
 * tests go up a layer, to the reader, the asset server that combines a file with the settings file
 * beside it, and the plugin that registers the sources. A held request stands in for a server that
 * never answers.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include "qv_test/test_server.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "engine/asset/loaders.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/asset/server.hpp"
#include "engine/asset/task_pool.hpp"
#include "http_asset_source/http_asset_source.hpp"

using namespace http_asset_source;
using engine::asset::AssetReaderError;
using Kind = AssetReaderError::Kind;

namespace {

// The explicit length 4 is needed because the literal begins with a NUL: read as a C string it
// would be empty. With the filler the font is 32 bytes long, and the NULs also show that a body is
// not cut at the first zero.
const std::string font_bytes = std::string("\0\1\0\0", 4) + std::string(28, 'f');

// Builds a settings file that names the loader for the asset beside it and gives that loader no
// settings of its own.
std::string meta(std::string_view loader)
{
    return R"({"meta_format_version": "1.0", "asset": {"Load": {"loader": ")" + std::string(loader) + R"(", "settings": {}}}})";
}

// A server on 127.0.0.1 with the answers the tests need; stalled requests are released at teardown.
struct LocalServer : qv_test::TestServer {
    // The three fonts share the same bytes, so the loads of them differ only through their
    // settings files: one names the font loader, one names the image loader, and one answers with
    // status 500.
    LocalServer()
    {
        for (const char* font : {"/fonts/a.ttf", "/fonts/switch.ttf", "/fonts/bad_meta.ttf"}) page(font, font_bytes, "font/ttf");
        page("/fonts/a.ttf.meta", meta("font"), "application/json");
        page("/fonts/switch.ttf.meta", meta("image"), "application/json");
        on("/fonts/bad_meta.ttf.meta", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        page("/empty", "", "text/plain");
        on(R"(/status/\d+)", [](const httplib::Request& req, httplib::Response& res) {
            // The status to answer with is the rest of the path: "/status/404" without its first 8
            // characters leaves "404". The route's pattern admits digits only, so stoi has a
            // number to read.
            res.status = std::stoi(req.path.substr(std::string_view("/status/").size()));
            res.set_content("nope", "text/plain");
        });
        page("/big", std::string(5000, 'x'), "application/octet-stream");
        // A chunked answer does not announce its length, so a limit on the body can only be
        // applied while the bytes arrive.
        on("/big_chunked", [](const httplib::Request&, httplib::Response& res) {
            // httplib calls this again and again with the number of bytes sent so far: ten pieces
            // of 500 bytes, then the call at offset 5000 ends the body. Without done() the answer
            // would never finish.
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 5000) {
                    sink.done();
                    return true;
                }
                std::string part(500, 'y');
                return sink.write(part.data(), part.size());
            });
        });
        page("/stall", "late", "text/plain");
        hold("/stall");
    }
    std::string base() const { return "127.0.0.1:" + std::to_string(port()); }
    // Whether a request for /stall has come in (and waits for its answer) within `limit`.
    bool stalled_within(std::chrono::seconds limit) { return wait_held(1, limit); }
};

} // namespace

TEST(HttpUrls, AssetAndSettingsUrls)
{
    struct Case {
        HttpScheme scheme;
        const char* path;
        const char* asset;
        const char* settings;
    };
    // The settings URL adds ".meta" after the extension. A name without an extension still gets
    // the dot that would precede one, hence "target..meta". A leading dot does not start an
    // extension, so ".config" is treated the same way, and of "a.tar.gz" only the last dot counts.
    const Case cases[] = {
        {HttpScheme::Https, "HOST/models/target.glb", "https://HOST/models/target.glb", "https://HOST/models/target.glb.meta"},
        {HttpScheme::Http, "HOST/models/target.glb", "http://HOST/models/target.glb", "http://HOST/models/target.glb.meta"},
        {HttpScheme::Https, "HOST/models/target", "https://HOST/models/target", "https://HOST/models/target..meta"},
        {HttpScheme::Https, "HOST/.config", "https://HOST/.config", "https://HOST/.config..meta"},
        {HttpScheme::Https, "HOST/a.tar.gz", "https://HOST/a.tar.gz", "https://HOST/a.tar.gz.meta"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset_url(c.scheme, c.path), c.asset);
        EXPECT_EQ(settings_url(c.scheme, c.path), c.settings);
    }
}

TEST(HttpFetch, AnswersOfALocalServer)
{
    LocalServer server;
    const std::string base = "http://" + server.base();

    auto ok = fetch(base + "/fonts/a.ttf");
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(std::string(ok->begin(), ok->end()), font_bytes);
    auto empty = fetch(base + "/empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // This machine by its name, written in any case.
    const std::string port = server.base().substr(server.base().find(':'));
    for (const char* host : {"localhost", "LOCALHOST", "LocalHost"}) {
        auto named = fetch(std::string("http://") + host + port + "/fonts/a.ttf");
        ASSERT_TRUE(named) << host << ": " << named.error().to_string();
        EXPECT_EQ(std::string(named->begin(), named->end()), font_bytes) << host;
    }

    // 403 is reported as a missing file just like 404, and the error carries the whole URL. The
    // statuses in the next loop, 410 among them, keep their number instead.
    for (int status : {403, 404}) {
        const std::string url = base + "/status/" + std::to_string(status);
        auto r = fetch(url);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Kind::NotFound) << status;
        EXPECT_EQ(r.error().path, url);
    }
    for (int status : {401, 410, 500}) {
        auto r = fetch(base + "/status/" + std::to_string(status));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Kind::HttpStatus) << status;
        EXPECT_EQ(r.error().status, status);
    }
}

TEST(HttpFetch, LimitsAndRefusals)
{
    LocalServer server;
    const std::string base = "http://" + server.base();
    HttpSourceSettings tight;
    // Both big answers are 5000 bytes, five times this limit, one sent whole and one in chunks.
    tight.max_body_bytes = 1000;
    tight.transfer_timeout = std::chrono::milliseconds(300);

    struct Case {
        std::string url;
        std::string message;
    };
    // Each message is searched for as a part of the error text. The refused connection to port 1
    // is checked only up to the colon, since what follows depends on the system. The address
    // "[::1" lacks its closing bracket, and the lone byte FF comes back in the message as the
    // replacement character, EF BF BD.
    const Case cases[] = {
        {base + "/big", "larger than the limit of 1000 bytes"},
        {base + "/big_chunked", "larger than the limit of 1000 bytes"},
        {base + "/stall", "timed out"},
        {"http://example.invalid/x.glb", "plain http is only allowed to this machine"},
        {"http://127.0.0.1:1/x.glb", "unexpected error while loading asset http://127.0.0.1:1/x.glb: "},
        {"http://[::1" + std::string("/x.glb"), "cannot be parsed"},
        {std::string("http://127.0.0.1/\xFF.glb"), "non-utf8 path: http://127.0.0.1/\xEF\xBF\xBD.glb"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto r = fetch(c.url, tight);
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error().kind, Kind::Io) << c.url;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
        // Well above the 300 ms transfer limit, to leave room for a slow machine, yet short enough
        // to show that no case waits for a longer default.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.url;
    }
}

// A server that accepts the request and then sends nothing fails the download after the stall
// time, long before the whole transfer's limit.
TEST(HttpFetch, AStalledDownloadFailsAfterTheStallTime)
{
    LocalServer server;
    HttpSourceSettings settings;
    // Only the stall time is shortened; the limit on the whole transfer keeps its default, so an
    // end within five seconds comes from the stall time.
    settings.stall_timeout = std::chrono::milliseconds(1000);
    const auto start = std::chrono::steady_clock::now();
    auto r = fetch("http://" + server.base() + "/stall", settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Io);
    EXPECT_NE(r.error().message.find("unexpected error while loading asset "), std::string::npos) << r.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The program ends while a download waits on a server that does not answer: the end of the pool
// it runs on stops it, rather than waiting out the stall time.
TEST(HttpFetch, TheEndOfItsPoolStopsADownloadThatWaits)
{
    LocalServer server;
    // Declared before the pool and written by its worker through a reference, so it must outlive
    // the pool. Locals are destroyed in reverse order, which keeps this true when an assertion
    // leaves the test early.
    std::optional<std::expected<engine::asset::Bytes, AssetReaderError>> result;
    auto pool = std::make_unique<engine::asset::IoTaskPool>(1);
    pool->spawn([&] { result = fetch("http://" + server.base() + "/stall"); });
    // A watchdog, not a measure: the request reaches the server at once.
    ASSERT_TRUE(server.stalled_within(std::chrono::seconds(10))) << "the download never asked";
    const auto start = std::chrono::steady_clock::now();
    // Destroying the pool has to stop the download and also wait for its task to return: the
    // result is read right after this without any other synchronisation.
    pool.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_NE(result->error().message.find("the program is ending"), std::string::npos) << result->error().message;
}

TEST(HttpReader, DirectoriesAreNeverListed)
{
    // The listing fails as not found, with the scheme already joined to the path in the error.
    HttpAssetReader reader(HttpScheme::Https);
    auto listing = reader.read_directory("HOST/models");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().kind, Kind::NotFound);
    EXPECT_EQ(listing.error().path, "https://HOST/models");
    EXPECT_FALSE(reader.is_directory("HOST/models"));
}

TEST(HttpSource, AssetServerLoadsWithSettingsFileBeside)
{
    LocalServer local;
    engine::asset::AssetSourceBuilders sources;
    // The sources must be in the builders before the asset server is constructed from them.
    add_http_sources(sources);
    engine::asset::AssetServer server(sources);
    engine::asset::register_default_loaders(server);
    engine::asset::Assets<engine::asset::Font> fonts;
    engine::asset::Assets<engine::asset::Image> images;
    server.register_asset(fonts);
    server.register_asset(images);

    const std::string base = "http://" + local.base();
    auto with_meta = server.load<engine::asset::Font>(base + "/fonts/a.ttf");
    auto missing = server.load<engine::asset::Font>(base + "/missing/x.ttf");
    // Asked for as an Image, to agree with the loader named in its settings file. The load fails
    // all the same, and the error names that loader.
    auto switched = server.load<engine::asset::Image>(base + "/fonts/switch.ttf");
    auto bad_meta = server.load<engine::asset::Font>(base + "/fonts/bad_meta.ttf");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Loads run in the background. The deadline turns one that never finishes into failed checks
    // below rather than a hanging test.
    while (!server.is_idle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Finished loads reach the collections here, so states and fonts are looked at only
    // afterwards.
    server.apply_loaded(fonts);
    server.apply_loaded(images);

    ASSERT_TRUE(server.load_state(with_meta).is_loaded()) << server.load_state(with_meta).error();
    EXPECT_EQ(fonts.get(with_meta)->data.size(), font_bytes.size());
    EXPECT_NE(server.load_state(missing).error().find("Path not found: " + base + "/missing/x.ttf"), std::string::npos)
        << server.load_state(missing).error();
    EXPECT_NE(server.load_state(switched).error().find("asks for loader 'image'"), std::string::npos)
        << server.load_state(switched).error();
    // A settings file that answers with an error fails the load; it is not treated as absent,
    // although the font itself could be fetched.
    EXPECT_NE(server.load_state(bad_meta).error().find("HTTP status 500"), std::string::npos)
        << server.load_state(bad_meta).error();
}

TEST(HttpSourcePlugin, SourcesExistOnlyWhenAddedBeforeTheAssetPlugin)
{
    // The two apps differ only in the order of the plugins. In the second the asset server has no
    // https source, so the order in add_plugins matters.
    engine::App before;
    before.add_plugins(HttpSourcePlugin{}, engine::asset::AssetPlugin{});
    EXPECT_TRUE(before.world().resource<engine::asset::AssetServer>().has_source("http"));
    EXPECT_TRUE(before.world().resource<engine::asset::AssetServer>().has_source("https"));

    engine::App after;
    after.add_plugins(engine::asset::AssetPlugin{}, HttpSourcePlugin{});
    EXPECT_FALSE(after.world().resource<engine::asset::AssetServer>().has_source("https"));
}
