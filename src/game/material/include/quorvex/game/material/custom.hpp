#pragma once
// The program's own surface materials. Each type has its own asset store and its own handle
// component on entities; every frame the changed instances are turned into the renderer's
// materials (a standard part, the type's GLSL extension and its uniform bytes), and entities that
// name one are given the matching renderer material.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/error.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/material.hpp"

namespace engine {
class App;
}

namespace quorvex::game::material {

// A standard material whose shading a program extension changes.
template <class E>
struct ExtendedMaterial {
    engine::render::StandardMaterial base;
    E extension;
};

// Component: the entity's mesh is drawn with the material M.
template <class M>
struct MeshMaterial {
    engine::asset::Handle<M> material;
};

// Resource: the renderer's extension of each program material, registered at start-up.
struct CustomMaterialExtensions {
    engine::render::ExtensionId glow;
    engine::render::ExtensionId dissolve;
    engine::render::ExtensionId holo;
    engine::render::ExtensionId health;
};

// Builds a renderer extension from a shader file. A file is GLSL split into sections by lines
// "//! common", "//! vertex" and "//! fragment" (text before the first goes into common); a line
// "//! import <path>" inserts another shader file there, read through `read`.
using ShaderReader = std::function<std::optional<std::string>(std::string_view path)>;
std::expected<engine::render::MaterialExtension, engine::Error> extension_from_shader(
    std::string name, std::string_view source, const ShaderReader& read, bool standard_lighting);

// The built-in shader files, read from the program's embedded assets.
std::optional<std::string> builtin_shader(std::string_view path);

// Registers the four material types: their stores, their extensions (from the built-in shader
// files) and the systems that keep their renderer materials current. Needs the render plugin.
struct CustomMaterialsPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::material
