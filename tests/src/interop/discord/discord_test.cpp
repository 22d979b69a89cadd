/*
 * Runs the presence plugin against a fake peer that listens on a Unix socket in a temporary
 * folder. The peer's thread reads frames and records their opcodes and JSON bodies under a mutex,
 * while the test drives state changes through app frames and compares the record afterwards. One
 * test fixes the exact frame sequence of a normal session; the other goes through a missing, a
 * silent, a closing and a non-reading peer and requires the app to keep changing states. The peer
 * is created before the app, so that its socket exists when the plugin connects.
 */
#include "interop/discord/discord.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/app.hpp"
#include "qv_config/json.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using Clock = std::chrono::steady_clock;

// A stand-in for the chat program: one socket, one client at a time. NeverRead holds its side
// after the handshake, reading nothing, until release(); should the client wait on it, it gives
// way after a minute so that the wait ends and shows.
class FakePeer {
public:
    // Answer replies to the handshake and goes on reading, Silent records frames without a reply,
    // and CloseAfterHandshake replies and then shuts the connection.
    enum class Behaviour { Answer, Silent, CloseAfterHandshake, NeverRead };

    // Listening starts before the thread does, so a client can connect as soon as the constructor
    // returns: the backlog holds it until serve() accepts.
    FakePeer(const fs::path& folder, Behaviour behaviour) : behaviour_(behaviour) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / "discord-ipc-0").string();
        // The path and its terminator must fit in sun_path, which is 108 bytes on Linux; the
        // folder and socket name used here take 37.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this] {
            serve();
            std::lock_guard lock(mutex_);
            // Set on whichever path serve() returned, so that wait_until_served() wakes after a
            // failed read as well as after a planned close.
            served_ = true;
            changed_.notify_all();
        });
    }
    // The order matters. stop_ is set under the mutex so that a waiting NeverRead thread cannot
    // miss the notification, the shutdowns wake a thread blocked in accept() or recv(), and the
    // descriptors are closed only after the join, when the thread no longer uses them.
    ~FakePeer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        if (client_ >= 0) ::close(client_);
    }

    std::vector<qv_config::json::Value> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<std::uint32_t> opcodes() {
        std::lock_guard lock(mutex_);
        return opcodes_;
    }
    // Waits until `count` frames came in; false when they did not within half a minute.
    bool wait_for_frames(std::size_t count) {
        std::unique_lock lock(mutex_);
        // opcodes_ and frames_ grow together under one lock, so this count holds for both.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return opcodes_.size() >= count; });
    }
    // Waits until the peer has let its client go; false when it did not within half a minute.
    bool wait_until_served() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return served_; });
    }
    // Lets a NeverRead peer read again; false when it had already given way to a waiting client.
    bool release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
        return !gave_way_;
    }
    // Connections made after the first one was accepted, taken and closed without an answer.
    std::size_t later_connections() {
        std::size_t count = 0;
        pollfd p{listener_, POLLIN, 0};
        // serve() accepts a single client, so later ones stay in the backlog. The zero timeout
        // ends the loop as soon as the backlog is empty.
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) break;
            ::close(fd);
            ++count;
        }
        return count;
    }

