/*
 * Drives the HTTP client against loopback servers that record what reaches them, so a test can
 * compare what the server saw with what the caller got back. Requests are built either by
 * json_request, which adds the session's headers and can refuse, or as a plain Request. They then
 * go to send for a status, to fetch for a body up to a given size, or to fetch_json for a parsed
 * value. Failures come back as an error with a message, and several tests pin that text, so
 * rewording a message breaks them. The last two tests run the same calls as background tasks, on
 * the pool and on a thread of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "qv_test/test_server.hpp"

#include "interop/http/http.hpp"
#include "interop/tasks/tasks.hpp"

using namespace quorvex::interop;
using namespace quorvex::interop::http;
using namespace std::chrono_literals;

namespace {

// A local server on 127.0.0.1 that records each request. The shared client keeps connections
// open; the server closes each after its answer, or its stop would wait for them.
using Server = qv_test::TestServer;

// Shared by the tests below, which look for these exact values in headers and error texts. The
// credential appears there in its Base64 form too, dXNlcjpwYTU1, so changing it here means
// changing those literals.
const Session session{.cookie = "sid=secret-cookie", .user_agent = "QuorvexTest/1", .credential = "user:pa55"};

TEST(HttpRequests, JsonCallsCarryTheSessionHeaders) {
    Server server;
    // Answers 201 with no body: send reports the status and parses nothing, where fetch_json would
    // fail on an empty body.
    server.on("/rustoptions/edit", [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
    auto request = json_request(Method::Post, server.origin(), "/rustoptions/edit", session, R"({"a":1})");
    ASSERT_TRUE(request);
    auto status = send(*request);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 201);

    auto seen = server.last("/rustoptions/edit");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_EQ(seen->header("Accept"), "application/json");
    EXPECT_EQ(seen->header("Cookie"), "sid=secret-cookie");
    EXPECT_EQ(seen->header("User-Agent"), "QuorvexTest/1");
    EXPECT_EQ(seen->header("Authorization"), "Basic dXNlcjpwYTU1");
    EXPECT_EQ(seen->body, R"({"a":1})");
}

TEST(HttpRequests, CredentialAndEmptySessionFields) {
    Server server;
    server.page("/h", "{}", "application/json");
    // Before the site view has stored anything the cookie and user agent go out empty.
    auto plain = json_request(Method::Get, server.origin(), "/h", Session{});
    ASSERT_TRUE(plain);
    ASSERT_TRUE(fetch_json(*plain));
    auto seen = server.last("/h");
    ASSERT_TRUE(seen);
    // An unset credential leaves the header out altogether, while an empty cookie or user agent is
    // still sent as an empty header.
    EXPECT_FALSE(seen->has_header("Authorization"));
    EXPECT_EQ(seen->header("Cookie"), "");
    EXPECT_EQ(seen->header("User-Agent"), "");
    const std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"},
                                                                   {"Accept", "application/json"},
                                                                   {"Cookie", ""},
                                                                   {"User-Agent", ""}};
    // Compares the whole list, so the order of the headers counts as well as their values.
    EXPECT_EQ(plain->headers, headers);

    // A credential that is set but empty is not the same as an unset one: the header is sent, with
    // nothing after the scheme.
    auto empty_credential = json_request(Method::Get, server.origin(), "/h", Session{.credential = ""});
    ASSERT_TRUE(empty_credential);
    auto answered = fetch_json(*empty_credential);
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(server.last("/h")->header("Authorization"), "Basic");  // the server trims the space
    // back() relies on json_request appending Authorization after the other headers. The space is
    // still there on the client's side.
    EXPECT_EQ(empty_credential->headers.back().second, "Basic ");
}

TEST(HttpRequests, CookieAndCredentialTravelOnlyOverHttpsOrToThisMachine) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://www.quorvex.com", true},  {"https://staging.example.org:8443", true},
        {"http://localhost:8080", true},    {"HTTP://LOCALHOST", true},
        {"http://127.0.0.1:9", true},       {"http://[::1]:9", true},
        {"http://www.quorvex.com", false},  {"http://10.0.0.2", false},
        {"http://localhost.example.org", false}, {"ftp://localhost", false},
    };
    for (const auto& [base, secrets] : cases) {
        // A base that may not have the secrets still yields a request; it just lacks those two
        // headers. Nothing is sent in this test, so the hosts need not exist.
        auto request = json_request(Method::Get, base, "/x", session);
        ASSERT_TRUE(request) << base;
        auto has = [&](std::string_view name) {
            return std::any_of(request->headers.begin(), request->headers.end(),
                               [&](const auto& header) { return header.first == name; });
        };
        EXPECT_EQ(has("Cookie"), secrets) << base;
        EXPECT_EQ(has("Authorization"), secrets) << base;
        EXPECT_TRUE(has("User-Agent")) << base;
    }
}

TEST(HttpRequests, BasicCredentialIsPaddedBase64) {
    // Covers the three remainders of length modulo 3: "a" ends in two pads, "ab" in one, "abc" in
    // none. The bytes ff fe split into the six-bit groups 63, 63 and 56, giving "//4=": this fails
    // if a signed char is sign-extended, or if the URL-safe alphabet with "_" is used.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "Basic "},         {"a", "Basic YQ=="},          {"ab", "Basic YWI="},
        {"abc", "Basic YWJj"},  {"user:pass", "Basic dXNlcjpwYXNz"}, {"\xff\xfe", "Basic //4="},
    };
    for (const auto& [credential, header] : cases) EXPECT_EQ(basic_authorization(credential), header) << credential;
}

TEST(HttpRequests, StatusHandling) {
    Server server;
    // One handler serves every status: for "/status/404" it cuts off the 8 characters of the
    // prefix and answers with 404.
    server.on(R"(/status/\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.path.substr(std::string_view("/status/").size()));
        res.set_content("{\"ok\":true}", "text/plain");
    });
    // A case expects either a status in sent or, when that is empty, the text in error.
    struct Case {
        int status;
        std::optional<std::uint16_t> sent;
        std::string error;
    };
    // The line between answer and error runs between 399 and 400, so both sides of it are listed.
    for (const Case& c : std::vector<Case>{{200, 200, ""},
                                           {201, 201, ""},
                                           {204, 204, ""},
                                           {399, 399, ""},
                                           {400, std::nullopt, "http status: 400"},
                                           {404, std::nullopt, "http status: 404"},
                                           {599, std::nullopt, "http status: 599"}}) {
        Request request{.url = server.origin() + "/status/" + std::to_string(c.status)};
        auto result = send(request);
        if (c.sent) {
            ASSERT_TRUE(result) << c.status << ": " << result.error().message;
            EXPECT_EQ(*result, *c.sent);
        } else {
            ASSERT_FALSE(result) << c.status;
            EXPECT_EQ(result.error().message, c.error);
        }
    }

    // The body here is valid JSON, so this shows that the status is judged first and the body of a
    // failed call is not returned as a value.
    auto not_found = fetch_json(Request{.url = server.origin() + "/status/404"});
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().message, "http status: 404");
    // Parsed whatever the content type says.
    auto ok = fetch_json(Request{.url = server.origin() + "/status/200"});
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->find("ok")->as_bool(), true);
}

TEST(HttpRequests, BodiesThatAreNotJsonOrTooLargeFail) {
    Server server;
    server.on("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server.on("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "application/json");
    });
    // One byte over the limit. The blanks are not a JSON document either, so getting the size
    // message rather than a "json: " one shows that the size is checked before parsing.
    const std::string large(max_json_body + 1, ' ');
    server.on("/large", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(large, "application/json");
    });
    server.on("/hundred", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100, 'x'), "text/plain");
    });

    for (const char* path : {"/empty", "/text"}) {
        auto r = fetch_json(Request{.url = server.origin() + path});
        ASSERT_FALSE(r) << path;
        // rfind with position 0 can match at the very start only, which makes this a prefix test.
        EXPECT_EQ(r.error().message.rfind("json: ", 0), 0u) << r.error().message;
    }
    auto too_large = fetch_json(Request{.url = server.origin() + "/large"});
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().message, "response body is larger than 10485760 bytes");

    // The limit is inclusive (the same counting serves fetch_json's 10 MiB).
    auto exact = fetch(Request{.url = server.origin() + "/hundred"}, 100);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->body.size(), 100u);
    // The same 100-byte body with a limit one lower: 100 passes at 100 and fails at 99, with an
    // error instead of a shortened body.
    auto over = fetch(Request{.url = server.origin() + "/hundred"}, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "response body is larger than 99 bytes");
}

TEST(HttpRequests, AServerThatNeverAnswersTimesOut) {
    Server server;
    server.page("/hang", "{}", "application/json");
    server.hold("/hang");
    Request request{.url = server.origin() + "/hang", .timeout = 300ms};
    const auto start = std::chrono::steady_clock::now();
    auto result = fetch_json(request);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Released ahead of the assertions, because a failed ASSERT leaves the test at once and the
    // answer would still be held.
    server.release("/hang");
    ASSERT_FALSE(result);
    // Without its first letter the word matches both "Timeout" and "timeout".
    EXPECT_NE(result.error().message.find("imeout"), std::string::npos) << result.error().message;
    // Ten times the 300 ms asked for, which leaves room for a slow machine yet still catches a
    // timeout that is ignored.
    EXPECT_LT(waited, 3s);
}

TEST(HttpRequests, RedirectsKeepTheCookieAndCredentialOnTheirHost) {
    Server origin;
    Server other;
    for (Server* s : {&origin, &other}) s->page("/target", "{}", "application/json");
    // The target differs from the origin in both host name and port, though it is the same
    // machine. Being allowed to receive secrets as a loopback address is not enough: they stay
    // with the host they were first sent to.
    origin.on("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + std::to_string(other.port()) + "/target");
    });
    origin.on("/here", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/target");
    });

    auto away = json_request(Method::Get, origin.origin(), "/away", session);
    ASSERT_TRUE(away);
    ASSERT_TRUE(fetch_json(*away));
    auto at_other = other.last("/target");
    ASSERT_TRUE(at_other);
    EXPECT_FALSE(at_other->has_header("Cookie"));
    EXPECT_FALSE(at_other->has_header("Authorization"));
    // The user agent is no secret and follows the redirect, so the client drops chosen headers
    // rather than the whole set.
    EXPECT_EQ(at_other->header("User-Agent"), "QuorvexTest/1");

    auto here = json_request(Method::Get, origin.origin(), "/here", session);
    ASSERT_TRUE(here);
    ASSERT_TRUE(fetch_json(*here));
    auto at_origin = origin.last("/target");
    ASSERT_TRUE(at_origin);
    EXPECT_EQ(at_origin->header("Cookie"), "sid=secret-cookie");
    EXPECT_EQ(at_origin->header("Authorization"), "Basic dXNlcjpwYTU1");
}

TEST(HttpRequests, APostFollowsRedirectsOnlyWithinItsOrigin) {
    Server origin;
    Server other;
    // Accepts any path, so that a redirect followed here by mistake is counted in hits() whatever
    // path it asks for.
    other.on(".*", [](const httplib::Request&, httplib::Response&) {});
    const std::string same = origin.origin() + "/target";
    // This address and the next two each differ from the origin in one part: the port, the host
    // name, then the scheme. A comparison that skips one of them lets its case through.
    const std::string other_origin = "http://127.0.0.1:" + std::to_string(other.port()) + "/target";
    const std::string other_name = "http://localhost:" + std::to_string(origin.port()) + "/target";
    const std::string other_scheme = "https://127.0.0.1:" + std::to_string(origin.port()) + "/target";
    // Maps a path to the status and Location it answers with. "/twice" goes through "/keep" to
    // "/target", two hops that both keep the POST; "/loop" points at itself and never ends.
    const std::map<std::string, std::pair<int, std::string>> redirects{
        {"/keep", {307, "/target"}},        {"/permanent", {308, same}},       {"/found", {302, "/target"}},
        {"/see-other", {303, "/target"}},   {"/away", {307, other_origin}},    {"/by-name", {308, other_name}},
        {"/scheme", {307, other_scheme}},   {"/loop", {307, "/loop"}},         {"/twice", {307, "/keep"}},
    };
    // The pattern also matches "/target", which is not in the table, and at() throws for a missing
    // key. The test therefore depends on the handler registered for "/target" below being the one
    // that answers it.
    origin.on(R"(/(\w[\w-]*))", [&](const httplib::Request& req, httplib::Response& res) {
        const auto& [status, location] = redirects.at(req.path);
        res.status = status;
        res.set_header("Location", location);
        res.set_content("redirect body", "text/plain");
    });
    // The answer depends on the method, so the status alone tells how the client arrived: 200 with
    // "final" for a POST, 204 with no body otherwise.
    origin.on("/target", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") res.set_content("final", "text/plain");
        else res.status = 204;
    });

    struct Case {
        std::string path;
        std::uint16_t status;
        std::string method_at_target;  // empty: the target saw nothing
    };
    // 307 and 308 repeat the POST with its body, while 302 and 303 turn it into a GET without one.
    // A redirect that leaves the origin is no error: the caller gets the 307 or 308 itself as the
    // answer.
    for (const Case& c : std::vector<Case>{{"/keep", 200, "POST"},
                                           {"/permanent", 200, "POST"},
                                           {"/twice", 200, "POST"},
                                           {"/found", 204, "GET"},
                                           {"/see-other", 204, "GET"},
                                           {"/away", 307, ""},
                                           {"/by-name", 308, ""},
                                           {"/scheme", 307, ""}}) {
        Request request{.method = Method::Post, .url = origin.origin() + c.path,
                        .headers = {{"Content-Type", "application/json"}, {"QVKey", "signature"}},
                        .body = R"({"record":1})"};
        auto answer = fetch(request, 1024);
        ASSERT_TRUE(answer) << c.path << ": " << answer.error().message;
        EXPECT_EQ(answer->status, c.status) << c.path;
        auto seen = origin.last("/target");
        if (c.method_at_target.empty()) {
            EXPECT_FALSE(seen) << c.path;
            EXPECT_TRUE(answer->body.empty()) << c.path << ": a redirect's own body is not the answer";
            continue;
        }
        ASSERT_TRUE(seen) << c.path;
        EXPECT_EQ(seen->method, c.method_at_target) << c.path;
        // The request's own header survives even where the POST became a GET and lost its body.
        EXPECT_EQ(seen->header("QVKey"), "signature") << c.path;
        EXPECT_EQ(seen->body, c.method_at_target == "POST" ? R"({"record":1})" : "") << c.path;
        EXPECT_EQ(answer->body, c.method_at_target == "POST" ? "final" : "") << c.path;
        // Clears the record so that the next case cannot pass on this one's request. The cases
        // that skip this line left nothing at "/target" to clear.
        origin.forget();
    }
    // Catches a followed "/away" only. "/by-name" and "/scheme" point back at the origin's port,
    // so for them the check that "/target" saw nothing does the work.
    EXPECT_EQ(other.hits(), 0);

    // Staying within the origin does not make a chain endless: the client gives up and reports an
    // error, not the last 307.
    auto endless = send(Request{.method = Method::Post, .url = origin.origin() + "/loop", .body = "{}"});
    ASSERT_FALSE(endless);
    EXPECT_NE(endless.error().message.find("redirects"), std::string::npos) << endless.error().message;
}

TEST(HttpRequests, SecretsNeverReachErrorTexts) {
    Session bad = session;
    // A line break in a value would start a header of its own. json_request refuses it before
    // anything is sent, and the message names the header without quoting its value.
    bad.cookie = "sid=secret-cookie\r\nX-Injected: 1";
    auto refused = json_request(Method::Get, "http://127.0.0.1:9", "/x", bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid HTTP header value for Cookie");

    // Nothing listens on the discard port of the loopback address.
    auto request = json_request(Method::Get, "http://127.0.0.1:9", "/x", session);
    ASSERT_TRUE(request);
    auto failed = send(*request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.find("secret-cookie"), std::string::npos);
    EXPECT_EQ(failed.error().message.find("pa55"), std::string::npos);
    // The encoded form is searched for too, since Base64 decodes straight back to the credential.
    EXPECT_EQ(failed.error().message.find("dXNlcjpwYTU1"), std::string::npos);
}

TEST(HttpRequests, CallsRunOnThePoolAndArePolled) {
    Server server;
    server.on("/v", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("[1,2]", "application/json");
    });
    // The address is copied into the lambda because it runs on another thread.
    auto task = spawn_io([url = server.origin()] { return fetch_json(Request{.url = url + "/v"}); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Two layers: the optional tells whether the task has finished, the Result inside it whether
    // the call succeeded.
    std::optional<qv_config::Result<qv_config::json::Value>> result;
    while (!result && std::chrono::steady_clock::now() < deadline) {
        result = task.poll();
        if (!result) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->as_array().size(), 2u);
    // A result is handed out once; polling again after that gives nothing.
    EXPECT_FALSE(task.poll());
}

// A call on a thread of its own is answered while every worker of the pool is held by a download
// that a server keeps waiting: it does not queue behind them.
TEST(HttpRequests, ACallOnItsOwnThreadDoesNotWaitForThePool) {
    Server server;
    server.page("/held", "late", "text/plain");
    server.hold("/held");
    server.page("/page", "<p>page</p>");
    // More downloads than the pool has workers, so that each one is held.
    std::vector<Task<qv_config::Result<std::uint16_t>>> downloads;
    for (int i = 0; i < 4; ++i) {
        downloads.push_back(spawn_io([url = server.origin()] { return send(Request{.url = url + "/held"}); }));
    }
    // Waits for two of the four, because downloads beyond the number of workers stay queued and do
    // not reach the server while the first ones are held.
    ASSERT_TRUE(server.wait_held(2, 10s)) << "the downloads did not start";

    auto own = spawn_own([url = server.origin()] { return send(Request{.url = url + "/page"}); });
    // Kept in a variable so that the downloads are released before the assertion can end the test.
    // If the call did queue behind them, this wait runs out after 10 s and answered is false.
    const bool answered = own.wait_for(10s);
    server.release("/held");
    ASSERT_TRUE(answered) << "the call waited for the pool";
    auto result = own.poll();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, 200);
    // The queued downloads start only once the held ones are released, so they are waited for
    // here, while the server they call still exists.
    for (auto& download : downloads) EXPECT_TRUE(download.wait_for(30s));
}

} // namespace
