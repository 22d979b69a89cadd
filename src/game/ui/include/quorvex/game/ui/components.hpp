#pragma once
// The pieces the in-game screens share: buttons, key prompts, the version overlay, the play
// hiding marker and the palette.

#include <string>

#include "engine/ecs/observer.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/user_config/bindings.hpp"
#include "quorvex/game/assets/collections.hpp"

namespace quorvex::game::ui {

namespace palette {
inline constexpr engine::ui::Color primary = engine::ui::Color::srgb_u8(16, 129, 234);
inline constexpr engine::ui::Color secondary = engine::ui::Color::srgb_u8(35, 36, 59);
inline constexpr engine::ui::Color hover = engine::ui::Color::srgb_u8(40, 140, 236);
// A menu card held down: it shows in the frame of the click, before a drill's loading begins.
inline constexpr engine::ui::Color pressed = engine::ui::Color::srgb_u8(10, 92, 170);
inline constexpr engine::ui::Color button_border = engine::ui::Color::white(0.04f);
inline constexpr engine::ui::Color loading_background = engine::ui::Color::srgb_u8(0x12, 0x12, 0x20);
inline constexpr engine::ui::Color loading_text = engine::ui::Color::srgb_u8(0x10, 0x7F, 0xEA);
} // namespace palette

// Nodes hidden while a drill is played unpaused.
struct HideInPlay {};

} // namespace quorvex::game::ui

namespace quorvex::game::ui::components::button {

// A button of the shared look; its background colour is the builder's.
struct QvButton {
    bool secondary = false;
    static void required_components(engine::RequiredComponents& r);
};

// Spawns the standard button: a primary or secondary QvButton with its label in the third font,
// 18 px, white; the label lets the pointer through to the button.
engine::Entity spawn_button(engine::World& world, const assets::FontAssets& fonts, std::string label, bool secondary);
// The standard button as a screen lays it out: a child of `parent` that runs `on_click` when
// clicked.
engine::Entity spawn_button(engine::World& world, const assets::FontAssets& fonts, std::string label, bool secondary,
                            engine::Entity parent, void (*on_click)(engine::World&));

void button_on_pointer_over(engine::Trigger<engine::ui::PointerOver>& trigger, engine::World& world);
void button_on_pointer_out(engine::Trigger<engine::ui::PointerOut>& trigger, engine::World& world);

} // namespace quorvex::game::ui::components::button

namespace quorvex::game::ui::components::key {

// A white key cap with the binding's key (or "Unbound") in the second font, 16 px, black.
engine::Entity spawn_key_prompt(engine::World& world, const qv_config::user_config::KeyBinding& binding,
                                const assets::FontAssets& fonts);

} // namespace quorvex::game::ui::components::key

namespace quorvex::game::ui::components::version {

inline constexpr const char* version_text = "3.0.17-Desktop";

struct VersionOverlay {};
struct VersionText {};

// The program's version at the bottom-left corner, in the default font, 12 px, over everything.
engine::Entity spawn_version_overlay(engine::World& world);

} // namespace quorvex::game::ui::components::version
