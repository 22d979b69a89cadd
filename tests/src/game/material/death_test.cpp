// Death materials and the warm-up decoys in a headless app.

#include <gtest/gtest.h>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/time/time.hpp"
#include "engine/state/state.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/material/death.hpp"
#include "quorvex/game/material/pipeline.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/state/states.hpp"

using namespace quorvex::game::material;
using engine::Entity;
using engine::asset::Assets;
using qv_config::user_config::TargetDespawnAnimation;
using qv_config::user_config::UserSettings;

namespace {

// Runs the death material command and the two decoy systems directly on a small world, then reads
// back the components and assets they leave there. The fixture supplies what that code needs: the
// plugin, user settings, shared materials and shared meshes. The animation setting decides which
// material a death gets, so a test sets it first and only then makes the entity or runs the
// system. Just one test steps the app with update(), because the renderer's copy of a death
// material appears, changes and goes away during a frame.
struct Fixture {
    engine::App app;
    // Bound from app, so it has to stay declared after it: members are initialised in declaration
    // order.
    engine::World& world = app.world();

    // The plugin goes in first. The Material store is fetched below without being created here,
    // while the Mesh store is created explicitly.
    Fixture() {
        app.add_plugins(CustomMaterialsPlugin{});
        world.init_resource<Assets<engine::render::Mesh>>();
        world.insert_resource(UserSettings{});
        auto& standard = world.resource_mut<Assets<engine::render::Material>>();
        engine::render::Material target;
        // This colour and the roughness below are deliberately recognisable: the Glow and Dissolve
        // checks look for the same numbers to prove that a death material starts from the shared
        // target material.
        target.standard.base_color = {0.1f, 0.2f, 0.3f, 1.0f};
        target.standard.perceptual_roughness = 0.3f;
        GlobalMaterials global;
        global.target = standard.add(target);
        global.bullet_hole = standard.add({});
        global.return_to_centre = standard.add({});
        world.insert_resource(std::move(global));
        auto& meshes = world.resource_mut<Assets<engine::render::Mesh>>();
        world.insert_resource(quorvex::game::mesh::GlobalMeshes{meshes.add(engine::render::sphere(0.5f, 1)),
                                                                meshes.add(engine::render::cuboid()),
                                                                meshes.add(engine::render::quad(glm::vec2(1.0f)))});
    }

    // An empty optional means no death material at all. Nothing is run here, so the new value
    // counts for entities made afterwards.
    void set_animation(std::optional<TargetDespawnAnimation> animation) {
        world.resource_mut<UserSettings>().visual.target_despawn_animation = animation;
    }

    // Children are attached before the command runs because Holo, Dissolve and Explode hand their
    // material on to the children the entity has at that moment. No frame is stepped, so callers
    // see the command's own result.
    Entity death_entity_with_children(int children) {
        Entity death = world.spawn();
        for (int i = 0; i < children; ++i) engine::set_parent(world, world.spawn(), death);
        death::death_material_command(world, death);
        return death;
    }
};

} // namespace

