/*
 * Turns the laid-out nodes of the world into quads and draws them over the target with one
 * instanced shader program. create() builds the program, vertex array and buffer; each draw() then
 * collects the visible nodes in stacking order, appends their shadow, box, image and glyph quads
 * to one instance list and groups that list into batches by bound image. The finished list is
 * compared with the one painted before, so a frame that would look the same can be skipped or
 * copied back instead of drawn. GL objects, image textures and the remembered frame live in Impl
 * and persist between frames. The GL context must be current for both create() and draw().
 */
#include "engine/ui/paint.hpp"
// Before the X11 headers of GLX, whose macros break it.
#include "engine/window/plugin.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/components.hpp"
#include "engine/render/kept_picture.hpp"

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
    float params[4];        // kind (0 box, 1 glyph, 2 image, 3 shadow), gradient (0/1), gradient angle, shadow blur
    float xform[4];         // a, b, c, d of the drawing transform
    float offset[4];        // tx, ty of the drawing transform
};
// Eleven vec4 fields make 176 bytes, and 176 / 16 = 11 attributes. A field's position in Instance
// is its attribute location, so a field added or moved here needs the same change in the vertex
// shader's inputs.
constexpr int attribute_count = sizeof(Instance) / (4 * sizeof(float));

// No per-vertex data is read: vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1), (1,1) of a
// triangle strip. v_local is taken before the transform, so the fragment shader works out corners
// and borders in the node's own unrotated box. The last line flips y, because rectangles count
// down from the top and clip space counts up.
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
layout(location = 9) in vec4 a_xform;
layout(location = 10) in vec4 a_offset;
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
    pos = mat2(a_xform.xy, a_xform.zw) * pos + a_offset.xy;
    gl_Position = vec4(pos.x / u_target.x * 2.0 - 1.0, 1.0 - pos.y / u_target.y * 2.0, 0.0, 1.0);
}
)";

// The kind arrives as a float, so it is tested against halves, and the order matters: glyphs and
// shadows return first, which leaves "above 1.5" to mean an image. The clip is compared with
// target pixels and therefore does not follow the node's transform. Edges fade over one pixel: a
// distance of 0 covers half, -0.5 or less covers fully. Radii are capped at half the shorter side,
// so a radius of 50 on a 100 by 20 box becomes 10. The colour written is not premultiplied, which
// the blend function in draw() expects.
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
uniform sampler2D u_image;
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
    if (v_params.x > 0.5 && v_params.x < 1.5) {
        float coverage = texture(u_atlas, v_uv).r;
        o_color = vec4(v_color.rgb, v_color.a * coverage);
        return;
    }
    if (v_params.x > 2.5) {
        // A shadow: the quad is the shadow box grown by its blur on every side.
        float blur = v_params.w;
        vec2 half_box = v_rect.zw * 0.5 - vec2(blur);
        vec4 r = min(v_radius, vec4(max(min(half_box.x, half_box.y), 0.0)));
        float d = rounded_box(v_local - v_rect.zw * 0.5, max(half_box, vec2(0.0)), r);
        float cover = blur > 0.0 ? 1.0 - smoothstep(-blur, blur, d) : clamp(0.5 - d, 0.0, 1.0);
        o_color = vec4(v_color.rgb, v_color.a * cover);
        return;
    }
    vec2 size = v_rect.zw;
    vec2 half_size = size * 0.5;
    vec4 radius = min(v_radius, vec4(min(half_size.x, half_size.y)));
    vec2 p = v_local - half_size;
    float outer = rounded_box(p, half_size, radius);
    float outer_cover = clamp(0.5 - outer, 0.0, 1.0);
    if (v_params.x > 1.5) {
        vec4 texel = texture(u_image, v_uv) * v_color;
        o_color = vec4(texel.rgb, texel.a * outer_cover);
        return;
    }
    vec4 fill = v_color;
    if (v_params.y > 0.5) {
        // Angle 0 runs from bottom to top, growing clockwise; v_color is the start, not a
        // background (that is drawn before, as a box of its own).
        vec2 dir = vec2(sin(v_params.z), -cos(v_params.z));
        float extent = abs(dir.x) * half_size.x + abs(dir.y) * half_size.y;
        float t = clamp(dot(p, dir) / max(2.0 * extent, 1e-4) + 0.5, 0.0, 1.0);
        fill = mix(v_color, v_color2, t);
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

// Returns 0 on failure, with the shader already deleted and the driver's log, cut to the size of
// the local array, in `error`. On success `error` is left alone and the caller has to delete the
// shader.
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

// The first four values are the two columns of the shader's matrix and the last two the
// translation: x' = a * x + c * y + tx and y' = b * x + d * y + ty, applied to positions in
// physical pixels.
void copy_transform(Instance& q, const ComputedNode& node) {
    for (int k = 0; k < 4; ++k) q.xform[k] = node.transform[k];
    q.offset[0] = node.transform[4];
    q.offset[1] = node.transform[5];
}

// A run of instances drawn with one image bound (0: none).
struct Batch {
    // A range of the instance list, kept as indices because the vector may reallocate while it is
    // being filled.
    std::size_t first = 0, count = 0;
    GLuint image = 0;
};

}  // namespace

