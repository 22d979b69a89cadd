/*
 * Checks the conversion of older settings documents into UserSettings, along with the crosshair
 * and binding converters it relies on. Most cases take settings_document, which converts without
 * error, change one key and look at the resulting field or message. Together they mark out which
 * bad values are replaced by a default, which fail the whole conversion, and which parts of the
 * current settings survive. Crosshairs travel as JSON text inside a string, so they are parsed a
 * second time and have messages of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "documents.hpp"
#include "qv_config/user_config/compat/compat.hpp"

namespace qv_config::user_config::compat {
namespace {

using compat_test::parse;
using compat_test::set;
using json::Value;

// Booleans and numbers are deliberately written in several forms (true, "true", 1, 0, "2") to
// exercise the lenient readers. Tests also reuse this text as an ads_config and as the base for
// single-key changes.
const char* crosshair_text =
    R"({"color":"#ff0000","outlineColor":"#000000","outline":2,"crosshair":{"enabled":true,"len":6,
        "thick":1.5,"gap":3,"tStyle":"true","firing_inaccuracy":false,"disc_movement_inaccuracy":true},
        "rotation":1,"dot":{"enabled":0,"size":"2"},"disc":{"enabled":true,"size":5,"thick":1.5}})";

// Must stay fully valid, because the tests that replace or remove one key rely on that key being
// the sole cause of an error. Some entries are there to be ignored or altered: the jump binding,
// the pad name "Button7", the interface volume and the muzzle flash size of 262.
Value settings_document() {
  Value d = parse(R"({
    "mouse_sensitivity": 0.8, "ads_sens": 0.5, "fov": 90, "fov_type": "v", "invert_mouse": 1,
    "game_options": {
      "texture": {"target_colour": "ff8800", "wall_colour": "#101010", "line_colour": "abc", "line_thickness": 3},
      "control": {
        "bindings": {"forward": {"key": "KeyI"}, "backward": {"key": "KeyK"}, "left": {"key": "KeyJ"},
                     "right": {"key": "KeyL"}, "fire": {"key": "mouse0"}, "ads": {"key": "mouse2"},
                     "adsSwitch": {"key": "ShiftLeft", "pad": "button+7"}, "restart": {"key": "KeyR", "pad": "Button7"},
                     "pause": {"key": "Escape", "pad": "button20"}, "jump": {"key": "KeyJ"}},
        "gamepad": {"horizontal_sens": 2, "vertical_sens": 3, "invert_look": true, "left_deadzone": 0.2, "right_deadzone": 0.3}
      },
      "audio": {"volume": 5, "music": 1, "spawn": 2, "despawn": 3, "gun": 4, "reward": 6, "crit": 7,
                "hitsound": "ding", "interface": 9, "custom_sounds": true},
      "hud": {"enabled": true, "stats": 2, "show_target_health_bar": false, "show_target_lifetime_bar": true,
              "fps": false, "clip": true, "status_bar_size": 2, "objective_bar": false, "spawn_indicator": true},
      "visual": {"show_weapon": false, "target_roughness": 0.5, "muzzle_flash_size": 262, "weapon_sway": false,
                 "on_hit_effect": false, "on_hit_effect_auto": true, "on_hit_target": true, "tracer_bullets": false,
                 "bullet_holes": true, "sight_colour": "#00ff00", "target_despawn_animation": "explode"}
    }
  })");
  set(d, "crosshair_config", crosshair_text);
  return d;
}

// Each field set here differs from its default, so a test can tell a kept value from a reset one.
// The profile, sensitivity_y and the DPI survive a conversion; the crosshair does not.
UserSettings current() {
  UserSettings c;
  c.sensitivity_profile = "custom";
  c.sensitivity_y = 0.7f;
  c.mouse_dpi = 800;
  c.crosshair.dot.size = 9.0f;
  return c;
}

TEST(ConvertLegacyUserSettings, EveryOlderKey) {
  auto r = convert_legacy_user_settings(current(), settings_document());
  ASSERT_TRUE(r) << r.error().message;
  const UserSettings& s = *r;
  EXPECT_EQ(s.sensitivity, 0.8f);
  EXPECT_EQ(s.ads_sensitivity, 0.5f);
  EXPECT_EQ(s.fov, 90.0f);
  EXPECT_EQ(s.fov_type, FovType::Vertical);
  EXPECT_TRUE(s.invert_mouse);
  EXPECT_EQ(s.sensitivity_profile, "custom");
  EXPECT_EQ(s.sensitivity_y, 0.7f);
  EXPECT_EQ(s.mouse_dpi, 800u);

  const ThemeSettings& theme = s.visual.theme;
  EXPECT_EQ(theme.target_color, *color_format::parse_hex("ff8800"));
  EXPECT_EQ(theme.wall_color, *color_format::parse_hex("101010"));
  // Colours are accepted with or without "#", and a three-digit colour has each digit doubled:
  // "abc" becomes aabbcc.
  EXPECT_EQ(theme.line_color, *color_format::parse_hex("aabbcc"));
  EXPECT_EQ(theme.line_thickness, 3u);

  EXPECT_EQ(s.control.bindings.forward, (KeyBinding{KeyCode::KeyI, std::nullopt, std::nullopt}));
  EXPECT_EQ(s.control.bindings.fire, (KeyBinding{MouseButton::left(), std::nullopt, std::nullopt}));
  // Pad names are read as "button" and a number, with an optional plus sign. "button+7" gives a
  // named trigger and "button20" stays a numbered button, while the capital in "Button7" leaves
  // the pad empty without failing the binding.
  EXPECT_EQ(s.control.bindings.ads_switch.pad, GamepadButton::named(GamepadButtonKind::RightTrigger2));
  EXPECT_EQ(s.control.bindings.restart.pad, std::nullopt);
  EXPECT_EQ(s.control.bindings.pause.pad, GamepadButton::numbered(20));
  // The document binds jump to KeyJ, but that entry is not read, so the default binding remains.
  EXPECT_EQ(s.control.bindings.jump, UserSettings{}.control.bindings.jump);
  EXPECT_EQ(s.control.gamepad, (GamepadControlSettings{2, 3, true, 0.2f, 0.3f}));

  // The eighth value is 3.0 although the document has an interface volume of 9: that key does not
  // reach the result.
  AudioSettings audio{5, 1, 2, 3, 4, 6, 7, 3.0, true, "ding"};
  EXPECT_EQ(s.audio, audio);
  // stats is a number in the document, and 2 turns the flag on; a boolean there is an error.
  EXPECT_EQ(s.hud, (HudSettings{true, true, false, true, false, true, 2.0f, false, true}));
  EXPECT_FALSE(s.visual.show_weapon);
  EXPECT_EQ(s.visual.target_roughness, 0.5f);
  // The size is reduced to eight bits, so 262 wraps to 262 - 256 = 6. A negative size is rejected
  // instead.
  EXPECT_EQ(s.visual.muzzle_flash_size, 6);
  EXPECT_FALSE(s.visual.weapon_sway || s.visual.on_hit_effect || s.visual.tracer_bullets);
  EXPECT_TRUE(s.visual.on_hit_effect_auto && s.visual.on_hit_target && s.visual.bullet_holes);
  EXPECT_EQ(s.visual.sight_color, *color_format::parse_hex("00ff00"));
  EXPECT_EQ(s.visual.target_despawn_animation, TargetDespawnAnimation::Explode);

  crosshair::CrosshairSettings c;
  c.color = *color_format::parse_color("#ff0000");
  c.outline_color = *color_format::parse_color("#000000");
  c.outline_thickness = 2;
  // The cross thickness is doubled, from 1.5 to 3, while the disc keeps its 1.5. Rotation is a
  // flag in the text and becomes an angle of 45 here.
  c.cross = {true, 3.0f, 6.0f, 3.0f, true, 45.0f, false, true};
  c.dot = {false, 2.0f};
  c.disc = {true, 5.0f, 1.5f, false, true};
  EXPECT_EQ(s.crosshair, c);
  EXPECT_EQ(s.hit_crosshair, crosshair::default_hit_crosshair());
  EXPECT_EQ(s.miss_crosshair, crosshair::default_miss_crosshair());
  EXPECT_EQ(s.ads_crosshair, std::nullopt);
}

TEST(ConvertLegacyUserSettings, WithoutGameOptionsEverythingIsDefault) {
  // A game_options that is not an object discards everything else too, including the top-level fov
  // of 90 and the current settings. An empty object is different: it is read as options and fails
  // on its first required key.
  for (const char* options : {"null", R"("x")", "[1]"}) {
    Value d = settings_document();
    set(d, "game_options", parse(options));
    auto r = convert_legacy_user_settings(current(), d);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, UserSettings{}) << options;
  }
}

TEST(ConvertLegacyUserSettings, TopLevelFallbacks) {
  auto convert = [](const char* key, Value value) {
    Value d = settings_document();
    set(d, key, std::move(value));
    auto r = convert_legacy_user_settings(current(), d);
    EXPECT_TRUE(r) << key << ": " << (r ? "" : r.error().message);
    // A failed conversion is recorded above, and returning defaults lets the remaining checks run
    // instead of dereferencing an error.
    return r ? *r : UserSettings{};
  };
  // fov has to be a non-negative whole number; 90.5, -10 and the string "90" all give 103.
  EXPECT_EQ(convert("fov", 90.5).fov, 103.0f);
  EXPECT_EQ(convert("fov", -10).fov, 103.0f);
  EXPECT_EQ(convert("fov", "90").fov, 103.0f);
  // A fov_type of the wrong type falls back to Horizontal, whereas an unknown string such as
  // "h4:3" is an error.
  EXPECT_EQ(convert("fov_type", 1).fov_type, FovType::Horizontal);
  // The flag is numeric here: 1 means inverted, but neither true nor 2 does.
  EXPECT_FALSE(convert("invert_mouse", true).invert_mouse);
  EXPECT_FALSE(convert("invert_mouse", 2).invert_mouse);
  // Negative sensitivities are kept as they are; only the string falls back, to 1.0.
  EXPECT_EQ(convert("mouse_sensitivity", -0.5).sensitivity, -0.5f);
  EXPECT_EQ(convert("mouse_sensitivity", "2").sensitivity, 1.0f);
  // The current settings' own crosshair does not survive a document without one.
  EXPECT_EQ(convert("crosshair_config", Value()).crosshair, crosshair::CrosshairSettings{});
  // A disabled ads_config is dropped before its other keys are required, so the missing colour
  // causes no error. The next case is enabled but is an object instead of a string, and is
  // ignored.
  EXPECT_EQ(convert("ads_config", R"({"enabled":false})").ads_crosshair, std::nullopt);
  EXPECT_EQ(convert("ads_config", parse(R"({"enabled":true})")).ads_crosshair, std::nullopt);
  std::string ads = crosshair_text;
  // Position 1 is just after the opening brace, so the flag becomes the first member. The
  // comparison sets the unused key "x", which leaves the document's own crosshair as the
  // reference.
  ads.insert(1, R"("enabled":true,)");
  EXPECT_EQ(convert("ads_config", ads).ads_crosshair, convert("x", 0).crosshair);
}

TEST(ConvertLegacyUserSettings, OlderDefaultThemeMovesToTheCurrentOne) {
  Value d = settings_document();
  // Refers into d, so each later change to texture alters the document that is converted. Casting
  // away const is allowed because d itself is not const.
  Value& texture = const_cast<Value&>(*d.find("game_options")->find("texture"));
  set(texture, "target_colour", "0056ff");
  set(texture, "wall_colour", "#050519");
  set(texture, "line_colour", "132987");
  // All three colours match the older theme, with or without "#", so all three become today's
  // defaults. The line thickness is not part of the match and stays 3.
  auto r = convert_legacy_user_settings(current(), d);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->visual.theme, (ThemeSettings{ThemeSettings{}.target_color, ThemeSettings{}.wall_color,
                                           ThemeSettings{}.line_color, 3}));
  set(texture, "line_colour", "132988");
  // One line colour digit now differs, so the theme counts as the user's own and its colours are
  // kept.
  r = convert_legacy_user_settings(current(), d);
  EXPECT_EQ(r->visual.theme.target_color, *color_format::parse_hex("0056ff"));
}

// One document per message: the valid document with one member of a group replaced.
TEST(ConvertLegacyUserSettings, EachBadKeyHasItsMessage) {
  // Each value is JSON source text. A quoted value therefore becomes a JSON string, as the
  // crosshair keys need: R"("{")" is a string holding one brace, which fails only when that string
  // is parsed in turn. A line_thickness of 3.0 is refused because a whole number is required.
  const struct {
    const char* group;  // "" for the top level
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"", "game_options", "{}", "target_colour error"},
      {"", "ads_config", R"("{")", "Invalid ads_config JSON"},
      {"", "ads_config", R"("{\"enabled\":true}")", "missing color"},
      {"texture", "target_colour", "5", "target_colour error"},
      {"texture", "target_colour", R"("red")", "target_colour parse error"},
      {"texture", "wall_colour", R"("12345")", "wall_colour parse error"},
      {"texture", "line_colour", "null", "line_colour error"},
      {"texture", "line_thickness", "3.0", "line_thickness error"},
      {"", "fov_type", R"("h4:3")", "Invalid fov_type"},
      {"", "crosshair_config", R"("{} x")", "Invalid crosshair_config JSON"},
      {"", "hitmarker_config", R"("[")", "Invalid hitmarker_config JSON"},
      {"", "missmarker_config", R"("{\"color\":\"#fff\"}")", "missing color"},
      {"gamepad", "horizontal_sens", R"("1")", "gamepad horizontal_sens error"},
      {"gamepad", "invert_look", "1", "gamepad invert_look error"},
      {"gamepad", "right_deadzone", "null", "gamepad right_deadzone error"},
      {"audio", "volume", "null", "volume error"},
      {"audio", "crit", R"("1")", "crit error"},
      {"audio", "custom_sounds", "0", "custom_sounds error"},
      {"hud", "enabled", "1", "enabled error"},
      {"hud", "stats", "true", "stats error"},
      {"hud", "status_bar_size", "true", "status_bar_size error"},
      {"hud", "spawn_indicator", "null", "spawn_indicator error"},
      {"visual", "show_weapon", "0", "show_weapon error"},
      {"visual", "muzzle_flash_size", "-1", "muzzle_flash_size error"},
      {"visual", "sight_colour", "1", "sight_colour error"},
      {"visual", "sight_colour", R"("#ggg")", "sight_colour parse error"},
      {"visual", "target_despawn_animation", "1", "target_despawn_animation error"},
  };
  for (const auto& c : cases) {
    Value d = settings_document();
    std::string group = c.group;
    Value* target = &d;
    auto& options = const_cast<Value&>(*d.find("game_options"));
    // gamepad sits one level deeper, under control; the other named groups are direct members of
    // game_options.
    if (group == "gamepad") {
      target = const_cast<Value*>(options.find("control")->find("gamepad"));
    } else if (!group.empty()) {
      target = const_cast<Value*>(options.find(group));
    }
    set(*target, c.key, parse(c.value));
    auto r = convert_legacy_user_settings(current(), d);
    ASSERT_FALSE(r) << c.group << "." << c.key;
    EXPECT_EQ(r.error().display(), c.message) << c.group << "." << c.key;
  }
}

// The group object of the options at `path` ("audio", "control/gamepad").
Value& group_of(Value& document, std::string_view path) {
  Value* at = const_cast<Value*>(document.find("game_options"));
  while (!path.empty()) {
    // Takes one path segment per pass: "control/gamepad" finds control, then gamepad. Without a
    // slash, substr takes the whole rest and the path becomes empty, which ends the loop. Each
    // segment must exist, since the result of find is dereferenced unchecked.
    const auto slash = path.find('/');
    at = const_cast<Value*>(at->find(path.substr(0, slash)));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return *at;
}

// Every required key of the option groups, removed alone, fails with its own message.
TEST(ConvertLegacyUserSettings, EachRequiredGroupKeyNamesItself) {
  const struct {
    const char* path;
    const char* prefix;
  } groups[] = {{"texture", ""}, {"control/gamepad", "gamepad "}, {"audio", ""}, {"hud", ""},
                {"visual", ""}};
  for (const auto& [path, prefix] : groups) {
    Value base = settings_document();
    // Keys are listed from base while the removal happens in a new document, so the object being
    // iterated does not change.
    for (const auto& [key, value] : group_of(base, path).as_object()) {
      // These two keys are not required, so removing them would not produce an error.
      if (key == "hitsound" || key == "interface") continue;
      Value d = settings_document();
      compat_test::erase(group_of(d, path), key);
      auto r = convert_legacy_user_settings(current(), d);
      ASSERT_FALSE(r) << path << "." << key;
      EXPECT_EQ(r.error().message, std::string(prefix) + key + " error") << path << "." << key;
    }
  }
}

// These values are forgiven where others in the same groups are not. An unknown animation name
// gives no animation, for example, while a number in its place is an error.
TEST(ConvertLegacyUserSettings, LenientGroupValues) {
  Value d = settings_document();
  auto& options = const_cast<Value&>(*d.find("game_options"));
  set(const_cast<Value&>(*options.find("audio")), "hitsound", 5);
  set(const_cast<Value&>(*options.find("visual")), "target_despawn_animation", "Holo");
  set(const_cast<Value&>(*options.find("hud")), "stats", 0);
  Value& bindings = const_cast<Value&>(*options.find("control")->find("bindings"));
  compat_test::erase(bindings, "adsSwitch");
  auto r = convert_legacy_user_settings(current(), d);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->audio.hitsound, "default");
  EXPECT_EQ(r->visual.target_despawn_animation, std::nullopt);
  EXPECT_FALSE(r->hud.stats);
  // Removing one required binding does not fail the settings. The whole set returns to its
  // defaults, so the document's valid keys, such as KeyI for forward, are lost too.
  EXPECT_EQ(r->control.bindings, BindingSettings{});
}

TEST(ConvertLegacyCrosshair, LenientReadersAndMessages) {
  const Value base = parse(crosshair_text);
  // Works on a fresh copy of the base for each call. An empty group means the top level, and the
  // value "-" removes the key instead of replacing it.
  auto with = [&](const char* group, const char* key, const char* value) {
    Value d = base;
    Value* target = &d;
    if (std::string(group) != "") target = const_cast<Value*>(d.find(group));
    if (std::string(value) == "-") {
      compat_test::erase(*target, key);
    } else {
      set(*target, key, parse(value));
    }
    return convert_legacy_crosshair(d);
  };
  // The outline is clamped to 0..255 and its fraction dropped: 300 gives 255, -2 gives 0 and 1.9
  // gives 1. Numeric strings are accepted.
  EXPECT_EQ(with("", "outline", "300")->outline_thickness, 255);
  EXPECT_EQ(with("", "outline", "-2")->outline_thickness, 0);
  EXPECT_EQ(with("", "outline", "1.9")->outline_thickness, 1);
  EXPECT_EQ(with("", "outline", R"("2")")->outline_thickness, 2);
  for (const char* yes : {"true", "1", R"("true")"}) EXPECT_EQ(with("", "rotation", yes)->cross.rotation, 45.0f);
  // An unrecognised string such as "yes" reads as false, not as an error.
  for (const char* no : {"0", "false", R"("yes")"}) EXPECT_EQ(with("", "rotation", no)->cross.rotation, 0.0f);
  EXPECT_FALSE(with("crosshair", "enabled", R"("yes")")->cross.enabled);
  EXPECT_EQ(with("crosshair", "len", R"("4")")->cross.length, 4.0f);
  // Numbers do not set the inaccuracy flags. The cross flag stays true despite 0, and the disc
  // flag stays false despite 1.
  EXPECT_TRUE(with("crosshair", "firing_inaccuracy", "0")->cross.firing_inaccuracy);
  EXPECT_FALSE(with("crosshair", "disc_firing_inaccuracy", "1")->disc.firing_inaccuracy);

  // Flags accept strings and whole numbers but reject -1, 1.0 and 0.5. A missing dot, or a disc
  // that is not an object, is reported as its missing enabled key. An empty message means that the
  // colour parser's own error is expected.
  const struct {
    const char* group;
    const char* key;
    const char* value;
    const char* message;
  } bad[] = {
      {"", "color", "-", "missing color"},
      {"", "color", R"("nope")", ""},
      {"", "outlineColor", "-", "missing color"},
      {"", "outline", "-", "invalid outline"},
      {"crosshair", "enabled", "-1", "invalid crosshair.enabled"},
      {"crosshair", "enabled", "1.0", "invalid crosshair.enabled"},
      {"crosshair", "len", R"("abc")", "invalid crosshair.length"},
      {"crosshair", "len", "true", "invalid crosshair.length"},
      {"crosshair", "thick", "null", "invalid crosshair.thick"},
      {"crosshair", "gap", "[]", "invalid crosshair.gap"},
      {"crosshair", "tStyle", "{}", "invalid crosshair.tStyle"},
      {"", "rotation", "-", "Invalid bool"},
      {"", "rotation", "0.5", "Invalid bool"},
      {"", "dot", "-", "missing dot.enabled"},
      {"dot", "size", "-", "missing dot.size"},
      {"", "disc", "5", "missing disc.enabled"},
      {"disc", "size", "-", "invalid disc.size"},
      {"disc", "thick", R"(" 1")", "invalid disc.thick"},
  };
  for (const auto& c : bad) {
    auto r = with(c.group, c.key, c.value);
    ASSERT_FALSE(r) << c.group << "." << c.key;
    if (std::string(c.message).empty()) {
      EXPECT_EQ(r.error().message, color_format::parse_color("nope").error().message);
    } else {
      EXPECT_EQ(r.error().message, c.message) << c.group << "." << c.key;
    }
  }
}

TEST(ConvertLegacyBindings, AnUnreadableBindingFailsTheObject) {
  // A binding may be an array or an object, and an empty object is valid. jump is left out because
  // it is not required.
  const Value ok = parse(R"({"forward":["KeyW",null],"backward":{"key":"KeyS"},"left":{},"right":{},
      "fire":{},"ads":{},"adsSwitch":{},"restart":{},"pause":{"key":"Escape","alt":"mouse4"}})");
  auto r = convert_legacy_bindings(ok);
  ASSERT_TRUE(r) << r.error().message;
  // An empty object means no inputs at all, not the default key for that action.
  EXPECT_EQ(r->left, KeyBinding{});
  EXPECT_EQ(r->pause.alt, BindingInput(MouseButton::forward()));
  // Null is not a substitute for an empty object: it fails the whole set.
  Value null_pause = ok;
  set(null_pause, "pause", Value());
  EXPECT_FALSE(convert_legacy_bindings(null_pause));
  // An unknown key name is an error, unlike an unreadable pad name, which only leaves the pad
  // empty.
  Value bad_key = ok;
  set(bad_key, "fire", parse(R"({"key":"NoSuchKey"})"));
  EXPECT_FALSE(convert_legacy_bindings(bad_key));
  EXPECT_FALSE(convert_legacy_bindings(Value()));
}

}  // namespace
}  // namespace qv_config::user_config::compat
