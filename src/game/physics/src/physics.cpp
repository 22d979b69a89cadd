/*
 * Steps the physics during play and smooths what is shown between fixed steps. On the fixed
 * schedule the backend is synced, stepped and written back, in that order; per frame, collider
 * changes are applied, the query pipeline is refreshed, and shown entities are placed between
 * their body's last two positions. Code that moves a body has to store the old position in
 * PhysicsInterpolator::previous, or the blend starts from the wrong point.
 */
#include "quorvex/game/physics/physics.hpp"

#include "engine/app/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::physics {

namespace ep = engine::physics;

void interpolate_positions(engine::Res<engine::Time<engine::Virtual>> frame, engine::Res<engine::Time<engine::Fixed>> fixed,
                           engine::Query<const engine::Transform&, const PhysicsInterpolator&> bodies,
                           engine::Query<engine::Transform&, engine::Without<PhysicsInterpolator>> shown) {
    // The fixed clock never passes the frame clock, so the overstep is never negative.
    float overstep = (frame->elapsed() - fixed->elapsed()).as_secs_f32();
    float step = fixed->timestep().as_secs_f32();
    // With a 10 ms step and the frame clock 2.5 ms ahead, alpha is 0.25: a body that went from y =
    // 1 to y = 3 is shown at 1.5.
    float alpha = overstep / step;
    for (auto [body, interpolator] : bodies) {
        auto target = shown.get(interpolator.entity);
        if (!target) continue;
        engine::Transform& t = *target;
        t.translation = interpolator.previous * (1.0f - alpha) + body.translation * alpha;
    }
}

void update_query_pipeline(engine::World& world) { ep::update_query_pipeline(world); }

void PhysicsSchedulePlugin::build(engine::App& app) {
    using state::InPlay;
    if (!app.is_plugin_added<ep::PhysicsPlugin>()) app.add_plugins(ep::PhysicsPlugin{.default_system_setup = false});
    // bullet_update takes its step from the fixed clock, not from this resource, so a change here
    // alone does not reach the bullets.
    app.insert_resource(ep::PhysicsTimestep{1.0f / 128.0f, 1});
    app.add_systems(engine::PostUpdate, ep::process_removals);
    app.configure_sets(engine::FixedUpdate,
                       engine::sets(ep::PhysicsSet::SyncBackend, ep::PhysicsSet::StepSimulation, ep::PhysicsSet::Writeback)
                           .chain()
                           .run_if(engine::in_state(InPlay{})));
    app.add_systems(engine::FixedUpdate, engine::system(ep::sync_backend).in_set(ep::PhysicsSet::SyncBackend),
                    engine::system(ep::step_simulation).in_set(ep::PhysicsSet::StepSimulation),
                    engine::system(ep::writeback).in_set(ep::PhysicsSet::Writeback));
    // player_shoot runs after TargetMovement, so its rays are cast after this refresh.
    app.add_systems(engine::Update,
                    engine::group(engine::chain(ep::apply_collider_changes, update_query_pipeline)
                                      .in_set(GameplaySet::TargetMovement)
                                      .after(GameplaySet::PlayerLook),
                                  interpolate_positions)
                        .run_if(engine::in_state(InPlay{})));
}

}  // namespace quorvex::game::physics
