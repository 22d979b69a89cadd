#include "interop/http/http.hpp"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include "engine/platform/curl_transfer.hpp"
#include "engine/platform/host.hpp"

namespace quorvex::interop::http {
namespace {

using qv_config::Error;
using qv_config::Result;

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

// The process's one client: connections, name look-ups and TLS sessions shared by every call.
class Client {
public:
    static Client& get() {
        // Never destroyed: a pool thread may still be inside a call when the process ends.
        static Client* client = new Client();
        return *client;
    }
    CURLSH* share() const { return share_; }

private:
    Client() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Client*>(self)->mutexes_[std::size_t(data) % 16].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Client*>(self)->mutexes_[std::size_t(data) % 16].unlock();
    }

    CURLSH* share_ = nullptr;
    std::array<std::mutex, 16> mutexes_;
};

bool valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    }
    return true;
}

Result<void> check_headers(const Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (!valid_header_name(name)) return fail("invalid HTTP header name");
        if (!valid_header_value(value)) return fail("invalid HTTP header value for " + name);
    }
    return {};
}

struct Body {
    bool keep = false;
    // While a POST's redirects are followed by hand (read_header), what a redirect answer carries
    // is not the answer the caller asked for.
    int status = 0;
    bool redirect = false;
    std::uint64_t limit = max_json_body;
    std::string data;
    // When open, the body goes here instead of `data`.
    int fd = -1;
    std::uint64_t received = 0;
    bool too_large = false;
    int write_error = 0;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (!body->keep) return n;
    if (body->redirect) return n;
    if (body->received + n > body->limit) {
        body->too_large = true;
        return 0;
    }
    body->received += n;
    if (body->fd < 0) {
        body->data.append(data, n);
        return n;
    }
    for (size_t done = 0; done < n;) {
        const ssize_t written = ::write(body->fd, data + done, n - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            body->write_error = errno;
            return 0;
        }
        done += static_cast<size_t>(written);
    }
    return n;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// Scheme, host and port of an address, lower case, the port filled in from the scheme.
std::optional<Origin> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) {
        char* text = nullptr;
        std::string out;
        if (curl_url_get(parsed.get(), which, &text, flags) == CURLUE_OK && text != nullptr) out = text;
        curl_free(text);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    return Origin{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0), part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// The session's cookie and the credential travel only where nobody on the way can read them:
// over https, or over plain http to this machine.
bool may_carry_secrets(const std::optional<Origin>& origin) {
    if (!origin) return false;
    if (origin->scheme == "https") return true;
    return origin->scheme == "http" && engine::platform::is_local_machine(origin->host);
}

bool may_carry_secrets(const std::string& url) { return may_carry_secrets(origin_of(url)); }

constexpr int max_redirects = 10;

// Notes, from the status line and the headers of each answer, whether it is a redirect.
size_t read_header(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const auto space = line.find(' ');
        body->status = 0;
        if (space != std::string_view::npos) std::from_chars(line.data() + space + 1, line.data() + line.size(), body->status);
        body->redirect = false;
    } else if (body->status >= 300 && body->status <= 399 && line.size() > 9 &&
               strncasecmp(line.data(), "location:", 9) == 0) {
        body->redirect = true;
    }
    return line.size();
}

struct Easy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
};

