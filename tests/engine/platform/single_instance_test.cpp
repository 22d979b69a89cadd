#include "engine/platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "test_env.hpp"

namespace {

using engine::platform::claim_instance;
using engine::platform::decode_instance_message;
using engine::platform::encode_instance_message;
using engine::platform::InstanceClaim;
using engine::platform::InstanceServer;
using engine::platform::send_to_instance;

struct Received {
    std::vector<std::string> args;
    std::string working_dir;
};

std::vector<Received> poll_until(InstanceServer& server, std::size_t count) {
    std::vector<Received> received;
    for (int i = 0; i < 200 && received.size() < count; ++i) {
        server.poll([&](const std::vector<std::string>& args, const std::string& dir) {
            received.push_back({args, dir});
        });
        if (received.size() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return received;
}

TEST(InstanceMessage, AnyPathAndLinkComeThroughWhole) {
    const struct {
        std::string dir;
        std::vector<std::string> args;
    } cases[] = {
        {"/home/p", {"/opt/quorvex", "quorvex://game/5"}},
        {"/home/p/a|b", {"/opt/quorvex", "quorvex://page/a|b", "x"}},
        {"/home/p", {}},
        {"", {"", "12:34", "\x1e" "5:hello"}},
        {"/d/ünï code\n", {"/q", std::string(70000, 'l')}},
    };
    for (const auto& c : cases) {
        auto message = decode_instance_message(encode_instance_message(c.dir, c.args));
        ASSERT_TRUE(message) << c.dir;
        EXPECT_EQ(message->working_dir, c.dir);
        EXPECT_EQ(message->args, c.args);
    }
    EXPECT_EQ(encode_instance_message("/h|p", std::vector<std::string>{"q", "l"}), "\x1e" "4:/h|p1:q1:l");
}

TEST(InstanceMessage, MalformedTextsGiveNothing) {
    for (std::string_view text : {"\x1e", "\x1e" "6:/home", "\x1e" "2:/h1", "\x1e" "x:/h", "\x1e" ":/h",
                                  "\x1e" "2:/h" "9999999999:a", "\x1e" "-1:", "\x1e" "02:/h"}) {
        EXPECT_FALSE(decode_instance_message(text)) << text;
    }
}

TEST(InstanceMessage, ReadsTheBarJoinedFormOfEarlierVersions) {
    auto message = decode_instance_message("/home/p|/opt/quorvex|quorvex://game/5|x");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->working_dir, "/home/p");
    EXPECT_EQ(message->args, (std::vector<std::string>{"/opt/quorvex", "quorvex://game/5", "x"}));
    auto only_dir = decode_instance_message("/home/p");
    ASSERT_TRUE(only_dir);
    EXPECT_TRUE(only_dir->args.empty());
}

TEST(ClaimInstance, FirstListensLaterOnesHandOver) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "unused");
    ASSERT_EQ(first.role, InstanceClaim::Role::Primary) << first.note;
    ASSERT_TRUE(first.server);

    struct stat info{};
    ASSERT_EQ(::stat(first.server->path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The lock is per open file, so a second claim from this process behaves as another process.
    // Each launch waits until the first has taken its message.
    InstanceClaim second, third;
    std::thread launches([&] {
        second = claim_instance(
            dir.path(), "test.app",
            encode_instance_message("/wo|rk", std::vector<std::string>{"/opt/q", "quorvex://game/5"}));
        third = claim_instance(dir.path(), "test.app", "/w2|/opt/q");
    });
    auto received = poll_until(*first.server, 2);
    launches.join();
    EXPECT_EQ(second.role, InstanceClaim::Role::HandedOver) << second.note;
    EXPECT_EQ(third.role, InstanceClaim::Role::HandedOver) << third.note;
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].working_dir, "/wo|rk");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"/opt/q", "quorvex://game/5"}));
    EXPECT_EQ(received[1].working_dir, "/w2");
    EXPECT_EQ(received[1].args, (std::vector<std::string>{"/opt/q"}));
}

TEST(ClaimInstance, LockHeldButNobodyAnsweringRunsAlone) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "");
    ASSERT_TRUE(first.server);
    std::filesystem::remove(first.server->path());
    auto second = claim_instance(dir.path(), "test.app", "x", std::chrono::milliseconds(200));
    EXPECT_EQ(second.role, InstanceClaim::Role::Alone);
    EXPECT_FALSE(second.server);
}

