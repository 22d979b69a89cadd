#pragma once
// A test's page of this machine whose requests wait for the test.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "qv_test/serve.hpp"

namespace qv_test {

// A page of this machine whose every request is held until the test lets that many go, each
// counted as it comes.
class HeldRequests {
public:
    explicit HeldRequests(std::string html) : html_(std::move(html)) {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            const int number = ++hits_;
            released_.wait_for(lock, std::chrono::seconds(30), [&] { return let_go_ >= number || stopping_; });
            res.set_content(html_, "text/html");
        });
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = qv_test::serve_in_background(server_);
    }
    ~HeldRequests() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            released_.notify_all();
        }
        server_.stop();
        thread_.join();
    }
    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;

    // Lets the requests up to the `count`th (from the first) be answered.
    void let_go(int count) {
        std::lock_guard lock(mutex_);
        let_go_ = std::max(let_go_, count);
        released_.notify_all();
    }
    int hits() {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    std::string origin() const { return "http://localhost:" + std::to_string(port_); }

private:
    std::string html_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    int hits_ = 0;
    int let_go_ = 0;
    bool stopping_ = false;
};

} // namespace qv_test
