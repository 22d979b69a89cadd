#pragma once
// The crosshair at the window's centre, built of interface nodes from the user's crosshair
// settings: the default one, the hit and miss ones for a moment after a shot, and the sights'
// one while fully zoomed. Its arms and disc open with the equipped weapon's spread.

#include <cstdint>

#include "engine/ecs/world.hpp"

namespace engine {
class App;
}

namespace quorvex::game::ui::crosshair {

// The node the crosshair is drawn under: spawned alone it sits, sizeless, at the window's centre.
struct CrosshairRoot {
    static void required_components(engine::RequiredComponents& r);
};

enum class CrosshairVariant : std::uint8_t { Default, Hit, Miss, Ads };
enum class CrosshairPart : std::uint8_t {
    Dot, LeftArm, RightArm, TopArm, BottomArm, Disc, DiscInnerOutline, DiscOuterOutline
};

struct CrosshairElement {
    CrosshairVariant variant = CrosshairVariant::Default;
    CrosshairPart part = CrosshairPart::Dot;
};

// floor(k) / k for the window's scale factor k: lengths times it are whole physical pixels.
float pixel_snap(float scale_factor);

// Builds the crosshair tree from the user's settings.
void setup_crosshair(engine::World& world);

struct CrosshairPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::ui::crosshair