TEST(ClaimInstance, AFloodOfLaunchesAllHandOverWhileTheFirstIsBusy) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "");
    ASSERT_TRUE(first.server);
    // The first instance sits in a long frame and takes nobody until all have asked.
    constexpr int launches = 40;
    std::vector<InstanceClaim> claims(launches);
    std::vector<std::thread> threads;
    for (int i = 0; i < launches; ++i) {
        threads.emplace_back([&, i] {
            claims[i] = claim_instance(dir.path(), "test.app",
                                       encode_instance_message("/w", std::vector<std::string>{"q", std::to_string(i)}),
                                       std::chrono::milliseconds(500));
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < launches; ++i) {
        EXPECT_EQ(claims[i].role, InstanceClaim::Role::HandedOver) << i << ": " << claims[i].note;
    }
    EXPECT_EQ(poll_until(*first.server, launches).size(), std::size_t(launches));
}

TEST(ClaimInstance, ALaunchWaitsForAFirstThatIsNotListeningYet) {
    TempDir dir;
    // The first launch has taken the lock and is about to listen.
    const auto lock_path = dir.path() / "test.app-sim.lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    InstanceClaim second;
    std::thread launch([&] { second = claim_instance(dir.path(), "test.app", "/w|q|quorvex://game/1"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto server = InstanceServer::bind(dir.path() / "test.app-sic.sock", ::geteuid());
    ASSERT_TRUE(server) << server.error().message;
    server->hold_lock(lock);
    auto received = poll_until(*server, 1);
    launch.join();
    EXPECT_EQ(second.role, InstanceClaim::Role::HandedOver) << second.note;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"q", "quorvex://game/1"}));
}

// The first instance ends, giving up its lock and socket, with a launch's message still unread:
// that launch is not lost but runs as the first instance itself, and serves the next ones.
TEST(ClaimInstance, ALaunchDroppedByAnEndingInstanceBecomesTheFirst) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "");
    ASSERT_TRUE(first.server);
    InstanceClaim second;
    std::thread launch([&] { second = claim_instance(dir.path(), "test.app", "/w|q|quorvex://game/2"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.server.reset();
    launch.join();
    ASSERT_EQ(second.role, InstanceClaim::Role::Primary) << second.note;
    ASSERT_TRUE(second.server);
    InstanceClaim third;
    std::thread next([&] { third = claim_instance(dir.path(), "test.app", "/w|q|quorvex://game/3"); });
    auto received = poll_until(*second.server, 1);
    next.join();
    EXPECT_EQ(third.role, InstanceClaim::Role::HandedOver) << third.note;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"q", "quorvex://game/3"}));
}

TEST(ClaimInstance, AStaleSocketOfACrashedInstanceIsReplaced) {
    TempDir dir;
    {
        auto stale = claim_instance(dir.path(), "test.app", "");
        ASSERT_TRUE(stale.server);
    }
    // Leave a socket file behind as a crash would; the lock went with the crashed process.
    auto path = dir.path() / "test.app-sic.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    auto fresh = claim_instance(dir.path(), "test.app", "");
    ASSERT_EQ(fresh.role, InstanceClaim::Role::Primary) << fresh.note;
    ASSERT_TRUE(send_to_instance(path, "/d|q|arg", std::chrono::milliseconds(0)));
    EXPECT_EQ(poll_until(*fresh.server, 1).size(), 1u);
}

TEST(InstanceServer, RefusesPeersOfAnotherUser) {
    TempDir dir;
    // Serving a uid that is not ours makes our own connection the foreign one.
    auto server = InstanceServer::bind(dir.path() / "s.sock", ::geteuid() + 1);
    ASSERT_TRUE(server);
    ASSERT_TRUE(send_to_instance(server->path(), "/d|q|quorvex://game/1", std::chrono::milliseconds(0)));
    EXPECT_TRUE(poll_until(*server, 1).empty());
    EXPECT_EQ(server->refused(), 1u);
}

TEST(InstanceServer, AProcessOfAnotherUserCannotHandOver) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a process as another user";
    }
    TempDir dir;
    auto server = InstanceServer::bind(dir.path() / "s.sock", ::geteuid());
    ASSERT_TRUE(server);
    ::chmod(dir.path().c_str(), 0755);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        ::_exit(send_to_instance(server->path(), "/d|q|quorvex://game/1") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the foreign process got through";
    EXPECT_TRUE(poll_until(*server, 1).empty());
}

TEST(InstanceServer, DropsSilentAndOversizedPeersWithoutBlocking) {
    TempDir dir;
    auto server = InstanceServer::bind(dir.path() / "s.sock", ::geteuid());
    ASSERT_TRUE(server);

    int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, server->path().c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::write(silent, "/d|q|partial", 12), 12);

    auto start = std::chrono::steady_clock::now();
    int calls = 0;
    server->poll([&](const auto&, const auto&) { ++calls; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);

    std::string huge(100 * 1024, 'x');
    std::thread sender([&] { (void)send_to_instance(server->path(), huge); });
    for (int i = 0; i < 100; ++i) {
        server->poll([&](const auto&, const auto&) { ++calls; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sender.join();
    EXPECT_EQ(calls, 0);

    // The silent peer finishes its message late: the halves are joined.
    ASSERT_EQ(::write(silent, "\0", 1), 1);
    auto received = poll_until(*server, 1);
    ::close(silent);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"q", "partial"}));
}

} // namespace
