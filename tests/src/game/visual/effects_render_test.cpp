// Bullet holes on a wall, sparks and smoke of a hit, the blue sparks of an explosion and a
// projectile dot, at fixed ages, compared with a picture that was looked at.

#include <gtest/gtest.h>

#include "assets/builtin_assets.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/render/components.hpp"
#include "engine/render/world_renderer.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/visual/decal/decal.hpp"
#include "quorvex/game/visual/particles/particles.hpp"
#include "tests/engine/render/render_fixture.hpp"

using namespace quorvex::game;
using engine::Transform;
using engine::asset::Assets;
using engine::render::Material;

namespace {

// Looks up the embedded file, decodes it as an sRGB PNG and stores it in Assets<Image>, which has
// to be in the world already.
engine::asset::Handle<engine::asset::Image> builtin_image(engine::World& world, const char* path) {
    auto bytes = quorvex::builtin_assets::find(path);
    EXPECT_TRUE(bytes) << path;
    auto image = engine::asset::decode_image(*bytes, R"({"format": "png", "is_srgb": true})", "png");
    EXPECT_TRUE(image) << path;
    return world.resource_mut<Assets<engine::asset::Image>>().add(std::move(*image));
}

} // namespace

TEST(EffectPictures, DecalsAndParticlesOnAWall) {
    // Drawing needs a working renderer. Without one the test stops here and reports why, before
    // any of the scene is built.
    ASSERT_TRUE(engine::render::testing::Gpu::get().renderer) << engine::render::testing::Gpu::get().error;
    engine::World world;
    world.init_resource<Assets<engine::asset::Image>>();
    auto& meshes = world.init_resource<Assets<engine::render::Mesh>>();
    auto& materials = world.init_resource<Assets<Material>>();
    auto& effects = world.init_resource<Assets<engine::render::ParticleEffect>>();

    engine::render::Camera3d camera;
    camera.msaa_samples = 1;
    // The camera stands 3 units in front of the origin and looks along -Z, so the wall and the
    // holes, whose normal is +Z, face it.
    world.spawn(camera, Transform::from_xyz(0.0f, 0.0f, 3.0f).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0)));
    engine::render::DirectionalLight sun;
    sun.illuminance = 2000.0f;
    world.spawn(sun, Transform{}.looking_at(glm::vec3(0.2f, -0.3f, -1.0f), glm::vec3(0, 1, 0)));

    // The order is sphere, cuboid, quad. The wall below and the bullet holes share the one-unit
    // quad.
    mesh::GlobalMeshes shared{meshes.add(engine::render::sphere()), meshes.add(engine::render::cuboid()),
                              meshes.add(engine::render::quad(glm::vec2(1.0f)))};
    Material wall;
    wall.standard.base_color = {0.3f, 0.3f, 0.33f, 1.0f};
    wall.standard.perceptual_roughness = 0.9f;
    Material hole;
    hole.standard.base_color_texture = builtin_image(world, "images/hole_decal.png");
    // Multiply blending darkens the wall by the texture, so the wall's own colour shows through
    // where the picture is white.
    hole.standard.alpha_mode = engine::render::AlphaMode::Multiply;
    material::GlobalMaterials global;
    global.bullet_hole = materials.add(std::move(hole));
    // The hit points lie on z = 0 and decals are raised 0.01 along the normal, so with the wall at
    // -0.01 the two are 0.02 apart and do not fight for depth. The scale of 3 makes the wall reach
    // from -1.5 to 1.5, which takes in every hole.
    Transform wall_at = Transform::from_xyz(0.0f, 0.0f, -0.01f);
    wall_at.scale = glm::vec3(3.0f);
    world.spawn(engine::render::Mesh3d{shared.quad}, engine::render::MeshMaterial3d{materials.add(std::move(wall))},
                wall_at);

    // Holes on the wall, each turned by its own roll.
    engine::CommandQueue queue;
    {
        engine::Commands commands(world, queue);
        int i = 0;
        // The rolls are fixed at 0, 0.17, 0.34, 0.51 and 0.68 of a turn, so the picture comes out
        // the same on each run.
        for (glm::vec2 at : {glm::vec2(-1.2f, 0.6f), glm::vec2(-0.9f, 0.7f), glm::vec2(-1.0f, 0.35f),
                             glm::vec2(1.1f, -0.6f), glm::vec2(0.2f, 0.7f)})
            visual::decal::spawn_bullet_hole(commands, shared, global, glm::vec3(at, 0.0f), {0, 0, 1}, 0.17f * i++);
    }
    // The spawns were only recorded in the queue. Without this call the picture would have no
    // holes.
    queue.apply(world);

    // A hit's sparks and smoke and the blue sparks of an explosion, 50 ms into each burst.
    auto smoke_image = builtin_image(world, "images/smoke.png");
    // Adds the effect as a new asset and spawns an emitter for it at the given place. Each one
    // starts with the wall's normal, +Z, and callers change the properties or add a texture
    // afterwards.
    auto emitter = [&](engine::render::ParticleEffect effect, glm::vec3 at) {
        engine::render::EffectProperties props;
        props.set("normal", {0.0f, 0.0f, 1.0f});
        return world.spawn(engine::render::ParticleEffect3d{effects.add(std::move(effect))},
                           Transform::from_translation(at), props);
    };
    emitter(visual::particles::build_spark_effect(), {-0.6f, -0.2f, 0.0f});
    auto smoke = emitter(visual::particles::build_smoke_effect(), {-0.6f, -0.2f, 0.0f});
    world.insert(smoke, engine::render::EffectMaterial{smoke_image});
    auto blue = emitter(visual::particles::build_blue_spark_effect(), {0.6f, 0.2f, 0.5f});
    // This burst is in mid-air rather than on a surface, so the wall normal set by the helper is
    // replaced with zero.
    world.get_mut<engine::render::EffectProperties>(blue)->set("normal", glm::vec3(0.0f));
    // A projectile dot, as old, where its head is.
    auto dot = emitter(visual::particles::build_projectile_effect(), {0.0f, -0.6f, 0.5f});
    world.insert(dot, engine::render::EffectMaterial{builtin_image(world, "images/particle1.png")});
    // head_pos is the same point as the emitter's translation.
    world.get_mut<engine::render::EffectProperties>(dot)->set("head_pos", {0.0f, -0.6f, 0.5f});
    // No app schedule runs here, so global transforms and visibility have to be worked out by
    // hand. It comes after the last spawn, so that every entity is covered, and before the
    // particles are simulated.
    engine::propagate_transforms(world);
    engine::propagate_visibility(world);
    // The zero-length step adds no age. The five steps of 0.01 s after it bring the bursts to 50
    // ms, and fixed steps keep the particles the same from run to run.
    engine::render::simulate_particles(world, 0.0f);
    for (int i = 0; i < 5; ++i) engine::render::simulate_particles(world, 0.01f);

    auto renderer = engine::render::WorldRenderer::create();
    ASSERT_TRUE(renderer);
    auto image = renderer->render_to_image(world, engine::render::testing::shot_width,
                                           engine::render::testing::shot_height, 10.0f);
    ASSERT_TRUE(image) << image.error().message;
    engine::render::testing::expect_matches_reference(*image, "effects_on_wall", "tests/src/game/visual");
}
