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

TEST(RollingFileSink, RolloverKeepsFifteenFilesDeletingTheOldestByCreation) {
    TempDir tmp;
    std::vector<std::string> old;
    for (int i = 0; i < 19; ++i) {
        // Names in reverse order of creation, so a name sort would pick the wrong ones.
        auto name = "log.2020-01-" + std::to_string(40 - i);
        std::ofstream(tmp.path() / name) << "old\n";
        old.push_back(name);
        // File times tick as coarsely as the kernel's clock, up to 10 ms here.
        std::this_thread::sleep_for(std::chrono::milliseconds(11));
    }
    std::ofstream(tmp.path() / "other.txt") << "not a log\n";
    std::filesystem::create_directory(tmp.path() / "logdir");

    auto sink = make(tmp.path());
    log_at(*sink, Clock::now(), "today");
    sink->drain();
    // Starting never deletes: 19 old files and today's.
    EXPECT_EQ(names(tmp.path()).size(), 22u);

    auto tomorrow = Clock::now() + std::chrono::hours(24);
    log_at(*sink, tomorrow, "tomorrow");
    log_at(*sink, tomorrow, "still tomorrow");
    sink->drain();

    auto left = names(tmp.path());
    EXPECT_EQ(left.size(), 15u + 2u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(left.contains(old[i])) << old[i];
    }
    for (std::size_t i = 6; i < old.size(); ++i) {
        EXPECT_TRUE(left.contains(old[i])) << old[i];
    }
    EXPECT_TRUE(left.contains("other.txt"));
    EXPECT_TRUE(left.contains("logdir"));
    auto next = read(tmp.path() / RollingFileSink::file_name("log", tomorrow));
    EXPECT_NE(next.find("tomorrow\n"), std::string::npos);
    EXPECT_NE(next.find("still tomorrow\n"), std::string::npos);
    EXPECT_EQ(read(tmp.path() / RollingFileSink::file_name("log", Clock::now())).find("tomorrow"),
              std::string::npos);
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
