/*
 * Reads one AppMessage from JSON text or from an already parsed value, or gives an error for the
 * first thing that does not fit. Control runs from decode_app_message to read_app_message, which
 * finds the "type" member, turns its name into an index and fetches the field that index calls
 * for; read_variant then checks the field and builds the message. The index ties the two name
 * tables to the cases of read_variant. No state is kept between calls.
 */
#include "interop/types/app_message.hpp"

#include <array>
#include <string>

#include "qv_config/json_io.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "quorvex/game/state/updater_phase_schema.hpp"

namespace quorvex::interop::types {
namespace {

namespace json = qv_config::json;
using qv_config::Error;
using qv_config::Result;
using game::state::UpdaterPhase;

// The position is the message's number: field_names and the cases of read_variant use the same
// one, so a new name must take the same place in all three. "Action" is 10 here, carries
// field_names[10], "action", and is built by case 10.
constexpr std::array<std::string_view, 15> message_names{
    "ToggleSettings", "TogglePaused", "UpdaterStatus", "UpdateOptions", "UpdateVideoOptions",
    "UpdateSensitivity", "UpdateCustomSounds", "StartGame", "EditGame", "ToggleFullscreen",
    "Action", "Restart", "Menu", "Exit", "SeeThrough"};

// The field each variant carries, or empty for those without one; index as in message_names.
constexpr std::array<std::string_view, 15> field_names{
    "settings", "paused", "status", "options", "options", "value", "sounds", "server_config", "config",
    "borderless", "action", "", "", "", "visible"};

// More parts than the page ever shows at once; a window shape of thousands would only cost.
constexpr std::size_t max_visible_parts = 16;

// Serves the error texts and the check for a bare name; an object's name is compared in
// read_app_action itself, so a new action needs a branch there too.
constexpr std::array<std::string_view, 3> action_names{"Game", "Playlist", "Page"};

std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// The value mapped through `f`, or the error as it is.
template <class T, class F>
auto map(Result<T> result, F f) -> Result<decltype(f(std::move(*result)))> {
    // `f` runs only on success and returns a plain value, which the return type wraps in a Result.
    if (!result) return fail(std::move(result.error()));
    return f(std::move(*result));
}

// The one member named `key`; refuses a repeated one.
Result<const json::Value*> single_member(const json::Value::Object& object, std::string_view key) {
    // Still null at the end means the key is absent, which counts as success, so callers test the
    // result first and the pointer second. The pointer looks into `object` and is good only while
    // that lives.
    const json::Value* found = nullptr;
    for (const auto& [name, value] : object) {
        if (name != key) continue;
        // The loop goes on after the first match to find a second; a repeat with an equal value is
        // refused too.
        if (found) return fail(json::duplicate_field(key));
        found = &value;
    }
    return found;
}

Result<bool> read_bool(const json::Value& v) {
    if (!v.is_bool()) return fail(json::invalid_type(v, "a boolean"));
    return v.as_bool();
}

Result<std::uint64_t> read_id(const json::Value& v) {
    switch (v.kind()) {
        case json::Value::Kind::Unsigned: return v.as_unsigned();
        // A number held as signed is reported as a wrong value, other kinds, such as the string
        // "12", as a wrong type.
        case json::Value::Kind::Signed: return fail(json::invalid_value(v, "u64"));
        default: return fail(json::invalid_type(v, "u64"));
    }
}

// The variant's name, or {"Name": null} or {"Name": {}}, as every unit enumeration of a message.
Result<UpdaterPhase> read_phase(const json::Value& v) {
    UpdaterPhase phase{};
    auto status = json::read(v, phase, json::message_content);
    if (!status) return fail(std::move(status.error()));
    return phase;
}

// Builds the list in the order given, repeats included; an empty array gives an empty list, and
// one bad entry fails the whole message.
Result<game::audio::custom::CustomSounds> read_sounds(const json::Value& v) {
    if (!v.is_array()) return fail(json::invalid_type(v, "a sequence"));
    game::audio::custom::CustomSounds out;
    for (const json::Value& entry : v.as_array()) {
        if (!entry.is_array()) return fail(json::invalid_type(entry, "a tuple of size 2"));
        const auto& pair = entry.as_array();
        if (pair.size() != 2) return fail(json::invalid_length(pair.size(), "a tuple of size 2"));
        for (const json::Value& text : pair) {
            if (!text.is_string()) return fail(json::invalid_type(text, "a string"));
        }
        out.sounds.emplace_back(pair[0].as_string(), pair[1].as_string());
    }
    return out;
}

// A whole number from `min` to `max`.
Result<std::int64_t> read_int(const json::Value& v, std::int64_t min, std::int64_t max) {
    std::int64_t n = 0;
    if (v.kind() == json::Value::Kind::Unsigned) {
        // Compared before the cast: 18446744073709551615 would turn into -1 and then pass as a
        // position. Casting `max` relies on it not being negative, which holds for both calls
        // below.
        if (v.as_unsigned() > std::uint64_t(max)) return fail(json::invalid_value(v, "a pixel position or size"));
        n = std::int64_t(v.as_unsigned());
    } else if (v.kind() == json::Value::Kind::Signed) {
        n = v.as_signed();
    } else {
        return fail(json::invalid_type(v, "an integer"));
    }
    // Catches what the signed branch let through, such as a width of -1 when `min` is 0.
    if (n < min || n > max) return fail(json::invalid_value(v, "a pixel position or size"));
    return n;
}

// null, or at most max_visible_parts rectangles [x, y, width, height] within the X11 limits.
Result<std::optional<std::vector<AppMessage::Part>>> read_visible_parts(const json::Value& v) {
    // Success without a list, which differs from an empty array: that gives a list of no parts.
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) return fail(json::invalid_type(v, "a sequence"));
    const auto& list = v.as_array();
    // Tested before any entry is read, so an oversized list is refused at once: 16 entries pass,
    // 17 fail. The error text spells the limit out and must change with max_visible_parts.
    if (list.size() > max_visible_parts) return fail(json::invalid_length(list.size(), "at most 16 rectangles"));
    std::vector<AppMessage::Part> parts;
    for (const json::Value& entry : list) {
        if (!entry.is_array()) return fail(json::invalid_type(entry, "a tuple of size 4"));
        const auto& r = entry.as_array();
        if (r.size() != 4) return fail(json::invalid_length(r.size(), "a tuple of size 4"));
        std::array<std::int64_t, 4> n{};
        for (std::size_t i = 0; i < 4; ++i) {
            // Positions may be negative and sizes may not, though zero is accepted: [-5, 0, 300,
            // 0] passes and [0, 0, -1, 20] fails.
            auto value = i < 2 ? read_int(r[i], -32768, 32767) : read_int(r[i], 0, 65535);
            if (!value) return fail(value.error());
            n[i] = *value;
        }
        // The ranges checked above make these narrowing casts lossless.
        parts.push_back({int(n[0]), int(n[1]), std::uint32_t(n[2]), std::uint32_t(n[3])});
    }
    return parts;
}

// `index` must be a position in message_names: the default case builds "SeeThrough", number 14,
// for whatever has no case of its own.
Result<AppMessage> read_variant(std::size_t index, const json::Value& field) {
    switch (index) {
        case 0:
            return map(read_bool(field), [](bool b) { return AppMessage{AppMessage::ToggleSettings{b}}; });
        case 1:
            return map(read_bool(field), [](bool b) { return AppMessage{AppMessage::TogglePaused{b}}; });
        case 2:
            return map(read_phase(field), 
                [](UpdaterPhase p) { return AppMessage{AppMessage::UpdaterStatus{p}}; });
        case 3: {
            auto settings = qv_config::user_config::read_user_settings_message(field);
            if (!settings) return fail(settings.error());
            return AppMessage{AppMessage::UpdateOptions{
                std::make_unique<qv_config::user_config::UserSettings>(std::move(*settings))}};
        }
        case 4: {
            auto settings = qv_config::user_config::read_video_settings_message(field);
            if (!settings) return fail(settings.error());
            return AppMessage{AppMessage::UpdateVideoOptions{
                std::make_unique<qv_config::user_config::video::VideoSettings>(std::move(*settings))}};
        }
        // Passed on as it came, whatever its kind, as are the fields of cases 7 and 8; success
        // here says nothing about the value's shape.
        case 5: return AppMessage{AppMessage::UpdateSensitivity{field}};
        case 6:
            return map(read_sounds(field), [](game::audio::custom::CustomSounds s) {
                return AppMessage{AppMessage::UpdateCustomSounds{std::move(s)}};
            });
        case 7: return AppMessage{AppMessage::StartGame{field}};
        case 8: return AppMessage{AppMessage::EditGame{field}};
        case 9:
            return map(read_bool(field), [](bool b) { return AppMessage{AppMessage::ToggleFullscreen{b}}; });
        case 10:
            return map(read_app_action(field), 
                [](AppAction a) { return AppMessage{AppMessage::Action{std::move(a)}}; });
        case 11: return AppMessage{AppMessage::Restart{}};
        case 12: return AppMessage{AppMessage::Menu{}};
        case 13: return AppMessage{AppMessage::Exit{}};
        default:
            return map(read_visible_parts(field), [](std::optional<std::vector<AppMessage::Part>> parts) {
                return AppMessage{AppMessage::SeeThrough{std::move(parts)}};
            });
    }
}

}  // namespace

