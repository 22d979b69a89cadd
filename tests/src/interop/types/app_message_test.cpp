/*
 * These tests pin down how decode_app_message turns a JSON text into an AppMessage, or into an
 * error with a message. The accepting tests check first which alternative of the message's variant
 * was chosen, then that the payload arrives with its values intact. The StartGame test goes one
 * step further and hands the decoded server_config to start_drill, because repeated keys are only
 * settled there. The last test covers refusals, comparing the error text word for word wherever
 * the table gives one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interop/types/app_message.hpp"
#include "qv_config/game_config/compat/start_drill.hpp"
#include "qv_config/user_config/settings_json.hpp"

using namespace quorvex::interop::types;
using quorvex::game::state::UpdaterPhase;
namespace json = qv_config::json;

namespace {

// The variant number is the position of the alternative in AppMessage's value, so reordering the
// alternatives breaks these rows even when the decoding still works.
struct Accepted {
    std::string text;
    std::size_t variant;
};

TEST(AppMessageDecoding, EveryVariantDecodesFromItsJsonForm) {
    // The option payloads come from the settings writers instead of literals, so the rows keep
    // matching the written format when settings are added.
    const std::string user = qv_config::user_config::write_user_settings(qv_config::user_config::UserSettings{});
    const std::string video =
        qv_config::user_config::write_video_settings(qv_config::user_config::video::VideoSettings{});
    // The first fifteen rows run through indices 0 to 14 in order. The Menu and Exit rows also
    // show that messages without a field put up with unknown keys.
    const std::vector<Accepted> cases{
        {R"({"type": "ToggleSettings", "settings": false})", 0},
        {R"({"type": "TogglePaused", "paused": true})", 1},
        {R"({"type": "UpdaterStatus", "status": "NoUpdate"})", 2},
        {R"({"type": "UpdateOptions", "options": )" + user + "}", 3},
        {R"({"type": "UpdateVideoOptions", "options": )" + video + "}", 4},
        {R"({"type": "UpdateSensitivity", "value": null})", 5},
        {R"({"type": "UpdateCustomSounds", "sounds": [["ding", "https://x/a.ogg"]]})", 6},
        {R"({"type": "StartGame", "server_config": {"a": 1}})", 7},
        {R"({"type": "EditGame", "config": {}})", 8},
        {R"({"type": "ToggleFullscreen", "borderless": true})", 9},
        {R"({"type": "Action", "action": {"Game": 1234}})", 10},
        {R"({"type": "Restart"})", 11},
        {R"({"type": "Menu", "extra": [1, 2]})", 12},
        {R"({"type": "Exit", "type2": 1})", 13},
        {R"({"type": "SeeThrough", "visible": null})", 14},
        // Keys beside the field are ignored, even ahead of "type".
        {R"({"other": "x", "type": "TogglePaused", "paused": false})", 1},
    };
    for (const auto& c : cases) {
        auto decoded = decode_app_message(c.text);
        // This must be an ASSERT: the next line reads through the decoded value, which a failed
        // decode does not have.
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message;
        EXPECT_EQ(decoded->value.index(), c.variant) << c.text;
    }
}

TEST(AppMessageDecoding, PayloadsCarryTheirValues) {
    auto settings = decode_app_message(R"({"type": "ToggleSettings", "settings": true})");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->get_if<AppMessage::ToggleSettings>()->settings);

    auto status = decode_app_message(R"({"type": "UpdaterStatus", "status": "FailedToDownload"})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->get_if<AppMessage::UpdaterStatus>()->status, UpdaterPhase::FailedToDownload);

    auto page = decode_app_message(R"({"type": "Action", "action": {"Page": "app#/settings"}})");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_if<AppMessage::Action>()->action, (AppAction{AppAction::Page{"app#/settings"}}));

    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit number. Read through a double
    // it would round up to 2^64, and a signed 64-bit integer cannot hold it, so the row fails if
    // the id takes either path.
    auto playlist = decode_app_message(R"({"type": "Action", "action": {"Playlist": 18446744073709551615}})");
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->get_if<AppMessage::Action>()->action,
              (AppAction{AppAction::Playlist{18446744073709551615ull}}));

    // An explicit null is a value here and stays a JSON null. Leaving the key out is an error
    // instead, as the rejection table shows.
    auto sensitivity = decode_app_message(R"({"type": "UpdateSensitivity", "value": null})");
    ASSERT_TRUE(sensitivity);
    EXPECT_TRUE(sensitivity->get_if<AppMessage::UpdateSensitivity>()->value.is_null());

    auto sounds = decode_app_message(
        R"({"type": "UpdateCustomSounds", "sounds": [["ding", "https://a/1.ogg"], ["gun", "https://a/2.ogg"]]})");
    ASSERT_TRUE(sounds);
    const auto& list = sounds->get_if<AppMessage::UpdateCustomSounds>()->sounds.sounds;
    ASSERT_EQ(list.size(), 2u);
    // Checking the second entry shows that order is kept and that the name comes before the
    // address. The extra parentheses keep the comma in the pair's type from splitting the macro's
    // arguments.
    EXPECT_EQ(list[1], (std::pair<std::string, std::string>{"gun", "https://a/2.ogg"}));

    // A part's first two numbers may be negative, and a part of all zeros is accepted. The
    // rejection table holds the other edges: 40000 is refused as a first number, -1 and 65536 as a
    // third, which fits signed 16-bit positions and unsigned 16-bit sizes.
    auto parts = decode_app_message(R"({"type": "SeeThrough", "visible": [[-3, 7, 120, 40], [0, 0, 0, 0]]})");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->get_if<AppMessage::SeeThrough>()->visible,
              (std::vector<AppMessage::Part>{{-3, 7, 120, 40}, {0, 0, 0, 0}}));
    // Null decodes to an empty optional, which is distinct from a list of parts and from a missing
    // key.
    auto whole = decode_app_message(R"({"type": "SeeThrough", "visible": null})");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->get_if<AppMessage::SeeThrough>()->visible);

    auto game = decode_app_message(R"({"type": "StartGame", "server_config": {"b": [true]}})");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->get_if<AppMessage::StartGame>()->server_config,
              json::Value::object({{"b", json::Value::array({true})}}));

    const std::string user = qv_config::user_config::write_user_settings({});
    auto options = decode_app_message(R"({"type": "UpdateOptions", "options": )" + user + "}");
    ASSERT_TRUE(options);
    // The options are held through a pointer, so it is checked before the comparison below
    // dereferences it. Writing them again and comparing texts avoids comparing field by field.
    ASSERT_NE(options->get_if<AppMessage::UpdateOptions>()->options, nullptr);
    EXPECT_EQ(qv_config::user_config::write_user_settings(*options->get_if<AppMessage::UpdateOptions>()->options),
              user);
}

// A variant without data may be written as a bare string, or as a map with one key whose value is
// null or an empty map. The rejection table has the counterparts: a value of 1, and a map with two
// keys.
TEST(AppMessageDecoding, UpdaterStatusTakesEveryUnitVariantForm) {
    for (const char* status : {R"("Updated")", R"({"Updated": null})", R"({"Updated": {}})"}) {
        auto decoded = decode_app_message(std::string(R"({"type": "UpdaterStatus", "status": )") + status + "}");
        ASSERT_TRUE(decoded) << status << ": " << decoded.error().message;
        EXPECT_EQ(decoded->get_if<AppMessage::UpdaterStatus>()->status, UpdaterPhase::Updated) << status;
    }
}

// The message is decoded keeping repeated keys, yet the drill's settings object reads the last of
// them, at every depth; only the message's own field may not repeat.
TEST(AppMessageDecoding, StartDrillSettingsReadTheLastOfRepeatedKeys) {
    // The two literals join into one document. Of fov 80 then 90 the drill must see 90, and of
    // stats true then false, one level deeper, it must see false.
    auto decoded = decode_app_message(
        R"({"type": "StartGame", "server_config": {"rust_game_engine_config": )"
        R"({"fov": 80, "fov": 90, "hud": {"stats": true, "stats": false}}}})");
    ASSERT_TRUE(decoded) << decoded.error().message;
    const auto outcome = qv_config::game_config::compat::start_drill(
        decoded->get_if<AppMessage::StartGame>()->server_config, qv_config::user_config::UserSettings{});
    ASSERT_TRUE(outcome.settings) << outcome.error.value_or("");
    EXPECT_EQ(outcome.settings->fov, 90.0f);
    EXPECT_FALSE(outcome.settings->hud.stats);
}

// An empty error means that the text must be refused with some message, whose wording is left
// open.
struct Rejected {
    std::string text;
    std::string error;
};

TEST(AppMessageDecoding, RejectsWithTheReadersTexts) {
    // One part plus sixteen appended by the loop makes seventeen. Each is valid by itself, so only
    // their number can cause the refusal.
    std::string seventeen_parts = "[0,0,1,1]";
    for (int i = 1; i < 17; ++i) seventeen_parts += ",[0,0,1,1]";
    // The texts are compared exactly, including the order of the listed variants, so adding or
    // renaming one means changing the rows that list them. Similar mistakes can have different
    // wording: a map with two keys is an "invalid value" for a status but an "invalid type" for an
    // action.
    const std::vector<Rejected> cases{
        {R"({"type": "menu"})",
         "unknown variant `menu`, expected one of `ToggleSettings`, `TogglePaused`, `UpdaterStatus`, "
         "`UpdateOptions`, `UpdateVideoOptions`, `UpdateSensitivity`, `UpdateCustomSounds`, `StartGame`, "
         "`EditGame`, `ToggleFullscreen`, `Action`, `Restart`, `Menu`, `Exit`, `SeeThrough`"},
        {R"({"settings": true})", "missing field `type`"},
        {R"({"type": 3})", "invalid type: integer `3`, expected variant identifier"},
        {R"({"type": "Menu", "type": "Exit"})", "duplicate field `type`"},
        {R"([1])", "invalid type: sequence, expected internally tagged enum AppMessage"},
        {R"({"type": "ToggleSettings"})", "missing field `settings`"},
        {R"({"type": "ToggleSettings", "settings": "true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"type": "TogglePaused", "paused": true, "paused": false})", "duplicate field `paused`"},
        {R"({"type": "ToggleFullscreen", "borderless": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"type": "UpdaterStatus", "status": "Done"})",
         "unknown variant `Done`, expected one of `CheckingForUpdates`, `Updating`, `Updated`, `FailedToCheck`, "
         "`FailedToDownload`, `NoUpdate`"},
        {R"({"type": "UpdaterStatus", "status": 5})", "invalid type: integer `5`, expected enum UpdaterPhase"},
        {R"({"type": "UpdaterStatus", "status": {"NoUpdate": 1}})",
         "invalid type: integer `1`, expected unit variant"},
        {R"({"type": "UpdaterStatus", "status": {"NoUpdate": null, "Updated": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"type": "Action", "action": "Game"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"type": "Action", "action": {"Game": -1}})", "invalid value: integer `-1`, expected u64"},
        {R"({"type": "Action", "action": {"Game": 1.5}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"type": "Action", "action": {"Page": 7}})", "invalid type: integer `7`, expected a string"},
        {R"({"type": "Action", "action": {"Game": 1, "Page": "x"}})",
         "invalid type: map, expected map with a single key"},
        {R"({"type": "Action", "action": {"Level": 1}})",
         "unknown variant `Level`, expected one of `Game`, `Playlist`, `Page`"},
        {R"({"type": "Action"})", "missing field `action`"},
        {R"({"type": "UpdateCustomSounds", "sounds": [["ding"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"type": "UpdateCustomSounds", "sounds": [["ding", 3]]})",
         "invalid type: integer `3`, expected a string"},
        {R"({"type": "UpdateCustomSounds", "sounds": {}})", "invalid type: map, expected a sequence"},
        {R"({"type": "UpdateSensitivity"})", "missing field `value`"},
        {R"({"type": "UpdateOptions", "options": 1})", ""},
        {R"({"type": "UpdateVideoOptions", "options": "fullscreen"})", ""},
        {R"({"type": "Exit"} x)", ""},
        {R"({"type": "SeeThrough"})", "missing field `visible`"},
        {R"({"type": "SeeThrough", "visible": [[1, 2, 3]]})", "invalid length 3, expected a tuple of size 4"},
        {R"({"type": "SeeThrough", "visible": [[0, 0, -1, 5]]})", ""},
        {R"({"type": "SeeThrough", "visible": [[0, 0, 65536, 5]]})", ""},
        {R"({"type": "SeeThrough", "visible": [[40000, 0, 1, 1]]})", ""},
        {R"({"type": "SeeThrough", "visible": [[0.5, 0, 1, 1]]})", ""},
        {R"({"type": "SeeThrough", "visible": {}})", "invalid type: map, expected a sequence"},
        {R"({"type": "SeeThrough", "visible": [)" + seventeen_parts + "]}", ""},
    };
    for (const auto& c : cases) {
        auto decoded = decode_app_message(c.text);
        // The streamed text is evaluated only when the assertion fails, that is when a value was
        // decoded, so reading its index there is valid.
        ASSERT_FALSE(decoded) << c.text << " decoded as variant " << decoded->value.index();
        if (!c.error.empty()) {
            EXPECT_EQ(decoded.error().message, c.error) << c.text;
        } else {
            EXPECT_FALSE(decoded.error().message.empty()) << c.text;
        }
    }
}

} // namespace