// A GL name of 0 means the object has not been made yet, which lets the destructor clean up an
// Impl that create() gave up on halfway.
struct UiPainter::Impl {
    GLuint program = 0, vao = 0, buffer = 0, atlas = 0;
    GLint target_loc = -1, image_loc = -1;
    // Revision of the pixels now in the atlas texture. ~0u stands for "nothing uploaded" and is
    // put back whenever the texture is recreated.
    std::uint32_t atlas_revision = ~0u;
    std::uint32_t atlas_height = 0;  // the atlas grows in height only
    // Size of the instance buffer's storage in bytes, not in instances.
    std::size_t capacity = 0;
    // Rebuilt from scratch by every draw() that has a target of some size; kept as members so
    // their memory is reused.
    std::vector<Instance> instances;
    std::vector<Batch> batches;
    // Images uploaded for image nodes; an entry is uploaded again when its pixels were replaced.
    struct Texture {
        GLuint name = 0;
        // Only compared, to notice replaced pixels, and not read through, since the image may have
        // freed them by then.
        const void* pixels = nullptr;
        std::uint32_t width = 0, height = 0;
        // Cleared for all entries at the start of a draw, set by texture_of(), and read at the end
        // to delete what no node asked for.
        bool used = false;
    };
    // Keyed by asset id, so nodes showing the same image share one texture.
    std::map<asset::AssetId<asset::Image>, Texture> textures;
    // An image was uploaded anew this frame: its texture may carry the name of the one it replaced.
    bool uploaded = false;
    // What the last painted frame painted, to tell a frame that would paint the same again.
    struct Painted {
        // Copies of the lists rather than references, because the next draw() overwrites the
        // working ones before comparing.
        render::RenderTarget target;
        std::vector<Instance> instances;
        std::vector<Batch> batches;
        std::uint32_t atlas_revision = ~0u;
        bool valid = false;
    } painted;
    // Under a covered world nothing but the frame's clear and the interface reaches the target: the
    // picture of a frame that painted what the one before it did, kept to be copied back while frames
    // would paint it again (a full-window loading screen is a full window of shading at every frame).
    // Made at the first repeat rather than at a cover's first frame, which it would hold back, and
    // let go with the cover.
    render::KeptPicture kept;

    // Tells whether the lists just built would give the picture already painted. The sizes are
    // compared before memcmp, which would otherwise read past the shorter list. Instance holds
    // nothing but floats and has no padding, so comparing bytes is sound; two equal values with
    // different bits, such as 0 and -0, merely cost a repaint. The atlas revision is ignored when
    // there are no instances, as nothing samples it then.
    bool paints_again(const render::RenderTarget& target, std::uint32_t revision) const {
        auto same_batch = [](const Batch& a, const Batch& b) {
            return a.first == b.first && a.count == b.count && a.image == b.image;
        };
        return painted.valid && !uploaded && painted.target.framebuffer == target.framebuffer &&
               painted.target.width == target.width && painted.target.height == target.height &&
               (instances.empty() || painted.atlas_revision == revision) &&
               painted.instances.size() == instances.size() &&
               std::memcmp(painted.instances.data(), instances.data(), instances.size() * sizeof(Instance)) == 0 &&
               std::equal(painted.batches.begin(), painted.batches.end(), batches.begin(), batches.end(), same_batch);
    }

    // Must run after paints_again(), which would otherwise compare the frame with itself.
    void remember_painted(const render::RenderTarget& target, std::uint32_t revision) {
        painted.target = target;
        painted.instances = instances;
        painted.batches = batches;
        painted.atlas_revision = revision;
        painted.valid = true;
    }

