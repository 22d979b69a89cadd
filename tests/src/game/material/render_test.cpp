// The program's materials drawn at fixed ages, compared with pictures that were looked at.

#include <gtest/gtest.h>

#include "assets/builtin_assets.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/app/one_shot.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/material/custom.hpp"
#include "quorvex/game/material/death.hpp"
#include "quorvex/game/material/pipeline.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/health.hpp"
#include "quorvex/game/material/holo.hpp"
#include "tests/engine/render/render_fixture.hpp"

using namespace quorvex::game::material;
using engine::Transform;
using engine::asset::Assets;
using engine::render::Material;
using engine::render::Mesh;
using qv_config::user_config::TargetDespawnAnimation;
using qv_config::user_config::UserSettings;

namespace {

// The shader time in seconds at which most scenes are drawn. Ages are made by subtracting from it:
// a start of now - 0.05f is an effect 50 ms old.
constexpr float now = 10.0f;
constexpr const char* folder = "tests/src/game/material";

// A small world with one camera, one sun and two shared meshes. A test adds its objects with
// place(), or spawns them itself, and then calls draw().
struct Scene {
    engine::App app;
    // Bound to the app above, so it has to be declared after it: members are initialised in
    // declaration order.
    engine::World& world = app.world();
    engine::asset::Handle<Mesh> sphere, quad;
    engine::Entity sun_entity, camera_entity;

    Scene() {
        app.add_plugins(CustomMaterialsPlugin{});
        engine::render::Camera3d camera;
        camera.msaa_samples = 1;
        camera.clear_color = {0.05f, 0.05f, 0.07f, 1.0f};
        world.spawn(camera, Transform::from_xyz(0.0f, 0.0f, 4.0f).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0)));
        engine::render::DirectionalLight sun;
        sun.illuminance = 3000.0f;
        sun_entity = world.spawn(sun, Transform{}.looking_at(glm::vec3(-0.3f, -0.6f, -1.0f), glm::vec3(0, 1, 0)));
        // get_single relies on the camera spawned above being the only one in the world.
        camera_entity = *world.query<engine::Entity, engine::With<engine::render::Camera3d>>().get_single();
        world.init_resource<Assets<engine::asset::Image>>();
        auto& meshes = world.init_resource<Assets<Mesh>>();
        sphere = meshes.add(engine::render::sphere(0.5f, 5));
        quad = meshes.add(engine::render::quad(glm::vec2(1.0f)));
    }

    // The game's lighting: light only from an even grey sky, and a sun that only darkens where its
    // shadow falls, here the shadow of a slab hung over the origin.
    void shade_from_above() {
        world.insert_resource(engine::render::Lighting{engine::render::LightingModel::ShadowedEnvironment});
        engine::asset::Image sky;
        sky.width = sky.height = 4;
        sky.depth_or_array_layers = 6;
        sky.view_dimension = engine::asset::TextureViewDimension::Cube;
        sky.format = engine::asset::TextureFormat::Rgba8Unorm;
        // Six faces of 4 x 4 pixels at 4 bytes each, 384 bytes in all, every one 200, so the sky
        // looks the same in each direction.
        sky.data = std::vector<std::uint8_t>(4 * 4 * 4 * 6, 200);
        auto& images = world.resource_mut<Assets<engine::asset::Image>>();
        auto map = images.add(sky);
        // One cube fills both map slots, which is enough because all its texels are equal.
        world.insert(camera_entity, engine::render::EnvironmentMapLight{map, map, 1000.0f});
        // Changes the sun the constructor spawned, so sun_entity must still exist when this is
        // called.
        auto& sun = *world.get_mut<engine::render::DirectionalLight>(sun_entity);
        sun.illuminance = 300.0f;
        sun.shadows_enabled = true;
        *world.get_mut<Transform>(sun_entity) = Transform{}.looking_at(glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(0, 0, -1));
        // The slab hangs at height 1.6, clear of the sphere at the origin, whose top is at 0.5,
        // and the sun now points straight down through it.
        auto slab = world.resource_mut<Assets<Mesh>>().add(engine::render::cuboid(glm::vec3(3.0f, 0.05f, 3.0f)));
        auto grey = world.resource_mut<Assets<Material>>().add(Material{});
        world.spawn(engine::render::Mesh3d{slab}, engine::render::MeshMaterial3d{grey}, Transform::from_xyz(0.0f, 1.6f, 0.0f));
    }

    // Each material type has its own asset store and its own component, so the type M picks both.
    // The store for M must already be in the world.
    template <class M>
    void place(M material, engine::asset::Handle<Mesh> mesh, Transform at) {
        auto handle = world.resource_mut<Assets<M>>().add(std::move(material));
        world.spawn(engine::render::Mesh3d{mesh}, MeshMaterial<M>{handle}, at);
    }

    // Runs the app once so that its systems see what was placed, then renders with the shader time
    // given as an argument. The age of an effect therefore never depends on how long the test
    // took. Each call creates its own renderer.
    engine::render::Image draw(float at = now) {
        app.update();
        auto renderer = engine::render::WorldRenderer::create();
        EXPECT_TRUE(renderer) << renderer.error().message;
        auto image = renderer->render_to_image(world, engine::render::testing::shot_width,
                                               engine::render::testing::shot_height, at);
        // gtest's ASSERT macros cannot be used in a function that returns a value, so a failed
        // render is recorded here and an empty image goes back to the caller.
        EXPECT_TRUE(image) << image.error().message;
        return image ? std::move(*image) : engine::render::Image{};
    }
};

