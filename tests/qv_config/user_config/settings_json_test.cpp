/*
 * Checks that user and video settings are written as exact JSON text and read back, and that bad
 * input is refused with a message naming the trouble. Input reaches the readers by different
 * roads, and `read_user` and `read_video` hide the difference so that one table of cases can run
 * on several of them. A table of accepted input applies a case's change to a default record and
 * compares that with what was read; a table of rejected input looks for a fragment in the error.
 * The golden strings fix key order, number format and defaults, so a changed default has to be
 * changed there too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qv_config/json.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace qv_config::user_config {
namespace {

using crosshair::CrosshairSettings;
using video::VideoSettings;

// The closing part of a marker crosshair. Its last two braces end `disc` and then the crosshair
// object itself, so nothing may follow it inside that object.
const std::string crosshair_tail =
    R"("dot":{"enabled":false,"size":3.0},)"
    R"("disc":{"enabled":false,"size":3.0,"thickness":1.0,"firing_inaccuracy":true,"movement_inaccuracy":true}})";
// The middle part of a marker crosshair, after the two colours. It ends in a comma because
// `crosshair_tail` must follow it directly.
const std::string marker_cross =
    R"("outline_thickness":0,"cross":{"enabled":true,"offset":5.0,"length":2.0,"thickness":2.0,)"
    R"("t_style":false,"rotation":45.0,"firing_inaccuracy":false,"movement_inaccuracy":false},)";

// The text is compared byte for byte, so key order counts, and so does `1.0` for a real against
// `1` for an integer. The two pieces joined in here are strings with dynamic initialization, which
// runs in order of definition within a file, so they must stay above this one.
const std::string default_user_settings_json =
    R"({"sensitivity":1.0,"sensitivity_y":null,"ads_sensitivity":1.0,"fov":103.0,"fov_type":"h",)"
    R"("invert_mouse":false,"sensitivity_profile":"quorvex","mouse_dpi":null,)"
    R"("audio":{"volume":4.0,"music":3.0,"spawn":0.0,"despawn":0.0,"gun":3.0,"reward":3.0,)"
    R"("crit":1.0,"interface":3.0,"custom_sounds":false,"hitsound":"default"},)"
    R"("crosshair":{"color":"#00FF00FF","outline_color":"#00000080","outline_thickness":1,)"
    R"("cross":{"enabled":true,"offset":4.0,"length":4.0,"thickness":2.0,"t_style":false,)"
    R"("rotation":0.0,"firing_inaccuracy":true,"movement_inaccuracy":true},)"
    R"("dot":{"enabled":true,"size":3.0},)"
    R"("disc":{"enabled":false,"size":3.0,"thickness":1.0,"firing_inaccuracy":true,"movement_inaccuracy":true}},)"
    R"("hit_crosshair":{"color":"#FFFF00FF","outline_color":"#00000080",)" + marker_cross +
    crosshair_tail + R"(,"miss_crosshair":{"color":"#FF0000FF","outline_color":"#00000080",)" +
    marker_cross + crosshair_tail +
    R"(,"ads_crosshair":null,)"
    R"("hud":{"enabled":true,"stats":true,"show_target_health_bar":true,)"
    R"("show_target_lifetime_bar":true,"fps":true,"clip":true,"status_bar_size":1.4,)"
    R"("objective_bar":true,"spawn_indicator":true},)"
    R"("visual":{"show_weapon":true,"theme":{"target_color":"#10B0FFFF","wall_color":"#020217FF",)"
    R"("line_color":"#182366FF","line_thickness":5},"target_roughness":0.3,"muzzle_flash_size":6,)"
    R"("weapon_sway":true,"on_hit_effect":true,"on_hit_effect_auto":false,"on_hit_target":false,)"
    R"("tracer_bullets":true,"bullet_holes":false,"sight_color":"#FFE711FF",)"
    R"("target_despawn_animation":"Holo"},)"
    R"("control":{"bindings":{"forward":{"key":"KeyW","alt":null,"pad":"button12"},)"
    R"("backward":{"key":"KeyS","alt":null,"pad":"button13"},)"
    R"("left":{"key":"KeyA","alt":null,"pad":"button14"},)"
    R"("right":{"key":"KeyD","alt":null,"pad":"button15"},)"
    R"("fire":{"key":"mouse0","alt":null,"pad":"button7"},)"
    R"("ads":{"key":"mouse2","alt":null,"pad":"button6"},)"
    R"("jump":{"key":"Space","alt":null,"pad":"button0"},)"
    R"("ads_switch":{"key":"ShiftLeft","alt":null,"pad":"button11"},)"
    R"("restart":{"key":"KeyR","alt":null,"pad":"button8"},)"
    R"("pause":{"key":"Escape","alt":null,"pad":"button9"}},)"
    R"("gamepad":{"horizontal_sens":1.0,"vertical_sens":1.0,"invert_look":false,)"
    R"("left_deadzone":0.1,"right_deadzone":0.1}}})";

// An unset optional is written as `null` rather than left out. `window_mode` is an object with a
// `type`, and a mode that carries no data has no `value` key.
const std::string default_video_settings_json =
    R"({"max_fps":null,"anti_aliasing":"Msaa4x","shadows":1,"bloom":true,"vsync":false,)"
    R"("render_scale":1.0,"anisotropic_filtering":16,"monitor":null,)"
    R"("window_mode":{"type":"BorderlessWindow"},"window_size":null,"only_fullscreen_ingame":true})";

// The ways a settings document can arrive. They differ in how repeated keys are treated and in a
// few forms of a value, which is why most cases are run on more than one of them.
enum class Road { Text, Message, Value };
// The user settings tests loop over this list, so a road added to the enum is not tested until it
// is added here as well.
constexpr Road all_roads[] = {Road::Text, Road::Message, Road::Value};

// Labels a failure message with the road it came from, since the same case text runs on several
// roads.
const char* road_name(Road road) {
  switch (road) {
    case Road::Text: return "text";
    case Road::Message: return "message";
    case Road::Value: return "value";
  }
  // Reached only by a value outside the enumerators; it keeps the function from running off its
  // end without a return.
  return "";
}

// Each road as its caller uses it: a file's whole text, a page message's buffered "options"
// (repeated keys kept), a start-drill document's parsed settings object (last repeated key wins).
Result<UserSettings> read_user(Road road, std::string_view text) {
  // The text reader does its own parsing, so a syntax error on this road comes from it and not
  // from the `json::parse` call below.
  if (road == Road::Text) return read_user_settings_text(text);
  // Repeated keys have to be settled while parsing. With `LastWins`, `{"fov": 80, "fov": 90}`
  // reaches the reader as 90 alone; with `Keep` both entries are still there and the message
  // reader can refuse them.
  auto duplicates = road == Road::Message ? json::DuplicateKeys::Keep : json::DuplicateKeys::LastWins;
  auto value = json::parse(text, {.duplicates = duplicates});
  // A parse failure is passed on as the read's own error, so a test handles one kind of result
  // whether the JSON or the settings inside it were wrong.
  if (!value) return std::unexpected(value.error());
  return road == Road::Message ? read_user_settings_message(*value) : read_user_settings_value(*value);
}

// Video settings are tested on two roads. Anything other than `Text` is handled as a page message
// here, so passing `Road::Value` would merely repeat the message test.
Result<VideoSettings> read_video(Road road, std::string_view text) {
  if (road == Road::Text) return read_video_settings_text(text);
  // Repeated keys are kept so that the reader can report them, as the `vsync` case among the
  // rejected documents expects.
  auto value = json::parse(text, {.duplicates = json::DuplicateKeys::Keep});
  if (!value) return std::unexpected(value.error());
  return read_video_settings_message(*value);
}

// The outline's alpha 0.5 is written as the byte 80 (128), which reads back as 128/255.
UserSettings default_as_read_back() {
  UserSettings s;
  // Half of 255 is 127.5, which is written as 128, and 128/255 is about 0.502 rather than 0.5. The
  // ADS crosshair is left out because it is null in a default record and has no colour to adjust.
  for (auto* c : {&s.crosshair, &s.hit_crosshair, &s.miss_crosshair}) c->outline_color.alpha = 128.0f / 255.0f;
  return s;
}

// Ties the default records to the golden strings in both directions. A new field or default must
// be entered in the strings, or the exact comparisons fail.
TEST(SettingsGolden, DefaultRecordsAreWrittenExactlyAndReadBack) {
  EXPECT_EQ(write_user_settings(UserSettings{}), default_user_settings_json);
  EXPECT_EQ(write_video_settings(VideoSettings{}), default_video_settings_json);
  // The golden text holds no repeated keys and is an object, so the three roads must agree on it.
  for (Road road : all_roads) {
    auto user = read_user(road, default_user_settings_json);
    ASSERT_TRUE(user) << road_name(road) << ": " << user.error().message;
    EXPECT_EQ(*user, default_as_read_back());
    // Writing again must give the same text although the record has changed slightly: an alpha of
    // 128/255 goes back to the byte 80, so saving repeatedly does not drift.
    EXPECT_EQ(write_user_settings(*user), default_user_settings_json);
  }
  for (Road road : {Road::Text, Road::Message}) {
    auto video = read_video(road, default_video_settings_json);
    ASSERT_TRUE(video) << video.error().message;
    // No adjusted record is needed here, because the video settings hold no colour that loses
    // precision in the text.
    EXPECT_EQ(*video, VideoSettings{});
  }
}

// Uses values the defaults do not reach: set optionals, cleared optionals, the largest integers
// and text that needs escaping. A field that was dropped on writing would come back as its default
// and fail the final comparison.
TEST(SettingsGolden, ValuesBeyondTheDefaultsRoundTrip) {
  UserSettings s;
  // A float that has no exact binary form. It must be written as `0.3`, not with the extra digits
  // that show up when it is widened to a double.
  s.sensitivity = 0.3f;
  s.sensitivity_y = 1.25f;
  s.fov = 90.0f;
  s.fov_type = FovType::Horizontal4By3;
  s.sensitivity_profile = "Räumen \"quoted\"";
  s.mouse_dpi = 4294967295u;
  s.audio.volume = 0.1;
  s.ads_crosshair = crosshair::default_miss_crosshair();
  s.ads_crosshair->cross.t_style = true;
  // The default is an animation, not an empty optional, so clearing it shows that `null` is
  // written and is read back as none.
  s.visual.target_despawn_animation.reset();
  s.visual.theme.line_thickness = 4294967295u;
  // Mixes a mouse button and a key in one binding; both slots take either kind and are told apart
  // by their names in the text, `mouse7` and `F35`.
  s.control.bindings.fire = KeyBinding{MouseButton::numbered(7), KeyCode::F35, std::nullopt};
  s.control.bindings.jump = KeyBinding{};
  std::string text = write_user_settings(s);
  // The fragments are checked before reading back, because a writer and a reader that share the
  // same mistake would still round-trip.
  EXPECT_NE(text.find(R"("sensitivity":0.3,"sensitivity_y":1.25,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("fov_type":"h4:3")"), std::string::npos);
  EXPECT_NE(text.find(R"("Räumen \"quoted\"")"), std::string::npos);
  EXPECT_NE(text.find(R"("fire":{"key":"mouse7","alt":"F35","pad":null})"), std::string::npos);
  EXPECT_NE(text.find(R"("jump":{"key":null,"alt":null,"pad":null})"), std::string::npos);
  EXPECT_NE(text.find(R"("target_despawn_animation":null})"), std::string::npos);
  auto back = read_user_settings_text(text);
  ASSERT_TRUE(back) << back.error().message;
  // Compares text with text first, which needs no allowance for the alpha that changes in the
  // record.
  EXPECT_EQ(write_user_settings(*back), text);
  // The outline alphas come back as 128/255, so they are put back to their original values before
  // the records are compared. The ADS crosshair is handled apart because it is optional and was
  // set from another default.
  back->ads_crosshair->outline_color = s.ads_crosshair->outline_color;
  for (auto* c : {&back->crosshair, &back->hit_crosshair, &back->miss_crosshair}) c->outline_color.alpha = 0.5f;
  EXPECT_EQ(*back, s);

  VideoSettings v;
  v.max_fps = 144;
  v.anti_aliasing = video::AntiAliasing::None;
  v.shadows = 255;
  v.render_scale = 0.75f;
  v.anisotropic_filtering = 65535;
  v.monitor = 1;
  // A mode with data is written with a `value` beside its `type`, and a size becomes a two-element
  // list, width first.
  v.window_mode = video::Fullscreen{video::WindowSize{2560, 1440}};
  v.window_size = video::WindowSize{1920, 1080};
  v.only_fullscreen_ingame = false;
  std::string video_text = write_video_settings(v);
  EXPECT_EQ(video_text,
            R"({"max_fps":144,"anti_aliasing":"None","shadows":255,"bloom":true,"vsync":false,)"
            R"("render_scale":0.75,"anisotropic_filtering":65535,"monitor":1,)"
            R"("window_mode":{"type":"Fullscreen","value":[2560,1440]},"window_size":[1920,1080],)"
            R"("only_fullscreen_ingame":false})");
  // Compares the result directly with the record; a failed read holds no record and so fails here
  // too.
  EXPECT_EQ(read_video_settings_text(video_text), v);

  // Fullscreen without a size still writes its `value` key, as `null`. That differs from the
  // borderless default, which has no such key.
  v.window_mode = video::Fullscreen{};
  EXPECT_NE(write_video_settings(v).find(R"("window_mode":{"type":"Fullscreen","value":null})"),
            std::string::npos);
}

// The start-drill road only ever receives objects; its own refusal of anything else is tested apart.
bool is_object_text(std::string_view text) {
  // These four characters are the whole of JSON's whitespace. For `" \t\r\n{}\n "` the first other
  // character is at index 4, a brace, so the text counts as an object; `[2.5]` does not.
  auto first = text.find_first_not_of(" \t\r\n");
  // The `npos` test must come first, since blank or empty text has no character to index.
  return first != std::string_view::npos && text[first] == '{';
}

// One accepted document with the difference it should make. Writing down just the difference also
// checks that the fields not mentioned keep their defaults.
struct ReadCase {
  std::string_view text;
  std::function<void(UserSettings&)> change;  // applied to the default record
};

// An empty `change` means that the document must read as the plain default record.
TEST(UserSettingsReader, AcceptedDocumentsOnEveryRoad) {
  // The cases rest on a few rules. A struct may be given as an object or as a list in field order,
  // so `[2.5]` sets `sensitivity`, the first field, and leaves the rest alone. Unknown keys are
  // skipped whatever they hold, even when repeated like `foo`. An integer is accepted for a real.
  // A unit variant may be a string or an object with one key and a null, such as `{"v": null}`.
  const ReadCase cases[] = {
      {"{}", [](UserSettings&) {}},
      {"[]", [](UserSettings&) {}},
      {" \t\r\n{}\n ", [](UserSettings&) {}},
      {R"({"fov": 90})", [](UserSettings& s) { s.fov = 90.0f; }},
      {R"({"sensitivity": 2})", [](UserSettings& s) { s.sensitivity = 2.0f; }},
      {R"({"sensitivity": 1e1})", [](UserSettings& s) { s.sensitivity = 10.0f; }},
      {R"({"sensitivity": 3.4e38})", [](UserSettings& s) { s.sensitivity = 3.4e38f; }},
      {R"({"sensitivity_y": null})", [](UserSettings&) {}},
      {R"({"sensitivity_y": 0.5})", [](UserSettings& s) { s.sensitivity_y = 0.5f; }},
      {R"({"mouse_dpi": 800})", [](UserSettings& s) { s.mouse_dpi = 800u; }},
      {R"({"mouse_dpi": null})", [](UserSettings&) {}},
      {R"({"mouse_dpi": 4294967295})", [](UserSettings& s) { s.mouse_dpi = 4294967295u; }},
      {R"({"fov_type": "h4:3"})", [](UserSettings& s) { s.fov_type = FovType::Horizontal4By3; }},
      {R"({"fov_type": {"v": null}})", [](UserSettings& s) { s.fov_type = FovType::Vertical; }},
      {R"({"foo": [1, {"x": [[[{}]]]}], "fov": 80, "foo": 2})",
       [](UserSettings& s) { s.fov = 80.0f; }},
      {R"([2.5])", [](UserSettings& s) { s.sensitivity = 2.5f; }},
      {R"({"ads_crosshair": null})", [](UserSettings&) {}},
      {R"({"ads_crosshair": {}})", [](UserSettings& s) { s.ads_crosshair = CrosshairSettings{}; }},
      // A crosshair's missing keys come from the main crosshair, also inside a marker.
      {R"({"hit_crosshair": {}})", [](UserSettings& s) { s.hit_crosshair = CrosshairSettings{}; }},
      {R"({"hit_crosshair": []})", [](UserSettings& s) { s.hit_crosshair = CrosshairSettings{}; }},
      {R"({"crosshair": {"color": "#FF0000FF"}})",
       [](UserSettings& s) { s.crosshair.color = srgb_hex("ff0000"); }},
      {R"({"crosshair": ["#FF0000FF"]})",
       [](UserSettings& s) { s.crosshair.color = srgb_hex("ff0000"); }},
      {R"({"crosshair": {"outline_thickness": 255}})",
       [](UserSettings& s) { s.crosshair.outline_thickness = 255; }},
      {R"({"crosshair": {"dot": [true, 3], "zzz": null}})",
       [](UserSettings& s) { s.crosshair.dot = {true, 3.0f}; }},
      {R"({"crosshair": {"cross": {"enabled": false, "offset": 4, "length": 1, "thickness": 1,
           "t_style": true, "rotation": 45, "firing_inaccuracy": false,
           "movement_inaccuracy": false, "extra": 1}}})",
       [](UserSettings& s) {
         // The order is that of the keys in the document above. Unlike the crosshair around it, a
         // cross has no defaults for missing keys, so the document must give all eight; the
         // unknown `extra` is ignored.
         s.crosshair.cross = {false, 4.0f, 1.0f, 1.0f, true, 45.0f, false, false};
       }},
      {R"({"audio": {"volume": 5}})", [](UserSettings& s) { s.audio.volume = 5.0; }},
      {R"({"audio": [1,2,3,4,5,6,7,8,true,"thud"]})",
       [](UserSettings& s) {
         // Distinct numbers from 1 to 8 make a swapped pair of fields visible, which equal values
         // would hide.
         s.audio = {1, 2, 3, 4, 5, 6, 7, 8, true, "thud"};
       }},
      {R"({"hud": [false]})", [](UserSettings& s) { s.hud.enabled = false; }},
      {R"({"hud": {"status_bar_size": 2}})", [](UserSettings& s) { s.hud.status_bar_size = 2.0f; }},
      // Inside `visual` nothing falls back to a default: a missing death effect is none.
      {R"({"visual": {"show_weapon": false, "theme": {"line_thickness": 4294967295},
           "target_roughness": 1, "muzzle_flash_size": 255, "weapon_sway": true,
           "on_hit_effect": true, "on_hit_effect_auto": false, "on_hit_target": false,
           "tracer_bullets": true, "bullet_holes": false, "sight_color": "ffe711"}})",
       [](UserSettings& s) {
         // The keys not listed here were given their default values in the document. `sight_color`
         // is one of them: `ffe711` without the hash and alpha reads the same as `#FFE711FF`.
         s.visual.show_weapon = false;
         // The theme does fill its missing keys from the defaults, so its three colours are
         // unchanged although just the thickness was given.
         s.visual.theme.line_thickness = 4294967295u;
         s.visual.target_roughness = 1.0f;
         s.visual.muzzle_flash_size = 255;
         // The document leaves this key out, and the default record holds an animation, so the
         // expected record has to be cleared by hand.
         s.visual.target_despawn_animation.reset();
       }},
      {R"({"visual": [true, ["10b0ff"], 0.3, 6, true, true, false, false, true, false,
           "#FFE711FF", {"Explode": null}]})",
       [](UserSettings& s) { s.visual.target_despawn_animation = TargetDespawnAnimation::Explode; }},
      {R"({"control": {}})", [](UserSettings&) {}},
      {R"({"control": {"gamepad": {}}})", [](UserSettings&) {}},
      {R"({"control": {"gamepad": [2, 3, true]}})",
       [](UserSettings& s) { s.control.gamepad = {2.0f, 3.0f, true, 0.1f, 0.1f}; }},
      {R"({"control": {"bindings": {"forward": {"key": "KeyW"}, "backward": ["KeyS", null],
           "left": {"key": "KeyA", "pad": "button256"}, "right": {"pad": 7},
           "fire": {"key": "mouse02", "alt": "mouse007", "pad": "button+3"}, "ads": {},
           "jump": ["Space", "mouse65535", "button19"], "ads_switch": {"pad": "Button1"},
           "restart": {"key": null, "alt": null, "pad": null}, "pause": {"key": "Escape"}}}})",
       [](UserSettings& s) {
         // The document names all ten bindings because a missing one is an error. Within a
         // binding, a missing slot is simply empty.
         auto& b = s.control.bindings;
         b.forward = {KeyCode::KeyW, std::nullopt, std::nullopt};
         // A list of two is enough, and the pad is then empty. A list of one is refused, as the
         // rejected documents show.
         b.backward = {KeyCode::KeyS, std::nullopt, std::nullopt};
         // An unusable pad entry is dropped without an error: `button256` here, the number 7 for
         // `right` and the capitalised `Button1` for `ads_switch`. An unknown key name, by
         // contrast, rejects the document.
         b.left = {KeyCode::KeyA, std::nullopt, std::nullopt};
         b.right = {};
         // Numbers in names are parsed, not compared as text: `mouse02` is button 2, the right
         // one, `mouse007` is button 7, and the plus sign in `button+3` is accepted.
         b.fire = {MouseButton::right(), MouseButton::numbered(7),
                   GamepadButton::named(GamepadButtonKind::North)};
         b.ads = {};
         // 65535 is the highest mouse button number; `mouse65536` is among the rejected documents.
         b.jump = {KeyCode::Space, MouseButton::numbered(65535), GamepadButton::numbered(19)};
         b.ads_switch = {};
         b.restart = {};
         b.pause = {KeyCode::Escape, std::nullopt, std::nullopt};
       }},
  };
  for (Road road : all_roads) {
    for (const auto& c : cases) {
      // Documents that are lists, such as `[]` and `[2.5]`, would be refused on this road, so they
      // run on the other two.
      if (road == Road::Value && !is_object_text(c.text)) continue;
      // A fresh default for every pass, so that one case's change cannot leak into the next.
      UserSettings expected;
      c.change(expected);
      auto read = read_user(road, c.text);
      ASSERT_TRUE(read) << road_name(road) << " " << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, expected) << road_name(road) << " " << c.text;
    }
  }
}

// Shared by the user and video tests. A fragment is enough for a match, which leaves room for text
// around it, such as a position.
struct FailCase {
  std::string_view text;
  std::string_view error;  // a part of the message
};

TEST(UserSettingsReader, RejectedDocumentsNameWhatIsWrong) {
  // The wording separates a wrong kind from a wrong size: `800.0` is an invalid type for a u32,
  // while -1 and 4294967296, one past its maximum, are invalid values. A list that is too long is
  // refused for its length before its elements are looked at: the ten 1s given for `hud` are not
  // booleans, yet the length is what gets reported.
  const FailCase cases[] = {
      {"null", "invalid type: null, expected struct UserSettings"},
      {"5", "invalid type: integer `5`, expected struct UserSettings"},
      {R"("{}")", "expected struct UserSettings"},
      {R"({"sensitivity": "2"})", R"(invalid type: string "2", expected f32)"},
      {R"({"sensitivity": null})", "invalid type: null, expected f32"},
      {R"({"invert_mouse": 1})", "expected a boolean"},
      {R"({"sensitivity_profile": 5})", "expected a string"},
      {R"({"mouse_dpi": 800.0})", "invalid type: floating point `800.0`, expected u32"},
      {R"({"mouse_dpi": 8e2})", "expected u32"},
      {R"({"mouse_dpi": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"mouse_dpi": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"fov_type": "H"})", "unknown variant `H`, expected one of `v`, `h`, `h4:3`"},
      {R"({"fov_type": null})", "expected enum FovType"},
      {R"({"fov_type": 1})", "expected enum FovType"},
      {R"({"fov_type": {"h": 1}})", "expected unit variant"},
      {R"({"fov_type": {"h": null, "v": null}})", "map with a single key"},
      {"[1,1,1,1,\"h\",false,\"quorvex\",null,{},{},{},{},null,{},[],{},1]",
       "invalid length 17, expected struct UserSettings with 16 elements"},
      {R"({"audio": null})", "expected struct AudioSettings"},
      {R"({"audio": {"volume": "5"}})", "expected f64"},
      {R"({"audio": {"hitsound": null}})", "expected a string"},
      {R"({"audio": {"custom_sounds": 1}})", "expected a boolean"},
      {R"({"audio": [1,2,3,4,5,6,7,8,true,"thud",1]})",
       "invalid length 11, expected struct AudioSettings with 10 elements"},
      {R"({"hud": [1,1,1,1,1,1,1,1,1,1]})", "invalid length 10, expected struct HudSettings"},
      {R"({"crosshair": null})", "invalid type: null, expected struct CrosshairSettings"},
      {R"({"hit_crosshair": null})", "expected struct CrosshairSettings"},
      {R"({"miss_crosshair": 5})", "expected struct CrosshairSettings"},
      {R"({"crosshair": [1,1,1,1,1,1,1]})", "invalid length 7"},
      {R"({"crosshair": {"outline_thickness": 256}})", "invalid value: integer `256`, expected u8"},
      {R"({"crosshair": {"outline_thickness": -1}})", "expected u8"},
      {R"({"crosshair": {"outline_thickness": 1.5}})", "expected u8"},
      {R"({"crosshair": {"outline_thickness": 1.0}})", "expected u8"},
      {R"({"crosshair": {"color": null}})", "invalid type: null, expected a string"},
      {R"({"crosshair": {"color": "blue"}})", R"(Unknown/invalid color format "blue")"},
      {R"({"crosshair": {"cross": {}}})", "missing field `enabled`"},
      {R"({"crosshair": {"cross": {"enabled": true, "offset": 4, "length": 4, "thickness": 2,
           "t_style": false, "rotation": 0, "firing_inaccuracy": true}}})",
       "missing field `movement_inaccuracy`"},
      {R"({"crosshair": {"cross": null}})", "expected struct CrossSettings"},
      {R"({"crosshair": {"cross": [true, 1, 1, 1, false, 0, true]}})",
       "invalid length 7, expected struct CrossSettings with 8 elements"},
      {R"({"crosshair": {"cross": [true, 1, 1, 1, false, 0, true, true, true]}})",
       "invalid length 9, expected struct CrossSettings with 8 elements"},
      {R"({"crosshair": {"dot": [true]}})", "expected struct DotSettings with 2 elements"},
      {R"({"crosshair": {"disc": {"enabled": true}}})", "missing field `size`"},
      {R"({"crosshair": {"disc": [true, 1, 1, true]}})",
       "expected struct DiscSettings with 5 elements"},
      {R"({"visual": {}})", "missing field `show_weapon`"},
      {R"({"visual": [true, {}, 0.3, 6, true, true, false, false, true, false, "#FFE711FF"]})",
       "invalid length 11, expected struct VisualSettings with 12 elements"},
      {R"({"visual": [true, {}, 0.3, 6, true, true, false, false, true, false, "ffe711", null, 1]})",
       "invalid length 13"},
      {R"({"visual": [true, null, 0.3, 6, true, true, false, false, true, false, "ffe711", null]})",
       "expected struct ThemeSettings"},
      {R"({"visual": [true, {}, 0.3, 256, true, true, false, false, true, false, "ffe711", null]})",
       "expected u8"},
      {R"({"visual": [true, {}, 0.3, 6, true, true, false, false, true, false, "ffe711", "holo"]})",
       "unknown variant `holo`"},
      {R"({"visual": [true, [1,2,3,4,5], 0.3, 6, true, true, false, false, true, false, "ffe711", null]})",
       "expected struct ThemeSettings with 4 elements"},
      {R"({"visual": [true, {"line_thickness": -1}, 0.3, 6, true, true, false, false, true, false, "ffe711", null]})",
       "expected u32"},
      {R"({"control": null})", "expected struct ControlSettings"},
      {R"({"control": {"bindings": {}}})", "missing field `forward`"},
      {R"({"control": {"bindings": [{},{},{},{},{},{},{},{},{}]}})",
       "invalid length 9, expected struct BindingSettings with 10 elements"},
      {R"({"control": {"bindings": {"forward": {}, "backward": {}, "left": {}, "right": {},
           "fire": {}, "ads": {}, "jump": {}, "ads_switch": {}, "restart": {}}}})",
       "missing field `pause`"},
      {R"({"control": {"bindings": {"forward": null}}})", "expected struct KeyBinding"},
      {R"({"control": {"bindings": {"forward": ["KeyW"]}}})",
       "invalid length 1, expected struct KeyBinding with 3 elements"},
      {R"({"control": {"bindings": {"forward": ["KeyW", null, null, null]}}})",
       "invalid length 4, expected struct KeyBinding with 3 elements"},
      {R"({"control": {"bindings": {"forward": {"key": "keyw"}}}})", R"(unknown key "keyw")"},
      {R"({"control": {"bindings": {"forward": {"key": ""}}}})", "unknown key"},
      {R"({"control": {"bindings": {"forward": {"alt": "mouse65536"}}}})",
       R"(invalid mouse button "mouse65536")"},
      {R"({"control": {"bindings": {"forward": {"key": 5}}}})", "expected a string"},
      {R"({"control": {"gamepad": {"invert_look": null}}})", "expected a boolean"},
      {R"({"control": {"gamepad": {"left_deadzone": null}}})", "expected f32"},
      // Beyond a real's range a number would be saved as null, and the file would no longer read.
      {R"({"sensitivity": 1e40})", "invalid value: a number out of range"},
      {"[1e40]", "invalid value: a number out of range"},
      {R"({"sensitivity_y": -1e39})", "invalid value: a number out of range"},
  };
  for (Road road : all_roads) {
    for (const auto& c : cases) {
      if (road == Road::Value && !is_object_text(c.text)) continue;
      auto read = read_user(road, c.text);
      // Stops the test if the document was accepted, since the next line reads the error and there
      // would be none.
      ASSERT_FALSE(read) << road_name(road) << " " << c.text;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos)
          << road_name(road) << " " << c.text << "\n  got: " << read.error().message;
    }
  }
}

TEST(UserSettingsReader, TheRoadsDifferWhereTheyMust) {
  // A repeated key: an error in a file and in a page message, the last value in a drill.
  const std::string_view repeated[] = {
      R"({"fov": 80, "fov": 90})",
      R"({"crosshair": {"dot": {"enabled": true, "size": 1, "size": 2}}})",
      R"({"control": {"bindings": {"forward": {"key": "KeyW", "key": "KeyQ"}}}})",
  };
  // The repeats sit at the top level, inside a crosshair part and inside a binding, so the check
  // has to work at each of these depths.
  for (auto text : repeated) {
    for (Road road : {Road::Text, Road::Message}) {
      auto read = read_user(road, text);
      ASSERT_FALSE(read) << road_name(road) << " " << text;
      EXPECT_NE(read.error().message.find("duplicate field"), std::string::npos);
    }
  }
  // The same text that was just refused twice is accepted here, with the second of its two values.
  auto last = read_user(Road::Value, repeated[0]);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->fov, 90.0f);

  // A unit variant given as {"h": {}}: only a page message takes it.
  auto h_empty = R"({"fov_type": {"v": {}}})";
  // With `null` in place of `{}` this variant is accepted on all three roads; the empty object is
  // what sets them apart.
  EXPECT_FALSE(read_user(Road::Text, h_empty));
  EXPECT_FALSE(read_user(Road::Value, h_empty));
  auto message = read_user(Road::Message, h_empty);
  ASSERT_TRUE(message) << message.error().message;
  // The default is `h`, so getting `Vertical` shows that the value was really taken from the
  // document.
  EXPECT_EQ(message->fov_type, FovType::Vertical);

  // The start-drill road receives settings objects only.
  for (auto text : {"[]", "null", "5"}) {
    // `[]` is the telling case: the other roads read it as a default record, and here it must be
    // refused.
    auto read = read_user(Road::Value, text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().message.find("expected struct UserSettings"), std::string::npos);
  }
}

TEST(UserSettingsReader, AFileMustBeOneCleanJsonValue) {
  // Covers empty text, a byte order mark, anything after the first value, comments and a document
  // that is cut short. In the UTF-8 case the byte C3 announces a second byte, but 28 is a plain
  // parenthesis and cannot continue it.
  const std::string_view bad[] = {
      "",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}{}",
      "{} // comment",
      R"({"foo": [1, 2,]})",  // malformed even under an unknown key
      R"({"foo": tru})",
      "{\"sensitivity_profile\": \"\xC3\x28\"}",  // not UTF-8
      "{\"fov\": 90",
  };
  // Runs on the text reader alone, and asks just for a refusal, not for a particular message.
  for (auto text : bad) EXPECT_FALSE(read_user_settings_text(text)) << text;
}

TEST(VideoSettingsReader, ReadsTheWindowModeAndTheLimitsOfEachField) {
  struct Case {
    std::string_view text;
    std::function<void(VideoSettings&)> change;
  };
  // The window mode takes its keys in any order and skips unknown ones, so `value` may come before
  // `type`. As a list it needs both elements, even for a mode without data: `["Windowed", null]`.
  const Case accepted[] = {
      {"{}", [](VideoSettings&) {}},
      {"[]", [](VideoSettings&) {}},
      {R"({"max_fps": null})", [](VideoSettings&) {}},
      {R"({"max_fps": 0, "monitor": 4294967295})",
       [](VideoSettings& v) {
         // Zero is a set value and must stay distinct from `null`, which leaves the optional
         // empty.
         v.max_fps = 0u;
         v.monitor = 4294967295u;
       }},
      {R"({"shadows": 255, "anisotropic_filtering": 65535, "render_scale": -3})",
       [](VideoSettings& v) {
         v.shadows = 255;
         v.anisotropic_filtering = 65535;
         // The reader applies the limits of the field's type and no others, so a negative scale is
         // read as it stands.
         v.render_scale = -3.0f;
       }},
      {R"({"anti_aliasing": "Msaa8x"})", [](VideoSettings& v) { v.anti_aliasing = video::AntiAliasing::Msaa8x; }},
      {R"({"anti_aliasing": {"None": null}})", [](VideoSettings& v) { v.anti_aliasing = video::AntiAliasing::None; }},
      {R"({"window_size": [1920, 1080]})",
       [](VideoSettings& v) { v.window_size = video::WindowSize{1920, 1080}; }},
      {R"({"window_mode": {"type": "Windowed"}})", [](VideoSettings& v) { v.window_mode = video::Windowed{}; }},
      {R"({"window_mode": {"value": null, "type": "Windowed", "other": 1}})",
       [](VideoSettings& v) { v.window_mode = video::Windowed{}; }},
      {R"({"window_mode": {"type": "Fullscreen"}})", [](VideoSettings& v) { v.window_mode = video::Fullscreen{}; }},
      {R"({"window_mode": {"type": "Fullscreen", "value": [800, 600]}})",
       [](VideoSettings& v) { v.window_mode = video::Fullscreen{video::WindowSize{800, 600}}; }},
      {R"({"window_mode": ["Fullscreen", null]})", [](VideoSettings& v) { v.window_mode = video::Fullscreen{}; }},
      {R"({"window_mode": ["Windowed", null]})", [](VideoSettings& v) { v.window_mode = video::Windowed{}; }},
      {R"([60, "None", 0])",
       [](VideoSettings& v) {
         // A short list fills the fields from the front, and the eight after these keep their
         // defaults.
         v.max_fps = 60u;
         v.anti_aliasing = video::AntiAliasing::None;
         v.shadows = 0;
       }},
      {R"([60, "None", 0, false, true, 0.5, 4, 1, {"type": "Windowed"}, [640, 480], false])",
       [](VideoSettings& v) {
         // Gives all eleven fields in order; one more element is refused, as the last rejected
         // document shows.
         v = {60u, video::AntiAliasing::None, 0, false, true, 0.5f, 4, 1u, video::Windowed{},
              video::WindowSize{640, 480}, false};
       }},
  };
  for (Road road : {Road::Text, Road::Message}) {
    for (const auto& c : accepted) {
      VideoSettings expected;
      c.change(expected);
      auto read = read_video(road, c.text);
      ASSERT_TRUE(read) << road_name(road) << " " << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, expected) << road_name(road) << " " << c.text;
    }
  }

  // The fragment for `{"type": 3}` is just `variant` because it has to match on both roads. A page
  // message may give an index, so there 3 is merely not a valid one, while a file takes no number
  // at all.
  const FailCase rejected[] = {
      {"null", "expected struct VideoSettings"},
      {R"({"anti_aliasing": "msaa4x"})", "unknown variant `msaa4x`"},
      {R"({"anti_aliasing": null})", "expected enum AntiAliasing"},
      {R"({"shadows": 256})", "expected u8"},
      {R"({"shadows": null})", "expected u8"},
      {R"({"bloom": null})", "expected a boolean"},
      {R"({"render_scale": null})", "expected f32"},
      {R"({"render_scale": 1e40})", "invalid value: a number out of range"},
      {R"({"max_fps": 60.0})", "expected u32"},
      {R"({"max_fps": -1})", "expected u32"},
      {R"({"anisotropic_filtering": 65536})", "expected u16"},
      {R"({"window_size": [1920]})", "invalid length 1"},
      {R"({"window_size": [1920, 1080, 1]})", "invalid length 3"},
      {R"({"window_size": [1920, -1]})", "expected u32"},
      {R"({"window_mode": "Windowed"})", "expected adjacently tagged enum QvWindowMode"},
      {R"({"window_mode": null})", "expected adjacently tagged enum QvWindowMode"},
      {R"({"window_mode": {}})", "missing field `type`"},
      {R"({"window_mode": {"type": "Windowed", "value": 5}})", "expected unit variant"},
      {R"({"window_mode": {"type": "windowed"}})", "unknown variant `windowed`"},
      {R"({"window_mode": {"type": "Fullscreen", "value": [800]}})", "invalid length 1"},
      {R"({"window_mode": {"type": "Fullscreen", "type": "Windowed"}})", "duplicate field `type`"},
      {R"({"window_mode": {"type": "Fullscreen", "value": null, "value": null}})",
       "duplicate field `value`"},
      {R"({"window_mode": ["Windowed"]})", "invalid length 1"},
      {R"({"window_mode": ["Windowed", null, null]})", "invalid length 3"},
      {R"({"window_mode": {"type": 3}})", "variant"},
      {R"({"vsync": true, "vsync": false})", "duplicate field `vsync`"},
      {R"([1,"None",0,true,true,1,16,null,{"type":"Windowed"},null,true,1])",
       "invalid length 12, expected struct VideoSettings with 11 elements"},
  };
  for (Road road : {Road::Text, Road::Message}) {
    for (const auto& c : rejected) {
      auto read = read_video(road, c.text);
      ASSERT_FALSE(read) << road_name(road) << " " << c.text;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos)
          << road_name(road) << " " << c.text << "\n  got: " << read.error().message;
    }
  }

  // Only a page message may name the window mode by its index.
  auto by_index = R"({"window_mode": {"type": 2}})";
  EXPECT_FALSE(read_video(Road::Text, by_index));
  auto message = read_video(Road::Message, by_index);
  ASSERT_TRUE(message) << message.error().message;
  // The default mode is a borderless window, so index 2 must really have been read as fullscreen.
  // The mode is wrapped in `QvWindowMode` to compare like with like.
  EXPECT_EQ(message->window_mode, video::QvWindowMode{video::Fullscreen{}});
}

TEST(KeyBindingValueReader, ReadsTheOlderDocumentsBindings) {
  // A binding as a list of key, alternative and pad. The unknown pad name must come out as an
  // empty slot and not as an error, just as it does within a settings document.
  auto value = json::parse(R"(["KeyW", "mouse4", "nonsense"])");
  ASSERT_TRUE(value);
  auto binding = read_key_binding_value(*value);
  ASSERT_TRUE(binding) << binding.error().message;
  // The outer parentheses are needed because the commas inside the braces would otherwise split
  // the macro's arguments.
  EXPECT_EQ(*binding, (KeyBinding{KeyCode::KeyW, MouseButton::forward(), std::nullopt}));
  // A bare key name is not a binding, even though the same string is valid as the first element of
  // one.
  EXPECT_FALSE(read_key_binding_value(json::Value("KeyW")));
}

}  // namespace
}  // namespace qv_config::user_config