// Runs the request; gives the final status whatever it is, and the body when `body.keep` is set.
Result<std::uint16_t> perform(const Request& request, Body& body) {
    if (auto ok = check_headers(request); !ok) return std::unexpected(ok.error());
    Easy easy;
    if (!easy.handle) return fail("could not create an HTTP request");
    CURL* h = easy.handle;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's form of a header sent with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        easy.headers = curl_slist_append(easy.headers, line.c_str());
    }
    std::array<char, CURL_ERROR_SIZE> error{};
    const auto origin = origin_of(request.url);
    const bool post = request.method == Method::Post;
    curl_easy_setopt(h, CURLOPT_SHARE, Client::get().share());
    engine::platform::prepare_transfer(h, request.stop);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Whatever a request carries, a redirect never moves it from https to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, origin && origin->scheme == "https" ? "https" : "http,https");
    // A POST's redirects are followed by hand below, so that its body and headers (the score
    // record with its signature) reach no other origin.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, post ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(max_redirects));
    // Custom "Cookie" and "Authorization" headers stay with the host they were meant for: curl
    // drops both on a redirect to another host, port or scheme unless this is switched on.
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 15L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
    if (request.stall_timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(request.stall_timeout.count()));
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (post) {
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &body);
    }

    std::string url = request.url;
    bool posting = post;
    for (int redirects = 0;; ++redirects) {
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        if (posting) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (body.too_large) return fail("response body is larger than " + std::to_string(body.limit) + " bytes");
        if (body.write_error != 0) return fail("could not write the response body: " + std::string(std::strerror(body.write_error)));
        if (code == CURLE_ABORTED_BY_CALLBACK) return fail("the request was stopped");
        if (code != CURLE_OK) {
            std::string text = curl_easy_strerror(code);
            if (error[0] != '\0') text += ": " + std::string(error.data());
            return fail(std::move(text));
        }
        char* location = nullptr;
        if (post) curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr) return static_cast<std::uint16_t>(status);
        std::string next = location;
        const auto there = origin_of(next);
        // Elsewhere, or where the record could be read on the way: the caller gets the redirect's
        // status, as for any 3xx answer that is not followed.
        if (!(there && there == origin && may_carry_secrets(there))) return static_cast<std::uint16_t>(status);
        if (redirects == max_redirects) return fail(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
        // As curl does by itself: these three turn a POST into a GET, 307 and 308 keep it.
        if (status == 301 || status == 302 || status == 303) posting = false;
        url = std::move(next);
    }
}

bool is_error_status(std::uint16_t status) { return status >= 400 && status <= 599; }

} // namespace

bool timed_out(const qv_config::Error& error) {
    return error.message.starts_with(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

std::string basic_authorization(std::string_view credential) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "Basic ";
    std::size_t i = 0;
    for (; i + 3 <= credential.size(); i += 3) {
        const unsigned v = (unsigned char)credential[i] << 16 | (unsigned char)credential[i + 1] << 8 |
                           (unsigned char)credential[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = credential.size() - i;
    if (rest > 0) {
        unsigned v = (unsigned char)credential[i] << 16;
        if (rest == 2) v |= (unsigned char)credential[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<Request> json_request(Method method, std::string_view base_url, std::string_view path,
                             const Session& session, std::string body) {
    Request request;
    request.method = method;
    request.url = std::string(base_url) + std::string(path);
    request.body = std::move(body);
    const bool secrets = may_carry_secrets(request.url);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (secrets) request.headers.emplace_back("Cookie", session.cookie);
    request.headers.emplace_back("User-Agent", session.user_agent);
    if (session.credential && secrets) {
        request.headers.emplace_back("Authorization", basic_authorization(*session.credential));
    }
    if (auto ok = check_headers(request); !ok) return std::unexpected(ok.error());
    return request;
}

Result<std::uint16_t> send(const Request& request) {
    Body body;
    auto status = perform(request, body);
    if (status && is_error_status(*status)) return fail("http status: " + std::to_string(*status));
    return status;
}

Result<qv_config::json::Value> fetch_json(const Request& request) {
    Body body{.keep = true};
    auto status = perform(request, body);
    if (!status) return std::unexpected(status.error());
    if (is_error_status(*status)) return fail("http status: " + std::to_string(*status));
    auto value = qv_config::json::parse(body.data);
    if (!value) return fail("json: " + value.error().message);
    return std::move(*value);
}

} // namespace quorvex::interop::http

namespace quorvex::interop::http {

Result<Response> fetch(const Request& request, std::size_t max_body) {
    Body body{.keep = true, .limit = max_body};
    auto status = perform(request, body);
    if (!status) return std::unexpected(status.error());
    return Response{*status, std::move(body.data)};
}

Result<std::uint16_t> fetch_to_file(const Request& request, int fd, std::uint64_t max_body) {
    Body body{.keep = true, .limit = max_body, .fd = fd};
    return perform(request, body);
}

} // namespace quorvex::interop::http
