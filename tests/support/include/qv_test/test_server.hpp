#pragma once
// A test's web server on this machine: answers by path, holds the requests the test picks until it
// lets them go, and counts and records what it was asked. The HTTP library stays in the source
// (and in the tests whose handlers use it), so that its header meets no window system's macros.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace qv_test {

class TestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Pick = std::function<bool(const httplib::Request&)>;

    // A request as it came, kept for the test to read.
    struct Recorded {
        std::string method;
        std::string path;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::steady_clock::time_point at;
        // The first header by that name (in any case), or "" when there is none.
        std::string header(const std::string& name) const;
        bool has_header(const std::string& name) const;
    };

    // Listens on a free port of 127.0.0.1 from its construction. A path no handler takes is
    // answered 404.
    TestServer();
    // Lets every held request go, stops and waits for the server's thread.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Answers the paths that `pattern` (a regular expression, matched whole) takes, for any
    // method. Of the patterns that take a path the one set last answers it; a pattern set again
    // keeps its place.
    void on(const std::string& pattern, Handler handler);
    void page(const std::string& pattern, std::string body, std::string type = "text/html", int status = 200,
              std::vector<std::pair<std::string, std::string>> headers = {});
    void redirect(const std::string& pattern, const std::string& to, int status = 302);

    // Holds each request for `path` before its handler, until release(path).
    void hold(const std::string& path);
    // Holds each request that `pick` takes, until release(name). Without `pick` it holds no request
    // by itself: a handler waits for it with await(name), as one that has begun its answer does.
    void hold_if(const std::string& name, Pick pick = {});
    void release(const std::string& name);
    // Holds every request from now on in turn: the nth (counted from the server's first) waits
    // until let_go(n) or more.
    void hold_in_turn();
    void let_go(int count);
    // In a handler: waits while the hold `name` stands (or until the server stops).
    void await(const std::string& name);

    // The requests that waited in a hold and were let go.
    int answered_after_hold();
    // Whether `count` requests are held within `limit`.
    bool wait_held(int count, std::chrono::milliseconds limit);
    // Whether `path` has been asked for `count` times within `limit`.
    bool wait_hits(const std::string& path, int count, std::chrono::milliseconds limit);

    // How often `path` was asked for; every request so far.
    int hits(const std::string& path);
    int hits();
    std::vector<std::string> paths();
    std::vector<Recorded> requests();
    // The last request for `path`, if any came since the start or the last forget().
    std::optional<Recorded> last(const std::string& path);
    // Drops the requests recorded and counted so far.
    void forget();

    int port() const;
    // This machine by the name given, with the server's port: "http://host:port".
    std::string origin(const std::string& host = "127.0.0.1") const;
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv_test
