#pragma once

// A log output into one file per UTC day, written by a background thread. Includes spdlog: keep to
// sources that build outputs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/sinks/sink.h>

namespace engine::log {

struct RollingFileSettings {
    std::filesystem::path folder;
    std::string prefix = "log";
    std::size_t max_files = 15;
    std::size_t queue_capacity = 128000;
    // A day's file holds at most this many bytes of records: something logging without end does
    // not fill the disk. The record that would take the file past it is replaced by one line saying
    // so, and the file takes nothing more that day; the console still shows every record. A day's
    // file already larger than this is not opened at all.
    std::uintmax_t max_file_size = std::uintmax_t{256} << 20;
    bool colour = false;
};

// The file of a day is "<prefix>.YYYY-MM-DD". Each record is formatted on the thread that logs and
// queued whole; a full queue drops the record rather than stall the caller. At start and at the
// first record of each new UTC day, the day files with the earliest days in their names are
// deleted so that, with the day's own, at most `max_files` remain. Day files are the regular files
// named exactly so, for a day of the calendar; links and every other file in the folder, whatever
// its name, are never deleted. A day's file that cannot be opened (what stands at its name is not
// a file, a link even to a file included, or is larger than `max_file_size`), at start as at a new
// day, leaves the records of that day to the console, which says so on standard error: no other
// day's file takes them, and the next day's file is tried all the same. So does a day's file the
// system stops taking records in (no space left, an I/O error): the first failed write says so in
// one line on standard error, naming the file and the reason. Day files are looked at before they
// are opened, so a FIFO at a day's name is never opened. A day's file moved away or deleted while
// it is written (with its folder, say) is not written on where it went: the next record goes into
// a new file at its name, the folder made again where it is gone, and that file's first line says
// so, naming the folder made; where that file cannot be opened as above, or the folder cannot be
// made, the day's records go to the console only, as standard error says once. A new day whose
// folder is gone makes it again, and its file says so first.
class RollingFileSink final : public spdlog::sinks::sink {
public:
    // Creates the folder and opens today's file (appending); fails only when the folder cannot be
    // made. A folder made here is not remarked on: a first start always makes it.
    static std::expected<std::shared_ptr<RollingFileSink>, std::string> create(
        RollingFileSettings settings);

    ~RollingFileSink() override;

    void log(const spdlog::details::log_msg& msg) override;
    // Asks the writer to push what it has to the disk, without waiting for it.
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // Waits until every queued record is written and flushed.
    void drain();
    // Records dropped because the queue was full.
    std::size_t dropped() const;

    static std::string file_name(const std::string& prefix,
                                 std::chrono::system_clock::time_point time);

    struct State;

private:
    explicit RollingFileSink(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace engine::log