Result<AppAction> read_app_action(const json::Value& value) {
    if (value.is_string()) {
        // A known name standing alone lacks its payload, so the error speaks of the form; only
        // other strings are reported as unknown.
        for (std::string_view name : action_names) {
            if (value.as_string() == name) return fail(Error{"invalid type: unit variant, expected newtype variant"});
        }
        return fail(json::unknown_variant(value.as_string(), action_names));
    }
    if (!value.is_object()) return fail(json::invalid_type(value, "enum AppAction"));
    const auto& object = value.as_object();
    // Also guards front() below against an empty object. Where the parser kept repeated keys,
    // {"Game": 1, "Game": 2} counts two members and fails here.
    if (object.size() != 1) return fail(Error{"invalid type: map, expected map with a single key"});
    const auto& [name, payload] = object.front();
    if (name == "Game") return map(read_id(payload), [](std::uint64_t id) { return AppAction{AppAction::Game{id}}; });
    if (name == "Playlist") {
        return map(read_id(payload), [](std::uint64_t id) { return AppAction{AppAction::Playlist{id}}; });
    }
    if (name == "Page") {
        if (!payload.is_string()) return fail(json::invalid_type(payload, "a string"));
        return AppAction{AppAction::Page{payload.as_string()}};
    }
    return fail(json::unknown_variant(name, action_names));
}

