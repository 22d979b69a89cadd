/*
 * Runs the asset server against a small folder of real files and checks what each load ends in,
 * then tests the KTX2 decoder on files built in memory. A load hands back a handle at once; the
 * result reaches the asset stores when the test calls apply_loaded for each of them. The fixture
 * wraps that in settle(), which keeps applying until the server is idle, so checks of a finished
 * load come after it. The KTX2 tests need neither the folder nor the server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <stb_image_write.h>

#include "engine/asset/loaders.hpp"
#include "engine/asset/server.hpp"

using namespace engine::asset;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is closed and complete when this returns. The text is
// written by its length, zero bytes included.
void write(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every byte of every pixel, alpha too, is `value`, so a test can check any one of them. The
// callback appends, which holds the file together however many pieces it arrives in.
std::string png_bytes(int w, int h, std::uint8_t value)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, value);
    std::string out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

// `settings` is pasted in as raw JSON and must be a complete value. The three closing braces end
// Load, asset and the document.
std::string meta(std::string_view loader, std::string_view settings = "{}")
{
    return R"({"meta_format_version": "1.0", "asset": {"Load": {"loader": ")" + std::string(loader) +
           R"(", "settings": )" + std::string(settings) + "}}}";
}

// The only scene is reached as Scene0, by its index, though its name is Main; Scene1 is therefore
// a label that does not exist.
constexpr const char* tiny_gltf_doc =
    R"({"asset": {"version": "2.0"}, "scenes": [{"name": "Main", "nodes": [0]}], "nodes": [{"name": "Armature"}]})";

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders.
        root = fs::temp_directory_path() / ("qv_asset_server_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left files behind under the same name.
        fs::remove_all(root);
        write(root / "images/a.png", png_bytes(4, 2, 200));
        write(root / "images/a.png.meta", meta("image", R"({"format": "png", "is_srgb": false})"));
        write(root / "images/plain.png", png_bytes(2, 2, 10));
        write(root / "images/broken.png", "not a png");
        write(root / "meshes/m.gltf", tiny_gltf_doc);
        // The depth is in a node's extras, so the file is valid JSON and is refused for its
        // nesting alone.
        write(root / "meshes/deep.gltf", R"({"asset": {"version": "2.0"}, "nodes": [{"extras": )" + std::string(20000, '[') +
                                             std::string(20000, ']') + "}]}");
        // The length is given because the text starts with a zero byte; without it the string
        // would be empty. The two font files differ in their settings: one asks for the image
        // loader, the other for the font loader.
        write(root / "remote/f.ttf", std::string("\0\1\0\0", 4) + std::string(20, '\0'));
        write(root / "remote/f.ttf.meta", meta("image"));
        write(root / "remote/g.ttf", std::string("\0\1\0\0", 4) + std::string(20, '\0'));
        write(root / "remote/g.ttf.meta", meta("font"));
        write(root / "bad_meta.png", png_bytes(1, 1, 0));
        write(root / "bad_meta.png.meta", R"({"meta_format_version": "0.9"})");

        AssetSourceBuilders sources;
        sources.set_default(file_asset_source(root.string()));
        // Same folder as the default source, so the flag is the one difference between the two and
        // any change in outcome comes from it.
        AssetSourceBuilder untrusted = file_asset_source(root.string());
        untrusted.meta_may_choose_loader = false;
        sources.insert("untrusted", untrusted);
        server = std::make_unique<AssetServer>(sources);
        register_default_loaders(*server);
        // Each store registered here also needs its line in apply(), or its loads would not arrive
        // in it.
        server->register_asset(images);
        server->register_asset(fonts);
        server->register_asset(scenes);
        server->register_asset(gltfs);
    }
    void TearDown() override
    {
        // The server goes before the folder it reads from is deleted.
        server.reset();
        fs::remove_all(root);
    }

    // Waits for the background work at most five seconds. Running out of time is not reported
    // here: the caller's own checks then fail on a state that is still loading.
    void settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server->is_idle() && std::chrono::steady_clock::now() < deadline) {
            apply();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Work may finish between the last apply in the loop and the check that ends it; this pass
        // collects it.
        apply();
    }
    void apply()
    {
        server->apply_loaded(images);
        server->apply_loaded(fonts);
        server->apply_loaded(scenes);
        server->apply_loaded(gltfs);
    }

    fs::path root;
    Assets<Image> images;
    Assets<Font> fonts;
    Assets<GltfScene> scenes;
    Assets<Gltf> gltfs;
    std::unique_ptr<AssetServer> server;
};

} // namespace

TEST_F(ServerTest, LoadsWithAndWithoutSettingsFile)
{
    Handle<Image> a = server->load<Image>("images/a.png");
    Handle<Image> plain = server->load<Image>("images/plain.png");
    EXPECT_TRUE(a.is_strong());
    // Nothing has been applied yet, so the state is expected to be Loading however quickly the
    // file was read.
    EXPECT_EQ(server->load_state(a).kind(), LoadState::Kind::Loading);
    settle();
    ASSERT_TRUE(server->load_state(a).is_loaded()) << server->load_state(a).error();
    ASSERT_TRUE(server->load_state(plain).is_loaded()) << server->load_state(plain).error();
    const Image* img = images.get(a);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 4u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->format, TextureFormat::Rgba8Unorm) << "settings file turned sRGB off";
    EXPECT_EQ((*img->data)[0], 200);
    // Without a settings file the same kind of PNG comes out as sRGB, which shows that the format
    // above was the settings' doing.
    EXPECT_EQ(images.get(plain)->format, TextureFormat::Rgba8UnormSrgb);
}

TEST_F(ServerTest, FailuresCarryTheirReason)
{
    struct Case {
        std::string path;
        std::string reason;
    };
    // A path, and what a reason quotes of it, may be as long as its sender likes: the log shows
    // the start of each and its length.
    const auto cut = [](const std::string& text) { return text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)"; };
    // For this path of 7 + 3000 + 5 bytes, `cut` gives the first 200 and then "... (3012 bytes)".
    // It is built from many short folders because file systems commonly limit a single name to 255
    // bytes, and one long name could fail for that reason instead of not being found.
    std::string long_path = "images/";
    for (int i = 0; i < 1500; ++i)
        long_path += "m/";
    long_path += "x.png";
    const std::string long_source(3000, 's');
    const std::string long_label(3000, 'L');
    const std::string long_text(3000, 'p');
    // In the last case the reason quotes the path with its '#', 3001 bytes, while the label case
    // counts the 3000 of the label alone.
    const Case cases[] = {
        {"images/missing.png", "Path not found: images/missing.png"},
        {"images/broken.png", "the data is not png data"},
        {"bad_meta.png", "format version \"0.9\""},
        {"nowhere://x.png", "unknown asset source 'nowhere'"},
        {"images/a.xyz", "no asset loader for the extension 'xyz'"},
        {"../outside.png", "path leaves the asset folder"},
        {"meshes/m.gltf#Scene1", "no sub-asset 'Scene1'"},
        {"meshes/deep.gltf#Scene0", "invalid glTF: values are nested deeper than 128 levels"},
        {"", "empty path"},
        {long_path, "Path not found: " + cut(long_path)},
        {long_source + "://x.png", "unknown asset source '" + cut(long_source) + "'"},
        {"meshes/m.gltf#" + long_label, "no sub-asset '" + cut(long_label) + "'"},
        {long_text + "#", "asset path '" + cut(long_text + "#") + "' has an empty label"},
    };
    // Handles are typed, so there is a list for each type. A '#' in the path decides which one,
    // here and again in the checking loop.
    std::vector<Handle<Image>> image_handles;
    std::vector<Handle<GltfScene>> scene_handles;
    for (const auto& c : cases) {
        if (c.path.find('#') != std::string::npos)
            scene_handles.push_back(server->load<GltfScene>(c.path));
        else
            image_handles.push_back(server->load<Image>(c.path));
    }
    settle();
    // A failed ASSERT leaves only this lambda, so the remaining cases are still checked.
    auto check = [&](const auto& handle, const Case& c) {
        LoadState state = server->load_state(handle);
        ASSERT_TRUE(state.is_failed()) << c.path;
        const std::string shown = c.path.size() > 200 ? cut(c.path) : c.path;
        EXPECT_NE(state.error().find("Failed to load asset '" + shown + "': "), std::string::npos) << state.error();
        EXPECT_NE(state.error().find(c.reason), std::string::npos) << state.error();
        // A message may quote long text twice: for the long path that is two cuts of 216 bytes and
        // 41 bytes of fixed words, 473 in all.
        EXPECT_LT(state.error().size(), 1000u) << state.error();
    };
    // Each list has its own index, and both passes go through the cases in the same order, so
    // every handle meets the case it was loaded for.
    std::size_t i = 0, s = 0;
    for (const auto& c : cases) {
        if (c.path.find('#') != std::string::npos)
            check(scene_handles[s++], c);
        else
            check(image_handles[i++], c);
    }
    EXPECT_TRUE(images.empty());
}

TEST_F(ServerTest, LabelledSubAssetsAndTypeChecks)
{
    Handle<GltfScene> scene = server->load<GltfScene>("meshes/m.gltf#Scene0");
    Handle<Gltf> doc = server->load<Gltf>("meshes/m.gltf");
    // The extension leads to the image loader, whatever type the caller asks for. The mismatch
    // shows up as a failed load and not as a handle to the wrong kind of asset.
    Handle<Font> wrong_type = server->load<Font>("images/plain.png");
    settle();
    ASSERT_TRUE(server->load_state(scene).is_loaded()) << server->load_state(scene).error();
    EXPECT_EQ(scenes.get(scene)->name, "Main");
    ASSERT_TRUE(server->load_state(doc).is_loaded());
    EXPECT_EQ(gltfs.get(doc)->scene_names, std::vector<std::string>{"Main"});
    EXPECT_NE(server->load_state(wrong_type).error().find("it holds a Image, not a Font"), std::string::npos)
        << server->load_state(wrong_type).error();
}

TEST_F(ServerTest, UntrustedSourceMayNotSwitchLoader)
{
    Handle<Image> switched = server->load<Image>("untrusted://remote/f.ttf");
    // This settings file names a loader too, the font one, and still loads: the source refuses a
    // switch, not settings files as such.
    Handle<Font> kept = server->load<Font>("untrusted://remote/g.ttf");
    settle();
    EXPECT_NE(server->load_state(switched).error().find("settings file asks for loader 'image'"), std::string::npos)
        << server->load_state(switched).error();
    EXPECT_TRUE(server->load_state(kept).is_loaded()) << server->load_state(kept).error();
}

TEST_F(ServerTest, SamePathSharesHandleAndDroppedAssetsAreFreed)
{
    std::optional<Handle<Image>> first = server->load<Image>("images/a.png");
    Handle<Image> second = server->load<Image>("images/a.png");
    EXPECT_EQ(*first, second);
    settle();
    // The id is kept to look the asset up later; unlike a handle it does not keep the asset alive.
    const AssetId<Image> id = second.id();
    EXPECT_TRUE(images.contains(id));
    // Both handles have to go before the asset is freed, and the freeing is expected after the
    // next apply, not at the moment of the drop.
    first.reset();
    second = Handle<Image>();
    apply();
    EXPECT_FALSE(images.contains(id));
    EXPECT_EQ(server->load_state(UntypedAssetId::of(id)).kind(), LoadState::Kind::NotLoaded);

    Handle<Image> again = server->load<Image>("images/a.png");
    // Were the id used again, an old copy of it would suddenly mean the new asset.
    EXPECT_NE(again.id(), id) << "a freed asset is loaded anew";
    settle();
    EXPECT_TRUE(server->load_state(again).is_loaded());
}

TEST_F(ServerTest, HandleDroppedWhileLoadingLeavesNothingBehind)
{
    // The returned handle is a temporary that dies at the end of the statement, usually with the
    // load still under way. Repeating it lets the drop fall at different moments of the work.
    for (int i = 0; i < 20; ++i)
        server->load<Image>("images/a.png");
    settle();
    EXPECT_TRUE(images.empty());
}

namespace {

// Builds a KTX2 cube map: 80 bytes of identifier and header, 24 bytes of index for each level,
// then the pixels, largest level first. Numbers are copied as they lie in memory, so the host has
// to be little-endian.
std::string ktx2_cube(std::uint32_t size, std::uint32_t levels, std::uint32_t vk_format)
{
    std::string out("\xABKTX 20\xBB\r\n\x1A\n", 12);
    auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto put64 = [&](std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
    for (std::uint32_t v : {vk_format, 1u, size, size, 0u, 0u, 6u, levels, 0u})
        put32(v);
    for (std::uint32_t v : {0u, 0u, 0u, 0u})
        put32(v);
    put64(0);
    put64(0);
    // Offsets count from the start of the file. With three levels the pixels begin at 80 + 72 =
    // 152.
    std::uint64_t offset = 80 + 24 * levels;
    std::string data;
    for (std::uint32_t l = 0; l < levels; ++l) {
        std::uint64_t s = std::max(size >> l, 1u);
        // Four bytes a pixel and six faces: a size of 4 gives 384, 96 and 24 bytes for its three
        // levels, at 152, 536 and 632.
        std::uint64_t len = s * s * 4 * 6;
        put64(offset + data.size());
        put64(len);
        put64(len);
        data.append(len, char('A' + l));
    }
    return out + data;
}

// The span only points into the string, which has to outlive it.
std::span<const std::uint8_t> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

TEST(Ktx2, DecodesUncompressedCubeMapWithMips)
{
    const std::string file = ktx2_cube(4, 3, 37);
    auto image = decode_ktx2(as_bytes(file), true);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->depth_or_array_layers, 6u);
    EXPECT_EQ(image->view_dimension, TextureViewDimension::Cube);
    EXPECT_EQ(image->mip_level_count, 3u);
    EXPECT_EQ(image->format, TextureFormat::Rgba8UnormSrgb);
    // 21 pixels a face over the three levels, 504 bytes in all. The first byte from level 0 and
    // the last from level 2 show that the order was kept.
    ASSERT_EQ(image->data->size(), std::size_t((16 + 4 + 1) * 4 * 6));
    EXPECT_EQ((*image->data)[0], 'A');
    EXPECT_EQ(image->data->back(), 'C');
}

TEST(Ktx2, RejectsBrokenFiles)
{
    std::string truncated = ktx2_cube(4, 1, 37);
    // The index still promises 384 bytes from 104 to 488, but the file now ends at 487.
    truncated.resize(truncated.size() - 1);
    std::string supercompressed = ktx2_cube(4, 1, 37);
    // Byte 44 starts the ninth header number, the supercompression scheme: 12 bytes of identifier
    // and eight numbers of four bytes come before it.
    supercompressed[44] = 2;
    const std::pair<std::string, std::string> cases[] = {
        {"garbage", "not a KTX2 file"},
        {ktx2_cube(4, 1, 131), "KTX2 format 131 is not supported"},
        {truncated, "outside the file"},
        {supercompressed, "supercompression scheme 2"},
    };
    for (const auto& [bytes, reason] : cases) {
        auto image = decode_ktx2(as_bytes(bytes), true);
        ASSERT_FALSE(image) << reason;
        EXPECT_NE(image.error().find(reason), std::string::npos) << image.error();
    }
}