    ~Impl() {
        // After the window has closed its context is gone, and the objects with it.
        if (eglGetCurrentContext() == EGL_NO_CONTEXT && glXGetCurrentContext() == nullptr) {
            kept.abandon();
            return;
        }
        if (program) glDeleteProgram(program);
        if (vao) glDeleteVertexArrays(1, &vao);
        if (buffer) glDeleteBuffers(1, &buffer);
        if (atlas) glDeleteTextures(1, &atlas);
        for (auto& [id, t] : textures) glDeleteTextures(1, &t.name);
    }

    // The texture of an image node, or 0 when its image is not loaded or cannot be drawn.
    GLuint texture_of(const asset::Assets<asset::Image>* images, const asset::Handle<asset::Image>& handle) {
        const asset::Image* image = images ? images->get(handle) : nullptr;
        // No texture entry is made for an image that is refused here or in the next checks, so an
        // image still loading is simply tried again at the next draw.
        if (!image || !image->data || image->dimension != asset::TextureDimension::D2) return 0;
        const bool srgb = image->format == asset::TextureFormat::Rgba8UnormSrgb;
        if (!srgb && image->format != asset::TextureFormat::Rgba8Unorm) return 0;
        // The upload reads width * height * 4 bytes, 131072 for a 256 by 128 image, and shorter
        // data would be read past its end. Widening to size_t first keeps the product from
        // wrapping at 32 bits.
        if (image->data->size() < std::size_t{image->width} * image->height * 4) return 0;
        Texture& t = textures[handle.id()];
        t.used = true;
        // Same address and same size count as unchanged, and the upload is skipped.
        if (t.name && t.pixels == image->data->data() && t.width == image->width && t.height == image->height)
            return t.name;
        // Storage made by glTextureStorage2D cannot be resized, so a replaced image gets a new
        // texture. GL may hand out the freed name again, which is why `uploaded` has to be set:
        // the batches alone could look unchanged.
        if (t.name) glDeleteTextures(1, &t.name);
        uploaded = true;
        // Interface colours are blended as stored (sRGB-encoded), so the texels are sampled that way too.
        glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
        glTextureStorage2D(t.name, 1, GL_RGBA8, static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(t.name, 0, 0, 0, static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height),
                            GL_RGBA, GL_UNSIGNED_BYTE, image->data->data());
        // Back to GL's default, so that other uploads are not affected.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTextureParameteri(t.name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(t.name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(t.name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(t.name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        t.pixels = image->data->data();
        t.width = image->width;
        t.height = image->height;
        return t.name;
    }

    // Appends a quad while keeping paint order, opening a new batch only when two different images
    // meet. Quads without an image fit into any batch, and a batch without one takes on the first
    // image that comes. For example box, image A, glyph, image A, image B gives two batches: four
    // instances from 0 with A, then one from 4 with B.
    void push(const Instance& q, GLuint image) {
        if (batches.empty() || (image != 0 && batches.back().image != 0 && batches.back().image != image)) {
            // The start index is the list's size before the quad is added, so this has to come
            // before the push_back below.
            batches.push_back({instances.size(), 0, image});
        } else if (image != 0) {
            batches.back().image = image;
        }
        instances.push_back(q);
        ++batches.back().count;
    }
};

// Compiles and links the shaders and describes the instance layout; the buffer gets its storage
// only in draw(). On any failure the objects made so far are deleted and the GL log is passed on
// in the error.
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
    // The linked program no longer needs them; a shader still attached is only marked and goes
    // away with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(impl->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(impl->program, sizeof log, nullptr, log);
        // Leaving here destroys `impl`, whose destructor deletes the program.
        return std::unexpected(render::Error{std::string("the interface's shaders do not link: ") + log});
    }
    impl->target_loc = glGetUniformLocation(impl->program, "u_target");
    impl->image_loc = glGetUniformLocation(impl->program, "u_image");
    // The atlas stays on texture unit 0 for good; unit 1, for images, is set at draw time.
    glProgramUniform1i(impl->program, glGetUniformLocation(impl->program, "u_atlas"), 0);
    glCreateVertexArrays(1, &impl->vao);
    glCreateBuffers(1, &impl->buffer);
    glVertexArrayVertexBuffer(impl->vao, 0, impl->buffer, 0, sizeof(Instance));
    // A divisor of 1 moves to the next Instance once per quad instead of once per vertex, so the
    // four corners share the same values.
    glVertexArrayBindingDivisor(impl->vao, 0, 1);
    for (int a = 0; a < attribute_count; ++a) {
        glEnableVertexArrayAttrib(impl->vao, a);
        // Each attribute lies 16 bytes after the one before: number 3, the radii, starts at byte
        // 48.
        glVertexArrayAttribFormat(impl->vao, a, 4, GL_FLOAT, GL_FALSE, a * 4 * sizeof(float));
        glVertexArrayAttribBinding(impl->vao, a, 0);
    }
    return UiPainter(std::move(impl));
}