Result<AppMessage> read_app_message(const json::Value& value) {
    if (!value.is_object()) return fail(json::invalid_type(value, "internally tagged enum AppMessage"));
    const auto& object = value.as_object();
    auto tag = single_member(object, "type");
    if (!tag) return fail(tag.error());
    if (!*tag) return fail(json::missing_field("type"));
    if (!(*tag)->is_string()) return fail(json::invalid_type(**tag, "variant identifier"));
    const std::string& name = (*tag)->as_string();
    std::size_t index = 0;
    while (index < message_names.size() && message_names[index] != name) ++index;
    if (index == message_names.size()) return fail(json::unknown_variant(name, message_names));

    std::string_view field_name = field_names[index];
    // Restart, Menu and Exit do not look at the field, so a null stands in. Members not asked for
    // are ignored: {"type": "Exit", "x": 1} is still Exit.
    if (field_name.empty()) return read_variant(index, json::Value{});
    auto field = single_member(object, field_name);
    if (!field) return fail(field.error());
    // An absent field is not a null one: {"type": "SeeThrough"} fails here, while a "visible" of
    // null goes on and is accepted.
    if (!*field) return fail(json::missing_field(field_name));
    return read_variant(index, **field);
}

Result<AppMessage> decode_app_message(std::string_view text) {
    // With Keep, {"type": "Exit", "type": "Menu"} arrives with both members, and single_member
    // refuses it instead of one silently winning.
    auto parsed = json::parse(text, json::ParseOptions{.duplicates = json::DuplicateKeys::Keep});
    if (!parsed) return fail(parsed.error());
    return read_app_message(*parsed);
}

}  // namespace quorvex::interop::types
