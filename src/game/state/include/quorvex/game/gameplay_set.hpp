#pragma once

namespace quorvex::game {

// Orders the per-frame drill systems: look, then target movement, then shooting, then hit
// processing. The sets carry no conditions and no order of their own; only the "after"
// constraints of their members order them.
enum class GameplaySet { PlayerLook, PlayerShoot, TargetMovement, TargetProcessing };

} // namespace quorvex::game
