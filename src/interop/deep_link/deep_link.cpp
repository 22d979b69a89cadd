#include "interop/deep_link/deep_link.hpp"

#include <cstdio>

#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "launch/launch_options.hpp"

namespace quorvex::interop::deep_link {

void handle_deep_link_request(const ActionSender& send, const std::vector<std::string>& args,
                              const std::string&) {
    const std::string link = args.size() >= 2 ? args[1] : std::string();
    if (auto action = launch::parse_deep_link(link)) {
        send(std::move(*action));
        return;
    }
    // A link comes from any web page: its control characters must not drive the terminal, nor its
    // length fill it.
    std::printf("Failed to parse deep link request: %s\n",
                engine::log::escape_controls(engine::log::shown_text(link)).c_str());
    std::fflush(stdout);
}

} // namespace quorvex::interop::deep_link
