#include "engine/log/rolling_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include "engine/file/folders.hpp"
#include "engine/file/regular_file.hpp"
#include "engine/log/line_format.hpp"
#include "engine/log/log.hpp"

namespace engine::log {
namespace {

using Clock = std::chrono::system_clock;

Clock::time_point next_utc_midnight(Clock::time_point time) {
    auto days = std::chrono::floor<std::chrono::days>(time);
    return days + std::chrono::days(1);
}

// Only the sink's own files: "<prefix>.YYYY-MM-DD" exactly as file_name writes it, for a day of
// the calendar. A backup, an archive or any other file that merely begins with the prefix is the
// user's.
bool is_day_file(const std::string& prefix, const std::string& name) {
    if (!name.starts_with(prefix + ".")) {
        return false;
    }
    const std::string_view date = std::string_view(name).substr(prefix.size() + 1);
    const auto first_dash = date.find('-');
    if (first_dash == std::string_view::npos || first_dash < 4 || first_dash > 5 ||
        date.size() != first_dash + 6 || date[first_dash + 3] != '-') {
        return false;
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    const auto number = [&](std::size_t from, std::size_t length, auto& value) {
        const char* begin = date.data() + from;
        const char* end = begin + length;
        const auto [at, error] = std::from_chars(begin, end, value);
        return error == std::errc() && at == end && std::isdigit(static_cast<unsigned char>(*begin));
    };
    if (!number(0, first_dash, year) || !number(first_dash + 1, 2, month) || !number(first_dash + 4, 2, day)) {
        return false;
    }
    const std::chrono::year_month_day calendar{std::chrono::year(year), std::chrono::month(month),
                                               std::chrono::day(day)};
    return calendar.ok() && RollingFileSink::file_name(prefix, std::chrono::sys_days(calendar)) == name;
}

std::string size_text(std::uintmax_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

} // namespace

struct RollingFileSink::State {
    RollingFileSettings settings;
    std::unique_ptr<spdlog::formatter> formatter;
    std::mutex format_mutex;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    struct Entry {
        Clock::time_point time;
        std::string line;
    };
    std::deque<Entry> queue;
    bool flush_requested = false;
    bool stopping = false;
    bool busy = false;
    std::size_t dropped = 0;

    // Touched only by the writer thread after start-up.
    std::FILE* file = nullptr;
    std::filesystem::path file_path;
    // What the day's file holds, counted as it is written; once the next record would take it past
    // the cap the file is full and takes nothing more until the next day's.
    std::uintmax_t file_size = 0;
    bool file_full = false;
    Clock::time_point next_rollover;
    std::thread writer;

    ~State() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (writer.joinable()) {
            writer.join();
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    void close_file() {
        if (file != nullptr) {
            std::fclose(file);
            file = nullptr;
        }
    }

    // Opens the day's file and makes it the one written, or says why it cannot; then no file is
    // written until the next day's opens. Only a file of the folder's own is taken: a link there,
    // dangling or not, is never written through.
    bool open_day(Clock::time_point time, std::string& error) {
        return open_file(settings.folder / RollingFileSink::file_name(settings.prefix, time), error);
    }

    bool open_file(std::filesystem::path path, std::string& error) {
        close_file();
        auto fd = file::open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, settings.max_file_size);
        if (!fd) {
            error = std::move(fd.error().message);
            return false;
        }
        struct stat info{};
        if (::fstat(fd->get(), &info) != 0) {
            error = "Could not open \"" + path.string() + "\": " + std::strerror(errno);
            return false;
        }
        std::FILE* f = ::fdopen(fd->get(), "a");
        if (f == nullptr) {
            error = "Could not open \"" + path.string() + "\": " + std::strerror(errno);
            return false;
        }
        fd->release();
        file = f;
        file_path = std::move(path);
        file_size = static_cast<std::uintmax_t>(info.st_size);
        file_full = false;
        return true;
    }

    // A file the system no longer takes records in (no space left, an I/O error) is let go with one
    // line on standard error, the console keeping the day's records; the next day's file is tried.
    void give_up_file(int error) {
        std::fprintf(stderr,
                     "Could not write the log file \"%s\": %s; the rest of the day's records go to the console "
                     "only\n",
                     escape_controls(file_path.native()).c_str(), std::strerror(error));
        std::fclose(file);
        file = nullptr;
    }

    void put(std::string_view line) {
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
            give_up_file(errno);
            return;
        }
        file_size += line.size();
    }

    // A line of the sink's own about its file, written into the file as a record is.
    void notice(Clock::time_point time, const std::string& text) {
        if (file == nullptr) {
            return;
        }
        spdlog::details::log_msg notice(time, spdlog::source_loc{__FILE__, __LINE__, ""}, "",
                                        spdlog::level::warn, text);
        spdlog::memory_buf_t line;
        {
            std::lock_guard lock(format_mutex);
            formatter->format(notice, line);
        }
        put(std::string_view(line.data(), line.size()));
    }

    void write(const Entry& entry) {
        if (file == nullptr || file_full) {
            return;
        }
        if (entry.line.size() > settings.max_file_size - file_size) {
            file_full = true;
            notice(entry.time, fmt::format("This file has reached {}: the rest of the day's records go to the "
                                           "console only",
                                           size_text(settings.max_file_size)));
            return;
        }
        put(entry.line);
    }

    // Makes the folder where the player moved or deleted it while the program ran. Gives the
    // outermost folder made, as the log writes it ("" when nothing was made), or fails saying why.
    std::expected<std::string, std::string> make_folder() {
        auto made = file::make_folders(settings.folder);
        if (!made) {
            return std::unexpected(std::move(made.error().message));
        }
        return *made ? escape_controls((*made)->native()) : std::string();
    }

    // The day's file moved away or deleted under the writer (with its folder, say) would take the
    // rest of the day's records where no one looks for them: they go on at the file's name, in a
    // file made anew, whose first line says so. Where that cannot be, the console keeps them.
    void follow_moved_file(Clock::time_point time) {
        struct stat opened{};
        struct stat named{};
        if (file == nullptr || ::fstat(::fileno(file), &opened) != 0) {
            return;
        }
        if (::lstat(file_path.c_str(), &named) == 0) {
            if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
                return;
            }
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return;
        }
        const bool deleted = opened.st_nlink == 0;
        const char* what = deleted ? "deleted" : "moved away";
        const auto path = file_path;
        const std::string name = escape_controls(path.native());
        auto made = make_folder();
        std::string error;
        if (!made || !open_file(path, error)) {
            close_file();
            std::fprintf(stderr,
                         "The log file \"%s\" was %s while the program ran and cannot be made again at its name: %s; "
                         "the rest of the day's records go to the console only\n",
                         name.c_str(), what, escape_controls(made ? error : made.error()).c_str());
            return;
        }
        std::string text = fmt::format("The log file \"{}\" was {} while the program ran{}: the records go on in a new "
                                       "file of that name",
                                       name, what, deleted ? "" : ", with the day's records until then");
        if (!made->empty()) {
            text += ", in the folder \"" + *made + "\" made anew";
        }
        notice(time, text);
    }

