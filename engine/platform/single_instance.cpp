/*
 * Lets one running instance per identifier receive the launches that follow it. A launch tries a
 * file lock: the holder binds a Unix socket and reads messages from it in poll, and the others
 * send their working directory and arguments there. A message ends with a NUL byte, and closing
 * the connection without an answer tells the sender it was taken. The process-wide functions at
 * the end wrap this in one shared state: prepare must come before register_scheme and listen, and
 * poll_instance must then be called regularly.
 */
#include "engine/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/file/regular_file.hpp"
#include "engine/log/log.hpp"
#include "engine/platform/dirs.hpp"
#include "engine/platform/url_scheme.hpp"

namespace engine::platform {
namespace {

// Counted from the poll that accepted the connection, and applied only to a message that is still
// incomplete.
constexpr auto message_deadline = std::chrono::seconds(2);
// The one byte of answer to a launch whose message is dropped: it gives up instead of trying again.
constexpr char turned_away = '\x15';
// Launches whose drop was logged, so that one trying again is not logged again.
constexpr std::size_t remembered_drops = 16;

std::expected<sockaddr_un, Error> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating NUL must fit too, so a path as long as the field is already too long. With
    // Linux's 108 bytes, 107 characters fit.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::unexpected(Error{std::make_error_code(std::errc::filename_too_long),
                                     "Socket path too long: " + text});
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The kernel records these credentials itself, so the other side cannot choose them. The server
// uses them to check a client, and the client to check the server.
std::optional<ucred> peer(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return credentials;
}

std::optional<uid_t> peer_uid(int fd) {
    auto credentials = peer(fd);
    if (!credentials) return std::nullopt;
    return credentials->uid;
}

// Whether the instance's answer waiting on `fd` says it dropped the message.
bool was_turned_away(int fd) {
    char byte = 0;
    // Does not wait: no answer yet, a closed connection and a failed read all count as not turned
    // away.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 1 && byte == turned_away;
}

Error not_taken_error(std::chrono::milliseconds patience) {
    // Whole seconds are shown as such: 5000 ms reads "5 s", while 1500 ms stays "1500 ms".
    return Error{std::make_error_code(std::errc::timed_out),
                 fmt::format("it did not take the launch within {}; it may still take it when it goes on",
                             patience.count() % 1000 == 0 ? fmt::format("{} s", patience.count() / 1000)
                                                          : fmt::format("{} ms", patience.count()))};
}

Error turned_away_error() {
    return Error{std::make_error_code(std::errc::operation_canceled),
                 "The running instance turned the launch away (its log says why)"};
}

} // namespace

