/*
 * Copies the text byte by byte between quotes, escaping the bytes that cannot stand there as they
 * are.
 */
#include "engine/web/webkit/string_literal.hpp"

namespace engine::web {

std::string string_literal(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // Unsigned, or where char is signed UTF-8 bytes would pass as below 0x20.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\u003c"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace engine::web
