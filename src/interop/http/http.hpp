#pragma once
// The game's own calls to the web service, over one client the whole process shares. Both calls
// block: run them inside a task on a pool thread (interop/tasks), never on the frame loop.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv_config/error.hpp"
#include "qv_config/json.hpp"

namespace quorvex::interop::http {

enum class Method { Get, Post };

struct Request {
    Method method = Method::Get;
    std::string url;
    // Sent in this order; a request without an "Accept" of its own carries the client's "*/*".
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A server that accepts and never answers must not hold a screen forever.
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds timeout{60'000};
    // A transfer that moves next to nothing (under one byte a second) for this long fails; zero
    // leaves only `timeout`. For long downloads, whose whole time is hard to bound.
    std::chrono::seconds stall_timeout{0};
    // Once a stop is asked for, the call ends within about a second, failed.
    std::stop_token stop;
};

// What every call carries besides its address: copies taken when the caller starts its task.
struct Session {
    std::string cookie;
    std::string user_agent;
    // When present every call carries "Authorization: Basic ...".
    std::optional<std::string> credential;
};

// `base_url` followed by `path` (which begins with "/"), with the headers "Content-Type",
// "Accept", "Cookie", "User-Agent" and, with a credential, "Authorization", in that order; the
// cookie and the credential only when the address is https or plain http to this machine. A
// header value holding a line break or another control character fails; the error names the
// header, never its value.
qv_config::Result<Request> json_request(Method method, std::string_view base_url, std::string_view path,
                                        const Session& session, std::string body = {});

// Whether a call failed because its time ran out (connecting, or waiting for the whole answer),
// rather than being refused or answered with an error.
bool timed_out(const qv_config::Error& error);

// "Basic " and the padded standard Base64 of the credential's bytes.
std::string basic_authorization(std::string_view credential);

// The final status, or an error text: "http status: N" for 400 to 599, otherwise the client's
// description of the failure. The response body is not kept.
qv_config::Result<std::uint16_t> send(const Request& request);

// The response body as one JSON value, whatever the status below 400 and the content type; at
// most 10 MiB of body. Parse failures read "json: " and the parser's description.
qv_config::Result<qv_config::json::Value> fetch_json(const Request& request);

// The largest body fetch_json reads.
inline constexpr std::size_t max_json_body = 10 * 1024 * 1024;

struct Response {
    std::uint16_t status = 0;
    std::string body;
};

// Any final status with its body, at most `max_body` bytes of it; only a failed exchange is an
// error. For callers that give statuses their own meaning.
qv_config::Result<Response> fetch(const Request& request, std::size_t max_body);

// The same, with the body written to the open file `fd` as it arrives instead of held in memory.
// Gives the final status; a body above `max_body` bytes or a failed write fails the call (what was
// written stays in the file, for the caller to remove).
qv_config::Result<std::uint16_t> fetch_to_file(const Request& request, int fd, std::uint64_t max_body);

} // namespace quorvex::interop::http
