/*
 * Joins a base address and a drill's file path, encoding the path segment by segment. A label
 * after the first # is split off beforehand, checked against letters, digits and underscore, and
 * put back unencoded at the end. The base address is copied as it is, so it should not end in a
 * slash.
 */
#include "quorvex/game/util/remote_path.hpp"

namespace quorvex::game::util {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> remote_asset_path(std::string_view base_url, std::string_view path) {
    std::string_view label;
    if (const auto hash = path.find('#'); hash != std::string_view::npos) {
        label = path.substr(hash + 1);
        path = path.substr(0, hash);
        if (label.empty()) return std::nullopt;
        for (unsigned char c : label) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return std::nullopt;
        }
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out(base_url);
    std::size_t start = 0;
    // The body runs at least once, so an empty path is refused for its empty segment.
    do {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty and dot segments would move the request off the path the drill names.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        out += '/';
        // Bytes are encoded one by one: a space becomes %20, and a percent sign becomes %25, so
        // the path must not arrive already encoded.
        for (unsigned char c : segment) {
            if (unreserved(c)) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
        // Without a further slash, start passes the size and ends the loop. For "a/" it equals the
        // size, so one more round sees an empty segment and refuses the path.
        start = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
    } while (start <= path.size());
    if (!label.empty()) out.append("#").append(label);
    return out;
}

}  // namespace quorvex::game::util
