#pragma once

namespace quorvex::game {

// Orders the per-frame drill systems: look, then target movement, then shooting, then hit
// processing. The sets carry no conditions and no order of their own; only the "after"
// constraints of their members order them.
enum class GameplaySet { PlayerLook, PlayerShoot, TargetMovement, TargetProcessing };

// The steps on entering LoadLevel that build from the drill's counts (the level, a model for
// every target slot): the drill's plugin lets them run only for a drill that passes its check.
enum class DrillBuildSet { FromDrill };

} // namespace quorvex::game
