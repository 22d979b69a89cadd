#include "engine/log/rolling_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <thread>

#include <algorithm>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>

#include "../platform/test_env.hpp"
#include "engine/log/log.hpp"
#include "qv_test/special_files.hpp"

namespace {

using engine::log::RollingFileSettings;
using engine::log::RollingFileSink;
using Clock = std::chrono::system_clock;

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::set<std::string> names(const std::filesystem::path& dir) {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        result.insert(entry.path().filename().string());
    }
    return result;
}

void log_at(RollingFileSink& sink, Clock::time_point time, std::string_view text) {
    spdlog::details::log_msg msg(time, spdlog::source_loc{"/x/a.cpp", 3, ""}, "q",
                                 spdlog::level::info, text);
    sink.log(msg);
}

std::shared_ptr<RollingFileSink> make(const std::filesystem::path& folder,
                                      std::size_t capacity = 128000) {
    RollingFileSettings settings;
    settings.folder = folder;
    settings.queue_capacity = capacity;
    auto sink = RollingFileSink::create(settings);
    EXPECT_TRUE(sink) << sink.error();
    return *sink;
}

// The flags of this process's descriptor of `file`, as /proc shows them.
std::optional<int> open_flags_of(const std::filesystem::path& file) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != file) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string key; info >> key;) {
            std::string value;
            info >> value;
            if (key == "flags:") return std::stoi(value, nullptr, 8);
        }
    }
    return std::nullopt;
}

TEST(RollingFileSink, FileNameIsThePrefixAndTheUtcDate) {
    auto t = Clock::time_point(std::chrono::seconds(1738367999)); // 2025-01-31T23:59:59Z
    EXPECT_EQ(RollingFileSink::file_name("log", t), "log.2025-01-31");
    EXPECT_EQ(RollingFileSink::file_name("log", t + std::chrono::seconds(1)), "log.2025-02-01");
}

TEST(RollingFileSink, CreatesMissingFoldersAndAppendsToTodaysFile) {
    TempDir tmp;
    auto folder = tmp.path() / "Quorvex" / "logs";
    const auto today = RollingFileSink::file_name("log", Clock::now());
    {
        auto sink = make(folder);
        log_at(*sink, Clock::now(), "first run");
        sink->drain();
        // A program the game starts does not get the file.
        const auto flags = open_flags_of(folder / today);
        ASSERT_TRUE(flags);
        EXPECT_NE(*flags & O_CLOEXEC, 0);
    }
    {
        auto sink = make(folder);
        log_at(*sink, Clock::now(), "second run");
        sink->drain();
    }
    auto content = read(folder / today);
    EXPECT_NE(content.find("first run\n"), std::string::npos);
    EXPECT_NE(content.find("second run\n"), std::string::npos);
    EXPECT_LT(content.find("first run"), content.find("second run"));
    EXPECT_EQ(names(folder), std::set<std::string>{today});
}