// The surface shared by the dying copies and, made opaque, by the living target, so that pictures
// of them differ only by the effect.
engine::render::StandardMaterial dying_blue() {
    engine::render::StandardMaterial base;
    base.base_color = {0.005f, 0.43f, 1.0f, 1.0f};
    base.perceptual_roughness = 0.3f;
    base.alpha_mode = engine::render::AlphaMode::Blend;
    return base;
}

} // namespace

TEST(MaterialPictures, DeathMaterialsAtFixedAges) {
    // Without a working renderer the test stops here and reports the fixture's own error.
    ASSERT_TRUE(engine::render::testing::Gpu::get().renderer) << engine::render::testing::Gpu::get().error;
    Scene scene;
    auto at = [](float x, float y) { return Transform::from_xyz(x, y, 0.0f); };
    const glm::vec4 kill{0.0f, 0.6f, 0.8f, 1.0f};
    // Top row: glow just started, glow half faded, hologram just started.
    scene.place(GlowStandardMaterial{dying_blue(), {kill, now}}, scene.sphere, at(-1.3f, 0.6f));
    // Started 50 ms before the drawn moment, against 0 ms for the sphere to its left.
    scene.place(GlowStandardMaterial{dying_blue(), {kill, now - 0.05f}}, scene.sphere, at(0.0f, 0.6f));
    scene.place(holo::HoloMaterial{{0, 1, 0, 1}, now}, scene.sphere, at(1.3f, 0.6f));
    // Bottom row: dissolve and explode mid-way (kill colour times 50), hologram mid-way.
    scene.place(DissolveStandardMaterial{dying_blue(), {kill * 50.0f, now - 0.01f, 0.3f, 0.0f}}, scene.sphere,
                at(-1.3f, -0.6f));
    // The last value tells the two apart: 2.0 here for explode, 0.0 above for dissolve. This one
    // is 20 ms old, the other 10 ms.
    scene.place(DissolveStandardMaterial{dying_blue(), {kill * 50.0f, now - 0.02f, 0.3f, 2.0f}}, scene.sphere,
                at(0.0f, -0.6f));
    scene.place(holo::HoloMaterial{{0, 1, 0, 1}, now - 0.1f}, scene.sphere, at(1.3f, -0.6f));
    engine::render::testing::expect_matches_reference(scene.draw(), "death_materials", folder);
}

// Three bars in one picture: full, 40 percent and empty. Only the middle one was hit recently
// enough to flash.
TEST(MaterialPictures, HealthBarsFillFlashAndEmpty) {
    ASSERT_TRUE(engine::render::testing::Gpu::get().renderer) << engine::render::testing::Gpu::get().error;
    Scene scene;
    auto bytes = quorvex::builtin_assets::find("images/status_bar_shape.png");
    ASSERT_TRUE(bytes);
    auto shape = engine::asset::decode_image(*bytes, R"({"format": "png", "is_srgb": true})", "png");
    ASSERT_TRUE(shape) << shape.error();
    auto image = scene.world.resource_mut<Assets<engine::asset::Image>>().add(std::move(*shape));
    // Hit times are in milliseconds while draw() takes seconds, hence the factor of 1000 at the
    // call below.
    auto bar = [&](float value, float last_hit_ms, float y) {
        health::HealthMaterial m;
        m.texture = image;
        m.value = value;
        m.last_hit_time = last_hit_ms;
        m.background = {0.02f, 0.02f, 0.02f};
        m.colour = {0.1f, 0.9f, 0.2f, 1.0f};
        // The same 6 to 1 proportion as the scale of the quad below, 1.5 by 0.25. Change one and
        // the other has to follow.
        m.size = {6.0f, 1.0f};
        m.padding = 1.0f;
        Transform t = Transform::from_xyz(0.0f, y, 0.0f);
        t.scale = {1.5f, 0.25f, 1.0f};
        scene.place(m, scene.quad, t);
    };
    // At a clock of 10,000 ms a hit at -1000 is 11 seconds old, so this bar shows no flash.
    bar(1.0f, -1000.0f, 0.8f);
    bar(0.4f, now * 1000.0f - 100.0f, 0.0f);  // hit 100 ms ago: the fill edge still flashes
    bar(0.0f, -1000.0f, -0.8f);
    engine::render::testing::expect_matches_reference(scene.draw(), "health_bars", folder);
}

