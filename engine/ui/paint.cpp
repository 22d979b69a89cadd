#include "engine/ui/paint.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/ecs/query.hpp"

namespace engine::ui {

namespace {

// One quad; every field is a vec4 attribute of the instanced draw.
struct Instance {
    float rect[4];          // x, y, width, height (physical pixels, top-left origin)
    float color[4];         // fill, or glyph colour
    float color2[4];        // gradient end
    float radius[4];        // top-left, top-right, bottom-right, bottom-left
    float border[4];        // left, right, top, bottom
    float border_color[4];
    float uv[4];            // u0, v0, u1, v1 of glyphs
    float clip[4];          // x0, y0, x1, y1
    float params[4];        // kind (0 box, 1 glyph), gradient (0/1), gradient angle
};
constexpr int attribute_count = sizeof(Instance) / (4 * sizeof(float));

constexpr const char* vertex_source = R"(#version 450 core
layout(location = 0) in vec4 a_rect;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec4 a_color2;
layout(location = 3) in vec4 a_radius;
layout(location = 4) in vec4 a_border;
layout(location = 5) in vec4 a_border_color;
layout(location = 6) in vec4 a_uv;
layout(location = 7) in vec4 a_clip;
layout(location = 8) in vec4 a_params;
uniform vec2 u_target;
out vec2 v_local;
out vec2 v_uv;
flat out vec4 v_rect;
flat out vec4 v_color;
flat out vec4 v_color2;
flat out vec4 v_radius;
flat out vec4 v_border;
flat out vec4 v_border_color;
flat out vec4 v_clip;
flat out vec4 v_params;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    vec2 pos = a_rect.xy + corner * a_rect.zw;
    v_local = corner * a_rect.zw;
    v_uv = mix(a_uv.xy, a_uv.zw, corner);
    v_rect = a_rect;
    v_color = a_color;
    v_color2 = a_color2;
    v_radius = a_radius;
    v_border = a_border;
    v_border_color = a_border_color;
    v_clip = a_clip;
    v_params = a_params;
    gl_Position = vec4(pos.x / u_target.x * 2.0 - 1.0, 1.0 - pos.y / u_target.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* fragment_source = R"(#version 450 core
in vec2 v_local;
in vec2 v_uv;
flat in vec4 v_rect;
flat in vec4 v_color;
flat in vec4 v_color2;
flat in vec4 v_radius;
flat in vec4 v_border;
flat in vec4 v_border_color;
flat in vec4 v_clip;
flat in vec4 v_params;
uniform sampler2D u_atlas;
uniform vec2 u_target;
out vec4 o_color;

// Signed distance to a box of half size `half_size` centred at 0 with per-corner radii.
float rounded_box(vec2 p, vec2 half_size, vec4 r) {
    float radius = p.x < 0.0 ? (p.y < 0.0 ? r.x : r.w) : (p.y < 0.0 ? r.y : r.z);
    vec2 q = abs(p) - half_size + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
    vec2 frag = vec2(gl_FragCoord.x, u_target.y - gl_FragCoord.y);
    if (frag.x < v_clip.x || frag.y < v_clip.y || frag.x >= v_clip.z || frag.y >= v_clip.w) discard;
    if (v_params.x > 0.5) {
        float coverage = texture(u_atlas, v_uv).r;
        o_color = vec4(v_color.rgb, v_color.a * coverage);
        return;
    }
    vec2 size = v_rect.zw;
    vec2 half_size = size * 0.5;
    vec4 radius = min(v_radius, vec4(min(half_size.x, half_size.y)));
    vec2 p = v_local - half_size;
    float outer = rounded_box(p, half_size, radius);
    float outer_cover = clamp(0.5 - outer, 0.0, 1.0);
    vec4 fill = v_color;
    if (v_params.y > 0.5) {
        // Angle 0 runs from bottom to top, growing clockwise.
        vec2 dir = vec2(sin(v_params.z), -cos(v_params.z));
        float extent = abs(dir.x) * half_size.x + abs(dir.y) * half_size.y;
        float t = clamp(dot(p, dir) / max(2.0 * extent, 1e-4) + 0.5, 0.0, 1.0);
        vec4 g = mix(v_color, v_color2, t);
        fill = vec4(mix(fill.rgb, g.rgb, g.a), g.a + fill.a * (1.0 - g.a));
    }
    vec4 color = fill;
    if (any(greaterThan(v_border, vec4(0.0)))) {
        // The inner edge: the box shrunk by the border widths, radii reduced to match.
        vec2 inner_min = vec2(v_border.x, v_border.z);
        vec2 inner_max = size - vec2(v_border.y, v_border.w);
        vec2 inner_half = max((inner_max - inner_min) * 0.5, vec2(0.0));
        vec2 inner_p = v_local - (inner_min + inner_max) * 0.5;
        vec4 inner_r = max(radius - vec4(max(v_border.x, v_border.z), max(v_border.y, v_border.z),
                                           max(v_border.y, v_border.w), max(v_border.x, v_border.w)), vec4(0.0));
        float inner = rounded_box(inner_p, inner_half, inner_r);
        float inside = clamp(0.5 - inner, 0.0, 1.0);
        vec4 b = v_border_color;
        // The border lies over the fill's edge, so a translucent border tints it.
        vec4 over = vec4(mix(fill.rgb, b.rgb, b.a / max(b.a + fill.a * (1.0 - b.a), 1e-4)), b.a + fill.a * (1.0 - b.a));
        color = mix(over, fill, inside);
    }
    o_color = vec4(color.rgb, color.a * outer_cover);
}
)";

GLuint compile(GLenum type, const char* source, std::string& error) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void copy(float* out, const Color& c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

}  // namespace

struct UiPainter::Impl {
    GLuint program = 0, vao = 0, buffer = 0, atlas = 0;
    GLint target_loc = -1;
    std::uint32_t atlas_revision = ~0u;
    std::size_t capacity = 0;
    std::vector<Instance> instances;

