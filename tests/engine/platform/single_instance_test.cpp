#include "engine/platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <expected>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/log/backend.hpp"
#include "qv_test/special_files.hpp"
#include "test_env.hpp"

namespace {

using engine::platform::claim_instance;
using engine::platform::decode_instance_message;
using engine::platform::encode_instance_message;
using engine::platform::InstanceClaim;
using engine::platform::InstanceServer;
using engine::platform::max_instance_message_size;
using engine::platform::send_to_instance;
using Clock = std::chrono::steady_clock;

struct Received {
    std::vector<std::string> args;
    std::string working_dir;
};

// Polls as a frame would until `count` hand-overs came in; the time limit is a watchdog, not a measure.
std::vector<Received> poll_until(InstanceServer& server, std::size_t count) {
    std::vector<Received> received;
    for (const auto end = Clock::now() + std::chrono::seconds(30); received.size() < count && Clock::now() < end;) {
        server.poll([&](const std::vector<std::string>& args, const std::string& dir) {
            received.push_back({args, dir});
        });
        if (received.size() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return received;
}

// Whether a launch's connection waits on the listening socket at `path` within `limit`, untaken.
bool connection_waits(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    int listener = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_un address{};
        socklen_t size = sizeof(address);
        int listening = 0;
        socklen_t flag_size = sizeof(listening);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sun_family == AF_UNIX &&
            path == address.sun_path &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_size) == 0 && listening != 0) {
            listener = fd;
        }
    }
    if (listener < 0) return false;
    pollfd wait{listener, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(limit.count())) == 1;
}

// How many launches' connections wait on the listening socket at `path`, not yet taken.
int queued_connections(const std::filesystem::path& path) {
    std::ifstream table("/proc/net/unix");
    int queued = 0;
    // Num RefCount Protocol Flags Type St Inode Path: a connection not yet taken is "connecting".
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name && name == path.string() &&
            state == "02") {
            ++queued;
        }
    }
    return queued;
}

// Counts the descriptors opened for writing on a file that are closed again: each try of a
// launch opens the lock and closes it before it asks the instance.
class Closes {
public:
    explicit Closes(const std::filesystem::path& file)
        : fd_(::inotify_init1(IN_CLOEXEC)), watch_(::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_WRITE)) {}
    ~Closes() { ::close(fd_); }
    bool valid() const { return fd_ >= 0 && watch_ >= 0; }
    // Waits until `count` closes have been seen in all, for at most `limit`.
    bool wait_for(int count, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (seen_ < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return false;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_CLOSE_WRITE) != 0) ++seen_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return true;
    }

private:
    int fd_;
    int watch_;
    int seen_ = 0;
};

// A peer that writes `text` to the instance at `path` as it is, whatever its length, and gives
// back the byte it was answered with (0 when the instance closed without a word).
char write_raw(const std::filesystem::path& path, const std::string& text) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return 0;
    }
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    char answer = 0;
    (void)::recv(fd, &answer, 1, 0);
    ::close(fd);
    return answer;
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

// Another instance runs, so a launch it does not take has failed: it does not run as a second one.
TEST(ClaimInstance, LockHeldButNobodyAnsweringFails) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "");
    ASSERT_TRUE(first.server);
    std::filesystem::remove(first.server->path());
    auto second = claim_instance(dir.path(), "test.app", "x", std::chrono::milliseconds(200));
    EXPECT_EQ(second.role, InstanceClaim::Role::Failed);
    EXPECT_NE(second.note.find("does not answer"), std::string::npos) << second.note;
    EXPECT_FALSE(second.server);
}

