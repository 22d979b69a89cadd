/*
 * Changes the user and video settings resources in a running app and checks that the two check
 * systems carry each change on to materials, camera, lights, players, target bars and the settings
 * files. The fixture builds the world but does not update it, so each test's first update is the
 * one that takes in the starting values. After that a test edits a resource, updates once and
 * reads the result from the world. File checks flush the writer first, since saving need not be
 * finished when the update returns.
 */
#include "game/config/updater/live.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/app/app.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/grid.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/bar.hpp"
#include "qv_config/user_config/settings_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvex::game::config::updater;
using engine::asset::Assets;
using engine::asset::Image;
using engine::render::Material;
using qv_config::color_format::Color;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The live settings with what they apply to: the shared materials with the grid image, a player
// camera, a player and a directional light, and a settings writer into a folder of the test's own.
class LiveSettings : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string; each test
        // gets its own new folder.
        std::string pattern = (fs::temp_directory_path() / "qvlive-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        // Shared with the app through SettingsSaver, so that a test can flush the same writer the
        // systems save through and read its file count.
        writer_ = std::make_shared<qv_config::user_config::SettingsWriter>(dir_, nullptr);
        app.insert_resource(SettingsSaver{writer_});
        app.init_resource<UserSettings>();
        app.init_resource<VideoSettings>();
        app.init_resource<qv_config::game_config::GameSettings>();
        app.init_resource<engine::render::DirectionalLightShadowMap>();
        app.init_resource<engine::render::ImageAnisotropy>();
        auto& materials = app.world().init_resource<Assets<Material>>();
        auto& images = app.world().init_resource<Assets<Image>>();
        quorvex::game::material::GlobalMaterials global;
        global.target = materials.add(Material{});
        global.alt_target = materials.add(Material{});
        Material grid;
        // The grid image starts from the default theme, the same one the fresh UserSettings holds,
        // so a later pixel difference comes from a theme change.
        grid.standard.base_color_texture = images.add(quorvex::game::material::grid::make_grid_image(UserSettings{}.visual.theme));
        global.grid = materials.add(std::move(grid));
        // Copied before the original is moved into the app, so the accessors below can still look
        // up the same materials.
        global_ = global;
        app.insert_resource(std::move(global));
        camera_ = app.world().spawn(engine::render::Camera3d{}, engine::render::Bloom{}, quorvex::game::camera::PlayerCamera{});
        player_ = app.world().spawn(quorvex::game::player::Player{});
        light_ = app.world().spawn(engine::render::DirectionalLight{});
        app.add_systems(engine::Update, check_user_settings, check_video_settings);
    }
    void TearDown() override {
        writer_.reset();
        // With the error code, a folder that cannot be removed does not throw and fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Follows the grid material's handle to its texture and then to the image's bytes. Nothing is
    // checked on the way, so both assets must still exist. The result refers to live data; a test
    // that compares before and after has to copy it.
    const std::vector<std::uint8_t>& grid_pixels() {
        const auto& grid = *app.world().resource<Assets<Material>>().get(global_.grid);
        return *app.world().resource<Assets<Image>>().get(grid.standard.base_color_texture)->data;
    }
    const Material& target() { return *app.world().resource<Assets<Material>>().get(global_.target); }

    engine::App app;
    fs::path dir_;
    std::shared_ptr<qv_config::user_config::SettingsWriter> writer_;
    quorvex::game::material::GlobalMaterials global_;
    engine::Entity camera_, player_, light_;
};

