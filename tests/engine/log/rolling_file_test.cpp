#include "engine/log/rolling_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <spdlog/details/log_msg.h>

#include "../platform/test_env.hpp"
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

// Only the sink's own day files are deleted, the oldest by creation; the player's files in the
// folder stay, whatever their names, and so do links and what they lead to.
TEST(RollingFileSink, RolloverKeepsFifteenDayFilesDeletingTheOldestByCreationAndNothingElse) {
    TempDir tmp;
    const auto folder = tmp.path() / "logs";
    std::filesystem::create_directories(folder);
    const auto outside = tmp.path() / "notes.txt";
    std::ofstream(outside) << "the player's notes\n";
    // Made first, so that they are the oldest files of all.
    const std::vector<std::string> theirs = {"logs-for-bug-report.zip", "log.link", "log.2019-12-31",
                                             "log.2020-01-01.bak", "log.20200101", "log.2020-02-30", "other.txt"};
    std::ofstream(folder / "logs-for-bug-report.zip") << "PK";
    std::filesystem::create_symlink(outside, folder / "log.link");
    std::filesystem::create_symlink(outside, folder / "log.2019-12-31");
    for (const char* name : {"log.2020-01-01.bak", "log.20200101", "log.2020-02-30", "other.txt"}) {
        std::ofstream(folder / name) << "kept\n";
    }
    std::filesystem::create_directory(folder / "log.2020-01-31");
    std::this_thread::sleep_for(std::chrono::milliseconds(11));
    std::vector<std::string> old;
    for (int i = 0; i < 20; ++i) {
        // Names in reverse order of creation, so a name sort would pick the wrong ones.
        char name[32];
        std::snprintf(name, sizeof name, "log.2020-01-%02d", 20 - i);
        std::ofstream(folder / name) << "old\n";
        old.push_back(name);
        // File times tick as coarsely as the kernel's clock, up to 10 ms here.
        std::this_thread::sleep_for(std::chrono::milliseconds(11));
    }

    auto sink = make(folder);
    log_at(*sink, Clock::now(), "today");
    sink->drain();
    // Starting never deletes.
    EXPECT_EQ(names(folder).size(), theirs.size() + 1 + old.size() + 1);

    auto tomorrow = Clock::now() + std::chrono::hours(24);
    log_at(*sink, tomorrow, "tomorrow");
    log_at(*sink, tomorrow, "still tomorrow");
    sink->drain();

    // 20 old day files and today's: the 7 oldest go, and with tomorrow's 15 remain.
    auto left = names(folder);
    EXPECT_EQ(left.size(), theirs.size() + 1 + 15);
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(left.contains(old[i])) << old[i];
    }
    for (std::size_t i = 7; i < old.size(); ++i) {
        EXPECT_TRUE(left.contains(old[i])) << old[i];
    }
    for (const auto& name : theirs) {
        EXPECT_TRUE(left.contains(name)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "log.2020-01-31"));
    EXPECT_EQ(read(folder / "logs-for-bug-report.zip"), "PK");
    EXPECT_EQ(read(outside), "the player's notes\n");
    auto next = read(folder / RollingFileSink::file_name("log", tomorrow));
    EXPECT_NE(next.find("tomorrow\n"), std::string::npos);
    EXPECT_NE(next.find("still tomorrow\n"), std::string::npos);
    EXPECT_EQ(read(folder / RollingFileSink::file_name("log", Clock::now())).find("tomorrow"),
              std::string::npos);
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

TEST(RollingFileSink, AFullQueueDropsRecordsInsteadOfWaiting) {
    TempDir tmp;
    auto sink = make(tmp.path(), 4);
    // A writer that waited for room would write every record and drop none; how long the burst
    // takes says nothing under a sanitizer on a loaded machine.
    for (int i = 0; i < 20000; ++i) {
        log_at(*sink, Clock::now(), "burst");
    }
    sink->drain();
    auto lines = read(tmp.path() / RollingFileSink::file_name("log", Clock::now()));
    std::size_t written = std::count(lines.begin(), lines.end(), '\n');
    EXPECT_EQ(written + sink->dropped(), 20000u);
    EXPECT_GT(sink->dropped(), 0u);
}

// At start the logger then falls back to the console; at a rollover it goes on in the old file.
TEST(RollingFileSink, WritesIntoNothingButARegularFileOfBoundedSize) {
    for (const auto& c : qv_test::special_files) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto now = Clock::now();
        // Both, so that a start just past midnight meets one as well.
        const auto today = tmp.path() / RollingFileSink::file_name("log", now);
        const auto tomorrow = tmp.path() / RollingFileSink::file_name("log", now + std::chrono::hours(24));
        ASSERT_TRUE(qv_test::make_special_file(c.kind, today));
        ASSERT_TRUE(qv_test::make_special_file(c.kind, tomorrow));
        {
            qv_test::FifoWatchdog today_watchdog(today), tomorrow_watchdog(tomorrow);
            auto sink = RollingFileSink::create({.folder = tmp.path()});
            EXPECT_FALSE(today_watchdog.blocked() || tomorrow_watchdog.blocked());
            ASSERT_FALSE(sink);
            EXPECT_TRUE(sink.error().starts_with("\"" + tmp.path().string() + "/log.")) << sink.error();
            EXPECT_NE(sink.error().find(std::string("\" ") + c.reason), std::string::npos) << sink.error();
        }

        TempDir rolled;
        auto sink = make(rolled.path());
        const auto later = now + std::chrono::hours(48);
        const auto next = rolled.path() / RollingFileSink::file_name("log", later);
        ASSERT_TRUE(qv_test::make_special_file(c.kind, next));
        testing::internal::CaptureStderr();
        {
            qv_test::FifoWatchdog watchdog(next);
            log_at(*sink, now, "before");
            log_at(*sink, later, "after");
            sink->drain();
            EXPECT_FALSE(watchdog.blocked());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Couldn't create writer for logs: \"" + next.string() + "\" " + c.reason), std::string::npos)
            << err;
        const std::string kept = read(rolled.path() / RollingFileSink::file_name("log", now));
        EXPECT_NE(kept.find("before\n"), std::string::npos) << kept;
        EXPECT_NE(kept.find("after\n"), std::string::npos) << kept;
    }
}

TEST(RollingFileSink, CannotBeCreatedWhereTheFolderCannotBe) {
    TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    auto sink = RollingFileSink::create({.folder = tmp.path() / "file" / "logs"});
    ASSERT_FALSE(sink);
    EXPECT_NE(sink.error().find("file/logs"), std::string::npos);
}

} // namespace
