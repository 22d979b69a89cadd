// The first-person weapon model in a headless world: its set-up by the user's settings, the arms
// scene's fittings, kick and sway read from the springs, the muzzle flash, the reload cues and the
// pushes the player's systems give it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/components.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/assets/animations.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/model/tracer.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "weapon_fixture.hpp"

namespace {

using namespace quorvex::game::weapon::model;
using quorvex::game::util::spring::Spring;
using weapon_test::rifle;
namespace er = engine::render;
namespace es = engine::scene;
namespace gc = qv_config::game_config;
using engine::Duration;
using engine::Entity;
using engine::World;

// The resources the model is built from, as loading leaves them.
struct ModelWorld {
    World world;
    // The only PlayerCamera at the start. Models are made per camera, so tests spawn a second one
    // or despawn this one to change the number of models.
    Entity camera;

    ModelWorld() {
        world.insert_resource(qv_config::user_config::UserSettings{});
        world.insert_resource(gc::GameSettings{});
        // A semi-automatic rifle at 600 rounds per minute is the baseline; tests that need another
        // weapon change it through weapon() before calling setup_weapon.
        world.resource_mut<gc::GameSettings>().weapon = rifle(600.0, false);
        auto& meshes = world.init_resource<engine::asset::Assets<er::Mesh>>();
        auto& materials = world.init_resource<engine::asset::Assets<er::Material>>();
        world.init_resource<engine::asset::Assets<engine::asset::Image>>();
        quorvex::game::mesh::GlobalMeshes shared;
        shared.quad = meshes.add(er::quad(glm::vec2(1.0f)));
        world.insert_resource(std::move(shared));
        quorvex::game::material::GlobalMaterials global;
        // An empty material is enough, since the tests compare its handle and read the alpha that
        // weapon_muzzle writes into it.
        global.muzzle_flash = materials.add(er::Material{});
        world.insert_resource(std::move(global));
        auto& graphs = world.init_resource<engine::asset::Assets<es::AnimationGraph>>();
        // The graph is empty and 1 and 2 are only two different node numbers; the tests look
        // animations up by number and by graph handle, and never play real clips.
        world.insert_resource(quorvex::game::assets::WeaponAnimationNodes{graphs.add(es::AnimationGraph{}), 1, 2});
        world.insert_resource(quorvex::game::assets::ModelAssets{});
        world.insert_resource(quorvex::game::assets::ImageAssets{});
        world.insert_resource(engine::Time<>{});
        world.add_event<quorvex::game::audio::SoundEvent>();
        camera = world.spawn(engine::Transform{}, quorvex::game::camera::PlayerCamera{});
    }

    qv_config::user_config::VisualSettings& visual() {
        return world.resource_mut<qv_config::user_config::UserSettings>().visual;
    }
    gc::weapon::WeaponConfig& weapon() { return world.resource_mut<gc::GameSettings>().weapon; }

    // Collects the entities that carry all the Filter components. The result is a separate vector,
    // so a test can go on changing the world while it walks the list.
    template <class... Filter>
    std::vector<Entity> all() {
        std::vector<Entity> out;
        for (Entity e : world.query<Entity, engine::With<Filter>...>()) out.push_back(e);
        return out;
    }