    // Keeps, with the file of the day of `time`, the latest of the other day files by the day in
    // their names, `max_files` in all.
    void prune(Clock::time_point time) {
        const std::string day = RollingFileSink::file_name(settings.prefix, time);
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        std::filesystem::directory_iterator it(settings.folder, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            if (it->symlink_status(type_ec).type() != std::filesystem::file_type::regular) {
                continue;
            }
            const std::string name = it->path().filename().string();
            if (name != day && is_day_file(settings.prefix, name)) {
                files.push_back(it->path());
            }
        }
        if (ec) {
            std::fprintf(stderr, "Error reading the log directory/files: %s\n", ec.message().c_str());
            return;
        }
        const std::size_t keep = settings.max_files > 0 ? settings.max_files - 1 : 0;
        if (files.size() <= keep) {
            return;
        }
        // Latest first: names of one length sort as their days do, and a longer year is later.
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            const std::string x = a.filename().string();
            const std::string y = b.filename().string();
            return x.size() != y.size() ? x.size() > y.size() : x > y;
        });
        for (std::size_t i = keep; i < files.size(); ++i) {
            std::error_code remove_ec;
            std::filesystem::remove(files[i], remove_ec);
            if (remove_ec) {
                std::fprintf(stderr, "Failed to remove old log file %s: %s\n",
                             escape_controls(files[i].native()).c_str(), remove_ec.message().c_str());
            }
        }
    }

    // At start the folder is made as the sink is created; a new day finds it again where the
    // player removed it meanwhile, and its file says so first.
    void roll(Clock::time_point time) {
        next_rollover = next_utc_midnight(time);
        close_file();
        auto made = make_folder();
        if (!made) {
            std::fprintf(stderr, "Couldn't create writer for logs: %s; logging to the console only\n",
                         escape_controls(made.error()).c_str());
            return;
        }
        prune(time);
        std::string error;
        if (!open_day(time, error)) {
            std::fprintf(stderr, "Couldn't create writer for logs: %s; logging to the console only\n",
                         escape_controls(error).c_str());
        } else if (!made->empty()) {
            notice(time, "Made the log folder \"" + *made + "\" anew for the new day's file: it was not there");
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || flush_requested || !queue.empty(); });
            std::deque<Entry> batch;
            batch.swap(queue);
            flush_requested = false;
            bool stop = stopping;
            busy = true;
            lock.unlock();
            // Once a batch: a batch that begins a new day opens its file anew anyway.
            if (!batch.empty() && batch.front().time < next_rollover) {
                follow_moved_file(batch.front().time);
            }
            for (auto& entry : batch) {
                if (entry.time >= next_rollover) {
                    roll(entry.time);
                }
                write(entry);
            }
            if (file != nullptr && std::fflush(file) != 0) {
                give_up_file(errno);
            }
            lock.lock();
            busy = false;
            if (queue.empty()) {
                idle.notify_all();
                if (stop) {
                    return;
                }
            }
        }
    }
};