TEST(DeathMaterial, EachAnimationGetsItsKindAndValues) {
    Fixture f;
    f.set_animation(std::nullopt);
    Entity none = f.death_entity_with_children(1);
    EXPECT_FALSE(f.world.has<MeshMaterial<holo::HoloMaterial>>(none));
    EXPECT_FALSE(f.world.has<MeshMaterial<DissolveStandardMaterial>>(none));
    EXPECT_FALSE(f.world.has<MeshMaterial<GlowStandardMaterial>>(none));

    f.set_animation(TargetDespawnAnimation::Holo);
    Entity holo_death = f.death_entity_with_children(3);
    // The handle is kept, not just the asset, so that the loop below can show the three children
    // share this one material instead of each having an equal copy.
    auto holo_handle = f.world.get<MeshMaterial<holo::HoloMaterial>>(holo_death)->material;
    const auto* holo = f.world.resource<Assets<holo::HoloMaterial>>().get(holo_handle);
    ASSERT_TRUE(holo);
    EXPECT_EQ(holo->color, glm::vec4(0, 1, 0, 1));
    for (Entity child : *f.world.get<engine::Children>(holo_death))
        EXPECT_EQ(f.world.get<MeshMaterial<holo::HoloMaterial>>(child)->material, holo_handle);

    f.set_animation(TargetDespawnAnimation::Glow);
    Entity glow_death = f.death_entity_with_children(2);
    const auto* glow = f.world.resource<Assets<GlowStandardMaterial>>().get(
        f.world.get<MeshMaterial<GlowStandardMaterial>>(glow_death)->material);
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->base.base_color, glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(glow->base.alpha_mode, engine::render::AlphaMode::Blend);
    EXPECT_EQ(glow->extension.color, glm::vec4(1.0f));
    // Glow stays on the death entity alone; its children keep their own materials.
    for (Entity child : *f.world.get<engine::Children>(glow_death))
        EXPECT_FALSE(f.world.has<MeshMaterial<GlowStandardMaterial>>(child));

    // Dissolve and Explode use the same material type and differ in grow_scale: 0 keeps the size,
    // 2 is the exploding variant. The pairs run one body over both.
    for (auto [animation, grow] : {std::pair{TargetDespawnAnimation::Dissolve, 0.0f},
                                   std::pair{TargetDespawnAnimation::Explode, 2.0f}}) {
        f.set_animation(animation);
        Entity death = f.death_entity_with_children(1);
        auto handle = f.world.get<MeshMaterial<DissolveStandardMaterial>>(death)->material;
        const auto* dissolve = f.world.resource<Assets<DissolveStandardMaterial>>().get(handle);
        ASSERT_TRUE(dissolve);
        EXPECT_EQ(dissolve->extension.grow_scale, grow);
        EXPECT_EQ(dissolve->extension.random, 0.0f);
        EXPECT_EQ(dissolve->base.perceptual_roughness, 0.3f);
        EXPECT_EQ(f.world.get<MeshMaterial<DissolveStandardMaterial>>((*f.world.get<engine::Children>(death))[0])->material,
                  handle);
    }
}

TEST(DeathMaterial, EveryDeathEntityOwnsItsMaterialAndItReachesTheRenderer) {
    Fixture f;
    f.set_animation(TargetDespawnAnimation::Dissolve);
    Entity a = f.death_entity_with_children(0);
    Entity b = f.death_entity_with_children(0);
    auto ha = f.world.get<MeshMaterial<DissolveStandardMaterial>>(a)->material;
    auto hb = f.world.get<MeshMaterial<DissolveStandardMaterial>>(b)->material;
    // Separate handles let each death run on its own clock; with a shared one, writing the time
    // for one entity would change the other as well.
    EXPECT_NE(ha, hb);

    // The typed death material is turned into the MeshMaterial3d that gets drawn during a frame,
    // so the lookup below would find nothing before this call.
    f.app.update();
    const auto* drawn = f.world.get<engine::render::MeshMaterial3d>(a);
    ASSERT_TRUE(drawn);
    const auto* material = f.world.resource<Assets<engine::render::Material>>().get(drawn->material);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->extension, f.world.resource<CustomMaterialExtensions>().dissolve);
    EXPECT_EQ(material->uniform.size(), 32u);

    // A write to the record reaches the renderer's copy in the next frame.
    f.world.resource_mut<Assets<DissolveStandardMaterial>>().get_mut(ha)->extension.time = 42.0f;
    f.app.update();
    float time = 0;
    // The uniform is raw bytes, so the float is copied out rather than read through a cast
    // pointer. The effect time occupies bytes 16 to 19 of the 32; moving that field in the uniform
    // layout means changing this offset.
    std::memcpy(&time, f.world.resource<Assets<engine::render::Material>>().get(drawn->material)->uniform.data() + 16, 4);
    EXPECT_EQ(time, 42.0f);

    // Taking the material away takes the drawn one away too (the settings re-dress death entities).
    f.world.remove<MeshMaterial<DissolveStandardMaterial>>(a);
    f.app.update();
    EXPECT_FALSE(f.world.has<engine::render::MeshMaterial3d>(a));
}