// The shader clock wraps to 0 every hour. A bar hit before the wrap shows the hit's true age: the
// rest of its flash just after the wrap, nothing once that is over.
TEST(MaterialPictures, HealthBarFlashAcrossTheClockWrap) {
    ASSERT_TRUE(engine::render::testing::Gpu::get().renderer) << engine::render::testing::Gpu::get().error;
    auto bytes = quorvex::builtin_assets::find("images/status_bar_shape.png");
    ASSERT_TRUE(bytes);
    // Draws one bar in a fresh scene. The shape is decoded anew for each picture because it is
    // moved into that scene's own image store.
    auto picture = [&](float last_hit_ms, float at) {
        Scene scene;
        auto shape = engine::asset::decode_image(*bytes, R"({"format": "png", "is_srgb": true})", "png");
        EXPECT_TRUE(shape) << shape.error();
        health::HealthMaterial m;
        m.texture = scene.world.resource_mut<Assets<engine::asset::Image>>().add(std::move(*shape));
        m.value = 0.4f;
        m.last_hit_time = last_hit_ms;
        m.background = {0.02f, 0.02f, 0.02f};
        m.colour = {0.1f, 0.9f, 0.2f, 1.0f};
        m.size = {6.0f, 1.0f};
        m.padding = 1.0f;
        Transform t;
        t.scale = {1.5f, 0.25f, 1.0f};
        scene.place(m, scene.quad, t);
        return scene.draw(at);
    };
    // The wrap period, 3,600,000 ms, which a float still holds exactly.
    const float hour_ms = 3600.0f * 1000.0f;
    // Each case draws two bars at the same clock: one with a hit time from before the wrap, and
    // one with an equivalent time that needs no wrap handling.
    struct Case {
        const char* name;
        float at, last_hit_ms, same_as_last_hit_ms;
    };
    // In the first case the clock reads 100 ms and the hit is stamped 3,599,900. The plain
    // difference is -3,599,800 ms; adding an hour gives 200 ms, the same age as a hit at -100. In
    // the other two both bars are past their flash, so the ages need not agree: 700 ms against
    // 1100 ms in the second.
    const Case cases[] = {
        {"hit 100 ms before the wrap, 200 ms ago", 0.1f, hour_ms - 100.0f, -100.0f},
        {"hit 600 ms before the wrap, flash over", 0.1f, hour_ms - 600.0f, -1000.0f},
        {"hit ten minutes before the wrap", 10.0f, hour_ms - 600'000.0f, -1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto difference = engine::render::testing::diff(picture(c.last_hit_ms, c.at),
                                                              picture(c.same_as_last_hit_ms, c.at));
        // Exact equality is wanted: both pictures come from the same scene and clock, so any
        // difference comes from the hit time.
        EXPECT_EQ(difference.mean, 0.0);
    }
    // The flash itself shows: a bar hit 200 ms ago differs from one never hit.
    EXPECT_GT(engine::render::testing::diff(picture(-100.0f, 0.1f), picture(-1000.0f, 0.1f)).mean, 0.1);
}