// Only the sink's own day files are deleted, the earliest days by their names, at start as at a
// rollover; the player's files in the folder stay, whatever their names, and so do links and what
// they lead to. The order the files were made in counts for nothing.
TEST(RollingFileSink, StartAndRolloverKeepTheFifteenLatestDaysByNameAndNothingElse) {
    TempDir tmp;
    const auto folder = tmp.path() / "logs";
    std::filesystem::create_directories(folder);
    const auto outside = tmp.path() / "notes.txt";
    std::ofstream(outside) << "the player's notes\n";
    const std::vector<std::string> theirs = {"logs-for-bug-report.zip", "log.link", "log.2019-12-31",
                                             "log.2020-01-01.bak", "log.20200101", "log.2020-02-30", "other.txt"};
    std::ofstream(folder / "logs-for-bug-report.zip") << "PK";
    std::filesystem::create_symlink(outside, folder / "log.link");
    std::filesystem::create_symlink(outside, folder / "log.2019-12-31");
    for (const char* name : {"log.2020-01-01.bak", "log.20200101", "log.2020-02-30", "other.txt"}) {
        std::ofstream(folder / name) << "kept\n";
    }
    std::filesystem::create_directory(folder / "log.2020-01-31");
    // Twenty days made in an order of their own: neither their names nor their times agree on it.
    const int shuffled[] = {7, 19, 2, 14, 11, 1, 20, 5, 16, 9, 3, 18, 12, 6, 15, 10, 4, 17, 13, 8};
    for (int day : shuffled) {
        char name[32];
        std::snprintf(name, sizeof name, "log.2020-01-%02d", day);
        std::ofstream(folder / name) << "old\n";
    }
    const auto day_file = [](int day) {
        char name[32];
        std::snprintf(name, sizeof name, "log.2020-01-%02d", day);
        return std::string(name);
    };
    const auto expect_days_from = [&](int first, const std::vector<std::string>& days) {
        auto left = names(folder);
        for (int day = 1; day <= 20; ++day) {
            EXPECT_EQ(left.contains(day_file(day)), day >= first) << day_file(day);
        }
        for (const auto& name : days) EXPECT_TRUE(left.contains(name)) << name;
        for (const auto& name : theirs) EXPECT_TRUE(left.contains(name)) << name;
        EXPECT_EQ(left.size(), theirs.size() + 1 + 15);
    };

    // Twenty days and today's: the six earliest go as the program starts.
    const auto now = Clock::now();
    auto sink = make(folder);
    log_at(*sink, now, "today");
    sink->drain();
    const auto today = RollingFileSink::file_name("log", now);
    expect_days_from(7, {today});

    const auto tomorrow = now + std::chrono::hours(24);
    log_at(*sink, tomorrow, "tomorrow");
    log_at(*sink, tomorrow, "still tomorrow");
    sink->drain();
    expect_days_from(8, {today, RollingFileSink::file_name("log", tomorrow)});

    EXPECT_TRUE(std::filesystem::is_directory(folder / "log.2020-01-31"));
    EXPECT_EQ(read(folder / "logs-for-bug-report.zip"), "PK");
    EXPECT_EQ(read(outside), "the player's notes\n");
    auto next = read(folder / RollingFileSink::file_name("log", tomorrow));
    EXPECT_NE(next.find("tomorrow\n"), std::string::npos);
    EXPECT_NE(next.find("still tomorrow\n"), std::string::npos);
    EXPECT_EQ(read(folder / today).find("tomorrow"), std::string::npos);
}

