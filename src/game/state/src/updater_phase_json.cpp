/*
 * Converts a JSON value to an UpdaterPhase by looking its text up in a fixed name table, or
 * returns an error that says what was found and what was expected. Both public overloads pass
 * through the read template.
 */
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvex/game/state/states.hpp"

namespace quorvex::game::state {
namespace {

// The order here is the order in which the error message lists the names. A new phase must also be
// added to the schema's enumeration and to debug_text.
constexpr std::array<std::pair<std::string_view, UpdaterPhase>, 6> names{{
    {"CheckingForUpdates", UpdaterPhase::CheckingForUpdates},
    {"Updating", UpdaterPhase::Updating},
    {"Updated", UpdaterPhase::Updated},
    {"FailedToCheck", UpdaterPhase::FailedToCheck},
    {"FailedToDownload", UpdaterPhase::FailedToDownload},
    {"NoUpdate", UpdaterPhase::NoUpdate},
}};

template <class Json>
std::string describe_unexpected(const Json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.template get<bool>());
        // The parser stores non-negative integers as unsigned and negative ones as signed, so both
        // cases are needed to print the full range of each.
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.template get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", v.template get<std::int64_t>());
        case nlohmann::json::value_t::number_float: {
            double d = v.template get<double>();
            std::string text = fmt::format("{}", d);
            // Keeps a whole number recognisable as a float: 3.0 may be formatted as "3" and
            // becomes "3.0", while 0.5, 1e+30, inf and nan stay as they are.
            if (std::isfinite(d) && text.find_first_of(".e") == std::string::npos) text += ".0";
            return fmt::format("floating point `{}`", text);
        }
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

template <class Json>
std::expected<UpdaterPhase, engine::Error> read(const Json& value) {
    // Has to come before get_ref, which throws when the value is not a string.
    if (!value.is_string()) {
        return std::unexpected(engine::Error{
            fmt::format("invalid type: {}, expected variant identifier", describe_unexpected(value))});
    }
    const auto& text = value.template get_ref<const std::string&>();
    for (const auto& [name, phase] : names) {
        // The match is exact, including case: "Updating" is found, "updating" is an error.
        if (text == name) return phase;
    }
    // The list of names is built only once the lookup has failed.
    std::string expected;
    for (const auto& [name, phase] : names) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", name);
    }
    return std::unexpected(engine::Error{fmt::format("unknown variant `{}`, expected one of {}", text, expected)});
}

}  // namespace

// json and ordered_json are distinct types, so each needs its own overload; the template behind
// them can stay private here.
std::expected<UpdaterPhase, engine::Error> updater_phase_from_json(const nlohmann::json& value) {
    return read(value);
}

std::expected<UpdaterPhase, engine::Error> updater_phase_from_json(const nlohmann::ordered_json& value) {
    return read(value);
}

}  // namespace quorvex::game::state
