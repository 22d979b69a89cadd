#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/headless.hpp"
#include "engine/ui/paint.hpp"
#include "engine/ui/plugin.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

constexpr std::uint32_t width = 320, height = 180;

render::Image draw(World& world) {
    static auto context = render::HeadlessContext::create();
    static auto painter = context ? UiPainter::create() : std::unexpected(render::Error{context.error().message});
    render::Image image;
    if (!painter) {
        ADD_FAILURE() << "no GPU: " << painter.error().message;
        return image;
    }
    static GLuint framebuffer = 0, color = 0;
    if (!framebuffer) {
        glCreateTextures(GL_TEXTURE_2D, 1, &color);
        glTextureStorage2D(color, 1, GL_RGBA8, width, height);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    PaintStats stats = painter->draw(world, world.resource<UiText>().pipeline->atlas(), {framebuffer, width, height});
    EXPECT_EQ(stats.draw_calls, 1u);
    std::vector<std::byte> rows(width * height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    image.width = width;
    image.height = height;
    image.data.resize(rows.size());
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(&image.data[y * width * 4], &rows[(height - 1 - y) * width * 4], width * 4);
    return image;
}

std::array<int, 3> pixel(const render::Image& image, int x, int y) {
    const auto* p = &image.data[(y * image.width + x) * 4];
    return {int(p[0]), int(p[1]), int(p[2])};
}

Node box(float left, float top, float w, float h) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(left);
    n.top = Val::px(top);
    n.width = Val::px(w);
    n.height = Val::px(h);
    return n;
}

}  // namespace

TEST(Paint, BoxesGradientsBordersClipAndText) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    std::ifstream in(std::string(QV_SOURCE_ROOT) + "/assets/fonts/Rubik-Medium.ttf", std::ios::binary);
    world.init_resource<asset::Assets<asset::Font>>().insert(default_font().id(),
                                                            asset::Font{{std::istreambuf_iterator<char>(in), {}}});
    world.spawn(box(10, 10, 100, 60), BackgroundColor{Color::srgb_u8(16, 129, 234)}, BorderRadius::all(12));
    world.spawn(box(120, 10, 90, 60), BackgroundGradient{0, Color::srgb_u8(255, 0, 0), Color::srgb_u8(0, 0, 255)});
    Node bordered = box(220, 10, 90, 60);
    bordered.border = UiRect::all(Val::px(4));
    world.spawn(bordered, BackgroundColor{Color::black()}, BorderColor{Color::white()}, BorderRadius::all(8));
    Node clip = box(10, 90, 60, 60);
    clip.overflow = Overflow::Clip;
    Entity clipper = world.spawn(clip, BackgroundColor{Color::srgb_u8(40, 40, 40)});
    Entity big = world.spawn(box(20, 20, 200, 200), BackgroundColor{Color::srgb_u8(0, 200, 0)});
    set_parent(world, big, clipper);
    // Drawn later in the tree but lower in z: the red square stays under the yellow one.
    world.spawn(box(100, 100, 40, 40), BackgroundColor{Color::srgb_u8(255, 220, 0)}, ZIndex{5});
    world.spawn(box(110, 110, 40, 40), BackgroundColor{Color::srgb_u8(200, 0, 0)});
    world.spawn(box(170, 100, 140, 60), Text("Exit game"), TextFont{{}, 24, 1.2f}, TextColor{Color::white()});
    propagate_visibility(world);
    layout_ui(world);
    render::Image image = draw(world);

    EXPECT_EQ(pixel(image, 60, 40), (std::array<int, 3>{16, 129, 234}));
    // A rounded corner leaves the background.
    EXPECT_EQ(pixel(image, 11, 11), (std::array<int, 3>{26, 26, 26}));
    // Gradient from red at the bottom to blue at the top.
    EXPECT_GT(pixel(image, 165, 66)[0], 200);
    EXPECT_GT(pixel(image, 165, 13)[2], 200);
    EXPECT_EQ(pixel(image, 221 + 1, 40), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(image, 265, 40), (std::array<int, 3>{0, 0, 0}));
    // The clipped child ends at its parent's edge.
    EXPECT_EQ(pixel(image, 60, 140), (std::array<int, 3>{0, 200, 0}));
    EXPECT_EQ(pixel(image, 75, 140), (std::array<int, 3>{26, 26, 26}));
    EXPECT_EQ(pixel(image, 120, 120), (std::array<int, 3>{255, 220, 0}));
    EXPECT_EQ(pixel(image, 145, 145), (std::array<int, 3>{200, 0, 0}));
    // Some glyph coverage where the text is.
    int lit = 0;
    for (int y = 100; y < 130; ++y)
        for (int x = 170; x < 300; ++x) lit += pixel(image, x, y)[0] > 128;
    EXPECT_GT(lit, 100);
    if (const char* keep = std::getenv("QV_UI_PAINT_PNG")) (void)render::write_png(keep, image);
}
