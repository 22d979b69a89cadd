/*
 * Turns the game's own material types into materials the renderer can draw. When the plugin is
 * built, each type's embedded shader is split into sections and registered as a renderer
 * extension, and its id is stored in CustomMaterialExtensions. From then on a system per type
 * converts changed instances into the renderer's material store, then puts the matching
 * MeshMaterial3d on entities carrying MeshMaterial<M>. Traits<M> supplies the per-type shader and
 * conversion, and RenderMaterials<M> remembers which renderer material stands for which instance.
 * The renderer's stores must exist before a type is added.
 */
#include "quorvex/game/material/custom.hpp"

#include <cstring>
#include <map>
#include <utility>

#include "assets/builtin_assets.hpp"
#include "engine/app/app.hpp"
#include "engine/app/transform_plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/error.hpp"
#include "engine/render/components.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/health.hpp"
#include "quorvex/game/material/holo.hpp"

namespace quorvex::game::material {

using engine::asset::Assets;
using engine::asset::Handle;
using engine::render::AlphaMode;
using engine::render::ExtensionId;
using engine::render::Material;
using engine::render::MaterialExtension;

namespace {

// Nothing checks that offset + size stays within N; the callers' constants have to guarantee it.
template <std::size_t N>
void put(std::array<std::byte, N>& out, std::size_t offset, const void* value, std::size_t size) {
    std::memcpy(out.data() + offset, value, size);
}

constexpr std::string_view directive = "//!";

// The result is a view into the caller's text. Dropping a trailing '\r' lets directives match in
// files with CRLF line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Walks the source line by line and appends to whichever string `*section` points at; section
// directives only move that pointer. The text accumulates in `out`, so on an error it is left
// partly filled and must be dropped. A module imported twice is appended twice.
std::expected<void, engine::Error> split_sections(std::string_view source, const ShaderReader& read,
                                                  MaterialExtension& out, std::string** section, int depth) {
    // The top-level source has depth 0, so four levels of nested imports pass and a fifth fails.
    // This also ends modules that import each other in a circle.
    if (depth > 4) return std::unexpected(engine::Error{"shader imports nest too deeply"});
    while (!source.empty()) {
        std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // The last line may lack a newline. Without the npos check, npos + 1 would wrap to 0 and
        // the loop would read the same line forever.
        source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
        std::string_view t = trim(line);
        // Ordinary lines are copied untrimmed, keeping their indentation. The test uses the
        // trimmed line, so a directive may be indented.
        if (!t.starts_with(directive)) {
            (*section)->append(line);
            (*section)->push_back('\n');
            continue;
        }
        std::string_view word = trim(t.substr(directive.size()));
        if (word == "common") {
            *section = &out.common;
        } else if (word == "vertex") {
            *section = &out.vertex;
        } else if (word == "fragment") {
            *section = &out.fragment;
        } else if (word.starts_with("import ")) {
            // 7 is the length of "import " with its space. A bare "import" has lost that space to
            // trim and ends up as an unknown directive.
            std::string_view path = trim(word.substr(7));
            // An empty reader counts as the import not being found.
            auto text = read ? read(path) : std::nullopt;
            if (!text) return std::unexpected(engine::Error{"imported shader \"" + std::string(path) + "\" not found"});
            // An imported module adds functions to the section that imports it.
            std::string* here = *section;
            // `here` is a copy of the pointer, so a section directive inside the module switches
            // sections only until the module ends; the importing file then continues in its own
            // section.
            if (auto ok = split_sections(*text, read, out, &here, depth + 1); !ok) return ok;
        } else {
            return std::unexpected(engine::Error{"unknown shader directive \"" + std::string(t) + "\""});
        }
    }
    return {};
}

// Left undefined, so a material type without a specialisation fails to compile instead of being
// registered half set up.
template <class M>
struct Traits;

template <>
struct Traits<GlowStandardMaterial> {
    static constexpr const char* path = "shaders/glow.wgsl";
    static constexpr const char* name = "glow";
    static constexpr bool standard_lighting = true;
    // Points at the field of CustomMaterialExtensions that holds this type's id: add_material_type
    // writes through it and sync_materials reads through it.
    static ExtensionId CustomMaterialExtensions::*const id;
    // The base material passes through unchanged, blend mode included; only the extension's fields
    // are packed into uniform bytes.
    static Material convert(const GlowStandardMaterial& m, ExtensionId ext) {
        Material out{m.base, ext, {}, {}};
        auto bytes = glow::uniform_bytes(m.extension);
        out.uniform.assign(bytes.begin(), bytes.end());
        return out;
    }
};
ExtensionId CustomMaterialExtensions::*const Traits<GlowStandardMaterial>::id = &CustomMaterialExtensions::glow;

template <>
struct Traits<DissolveStandardMaterial> {
    static constexpr const char* path = "shaders/dissolve.wgsl";
    static constexpr const char* name = "dissolve";
    static constexpr bool standard_lighting = true;
    static ExtensionId CustomMaterialExtensions::*const id;
    // As with glow, whoever creates the instance chooses the alpha mode through the base material.
    static Material convert(const DissolveStandardMaterial& m, ExtensionId ext) {
        Material out{m.base, ext, {}, {}};
        auto bytes = dissolve::uniform_bytes(m.extension);
        out.uniform.assign(bytes.begin(), bytes.end());
        return out;
    }
};
ExtensionId CustomMaterialExtensions::*const Traits<DissolveStandardMaterial>::id =
    &CustomMaterialExtensions::dissolve;

template <>
struct Traits<holo::HoloMaterial> {
    static constexpr const char* path = "shaders/holo.wgsl";
    static constexpr const char* name = "holo";
    static constexpr bool standard_lighting = false;
    static ExtensionId CustomMaterialExtensions::*const id;
    // There is no base material to copy here, so the standard part keeps its defaults except for
    // the blending that the fade needs. The colour reaches the shader through the uniform block
    // alone.
    static Material convert(const holo::HoloMaterial& m, ExtensionId ext) {
        Material out;
        out.standard.alpha_mode = AlphaMode::Blend;
        out.extension = ext;
        auto bytes = holo::uniform_bytes(m);
        out.uniform.assign(bytes.begin(), bytes.end());
        return out;
    }
};
ExtensionId CustomMaterialExtensions::*const Traits<holo::HoloMaterial>::id = &CustomMaterialExtensions::holo;

template <>
struct Traits<health::HealthMaterial> {
    static constexpr const char* path = "shaders/health_bar.wgsl";
    static constexpr const char* name = "health_bar";
    static constexpr bool standard_lighting = false;
    static ExtensionId CustomMaterialExtensions::*const id;
    static Material convert(const health::HealthMaterial& m, ExtensionId ext) {
        Material out;
        out.standard.alpha_mode = AlphaMode::Blend;
        out.extension = ext;
        auto bytes = health::uniform_bytes(m);
        out.uniform.assign(bytes.begin(), bytes.end());
        // The bar's shape goes into the first texture slot; the other values travel in the uniform
        // block.
        out.textures[0] = m.texture;
        return out;
    }
};
ExtensionId CustomMaterialExtensions::*const Traits<health::HealthMaterial>::id = &CustomMaterialExtensions::health;

// The renderer material made for each instance of M, by the instance's asset index.
template <class M>
struct RenderMaterials {
    std::map<engine::asset::AssetIndex, Handle<Material>> by_instance;
};

// Marks entities whose renderer material was set from an M handle, so it goes when that does.
template <class M>
struct FromMaterial {};

// Follows the store of M into the renderer's store, then points entities at the results.
template <class M>
void sync_materials(engine::World& world) {
    auto& store = world.resource_mut<Assets<M>>();
    // Comes before the events are taken and the store is looked up, so both see the store with its
    // drops already handled.
    store.process_drops();
    auto& mirror = world.init_resource<RenderMaterials<M>>();
    auto& out = world.resource_mut<Assets<Material>>();
    ExtensionId ext = world.resource<CustomMaterialExtensions>().*Traits<M>::id;
    // An event only says which instance to look at; the store's present content decides what
    // happens. Several events for one instance therefore end in the same result, with later
    // conversions overwriting the earlier ones.
    for (const auto& event : store.take_events()) {
        auto known = mirror.by_instance.find(event.id.index);
        const M* value = store.get(event.id);
        // The instance is gone, so its renderer material goes too. One that was added and removed
        // between two runs has no entry in the mirror and needs nothing.
        if (!value) {
            if (known != mirror.by_instance.end()) {
                out.remove(known->second);
                mirror.by_instance.erase(known);
            }
            continue;
        }
        Material converted = Traits<M>::convert(*value, ext);
        // A changed instance is written under its existing id, so entities already pointing at it
        // show the change without being touched. Only a new instance gets a new handle.
        if (known != mirror.by_instance.end())
            out.insert(known->second.id(), std::move(converted));
        else
            mirror.by_instance.emplace(event.id.index, out.add(std::move(converted)));
    }

    // Collected first and inserted after the loop, because inserting components changes the
    // entities the query is walking over.
    std::vector<std::pair<engine::Entity, Handle<Material>>> point;
    for (auto [e, custom, current] :
         world.query<engine::Entity, const MeshMaterial<M>&, engine::Option<const engine::render::MeshMaterial3d&>>()) {
        auto it = mirror.by_instance.find(custom.material.id().index);
        // The instance has no renderer material yet, or no longer has one. The entity stays as it
        // is and is looked at again on the next run, since the query isn't limited to changed
        // entities.
        if (it == mirror.by_instance.end()) continue;
        // Comparing ids keeps entities that already point at the right material from being written
        // again every run.
        if (!current || current->material.id() != it->second.id()) point.emplace_back(e, it->second);
    }
    for (auto& [e, handle] : point) world.insert(e, engine::render::MeshMaterial3d{std::move(handle)}, FromMaterial<M>{});

    // These entities lost their M handle but still show the material made from it. The marker
    // limits the clean-up to entities set by this system, so a MeshMaterial3d that other code put
    // on an unmarked entity stays.
    std::vector<engine::Entity> stale;
    for (engine::Entity e : world.query<engine::Entity, engine::With<FromMaterial<M>>, engine::Without<MeshMaterial<M>>>())
        stale.push_back(e);
    for (engine::Entity e : stale) {
        world.remove<FromMaterial<M>>(e);
        world.remove<engine::render::MeshMaterial3d>(e);
    }
}

template <class M>
void add_material_type(engine::App& app) {
    // A missing or malformed built-in shader stops the program at startup, naming the shader's
    // path, instead of failing at the first draw.
    auto source = builtin_shader(Traits<M>::path);
    if (!source) engine::panic(std::string("the built-in shader ") + Traits<M>::path + " is missing");
    // builtin_shader is passed on as the reader, so imports are looked up among the embedded files
    // as well.
    auto extension = extension_from_shader(Traits<M>::name, *source, builtin_shader, Traits<M>::standard_lighting);
    if (!extension) engine::panic(std::string(Traits<M>::path) + ": " + extension.error().message);
    auto& extensions = app.world().init_resource<CustomMaterialExtensions>();
    // The extension store hands out the id here; sync_materials stamps it on every material it
    // converts for this type.
    extensions.*Traits<M>::id = app.world().resource_mut<engine::render::MaterialExtensions>().add(std::move(*extension));
    app.init_resource<Assets<M>>();
    app.add_systems(engine::PostUpdate, sync_materials<M>);
}

} // namespace

std::array<std::byte, 32> glow::uniform_bytes(const GlowMaterial& m) {
    // Value-initialised, so the bytes after the last field are zero rather than leftover stack
    // content.
    std::array<std::byte, 32> out{};
    put(out, 0, &m.color, 16);
    put(out, 16, &m.time, 4);
    return out;
}

// The three floats sit back to back from byte 16, which leaves bytes 28 to 31 zero.
std::array<std::byte, 32> dissolve::uniform_bytes(const DissolveMaterial& m) {
    std::array<std::byte, 32> out{};
    put(out, 0, &m.color, 16);
    put(out, 16, &m.time, 4);
    put(out, 20, &m.random, 4);
    put(out, 24, &m.grow_scale, 4);
    return out;
}

std::array<std::byte, 32> holo::uniform_bytes(const HoloMaterial& m) {
    std::array<std::byte, 32> out{};
    put(out, 0, &m.color, 16);
    put(out, 16, &m.time, 4);
    return out;
}

std::array<std::byte, 64> health::uniform_bytes(const HealthMaterial& m) {
    std::array<std::byte, 64> out{};
    put(out, 0, &m.value, 4);
    put(out, 4, &m.last_hit_time, 4);
    // A vec3 in a WGSL uniform block is aligned to 16 bytes, so bytes 8 to 15 stay empty. It takes
    // 12 bytes and ends at 28, and the next vec4 has to start at 32.
    put(out, 16, &m.background, 12);
    put(out, 32, &m.colour, 16);
    put(out, 48, &m.size, 8);
    put(out, 56, &m.padding, 4);
    return out;
}

std::expected<MaterialExtension, engine::Error> extension_from_shader(std::string name, std::string_view source,
                                                                      const ShaderReader& read,
                                                                      bool standard_lighting) {
    MaterialExtension out;
    out.name = std::move(name);
    out.standard_lighting = standard_lighting;
    // Text ahead of the first section directive belongs to the common section.
    std::string* section = &out.common;
    // The name is put in front of the message so the error tells which material failed; the partly
    // filled extension is discarded.
    if (auto ok = split_sections(source, read, out, &section, 0); !ok)
        return std::unexpected(engine::Error{out.name + ": " + ok.error().message});
    return out;
}

std::optional<std::string> builtin_shader(std::string_view path) {
    // Copies the embedded bytes into a string of its own. An unknown path yields nullopt, which
    // callers turn into their own error.
    auto bytes = builtin_assets::find(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void CustomMaterialsPlugin::build(engine::App& app) {
    // Both stores come first: add_material_type fetches the extension store straight away, and
    // sync_materials expects the material store when it runs.
    app.init_resource<engine::render::MaterialExtensions>();
    app.init_resource<Assets<Material>>();
    add_material_type<GlowStandardMaterial>(app);
    add_material_type<DissolveStandardMaterial>(app);
    add_material_type<holo::HoloMaterial>(app);
    add_material_type<health::HealthMaterial>(app);
}

} // namespace quorvex::game::material