namespace {

// Starts every length-prefixed message; no working directory begins with it.
constexpr char length_prefixed_marker = '\x1e';

void append_field(std::string& text, std::string_view field) {
    text += std::to_string(field.size());
    text += ':';
    text += field;
}

// "<decimal length>:<bytes>" at the front of `text`, taken off it.
std::optional<std::string> take_field(std::string_view& text) {
    const auto colon = text.find(':');
    // One spelling per length (no leading zeros), so a text reads back only as itself.
    if (colon == std::string_view::npos || colon == 0 || colon > 9 || (colon > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (char c : text.substr(0, colon)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    text.remove_prefix(colon + 1);
    // The announced length must be there in full: "5:abc" is refused. The view has lost its prefix
    // by then, so a caller must give up on the text after a failure.
    if (length > text.size()) {
        return std::nullopt;
    }
    std::string field(text.substr(0, length));
    text.remove_prefix(length);
    return field;
}

} // namespace

// The directory "/tmp" with the argument "a|b" becomes the marker followed by "4:/tmp3:a|b".
// Fields must hold no NUL byte, because the receiver cuts the message at the first one.
std::string encode_instance_message(std::string_view working_dir,
                                    std::span<const std::string> args) {
    std::string text(1, length_prefixed_marker);
    append_field(text, working_dir);
    for (const auto& arg : args) {
        append_field(text, arg);
    }
    return text;
}

std::optional<InstanceMessage> decode_instance_message(std::string_view text) {
    InstanceMessage message;
    if (text.starts_with(length_prefixed_marker)) {
        text.remove_prefix(1);
        auto dir = take_field(text);
        if (!dir) {
            return std::nullopt;
        }
        message.working_dir = std::move(*dir);
        // Every byte must belong to a field, so trailing rubbish fails the whole message. A
        // directory with nothing after it is valid and gives no arguments.
        while (!text.empty()) {
            auto arg = take_field(text);
            if (!arg) {
                return std::nullopt;
            }
            message.args.push_back(std::move(*arg));
        }
        return message;
    }
    // Earlier versions joined the fields with bars; a bar inside one cannot be told apart there.
    std::size_t start = 0;
    bool first = true;
    while (true) {
        // "/tmp|app|x" gives the directory "/tmp" and the arguments "app" and "x". Text without a
        // bar is a directory alone.
        auto bar = text.find('|', start);
        auto piece = std::string(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (first) {
            message.working_dir = std::move(piece);
            first = false;
        } else {
            message.args.push_back(std::move(piece));
        }
        if (bar == std::string_view::npos) {
            break;
        }
        start = bar + 1;
    }
    return message;
}

// Everything the server owns, kept behind a pointer so that moving the server leaves the
// descriptors and half-read messages where they are.
struct InstanceServer::State {
    struct Pending {
        file::Descriptor fd;
        pid_t pid = 0;
        std::string data;
        std::chrono::steady_clock::time_point deadline;
    };
    file::Descriptor listener;
    file::Descriptor lock;
    std::filesystem::path path;
    uid_t allowed_uid = 0;
    std::vector<Pending> pending;
    std::size_t refused = 0;
    // Process ids, oldest first, held to remembered_drops entries.
    std::vector<pid_t> dropped;

    // Answers the sender on every drop, but logs only the first one for a remembered process. The
    // send neither blocks nor raises SIGPIPE if the sender has gone. The caller must erase the
    // entry afterwards, which closes the connection.
    void drop(const Pending& launch, std::string_view why) {
        (void)::send(launch.fd.get(), &turned_away, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (std::find(dropped.begin(), dropped.end(), launch.pid) != dropped.end()) return;
        QV_LOG_WARN("Dropped the hand-over of a second launch (process {}): {}", launch.pid, why);
        if (dropped.size() == remembered_drops) dropped.erase(dropped.begin());
        dropped.push_back(launch.pid);
    }

    // This body runs before the members are destroyed, so the socket file goes while the lock is
    // still held. Released the other way round, the lock could let a successor bind its socket and
    // then lose it to this unlink. Without a listener there is no file of ours to remove.
    ~State() {
        if (listener) {
            ::unlink(path.c_str());
        }
    }
};

InstanceServer::InstanceServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceServer::InstanceServer(InstanceServer&&) noexcept = default;
InstanceServer& InstanceServer::operator=(InstanceServer&&) noexcept = default;
// Defined here because destroying the pointer needs the complete State.
InstanceServer::~InstanceServer() = default;

// The caller must already hold the instance lock, since whatever lies at the path is removed
// first. The lock itself is given to the server afterwards through hold_lock.
std::expected<InstanceServer, Error> InstanceServer::bind(const std::filesystem::path& socket_path,
                                                          uid_t allowed_uid) {
    auto address = socket_address(socket_path);
    if (!address) {
        return std::unexpected(address.error());
    }
    file::Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(Error::from_errno(errno, "Could not create a socket"));
    }
    // Only the lock holder gets here, so a file at the path is a leftover of a crashed instance.
    ::unlink(socket_path.c_str());
    // The socket must never exist with wider rights, not even between bind and chmod.
    mode_t old_mask = ::umask(0177);
    // With the mask 0177 a socket asked for with 0777 comes out as 0600.
    int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0) {
        return std::unexpected(Error::from_errno(bind_errno, "Could not bind " + socket_path.string()));
    }
    auto state = std::make_unique<State>();
    state->path = socket_path;
    // A flood of launches (a page opening many links) queues whole; the first instance takes
    // them between frames. A short queue turned the overflow into instances of their own.
    if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        // Saved first, as the unlink may overwrite errno.
        int err = errno;
        ::unlink(socket_path.c_str());
        return std::unexpected(Error::from_errno(err, "Could not listen on " + socket_path.string()));
    }
    state->listener = std::move(fd);
    state->allowed_uid = allowed_uid;
    return InstanceServer(std::move(state));
}

// Works without blocking in two passes: it accepts the waiting connections, then reads each one as
// far as its data goes. Unfinished messages stay pending for the next call. The handler runs on
// the calling thread, once per complete message.
void InstanceServer::poll(const InstanceHandler& handler) {
    auto& s = *state_;
    const auto now = std::chrono::steady_clock::now();
    while (true) {
        int client = ::accept4(s.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                QV_LOG_WARN("Single-instance socket stopped accepting: {}", std::strerror(errno));
            }
            // An interrupted call or a client that gave up while queued says nothing about the
            // next connection, so accepting goes on. Other errors, an empty queue among them, end
            // the pass.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        file::Descriptor fd(client);
        auto credentials = peer(client);
        // Unreadable credentials are refused like those of a foreign user. The connection closes
        // as fd goes out of scope, before any of its data is read.
        if (!credentials || credentials->uid != s.allowed_uid) {
            ++s.refused;
            QV_LOG_WARN("Refused a single-instance connection from another user (uid {})",
                        credentials ? static_cast<long>(credentials->uid) : -1L);
            continue;
        }
        s.pending.push_back({std::move(fd), credentials->pid, {}, now + message_deadline});
    }
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        bool done = false;
        std::string failed;
        char buffer[4096];
        while (true) {
            ssize_t n = ::read(it->fd.get(), buffer, sizeof(buffer));
            if (n > 0) {
                it->data.append(buffer, static_cast<std::size_t>(n));
                // The terminator is looked for before the size is judged, so a message of exactly
                // the maximum size, one byte longer with its NUL, still passes.
                if (it->data.find('\0') != std::string::npos) {
                    done = true;
                    break;
                }
                if (it->data.size() > max_instance_message_size) {
                    failed = fmt::format("longer than {} bytes", max_instance_message_size);
                    break;
                }
                continue;
            }
            if (n == 0) {
                done = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                failed = fmt::format("it could not be read: {}", std::strerror(errno));
            }
            break;
        }
        // Judged only after the waiting data was read, so a message that arrived complete during a
        // long gap between two polls is still taken.
        if (!done && failed.empty() && now > it->deadline) {
            failed = fmt::format("it was not complete within {} s", message_deadline.count());
        }
        if (!failed.empty()) {
            s.drop(*it, failed);
            it = s.pending.erase(it);
            continue;
        }
        if (!done) {
            ++it;
            continue;
        }
        auto text = std::string_view(it->data);
        text = text.substr(0, text.find('\0'));
        auto message = decode_instance_message(text);
        if (!message) {
            s.drop(*it, "it is not a hand-over this program reads");
            it = s.pending.erase(it);
            continue;
        }
        // Erasing closes the connection, which is the sender's acknowledgement, so a slow handler
        // does not use up the sender's patience. The decoded message holds its own copies and
        // outlives the entry.
        it = s.pending.erase(it);
        handler(message->args, message->working_dir);
    }
}

// Takes ownership of the descriptor. The lock lasts as long as the server's state, so it must not
// be closed elsewhere.
void InstanceServer::hold_lock(int fd) { state_->lock = file::Descriptor(fd); }

std::size_t InstanceServer::refused() const { return state_->refused; }
const std::filesystem::path& InstanceServer::path() const { return state_->path; }

// Success means the instance took the message, not merely that the bytes were sent. An error may
// come before anything was sent or after the whole message went out, and claim_instance uses the
// error code to tell whether trying again is allowed.
std::expected<void, Error> send_to_instance(const std::filesystem::path& socket_path,
                                            std::string_view message, std::chrono::milliseconds patience) {
    if (message.size() > max_instance_message_size) {
        return std::unexpected(Error{std::make_error_code(std::errc::message_size),
                                     fmt::format("The launch's arguments and working directory take {} bytes, "
                                                 "more than the {} a running instance takes",
                                                 message.size(), max_instance_message_size)});
    }
    auto address = socket_address(socket_path);
    if (!address) {
        return std::unexpected(address.error());
    }
    file::Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(Error::from_errno(errno, "Could not create a socket"));
    }
    // One second, so that a send to an instance that does not read returns with an error instead
    // of blocking without end.
    timeval timeout{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        return std::unexpected(Error::from_errno(errno, "Could not reach " + socket_path.string()));
    }
    // The arguments may carry what the user clicked on: hand them only to our own user.
    auto uid = peer_uid(fd.get());
    if (!uid || *uid != ::geteuid()) {
        return std::unexpected(Error{std::make_error_code(std::errc::permission_denied),
                                     "The instance at " + socket_path.string() +
                                         " runs as another user"});
    }
    std::string payload(message);
    // The receiver takes the message as complete at this byte.
    payload.push_back('\0');
    std::size_t sent = 0;
    while (sent < payload.size()) {
        // A stream socket may accept only part of the data, so the loop continues from what was
        // sent.
        ssize_t n = ::send(fd.get(), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            // An instance may answer and close while the rest is still being sent, which makes the
            // send fail. The answer waiting in the socket then tells more than the error. The
            // errno was saved because this read can change it.
            if (was_turned_away(fd.get())) return std::unexpected(turned_away_error());
            return std::unexpected(Error::from_errno(err, "Could not send to the running instance"));
        }
        sent += static_cast<std::size_t>(n);
    }
    // The instance closes the connection once it has read the whole message and taken it: that is
    // its acknowledgement. One that ends first drops it unread, and the peer sees the connection
    // reset: then the launch is not handed over.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (true) {
        // Worked out anew on each turn, so interruptions do not lengthen the wait. Less than a
        // whole millisecond left counts as none, and a patience of zero gives up right after
        // sending.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Still queued with an instance that does not read (stopped, or stuck in a frame): it
            // is not taken, though the instance may read it once it goes on.
            return std::unexpected(not_taken_error(patience));
        }
        pollfd wait{fd.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return std::unexpected(Error::from_errno(errno, "Could not wait for the running instance"));
        }
        // Timeout and interruption both go back to the top, where the clock decides.
        if (ready <= 0) {
            continue;
        }
        char byte = 0;
        const ssize_t n = ::recv(fd.get(), &byte, 1, 0);
        // End of stream without a byte is the acknowledgement described above.
        if (n == 0) {
            return {};
        }
        if (n == 1 && byte == turned_away) {
            return std::unexpected(turned_away_error());
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return std::unexpected(Error::from_errno(errno, "The running instance ended before it took the launch"));
        }
    }
}