// In a shadow, a dying copy takes as much light away as the living target did: the copy that
// replaces a target, glowing or dissolving from the frame of its death, looks like the target.
TEST(MaterialPictures, DyingCopiesInShadowLookLikeTheLivingTarget) {
    ASSERT_TRUE(engine::render::testing::Gpu::get().renderer) << engine::render::testing::Gpu::get().error;
    engine::render::StandardMaterial living = dying_blue();
    living.alpha_mode = engine::render::AlphaMode::Opaque;
    // A black kill colour, so the effects add no light of their own and the comparison is about
    // the shading of the base.
    const glm::vec4 no_colour{0.0f, 0.0f, 0.0f, 1.0f};
    enum class Shown { Target, Glow, Dissolve };
    auto picture = [&](Shown shown, bool sun) {
        Scene scene;
        scene.shade_from_above();
        // Has to come after shade_from_above, which writes to the sun entity.
        if (!sun) scene.world.despawn(scene.sun_entity);
        switch (shown) {
            case Shown::Target: {
                Material target;
                target.standard = living;
                auto handle = scene.world.resource_mut<Assets<Material>>().add(std::move(target));
                scene.world.spawn(engine::render::Mesh3d{scene.sphere}, engine::render::MeshMaterial3d{handle}, Transform{});
                break;
            }
            // The start time equals the drawn time, so the effect has age 0, as on the frame of
            // the death.
            case Shown::Glow: scene.place(GlowStandardMaterial{dying_blue(), {no_colour, now}}, scene.sphere, Transform{}); break;
            case Shown::Dissolve:
                scene.place(DissolveStandardMaterial{dying_blue(), {no_colour, now, 0.3f, 0.0f}}, scene.sphere, Transform{});
                break;
        }
        return scene.draw();
    };
    const engine::render::Image target = picture(Shown::Target, true);
    // The control: the same target without the sun, and so without the slab's shadow. If the two
    // looked alike, the comparisons below would pass without testing any shadow, so the test
    // stops.
    const auto darkened = engine::render::testing::diff(target, picture(Shown::Target, false));
    ASSERT_GT(darkened.mean, 2.0) << "the slab's shadow darkens the target";
    const auto glow = engine::render::testing::diff(target, picture(Shown::Glow, true));
    EXPECT_LT(glow.mean, 0.1);
    EXPECT_EQ(glow.over_threshold, 0.0);
    // A few pixels whose dissolve threshold is near 0 are already darker or gone.
    const auto dissolve = engine::render::testing::diff(target, picture(Shown::Dissolve, true));
    // The limit scales with the strength of the shadow: at the smallest darkening accepted above,
    // 2.0, the mean may differ by 0.2.
    EXPECT_LT(dissolve.mean, 0.1 * darkened.mean);
    EXPECT_LT(dissolve.over_threshold, 0.002);
}

// Counts program builds before and after the first death. The decoys drawn during loading must
// already have caused every build that the death material needs, for each despawn animation.
TEST(WarmUp, FirstKillAfterTheLoadingPhaseCompilesNoProgram) {
    ASSERT_TRUE(engine::render::testing::Gpu::get().renderer) << engine::render::testing::Gpu::get().error;
    // A new scene and renderer for each animation, so programs built for one cannot hide a missing
    // warm-up in the next.
    for (auto animation : {TargetDespawnAnimation::Holo, TargetDespawnAnimation::Glow, TargetDespawnAnimation::Explode}) {
        Scene scene;
        auto& world = scene.world;
        UserSettings settings;
        settings.visual.target_despawn_animation = animation;
        world.insert_resource(settings);
        auto& standard = world.resource_mut<Assets<Material>>();
        GlobalMaterials global;
        global.target = standard.add(Material{});
        Material hole, centre;
        // The bullet hole and the centre marker get blend modes of their own, so the global
        // materials are not all alike.
        hole.standard.alpha_mode = engine::render::AlphaMode::Multiply;
        centre.standard.alpha_mode = engine::render::AlphaMode::Add;
        global.bullet_hole = standard.add(hole);
        global.return_to_centre = standard.add(centre);
        world.insert_resource(global);
        world.insert_resource(quorvex::game::mesh::GlobalMeshes{scene.sphere, scene.sphere, scene.quad});

        // One renderer serves all the frames, unlike in Scene::draw, because the build count is
        // only meaningful within a single renderer.
        auto renderer = engine::render::WorldRenderer::create();
        ASSERT_TRUE(renderer);
        auto frame = [&] {
            scene.app.update();
            ASSERT_TRUE(renderer->render_to_image(world, 64, 36, now));
        };
        frame();
        // Loading ends: the lighting modules are replaced, which rebuilds the programs.
        auto& r = renderer->renderer();
        // The added newline changes the module's text but not its meaning, so the programs are
        // rebuilt while the picture stays the same.
        ASSERT_TRUE(r.set_shader_chunk("pbr_lighting", r.shader_chunk("pbr_lighting") + "\n"));

        ASSERT_TRUE(engine::run_system_cached(world, pipeline::load_decoys));
        // Draws the decoys, which is what makes the renderer build their programs.
        frame();
        // Entities are collected first and despawned afterwards, so the world does not change
        // while the query runs over it. The scene spawned no mesh of its own, so everything found
        // here is a decoy.
        std::vector<engine::Entity> decoys;
        for (auto [e, mesh] : world.query<engine::Entity, const engine::render::Mesh3d&>()) decoys.push_back(e);
        for (auto e : decoys) world.despawn(e);
        // Taken after the decoys are gone and before the death entity exists, so any later build
        // belongs to the kill.
        const auto warmed = r.program_builds();

        // The first kill: a death entity gets its material and shows it.
        engine::Entity death = world.spawn(engine::render::Mesh3d{scene.sphere}, Transform{});
        death::death_material_command(world, death);
        frame();
        frame();
        // Something must really have been drawn: an invisible death entity would also build no
        // program.
        EXPECT_GT(r.last_frame_stats().mesh_draw_calls, 0u) << static_cast<int>(animation);
        EXPECT_EQ(r.program_builds(), warmed) << static_cast<int>(animation);
    }
}
