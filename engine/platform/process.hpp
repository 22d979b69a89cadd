#pragma once

#include <sys/types.h>

#include <expected>
#include <span>
#include <string>

#include "engine/platform/error.hpp"

namespace engine::platform {

// Starts `program` with `args` after it (no shell) and this process's environment; looked up on
// PATH when `search_path` is set. The child holds standard input, output and error and nothing
// else of this process's descriptors, whether or not they were opened close-on-exec. Not waited
// for: the caller reaps the child or leaves it to outlive the program.
std::expected<pid_t, Error> start_process(const std::string& program, std::span<const std::string> args,
                                          bool search_path);

} // namespace engine::platform
