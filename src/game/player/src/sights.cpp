/*
 * Moves the sights of each player whose current weapon has them: input and weapon state decide the
 * targets zooming and secondary_zooming, and two progress values then run towards them between 0
 * and 1. The order matters: an empty clip or a recent shot overrides the button before the
 * progress moves, and a change of zooming is noted only after these rules have run. The zoom clips
 * are played after the loop.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ecs/query.hpp"
#include "engine/log/log.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/weapon/model/model.hpp"

namespace quorvex::game::player {

namespace gw = qv_config::game_config::weapon;
using input::Action;

namespace {

// Progress per second of a transition: a zero, negative or NaN duration zooms at once.
float step_for(float duration, float dt) {
    // A 0.25 s duration at a 1/64 s frame steps by 0.0625, so 16 frames make the whole way; an
    // infinite duration also takes the fallback.
    if (duration > 0.0f && std::isfinite(duration)) return dt / duration;
    static bool warned = false;
    if (!warned) {
        warned = true;
        QV_LOG_WARN("A sight zoom duration of {} s is not positive; the sights move at once", duration);
    }
    return 1.0f;
}

}  // namespace

void sights_controller(engine::World& world) {
    const auto* clock = world.get_resource<engine::Time<>>();
    const engine::Duration delta = clock ? clock->delta() : engine::Duration();
    const float dt = delta.as_secs_f32();
    const double now = clock ? clock->elapsed_secs_f64() : 0.0;
    const auto* actions = world.get_resource<input::ActionState>();
    const bool zoom_pressed = actions && actions->pressed(Action::Zoom);
    const bool zoom_just_pressed = actions && actions->just_pressed(Action::Zoom);
    const bool switch_just_pressed = actions && actions->just_pressed(Action::ZoomSwitch);

    // The arms' zoom clip follows the sights going up or down.
    struct ZoomTurn {
        bool zooming;
        float duration;
    };
    // Collected first because play_zoom takes the whole world, which the query below is still
    // walking.
    std::vector<ZoomTurn> turns;
    for (auto [player, loadout] : world.query<Player&, weapon::Loadout&>()) {
        const weapon::WeaponState& w = loadout.current();
        if (!w.config.ads) continue;
        const gw::WeaponConfigAds& ads = *w.config.ads;
        ZoomState& z = player.zoom;
        const bool was = z.zooming;
        z.toggle_cooldown.tick(delta);

        if (w.config.clip && w.remaining == 0) {
            z.zooming = false;
        } else if (ads.control_mode == gw::AdsControlMode::Hold) {
            z.zooming = zoom_pressed;
        } else if (zoom_just_pressed && z.toggle_cooldown.finished()) {
            // With a secondary zoom, presses go first zoom, secondary zoom, down; without one they
            // alternate between up and down. A press during the cooldown is dropped, not queued.
            if (!z.zooming) {
                z.zooming = true;
            } else if (!ads.secondary_zoom_amount) {
                z.zooming = false;
            } else if (!z.secondary_zooming) {
                z.secondary_zooming = true;
            } else {
                z.zooming = false;
                z.secondary_zooming = false;
            }
            z.toggle_cooldown.reset();
        }

        if (z.zoom >= 1.0f && switch_just_pressed) z.secondary_zooming = !z.secondary_zooming;

        if (ads.unscope_on_shot) {
            // The rate counts shots per minute: 600 gives 0.1 s between shots, and a modifier of
            // 0.5 at full zoom makes that 0.2 s. The sights are kept down for that long after a
            // shot.
            double rate = w.config.fire_rate;
            if (z.zoom >= 1.0f) rate *= ads.fire_rate_modifier;
            if (now - w.last_shot_time <= 60.0 / rate) z.zooming = false;
        }

        if (z.zooming != was) turns.push_back({z.zooming, ads.duration});

        float step = step_for(ads.duration, dt);
        z.zoom = z.zooming ? std::min(z.zoom + step, 1.0f) : std::max(z.zoom - step, 0.0f);
        z.secondary_zoom = z.secondary_zooming ? std::min(z.secondary_zoom + step, 1.0f)
                                               : std::max(z.secondary_zoom - step, 0.0f);
    }
    for (const ZoomTurn& turn : turns) weapon::model::play_zoom(world, turn.zooming, turn.duration);
}

}  // namespace quorvex::game::player
