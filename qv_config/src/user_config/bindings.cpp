/*
 * Translates key, mouse and gamepad bindings between their enum values and the text stored or
 * shown for them. Keys go by enumerator name, mouse buttons by "mouse" and a DOM number, gamepad
 * buttons by "button" and an index into a fixed order. Reading and writing share the same tables
 * and numbers, so a change to one direction must be matched in the other. display_text() is for
 * showing only; its shortened names are not what deserialize_input() reads.
 */
#include "qv_config/user_config/bindings.hpp"

#include <array>

namespace qv_config::user_config {
namespace {

// key_name() indexes this array with the enum value, so the list must follow the enumerators'
// values from 0 without gaps.
constexpr std::array<std::string_view, key_code_count> key_names = {
#define QV_KEY_NAME(name) #name,
    QV_KEY_CODES(QV_KEY_NAME)
#undef QV_KEY_NAME
};

// Unsigned decimal as the settings page may send it: an optional "+", then digits only (leading
// zeros allowed), nothing else, at most `max`.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Checked after the sign is dropped, so a lone "+" fails as well as empty text.
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps the next multiplication small: with a limit of 65535 the
    // value never passes 655359, well within 32 bits, however long the text is.
    if (value > max) return std::nullopt;
  }
  return value;
}

// The position here is the number in the binding name, so South is "button0" and Z is "button18".
// Reordering or inserting entries would change the meaning of bindings already saved.
constexpr std::array<GamepadButtonKind, 19> standard_gamepad_order = {
    GamepadButtonKind::South,        GamepadButtonKind::East,         GamepadButtonKind::West,
    GamepadButtonKind::North,        GamepadButtonKind::LeftTrigger,  GamepadButtonKind::RightTrigger,
    GamepadButtonKind::LeftTrigger2, GamepadButtonKind::RightTrigger2, GamepadButtonKind::Select,
    GamepadButtonKind::Start,        GamepadButtonKind::LeftThumb,    GamepadButtonKind::RightThumb,
    GamepadButtonKind::DPadUp,       GamepadButtonKind::DPadDown,     GamepadButtonKind::DPadLeft,
    GamepadButtonKind::DPadRight,    GamepadButtonKind::Mode,         GamepadButtonKind::C,
    GamepadButtonKind::Z,
};

std::string_view mouse_button_name(MouseButtonKind kind) {
  switch (kind) {
    case MouseButtonKind::Left: return "Left";
    case MouseButtonKind::Right: return "Right";
    case MouseButtonKind::Middle: return "Middle";
    case MouseButtonKind::Back: return "Back";
    case MouseButtonKind::Forward: return "Forward";
    case MouseButtonKind::Other: break;
  }
  return "Other";
}

// The DOM's MouseEvent.button numbering, which the settings page sends.
std::uint16_t dom_mouse_number(const MouseButton& button) {
  switch (button.kind) {
    case MouseButtonKind::Left: return 0;
    case MouseButtonKind::Middle: return 1;
    case MouseButtonKind::Right: return 2;
    case MouseButtonKind::Back: return 3;
    case MouseButtonKind::Forward: return 4;
    case MouseButtonKind::Other: break;
  }
  // Buttons without a name keep the number they carry, which deserialize_input() hands back
  // through its default case.
  return button.other;
}

}  // namespace

std::string_view key_name(KeyCode key) {
  auto index = static_cast<std::size_t>(key);
  // A value beyond the table gives an empty name instead of reading past its end.
  return index < key_names.size() ? key_names[index] : std::string_view{};
}

std::optional<KeyCode> key_from_name(std::string_view name) {
  for (std::size_t i = 0; i < key_names.size(); ++i) {
    // The match is exact, including case.
    if (key_names[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

std::string GamepadButton::to_binding_name() const {
  if (kind == GamepadButtonKind::Other) return "button" + std::to_string(other);
  for (std::size_t i = 0; i < standard_gamepad_order.size(); ++i) {
    if (standard_gamepad_order[i] == kind) return "button" + std::to_string(i);
  }
  // Reached only by a kind that is neither Other nor in the table.
  return "button" + std::to_string(other);
}

std::expected<GamepadButton, std::string> GamepadButton::from_binding_name(std::string_view text) {
  constexpr std::string_view prefix = "button";
  if (!text.starts_with(prefix)) return std::unexpected(std::string("Invalid gamepad button"));
  // The limit of 255 is what makes the narrowing to eight bits below lossless.
  auto index = parse_unsigned(text.substr(prefix.size()), 255);
  if (!index) return std::unexpected("invalid gamepad button number in \"" + std::string(text) + "\"");
  // Numbers 0 to 18 become named buttons; "button19" is the first to stay a plain number.
  if (*index < standard_gamepad_order.size()) return named(standard_gamepad_order[*index]);
  return numbered(static_cast<std::uint8_t>(*index));
}

std::string KeyBinding::serialize_input(const BindingInput& input) {
  if (const auto* key = std::get_if<KeyCode>(&input.value)) return std::string(key_name(*key));
  return "mouse" + std::to_string(dom_mouse_number(std::get<MouseButton>(input.value)));
}

std::expected<BindingInput, std::string> KeyBinding::deserialize_input(std::string_view text) {
  constexpr std::string_view prefix = "mouse";
  // Text starting with "mouse" is settled here and never tried as a key name, so "mouse" without a
  // number is an error.
  if (text.starts_with(prefix)) {
    auto number = parse_unsigned(text.substr(prefix.size()), 65535);
    if (!number) return std::unexpected("invalid mouse button \"" + std::string(text) + "\"");
    switch (*number) {
      case 0: return MouseButton::left();
      case 1: return MouseButton::middle();
      case 2: return MouseButton::right();
      case 3: return MouseButton::back();
      case 4: return MouseButton::forward();
      default: return MouseButton::numbered(static_cast<std::uint16_t>(*number));
    }
  }
  if (auto key = key_from_name(text)) return *key;
  return std::unexpected("unknown key \"" + std::string(text) + "\"");
}

std::string BindingInput::display_text() const {
  if (const auto* button = std::get_if<MouseButton>(&value)) {
    if (button->kind == MouseButtonKind::Other) return "Mouse Other(" + std::to_string(button->other) + ")";
    return "Mouse " + std::string(mouse_button_name(button->kind));
  }
  auto key = std::get<KeyCode>(value);
  switch (key) {
    case KeyCode::ShiftLeft: return "LShift";
    case KeyCode::ShiftRight: return "RShift";
    case KeyCode::Escape: return "Esc";
    default: break;
  }
  std::string_view name = key_name(key);
  // A name such as "KeyW" is shown as "W"; names without the prefix are shown whole.
  if (name.starts_with("Key")) name.remove_prefix(3);
  return std::string(name);
}

}  // namespace qv_config::user_config
