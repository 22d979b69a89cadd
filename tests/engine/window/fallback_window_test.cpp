// The frame loop under the test's X server: a window the system cannot open gives way to the
// fallback description, and what is to end before the window does so while the window is open.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The display devices as the system lists them, in a folder laid out like /sys/class/drm.
TEST(GraphicsAdapter, PciIdsAndTypeComeFromTheBootDisplayDevice) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "qvdrm-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const auto card = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        fs::create_directories(root / name / "device");
        for (const auto& [file, text] : files) std::ofstream(root / name / "device" / file) << text;
    };
    const auto identified = [&](const std::string& renderer) {
        GraphicsAdapter adapter;
        adapter.name = renderer;
        identify_device(adapter, root.string());
        return adapter;
    };

    auto none = identified("AMD Radeon RX 6600");
    EXPECT_EQ(none.vendor_id, 0u);
    EXPECT_EQ(none.device_type, "Other") << "no display device is listed";

    card("card0", {{"vendor", "0x1002\n"}, {"device", "0x73ff\n"}, {"boot_vga", "0\n"}});
    card("card0-HDMI-A-1", {{"vendor", "0x9999\n"}, {"device", "0x1\n"}});
    auto first = identified("AMD Radeon RX 6600");
    EXPECT_EQ(first.vendor_id, 0x1002u);
    EXPECT_EQ(first.device_id, 0x73FFu);
    EXPECT_EQ(first.device_type, "Other") << "this maker builds both kinds";

    card("card1", {{"vendor", "0x10de\n"}, {"device", "0x2484\n"}, {"boot_vga", "1\n"}});
    auto boot = identified("NVIDIA GeForce RTX 3070/PCIe/SSE2");
    EXPECT_EQ(boot.vendor_id, 0x10DEu);
    EXPECT_EQ(boot.device_id, 0x2484u);
    EXPECT_EQ(boot.device_type, "DiscreteGpu");

    auto software = identified("llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(software.vendor_id, 0u);
    EXPECT_EQ(software.device_id, 0u);
    EXPECT_EQ(software.device_type, "Cpu");

    fs::remove_all(root / "card1");
    card("card1", {{"vendor", "0x1af4\n"}, {"device", "not a number\n"}, {"boot_vga", "1\n"}});
    auto unreadable = identified("virgl");
    EXPECT_EQ(unreadable.vendor_id, 0u) << "a device whose ids do not read tells nothing";
    EXPECT_EQ(unreadable.device_type, "Other");
    fs::remove_all(root);
}

// Work set aside for the close runs once, after the frame that asked to exit, with the window and
// its drawing context still there (a child window of another toolkit would otherwise be gone
// under whoever still holds it).
TEST(FrameLoop, WorkBeforeTheCloseRunsOnceWhileTheWindowIsOpen) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }
    Window window;
    window.title = "before close test";
    window.visible = false;
    window.resolution = {64, 64, 1.0f, std::nullopt};
    App app;
    app.add_plugins(WindowPlugin{.primary_window = window});
    int frames = 0;
    app.add_systems(Update, [&](EventWriter<AppExit> exit) {
        if (++frames == 3) exit.send(AppExit{});
    });
    struct Run {
        int frame = 0;
        bool window_open = false;
    };
    std::vector<Run> runs;
    app.world().resource_mut<BeforeClose>().work.push_back([&](World&) {
        SDL_Window* current = SDL_GL_GetCurrentWindow();
        runs.push_back({frames, current != nullptr && SDL_GetWindowID(current) != 0});
    });
    app.run();

    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].frame, 3);
    EXPECT_TRUE(runs[0].window_open);
    EXPECT_TRUE(app.world().resource<BeforeClose>().work.empty());
}

} // namespace