    ~Impl() {
        // After the window has closed its context is gone, and the objects with it.
        if (eglGetCurrentContext() == EGL_NO_CONTEXT) return;
        if (program) glDeleteProgram(program);
        if (vao) glDeleteVertexArrays(1, &vao);
        if (buffer) glDeleteBuffers(1, &buffer);
        if (atlas) glDeleteTextures(1, &atlas);
    }
};

std::expected<UiPainter, render::Error> UiPainter::create() {
    auto impl = std::make_unique<Impl>();
    std::string error;
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_source, error);
    if (!vs) return std::unexpected(render::Error{"the interface's vertex shader does not compile: " + error});
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source, error);
    if (!fs) {
        glDeleteShader(vs);
        return std::unexpected(render::Error{"the interface's fragment shader does not compile: " + error});
    }
    impl->program = glCreateProgram();
    glAttachShader(impl->program, vs);
    glAttachShader(impl->program, fs);
    glLinkProgram(impl->program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(impl->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(impl->program, sizeof log, nullptr, log);
        return std::unexpected(render::Error{std::string("the interface's shaders do not link: ") + log});
    }
    impl->target_loc = glGetUniformLocation(impl->program, "u_target");
    glCreateVertexArrays(1, &impl->vao);
    glCreateBuffers(1, &impl->buffer);
    glVertexArrayVertexBuffer(impl->vao, 0, impl->buffer, 0, sizeof(Instance));
    glVertexArrayBindingDivisor(impl->vao, 0, 1);
    for (int a = 0; a < attribute_count; ++a) {
        glEnableVertexArrayAttrib(impl->vao, a);
        glVertexArrayAttribFormat(impl->vao, a, 4, GL_FLOAT, GL_FALSE, a * 4 * sizeof(float));
        glVertexArrayAttribBinding(impl->vao, a, 0);
    }
    return UiPainter(std::move(impl));
}

UiPainter::UiPainter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UiPainter::UiPainter(UiPainter&&) noexcept = default;
UiPainter& UiPainter::operator=(UiPainter&&) noexcept = default;
UiPainter::~UiPainter() = default;

PaintStats UiPainter::draw(World& world, const GlyphAtlas& atlas, const render::RenderTarget& target) {
    PaintStats stats;
    if (target.width == 0 || target.height == 0) return stats;
    struct Entry {
        std::uint32_t stack;
        Entity entity;
    };
    std::vector<Entry> order;
    for (auto [e, node, vis] : world.query<Entity, const ComputedNode&, const InheritedVisibility*>()) {
        if (vis && !vis->visible) continue;
        if (node.width <= 0 || node.height <= 0) continue;
        order.push_back({node.stack_index, e});
    }
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.stack < b.stack; });

    const auto* viewport = world.get_resource<Viewport>();
    const float scale = viewport ? viewport->scale_factor : 1.0f;
    auto& out = impl_->instances;
    out.clear();
    const float big = 1e9f;
    for (const Entry& entry : order) {
        const ComputedNode& node = *world.get<ComputedNode>(entry.entity);
        std::array<float, 4> clip = node.clip.value_or(std::array<float, 4>{-big, -big, big, big});
        const auto* bg = world.get<BackgroundColor>(entry.entity);
        const auto* gradient = world.get<BackgroundGradient>(entry.entity);
        const auto* border_color = world.get<BorderColor>(entry.entity);
        const auto* radius = world.get<BorderRadius>(entry.entity);
        const bool has_border = border_color && border_color->color.a > 0 &&
                                (node.border[0] > 0 || node.border[1] > 0 || node.border[2] > 0 || node.border[3] > 0);
        if ((bg && bg->color.a > 0) || gradient || has_border) {
            Instance q{};
            q.rect[0] = node.x;
            q.rect[1] = node.y;
            q.rect[2] = node.width;
            q.rect[3] = node.height;
            copy(q.color, bg ? bg->color : Color::none());
            if (gradient) {
                // The gradient's own start replaces the background under it.
                copy(q.color, gradient->start);
                copy(q.color2, gradient->end);
                q.params[1] = 1;
                q.params[2] = gradient->angle;
            }
            if (radius) {
                // Radii are logical pixels; the node's box is physical.
                q.radius[0] = radius->top_left * scale;
                q.radius[1] = radius->top_right * scale;
                q.radius[2] = radius->bottom_right * scale;
                q.radius[3] = radius->bottom_left * scale;
            }
            if (has_border) {
                for (int k = 0; k < 4; ++k) q.border[k] = node.border[k];
                copy(q.border_color, border_color->color);
            }
            for (int k = 0; k < 4; ++k) q.clip[k] = clip[k];
            out.push_back(q);
        }
        if (const auto* text = world.get<TextLayoutInfo>(entry.entity); text && !text->glyphs.empty() &&
                                                                       text->atlas_generation == atlas.generation) {
            const float ox = node.x + node.border[0] + node.padding[0];
            const float oy = node.y + node.border[2] + node.padding[2];
            for (const PositionedGlyph& g : text->glyphs) {
                Instance q{};
                q.rect[0] = ox + g.x * scale;
                q.rect[1] = oy + g.y * scale;
                q.rect[2] = g.width * scale;
                q.rect[3] = g.height * scale;
                copy(q.color, g.color);
                q.uv[0] = g.u0;
                q.uv[1] = g.v0;
                q.uv[2] = g.u1;
                q.uv[3] = g.v1;
                for (int k = 0; k < 4; ++k) q.clip[k] = clip[k];
                q.params[0] = 1;
                out.push_back(q);
            }
        }
    }
    stats.quads = static_cast<std::uint32_t>(out.size());
    if (out.empty()) return stats;

    if (!impl_->atlas) {
        glCreateTextures(GL_TEXTURE_2D, 1, &impl_->atlas);
        glTextureStorage2D(impl_->atlas, 1, GL_R8, static_cast<GLsizei>(atlas.width), static_cast<GLsizei>(atlas.height));
        glTextureParameteri(impl_->atlas, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(impl_->atlas, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(impl_->atlas, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(impl_->atlas, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (impl_->atlas_revision != atlas.revision) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(impl_->atlas, 0, 0, 0, static_cast<GLsizei>(atlas.width), static_cast<GLsizei>(atlas.height),
                            GL_RED, GL_UNSIGNED_BYTE, atlas.pixels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        impl_->atlas_revision = atlas.revision;
    }
    const std::size_t bytes = out.size() * sizeof(Instance);
    if (bytes > impl_->capacity) {
        impl_->capacity = std::max(bytes, impl_->capacity * 2);
        glNamedBufferData(impl_->buffer, static_cast<GLsizeiptr>(impl_->capacity), nullptr, GL_STREAM_DRAW);
    }
    glNamedBufferSubData(impl_->buffer, 0, static_cast<GLsizeiptr>(bytes), out.data());

    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(impl_->program);
    glUniform2f(impl_->target_loc, static_cast<float>(target.width), static_cast<float>(target.height));
    glBindTextureUnit(0, impl_->atlas);
    glBindVertexArray(impl_->vao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(out.size()));
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    stats.draw_calls = 1;
    return stats;
}

}  // namespace engine::ui