// Each round tries the lock first and the socket second, so a launch whose predecessor ends
// meanwhile becomes the primary itself. Trouble with the lock file or the socket returns early
// with only a note, which listen reports before running on without hand-over.
InstanceClaim claim_instance(const std::filesystem::path& dir, std::string_view identifier,
                             std::string_view message, std::chrono::milliseconds patience) {
    InstanceClaim claim;
    const std::string base = std::string(identifier);
    const auto lock_path = dir / (base + "-sim.lock");
    const auto socket_path = dir / (base + "-sic.sock");
    // The holder may be a launch of a moment ago that is not listening yet, one whose queue is
    // full, or one that is ending and lets go of the lock: it is asked again, and the lock tried
    // again, until `patience` runs out.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (true) {
        // Looked at before it is opened: a FIFO at its name must not release whoever waits on it.
        auto opened = file::open_regular(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW,
                                         std::numeric_limits<std::uintmax_t>::max());
        if (!opened) {
            claim.note = opened.error().message;
            return claim;
        }
        file::Descriptor lock = std::move(*opened);
        // This user's alone, as it was made before: whoever can open it can hold it.
        (void)::fchmod(lock.get(), 0600);
        // The kernel drops this lock when its last descriptor closes, even after a crash, so the
        // lock file can stay behind without blocking anyone.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto server = InstanceServer::bind(socket_path, ::geteuid());
            if (!server) {
                claim.note = server.error().message;
                return claim;
            }
            // release gives up this function's ownership, so the descriptor has one owner and the
            // lock survives the return.
            server->hold_lock(lock.release());
            claim.role = InstanceClaim::Role::Primary;
            claim.server = std::move(*server);
            return claim;
        }
        // EWOULDBLOCK means that another holder has the lock; anything else is a failure that
        // waiting would not cure.
        if (errno != EWOULDBLOCK) {
            claim.note = Error::from_errno(errno, "Could not lock " + lock_path.string()).message;
            return claim;
        }
        lock = file::Descriptor();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        // Once the time is used up the difference is negative and is raised to zero, so this round
        // still makes one attempt but does not wait for an answer.
        auto sent = send_to_instance(socket_path, message, std::max(left, std::chrono::milliseconds(0)));
        if (sent) {
            claim.role = InstanceClaim::Role::HandedOver;
            return claim;
        }
        // Errors such as a missing socket file, a refused connection or a reset are left for
        // another round, as the message was not taken then.
        const auto code = sent.error().code;
        // A message sent and not taken is not sent again: the instance would take it twice.
        if (code == std::errc::permission_denied || code == std::errc::message_size ||
            code == std::errc::operation_canceled || code == std::errc::timed_out) {
            claim.role = InstanceClaim::Role::Failed;
            // The wait is told as the launch's whole, not as what was left of it for this try.
            claim.note = code == std::errc::timed_out ? not_taken_error(patience).message : sent.error().message;
            return claim;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            claim.role = InstanceClaim::Role::Failed;
            claim.note = "another instance holds the lock but does not answer: " + sent.error().message;
            return claim;
        }
        // A pause between rounds: with a patience of 5 s and attempts that fail at once, there are
        // about 100 of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

