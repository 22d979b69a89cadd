/*
 * Builds the refusals for files and folders that cannot be used, pairing a kind with a sentence
 * that quotes the path. Small helpers hold the shared wording, so the plain and the "left as it
 * is" forms agree.
 */
#include "engine/file/messages.hpp"

#include <cstring>

namespace engine::file::messages {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Uses KiB only when nothing is lost: 2048 gives "2 KiB", 1500 gives "1500 bytes" and 0 gives "0
// bytes".
std::string size_text(std::uintmax_t bytes) {
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Takes a sentence without a full stop, since the ending is joined on with a comma.
Refusal kept(const std::string& what) { return {Refusal::Kind::NotAFile, what + ", so it is left as it is"}; }

std::string a_link_text(const std::filesystem::path& path) { return quoted(path) + " is not a file but a link"; }

} // namespace

Refusal missing(const std::filesystem::path& path) {
    return {Refusal::Kind::Missing, quoted(path) + " does not exist"};
}

Refusal not_a_file(const std::filesystem::path& path) {
    return {Refusal::Kind::NotAFile, quoted(path) + " is not a file"};
}

Refusal a_link(const std::filesystem::path& path) { return {Refusal::Kind::NotAFile, a_link_text(path)}; }

Refusal link_in_a_circle(const std::filesystem::path& path) {
    return {Refusal::Kind::NotAFile, a_link_text(path) + " that leads round in a circle"};
}

Refusal too_large(const std::filesystem::path& path, std::uintmax_t max_size) {
    return {Refusal::Kind::TooLarge, quoted(path) + " is larger than " + size_text(max_size)};
}

Refusal failed(const std::string& what, const std::filesystem::path& path, int error) {
    // The number is stored beside its text, so callers can test it without parsing the message.
    return {Refusal::Kind::Failed, "Could not " + what + " " + quoted(path) + ": " + std::strerror(error), error};
}

Refusal kept_not_a_file(const std::filesystem::path& path) { return kept(quoted(path) + " is not a file"); }

Refusal kept_link_to_not_a_file(const std::filesystem::path& path, const std::filesystem::path& target) {
    return kept(a_link_text(path) + " to " + quoted(target));
}

Refusal kept_link_to_nothing(const std::filesystem::path& path) {
    return kept(a_link_text(path) + " that leads to no file");
}

Refusal kept_link_in_a_circle(const std::filesystem::path& path) {
    // Reuses the finished sentence and adds the ending, so both circle messages begin alike.
    return kept(link_in_a_circle(path).message);
}

} // namespace engine::file::messages