TEST_F(LiveSettings, NothingAtStartThenEveryChangeIsSavedOnceAndApplied) {
    app.update();
    app.update();
    // Without the flush a save still on its way could be missed and the zero count would prove
    // nothing.
    writer_->flush();
    EXPECT_EQ(writer_->files_written(), 0u) << "the settings read at start are not saved";

    // Plain auto makes a copy here, which keeps the old pixels when the image is redrawn.
    const auto grid_before = grid_pixels();
    // Two writers in one frame: one save, one application.
    app.world().resource_mut<UserSettings>().visual.theme.wall_color = Color::srgb(1.0f, 0.0f, 0.0f);
    app.world().resource_mut<UserSettings>().visual.target_roughness = 0.8f;
    app.update();
    writer_->flush();
    EXPECT_EQ(writer_->files_written(), 1u);
    // The file holds the colour as eight hex digits with alpha last: red 1.0, green 0, blue 0 and
    // full alpha give #FF0000FF.
    EXPECT_NE(read_file(dir_ / "config.json").find(R"("wall_color":"#FF0000FF")"), std::string::npos);
    EXPECT_FLOAT_EQ(target().standard.perceptual_roughness, 0.8f);
    // The default drill is a box room, whose walls use the grid material: they show the new theme.
    EXPECT_NE(grid_pixels(), grid_before);

    // Roughness alone leaves the grid image as it is.
    const auto grid_after = grid_pixels();
    app.world().resource_mut<UserSettings>().visual.target_roughness = 0.2f;
    app.update();
    EXPECT_EQ(grid_pixels(), grid_after);
    EXPECT_FLOAT_EQ(target().standard.perceptual_roughness, 0.2f);
    writer_->flush();
    // The count goes from 1 to 2, so the roughness change was saved once and the updates in
    // between added nothing.
    EXPECT_EQ(writer_->files_written(), 2u);
}

TEST_F(LiveSettings, VideoChangesReachCameraLightsAndSamplers) {
    app.update();
    auto& video = app.world().resource_mut<VideoSettings>();
    // Five fields change in one frame and must reach three places: the camera entity, the light
    // entity and the global shadow map and anisotropy resources. No anti-aliasing is expected as
    // one sample per pixel, and shadow level 2 as a map of 4096.
    video.anti_aliasing = qv_config::user_config::video::AntiAliasing::None;
    video.bloom = false;
    video.render_scale = 0.75f;
    video.shadows = 2;
    video.anisotropic_filtering = 4;
    app.update();
    const auto* camera = app.world().get<engine::render::Camera3d>(camera_);
    EXPECT_EQ(camera->msaa_samples, 1u);
    EXPECT_FLOAT_EQ(camera->render_scale, 0.75f);
    // Bloom is switched by taking the component off the camera, not by a flag inside it; the
    // second half checks that it is put back.
    EXPECT_FALSE(app.world().has<engine::render::Bloom>(camera_));
    EXPECT_EQ(app.world().resource<engine::render::DirectionalLightShadowMap>().size, 4096u);
    EXPECT_TRUE(app.world().get<engine::render::DirectionalLight>(light_)->shadows_enabled);
    EXPECT_EQ(app.world().resource<engine::render::ImageAnisotropy>().value, 4);

    auto& again = app.world().resource_mut<VideoSettings>();
    // Level 0 turns the light's shadows off and still sets a map size, 1024, so the 4096 from
    // before does not stay behind.
    again.shadows = 0;
    again.bloom = true;
    again.anti_aliasing = qv_config::user_config::video::AntiAliasing::Msaa2x;
    app.update();
    EXPECT_FALSE(app.world().get<engine::render::DirectionalLight>(light_)->shadows_enabled);
    EXPECT_EQ(app.world().resource<engine::render::DirectionalLightShadowMap>().size, 1024u);
    EXPECT_TRUE(app.world().has<engine::render::Bloom>(camera_));
    EXPECT_EQ(app.world().get<engine::render::Camera3d>(camera_)->msaa_samples, 2u);
    writer_->flush();
    EXPECT_TRUE(fs::exists(dir_ / "video.json"));
}

TEST_F(LiveSettings, AFieldOfViewChangeReachesThePlayers) {
    app.update();
    app.world().resource_mut<UserSettings>().fov = 90.0f;
    app.update();
    // The stored field of view is not used as it is: the player gets the value converted with the
    // game settings, so the test works out its expectation with the same function.
    const float expected = qv_config::game_config::convert_fov(
        app.world().resource<qv_config::game_config::GameSettings>(), app.world().resource<UserSettings>());
    EXPECT_FLOAT_EQ(app.world().get<quorvex::game::player::Player>(player_)->base_fov, expected);
    // Guards the test itself: if 90 converted to the same value as the default settings, the check
    // above could pass without any change reaching the player.
    EXPECT_NE(expected, qv_config::game_config::convert_fov(qv_config::game_config::GameSettings{}, UserSettings{}));
}

// Without a player camera (the site view, before any drill) the rest of a video change still applies.
TEST_F(LiveSettings, AVideoChangeWithoutACameraStillSetsTheSamplers) {
    // Removed before the first update, so the systems see no player camera at any point in this
    // test.
    app.world().despawn(camera_);
    app.update();
    app.world().resource_mut<VideoSettings>().anisotropic_filtering = 2;
    app.update();
    EXPECT_EQ(app.world().resource<engine::render::ImageAnisotropy>().value, 2);
}

// The targets' bars of a running drill follow the bar settings at once.
TEST_F(LiveSettings, BarSettingsReachTheTargetsOfARunningDrill) {
    using quorvex::game::target::Target;
    using quorvex::game::target::bar::StatusBar;
    // Puts the app into the Play phase by hand, which stands for the running drill, without the
    // drill's own set-up.
    app.insert_resource(engine::State<quorvex::game::state::GamePhase>{quorvex::game::state::GamePhase::Play});
    app.init_resource<quorvex::game::target::bar::HealthMaterials>();
    app.init_resource<quorvex::game::assets::ImageAssets>();
    app.init_resource<quorvex::game::mesh::GlobalMeshes>();
    Target target;
    // The target has both health and a lifetime, so either kind of bar has something to show.
    target.max_health = 100.0;
    target.health = 100.0;
    target.lifetime = engine::Timer::from_seconds(5.0, engine::TimerMode::Once);
    const engine::Entity entity = app.world().spawn(std::move(target), engine::Transform{});
    app.update();

    // Summary of the bars in the world: how many of each kind, and the width of the last one
    // visited. With no bars it equals a default Seen.
    struct Seen {
        int lifetime = 0, health = 0;
        float width = 0.0f;
        bool operator==(const Seen&) const = default;
    };
    const auto bars = [&] {
        Seen seen;
        for (auto [bar, parent] : app.world().query<const StatusBar&, const engine::Parent&>()) {
            EXPECT_EQ(parent.entity, entity);
            // The conditional picks which counter to raise: a lifetime bar adds to lifetime, any
            // other bar to health.
            ++(bar.lifetime ? seen.lifetime : seen.health);
            seen.width = bar.size.x;
        }
        return seen;
    };
    EXPECT_EQ(bars(), Seen{}) << "the drill's own set-up makes the first bars";

    struct Case {
        bool health, lifetime;
        float size;
        Seen seen;
    };
    // The rows run one after another on the same target, so each starts from the bars the row
    // before left: both appear, health goes, health replaces lifetime at a new size, then both go.
    // The expected width is 0.6 times the size setting, so 2.0 gives 1.2 and 1.0 gives 0.6.
    for (const Case& c : std::vector<Case>{{true, true, 2.0f, {1, 1, 1.2f}},
                                           {false, true, 2.0f, {1, 0, 1.2f}},
                                           {true, false, 1.0f, {0, 1, 0.6f}},
                                           {false, false, 1.0f, {}}}) {
        auto& hud = app.world().resource_mut<UserSettings>().hud;
        hud.show_target_health_bar = c.health;
        hud.show_target_lifetime_bar = c.lifetime;
        hud.status_bar_size = c.size;
        app.update();
        const Seen seen = bars();
        // Compared field by field instead of with operator==, because the width is a computed
        // float and needs a tolerance.
        EXPECT_EQ(seen.lifetime, c.seen.lifetime) << c.health << c.lifetime;
        EXPECT_EQ(seen.health, c.seen.health) << c.health << c.lifetime;
        EXPECT_FLOAT_EQ(seen.width, c.seen.width) << c.health << c.lifetime;
    }
}

} // namespace
