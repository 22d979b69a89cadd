/*
 * Turns mouse and stick input into the player's view. player_controller adds the frame's motion to
 * yaw and pitch, scaled while the weapon has sights; player_camera puts those angles, plus the
 * recoil's visual offset, on the camera child and sets its field of view. Both take the zoom from
 * zoomed_fov, so turning speed and picture follow the same value. Precise angles are kept between
 * frames in LookTotal, with float copies in Player for other systems. The camera must run after
 * the controller, or the picture trails the input by a frame.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/input/mouse.hpp"
#include "engine/log/log.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/window/plugin.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::player {

namespace gc = qv_config::game_config;
using input::Action;

float zoomed_fov(const Player& player, const weapon::Loadout& loadout) {
    const auto& ads = loadout.current().config.ads;
    if (!ads) return player.base_fov;
    // The second level blends the magnification itself: from 2 to 4 at secondary_zoom 0.5 gives z
    // = 3.
    float z = ads->zoom_amount;
    if (ads->secondary_zoom_amount)
        z = (*ads->secondary_zoom_amount - ads->zoom_amount) * player.zoom.secondary_zoom + ads->zoom_amount;
    // The factor runs from 1 with the sights down to 1/z when fully raised: for z = 2 at zoom 0.5
    // it is 1 / 1.5, about 0.67.
    float k = 1.0f / ((z - 1.0f) * player.zoom.zoom + 1.0f);
    return gc::weapon::scale_fov(ads->camera_scaling, player.base_fov, k);
}

namespace {

// A setting that would turn the view by NaN or infinity turns it by nothing instead.
float usable(float value, const char* name) {
    if (std::isfinite(value)) return value;
    // One flag serves all the settings, because this runs per frame and would otherwise fill the
    // log.
    static bool warned = false;
    if (!warned) {
        warned = true;
        QV_LOG_WARN("The look setting {} is {}; the view does not turn by it", name, value);
    }
    return 0.0f;
}

}  // namespace

void player_controller(engine::World& world, engine::Local<std::vector<LookTotal>> totals) {
    const auto* user = world.get_resource<qv_config::user_config::UserSettings>();
    if (!user) return;
    // Without a clock the stick turns nothing, while the mouse still works because its term does
    // not use dt.
    const float dt = world.get_resource<engine::Time<>>() ? world.resource<engine::Time<>>().delta_secs() : 0.0f;
    const auto* motion = world.get_resource<engine::input::AccumulatedMouseMotion>();
    glm::vec2 d = motion ? glm::vec2(motion->dx, motion->dy) : glm::vec2(0.0f);
    const auto* actions = world.get_resource<input::ActionState>();
    glm::vec2 stick = actions ? actions->axis_pair(Action::Look) : glm::vec2(0.0f);

    const float sensitivity = usable(user->sensitivity, "sensitivity");
    float sy = user->sensitivity_y ? usable(*user->sensitivity_y, "sensitivity_y") : sensitivity;
    // Flips only the mouse; the stick's vertical term uses vs and keeps its direction.
    if (user->invert_mouse) sy = -sy;
    const float hs = usable(user->control.gamepad.horizontal_sens, "horizontal_sens");
    const float vs = usable(user->control.gamepad.vertical_sens, "vertical_sens");
    // Raw counts are turned into angles as they come, never scaled by the frame time; the sums
    // are kept in double precision, so many small motions turn exactly as far as one large one.
    const double yaw_delta = -0.001 * double(sensitivity) * double(d.x) - double(hs) * double(dt) * double(stick.x);
    // The stick's positive y raises the pitch, the mouse's positive dy lowers it. With sy = 2, 100
    // counts give -0.001 * 2 * 100 = -0.2 radians. The stick is a rate and needs dt; mouse counts
    // are already a distance.
    const double pitch_delta = double(vs) * double(dt) * double(stick.y) - 0.001 * double(sy) * double(d.y);

    std::vector<LookTotal>& kept = *totals;
    std::vector<LookTotal> next;
    std::vector<glm::vec2> sway;
    const double now = world.get_resource<engine::Time<>>() ? world.resource<engine::Time<>>().elapsed_secs_f64() : 0.0;
    for (auto [e, player, loadout] : world.query<engine::Entity, Player&, weapon::Loadout&>()) {
        // Sights count as zoomed for the inaccuracy only when fully raised, not on the way up.
        loadout.update_inaccuracy(now, player.zoom.zoom >= 1.0f, player.moved_speed);
        double r = 1.0;
        if (const auto& ads = loadout.current().config.ads) {
            double ratio = gc::weapon::sensitivity_ratio(ads->mouse_scaling, player.base_fov, zoomed_fov(player, loadout));
            // A ratio that is not finite leaves r at 1, the unzoomed turning speed.
            if (std::isfinite(ratio)) r = ratio;
        }
        // Continue from the precise total unless something else set the angles since.
        LookTotal total{e, player.yaw, player.pitch, player.yaw, player.pitch};
        // Exact float comparison is intended: the shown values are copies of what this function
        // last wrote, so a difference means that other code set the angles, and the total then
        // restarts from those.
        for (const LookTotal& t : kept)
            if (t.entity == e && t.shown_yaw == player.yaw && t.shown_pitch == player.pitch) total = t;
        sway.emplace_back(float(yaw_delta * r), float(pitch_delta * r));
        // Summed as a double because a float would lose small turns: near a yaw of 1000,
        // neighbouring floats are about 0.00006 apart, so adding 0.00001 would change nothing.
        total.yaw += yaw_delta * r;
        total.pitch = std::clamp(total.pitch + pitch_delta * r, -double(max_pitch), double(max_pitch));
        if (!std::isfinite(total.yaw)) total.yaw = player.yaw;
        // std::clamp lets NaN through, so the limit above does not replace this check.
        if (!std::isfinite(total.pitch)) total.pitch = player.pitch;
        player.yaw = float(total.yaw);
        player.pitch = float(total.pitch);
        total.shown_yaw = player.yaw;
        total.shown_pitch = player.pitch;
        next.push_back(total);
    }
    // The list is replaced as a whole, so totals of players that no longer exist drop out.
    kept = std::move(next);
    // The weapon model swings after the turn.
    for (glm::vec2 push : sway) weapon::model::push_sway(world, push);
}

void player_camera(engine::World& world) {
    const auto* drill = world.get_resource<gc::GameSettings>();
    const gc::FovType fov_type = drill ? drill->fov_type : gc::FovType::Vertical;
    float aspect = 1.0f;
    // A window reported with zero size keeps the aspect at 1 instead of dividing by zero.
    if (const auto* info = world.get_resource<engine::window::WindowInfo>())
        if (info->physical_width > 0 && info->physical_height > 0)
            aspect = float(info->physical_width) / float(info->physical_height);

    for (auto [e, camera, transform, parent] :
         world.query<engine::Entity, engine::render::Camera3d&, engine::Transform&, const engine::Parent&,
                     engine::With<camera::PlayerCamera>, engine::Without<Player>>()) {
        const Player* player = world.get<Player>(parent.entity);
        const weapon::Loadout* loadout = world.get<weapon::Loadout>(parent.entity);
        if (!player || !loadout) engine::panic("The player camera's parent is not a player");
        glm::vec2 offset(0.0f);
        // The offset goes only into the camera's rotation; the player's own yaw and pitch stay as
        // they are. Its y is added to the yaw and its x to the pitch.
        if (const auto& recoil = loadout->current().recoil) offset = recoil->visual_recoil;
        transform.rotation = glm::angleAxis(player->yaw + offset.y, glm::vec3(0, 1, 0)) *
                             glm::angleAxis(player->pitch + offset.x, glm::vec3(1, 0, 0));
        float fov = gc::vertical_fov_for_aspect(fov_type, zoomed_fov(*player, *loadout), aspect) * 0.017453292f;
        // A result that is not finite is ignored, and the camera keeps its last field of view.
        if (std::isfinite(fov) && fov != camera.fov_y) camera.fov_y = fov;
        (void)e;
    }
}

}  // namespace quorvex::game::player
