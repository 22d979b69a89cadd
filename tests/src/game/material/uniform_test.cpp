// The material records as the shaders read them: each member at its std140 offset, every other
// byte zero, and the shader files split into the renderer's stages.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/health.hpp"
#include "quorvex/game/material/holo.hpp"

using namespace quorvex::game::material;

namespace {

// A run of consecutive floats starting at a byte offset; a vector is one member with several
// values.
struct Member {
    std::size_t offset;
    std::vector<float> values;
};

// Checks the record both ways: each expected float is at its place, and every byte that no member
// claims is zero. A member missing from the list thus shows up as soon as its value is not zero.
// Offsets must leave room for their values within N bytes.
template <std::size_t N>
void expect_layout(const std::array<std::byte, N>& bytes, const std::vector<Member>& members, const char* what) {
    std::set<std::size_t> used;
    for (const auto& m : members) {
        for (std::size_t i = 0; i < m.values.size(); ++i) {
            float read = 0;
            // Copied out rather than cast, because a byte array promises neither the alignment nor
            // the type of a float.
            std::memcpy(&read, bytes.data() + m.offset + i * 4, 4);
            EXPECT_EQ(read, m.values[i]) << what << " at byte " << m.offset + i * 4;
            for (int b = 0; b < 4; ++b) used.insert(m.offset + i * 4 + b);
        }
    }
    // For glow the members cover bytes 0 to 19, so every byte from 20 on has to be zero.
    for (std::size_t i = 0; i < N; ++i)
        if (!used.contains(i)) {
            EXPECT_EQ(bytes[i], std::byte{0}) << what << ": byte " << i << " is not zero";
        }
}

} // namespace

// The values within a record mostly differ, so two swapped members are caught as well as a shifted
// one.
TEST(MaterialUniforms, MembersSitAtTheirOffsetsAndTheRestIsZero) {
    expect_layout(glow::uniform_bytes({{0.1f, 0.2f, 0.3f, 0.4f}, 12.5f}),
                  {{0, {0.1f, 0.2f, 0.3f, 0.4f}}, {16, {12.5f}}}, "glow");
    // Three scalars after a vec4 pack without gaps, at 16, 20 and 24.
    expect_layout(dissolve::uniform_bytes({{40.0f, 0.0f, 10.0f, 50.0f}, 3.0f, 0.75f, 2.0f}),
                  {{0, {40.0f, 0.0f, 10.0f, 50.0f}}, {16, {3.0f}}, {20, {0.75f}}, {24, {2.0f}}}, "dissolve");
    expect_layout(holo::uniform_bytes({{0.0f, 1.0f, 0.0f, 1.0f}, 7.0f}), {{0, {0.0f, 1.0f, 0.0f, 1.0f}}, {16, {7.0f}}},
                  "holo");
    health::HealthMaterial bar;
    bar.value = 0.25f;
    bar.last_hit_time = -1000.0f;
    bar.background = {0.1f, 0.2f, 0.3f};
    bar.colour = {0.9f, 0.8f, 0.7f, 0.6f};
    bar.size = {4.0f, 1.0f};
    bar.padding = 0.5f;
    // std140 aligns a vec3 to 16 bytes, so bytes 8 to 15 after the two scalars are padding. The
    // vec3 ends at 28, and the vec4 starts at the next multiple of 16, which leaves 28 to 31 empty
    // too. The vec2 at 48 ends at 56, where the last scalar follows directly.
    expect_layout(health::uniform_bytes(bar),
                  {{0, {0.25f}},
                   {4, {-1000.0f}},
                   {16, {0.1f, 0.2f, 0.3f}},
                   {32, {0.9f, 0.8f, 0.7f, 0.6f}},
                   {48, {4.0f, 1.0f}},
                   {56, {0.5f}}},
                  "health");
}

TEST(MaterialShaders, FilesSplitIntoStagesAndImportModules) {
    // Replaces the built-in files with two: a plain module and one that imports itself. Any other
    // path counts as not found.
    auto read = [](std::string_view path) -> std::optional<std::string> {
        if (path == "shaders/noise.glsl") return "float noise() { return 1.0; }\n";
        if (path == "shaders/loop.glsl") return "//! import shaders/loop.glsl\n";
        return std::nullopt;
    };
    // Text before the first marker belongs to the common part, here the note line. Marker lines
    // are dropped, and an import is replaced by the module's text at the place where it stood.
    auto ext = extension_from_shader("x", "// note\n//! common\nuniform U;\n//! vertex\nvoid v();\n"
                                          "//! fragment\n//! import shaders/noise.glsl\nvoid f();\n",
                                     read, false);
    ASSERT_TRUE(ext) << ext.error().message;
    EXPECT_EQ(ext->common, "// note\nuniform U;\n");
    EXPECT_EQ(ext->vertex, "void v();\n");
    EXPECT_EQ(ext->fragment, "float noise() { return 1.0; }\nvoid f();\n");
    EXPECT_FALSE(ext->standard_lighting);

    auto missing = extension_from_shader("x", "//! import shaders/none.glsl\n", read, true);
    ASSERT_FALSE(missing);
    // The error has to name the path that could not be read.
    EXPECT_NE(missing.error().message.find("shaders/none.glsl"), std::string::npos);
    // A module that imports itself must end in an error instead of endless recursion.
    EXPECT_FALSE(extension_from_shader("x", "//! import shaders/loop.glsl\n", read, true));
    // A marker that names no known stage is rejected, not treated as an ordinary comment.
    EXPECT_FALSE(extension_from_shader("x", "//! geometry\n", read, true));
}

TEST(MaterialShaders, BuiltInFilesHaveTheHooksOfTheirMaterial) {
    // The flags say which hooks a file must define. A false flag is checked too: that stage must
    // not contain the hook.
    struct Case {
        const char* path;
        bool vertex;
        bool fragment;
    };
    for (auto c : {Case{"shaders/glow.wgsl", false, true}, Case{"shaders/dissolve.wgsl", true, true},
                   Case{"shaders/holo.wgsl", true, true}, Case{"shaders/health_bar.wgsl", false, true}}) {
        auto source = builtin_shader(c.path);
        ASSERT_TRUE(source) << c.path;
        // builtin_shader is passed as the reader as well, so imports resolve among the same
        // built-in files.
        auto ext = extension_from_shader(c.path, *source, builtin_shader, true);
        ASSERT_TRUE(ext) << ext.error().message;
        EXPECT_EQ(ext->vertex.find("material_vertex") != std::string::npos, c.vertex) << c.path;
        EXPECT_EQ(ext->fragment.find("material_fragment") != std::string::npos, c.fragment) << c.path;
        EXPECT_NE(ext->common.find("binding = 3"), std::string::npos) << c.path;
    }
    auto dissolve = extension_from_shader("dissolve", *builtin_shader("shaders/dissolve.wgsl"), builtin_shader, true);
    // The return type in front of the name matches the function's definition and not merely a call
    // to it, so the noise code must be part of the fragment text.
    EXPECT_NE(dissolve->fragment.find("float noise_perlin_vec3f"), std::string::npos);
}