// A link too long for the instance is not sent in vain until the launch's patience runs out: the
// launch fails before it connects. One of the longest length still goes through.
TEST(ClaimInstance, ALaunchTooLongToTakeFailsBeforeItIsSent) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "");
    ASSERT_TRUE(first.server);
    const std::size_t link = max_instance_message_size - 14;
    const auto longest = encode_instance_message("/w", std::vector<std::string>{"q", std::string(link, 'l')});
    ASSERT_EQ(longest.size(), max_instance_message_size);

    auto too_long = claim_instance(dir.path(), "test.app",
                                   encode_instance_message("/w", std::vector<std::string>{"q", std::string(link + 1, 'l')}),
                                   std::chrono::seconds(30));
    EXPECT_EQ(too_long.role, InstanceClaim::Role::Failed);
    EXPECT_NE(too_long.note.find("65537 bytes, more than the 65536"), std::string::npos) << too_long.note;
    EXPECT_FALSE(connection_waits(first.server->path(), std::chrono::milliseconds(0))) << "it was sent";

    InstanceClaim fits;
    std::thread launch([&] { fits = claim_instance(dir.path(), "test.app", longest); });
    auto received = poll_until(*first.server, 1);
    launch.join();
    EXPECT_EQ(fits.role, InstanceClaim::Role::HandedOver) << fits.note;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args.back().size(), link);
}

TEST(ClaimInstance, AFloodOfLaunchesAllHandOverWhileTheFirstIsBusy) {
    TempDir dir;
    auto first = claim_instance(dir.path(), "test.app", "");
    ASSERT_TRUE(first.server);
    // The first instance sits in a long frame and takes nobody until all have asked; each launch
    // is handed over once it is taken.
    constexpr int launches = 40;
    std::vector<InstanceClaim> claims(launches);
    std::vector<std::thread> threads;
    for (int i = 0; i < launches; ++i) {
        threads.emplace_back([&, i] {
            claims[i] = claim_instance(dir.path(), "test.app",
                                       encode_instance_message("/w", std::vector<std::string>{"q", std::to_string(i)}),
                                       std::chrono::seconds(60));
        });
    }
    // A watchdog, not a measure.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (queued_connections(first.server->path()) < launches && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(queued_connections(first.server->path()), launches);
    EXPECT_EQ(poll_until(*first.server, launches).size(), std::size_t(launches));
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < launches; ++i) {
        EXPECT_EQ(claims[i].role, InstanceClaim::Role::HandedOver) << i << ": " << claims[i].note;
    }
}

