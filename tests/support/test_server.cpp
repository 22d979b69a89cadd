/*
 * Runs a local HTTP server whose answers a test scripts and whose timing it controls. A request on
 * any of the six registered methods is recorded, counted and perhaps held back before the matching
 * handler runs on the server's side, while the test's thread registers routes, sets or lifts holds
 * and reads the record. Both sides meet in one shared state under one mutex, and a single
 * condition variable announces new requests, changed holds and shutdown. Holds have to be in place
 * before the request they are meant for arrives.
 */
#include "qv_test/test_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <strings.h>
#include <thread>

#include "qv_test/serve.hpp"

namespace qv_test {

namespace {

// A held request goes at the latest after this, so that a test that forgets one fails instead of
// waiting for good.
constexpr auto longest_hold = std::chrono::seconds(120);

struct Route {
    std::string pattern;
    std::regex match;
    TestServer::Handler handler;
};

}  // namespace

struct TestServer::Impl {
    httplib::Server server;
    std::thread thread;
    // Set in the constructor before the server thread starts and not changed afterwards, so it is
    // read without the mutex.
    int port = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Route> routes;
    std::map<std::string, Pick> holds;
    bool in_turn = false;
    // Highest request number that may pass while requests are held in turn; numbers start at 1, so
    // 0 holds all of them.
    int let_go = 0;
    bool stopping = false;
    int held = 0;
    int answered_after_hold = 0;
    std::vector<Recorded> requests;
    std::map<std::string, int> hits;
    // Requests dropped by forget(): the numbering of requests in turn goes on from them.
    int forgotten = 0;

    // Needs the mutex held, and runs the picks under it, so a pick that calls back into a locking
    // TestServer method would deadlock. Stopping overrides every hold; an empty pick holds no
    // request, but its name still counts for await().
    bool holds_back(const httplib::Request& req, int number) const {
        if (stopping) return false;
        if (in_turn && number > let_go) return true;
        return std::any_of(holds.begin(), holds.end(), [&](const auto& hold) { return hold.second && hold.second(req); });
    }

    // Waits, counted as held, while `holding` says so; false when it never had to wait.
    template <class Holding>
    bool wait(std::unique_lock<std::mutex>& lock, Holding holding) {
        if (!holding()) return false;
        ++held;
        changed.notify_all();
        // The lock is given up while waiting, so other requests and the test can go on. Running
        // into the time limit counts as an ordinary release: the return value is true either way.
        changed.wait_for(lock, longest_hold, [&] { return !holding(); });
        --held;
        ++answered_after_hold;
        changed.notify_all();
        return true;
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        Handler handler;
        {
            std::unique_lock lock(mutex);
            Recorded recorded{req.method, req.path, req.body, {}, std::chrono::steady_clock::now()};
            for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
            requests.push_back(std::move(recorded));
            ++hits[req.path];
            // Fixed on arrival, so a later forget() doesn't renumber a request already waiting.
            // After three requests and a forget(), the next one gets 3 + 1 = 4.
            const int number = forgotten + int(requests.size());
            // Wakes wait_hits() before any hold begins, so a held request already counts as a hit.
            changed.notify_all();
            wait(lock, [&] { return holds_back(req, number); });
            // Looked up after the hold, so a route registered meanwhile still applies. The search
            // runs backwards: of several patterns matching the whole path, the one added last
            // wins.
            const auto route = std::find_if(routes.rbegin(), routes.rend(),
                                            [&](const Route& r) { return std::regex_match(req.path, r.match); });
            // Copied so that it can run without the mutex; a handler may thus call await() or
            // on(), and a slow one doesn't block other requests.
            if (route != routes.rend()) handler = route->handler;
        }
        if (handler) {
            handler(req, res);
            return;
        }
        res.status = 404;
        res.set_content("not here", "text/plain");
    }
};

// Compares names without regard to case and returns the first match. A missing header gives the
// same empty string as an empty one; has_header() tells them apart.
std::string TestServer::Recorded::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

bool TestServer::Recorded::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return ::strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    const auto answer = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->answer(req, res);
    };
    server.Get(".*", answer);
    server.Post(".*", answer);
    server.Put(".*", answer);
    server.Patch(".*", answer);
    server.Delete(".*", answer);
    server.Options(".*", answer);
    // A connection kept open for a next request would hold the server's stop back.
    server.set_keep_alive_max_count(1);
    // Binding comes before serving, so the port is known once the constructor returns.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    impl_->thread = serve_in_background(server);
}

