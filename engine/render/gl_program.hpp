#pragma once
// Compiling and linking the renderer's GLSL programs. Internal to the renderer.

#include "engine/render/renderer.hpp"

#include <expected>
#include <string>
#include <vector>

namespace engine::render {

// Compiles the two stages from their source parts (joined in order) and links them. The error
// names the stage and carries the driver's log.
std::expected<unsigned, Error> compile_program(const std::vector<std::string>& vertex_parts,
                                               const std::vector<std::string>& fragment_parts);

}  // namespace engine::render
