#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/components.hpp"
#include "engine/render/headless.hpp"
#include "engine/ui/paint.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/plugin.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

constexpr std::uint32_t width = 320, height = 180;

render::Image draw(World& world, std::uint32_t expected_draw_calls = 1, PaintStats* out = nullptr) {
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
    EXPECT_EQ(stats.draw_calls, expected_draw_calls);
    if (out) *out = stats;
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
    std::ifstream in(std::string(qv_test::source_root()) + "/assets/fonts/Rubik-Medium.ttf", std::ios::binary);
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

// A text whose glyphs grow the glyph atlas does not leave the texts laid out before it in the same
// pass undrawn: a still screen that shows up with a large title paints no frame that would repair it.
TEST(Paint, TextsLaidOutBeforeOneThatGrowsTheAtlasAreDrawn) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    std::ifstream in(std::string(qv_test::source_root()) + "/assets/fonts/Rubik-Medium.ttf", std::ios::binary);
    world.init_resource<asset::Assets<asset::Font>>().insert(default_font().id(),
                                                            asset::Font{{std::istreambuf_iterator<char>(in), {}}});
    world.spawn(box(10, 10, 150, 30), Text("Best Score: 0"), TextFont{{}, 14, 1.2f}, TextColor{Color::white()});
    world.spawn(box(10, 40, 300, 140), Text("PAUSED"), TextFont{{}, 110, 1.2f}, TextColor{Color::white()});
    propagate_visibility(world);
    layout_ui(world);
    const render::Image image = draw(world);
    int lit = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 160; ++x) lit += pixel(image, x, y)[0] > 128;
    EXPECT_GT(lit, 20) << "the small text was not drawn";
}

// Under a covered world nothing else reaches the picture: from the second frame that would paint
// what the last one painted on, that picture is copied, with no draw (the first such frame paints
// and keeps it, so a cover's first frame is not held back by the copy); a change, or the cover's
// end, paints again.
TEST(Paint, UnderACoverAFrameLikeTheLastIsCopiedNotPaintedAgain) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    const Entity card = world.spawn(box(10, 10, 100, 60), BackgroundColor{Color::srgb_u8(16, 129, 234)},
                                    BorderRadius::all(12));
    propagate_visibility(world);
    layout_ui(world);
    const render::Image first = draw(world);
    EXPECT_EQ(draw(world).data, first.data) << "not covered: painted again";
    world.insert_resource(render::WorldCovered{});
    EXPECT_EQ(draw(world).data, first.data);
    EXPECT_EQ(draw(world, 0).data, first.data);
    EXPECT_EQ(draw(world, 0).data, first.data);

    world.insert(card, BackgroundColor{Color::srgb_u8(200, 0, 0)});
    const render::Image changed = draw(world);
    EXPECT_EQ(pixel(changed, 60, 40), (std::array<int, 3>{200, 0, 0}));
    EXPECT_EQ(draw(world).data, changed.data);
    EXPECT_EQ(draw(world, 0).data, changed.data);
    world.remove_resource<render::WorldCovered>();
    EXPECT_EQ(draw(world).data, changed.data);
}

// A frame like the last over a world that adds nothing leaves the target as it was (here the
// frame's clear) only where the window shows its picture already; otherwise it is painted, or
// copied once a copy is kept, and a frame with something new is painted whatever the window shows.
TEST(Paint, AStillFrameOverThePictureOnScreenIsNotPaintedAtAll) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    const Entity card = world.spawn(box(10, 10, 100, 60), BackgroundColor{Color::srgb_u8(16, 129, 234)});
    propagate_visibility(world);
    layout_ui(world);
    world.insert_resource(render::WorldCovered{});
    world.insert_resource(window::StillPicture{.on_screen = true, .world_idle = true});
    const render::Image first = draw(world);
    EXPECT_FALSE(world.resource<window::StillPicture>().unpresented) << "a first picture went unpresented";
    struct Case {
        bool on_screen, world_idle, unpresented;
        std::uint32_t draws;
    };
    for (const Case c : {Case{true, true, true, 0}, Case{false, true, false, 1}, Case{true, false, false, 0},
                         Case{false, false, false, 0}, Case{true, true, true, 0}}) {
        world.insert_resource(window::StillPicture{.on_screen = c.on_screen, .world_idle = c.world_idle});
        PaintStats stats;
        const render::Image image = draw(world, c.draws, &stats);
        const auto what = ::testing::Message() << "on screen " << c.on_screen << ", world idle " << c.world_idle;
        EXPECT_EQ(stats.still, c.draws == 0) << what;
        EXPECT_EQ(stats.unpresented, c.unpresented) << what;
        EXPECT_EQ(world.resource<window::StillPicture>().unpresented, c.unpresented) << what;
        if (c.unpresented) {
            EXPECT_EQ(pixel(image, 60, 40), (std::array<int, 3>{26, 26, 26})) << what;
        } else {
            EXPECT_EQ(image.data, first.data) << what;
        }
    }
    world.insert(card, BackgroundColor{Color::srgb_u8(200, 0, 0)});
    world.insert_resource(window::StillPicture{.on_screen = true, .world_idle = true});
    PaintStats stats;
    EXPECT_EQ(pixel(draw(world, 1, &stats), 60, 40), (std::array<int, 3>{200, 0, 0}));
    EXPECT_FALSE(stats.unpresented);
    EXPECT_FALSE(world.resource<window::StillPicture>().unpresented);
}

