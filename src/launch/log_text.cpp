/*
 * Builds the log form of a launch's command line, bounding both the number of arguments and,
 * through shown_text, each one's text; ten arguments end in " (and 2 more)".
 */
#include "launch/log_text.hpp"

#include "engine/log/shown_text.hpp"

namespace quorvex::launch {

std::string shown_arguments(std::span<const std::string> args) {
    std::string shown;
    for (std::size_t i = 0; i < args.size() && i < shown_arguments_limit; ++i) {
        if (i > 0) shown += ' ';
        shown += engine::log::shown_text(args[i]);
    }
    if (args.size() > shown_arguments_limit) {
        shown += " (and " + std::to_string(args.size() - shown_arguments_limit) + " more)";
    }
    return shown;
}

} // namespace quorvex::launch
