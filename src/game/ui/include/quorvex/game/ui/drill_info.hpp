#pragma once
// The shaded bands that introduce a drill and frame its pause screen: name, description and best
// score at the top; the logo and the fullscreen, restart and pause keys at the bottom; and the
// version text. Built once when the drill starts loading, hidden while it is played unpaused.

#include <string>
#include <string_view>

#include "engine/ecs/world.hpp"

namespace quorvex::game::ui::drill_info {

// The description as the panel shows it: the text of its HTML, trimmed at both ends.
std::string description_text(std::string_view html);

void drill_info_setup(engine::World& world);

}  // namespace quorvex::game::ui::drill_info
