#pragma once

namespace engine {
class App;
}

namespace quorvex::game::drill {

// Everything a drill needs from level loading to its end: the lifecycle and clock, targets,
// scripts, restarts and the wait for the level. The program's builder adds it once; headless
// tests build the same drill path with it.
void add_drill_play(engine::App& app);

}  // namespace quorvex::game::drill