UiPainter::UiPainter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// painter that was moved from holds no Impl and must not be drawn with.
UiPainter::UiPainter(UiPainter&&) noexcept = default;
UiPainter& UiPainter::operator=(UiPainter&&) noexcept = default;
UiPainter::~UiPainter() = default;

// Works in a fixed order: collect and sort the nodes, build the quads, drop unused textures,
// decide whether the frame can be skipped, and only then touch the buffer and the target. The
// returned stats count the quads built even when nothing is drawn.
PaintStats UiPainter::draw(World& world, const GlyphAtlas& atlas, const render::RenderTarget& target) {
    PaintStats stats;
    // A target without area, as a minimised window may give, leaves the remembered frame and the
    // caches as they were.
    if (target.width == 0 || target.height == 0) return stats;
    struct Entry {
        std::uint32_t stack;
        Entity entity;
    };
    std::vector<Entry> order;
    for (auto [e, node, vis] : world.query<Entity, const ComputedNode&, const InheritedVisibility*>()) {
        // Visibility is optional: a node without InheritedVisibility is drawn.
        if (vis && !vis->visible) continue;
        if (node.width <= 0 || node.height <= 0) continue;
        order.push_back({node.stack_index, e});
    }
    // Later quads cover earlier ones, so the lowest stack index goes first. The sort is not
    // stable, so nodes with equal indices come in no guaranteed order.
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.stack < b.stack; });

    const auto* viewport = world.get_resource<Viewport>();
    const float scale = viewport ? viewport->scale_factor : 1.0f;
    const auto* images = world.get_resource<asset::Assets<asset::Image>>();
    Impl& impl = *impl_;
    auto& out = impl.instances;
    out.clear();
    impl.batches.clear();
    for (auto& [id, t] : impl.textures) t.used = false;
    impl.uploaded = false;
    // A node without a clip gets a rectangle far larger than any target, which spares the shader a
    // separate case.
    const float big = 1e9f;
    for (const Entry& entry : order) {
        const ComputedNode& node = *world.get<ComputedNode>(entry.entity);
        std::array<float, 4> clip = node.clip.value_or(std::array<float, 4>{-big, -big, big, big});
        const auto* bg = world.get<BackgroundColor>(entry.entity);
        const auto* gradient = world.get<BackgroundGradient>(entry.entity);
        const auto* border_color = world.get<BorderColor>(entry.entity);
        const auto* radius = world.get<BorderRadius>(entry.entity);
        const auto* image = world.get<ImageNode>(entry.entity);
        const auto* shadow = world.get<BoxShadow>(entry.entity);
        // Border widths are ordered left, right, top, bottom; one positive width is enough, but a
        // fully transparent colour draws none.
        const bool has_border = border_color && border_color->color.a > 0 &&
                                (node.border[0] > 0 || node.border[1] > 0 || node.border[2] > 0 || node.border[3] > 0);
        std::array<float, 4> radii{};
        if (radius) {
            // Radii are logical pixels; the node's box is physical.
            radii = {radius->top_left * scale, radius->top_right * scale, radius->bottom_right * scale,
                     radius->bottom_left * scale};
        }
        // The shadow is pushed before the node's own box so that it lies beneath it. The quad
        // grows by spread and blur on each side: at scale 1 a 100 by 40 node at (10, 10) with y
        // offset 4, spread 2 and blur 8 gives a 120 by 60 quad at (0, 4). The shader takes the
        // blur off again to find the shadow's edge.
        if (shadow && shadow->color.a > 0) {
            const float blur = std::max(shadow->blur, 0.0f) * scale;
            const float spread = shadow->spread * scale;
            Instance q{};
            q.rect[0] = node.x + shadow->x_offset * scale - spread - blur;
            q.rect[1] = node.y + shadow->y_offset * scale - spread - blur;
            q.rect[2] = std::max(node.width + 2 * (spread + blur), 0.0f);
            q.rect[3] = std::max(node.height + 2 * (spread + blur), 0.0f);
            copy(q.color, shadow->color);
            // A positive spread widens the corners along with the box; a negative one shrinks the
            // box and leaves the radii to the shader's cap.
            for (int k = 0; k < 4; ++k) q.radius[k] = radii[k] + std::max(spread, 0.0f);
            for (int k = 0; k < 4; ++k) q.clip[k] = clip[k];
            q.params[0] = 3;
            q.params[3] = blur;
            copy_transform(q, node);
            impl.push(q, 0);
        }
        // A gradient or a border is drawn even without a visible background, and fill and border
        // share one quad.
        if ((bg && bg->color.a > 0) || gradient || has_border) {
            Instance q{};
            q.rect[0] = node.x;
            q.rect[1] = node.y;
            q.rect[2] = node.width;
            q.rect[3] = node.height;
            copy(q.color, bg ? bg->color : Color::none());
            for (int k = 0; k < 4; ++k) q.radius[k] = radii[k];
            for (int k = 0; k < 4; ++k) q.clip[k] = clip[k];
            copy_transform(q, node);
            if (gradient) {
                // The gradient lies over the background: the background first, on its own.
                if (bg && bg->color.a > 0) impl.push(q, 0);
                // The same quad is reused with the gradient as its fill; the copy pushed for the
                // background is already in the list and does not change.
                copy(q.color, gradient->start);
                copy(q.color2, gradient->end);
                q.params[1] = 1;
                q.params[2] = gradient->angle;
            }
            // Set only after the background's own quad was pushed, so with a gradient the border
            // is drawn once and a translucent one is not doubled.
            if (has_border) {
                for (int k = 0; k < 4; ++k) q.border[k] = node.border[k];
                copy(q.border_color, border_color->color);
            }
            impl.push(q, 0);
        }
        if (image && image->color.a > 0) {
            // An image that is not ready gives 0 and is left out, while the node's box and text
            // are still drawn.
            if (GLuint texture = impl.texture_of(images, image->image)) {
                Instance q{};
                // The image fills the box inside the border: with borders of 3 left and 5 right, a
                // node 100 wide shows it 92 wide, starting 3 in. Padding does not inset it.
                q.rect[0] = node.x + node.border[0];
                q.rect[1] = node.y + node.border[2];
                q.rect[2] = std::max(node.width - node.border[0] - node.border[1], 0.0f);
                q.rect[3] = std::max(node.height - node.border[2] - node.border[3], 0.0f);
                copy(q.color, image->color);
                for (int k = 0; k < 4; ++k) q.radius[k] = radii[k];
                // With u0 and v0 left at 0 the quad shows the whole image.
                q.uv[2] = 1;
                q.uv[3] = 1;
                for (int k = 0; k < 4; ++k) q.clip[k] = clip[k];
                q.params[0] = 2;
                copy_transform(q, node);
                impl.push(q, texture);
            }
        }
        // Glyph coordinates point into the atlas they were laid out for. After a change of
        // generation they would show the wrong glyphs, so the text is left out until its layout
        // carries the new generation.
        if (const auto* text = world.get<TextLayoutInfo>(entry.entity); text && !text->glyphs.empty() &&
                                                                       text->atlas_generation == atlas.generation) {
            // The text starts inside border and padding, which are physical pixels already, while
            // glyph positions are logical and get scaled: node x 20, border 2, padding 6 and a
            // glyph at 5 with scale 2 put it at 20 + 2 + 6 + 10 = 38.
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
                copy_transform(q, node);
                impl.push(q, 0);
            }
        }
    }
    // Images of nodes that are gone or no longer drawn give their memory back.
    for (auto it = impl.textures.begin(); it != impl.textures.end();) {
        // erase() returns the next entry, so the iterator is advanced here only when the entry
        // stays.
        if (it->second.used) {
            ++it;
        } else {
            glDeleteTextures(1, &it->second.name);
            it = impl.textures.erase(it);
        }
    }
    stats.quads = static_cast<std::uint32_t>(out.size());
    const bool covered = world.contains_resource<render::WorldCovered>();
    // The kept picture is only valid under a cover, so it goes as soon as the world shows again.
    if (!covered) impl.kept.release();
    // Has to be worked out before remember_painted() replaces what it compares with.
    const bool repeat = impl.paints_again(target, atlas.revision);
    auto* shown = world.get_resource_mut<window::StillPicture>();
    // Nothing else reaches the picture while the world adds nothing to it: the one on screen is it.
    if (repeat && shown && shown->on_screen && shown->world_idle) {
        stats.still = true;
        // Tells both the caller and the window's StillPicture resource that the target was not
        // touched.
        stats.unpresented = true;
        shown->unpresented = true;
        return stats;
    }
    // The copy is tried only for a repeated frame; if put_back() reports false, the frame is drawn
    // in the normal way below.
    if (repeat && covered && impl.kept.put_back(target)) {
        stats.still = true;
        return stats;
    }
    // A still world's picture goes under the interface first.
    if (shown && shown->put_back) std::exchange(shown->put_back, nullptr)();
    // Also done for a frame without quads, so that an interface that stays empty counts as a
    // repeat too.
    impl.remember_painted(target, atlas.revision);
    if (out.empty()) {
        impl.kept.forget();
        return stats;
    }

    // The texture's storage has a fixed size, so a grown atlas needs a new one. Resetting the
    // revision makes the upload below run even if the number has not changed.
    if (impl_->atlas && impl_->atlas_height != atlas.height) {
        glDeleteTextures(1, &impl_->atlas);
        impl_->atlas = 0;
        impl_->atlas_revision = ~0u;
    }
    if (!impl_->atlas) {
        impl_->atlas_height = atlas.height;
        glCreateTextures(GL_TEXTURE_2D, 1, &impl_->atlas);
        glTextureStorage2D(impl_->atlas, 1, GL_R8, static_cast<GLsizei>(atlas.width), static_cast<GLsizei>(atlas.height));
        glTextureParameteri(impl_->atlas, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(impl_->atlas, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(impl_->atlas, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(impl_->atlas, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A new revision uploads the whole atlas, not just the glyphs added.
    if (impl_->atlas_revision != atlas.revision) {
        // Rows are one byte per pixel without padding. At GL's default alignment of 4, a row of
        // 510 bytes would be read as 512 and each row would slip further.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(impl_->atlas, 0, 0, 0, static_cast<GLsizei>(atlas.width), static_cast<GLsizei>(atlas.height),
                            GL_RED, GL_UNSIGNED_BYTE, atlas.pixels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        impl_->atlas_revision = atlas.revision;
    }
    const std::size_t bytes = out.size() * sizeof(Instance);
    // Growing at least twofold keeps reallocation rare: from 1760 bytes (10 quads), an eleventh
    // needs 1936 and the buffer becomes 3520. The name stays the same, so the vertex array still
    // refers to it; the old contents are lost, but the whole list is written next.
    if (bytes > impl_->capacity) {
        impl_->capacity = std::max(bytes, impl_->capacity * 2);
        glNamedBufferData(impl_->buffer, static_cast<GLsizeiptr>(impl_->capacity), nullptr, GL_STREAM_DRAW);
    }
    glNamedBufferSubData(impl_->buffer, 0, static_cast<GLsizeiptr>(bytes), out.data());

    // The state that matters is set outright, since whatever drew before may have left depth,
    // culling, stencil or scissor tests on.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Colours are blended as stored, so GL must not convert them to sRGB on writing.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha uses a factor of one so that coverage adds up properly: a half transparent quad over
    // an opaque target gives 0.5 + 1 * 0.5 = 1, where the colour factors would leave 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(impl_->program);
    glUniform2f(impl_->target_loc, static_cast<float>(target.width), static_cast<float>(target.height));
    glUniform1i(impl_->image_loc, 1);
    glBindTextureUnit(0, impl_->atlas);
    glBindVertexArray(impl_->vao);
    for (const Batch& batch : impl.batches) {
        // A batch without an image may keep whatever is bound, since none of its quads takes a
        // colour from unit 1.
        if (batch.image) glBindTextureUnit(1, batch.image);
        // The base instance makes the attributes start at the batch's first quad, so one buffer
        // serves all batches without rebinding.
        glDrawArraysInstancedBaseInstance(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(batch.count),
                                          static_cast<GLuint>(batch.first));
        ++stats.draw_calls;
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    // With depth writes still masked, a later clear of the depth buffer would do nothing.
    glDepthMask(GL_TRUE);
    // Under a cover the first frame paints, the second repeats it and is kept here, and from the
    // third on the copy can be put back. A frame that differs drops the kept picture, which no
    // longer matches.
    if (covered && repeat) {
        impl.kept.keep(target);
    } else {
        impl.kept.forget();
    }
    return stats;
}

}  // namespace engine::ui