RollingFileSink::RollingFileSink(std::unique_ptr<State> state) : state_(std::move(state)) {}

RollingFileSink::~RollingFileSink() = default;

std::string RollingFileSink::file_name(const std::string& prefix, Clock::time_point time) {
    std::time_t t = Clock::to_time_t(time);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // Room for any year an int holds, so the date is never cut short.
    char date[40];
    std::snprintf(date, sizeof(date), "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return prefix + "." + date;
}

std::expected<std::shared_ptr<RollingFileSink>, std::string> RollingFileSink::create(
    RollingFileSettings settings) {
    if (auto made = file::make_folders(settings.folder); !made) {
        return std::unexpected(std::move(made.error().message));
    }
    auto state = std::make_unique<State>();
    state->settings = std::move(settings);
    state->formatter = std::make_unique<LineFormatter>(state->settings.colour);
    // Today's file refused leaves today to the console; the next day's is tried all the same.
    state->roll(Clock::now());
    state->writer = std::thread([s = state.get()] { s->run(); });
    return std::shared_ptr<RollingFileSink>(new RollingFileSink(std::move(state)));
}

void RollingFileSink::log(const spdlog::details::log_msg& msg) {
    if (!should_log(msg.level)) {
        return;
    }
    spdlog::memory_buf_t buffer;
    {
        std::lock_guard lock(state_->format_mutex);
        state_->formatter->format(msg, buffer);
    }
    std::string line(buffer.data(), buffer.size());
    {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.size() >= state_->settings.queue_capacity) {
            ++state_->dropped;
            return;
        }
        state_->queue.push_back({msg.time, std::move(line)});
    }
    state_->wake.notify_one();
}

void RollingFileSink::flush() {
    {
        std::lock_guard lock(state_->mutex);
        state_->flush_requested = true;
    }
    state_->wake.notify_one();
}

void RollingFileSink::drain() {
    std::unique_lock lock(state_->mutex);
    state_->flush_requested = true;
    state_->wake.notify_one();
    state_->idle.wait(lock, [&] { return state_->queue.empty() && !state_->busy; });
}

std::size_t RollingFileSink::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

void RollingFileSink::set_pattern(const std::string&) {}

void RollingFileSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard lock(state_->format_mutex);
    state_->formatter = std::move(formatter);
}

} // namespace engine::log
