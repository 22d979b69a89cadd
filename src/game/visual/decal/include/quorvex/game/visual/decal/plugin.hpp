#pragma once

namespace engine {
class App;
}

namespace quorvex::game::visual::decal {

// Bullet holes appear, age and go in the shooting set while a drill is played.
struct DecalPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::visual::decal
