#include "game/window/desktop_window_controls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using engine::input::ButtonInput;
using engine::input::KeyCode;
using quorvex::game::window::fullscreen_toggles;
using quorvex::game::window::FullscreenToggle;

// One frame: keys that go down, keys that go up, the toggles that frame should write.
struct Frame {
    std::vector<KeyCode> down;
    std::vector<KeyCode> up;
    std::vector<FullscreenToggle> expected;
};

struct Script {
    std::string name;
    std::vector<Frame> frames;
};

const FullscreenToggle borderless{true};
const FullscreenToggle exclusive{false};

TEST(DesktopWindowControls, KeySequences) {
    using K = KeyCode;
    const std::vector<Script> scripts = {
        {"F11 held for many frames toggles once, again after release",
         {{{K::F11}, {}, {borderless}},
          {{}, {}, {}},
          {{}, {}, {}},
          {{}, {K::F11}, {}},
          {{K::F11}, {}, {borderless}}}},
        {"Enter while left Alt is held",
         {{{K::AltLeft}, {}, {}}, {{K::Enter}, {}, {exclusive}}, {{}, {}, {}}}},
        {"Alt and Enter going down in the same frame", {{{K::AltLeft, K::Enter}, {}, {exclusive}}}},
        {"Enter first, Alt second", {{{K::Enter}, {}, {}}, {{K::AltLeft}, {}, {}}}},
        {"AltGr with Enter", {{{K::AltRight}, {}, {}}, {{K::Enter}, {}, {}}}},
        {"left Alt with the keypad Enter", {{{K::AltLeft}, {}, {}}, {{K::NumpadEnter}, {}, {}}}},
        {"F11 with Alt held gives only the borderless toggle",
         {{{K::AltLeft}, {}, {}}, {{K::F11}, {}, {borderless}}}},
        {"both shortcuts in one frame, borderless first",
         {{{K::AltLeft}, {}, {}}, {{K::F11, K::Enter}, {}, {borderless, exclusive}}}},
        {"Alt released before Enter goes down",
         {{{K::AltLeft}, {}, {}}, {{}, {K::AltLeft}, {}}, {{K::Enter}, {}, {}}}},
        {"Enter pressed again while Alt stays held",
         {{{K::AltLeft}, {}, {}},
          {{K::Enter}, {}, {exclusive}},
          {{}, {K::Enter}, {}},
          {{K::Enter}, {}, {exclusive}}}},
        {"other keys do nothing", {{{K::F10, K::KeyF, K::ControlLeft, K::Space}, {}, {}}}},
    };
    for (const auto& script : scripts) {
        ButtonInput<KeyCode> keys;
        for (std::size_t i = 0; i < script.frames.size(); ++i) {
            const auto& frame = script.frames[i];
            keys.clear();
            for (auto key : frame.up) {
                keys.release(key);
            }
            for (auto key : frame.down) {
                keys.press(key);
            }
            EXPECT_EQ(fullscreen_toggles(keys), frame.expected) << script.name << ", frame " << i;
        }
    }
}

} // namespace
