#pragma once

namespace engine {
class App;
}

namespace quorvex::game::material {

// Everything the program draws its world with: the program's material types, the shared
// materials and meshes made when loading ends, and the warm-up of each drill's loading phase.
struct MaterialPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::material
