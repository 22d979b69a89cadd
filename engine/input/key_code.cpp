/*
 * Translates key codes to names and back through one table built from the enum's own macro list,
 * so a code's number is its index.
 */
#include "engine/input/key_code.hpp"

#include <array>

namespace engine::input {
namespace {

constexpr std::array names = {
#define QV_KEY_NAME(name) std::string_view(#name),
    QV_ENGINE_KEY_CODES(QV_KEY_NAME)
#undef QV_KEY_NAME
};

} // namespace

std::string_view key_code_name(KeyCode code) {
    auto index = static_cast<std::size_t>(code);
    // A value past the table gets the first name, Unidentified.
    return index < names.size() ? names[index] : names[0];
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<KeyCode>(i);
        }
    }
    return std::nullopt;
}

} // namespace engine::input