    // The frame clock at `elapsed`, reached in one frame.
    void at(Duration elapsed) {
        // Each call starts from a new clock instead of advancing the old one, so a test can jump
        // to a chosen time, even an earlier one.
        engine::Time<> time;
        time.advance_by(elapsed);
        world.insert_resource(time);
    }
};

TEST(WeaponModelSetup, FollowsTheVisualSettingsAndTheWeapon) {
    struct Row {
        const char* what;
        bool show_weapon, sway, tracers, automatic;
        double fire_rate;
        bool shotgun;
        std::size_t models, sway_springs, tracer_count;
    };
    // The tracer count is one per pellet, and zero when tracers or the weapon are off or when an
    // automatic weapon fires faster than 1000. The limit itself still has a tracer, and a
    // semi-automatic weapon at 1200 keeps its tracer.
    const Row rows[] = {
        {"defaults", true, true, true, false, 600.0, false, 1, 1, 1},
        {"no weapon: no model, no tracers", false, true, true, false, 600.0, false, 0, 0, 0},
        {"no sway", true, false, true, false, 600.0, false, 1, 0, 1},
        {"no tracers", true, true, false, false, 600.0, false, 1, 1, 0},
        {"fast automatic", true, true, true, true, 1200.0, false, 1, 1, 0},
        {"automatic at exactly 1000", true, true, true, true, 1000.0, false, 1, 1, 1},
        {"fast semi-automatic", true, true, true, false, 1200.0, false, 1, 1, 1},
        {"seven-pellet shotgun", true, true, true, false, 60.0, true, 1, 1, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own world, so the counts hold nothing from the row before.
        ModelWorld m;
        m.visual().show_weapon = row.show_weapon;
        m.visual().weapon_sway = row.sway;
        m.visual().tracer_bullets = row.tracers;
        m.weapon().automatic = row.automatic;
        m.weapon().fire_rate = row.fire_rate;
        // The default shotgun config is what gives the seven pellets expected in the last row.
        if (row.shotgun) m.weapon().shotgun = gc::weapon::ShotgunConfig{};
        setup_weapon(m.world);
        const auto models = m.all<WeaponModel>();
        ASSERT_EQ(models.size(), row.models);
        EXPECT_EQ(m.all<Spring<glm::vec2>>().size(), row.sway_springs);
        EXPECT_EQ(m.all<tracer::BulletTracer>().size(), row.tracer_count);
        for (Entity tracer : m.all<tracer::BulletTracer>()) {
            // Zero scale along x leaves a new tracer no area to draw, so it cannot be seen before
            // something stretches it.
            EXPECT_EQ(m.world.get<engine::Transform>(tracer)->scale, glm::vec3(0.0f, 0.006f, 1.0f));
            EXPECT_TRUE(m.world.has<quorvex::game::state::RemoveOnRestart>(tracer));
        }
        // The rows without a weapon end here, because front() on an empty vector is undefined.
        if (models.empty()) continue;
        const Entity model = models.front();
        EXPECT_EQ(m.world.get<engine::Parent>(model)->entity, m.camera);
        EXPECT_TRUE(m.world.has<quorvex::game::state::RemoveOnRestart>(model));
        // Compares the whole spring with a fresh one, so setup must not leave it already pushed or
        // moved.
        EXPECT_EQ(*m.world.get<Spring<float>>(model), kick_spring());
        EXPECT_EQ(m.world.get<engine::Transform>(model)->translation, glm::vec3(0.0f, -0.05f, 0.0f));
        EXPECT_TRUE(m.world.has<es::SceneRoot>(model));
        EXPECT_TRUE(m.world.has<es::SceneHook>(model));
    }
    // Two cameras, two models, each with its own springs; no camera, nothing.
    ModelWorld two;
    two.world.spawn(engine::Transform{}, quorvex::game::camera::PlayerCamera{});
    setup_weapon(two.world);
    EXPECT_EQ(two.all<WeaponModel>().size(), 2u);
    EXPECT_EQ(two.all<Spring<float>>().size(), 2u);
    ModelWorld none;
    none.world.despawn(none.camera);
    setup_weapon(none.world);
    EXPECT_TRUE(none.all<WeaponModel>().empty());
}

// Runs the hook on one named entity (with a material of its own), as the scene spawner does.
struct Hooked {
    ModelWorld m;
    Entity node;
    engine::asset::Handle<er::Material> own;

    // A null name spawns the node without a Name component, which is a different case from a name
    // that fits nothing. The node always has a material, because the sight case ends the program
    // without one.
    Hooked(const char* name, bool has_ads) {
        own = m.world.resource_mut<engine::asset::Assets<er::Material>>().add(er::Material{});
        node = name ? m.world.spawn(engine::Name(name), engine::Transform{}, er::MeshMaterial3d{own})
                    : m.world.spawn(engine::Transform{}, er::MeshMaterial3d{own});
        const WeaponHookData data{m.world.resource<quorvex::game::mesh::GlobalMeshes>().quad,
                                  m.world.resource<quorvex::game::material::GlobalMaterials>().muzzle_flash,
                                  m.world.resource<quorvex::game::assets::WeaponAnimationNodes>().graph, has_ads};
        // Commands recorded by the hook reach the world only in apply, so the checks must come
        // after it.
        engine::CommandQueue queue;
        engine::Commands commands(m.world, queue);
        // The same entity fills both entity slots, which makes the scene a single node.
        es::SceneHookContext context{m.world, node, node, commands};
        weapon_scene_hook(context, data);
        queue.apply(m.world);
    }
    // Reads the colour back through the stored handle, so it shows a change made to the node's own
    // material asset; a hook that swapped in another material would leave this value as it was.
    glm::vec4 own_color() { return m.world.resource<engine::asset::Assets<er::Material>>().get(own)->standard.base_color; }
};

TEST(WeaponSceneHook, FitsTheNodesByName) {
    const glm::vec4 plain = er::Material{}.standard.base_color;
    {
        Hooked muzzle("muzzle", true);
        const auto flashes = muzzle.m.all<MuzzleFlash>();
        ASSERT_EQ(flashes.size(), 1u);
        const Entity flash = flashes.front();
        EXPECT_EQ(muzzle.m.world.get<engine::Parent>(flash)->entity, muzzle.node);
        // An identity transform under the muzzle node puts the flash exactly at the muzzle and
        // lets it move with the weapon.
        EXPECT_EQ(*muzzle.m.world.get<engine::Transform>(flash), engine::Transform{});
        // The flash must use the shared material, as weapon_muzzle fades it by writing the alpha
        // of that one asset.
        EXPECT_EQ(muzzle.m.world.get<er::MeshMaterial3d>(flash)->material,
                  muzzle.m.world.resource<quorvex::game::material::GlobalMaterials>().muzzle_flash);
        for (bool shadowless : {muzzle.m.world.has<er::NotShadowCaster>(flash), muzzle.m.world.has<er::NotShadowReceiver>(flash),
                                muzzle.m.world.has<er::OverlayLayer>(flash)})
            EXPECT_TRUE(shadowless);
    }
    {
        Hooked body("Mesh_0.0", true);
        EXPECT_TRUE(body.m.world.has<er::NotShadowCaster>(body.node));
        EXPECT_TRUE(body.m.world.has<er::NotShadowReceiver>(body.node));
        EXPECT_TRUE(body.m.world.has<er::OverlayLayer>(body.node));
    }
    {
        Hooked sight("Mesh_0.1", false);
        // Without has_ads the sight is hidden and the hook stops short of colouring it or turning
        // off its culling.
        EXPECT_EQ(sight.m.world.get<engine::Visibility>(sight.node)->value, engine::Visibility::Hidden);
        EXPECT_FALSE(sight.m.world.has<er::NoFrustumCulling>(sight.node));
        EXPECT_EQ(sight.own_color(), plain) << "a hidden sight keeps its own colour";
    }
    {
        Hooked sight("Mesh_0.1", true);
        EXPECT_TRUE(sight.m.world.has<er::NoFrustumCulling>(sight.node));
        // The world holds default user settings, so the default sight colour is the expected one.
        // It is kept as sRGB while materials hold linear values, hence the conversion before the
        // comparison.
        const auto srgb = qv_config::user_config::VisualSettings{}.sight_color.to_srgb();
        EXPECT_EQ(sight.own_color(), er::srgb_to_linear({srgb.c0, srgb.c1, srgb.c2, srgb.alpha}));
        EXPECT_NE(sight.own_color(), plain);
    }
    {
        Hooked armature("Armature", true);
        // This handle is how the animation functions later tell the arms' player from other
        // players.
        EXPECT_EQ(armature.m.world.get<es::AnimationGraphHandle>(armature.node)->graph,
                  armature.m.world.resource<quorvex::game::assets::WeaponAnimationNodes>().graph);
    }
    // Names must match in full: "muzzle2" and "Mesh_0.10" would pass a prefix test. The cast gives
    // the list a single element type, since a bare nullptr has a type of its own.
    for (const char* other : {"Gun", "muzzle2", "Mesh_0.10", static_cast<const char*>(nullptr)}) {
        Hooked node(other, true);
        EXPECT_TRUE(node.m.all<MuzzleFlash>().empty());
        EXPECT_FALSE(node.m.world.has<er::NotShadowCaster>(node.node));
        EXPECT_FALSE(node.m.world.has<es::AnimationGraphHandle>(node.node));
        EXPECT_TRUE(node.m.world.has<er::OverlayLayer>(node.node)) << "every part is drawn over the world";
    }
}

TEST(WeaponSceneHookDeathTest, ASightWithoutMaterialEndsTheProgram) {
    ModelWorld m;
    // A material can be missing in two ways, and both must end the program with the same message:
    // here the component is absent, below it is present with an empty handle. EXPECT_DEATH runs
    // the call in a child process, so the world is still usable for the second check.
    const Entity bare = m.world.spawn(engine::Name("Mesh_0.1"));
    EXPECT_DEATH(apply_sight_color(m.world, bare), "Weapon sight mesh must have a material");
    const Entity dangling = m.world.spawn(er::MeshMaterial3d{engine::asset::Handle<er::Material>{}});
    EXPECT_DEATH(apply_sight_color(m.world, dangling), "Weapon sight mesh must have a material");
}

TEST(WeaponModelMotion, KickAndSwayAreReadBetweenFixedSteps) {
    ModelWorld m;
    setup_weapon(m.world);
    const Entity model = m.all<WeaponModel>().front();
    auto& kick = *m.world.get_mut<Spring<float>>(model);
    auto& sway = *m.world.get_mut<Spring<glm::vec2>>(model);
    // The time of the last fixed step. The springs store it in last_update, and the systems work
    // out how far the frame lies beyond it.
    const Duration tick = Duration::from_secs(2);

    // With no shot the model rests exactly where it hangs, unturned.
    kick.last_update = sway.last_update = tick;
    m.at(tick + Duration::from_millis(3));
    weapon_shoot_animation(m.world);
    weapon_sway(m.world);
    EXPECT_EQ(m.world.get<engine::Transform>(model)->translation, glm::vec3(0.0f, -0.05f, 0.0f));
    EXPECT_EQ(m.world.get<engine::Transform>(model)->rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // With prev and current apart, the drawn value shows which point between or beyond the two
    // steps was used.
    kick.prev = 0.02f;
    kick.current = 0.04f;
    sway.prev = {0.0f, 0.0f};
    sway.current = {0.2f, -0.1f};
    // The rows imply a fixed step of 7.8125 ms: 3.90625 ms is half a step and 15.625 ms is two.
    // The value is not held at the current step; at alpha 2 the kick is 0.02 + 0.02 * 2 = 0.06,
    // past the current 0.04.
    const struct {
        Duration after;
        float alpha;
    } rows[] = {{Duration{}, 0.0f}, {Duration::from_nanos(3'906'250), 0.5f}, {Duration::from_nanos(15'625'000), 2.0f}};
    for (const auto& row : rows) {
        m.at(tick + row.after);
        weapon_shoot_animation(m.world);
        weapon_sway(m.world);
        const auto& transform = *m.world.get<engine::Transform>(model);
        EXPECT_FLOAT_EQ(transform.translation.z, 0.02f + 0.02f * row.alpha);
        EXPECT_EQ(transform.translation.x, 0.0f);
        EXPECT_EQ(transform.translation.y, -0.05f);
        // sway.prev is zero, so the blend between the two steps shrinks to current * alpha. Yaw
        // takes x with its sign turned and pitch takes y as it is, with the yaw applied outermost.
        const glm::vec2 s = sway.current * row.alpha;
        const glm::quat expected = glm::angleAxis(-s.x, glm::vec3(0, 1, 0)) * glm::angleAxis(s.y, glm::vec3(1, 0, 0));
        // The dot product of two unit quaternions is 1 when they are the same rotation, so one
        // number compares all four parts.
        EXPECT_NEAR(glm::dot(transform.rotation, expected), 1.0f, 1e-6f) << row.alpha;
    }
    // Turned left (a positive yaw push) the weapon lags: its muzzle swings to the right of the view.
    EXPECT_GT((m.world.get<engine::Transform>(model)->rotation * glm::vec3(0, 0, -1)).x, 0.0f);
}

TEST(WeaponModelMotion, PlayerPushesReachEveryModel) {
    ModelWorld m;
    // A second camera gives a second model, so a push that reached only the first one would fail
    // in the loops below.
    m.world.spawn(engine::Transform{}, quorvex::game::camera::PlayerCamera{});
    setup_weapon(m.world);
    push_kick(m.world);
    // The targets add up over the rows, so each total includes the pushes before it. The second
    // row adds 1.0 and 0.09 to 0.05 and 0.05, giving 1.05 and 0.14; the third takes off 0.1 and
    // 0.09, giving 0.95 and 0.05. In the last row the NaN yaw also discards the valid pitch of
    // 0.01.
    const struct {
        glm::vec2 look, total;
    } rows[] = {
        {{0.05f, 0.05f}, {0.05f, 0.05f}},     // within bounds: as it is
        {{3.0f, 0.5f}, {1.05f, 0.14f}},       // turning left: up to 1.0, pitch up to 0.09
        {{-3.0f, -0.5f}, {0.95f, 0.05f}},     // turning right: at most 0.1, pitch at most 0.09
        {{NAN, 0.01f}, {0.95f, 0.05f}},       // nothing from a broken reading
    };
    for (const auto& row : rows) {
        push_sway(m.world, row.look);
        for (const Spring<glm::vec2>& sway : m.world.query<const Spring<glm::vec2>&>()) {
            EXPECT_NEAR(sway.target.x, row.total.x, 1e-6f);
            EXPECT_NEAR(sway.target.y, row.total.y, 1e-6f);
        }
    }
    // The single push_kick before the sway pushes sets 0.25 on both models, and the sway pushes
    // leave it alone.
    for (const Spring<float>& kick : m.world.query<const Spring<float>&>()) EXPECT_EQ(kick.target, 0.25f);
}

// Adds a flash and one player loadout without calling setup_weapon, so the flash can be tested
// with no model or scene. The flash starts at scale 1, which lets a test tell an untouched flash
// from one sized to zero.
struct FlashWorld : ModelWorld {
    Entity flash;
    Entity player;
    FlashWorld() {
        flash = world.spawn(engine::Transform{}, er::MeshMaterial3d{world.resource<quorvex::game::material::GlobalMaterials>().muzzle_flash},
                            MuzzleFlash{});
        player = world.spawn(quorvex::game::weapon::Loadout(rifle(600.0, false)));
    }
    // Takes seconds on the same clock that at() sets; the age of the shot is the difference
    // between the two.
    void shot_at(double seconds) { world.get_mut<quorvex::game::weapon::Loadout>(player)->current_mut().last_shot_time = seconds; }
    glm::vec3 scale() { return world.get<engine::Transform>(flash)->scale; }
    // Looks the shared material up and dereferences it, so it must not be called once that
    // material has been removed; the last case below checks only the scale.
    float alpha() {
        return world.resource<engine::asset::Assets<er::Material>>()
            .get(world.resource<quorvex::game::material::GlobalMaterials>().muzzle_flash)
            ->standard.base_color.a;
    }
};

TEST(WeaponMuzzle, FlaresAtEachShotAndFades) {
    struct Row {
        const char* what;
        std::uint8_t size;
        bool automatic;
        double since;
        float x, y, alpha;
    };
    // The width is half the size setting times the square root of one minus the shot's age in
    // seconds: for size 6 at 0.02 s, 3 * sqrt(0.98), about 2.97. The height is 0.8 of the width.
    const float full = std::sqrt(0.98f) * 3.0f;
    // The alpha column fits 8 minus 100 times the age, held at zero: 6 at 0.02 s and 0 at 0.08 s.
    // The size setting and the automatic factor change only the scale. At an age of 1.5 s the
    // square root would get a negative number, and the expected scale is zero, not NaN.
    const Row rows[] = {
        {"at the shot", 6, false, 0.0, 3.0f, 2.4f, 8.0f},
        {"0.02 s later", 6, false, 0.02, full, full * 0.8f, 6.0f},
        {"0.08 s later: dark, still sized", 6, false, 0.08, std::sqrt(0.92f) * 3.0f, std::sqrt(0.92f) * 2.4f, 0.0f},
        {"automatic: two thirds", 6, true, 0.02, full * 2.0f / 3.0f, full * 0.8f * 2.0f / 3.0f, 6.0f},
        {"size 0: no flash, the alpha still flares", 0, false, 0.02, 0.0f, 0.0f, 6.0f},
        {"a second later: gone", 6, false, 1.5, 0.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FlashWorld f;
        f.visual().muzzle_flash_size = row.size;
        f.weapon().automatic = row.automatic;
        f.at(Duration::from_secs(10));
        f.shot_at(10.0 - row.since);
        weapon_muzzle(f.world);
        EXPECT_NEAR(f.scale().x, row.x, 1e-4f);
        EXPECT_NEAR(f.scale().y, row.y, 1e-4f);
        EXPECT_EQ(f.scale().z, 1.0f);
        EXPECT_NEAR(f.alpha(), row.alpha, 1e-4f);
    }
    // Before the first shot of a drill nothing shows.
    FlashWorld fresh;
    // No shot_at here: the loadout keeps its starting last_shot_time, which must count as at least
    // a second old even half a second into the clock.
    fresh.at(Duration::from_millis(500));
    weapon_muzzle(fresh.world);
    EXPECT_EQ(fresh.scale(), glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(fresh.alpha(), 0.0f);

    // Two loadouts (or none), or a second flash: nothing is touched.
    FlashWorld doubled;
    // With two loadouts there is no single weapon to read the last shot from, so the flash must
    // keep the scale of 1 it was spawned with, although a shot has just been fired.
    doubled.world.spawn(quorvex::game::weapon::Loadout(rifle()));
    doubled.at(Duration::from_secs(1));
    doubled.shot_at(1.0);
    weapon_muzzle(doubled.world);
    EXPECT_EQ(doubled.scale(), glm::vec3(1.0f));

    // Without its material the flash is still sized.
    FlashWorld lost;
    // Removing the asset leaves the flash's handle pointing at nothing. The fade has no target
    // then, but the scale must still reach 3, half of size 6 at age zero.
    lost.world.resource_mut<engine::asset::Assets<er::Material>>().remove(
        lost.world.resource<quorvex::game::material::GlobalMaterials>().muzzle_flash);
    lost.at(Duration::from_secs(1));
    lost.shot_at(1.0);
    weapon_muzzle(lost.world);
    EXPECT_EQ(lost.scale().x, 3.0f);
}

TEST(WeaponSounds, ReloadCuesFollowTheReloadClip) {
    ModelWorld m;
    setup_weapon(m.world);
    const auto& nodes = m.world.resource<quorvex::game::assets::WeaponAnimationNodes>();
    // Stands in for the loaded arms scene: a player whose graph handle equals the one in nodes.
    const Entity arms = m.world.spawn(es::AnimationPlayer{}, es::AnimationGraphHandle{nodes.graph});
    // The cursor lives outside heard, so each call returns only the sounds sent since the call
    // before, and an empty list means that the last weapon_sounds sent nothing.
    engine::EventCursor<quorvex::game::audio::SoundEvent> cursor;
    auto heard = [&] {
        std::vector<quorvex::game::audio::SoundEvent> out;
        engine::EventReader<quorvex::game::audio::SoundEvent> reader(m.world, cursor);
        for (auto sound : reader.read()) out.push_back(sound);
        return out;
    };
    // The count of cues sent is kept on the model; get_single needs exactly one, which
    // setup_weapon made for the one camera.
    auto played = [&] { return m.world.query<const WeaponModel&>().get_single().value().reload_sounds_played; };
    auto& player = *m.world.get_mut<es::AnimationPlayer>(arms);
    using quorvex::game::audio::SoundEvent;
    using Sounds = std::vector<SoundEvent>;

    weapon_sounds(m.world);
    EXPECT_EQ(heard(), Sounds{}) << "no reload playing";
    player.start(nodes.reload).seek_to(0.1f);
    weapon_sounds(m.world);
    EXPECT_EQ(heard(), Sounds{});
    // The clip jumps past both points in one frame: one cue per frame.
    player.animation_mut(nodes.reload)->seek_to(0.6f);
    weapon_sounds(m.world);
    EXPECT_EQ(heard(), Sounds{SoundEvent::Reload1});
    weapon_sounds(m.world);
    EXPECT_EQ(heard(), Sounds{SoundEvent::Reload2});
    weapon_sounds(m.world);
    EXPECT_EQ(heard(), Sounds{});
    EXPECT_EQ(played(), 2);
    // A restart before the end keeps the cues already sent.
    player.animation_mut(nodes.reload)->replay();
    // After the replay the clip is before its end again, but the counter still stands at 2, so no
    // cue is sent a second time.
    player.animation_mut(nodes.reload)->seek_to(0.3f);
    weapon_sounds(m.world);
    EXPECT_EQ(heard(), Sounds{});
    // Finished, the counter starts over for the next reload.
    player.animation_mut(nodes.reload)->update(5.0f, 1.0f);
    ASSERT_TRUE(player.animation(nodes.reload)->is_finished());
    weapon_sounds(m.world);
    EXPECT_EQ(played(), 0);
    EXPECT_EQ(heard(), Sounds{});
}

TEST(WeaponAnimations, ReloadAndZoomDriveTheArmsPlayer) {
    ModelWorld m;
    const auto& nodes = m.world.resource<quorvex::game::assets::WeaponAnimationNodes>();
    const Entity arms = m.world.spawn(es::AnimationPlayer{}, es::AnimationGraphHandle{nodes.graph});
    // This player has a graph of its own, so it shows that the calls pick players by graph and not
    // simply all of them.
    const Entity other = m.world.spawn(es::AnimationPlayer{}, es::AnimationGraphHandle{
        m.world.resource_mut<engine::asset::Assets<es::AnimationGraph>>().add(es::AnimationGraph{})});
    // Both lambdas look the animation up anew on each call, so they show the state after the
    // latest change and give an empty result while that node is not playing.
    auto reload = [&] { return m.world.get<es::AnimationPlayer>(arms)->animation(nodes.reload); };
    auto zoom = [&] { return m.world.get<es::AnimationPlayer>(arms)->animation(nodes.zoom); };

    play_reload(m.world, 2.0f);
    ASSERT_TRUE(reload());
    // The speed is one over the reload time, so a reload of 2 s plays at 0.5.
    EXPECT_FLOAT_EQ(reload()->speed(), 0.5f);
    m.world.get_mut<es::AnimationPlayer>(arms)->animation_mut(nodes.reload)->seek_to(0.7f);
    play_reload(m.world, 4.0f);
    m.world.get_mut<es::AnimationPlayer>(arms)->animation_mut(nodes.reload)->update(0.2f, 1.0f);
    // The second call restarts the clip but keeps the speed set by the first: 0.2 s at 0.5 gives
    // 0.1, while a speed of 1 / 4.0 would have given 0.05.
    EXPECT_FLOAT_EQ(reload()->seek_time(), 0.1f) << "restarted from its beginning at its speed";
    EXPECT_FALSE(m.world.get<es::AnimationPlayer>(other)->is_playing_animation(nodes.reload)) << "only the arms";

    play_zoom(m.world, true, 0.25f);
    ASSERT_TRUE(zoom());
    // Here 1 / 0.25 / 6 is about 0.67. Zooming out uses the same speed with the sign turned, so
    // the clip runs backwards from its present position.
    EXPECT_FLOAT_EQ(zoom()->speed(), 1.0f / 0.25f / 6.0f);
    m.world.get_mut<es::AnimationPlayer>(arms)->animation_mut(nodes.zoom)->seek_to(0.1f);
    play_zoom(m.world, false, 0.25f);
    EXPECT_FLOAT_EQ(zoom()->speed(), -1.0f / 0.25f / 6.0f);
    EXPECT_FLOAT_EQ(zoom()->seek_time(), 0.1f) << "turns back from where it is";
    EXPECT_FALSE(zoom()->is_finished());
    play_zoom(m.world, true, 0.0f);
    // A zoom time of zero would make the plain division infinite, so the speed must be kept
    // finite, and still positive so that the clip runs forwards.
    EXPECT_TRUE(std::isfinite(zoom()->speed()) && zoom()->speed() > 0.0f) << "sights that move at once";
}

}  // namespace