// A file system that takes no more (here the file-size limit, which fails writes as a full disk
// does, in a child process of its own) ends the day's file with one line on standard error naming
// it, in a folder named in Latin-1 as in any other; the next day's file is tried again.
TEST(RollingFileSink, ADaysFileTheSystemStopsTakingSaysSoOnceAndTheNextDaysIsTried) {
    TempDir tmp;
    const auto folder = tmp.path() / "caf\xe9" / "Quorvex" / "logs";
    const auto err_path = tmp.path() / "stderr";
    const auto now = Clock::now();
    const auto later = now + std::chrono::hours(24);
    constexpr rlim_t limit = 2000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(2);
        ::signal(SIGXFSZ, SIG_IGN);
        auto sink = RollingFileSink::create({.folder = folder});
        if (!sink) ::_exit(3);
        const rlimit small{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(4);
        for (int i = 0; i < 100; ++i) log_at(**sink, now, "record " + std::to_string(i) + std::string(60, '.'));
        (*sink)->drain();
        log_at(**sink, now, "after the failure");
        (*sink)->drain();
        log_at(**sink, later, "the next day");
        (*sink)->drain();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string err = read(err_path);
    const std::string today = (folder / RollingFileSink::file_name("log", now)).native();
    EXPECT_EQ(err, "Could not write the log file \"" + engine::log::escape_controls(today) +
                       "\": File too large; the rest of the day's records go to the console only\n");
    EXPECT_NE(err.find("caf\\xe9"), std::string::npos) << err;
    const std::string kept = read(today);
    EXPECT_LE(kept.size(), limit);
    EXPECT_NE(kept.find("record 0"), std::string::npos);
    EXPECT_EQ(kept.find("after the failure"), std::string::npos);
    EXPECT_NE(read(folder / RollingFileSink::file_name("log", later)).find("the next day\n"), std::string::npos);
}

// A run that logs without end stops filling its day's file at the cap, saying so once; the next
// day's file takes records again.
TEST(RollingFileSink, ADaysFileTakesNothingMorePastTheCap) {
    TempDir tmp;
    constexpr std::uintmax_t cap = 4000;
    auto sink = RollingFileSink::create({.folder = tmp.path(), .max_file_size = cap});
    ASSERT_TRUE(sink) << sink.error();
    const auto now = Clock::now();
    for (int i = 0; i < 200; ++i) {
        log_at(**sink, now, "record " + std::to_string(i) + std::string(60, '.'));
    }
    (*sink)->drain();
    const auto today = tmp.path() / RollingFileSink::file_name("log", now);
    const std::string text = read(today);
    const std::string notice =
        "This file has reached 4000 bytes: the rest of the day's records go to the console only\n";
    ASSERT_GE(text.size(), notice.size());
    EXPECT_EQ(text.substr(text.size() - notice.size()), notice);
    EXPECT_EQ(text.find("This file has reached"), text.rfind("This file has reached"));
    // Everything before the notice: as many whole records as fit.
    const std::uintmax_t records = text.rfind('\n', text.size() - 2) + 1;
    EXPECT_LE(records, cap);
    EXPECT_GT(records, cap - 200);
    EXPECT_EQ(text.find("record 199"), std::string::npos);

    log_at(**sink, now, "one more");
    const auto later = now + std::chrono::hours(24);
    log_at(**sink, later, "the next day");
    (*sink)->drain();
    EXPECT_EQ(read(today), text);
    EXPECT_NE(read(tmp.path() / RollingFileSink::file_name("log", later)).find("the next day\n"), std::string::npos);
}

// The writer thread held in a signal handler until released, so that a burst meets a full queue
// however fast the machine writes.
int held_pipe[2] = {-1, -1};
int entered_pipe[2] = {-1, -1};

void hold_writer(int) {
    const int saved = errno;
    char c = 0;
    while (::write(entered_pipe[1], &c, 1) < 0 && errno == EINTR) {}
    while (::read(held_pipe[0], &c, 1) < 0 && errno == EINTR) {}
    errno = saved;
}

std::set<pid_t> threads() {
    std::set<pid_t> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        result.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return result;
}

// The system call a thread is blocked in, with its first argument, or nothing while it runs.
std::optional<std::string> blocked_in(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number;
    std::string first;
    in >> number >> first;
    if (!in || number == "running") return std::nullopt;
    return number + " " + first;
}

// A new writer waits for its first record on a condition variable, where a signal finds it holding
// no lock of its own or of the allocator: the same futex seen a few times over.
bool waiting_for_records(pid_t writer) {
    const std::string futex = std::to_string(SYS_futex) + " ";
    std::optional<std::string> seen;
    int same = 0;
    for (int i = 0; i < 1000 && same < 3; ++i) {
        const auto now = blocked_in(writer);
        same = now && now->starts_with(futex) && now == seen ? same + 1 : 0;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return same == 3;
}

TEST(RollingFileSink, AFullQueueDropsRecordsInsteadOfWaiting) {
    TempDir tmp;
    const auto before = threads();
    auto sink = make(tmp.path(), 4);
    std::vector<pid_t> started;
    std::ranges::set_difference(threads(), before, std::back_inserter(started));
    ASSERT_EQ(started.size(), 1u) << "the sink's writer thread";

    ASSERT_TRUE(waiting_for_records(started.front()));
    ASSERT_EQ(::pipe(held_pipe), 0);
    ASSERT_EQ(::pipe(entered_pipe), 0);
    struct sigaction hold{};
    hold.sa_handler = hold_writer;
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGUSR1, &hold, &previous), 0);
    ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), started.front(), SIGUSR1), 0);
    char c = 0;
    ASSERT_EQ(::read(entered_pipe[0], &c, 1), 1);

    // A writer that waited for room would never return from the first record past the fourth.
    for (int i = 0; i < 20000; ++i) {
        log_at(*sink, Clock::now(), "burst");
    }
    EXPECT_EQ(sink->dropped(), 20000u - 4u);

    ASSERT_EQ(::write(held_pipe[1], &c, 1), 1);
    sink->drain();
    ::sigaction(SIGUSR1, &previous, nullptr);
    for (int fd : {held_pipe[0], held_pipe[1], entered_pipe[0], entered_pipe[1]}) ::close(fd);
    auto lines = read(tmp.path() / RollingFileSink::file_name("log", Clock::now()));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
}

