/*
 * These tests pin the text forms of keyboard, mouse and gamepad inputs in both directions, and the
 * separate labels shown for them. Table rows pair a text with the input it must parse to and the
 * text written back, which can be shorter than what was read. Reading is lenient about leading
 * zeros and a plus sign, but strict about case, spaces, trailing characters and numeric range.
 */
#include <gtest/gtest.h>

#include <set>

#include "qv_config/user_config/bindings.hpp"

namespace qv_config::user_config {
namespace {

// The loop casts 0 to 193 to KeyCode, so it relies on the enumerators being contiguous from zero.
// A new key changes the count and has to be reflected here.
TEST(KeyNames, EveryNameIsDistinctAndReadsBackAsItsKey) {
  EXPECT_EQ(key_code_count, 194u);
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < key_code_count; ++i) {
    auto key = static_cast<KeyCode>(i);
    auto name = key_name(key);
    // insert() reports false for a name already seen, which would make reading that name back
    // ambiguous.
    EXPECT_TRUE(seen.insert(name).second) << name;
    auto input = KeyBinding::deserialize_input(name);
    ASSERT_TRUE(input) << name;
    EXPECT_EQ(*input, BindingInput(key));
    EXPECT_EQ(KeyBinding::serialize_input(*input), name);
  }
  // The loop would still pass if two keys had swapped names, since both directions would agree;
  // these fixed pairs tie names to particular keys.
  EXPECT_EQ(key_name(KeyCode::SuperLeft), "SuperLeft");
  EXPECT_EQ(key_name(KeyCode::F35), "F35");
}

TEST(KeyBindingInput, ReadsTextsAndWritesThemInTheirShortestForm) {
  struct Case {
    std::string_view text;
    BindingInput expected;
    std::string_view written;
  };
  // Numbers 0 to 4 map to the named buttons and higher ones to numbered(n). The number is parsed,
  // not compared as text, so "mouse007" is button 7 and is written as "mouse7". The largest is
  // 65535, the top of 16 bits.
  const Case cases[] = {
      {"KeyW", KeyCode::KeyW, "KeyW"},
      {"mouse0", MouseButton::left(), "mouse0"},
      {"mouse1", MouseButton::middle(), "mouse1"},
      {"mouse2", MouseButton::right(), "mouse2"},
      {"mouse02", MouseButton::right(), "mouse2"},
      {"mouse3", MouseButton::back(), "mouse3"},
      {"mouse4", MouseButton::forward(), "mouse4"},
      {"mouse7", MouseButton::numbered(7), "mouse7"},
      {"mouse007", MouseButton::numbered(7), "mouse7"},
      {"mouse+5", MouseButton::numbered(5), "mouse5"},
      {"mouse65535", MouseButton::numbered(65535), "mouse65535"},
  };
  for (const auto& c : cases) {
    auto input = KeyBinding::deserialize_input(c.text);
    ASSERT_TRUE(input) << c.text;
    EXPECT_EQ(*input, c.expected) << c.text;
    EXPECT_EQ(KeyBinding::serialize_input(*input), c.written) << c.text;
  }
}

TEST(KeyBindingInput, RejectsWhatIsNoKeyAndNoMouseButton) {
  // 65536 is one past the range and must fail, not wrap to 0; the twenty-digit number must fail
  // likewise. Key names and the "mouse" prefix are case-sensitive.
  for (std::string_view text : {"mouse65536", "mouse", "mouse-1", "mouse 1", "mouse1x", "mouse+",
                                "mouse99999999999999999999", "keyw", "KEYW", "Unidentified", "",
                                " KeyW", "Mouse0"}) {
    EXPECT_FALSE(KeyBinding::deserialize_input(text)) << '"' << text << '"';
  }
}

TEST(GamepadButtonNames, FollowTheStandardMappingBothWays) {
  struct Case {
    std::string_view text;
    GamepadButton expected;
    std::string_view written;
  };
  using K = GamepadButtonKind;
  // Numbers up to 18 in this table have named kinds, C and Z taking 17 and 18; 19 and 255 stay
  // numbered. "button0255" parses to 255 and loses its zero when written.
  const Case cases[] = {
      {"button0", GamepadButton::named(K::South), "button0"},
      {"button2", GamepadButton::named(K::West), "button2"},
      {"button3", GamepadButton::named(K::North), "button3"},
      {"button+3", GamepadButton::named(K::North), "button3"},
      {"button6", GamepadButton::named(K::LeftTrigger2), "button6"},
      {"button7", GamepadButton::named(K::RightTrigger2), "button7"},
      {"button16", GamepadButton::named(K::Mode), "button16"},
      {"button17", GamepadButton::named(K::C), "button17"},
      {"button18", GamepadButton::named(K::Z), "button18"},
      {"button19", GamepadButton::numbered(19), "button19"},
      {"button0255", GamepadButton::numbered(255), "button255"},
  };
  for (const auto& c : cases) {
    auto button = GamepadButton::from_binding_name(c.text);
    ASSERT_TRUE(button) << c.text;
    EXPECT_EQ(*button, c.expected) << c.text;
    EXPECT_EQ(button->to_binding_name(), c.written) << c.text;
  }
  EXPECT_EQ(GamepadButton::from_binding_name("Button1").error(), "Invalid gamepad button");
  // 256 no longer fits the 8-bit range that ends at 255, and a trailing space is not trimmed.
  for (std::string_view text : {"button256", "button", "btn1", "", "button-1", "button1 "}) {
    EXPECT_FALSE(GamepadButton::from_binding_name(text)) << '"' << text << '"';
  }
}

TEST(BindingInputDisplayText, ShortensTheUsualKeys) {
  // Display text is not the stored form: letters lose their "Key" prefix and Escape and the shifts
  // are abbreviated, but ControlLeft and Digit1 keep their full names. Mouse button 7 is stored as
  // "mouse7" yet shown as "Mouse Other(7)".
  const std::pair<BindingInput, std::string_view> cases[] = {
      {KeyCode::KeyQ, "Q"},
      {KeyCode::KeyW, "W"},
      {KeyCode::Escape, "Esc"},
      {KeyCode::ShiftLeft, "LShift"},
      {KeyCode::ShiftRight, "RShift"},
      {KeyCode::ControlLeft, "ControlLeft"},
      {KeyCode::Space, "Space"},
      {KeyCode::Digit1, "Digit1"},
      {KeyCode::ArrowUp, "ArrowUp"},
      {MouseButton::left(), "Mouse Left"},
      {MouseButton::back(), "Mouse Back"},
      {MouseButton::numbered(7), "Mouse Other(7)"},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(input.display_text(), text);
}

}  // namespace
}  // namespace qv_config::user_config