// The first instance is stopped (SIGSTOP): it holds its lock and its socket takes the connection,
// but nothing reads it. The launch is not taken, so it says so on standard error and fails; its
// link is not lost, and the instance takes it once it goes on.
TEST(ClaimInstance, ALaunchToAStoppedInstanceFailsAloudAndIsTakenWhenItGoesOn) {
    TempDir dir;
    int ready[2], taken[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        auto claim = claim_instance(dir.path(), "test.app", "");
        if (!claim.server) ::_exit(3);
        (void)::write(ready[1], "r", 1);
        for (int i = 0; i < 60'000; ++i) {
            bool got = false;
            claim.server->poll([&](const std::vector<std::string>& args, const std::string&) {
                const std::string text = args.size() >= 2 ? args[1] : "";
                (void)::write(taken[1], text.data(), text.size());
                got = true;
            });
            if (got) ::_exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::_exit(4);
    }
    ASSERT_GT(first, 0);
    // Whatever fails below, the first is not left stopped.
    struct Reaped {
        pid_t pid;
        ~Reaped() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } reaped{first};
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the first instance did not claim";
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    int stopped = 0;
    ASSERT_EQ(::waitpid(first, &stopped, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(stopped));

    // The launch as the program makes it, with its own command line as its arguments.
    const auto err = dir.path() / "launch.err";
    const pid_t launch = ::fork();
    if (launch == 0) {
        const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(3);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        ::setenv("NO_COLOR", "1", 1);
        engine::platform::prepare("test.app");
        engine::platform::listen([](const auto&, const auto&) {});
        ::_exit(0);
    }
    ASSERT_GT(launch, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(launch, &status, 0), launch);
    std::ifstream read_err(err);
    const std::string said((std::istreambuf_iterator<char>(read_err)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("This launch could not be handed over to the running instance: it did not take the launch "
                        "within 5 s; it may still take it when it goes on"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    ASSERT_EQ(::kill(first, SIGCONT), 0);
    int first_status = 0;
    ASSERT_EQ(::waitpid(first, &first_status, 0), first);
    reaped.pid = 0;
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << "the launch was not taken";
    ::close(taken[1]);
    std::string link;
    for (char c; ::read(taken[0], &c, 1) == 1;) link.push_back(c);
    std::ifstream cmdline("/proc/self/cmdline");
    std::string own;
    std::getline(cmdline, own, '\0');
    std::getline(cmdline, own, '\0');
    EXPECT_EQ(link, own);
    for (int fd : {ready[0], ready[1], taken[0]}) ::close(fd);
}

TEST(ClaimInstance, ALaunchWaitsForAFirstThatIsNotListeningYet) {
    TempDir dir;
    // The first launch has taken the lock and is about to listen.
    const auto lock_path = dir.path() / "test.app-sim.lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    Closes closes(lock_path);
    ASSERT_TRUE(closes.valid());
    InstanceClaim second;
    std::thread launch([&] { second = claim_instance(dir.path(), "test.app", "/w|q|quorvex://game/1"); });
    // The launch's second try: its first found nobody to ask.
    const bool tried = closes.wait_for(2, std::chrono::seconds(4));
    auto server = InstanceServer::bind(dir.path() / "test.app-sic.sock", ::geteuid());
    ASSERT_TRUE(server) << server.error().message;
    server->hold_lock(lock);
    auto received = poll_until(*server, 1);
    launch.join();
    EXPECT_TRUE(tried) << "the launch did not try again";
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
    // A watchdog, not a measure: the launch asks at once.
    const bool asked = connection_waits(first.server->path(), std::chrono::seconds(10));
    first.server.reset();
    launch.join();
    EXPECT_TRUE(asked) << "the launch never asked the first instance";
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

// What stands at the lock's name is looked at before it is opened, as the player's files are:
// something that is no file there is no lock, the launch runs without hand-over and says why, and
// whoever waits on a FIFO there goes on waiting.
TEST(ClaimInstance, WhatIsNoFileAtTheLocksNameIsLeftAlone) {
    for (const auto& c : qv_test::special_files) {
        if (c.kind == qv_test::SpecialFile::Oversized) continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto lock_path = dir.path() / "test.app-sim.lock";
        ASSERT_TRUE(qv_test::make_special_file(c.kind, lock_path));
        std::optional<qv_test::FifoPeer> writer;
        if (c.kind == qv_test::SpecialFile::Fifo) {
            writer.emplace(lock_path, qv_test::FifoPeer::End::Writer);
            ASSERT_TRUE(writer->waiting());
        }
        auto claim = claim_instance(dir.path(), "test.app", "", std::chrono::milliseconds(200));
        EXPECT_EQ(claim.role, InstanceClaim::Role::Alone);
        EXPECT_NE(claim.note.find(lock_path.string()), std::string::npos) << claim.note;
        EXPECT_NE(claim.note.find("is not a file"), std::string::npos) << claim.note;
        if (writer) {
            EXPECT_TRUE(writer->untouched()) << "the waiting writer was released";
        }
    }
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
    std::expected<void, engine::platform::Error> sent;
    std::thread launch([&] { sent = send_to_instance(path, "/d|q|arg"); });
    EXPECT_EQ(poll_until(*fresh.server, 1).size(), 1u);
    launch.join();
    EXPECT_TRUE(sent) << sent.error().message;
}

TEST(InstanceServer, RefusesPeersOfAnotherUser) {
    TempDir dir;
    // Serving a uid that is not ours makes our own connection the foreign one.
    auto server = InstanceServer::bind(dir.path() / "s.sock", ::geteuid() + 1);
    ASSERT_TRUE(server);
    std::expected<void, engine::platform::Error> sent;
    std::thread launch([&] { sent = send_to_instance(server->path(), "/d|q|quorvex://game/1"); });
    int calls = 0;
    // A watchdog, not a measure.
    for (const auto end = Clock::now() + std::chrono::seconds(30); server->refused() == 0 && Clock::now() < end;) {
        server->poll([&](const auto&, const auto&) { ++calls; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    launch.join();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(sent) << "a refused launch counted as taken";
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
    // Whatever the process sent waits before it ended: one frame takes it.
    int calls = 0;
    server->poll([&](const auto&, const auto&) { ++calls; });
    EXPECT_EQ(calls, 0);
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

    // The silent peer holds the rest of its message until the poll has returned, or until a
    // watchdog (not a measure) gives up on it: a poll that waits on the peer returns only then.
    int calls = 0;
    std::promise<void> polled;
    std::thread frame([&] {
        server->poll([&](const auto&, const auto&) { ++calls; });
        polled.set_value();
    });
    const bool returned = polled.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) {
        EXPECT_EQ(::write(silent, "\0", 1), 1);
    }
    frame.join();
    ASSERT_TRUE(returned) << "the poll waited on a silent peer";
    EXPECT_EQ(calls, 0);

    // Longer than any instance takes: the sender waits on the instance as long as it sends.
    char answer = 0;
    std::thread sender([&] { answer = write_raw(server->path(), std::string(100 * 1024, 'x')); });
    ASSERT_TRUE(connection_waits(server->path(), std::chrono::seconds(10)));
    for (int i = 0; i < 2000 && answer == 0; ++i) {
        server->poll([&](const auto&, const auto&) { ++calls; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sender.join();
    EXPECT_EQ(answer, '\x15') << "not turned away";
    EXPECT_EQ(calls, 0);

    // The silent peer finishes its message late: the halves are joined.
    ASSERT_EQ(::write(silent, "\0", 1), 1);
    auto received = poll_until(*server, 1);
    ::close(silent);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"q", "partial"}));
}

// A launch the instance drops hears so and gives up; the instance's log has one line for it,
// however often it tries, and one for each other launch.
TEST(InstanceServer, TurnsAwayWhatItDropsWithOneLogLinePerLaunch) {
    TempDir dir;
    auto server = InstanceServer::bind(dir.path() / "s.sock", ::geteuid());
    ASSERT_TRUE(server);
    // Installed for the rest of the process: the stream outlives the test.
    static std::ostringstream log;
    engine::log::install(engine::log::LogSettings{.layers = {std::make_shared<spdlog::sinks::ostream_sink_mt>(log)}});
    // Earlier records reach the stream as well.
    std::size_t before = 0;
    auto lines = [&] {
        engine::log::flush();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.str().find("Dropped the hand-over", at)) != std::string::npos; ++at) ++count;
        return count - before;
    };
    before = lines();
    auto serve_until = [&](const bool& done) {
        for (int i = 0; i < 2000 && !done; ++i) {
            server->poll([](const auto&, const auto&) { ADD_FAILURE() << "a dropped hand-over was taken"; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // One launch of an earlier version sends its over-long text three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool done = false;
        char answer = 0;
        std::thread launch([&] {
            answer = write_raw(server->path(), std::string(max_instance_message_size + 1, 'x'));
            done = true;
        });
        serve_until(done);
        launch.join();
        EXPECT_EQ(answer, '\x15') << attempt;
    }
    EXPECT_EQ(lines(), 1u) << log.str();
    EXPECT_NE(log.str().find("longer than 65536 bytes"), std::string::npos) << log.str();

    // Another launch, with a text that does not read: refused, not counted as handed over.
    bool done = false;
    int status = -1;
    std::thread other([&] {
        const pid_t child = ::fork();
        if (child == 0) {
            auto sent = send_to_instance(server->path(), "\x1e" "9:/w");
            ::_exit(!sent && sent.error().code == std::errc::operation_canceled ? 0 : 1);
        }
        ::waitpid(child, &status, 0);
        done = true;
    });
    serve_until(done);
    other.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the launch did not hear it was turned away";
    EXPECT_EQ(lines(), 2u) << log.str();
    engine::log::install(engine::log::LogSettings{});
}

} // namespace
