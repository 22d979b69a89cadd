/*
 * Draws an app's interface into a picture without a window and compares that picture with a stored
 * PNG. One GL context, painter and target texture serve all draws in the process and are built
 * when the first draw asks for them. A draw takes its size from the world's viewport, paints, and
 * reads the pixels back top row first, the order the comparison and the PNG files share.
 */
#include "qv_test/source_root.hpp"
#include "ui_fixture.hpp"

#include <epoxy/gl.h>

#include <cstdlib>

namespace quorvex::testing {

namespace {

struct Gpu {
    // Declared before the painter, so it is destroyed after it: the painter goes while its context
    // still exists.
    std::optional<engine::render::HeadlessContext> context;
    std::optional<engine::ui::UiPainter> painter;
    std::string error;
    GLuint framebuffer = 0, color = 0;
    int width = 0, height = 0;

    // The picture's target, made again when a test draws at another size.
    void resize(int w, int h)
    {
        if (w == width && h == height)
            return;
        if (framebuffer != 0) {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &color);
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &color);
        // This storage is immutable, so another size needs a new texture and not just new storage.
        glTextureStorage2D(color, 1, GL_RGBA8, w, h);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
        width = w;
        height = h;
    }

    static Gpu& get()
    {
        // Built once, even when that fails: later draws then report the same stored error without
        // trying again.
        static Gpu gpu;
        return gpu;
    }

private:
    Gpu()
    {
        auto ctx = engine::render::HeadlessContext::create();
        if (!ctx) {
            error = ctx.error().message;
            return;
        }
        context.emplace(std::move(*ctx));
        auto p = engine::ui::UiPainter::create();
        if (!p) {
            error = p.error().message;
            return;
        }
        painter.emplace(std::move(*p));
    }
};

} // namespace

engine::render::Image draw(engine::World& world)
{
    auto& gpu = Gpu::get();
    engine::render::Image image;
    if (!gpu.painter) {
        ADD_FAILURE() << "no GPU: " << gpu.error;
        return image;
    }
    const auto& viewport = world.resource<engine::ui::Viewport>();
    const int w = static_cast<int>(viewport.physical_width), h = static_cast<int>(viewport.physical_height);
    gpu.resize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, gpu.framebuffer);
    glViewport(0, 0, w, h);
    glClearColor(0.06f, 0.07f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    gpu.painter->draw(world, world.resource<engine::ui::UiText>().pipeline->atlas(), {gpu.framebuffer, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.format = engine::render::TextureFormat::Rgba8Srgb;
    const std::size_t stride = std::size_t(w) * 4;
    std::vector<std::byte> rows(stride * std::size_t(h));
    // Bound again so that the read takes this target, whatever the painter left bound.
    glBindFramebuffer(GL_FRAMEBUFFER, gpu.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    image.data.resize(rows.size());
    // GL returns the bottom row first. At a height of 180, row 0 of the picture is row 179 of what
    // was read.
    for (int y = 0; y < h; ++y)
        std::memcpy(&image.data[std::size_t(y) * stride], &rows[std::size_t(h - 1 - y) * stride], stride);
    return image;
}

void expect_matches_reference(const engine::render::Image& actual, const std::string& name, double strong_share)
{
    const auto reference = std::filesystem::path(qv_test::source_root()) / "tests/src/game/ui" / (name + ".png");
    // Only the exact value "1" counts. Nothing is compared then, so any picture passes.
    if (const char* update = std::getenv("QV_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        ASSERT_TRUE(engine::render::write_png(reference, actual));
        return;
    }
    auto expected = engine::render::read_png(reference);
    ASSERT_TRUE(expected) << expected.error().message;
    // The loop below indexes both pictures by the same offsets, so their sizes must agree first.
    ASSERT_EQ(expected->width, actual.width);
    ASSERT_EQ(expected->height, actual.height);
    const std::size_t pixels = std::size_t(actual.width) * actual.height;
    double total = 0;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int d = std::abs(int(actual.data[i * 4 + c]) - int(expected->data[i * 4 + c]));
            total += d;
            worst = std::max(worst, d);
        }
        // Channel differences of 10, 30 and 0 add 40 to the total, and the 30 makes this one
        // strong pixel. Alpha is ignored.
        if (worst > 24)
            ++bad;
    }
    const double mean = total / (pixels * 3.0), strong = double(bad) / pixels;
    // The mean catches a slight shift over the whole picture, the share a small part that is
    // plainly different. At 320 x 180 a share of 0.01 lets 576 of 57600 pixels differ strongly.
    if (mean > 1.5 || strong > strong_share) {
        (void)engine::render::write_png(name + ".actual.png", actual);
        ADD_FAILURE() << name << ": mean difference " << mean << ", " << strong * 100
                      << "% of pixels differ strongly; see " << name << ".actual.png";
    }
}

} // namespace quorvex::testing
