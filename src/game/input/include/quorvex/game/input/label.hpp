#pragma once
// The text of one bound input in the interface's key prompts.

#include <optional>
#include <tuple>

#include "engine/ui/style.hpp"

namespace qv_config::user_config {
struct BindingInput;
}  // namespace qv_config::user_config

namespace quorvex::game::input {

using KeyBindingLabel = std::tuple<engine::ui::Text, engine::ui::TextFont>;

// "Unbound" when there is no input, else the input's short text; 16 px in `font`, lines 1.2 times
// the size apart.
KeyBindingLabel key_binding_label(const std::optional<qv_config::user_config::BindingInput>& input,
                                  engine::asset::Handle<engine::asset::Font> font);

}  // namespace quorvex::game::input