// Over a world standing still (not covered) the world's kept picture is laid into the target, once,
// before anything is painted over it, and only then: a frame like the last on screen paints and lays
// nothing, and a hover's change of colour, or an image drawn anew (a crosshair's preview), paints
// the interface again over the world's picture.
TEST(Paint, OverAStillWorldAFrameIsPaintedOnTheKeptPictureOnlyWhenItShowsSomethingNew) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    const Entity button = world.spawn(box(10, 10, 100, 60), BackgroundColor{Color::srgb_u8(35, 36, 59)});
    auto& images = world.init_resource<asset::Assets<asset::Image>>();
    auto pixels_of = [](std::uint8_t red) {
        std::vector<std::uint8_t> pixels(16, 255);
        for (std::size_t i = 1; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = red;
        return pixels;
    };
    asset::Image picture;
    picture.width = picture.height = 2;
    picture.format = asset::TextureFormat::Rgba8Unorm;
    picture.data = pixels_of(255);
    const auto crosshair = images.add(std::move(picture));
    world.spawn(box(150, 10, 40, 40), ImageNode{crosshair});
    propagate_visibility(world);
    layout_ui(world);
    int laid = 0;
    // The world's picture: green where no node is.
    auto still_world = [&](bool on_screen) {
        window::StillPicture still{.on_screen = on_screen, .world_idle = true};
        still.put_back = [&laid] {
            ++laid;
            glClearColor(0.0f, 0.5f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        world.insert_resource(std::move(still));
    };
    auto colour_button = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return [&world, button, r, g, b] { world.insert(button, BackgroundColor{Color::srgb_u8(r, g, b)}); };
    };
    struct Step {
        const char* what;
        bool on_screen;
        std::function<void()> change;
        std::uint32_t draws;
    };
    const Step steps[] = {
        {"the first frame", false, [] {}, 1},
        {"the same on screen", true, [] {}, 0},
        {"the same, the window exposed", false, [] {}, 1},
        {"a hover", true, colour_button(40, 140, 236), 1},
        {"still hovered", true, [] {}, 0},
        {"the pointer gone", true, colour_button(35, 36, 59), 1},
        {"the image drawn anew", true, [&] { images.get_mut(crosshair)->data = pixels_of(100); }, 1},
        {"the same again", true, [] {}, 0},
    };
    for (const Step& step : steps) {
        step.change();
        still_world(step.on_screen);
        laid = 0;
        PaintStats stats;
        const render::Image image = draw(world, step.draws, &stats);
        EXPECT_EQ(laid, int(step.draws)) << step.what;
        EXPECT_EQ(stats.unpresented, step.draws == 0) << step.what;
        EXPECT_EQ(world.resource<window::StillPicture>().put_back == nullptr, step.draws > 0) << step.what;
        if (step.draws > 0) {
            EXPECT_EQ(pixel(image, 200, 120), (std::array<int, 3>{0, 128, 0})) << step.what << ": the world";
            EXPECT_NE(pixel(image, 60, 40), (std::array<int, 3>{0, 128, 0})) << step.what << ": the button";
        }
    }
    EXPECT_EQ(pixel(draw(world, 0), 170, 30), (std::array<int, 3>{26, 26, 26}))
        << "an unpresented frame paints nothing";
    world.insert_resource(window::StillPicture{.on_screen = true, .world_idle = false});
    const render::Image moved = draw(world);
    EXPECT_EQ(pixel(moved, 60, 40), (std::array<int, 3>{35, 36, 59})) << "the world drew: painted over it";
    EXPECT_EQ(pixel(moved, 170, 30)[0], 100) << "the image as drawn anew";
}

// A gradient lies over the node's background, and where it is clear whatever is under the node
// shows through: its start colour is not a background of its own.
TEST(Paint, GradientsFadeToWhatLiesUnderThem) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    world.spawn(box(10, 10, 60, 100), BackgroundGradient{0, Color::black(), Color::black(0)});
    world.spawn(box(100, 10, 60, 100), BackgroundColor{Color::srgb_u8(200, 0, 0)},
                BackgroundGradient{0, Color::none(), Color::srgb_u8(0, 0, 255)});
    propagate_visibility(world);
    layout_ui(world);
    render::Image image = draw(world);

    // Near the ends, within a step of the gradient.
    EXPECT_LE(pixel(image, 40, 108)[0], 2);
    EXPECT_GE(pixel(image, 40, 11)[0], 25);
    EXPECT_GT(pixel(image, 40, 60)[0], 5);
    EXPECT_LT(pixel(image, 40, 60)[0], 22);
    EXPECT_GE(pixel(image, 130, 108)[0], 195);
    EXPECT_LE(pixel(image, 130, 108)[2], 8);
    EXPECT_GT(pixel(image, 130, 11)[2], 240);
    EXPECT_LT(pixel(image, 130, 11)[0], 10);
}

