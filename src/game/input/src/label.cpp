/*
 * Pairs a bound input's own display text, or a fixed word when nothing is bound, with the font
 * settings of the key prompts.
 */
#include "quorvex/game/input/label.hpp"

#include "qv_config/user_config/bindings.hpp"

namespace quorvex::game::input {

KeyBindingLabel key_binding_label(const std::optional<qv_config::user_config::BindingInput>& input,
                                  engine::asset::Handle<engine::asset::Font> font) {
    constexpr float size = 16.0f;
    return {engine::ui::Text(input ? input->display_text() : "Unbound"), engine::ui::TextFont{font, size, 1.2f}};
}

}  // namespace quorvex::game::input