private:
    // A stream socket may deliver a frame in pieces, so this reads on until count bytes are there,
    // and gives false on an error or a closed connection. A count of 0 succeeds at once, so an
    // empty body still counts as a frame.
    bool read_exactly(char* into, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(client_, into + got, count - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Each round reads one frame: an 8-byte header with the opcode and the body length in the
    // machine's byte order, then the JSON body. The first frame is taken as the handshake, and
    // only that one is ever answered.
    void serve() {
        client_ = ::accept(listener_, nullptr, nullptr);
        if (client_ < 0) return;
        bool greeted = false;
        bool held = false;
        while (!stop_) {
            // Entered once, after the handshake was answered. The wait ends on release(), on
            // destruction or after a minute, and continue then checks stop_ again before any
            // reading.
            if (greeted && behaviour_ == Behaviour::NeverRead && !held) {
                held = true;
                std::unique_lock lock(mutex_);
                if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return released_ || stop_.load(); }))
                    gave_way_ = true;
                continue;
            }
            std::uint32_t header[2];
            if (!read_exactly(reinterpret_cast<char*>(header), 8)) return;
            std::string body(header[1], '\0');
            if (!read_exactly(body.data(), body.size())) return;
            {
                std::lock_guard lock(mutex_);
                opcodes_.push_back(header[0]);
                // A body that is not JSON is kept as a default Value, so that both vectors stay
                // the same length and an index means the same frame in each.
                frames_.push_back(qv_config::json::parse(body).value_or(qv_config::json::Value()));
            }
            changed_.notify_all();
            if (!greeted) {
                greeted = true;
                if (behaviour_ == Behaviour::Silent) continue;
                const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";
                const std::uint32_t answer[2] = {1, static_cast<std::uint32_t>(ready.size())};
                ::send(client_, answer, 8, MSG_NOSIGNAL);
                ::send(client_, ready.data(), ready.size(), MSG_NOSIGNAL);
                if (behaviour_ == Behaviour::CloseAfterHandshake) {
                    ::shutdown(client_, SHUT_RDWR);
                    return;
                }
            }
        }
    }

    Behaviour behaviour_;
    int listener_ = -1;
    int client_ = -1;
    // Atomic because the loop in serve() reads it without the mutex.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // This flag and the members after it are guarded by mutex_.
    bool released_ = false;
    bool gave_way_ = false;
    bool served_ = false;
    std::vector<qv_config::json::Value> frames_;
    std::vector<std::uint32_t> opcodes_;
};

// Gives each test a folder of its own for the socket, so that the tests do not meet a chat program
// that really runs on the machine.
class Presence : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/qv_discord_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Leaves the first update to the caller, which may want to time it.
    engine::App make_app() {
        engine::App app;
        quorvex::game::state::add_states(app);
        qv_config::game_config::GameSettings drill;
        drill.meta.name = "Gridshot";
        app.insert_resource(std::move(drill));
        app.insert_resource(qv_config::user_score::UserScore{});
        app.insert_resource(quorvex::interop::discord::DiscordSettings{.folder = folder_});
        app.add_plugins(quorvex::interop::discord::DiscordRpcPlugin{});
        return app;
    }
    static void go(engine::App& app, AppState state) {
        app.world().resource_mut<engine::NextState<AppState>>().set(state);
        app.update();
    }
    // Runs frames that change the state every time; how many of them entered the state asked for.
    static constexpr int frames_run = 50;
    static int frames_entered(engine::App& app) {
        int entered = 0;
        for (int i = 0; i < frames_run; ++i) {
            // Alternating makes each frame a change of state. The number of frames is even, so a
            // repeated call starts from the drill state and its first frame is a change too.
            const AppState asked = i % 2 == 0 ? AppState::Webview : AppState::InGame(false, false);
            go(app, asked);
            if (app.world().resource<engine::State<AppState>>().get() == asked) ++entered;
        }
        return entered;
    }

    fs::path folder_;
};

