/*
 * Checks the assets built into the program, first as a plain file table and then through a real
 * AssetServer. The second test loads every listed file that is not a settings file, waits for the
 * server to become idle, applies the results to the collections and only then reads load states
 * and contents. A few assets are examined more closely because the game depends on their format or
 * names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <tiny_gltf.h>

#include "assets/builtin_assets.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/asset/server.hpp"

using namespace engine::asset;

TEST(BuiltinAssets, EveryFileIsEmbeddedWithItsSettingsFile)
{
    std::size_t assets = 0;
    for (const auto& file : quorvex::builtin_assets::files()) {
        if (file.path.ends_with(".meta"))
            continue;
        ++assets;
        EXPECT_TRUE(quorvex::builtin_assets::find(std::string(file.path) + ".meta")) << file.path;
        EXPECT_GT(file.size, 0u) << file.path;
    }
    // The count leaves out the .meta files. It is exact, so adding or removing an embedded asset
    // means changing it here.
    EXPECT_EQ(assets, 58u);
}

TEST(BuiltinAssets, EveryFileLoadsFromTheEmbeddedSource)
{
    AssetSourceBuilders sources;
    sources.set_default(embedded_asset_source(quorvex::builtin_assets::registry()));
    AssetServer server(sources);
    register_default_loaders(server);
    Assets<Image> images;
    Assets<AudioSource> audio;
    Assets<Font> fonts;
    Assets<Shader> shaders;
    Assets<Gltf> gltfs;
    server.register_asset(images);
    server.register_asset(audio);
    server.register_asset(fonts);
    server.register_asset(shaders);
    server.register_asset(gltfs);

    // One untyped list holds handles of all five asset types, so a single loop can check their
    // load states at the end.
    std::vector<UntypedHandle> handles;
    for (const auto& file : quorvex::builtin_assets::files()) {
        const std::string path(file.path);
        if (path.ends_with(".meta"))
            continue;
        // The top directory picks the asset type. A path outside these four directories is loaded
        // as a Gltf, so a new directory of another type needs its own branch.
        if (path.starts_with("images/"))
            handles.push_back(server.load<Image>(path).untyped());
        else if (path.starts_with("audio/"))
            handles.push_back(server.load<AudioSource>(path).untyped());
        else if (path.starts_with("fonts/"))
            handles.push_back(server.load<Font>(path).untyped());
        else if (path.starts_with("shaders/"))
            handles.push_back(server.load<Shader>(path).untyped());
        else
            handles.push_back(server.load<Gltf>(path).untyped());
    }
    // Loading goes on in the background. The deadline keeps a stuck load from hanging the test; it
    // then shows up as an asset that is not loaded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_idle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.apply_loaded(images);
    server.apply_loaded(audio);
    server.apply_loaded(fonts);
    server.apply_loaded(shaders);
    server.apply_loaded(gltfs);
    for (const auto& h : handles)
        EXPECT_TRUE(server.load_state(h.id()).is_loaded()) << h.path()->to_string() << ": " << server.load_state(h.id()).error();

    // Loading the same path again leads to the asset applied above, which is why no second wait is
    // needed before reading it.
    const Image& logo = *images.get(*server.load<Image>("images/logo.png").untyped().typed<Image>());
    EXPECT_EQ(logo.format, TextureFormat::Rgba8UnormSrgb);
    const Image& sky = *images.get(server.load<Image>("images/skybox_specular.ktx2"));
    EXPECT_EQ(sky.view_dimension, TextureViewDimension::Cube);
    EXPECT_EQ(sky.format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_GT(sky.mip_level_count, 1u);

    const Gltf& arms = *gltfs.get(server.load<Gltf>("meshes/arms.glb"));
    EXPECT_EQ(arms.scene_names.size(), 1u);
    // The game plays clip 1 as the sight zoom and clip 2 as the reload, and fits the nodes and
    // primitives it finds by these names.
    EXPECT_EQ(arms.animation_names, (std::vector<std::string>{"idle", "zoom", "reload"}));
    std::vector<std::string> nodes;
    for (const auto& node : arms.document->nodes) nodes.push_back(node.name);
    EXPECT_EQ(nodes, (std::vector<std::string>{"Armature", "Gun", "muzzle"}));
    // This must stop the test on failure, since the next lines index the first mesh.
    ASSERT_EQ(arms.document->meshes.size(), 1u);
    EXPECT_EQ(arms.document->meshes[0].name, "Mesh_0");
    EXPECT_EQ(arms.document->meshes[0].primitives.size(), 2u);
}