TEST(WarmUpDecoys, OnePerSharedPairingAndTheDeathMaterialScopedToLoading) {
    for (auto animation : {std::optional(TargetDespawnAnimation::Explode), std::optional<TargetDespawnAnimation>()}) {
        // A new world for each pass, so decoys from the Explode pass aren't counted again in the
        // pass without an animation.
        Fixture f;
        f.set_animation(animation);
        ASSERT_TRUE(engine::run_system_cached(f.world, pipeline::load_decoys));
        int decoys = 0, with_standard = 0, with_death = 0;
        for (auto [e, mesh, scope] :
             f.world.query<Entity, const engine::render::Mesh3d&,
                           const engine::StateScoped<quorvex::game::state::GamePhase>&>()) {
            ++decoys;
            EXPECT_EQ(scope.value, quorvex::game::state::GamePhase::LoadLevel);
            // Counted before any frame has run, so these are the materials the system itself
            // attached, not ones later derived from a death material.
            with_standard += f.world.has<engine::render::MeshMaterial3d>(e);
            with_death += f.world.has<MeshMaterial<DissolveStandardMaterial>>(e);
        }
        // The total is the same for both settings. With Explode, three decoys carry the standard
        // material and one the dissolve material; with no animation that last count drops to 0,
        // yet four decoys are still spawned.
        EXPECT_EQ(decoys, 4);
        EXPECT_EQ(with_standard, 3);
        // Tests whether the optional holds a value, not which enum value it holds.
        EXPECT_EQ(with_death, animation ? 1 : 0);
    }
}

// The decoy is drawn as a death of this very frame: a stamp of 0 left it as old as the session,
// a hologram blown apart by minutes of drift or an explosion grown a hundredfold, and its one draw
// over the loading screen took seconds that grew with every drill.
TEST(WarmUpDecoys, TheDeathDecoyStartsItsEffectInTheFrameItIsMade) {
    for (auto animation : {TargetDespawnAnimation::Holo, TargetDespawnAnimation::Glow, TargetDespawnAnimation::Dissolve,
                           TargetDespawnAnimation::Explode}) {
        Fixture f;
        f.set_animation(animation);
        // Past the hour, where the shader clock has wrapped.
        f.world.init_resource<engine::Time<engine::Real>>().advance_by(engine::Duration::from_millis(3'725'500));
        ASSERT_TRUE(engine::run_system_cached(f.world, pipeline::load_decoys));
        // Each animation fills just one of the three stores, and Dissolve and Explode share the
        // last, so all three are searched and the start times gathered in one list.
        std::vector<float> starts;
        for (const auto& m : f.world.query<const MeshMaterial<holo::HoloMaterial>&>())
            starts.push_back(f.world.resource<Assets<holo::HoloMaterial>>().get(m.material)->time);
        for (const auto& m : f.world.query<const MeshMaterial<GlowStandardMaterial>&>())
            starts.push_back(f.world.resource<Assets<GlowStandardMaterial>>().get(m.material)->extension.time);
        for (const auto& m : f.world.query<const MeshMaterial<DissolveStandardMaterial>&>())
            starts.push_back(f.world.resource<Assets<DissolveStandardMaterial>>().get(m.material)->extension.time);
        // Exactly one entity may wear a death material; a child dressed in it too would add a
        // second entry. Stopping here also protects the starts[0] reads below.
        ASSERT_EQ(starts.size(), 1u) << static_cast<int>(animation);
        // 3,725,500 ms is 3725.5 s, and taking off one full hour of 3600 s leaves 125.5. The
        // literal pins the wrap itself, while the next line ties it to the renderer's own clock
        // function.
        EXPECT_FLOAT_EQ(starts[0], 125.5f) << static_cast<int>(animation);
        EXPECT_FLOAT_EQ(starts[0], engine::render::shader_time(3725.5));
    }
}

// Two emitters, both starting with false, so a system that restarted only the first match would
// fail. No frame is stepped before the check, so pending is seen as the system left it.
TEST(WarmUpDecoys, EveryParticleEmitterBurstsAgain) {
    Fixture f;
    Entity a = f.world.spawn(engine::render::EffectSpawner{false});
    Entity b = f.world.spawn(engine::render::EffectSpawner{false});
    ASSERT_TRUE(engine::run_system_cached(f.world, pipeline::load_particle_decoys));
    EXPECT_TRUE(f.world.get<engine::render::EffectSpawner>(a)->pending);
    EXPECT_TRUE(f.world.get<engine::render::EffectSpawner>(b)->pending);
}
