/*
 * Makes a program the current user's handler for a URL scheme through two files: a desktop entry
 * that says how to start it, and a line in mimeapps.list that makes this entry the default. The
 * entry text is built and checked first, so bad input fails before anything on disk changes. Both
 * files then go through one compare-and-replace step, which makes repeated registration with the
 * same values leave them untouched. No state is kept between calls, and failures come back as
 * Error values.
 */
#include "engine/platform/url_scheme.hpp"

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/file/regular_file.hpp"
#include "engine/file/replacement.hpp"
#include "engine/log/log.hpp"

namespace engine::platform {
namespace {

Error invalid(std::string message) {
    return Error{std::make_error_code(std::errc::invalid_argument), std::move(message)};
}

// The scheme becomes part of a file name, a MimeType value and a list key, so the accepted
// characters leave out '/', ';' and '='. Upper case is refused, not folded: "my-app2" passes,
// "MyApp" and "2app" do not.
bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !(scheme[0] >= 'a' && scheme[0] <= 'z')) {
        return false;
    }
    for (char c : scheme) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                  c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A line break in a value would begin a new key in the desktop entry. The cast matters where char
// is signed: bytes from 0x80 up would be negative, and any non-ASCII path would be refused.
bool has_control(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// A program path as one quoted Exec argument: quoting escapes first, then the field-code and
// string escapes of the desktop entry format apply to the whole value.
std::string quote_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    // This pass must come second, as it also doubles the backslashes added above: /a$b%c is first
    // "/a\$b%c", then "/a\\$b%%c". A backslash in the path ends up as four.
    for (char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '%') {
            escaped += "%%";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Ends every line with a newline, the last one too, so a list that lacked the final newline gains
// it.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

// Far above any desktop entry or list of default applications; a larger one is not read.
constexpr std::uintmax_t max_listing_size = 1024 * 1024;

// write_if_changed tells NotAFile from the other refusals by its invalid_argument code, so keep
// the two in step.
Error refused(file::Refusal refusal) {
    using Kind = file::Refusal::Kind;
    std::errc code = std::errc::io_error;
    switch (refusal.kind) {
    case Kind::Missing:
        code = std::errc::no_such_file_or_directory;
        break;
    case Kind::NotAFile:
        code = std::errc::invalid_argument;
        break;
    case Kind::TooLarge:
        code = std::errc::file_too_large;
        break;
    case Kind::Failed:
        break;
    }
    return Error{std::make_error_code(code), std::move(refusal.message)};
}

// The file's text, empty when there is none yet.
std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
    auto text = file::read_regular(path, max_listing_size);
    if (text) {
        return std::move(*text);
    }
    if (text.error().kind == file::Refusal::Kind::Missing) {
        return std::string();
    }
    return std::unexpected(refused(std::move(text.error())));
}

// Replaces the first line for `key` in the section, or adds one after the section's last non-blank
// line. With the header at index 0, one entry at 1 and a blank line at 2, the new entry goes in at
// 2, ahead of the blank line.
std::string with_default_handler(const std::string& current, const std::string& key,
                                 const std::string& value) {
    static constexpr std::string_view section = "[Default Applications]";
    std::vector<std::string> lines;
    std::istringstream in(current);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::string entry = key + "=" + value;
    std::optional<std::size_t> insert_at;
    bool in_section = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (!line.empty() && line.front() == '[') {
            in_section = line == section;
            if (in_section && !insert_at) {
                insert_at = i + 1;
            }
            continue;
        }
        if (!in_section || line.empty()) {
            continue;
        }
        // The "=" keeps a key from matching a longer one that starts with it, such as
        // "x-scheme-handler/ab" and "x-scheme-handler/abc".
        if (line.starts_with(key + "=")) {
            lines[i] = entry;
            return join_lines(lines);
        }
        insert_at = i + 1;
    }
    if (insert_at) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insert_at), entry);
    } else {
        // Sets the new section off with a blank line, except in an empty list or after a line that
        // is already blank.
        if (!lines.empty() && !lines.back().empty()) {
            lines.emplace_back();
        }
        lines.emplace_back(section);
        lines.push_back(entry);
    }
    return join_lines(lines);
}

// A file that cannot be used as it is, a folder or a FIFO say, is left for the replacement to
// refuse in its own words; a file too large or unreadable is the program's own and written anew.
std::expected<void, Error> write_if_changed(const std::filesystem::path& path,
                                            const std::string& content) {
    auto current = read_file(path);
    if (current && *current == content) {
        return {};
    }
    if (!current && current.error().code != std::errc::invalid_argument) {
        QV_LOG_WARN("{}; it is written anew", current.error().message);
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return std::unexpected(
            Error{ec, "Could not create " + path.parent_path().string() + ": " + ec.message()});
    }
    if (auto written = file::replace_file(path, content, 0644); !written) {
        return std::unexpected(refused(std::move(written.error())));
    }
    return {};
}

} // namespace

std::expected<std::string, Error> scheme_desktop_entry(std::string_view identifier,
                                                       std::string_view scheme,
                                                       const std::filesystem::path& program) {
    if (!valid_scheme(scheme)) {
        return std::unexpected(invalid("Not a URL scheme: " + std::string(scheme)));
    }
    const std::string path = program.string();
    if (!program.is_absolute() || has_control(path) || has_control(identifier)) {
        return std::unexpected(invalid("Cannot register the program path " + path));
    }
    // A desktop entry is UTF-8 text, and its format has no escape for a byte of no character.
    if (!log::is_utf8(path)) {
        return std::unexpected(invalid("Cannot register the program path " + path +
                                       ": a desktop entry holds only UTF-8 text, and the path is not"));
    }
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + std::string(identifier) + "\n";
    entry += "Comment=URL:" + std::string(identifier) + " protocol\n";
    // The %u is added after quoting, so its percent sign is not doubled and the launcher still
    // puts the URL there.
    entry += "Exec=" + quote_exec_argument(path) + " %u\n";
    entry += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
    entry += "NoDisplay=true\n";
    entry += "Terminal=false\n";
    return entry;
}

std::expected<void, Error> register_url_scheme(const UserDirs& dirs, std::string_view identifier,
                                               std::string_view scheme,
                                               const std::filesystem::path& program) {
    auto entry = scheme_desktop_entry(identifier, scheme, program);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    const std::string file_name = std::string(scheme) + ".desktop";
    // The entry is written before the list, so the list does not name a desktop file that failed
    // to be written. If the list fails afterwards, the entry stays.
    if (auto written = write_if_changed(dirs.data / "applications" / file_name, *entry);
        !written) {
        return written;
    }
    const auto mimeapps = dirs.config / "mimeapps.list";
    auto current = read_file(mimeapps);
    // An unreadable or oversized list ends the registration here. Taking it as empty would replace
    // the user's other default applications with this single line.
    if (!current) {
        return std::unexpected(current.error());
    }
    return write_if_changed(
        mimeapps, with_default_handler(*current, "x-scheme-handler/" + std::string(scheme),
                                       file_name));
}

} // namespace engine::platform
