#pragma once
// A test's local HTTP server on a thread of its own.

#include <httplib.h>

#include <chrono>
#include <thread>

namespace qv_test {

// Runs `server`, already bound to its port, on a new thread, and returns that thread once the
// server runs: a stop() that came before it ran would be lost, and the join after it would wait
// for good.
inline std::thread serve_in_background(httplib::Server& server) {
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

} // namespace qv_test