TestServer::~TestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        // Held requests must be let go before the join, or shutdown could wait for them until
        // their time limit.
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->server.stop();
    impl_->thread.join();
}

void TestServer::on(const std::string& pattern, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    auto& routes = impl_->routes;
    const auto same = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.pattern == pattern; });
    // A known pattern keeps its place in the order, so replacing its handler doesn't move it ahead
    // of patterns added later.
    if (same != routes.end()) same->handler = std::move(handler);
    else routes.push_back({pattern, std::regex(pattern), std::move(handler)});
}

void TestServer::page(const std::string& pattern, std::string body, std::string type, int status,
                      std::vector<std::pair<std::string, std::string>> headers) {
    on(pattern, [body = std::move(body), type = std::move(type), status, headers = std::move(headers)](
                    const httplib::Request&, httplib::Response& res) {
        res.status = status;
        for (const auto& [name, value] : headers) res.set_header(name, value);
        res.set_content(body, type);
    });
}

void TestServer::redirect(const std::string& pattern, const std::string& to, int status) {
    on(pattern, [to, status](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, status); });
}

void TestServer::hold(const std::string& path) {
    hold_if(path, [path](const httplib::Request& req) { return req.path == path; });
}

void TestServer::hold_if(const std::string& name, Pick pick) {
    std::lock_guard lock(impl_->mutex);
    impl_->holds[name] = std::move(pick);
}

// A waiting request goes on only if no other hold, by name or by turn, still applies to it.
void TestServer::release(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->holds.erase(name);
    impl_->changed.notify_all();
}

void TestServer::hold_in_turn() {
    std::lock_guard lock(impl_->mutex);
    impl_->in_turn = true;
}

void TestServer::let_go(int count) {
    std::lock_guard lock(impl_->mutex);
    // The limit only rises: let_go(2) after let_go(5) leaves it at 5.
    impl_->let_go = std::max(impl_->let_go, count);
    impl_->changed.notify_all();
}

// Blocks the caller until the named hold is released, and returns at once if there is none. It
// shares wait() with held requests, so the caller counts in wait_held() and answered_after_hold()
// too.
void TestServer::await(const std::string& name) {
    std::unique_lock lock(impl_->mutex);
    impl_->wait(lock, [&] { return !impl_->stopping && impl_->holds.contains(name); });
}

int TestServer::answered_after_hold() {
    std::lock_guard lock(impl_->mutex);
    return impl_->answered_after_hold;
}

bool TestServer::wait_held(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->held >= count; });
}

bool TestServer::wait_hits(const std::string& path, int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    // Indexing adds a zero entry for an unseen path, which hits() reports just as it does a
    // missing one.
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->hits[path] >= count; });
}

int TestServer::hits(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    const auto found = impl_->hits.find(path);
    return found == impl_->hits.end() ? 0 : found->second;
}

int TestServer::hits() {
    std::lock_guard lock(impl_->mutex);
    return int(impl_->requests.size());
}

std::vector<std::string> TestServer::paths() {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> paths;
    for (const auto& request : impl_->requests) paths.push_back(request.path);
    return paths;
}

std::vector<TestServer::Recorded> TestServer::requests() {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::optional<TestServer::Recorded> TestServer::last(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    const auto& all = impl_->requests;
    const auto found = std::find_if(all.rbegin(), all.rend(), [&](const Recorded& r) { return r.path == path; });
    if (found == all.rend()) return std::nullopt;
    return *found;
}

// Clears the record and the counts per path, but leaves routes, holds, the let_go() limit and
// answered_after_hold() as they are.
void TestServer::forget() {
    std::lock_guard lock(impl_->mutex);
    impl_->forgotten += int(impl_->requests.size());
    impl_->requests.clear();
    impl_->hits.clear();
}

int TestServer::port() const { return impl_->port; }

std::string TestServer::origin(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(impl_->port);
}

std::string TestServer::url(const std::string& path, const std::string& host) const { return origin(host) + path; }

}  // namespace qv_test