// What stands at a day's name and is not a regular file of the folder's own: a link to the player's
// file, a link that leads nowhere, and the special files.
struct Obstacle {
    std::string name;
    std::function<bool(const std::filesystem::path&)> make;
    std::string reason;
};

std::vector<Obstacle> obstacles(const std::filesystem::path& outside) {
    std::vector<Obstacle> all = {
        {"a link to the player's file",
         [outside](const std::filesystem::path& path) {
             std::ofstream(outside) << "the player's\n";
             return ::symlink(outside.c_str(), path.c_str()) == 0;
         },
         "is not a file but a link"},
        {"a link that leads nowhere",
         [outside](const std::filesystem::path& path) { return ::symlink(outside.c_str(), path.c_str()) == 0; },
         "is not a file but a link"},
    };
    for (const auto& c : qv_test::special_files) {
        all.push_back({c.name, [kind = c.kind](const std::filesystem::path& path) {
                           return qv_test::make_special_file(kind, path);
                       },
                       c.reason});
    }
    return all;
}

// Refused at start or at a rollover, the day's records go to the console only, never into another
// day's file, and the next day whose file opens takes its own again. Nothing is written through a
// link, and none is made into a file where it leads.
TEST(RollingFileSink, WritesIntoNothingButARegularFileOfItsOwnOfBoundedSize) {
    TempDir places;
    for (const auto& c : obstacles(places.path() / "outside")) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove(places.path() / "outside", ec);
        const auto outside_text = [&] {
            return std::filesystem::exists(places.path() / "outside") ? read(places.path() / "outside") : "none";
        };
        TempDir tmp;
        const auto now = Clock::now();
        // Both, so that a start just past midnight meets one as well.
        const auto today = tmp.path() / RollingFileSink::file_name("log", now);
        const auto tomorrow = tmp.path() / RollingFileSink::file_name("log", now + std::chrono::hours(24));
        ASSERT_TRUE(c.make(today));
        ASSERT_TRUE(c.make(tomorrow));
        const std::string outside = outside_text();
        {
            testing::internal::CaptureStderr();
            qv_test::FifoWatchdog today_watchdog(today), tomorrow_watchdog(tomorrow);
            auto sink = RollingFileSink::create({.folder = tmp.path()});
            ASSERT_TRUE(sink) << sink.error();
            log_at(**sink, now, "in the refused day");
            const auto after = now + std::chrono::hours(48);
            log_at(**sink, after, "in the day after");
            (*sink)->drain();
            EXPECT_FALSE(today_watchdog.blocked() || tomorrow_watchdog.blocked());
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(err.starts_with("Couldn't create writer for logs: \"" + tmp.path().string() + "/log.")) << err;
            EXPECT_NE(err.find("\" " + c.reason), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            const auto opened = tmp.path() / RollingFileSink::file_name("log", after);
            EXPECT_NE(read(opened).find("in the day after\n"), std::string::npos);
            EXPECT_EQ(read(opened).find("refused day"), std::string::npos);
        }
        EXPECT_EQ(outside_text(), outside);

        TempDir rolled;
        auto sink = make(rolled.path());
        const auto later = now + std::chrono::hours(48);
        const auto last = now + std::chrono::hours(72);
        const auto next = rolled.path() / RollingFileSink::file_name("log", later);
        ASSERT_TRUE(c.make(next));
        const std::string outside_at_rollover = outside_text();
        testing::internal::CaptureStderr();
        {
            qv_test::FifoWatchdog watchdog(next);
            log_at(*sink, now, "before");
            log_at(*sink, later, "in the refused day");
            log_at(*sink, last, "in a day that opens");
            sink->drain();
            EXPECT_FALSE(watchdog.blocked());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Couldn't create writer for logs: \"" + next.string() + "\" " + c.reason), std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        const std::string kept = read(rolled.path() / RollingFileSink::file_name("log", now));
        EXPECT_NE(kept.find("before\n"), std::string::npos) << kept;
        EXPECT_EQ(kept.find("refused day"), std::string::npos) << kept;
        const std::string opened = read(rolled.path() / RollingFileSink::file_name("log", last));
        EXPECT_EQ(opened.find("refused day"), std::string::npos) << opened;
        EXPECT_NE(opened.find("in a day that opens\n"), std::string::npos) << opened;
        EXPECT_EQ(outside_text(), outside_at_rollover);
    }
}

// A FIFO at a day's name, at start as at a rollover, is looked at and never opened: the player's
// reader waiting on it goes on waiting.
TEST(RollingFileSink, AFifoAtADaysNameReleasesNoReaderWaitingOnIt) {
    TempDir tmp;
    const auto now = Clock::now();
    std::vector<std::unique_ptr<qv_test::FifoPeer>> readers;
    for (const int days : {0, 1, 2}) {
        const auto fifo = tmp.path() / RollingFileSink::file_name("log", now + std::chrono::hours(24 * days));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        readers.push_back(std::make_unique<qv_test::FifoPeer>(fifo, qv_test::FifoPeer::End::Reader));
        ASSERT_TRUE(readers.back()->waiting());
    }
    testing::internal::CaptureStderr();
    {
        auto sink = make(tmp.path());
        log_at(*sink, now, "today");
        log_at(*sink, now + std::chrono::hours(48), "the day after tomorrow");
        sink->drain();
    }
    testing::internal::GetCapturedStderr();
    for (auto& reader : readers) EXPECT_TRUE(reader->untouched());
}

TEST(RollingFileSink, CannotBeCreatedWhereTheFolderCannotBe) {
    TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    auto sink = RollingFileSink::create({.folder = tmp.path() / "file" / "logs"});
    ASSERT_FALSE(sink);
    EXPECT_NE(sink.error().find("file/logs"), std::string::npos);
}

} // namespace

