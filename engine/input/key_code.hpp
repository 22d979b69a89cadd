/*
 * Defines the keys as one macro list, expanded here into the enum and in key_code.cpp into the
 * table of names. Sharing the list keeps both in the same order, which the conversions between
 * code and name rely on.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::input {

// Keys by their position on the keyboard, whatever character the active layout gives them.
#define QV_ENGINE_KEY_CODES(X)                                                                            \
    X(Unidentified) X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma)              \
    X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8)      \
    X(Digit9) X(Equal) X(IntlBackslash) X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG)    \
    X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR)        \
    X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ) X(Minus) X(Period) X(Quote)    \
    X(Semicolon) X(Slash) X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu)           \
    X(ControlLeft) X(ControlRight) X(Enter) X(SuperLeft) X(SuperRight) X(ShiftLeft) X(ShiftRight)  \
    X(Space) X(Tab) X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp) X(ArrowDown)  \
    X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3)   \
    X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9) X(NumpadAdd)                 \
    X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadMultiply)               \
    X(NumpadSubtract) X(Escape) X(PrintScreen) X(ScrollLock) X(Pause) X(F1) X(F2) X(F3) X(F4)      \
    X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15) X(F16) X(F17) X(F18)   \
    X(F19) X(F20) X(F21) X(F22) X(F23) X(F24)

// Values count up from 0 in list order: Unidentified is 0, Backquote 1, Digit0 6. A key inserted
// in the middle shifts the numbers after it, and Unidentified must stay first because
// key_code_name falls back to entry 0.
enum class KeyCode : std::uint16_t {
#define QV_KEY_ENUM(name) name,
    QV_ENGINE_KEY_CODES(QV_KEY_ENUM)
#undef QV_KEY_ENUM
};

// The view points at a string literal, so it stays valid for the whole run.
std::string_view key_code_name(KeyCode code);
// Matches the whole name with case, so "KeyA" is found and "keya" gives nullopt.
std::optional<KeyCode> key_code_from_name(std::string_view name);

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

} // namespace engine::input
