#pragma once
// A headless drill: the program's drill path on an app without window, stepped by hand in 10 ms
// frames, with the thread's generator seeded so every draw repeats.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/ecs/name.hpp"
#include "engine/physics/physics.hpp"
#include "engine/state/state.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/drill/drill.hpp"
#include "quorvex/game/drill/play.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/util/rng.hpp"

namespace drill_test {

using namespace engine;
using namespace quorvex::game;

// What the drill announced, kept by the test.
struct Seen {
    std::vector<target::TargetSpawnEvent> spawns;
    std::vector<target::death::SpawnTargetDeath> deaths;
    int countdown_entries = 0;
};

inline void record(EventReader<target::TargetSpawnEvent> spawns, EventReader<target::death::SpawnTargetDeath> deaths,
                   ResMut<Seen> seen) {
    for (const auto& e : spawns.read()) seen->spawns.push_back(e);
    for (const auto& e : deaths.read()) seen->deaths.push_back(e);
}

inline void count_countdown_entry(ResMut<Seen> seen) { seen->countdown_entries += 1; }

// Stands in for the weapon's hit processing: every hit on a target takes 1 health.
inline void take_health(EventReader<player::BulletHitEvent> hits, Query<target::Target&> targets) {
    for (const auto& hit : hits.read()) {
        if (!hit.target) continue;
        if (auto target = targets.get(*hit.target)) (*target).health -= 1.0;
    }
}

class DrillApp {
public:
    // Without a web service address a drill's end sends nothing, so no test that reaches the
    // post-game phase talks to the outside world or races its submission's outcome; with one,
    // the submission goes there.
    // `add` puts more of the program into the app before its first frame.
    explicit DrillApp(qv_config::game_config::GameSettings settings, std::uint64_t seed = 42,
                      std::string base_url = {}, void (*add)(App&) = nullptr) {
        util::rng::seed_thread_rng(seed);
        state::add_states(app);
        app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)));
        quorvex::launch::LaunchOptions launch;
        const bool launch_base_url_empty = base_url.empty();
        launch.base_url = base_url.empty() ? "http://127.0.0.1:9" : std::move(base_url);
        app.insert_resource(std::move(launch));
        app.insert_resource(std::move(settings));
        app.insert_resource(qv_config::user_config::UserSettings{});
        app.init_resource<ui::error_report::ErrorReport>();
        app.init_resource<Seen>();
        app.add_plugins(engine::physics::PhysicsPlugin{});
        drill::add_drill_play(app);
        if (launch_base_url_empty) app.world().resource_mut<drill::submit::SubmissionSettings>().send = false;
        app.add_systems(Update, record);
        app.add_systems(OnEnter(state::GamePhase::Countdown), count_countdown_entry);
        app.add_systems(Update, system(take_health)
                                    .in_set(GameplaySet::TargetProcessing)
                                    .after(GameplaySet::PlayerShoot)
                                    .run_if(in_state(state::InPlay{})));
        if (add) add(app);
        app.update();
        camera = app.world().spawn(quorvex::game::camera::PlayerCamera{}, Transform{});
    }

    template <class S>
    void request(S value) {
        app.world().resource_mut<NextState<S>>().set(value);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app.update();
    }
    // Level loading and the countdown, then the first frame of play.
    void play() {
        request(state::AppState::InGame(false, false));
        frames(2);
        request(state::GamePhase::Play);
        frames(1);
    }
    std::optional<state::GamePhase> phase() {
        const auto* s = app.world().get_resource<State<state::GamePhase>>();
        return s ? std::optional(s->value) : std::nullopt;
    }
    template <class... Terms>
    std::size_t count() {
        return app.world().query<Entity, Terms...>().count();
    }
    std::size_t named(std::string_view name) {
        std::size_t n = 0;
        for (const Name& entity : app.world().query<const Name&>()) n += entity.as_str() == name;
        return n;
    }
    std::vector<Entity> live_targets() {
        std::vector<Entity> live;
        for (auto [e, t] : app.world().query<Entity, const target::Target&, Without<Disabled>>()) live.push_back(e);
        return live;
    }
    void shoot(Entity target) {
        app.world().send_event(player::BulletHitEvent{.target = target, .point = glm::vec3(0.0f)});
    }
    // A hitscan shot from `origin` towards `aim` through the collision world, resolved to the
    // target it struck as the player's firing does; the struck target, if any.
    std::optional<Entity> fire(glm::vec3 origin, glm::vec3 aim) {
        World& world = app.world();
        engine::physics::apply_collider_changes(world);
        engine::physics::update_query_pipeline(world);
        const auto hit = world.resource<engine::physics::PhysicsContext>().cast_ray(
            origin, glm::normalize(aim - origin), 1'000'000.0f, true,
            engine::physics::QueryFilter{.groups = engine::physics::CollisionGroups{engine::physics::ALL_GROUPS, engine::physics::GROUP_1}});
        if (!hit) return std::nullopt;
        const auto resolved = target::resolve_hit_target(world.query<Entity, const target::Target&, const Transform&,
                                                                     const Children*>(),
                                                         world.query<Entity, With<target::TargetCritCollider>>(),
                                                         hit->entity, hit->point);
        world.send_event(player::BulletHitEvent{.target = resolved ? std::optional(resolved->first) : std::nullopt,
                                                .origin = origin,
                                                .point = hit->point,
                                                .critical = resolved && resolved->second});
        return resolved ? std::optional(resolved->first) : std::nullopt;
    }
    Seen& seen() { return app.world().resource_mut<Seen>(); }
    drill::GameDuration& clock() { return app.world().resource_mut<drill::GameDuration>(); }

    // The one game camera, as the program makes it at start.
    Entity camera;
    App app;
};

}  // namespace drill_test