// The day's file moved away or deleted while the program runs, alone or with its folder: the next
// record goes into a new file at its name (the folder made again where it is gone), whose first
// line says what happened and names the folder made, once; the moved file keeps what it held. What
// stands at the name and is not a file of the folder's own stays as it is, and the console keeps
// the day's records, as stderr says once.
TEST(RollingFileSink, ADaysFileMovedOrDeletedUnderTheWriterGoesOnAtItsName) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& settings)> act;
        std::string notice;   // "" when the sink cannot go on at the name
        std::string made;     // the folder named as made anew, relative to the temporary folder
        std::string moved_to; // where the earlier records are, relative to the temporary folder
    };
    const std::string moved = "was moved away while the program ran, with the day's records until then: the "
                              "records go on in a new file of that name";
    const std::string deleted = "was deleted while the program ran: the records go on in a new file of that name";
    const auto today = RollingFileSink::file_name("log", Clock::now());
    const std::vector<Case> cases = {
        {"the file renamed", [&](const fs::path& s) { fs::rename(s / "logs" / today, s / "logs" / "kept"); }, moved, "",
         "Quorvex/logs/kept"},
        {"the file deleted", [&](const fs::path& s) { fs::remove(s / "logs" / today); }, deleted, "", ""},
        {"the settings folder renamed", [](const fs::path& s) { fs::rename(s, s.string() + ".old"); }, moved, "Quorvex",
         "Quorvex.old/logs/" + today},
        {"the settings folder removed", [](const fs::path& s) { fs::remove_all(s); }, deleted, "Quorvex", ""},
        {"the settings folder renamed and made again by a save",
         [](const fs::path& s) {
             fs::rename(s, s.string() + ".old");
             fs::create_directory(s);
         },
         moved, "Quorvex/logs", "Quorvex.old/logs/" + today},
        {"the settings folder renamed, a file at its name",
         [](const fs::path& s) {
             fs::rename(s, s.string() + ".old");
             std::ofstream(s) << "the player's\n";
         },
         "", "", "Quorvex.old/logs/" + today},
        {"the file renamed, a link at its name",
         [&](const fs::path& s) {
             fs::rename(s / "logs" / today, s / "logs" / "kept");
             fs::create_symlink(s / "logs" / "kept", s / "logs" / today);
         },
         "", "", "Quorvex/logs/kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto settings = tmp.path() / "Quorvex";
        const auto path = settings / "logs" / today;
        auto sink = make(settings / "logs");
        log_at(*sink, Clock::now(), "before");
        sink->drain();
        c.act(settings);
        testing::internal::CaptureStderr();
        log_at(*sink, Clock::now(), "after");
        sink->drain();
        log_at(*sink, Clock::now(), "after again");
        sink->drain();
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.moved_to.empty()) {
            const std::string earlier = read(tmp.path() / c.moved_to);
            EXPECT_NE(earlier.find("before\n"), std::string::npos) << earlier;
            EXPECT_EQ(earlier.find("after"), std::string::npos) << earlier;
        }
        if (c.notice.empty()) {
            EXPECT_NE(err.find("The log file \"" + path.string() + "\" was moved away while the program ran and cannot "
                               "be made again at its name: "),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("; the rest of the day's records go to the console only\n"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path)));
            if (fs::is_regular_file(settings)) {
                EXPECT_EQ(read(settings), "the player's\n");
            }
            continue;
        }
        EXPECT_EQ(err, "");
        const std::string text = read(path);
        std::string notice = "The log file \"" + path.string() + "\" " + c.notice;
        if (!c.made.empty()) notice += ", in the folder \"" + (tmp.path() / c.made).string() + "\" made anew";
        const auto first_line = text.substr(0, text.find('\n') + 1);
        EXPECT_NE(first_line.find(" WARN "), std::string::npos) << first_line;
        EXPECT_TRUE(first_line.ends_with(notice + "\n")) << first_line;
        EXPECT_EQ(text.find("The log file"), text.rfind("The log file")) << text;
        EXPECT_EQ(text.find("before"), std::string::npos) << text;
        EXPECT_NE(text.find("after\n"), std::string::npos) << text;
        EXPECT_NE(text.find("after again\n"), std::string::npos) << text;
    }
}

// A new day whose folder was removed meanwhile makes it again, and its file says so first.
TEST(RollingFileSink, ANewDayMakesTheFolderAgainAndSaysSo) {
    TempDir tmp;
    const auto folder = tmp.path() / "Quorvex" / "logs";
    auto sink = make(folder);
    const auto now = Clock::now();
    log_at(*sink, now, "today");
    sink->drain();
    std::filesystem::remove_all(tmp.path() / "Quorvex");
    const auto tomorrow = now + std::chrono::hours(24);
    testing::internal::CaptureStderr();
    log_at(*sink, tomorrow, "tomorrow");
    log_at(*sink, tomorrow, "still tomorrow");
    sink->drain();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string text = read(folder / RollingFileSink::file_name("log", tomorrow));
    const auto first_line = text.substr(0, text.find('\n') + 1);
    EXPECT_TRUE(first_line.ends_with("Made the log folder \"" + (tmp.path() / "Quorvex").string() +
                                     "\" anew for the new day's file: it was not there\n"))
        << first_line;
    EXPECT_NE(text.find("tomorrow\n"), std::string::npos);
    EXPECT_NE(text.find("still tomorrow\n"), std::string::npos);
}
