/*
 * Points towards targets that appear outside the camera's view, with an image at the screen's edge
 * that fades away. Setup gives each existing target one invisible indicator whose timer has
 * already run out. The update then reads spawn events, tests the target's box against the view,
 * and for one outside it places the matching indicator and restarts its timer. A last pass over
 * all indicators turns timer progress into opacity. The read position for spawn events is kept as
 * a resource, so it lasts from one run to the next.
 */
#include "quorvex/game/ui/offscreen.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/ecs/event.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::ui::offscreen {

// Takes the target's position in camera space, with x to the right and y up, and gives the node's
// top left corner in screen pixels. The depth is not used, so a target behind the camera is shown
// by its sideways and vertical offset alone. Nothing is returned when there is no direction to
// point in or the numbers are not finite.
std::optional<Placement> place_offscreen_indicator(const OffscreenIndicator& indicator, glm::vec3 c, glm::vec2 view,
                                                   glm::vec2 node_size) {
    if (c.x == 0 && c.y == 0) return std::nullopt;
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return std::nullopt;
    const float w = view.x, h = view.y;
    Placement placement;
    // Straight up gives -pi/2 + pi/2 = 0, so the image needs no turn there, and straight right
    // gives pi/2. The sign of y is flipped because screen y grows downwards.
    if (indicator.rotate) placement.rotation = std::atan2(-c.y, c.x) + std::numbers::pi_v<float> / 2;
    float k;
    if (indicator.ellipse) {
        const float a = (w - indicator.inset.y) / 2, b = (h - indicator.inset.x) / 2;
        // Scales the direction until it meets an ellipse with half-axes a and b. With a = 500, b =
        // 300 and a direction of (2, 0), k is 150000 / 600 = 250, and the offset 2 * 250 is
        // exactly a.
        k = a * b / std::sqrt((c.x * b) * (c.x * b) + (c.y * a) * (c.y * a));
    } else if (c.y == 0 || std::abs(c.x) / std::abs(c.y) > (w / 2) / (h / 2)) {
        // The direction is flatter than the view's diagonal, so it meets the left or right edge
        // first. In a view of 1600 by 900, (4, 1) has a ratio of 4 against 1.78, giving k = 200
        // and an offset of (800, 200). The test for y = 0 comes first so that the ratio never
        // divides by zero.
        k = (w / 2) / std::abs(c.x);
    } else {
        k = (h / 2) / std::abs(c.y);
    }
    // Components so small that their squares become zero make the ellipse's divisor zero, and the
    // infinite result must not reach the layout.
    if (!std::isfinite(k)) return std::nullopt;
    // Left and top name the node's corner, so half its size is taken off to put its middle on the
    // edge point.
    placement.left = w / 2 - node_size.x / 2 + c.x * k;
    placement.top = h / 2 - node_size.y / 2 - c.y * k;
    return placement;
}

} // namespace quorvex::game::ui::offscreen

