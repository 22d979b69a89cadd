#include "launch/log_text.hpp"

namespace quorvex::launch {

std::string shown_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // A character's continuation bytes go with it.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string shown_arguments(std::span<const std::string> args) {
    std::string shown;
    for (std::size_t i = 0; i < args.size() && i < shown_arguments_limit; ++i) {
        if (i > 0) shown += ' ';
        shown += shown_text(args[i]);
    }
    if (args.size() > shown_arguments_limit) {
        shown += " (and " + std::to_string(args.size() - shown_arguments_limit) + " more)";
    }
    return shown;
}

} // namespace quorvex::launch