// Seven frames are expected: the handshake, two activities for the site view, three for the drill
// and the closing frame on exit. Settings sends none, while pausing the drill sends its unchanged
// activity again.
TEST_F(Presence, HandshakeThenOneActivityPerStateChange) {
    FakePeer peer(folder_, FakePeer::Behaviour::Answer);
    auto app = make_app();
    app.update();
    ASSERT_TRUE(app.world().contains_resource<quorvex::interop::discord::DiscordRpc>());
    go(app, AppState::Webview);
    go(app, AppState::Settings);  // the site's activity stays
    go(app, AppState::Webview);
    // The best score is read when an activity is built, so the two drill activities that follow
    // show 1234.5 and the one after the next change shows 1234, without a fraction.
    app.world().resource_mut<qv_config::user_score::UserScore>().best = 1234.5;
    go(app, AppState::InGame(false, false));
    go(app, AppState::InGame(true, false));
    app.world().resource_mut<qv_config::user_score::UserScore>().best = 1234.0;
    go(app, AppState::InGame(false, false));
    app.world().send_event(engine::AppExit{0});
    app.update();

    // The frames are recorded on the peer's thread, so the test has to poll. The assertion on the
    // size then stops it before a short vector is indexed.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (peer.opcodes().size() < 7 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto frames = peer.frames();
    const auto opcodes = peer.opcodes();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(opcodes, (std::vector<std::uint32_t>{0, 1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(frames[0]["v"], qv_config::json::Value(1));
    EXPECT_EQ(frames[0]["client_id"], qv_config::json::Value("1184296316317204520"));
    struct Shown {
        std::string details;
        std::optional<std::string> state;
    };
    const std::vector<Shown> expected = {{"Browsing", std::nullopt},
                                         {"Browsing", std::nullopt},
                                         {"Gridshot", "Current HS: 1234.5"},
                                         {"Gridshot", "Current HS: 1234.5"},
                                         {"Gridshot", "Current HS: 1234"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Frame 0 is the handshake, so activity i is in frame i + 1.
        const auto& frame = frames[i + 1];
        EXPECT_EQ(frame["cmd"], qv_config::json::Value("SET_ACTIVITY"));
        const auto& activity = frame["args"]["activity"];
        EXPECT_EQ(frame["args"]["pid"], qv_config::json::Value(static_cast<std::uint64_t>(::getpid())));
        EXPECT_EQ(activity["details"], qv_config::json::Value(expected[i].details)) << i;
        if (expected[i].state) {
            EXPECT_EQ(activity["state"], qv_config::json::Value(*expected[i].state)) << i;
        } else {
            EXPECT_EQ(activity.find("state"), nullptr) << i;
        }
        EXPECT_EQ(qv_config::json::dump(activity["assets"]),
                  R"({"large_image":"logo","large_text":"Quorvex","small_text":"Quorvex"})");
    }
}

TEST_F(Presence, WithoutAWorkingPeerTheGameRunsAsUsual) {
    {
        auto app = make_app();
        app.update();
        EXPECT_FALSE(app.world().contains_resource<quorvex::interop::discord::DiscordRpc>()) << "no peer";
        EXPECT_EQ(frames_entered(app), frames_run);
    }
    {
        FakePeer peer(folder_, FakePeer::Behaviour::Silent);
        auto app = make_app();
        const auto start = Clock::now();
        app.update();
        // The client waits at most 500 ms for the answer; far below this bound on any machine.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the handshake wait is bounded";
        EXPECT_FALSE(app.world().contains_resource<quorvex::interop::discord::DiscordRpc>()) << "silent peer";
        ASSERT_TRUE(peer.wait_for_frames(1)) << "the handshake came in";
        EXPECT_EQ(frames_entered(app), frames_run);
        EXPECT_EQ(peer.later_connections(), 0u) << "no frame waits on a silent peer again";
    }
    // Closing a Unix socket leaves its file behind, and bind() fails on a path that exists.
    fs::remove(folder_ / "discord-ipc-0");
    {
        FakePeer peer(folder_, FakePeer::Behaviour::CloseAfterHandshake);
        auto app = make_app();
        app.update();
        EXPECT_TRUE(app.world().contains_resource<quorvex::interop::discord::DiscordRpc>());
        // Makes sure that the connection is already closed when the state changes below try to use
        // it.
        ASSERT_TRUE(peer.wait_until_served());
        EXPECT_EQ(frames_entered(app), frames_run) << "a peer that closed";
        EXPECT_EQ(peer.later_connections(), 0u) << "no frame waits on a new handshake";
    }
    fs::remove(folder_ / "discord-ipc-0");
    {
        FakePeer peer(folder_, FakePeer::Behaviour::NeverRead);
        auto app = make_app();
        app.update();
        ASSERT_TRUE(app.world().contains_resource<quorvex::interop::discord::DiscordRpc>());
        // These are 20 * 50 = 1000 state changes with nobody reading; the check after the loop
        // expects the socket to be full by then.
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(frames_entered(app), frames_run) << "a peer that stopped reading";
        }
        // The frames filled the socket: one more send would have to wait, and is refused at once.
        const auto more = app.world().resource_mut<quorvex::interop::discord::DiscordRpc>().client.set_activity("Browsing", "");
        EXPECT_FALSE(more.has_value()) << "the socket took every frame";
        // False would mean that a minute had passed and the peer was reading again, so that the
        // frames might have been waiting for it.
        EXPECT_TRUE(peer.release()) << "every frame returned while the peer read nothing";
    }
}

} // namespace
