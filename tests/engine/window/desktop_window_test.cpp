#include "engine/window/desktop_window.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace engine::window;

using GetString = const unsigned char* (*)(unsigned int);
using GetInteger = void (*)(unsigned int, int*);
constexpr unsigned int gl_version = 0x1F02;
constexpr unsigned int gl_major = 0x821B;
constexpr unsigned int gl_minor = 0x821C;
constexpr unsigned int gl_profile_mask = 0x9126;
constexpr int gl_core_profile_bit = 0x1;

class DesktopWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        }
    }
};

TEST_F(DesktopWindowTest, OpensWithAnOpenGl45CoreContext) {
    Window desc;
    desc.title = "window test";
    desc.resolution = {320, 180};
    desc.present_mode = PresentMode::AutoNoVsync;
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    auto get_integer = reinterpret_cast<GetInteger>(DesktopWindow::gl_proc_address("glGetIntegerv"));
    ASSERT_NE(get_integer, nullptr);
    int major = 0;
    int minor = 0;
    int profile = 0;
    get_integer(gl_major, &major);
    get_integer(gl_minor, &minor);
    get_integer(gl_profile_mask, &profile);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_TRUE(profile & gl_core_profile_bit);
    EXPECT_EQ((*window)->physical_width(), 320u);
    EXPECT_EQ((*window)->physical_height(), 180u);
    EXPECT_NE((*window)->native_handle(), 0u);
    (*window)->swap_buffers();
}

TEST_F(DesktopWindowTest, KeysArriveByPhysicalPosition) {
    Window desc;
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    (*window)->poll_events();
    // Pushed as the system would deliver them: the scancode decides, not the layout's character.
    for (auto [scancode, down] : {std::pair{SDL_SCANCODE_F11, true},
                                  std::pair{SDL_SCANCODE_KP_ENTER, true},
                                  std::pair{SDL_SCANCODE_LALT, false}}) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDLK_q;
        SDL_PushEvent(&event);
    }
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    SDL_PushEvent(&motion);

    std::vector<KeyboardInput> keys;
    std::vector<MouseMotion> motions;
    for (const auto& event : (*window)->poll_events()) {
        if (auto key = std::get_if<KeyboardInput>(&event)) {
            keys.push_back(*key);
        } else if (auto m = std::get_if<MouseMotion>(&event)) {
            motions.push_back(*m);
        }
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, engine::input::KeyCode::F11);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_EQ(keys[1].key, engine::input::KeyCode::NumpadEnter);
    EXPECT_EQ(keys[2].key, engine::input::KeyCode::AltLeft);
    EXPECT_FALSE(keys[2].pressed);
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_EQ(motions[0].dx, 5);
    EXPECT_EQ(motions[0].dy, -3);
}

TEST_F(DesktopWindowTest, AppliesChangedDescriptions) {
    Window desc;
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    desc.title = "renamed";
    desc.resolution = {400, 200};
    desc.cursor = {false, CursorGrabMode::Locked};
    (*window)->apply(desc);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    desc.cursor = {};
    (*window)->apply(desc);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    (*window)->poll_events();
    EXPECT_EQ((*window)->physical_width(), 400u);
}

} // namespace
