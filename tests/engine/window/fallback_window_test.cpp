// The frame loop under the test's X server: a window the system cannot open gives way to the
// fallback description.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/app/app.hpp"
#include "engine/window/plugin.hpp"

namespace {

using namespace engine;
using namespace engine::window;

void leave_after_first_frame(EventWriter<AppExit> exit) { exit.send(AppExit{}); }

TEST(FallbackWindow, OpensWhenThePrimaryWindowCannot) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }
    Window primary;
    primary.title = "fallback test";
    primary.visible = false;
    // Wider than any OpenGL surface the system will make.
    primary.resolution = {40000, 40000, 1.0f, std::nullopt};
    Window fallback;
    fallback.resolution = {320, 180, 1.0f, std::nullopt};

    App app;
    app.add_plugins(WindowPlugin{.primary_window = primary, .fallback_window = fallback});
    app.add_systems(Update, leave_after_first_frame);
    app.run();

    const auto& info = app.world().resource<WindowInfo>();
    EXPECT_EQ(info.physical_width, 320u);
    EXPECT_EQ(info.physical_height, 180u);
    EXPECT_EQ(app.world().resource<Window>().title, "fallback test");
}

} // namespace
