/*
 * Models the inputs a player can bind and their passage between memory, text and JSON. One macro
 * list of keys is expanded into both the enum and its count, so the two cannot disagree. A binding
 * has two slots that take a key or a mouse button and one slot for a gamepad button, and an empty
 * optional marks an unused slot. Conversions to text return a plain string, while conversions from
 * text can fail and return an error or an empty result. The JSON functions at the end are
 * overloads told apart by their meta::Of tag.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv_config/error.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::user_config {

// Physical keys by the code value a browser reports for them; the settings page stores exactly these
// names. Each enumerator is spelled like its text so the list cannot drift from the texts.
#define QV_KEY_CODES(X)                                                                              \
  X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma)                                  \
  X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9) \
  X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)                                                      \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL)     \
  X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX)     \
  X(KeyY) X(KeyZ)                                                                                     \
  X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)                                                   \
  X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) X(ControlLeft) X(ControlRight)       \
  X(Enter) X(SuperLeft) X(SuperRight) X(ShiftLeft) X(ShiftRight) X(Space) X(Tab)                      \
  X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert)                   \
  X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp)                                    \
  X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(NumLock)                                       \
  X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7)             \
  X(Numpad8) X(Numpad9)                                                                               \
  X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry) X(NumpadComma) X(NumpadDecimal)  \
  X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd)                      \
  X(NumpadMemoryClear) X(NumpadMemoryRecall) X(NumpadMemoryStore) X(NumpadMemorySubtract)             \
  X(NumpadMultiply) X(NumpadParenLeft) X(NumpadParenRight) X(NumpadStar) X(NumpadSubtract)            \
  X(Escape) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock) X(Pause)                                     \
  X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh)               \
  X(BrowserSearch) X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail)                  \
  X(MediaPlayPause) X(MediaSelect) X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious)               \
  X(Power) X(Sleep) X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp)                  \
  X(Meta) X(Hyper) X(Turbo) X(Abort) X(Resume) X(Suspend) X(Again) X(Copy) X(Cut) X(Find) X(Open)     \
  X(Paste) X(Props) X(Select) X(Undo) X(Hiragana) X(Katakana)                                         \
  X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15)     \
  X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27) X(F28) X(F29)   \
  X(F30) X(F31) X(F32) X(F33) X(F34) X(F35)

// Values follow the list from zero: Backquote is 0, Backslash 1, BracketLeft 2. Inserting a key in
// the middle renumbers those after it, so keep names, not numbers, in anything stored.
enum class KeyCode : std::uint16_t {
#define QV_KEY_ENUMERATOR(name) name,
  QV_KEY_CODES(QV_KEY_ENUMERATOR)
#undef QV_KEY_ENUMERATOR
};

// Each list entry contributes "+1", so the expression becomes 0 +1 +1 and so on. Valid keys
// therefore run from 0 to key_code_count - 1, which suits a table indexed by key.
inline constexpr std::size_t key_code_count = 0
#define QV_KEY_COUNT(name) +1
    QV_KEY_CODES(QV_KEY_COUNT)
#undef QV_KEY_COUNT
    ;

std::string_view key_name(KeyCode key);
// Every value from zero up is a real key, so failure needs the empty optional; no KeyCode means
// "none".
std::optional<KeyCode> key_from_name(std::string_view name);

enum class MouseButtonKind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

// The number belongs to the kind Other. The named factories set it to 0, but an aggregate built by
// hand may carry a leftover number.
struct MouseButton {
  MouseButtonKind kind = MouseButtonKind::Left;
  std::uint16_t other = 0;  // the button's number; meaningful only for Other

  static constexpr MouseButton left() { return {MouseButtonKind::Left, 0}; }
  static constexpr MouseButton right() { return {MouseButtonKind::Right, 0}; }
  static constexpr MouseButton middle() { return {MouseButtonKind::Middle, 0}; }
  static constexpr MouseButton back() { return {MouseButtonKind::Back, 0}; }
  static constexpr MouseButton forward() { return {MouseButtonKind::Forward, 0}; }
  // Does not translate numbers into named kinds: numbered(0) has kind Other and so never equals
  // left().
  static constexpr MouseButton numbered(std::uint16_t n) { return {MouseButtonKind::Other, n}; }

  // The number counts only when both are Other: {Left, 0} equals {Left, 7}, but numbered(6)
  // differs from numbered(7). A hash or ordering added later must ignore the number in the same
  // way.
  friend constexpr bool operator==(const MouseButton& a, const MouseButton& b) {
    return a.kind == b.kind && (a.kind != MouseButtonKind::Other || a.other == b.other);
  }
};

enum class GamepadButtonKind : std::uint8_t {
  South, East, North, West, C, Z, LeftTrigger, LeftTrigger2, RightTrigger, RightTrigger2,
  Select, Start, Mode, LeftThumb, RightThumb, DPadUp, DPadDown, DPadLeft, DPadRight, Other
};

// Follows the same scheme as MouseButton, but the number has eight bits, so it ranges from 0 to
// 255.
struct GamepadButton {
  GamepadButtonKind kind = GamepadButtonKind::South;
  std::uint8_t other = 0;  // the button's number; meaningful only for Other

  static constexpr GamepadButton named(GamepadButtonKind k) { return {k, 0}; }
  static constexpr GamepadButton numbered(std::uint8_t n) { return {GamepadButtonKind::Other, n}; }

  // "button" followed by the index of the standard gamepad mapping.
  std::string to_binding_name() const;
  // Check the result before reading the button; dereferencing an expected that holds its error
  // string is undefined behaviour.
  static std::expected<GamepadButton, std::string> from_binding_name(std::string_view text);

  // As for mouse buttons, a stale number on a named kind does not make two equal buttons differ.
  friend constexpr bool operator==(const GamepadButton& a, const GamepadButton& b) {
    return a.kind == b.kind && (a.kind != GamepadButtonKind::Other || a.other == b.other);
  }
};

// A default-constructed input is the first alternative with value zero, which is the Backquote key
// and not "unbound". Absence is expressed by the optional around it in KeyBinding.
struct BindingInput {
  std::variant<KeyCode, MouseButton> value;

  BindingInput() = default;
  // This constructor and the next are implicit, so a KeyCode or a MouseButton can be assigned
  // straight to a binding slot.
  BindingInput(KeyCode key) : value(key) {}
  BindingInput(MouseButton button) : value(button) {}

  // The short text of the input in on-screen key prompts.
  std::string display_text() const;

  // The variant compares which alternative is held first, then the value, so a key never equals a
  // mouse button and mouse buttons use their own rule above.
  friend bool operator==(const BindingInput&, const BindingInput&) = default;
};

// All three slots start empty. Nothing here stops key and alt from holding the same input.
struct KeyBinding {
  std::optional<BindingInput> key;
  std::optional<BindingInput> alt;
  std::optional<GamepadButton> pad;

  static std::string serialize_input(const BindingInput& input);
  static std::expected<BindingInput, std::string> deserialize_input(std::string_view text);

  // Compares slot by slot, so the same two inputs swapped between key and alt make unequal
  // bindings.
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

}  // namespace qv_config::user_config

namespace qv_config::json {
// The functions below take these types by reference only, so declarations suffice and this header
// need not include their definitions.
class Value;
class Writer;
struct ReadOptions;
}  // namespace qv_config::json

namespace qv_config::user_config {

// Inputs are written as their texts; defined with the settings readers.
void write_json(meta::Of<BindingInput>, json::Writer& out, const BindingInput& input);
// The tag argument selects the overload; the input is delivered through out, and the returned
// Result carries only success or the error.
Result<void> read_json(meta::Of<BindingInput>, const json::Value& value, BindingInput& out,
                       const json::ReadOptions& options);
void write_json(meta::Of<GamepadButton>, json::Writer& out, const GamepadButton& button);
// Reads into an optional although the writer takes a plain button, so the outcome can be an empty
// pad slot, while a caller that writes must have a button in hand.
Result<void> read_json(meta::Of<std::optional<GamepadButton>>, const json::Value& value,
                       std::optional<GamepadButton>& out, const json::ReadOptions& options);

}  // namespace qv_config::user_config