namespace quorvex::game::ui::offscreen::target {

using namespace engine::ui;

namespace {

// Whether a box placed by `transform` reaches inside all four side planes of the camera's view.
bool in_view(const engine::Transform& transform, const game::target::Aabb3d& box, const glm::mat4& world_to_camera,
             float tan_half_y, float tan_half_x) {
    const glm::mat3 rotation = glm::mat3_cast(transform.rotation);
    const glm::vec3 half = (box.max - box.min) * 0.5f * transform.scale;
    // The box's centre is scaled before it is rotated, because the scale applies along the box's
    // own axes.
    const glm::vec3 centre_world = transform.translation + rotation * (box.center() * transform.scale);
    const glm::vec3 centre = glm::vec3(world_to_camera * glm::vec4(centre_world, 1.0f));
    const glm::mat3 to_camera(world_to_camera);
    const glm::vec3 axes[3] = {to_camera * rotation[0], to_camera * rotation[1], to_camera * rotation[2]};
    // Inward normals of the planes through the eye; the camera looks down -Z.
    const glm::vec3 planes[4] = {glm::normalize(glm::vec3(1, 0, -tan_half_x)),
                                 glm::normalize(glm::vec3(-1, 0, -tan_half_x)),
                                 glm::normalize(glm::vec3(0, 1, -tan_half_y)),
                                 glm::normalize(glm::vec3(0, -1, -tan_half_y))};
    for (const glm::vec3& n : planes) {
        const float s = glm::dot(n, centre);
        // r is how far the box reaches along the normal, summed over its three half-extents. With
        // s = -0.4 and r = 0.5 the centre is outside but the box still reaches in. One plane with
        // the whole box behind it is enough to reject.
        float r = 0;
        for (int i = 0; i < 3; ++i) r += std::abs(glm::dot(n, axes[i])) * half[i];
        if (s + r <= 0) return false;
    }
    return true;
}

// The system takes the whole world and so has no event reader of its own that lasts. Both paths of
// the update share this cursor, which keeps a spawn from being read twice.
struct SpawnCursor {
    engine::EventCursor<game::target::TargetSpawnEvent> cursor;
};

} // namespace

void setup_offscreen_indicators(engine::World& world) {
    const auto& images = world.resource<assets::ImageAssets>();
    // Ticked through its full length before being copied, so a new indicator counts as faded out
    // and stays invisible until a spawn resets it.
    auto finished = engine::Timer::from_seconds(1.0, engine::TimerMode::Once);
    finished.tick(finished.duration());
    // The targets are gathered first, as spawning entities inside the query loop would change the
    // world while it is being walked.
    std::vector<engine::Entity> targets;
    for (engine::Entity e : world.query<engine::Entity, engine::With<game::target::Target>>()) targets.push_back(e);
    for (engine::Entity target : targets) {
        Node node;
        node.position_type = PositionType::Absolute;
        node.width = Val::px(256);
        node.height = Val::px(128);
        world.spawn(engine::Name("Offscreen Indicator"), node, ImageNode{images.offscreen, Color{1, 0, 0, 0}},
                    UiTransform{}, OffscreenIndicator{}, OffscreenTargetIndicator{finished, target},
                    state::RemoveOnRestart{});
    }
}

void update_offscreen_indicators(engine::World& world) {
    if (!world.resource<qv_config::user_config::UserSettings>().hud.spawn_indicator) {
        // Spawns made while the indicators are off are never shown later.
        if (world.contains_resource<engine::Events<game::target::TargetSpawnEvent>>()) {
            auto& cursor = world.init_resource<SpawnCursor>().cursor;
            engine::EventReader<game::target::TargetSpawnEvent> reader(world, cursor);
            for (const auto& spawn : reader.read()) (void)spawn;
        }
        return;
    }
    const engine::render::Camera3d* camera = nullptr;
    const engine::GlobalTransform* camera_transform = nullptr;
    int cameras = 0;
    for (auto [c, t] : world.query<const engine::render::Camera3d&, const engine::GlobalTransform&,
                                   engine::With<camera::PlayerCamera>>()) {
        camera = &c;
        camera_transform = &t;
        ++cameras;
    }
    const auto* viewport = world.get_resource<Viewport>();
    // Events are read before the camera and viewport are checked. Spawns that arrive while either
    // is unusable are therefore dropped, not shown late.
    std::vector<engine::Entity> spawned;
    if (world.contains_resource<engine::Events<game::target::TargetSpawnEvent>>()) {
        auto& cursor = world.init_resource<SpawnCursor>().cursor;
        engine::EventReader<game::target::TargetSpawnEvent> reader(world, cursor);
        for (const auto& spawn : reader.read()) spawned.push_back(spawn.entity);
    }
    if (cameras == 1 && viewport && viewport->physical_width > 0 && viewport->physical_height > 0) {
        const glm::vec2 view{viewport->logical_width(), viewport->logical_height()};
        const glm::mat4 world_to_camera = glm::inverse(camera_transform->matrix);
        const float tan_half_y = std::tan(camera->fov_y / 2);
        // The horizontal half-angle follows from the aspect ratio: a vertical field of 90 degrees
        // has a tangent of 1, which in a 1600 by 900 view gives 1.78 across. The height was
        // checked above, so this does not divide by zero.
        const float tan_half_x = tan_half_y * view.x / view.y;
        for (engine::Entity target : spawned) {
            const auto* transform = world.get<engine::Transform>(target);
            const auto* data = world.get<game::target::Target>(target);
            // The event may outlive its entity, or the entity may lack these components; it is
            // then passed over.
            if (!transform || !data) continue;
            if (in_view(*transform, data->bbox, world_to_camera, tan_half_y, tan_half_x)) continue;
            const glm::vec3 c = glm::vec3(world_to_camera * glm::vec4(transform->translation, 1.0f));
            for (auto [indicator, placement, node, turn, computed] :
                 world.query<OffscreenTargetIndicator&, const OffscreenIndicator&, Node&, UiTransform&,
                             const ComputedNode&>()) {
                if (indicator.target != target) continue;
                indicator.timer.reset();
                // The layout's result is in physical pixels and is brought to the logical ones
                // used by the view and the node: 512 at a scale factor of 2 becomes 256. If no
                // place is found, the node keeps its last one.
                const glm::vec2 size{computed.width / viewport->scale_factor, computed.height / viewport->scale_factor};
                if (auto placed = place_offscreen_indicator(placement, c, view, size)) {
                    node.left = Val::px(placed->left);
                    node.top = Val::px(placed->top);
                    if (placed->rotation) turn.rotation = *placed->rotation;
                }
                break;
            }
        }
    }
    const auto delta = world.resource<engine::Time<>>().delta();
    for (auto [indicator, image] : world.query<OffscreenTargetIndicator&, ImageNode&>()) {
        indicator.timer.tick(delta);
        // The tick on which the timer ends must still pass, since it writes the final opacity of
        // 0. Only later ticks are skipped. On the way, 0.25 of a 1 second fade gives 0.75.
        if (indicator.timer.finished() && indicator.timer.times_finished_this_tick() == 0) continue;
        const float length = indicator.timer.duration().as_secs_f32();
        const float alpha = length > 0 ? 1.0f - indicator.timer.elapsed_secs() / length : 0.0f;
        if (image.color.a != alpha) image.color.a = alpha;
    }
}

} // namespace quorvex::game::ui::offscreen::target