TEST(Paint, TintedImagesShadowsAndTurnedNodes) {
    World world;
    world.insert_resource(Viewport{width, height, 1});
    auto& images = world.init_resource<asset::Assets<asset::Image>>();
    auto image_of = [&](std::array<std::uint8_t, 4> rgba) {
        asset::Image image;
        image.width = image.height = 2;
        image.format = asset::TextureFormat::Rgba8Unorm;
        std::vector<std::uint8_t> pixels(16);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgba[i % 4];
        image.data = std::move(pixels);
        return images.add(std::move(image));
    };
    auto white = image_of({255, 255, 255, 255});
    auto green = image_of({0, 255, 0, 255});
    // A white image tinted blue, then a green one: two images, two draws.
    world.spawn(box(10, 10, 60, 40), ImageNode{white, Color::srgb_u8(0, 0, 255)});
    world.spawn(box(80, 10, 60, 40), ImageNode{green});
    // A sharp shadow 10 px down and right of a red box, and a soft one 1 px wide around another.
    world.spawn(box(160, 10, 40, 40), BackgroundColor{Color::srgb_u8(255, 0, 0)},
                BoxShadow{Color::white(), 10, 10, 0, 0});
    world.spawn(box(230, 20, 40, 20), BackgroundColor{Color::srgb_u8(255, 0, 0)},
                BoxShadow{Color::white(), 0, 0, 0, 1});
    // A tall thin bar inside a container turned a quarter: it lies flat about the container's centre.
    Entity turned = world.spawn(box(100, 120, 0, 0), UiTransform{std::numbers::pi_v<float> / 2});
    Entity bar = world.spawn(box(-2, -30, 4, 60), BackgroundColor{Color::white()});
    set_parent(world, bar, turned);
    propagate_visibility(world);
    layout_ui(world);
    render::Image image = draw(world, 2);

    EXPECT_EQ(pixel(image, 40, 30), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(image, 110, 30), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(pixel(image, 180, 30), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(image, 205, 55), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(image, 215, 45), (std::array<int, 3>{26, 26, 26}));
    // The soft shadow shows just outside the box and fades within a few pixels.
    EXPECT_GT(pixel(image, 229, 30)[1], 40);
    EXPECT_EQ(pixel(image, 224, 30), (std::array<int, 3>{26, 26, 26}));
    // Turned: the bar runs across, not down.
    EXPECT_EQ(pixel(image, 80, 120), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(image, 120, 120), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(image, 100, 95), (std::array<int, 3>{26, 26, 26}));
    if (const char* keep = std::getenv("QV_UI_PAINT_PNG2")) (void)render::write_png(keep, image);
}
