#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interop/types/app_action.hpp"

namespace quorvex::interop::deep_link {

// Where a parsed deep link goes: into the message channel of the running game.
using ActionSender = std::function<void(types::AppAction)>;

// A second launch's hand-over: its first argument after the program path is the link. A link
// that does not parse prints "Failed to parse deep link request: " and the text, its control
// characters escaped, on standard output; nothing else happens.
void handle_deep_link_request(const ActionSender& send, const std::vector<std::string>& args,
                              const std::string& working_dir);

} // namespace quorvex::interop::deep_link
