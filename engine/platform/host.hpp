#pragma once
// Host names as the resolver reads them: without case. A URL's host is given as its parser gives
// it, an IPv6 address with or without its brackets.

#include <string_view>

namespace engine::platform {

// Whether the two name the same host.
bool same_host(std::string_view a, std::string_view b);

// Whether `host` is this machine: the name localhost or a loopback address (127.0.0.0/8, ::1).
// What goes there never leaves the machine.
bool is_local_machine(std::string_view host);

} // namespace engine::platform