namespace {

// The process-wide state, whose mutex guards the other three members. The functions below copy or
// move what they need out of it, so slow work and the handler run without the lock.
struct Facility {
    std::mutex mutex;
    std::optional<std::string> identifier;
    std::optional<InstanceServer> server;
    InstanceHandler handler;
};

Facility& facility() {
    static Facility f;
    return f;
}

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Despite its name, the parameter is the whole text printed before aborting. The identifier is
// returned as a copy, valid after the lock is released.
std::string require_identifier(const char* caller) {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    if (!f.identifier) {
        fatal(caller);
    }
    return *f.identifier;
}

} // namespace

void prepare(std::string_view identifier) {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    // Repeating the same identifier is allowed; only a different one aborts.
    if (f.identifier && *f.identifier != identifier) {
        fatal("prepare() called more than once with different identifiers.");
    }
    f.identifier = std::string(identifier);
}

std::expected<void, Error> register_scheme(std::string_view scheme) {
    auto identifier = require_identifier("register() called before prepare()");
    auto dirs = user_dirs();
    if (!dirs) {
        return std::unexpected(dirs.error());
    }
    // Inside an AppImage the executable's own path is the image's mount, gone after this run.
    auto program = program_file();
    if (!program) {
        return std::unexpected(program.error());
    }
    return register_url_scheme(*dirs, identifier, scheme, *program);
}

// May not return: a launch that was handed over ends the process with status 0, and one that could
// not be ends it with 1. It returns as the primary with the handler stored, or without hand-over
// after a warning.
void listen(InstanceHandler handler) {
    auto identifier = require_identifier("register() called before prepare()");
    auto dir = runtime_dir();
    if (!dir) {
        QV_LOG_WARN("Running without single-instance hand-over: {}", dir.error().message);
        return;
    }
    std::error_code ec;
    // On failure the path is empty, and the message carries an empty working directory.
    auto cwd = std::filesystem::current_path(ec);
    std::vector<std::string> args;
    {
        FILE* cmdline = std::fopen("/proc/self/cmdline", "rbe");
        if (cmdline != nullptr) {
            std::string current;
            // The kernel ends each argument with a NUL, so "app", NUL, "--x", NUL gives two
            // entries, the program's name first. The int keeps EOF apart from every byte value.
            for (int c; (c = std::fgetc(cmdline)) != EOF;) {
                if (c == '\0') {
                    args.push_back(std::move(current));
                    current.clear();
                } else {
                    current.push_back(static_cast<char>(c));
                }
            }
            std::fclose(cmdline);
        }
    }
    // Done before the mutex is taken, as it may wait for another process.
    auto claim = claim_instance(*dir, identifier, encode_instance_message(cwd.string(), args));
    switch (claim.role) {
    case InstanceClaim::Role::HandedOver:
        std::exit(0);
    case InstanceClaim::Role::Failed:
        QV_LOG_ERROR("This launch could not be handed over to the running instance: {}", claim.note);
        std::exit(1);
    case InstanceClaim::Role::Alone:
        QV_LOG_WARN("Running without single-instance hand-over: {}", claim.note);
        return;
    case InstanceClaim::Role::Primary: {
        auto& f = facility();
        std::lock_guard lock(f.mutex);
        f.server = std::move(claim.server);
        f.handler = std::move(handler);
        return;
    }
    }
}

void release_instance() {
    auto& f = facility();
    // Declared outside the locked block, so the server's socket and lock are let go after the
    // mutex is released. The exchange is needed because a moved-from optional still counts as
    // filled.
    std::optional<InstanceServer> server;
    {
        std::lock_guard lock(f.mutex);
        server = std::exchange(f.server, std::nullopt);
    }
}

// Takes the server out of the shared state while it is polled. The handler can therefore call back
// into these functions without deadlock, and a nested poll_instance finds no server and returns.
void poll_instance() {
    auto& f = facility();
    InstanceHandler handler;
    std::optional<InstanceServer> server;
    {
        std::lock_guard lock(f.mutex);
        if (!f.server) {
            return;
        }
        server = std::move(f.server);
        // Moving from the optional leaves it filled with an empty server, so it is cleared by
        // hand.
        f.server.reset();
        handler = f.handler;
    }
    server->poll(handler);
    // Locked again only to put the server back for the next poll.
    std::lock_guard lock(f.mutex);
    f.server = std::move(server);
}

} // namespace engine::platform
