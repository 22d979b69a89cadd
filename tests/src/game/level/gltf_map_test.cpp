// glTF maps: the fixture maps of tools/make_map_fixture.py served by a local web service and
// loaded through the real asset server and HTTP source, their named nodes applied to the drill,
// their collision against shots, and every way a map can fail to load ending on the error screen.

#include "qv_test/test_server.hpp"
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/asset/plugin.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/log/backend.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "http_asset_source/http_asset_source.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/drill/play.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/level/gltf.hpp"
#include "quorvex/game/level/level.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/holo.hpp"
#include "quorvex/game/target/gltf_load.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/util/remote_path.hpp"
#include "quorvex/game/util/rng.hpp"

namespace {

using namespace engine;
using namespace quorvex::game;
using qv_config::game_config::GameSettings;
using qv_config::game_config::level::CuboidVolume;
using qv_config::game_config::level::GltfMap;
using qv_config::game_config::level::PointVolume;
using qv_config::game_config::level::Volume;
using qv_config::game_config::target::GltfModel;
using qv_config::game_config::target::VolumeRef;
using state::AppState;
using state::GamePhase;
using ui::error_report::ErrorKind;
namespace ep = engine::physics;

// Reads the whole file as bytes; binary mode keeps a glb from being altered on platforms that
// translate line ends. A file that does not open gives an empty string and no error here, so the
// failure shows only when the map is loaded.
std::string fixture(const char* name) {
    std::ifstream in(std::string(qv_test::source_root()) + "/tests/src/game/level/maps/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string model_fixture() {
    std::ifstream in(std::string(qv_test::source_root()) + "/tests/src/game/level/models/dummy.glb", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The web service's map files and target models; "stall.glb" is accepted and never answered, everything else 404.
struct MapService : qv_test::TestServer {
    // Pages are registered under the full request path, without the "#Scene0" label that the
    // drills add. Both model names serve the same bytes, so a difference in how the two are
    // treated can come only from the name.
    MapService() {
        for (const char* map : {"map", "mismatch"})
            page("/3dGame/assets/scenes/" + std::string(map) + ".glb", fixture((std::string(map) + ".glb").c_str()),
                 "model/gltf-binary");
        // Target models: the fixture under its own name and as a legacy built-in target mesh.
        for (const char* model : {"dummy", "target"})
            page("/3dGame/assets/models/" + std::string(model) + ".glb", model_fixture(), "model/gltf-binary");
        hold("/3dGame/assets/scenes/stall.glb");
    }
    // The origin has no slash at its end; the tests put one between it and a path.
    std::string url() const { return origin(); }
};

// Builds the drill that the tests start from and then alter. The path is relative to the service,
// as a drill gives it, and the label after '#' picks the scene in the file.
GameSettings map_drill(std::string map) {
    GameSettings settings;
    settings.duration = 60.0;
    settings.map = GltfMap{"3dGame/assets/scenes/" + map + "#Scene0", false};
    // Volume 0 is the player's spawn point and volume 1 the one for targets. With the fixture map,
    // the point is added to the map's spawn node: (0, 1.7, 0) + (0, 0, 10) = (0, 1.7, 10).
    settings.volumes = {PointVolume{{0.0f, 1.7f, 0.0f}}, CuboidVolume{{0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 4.0f}}};
    settings.movement = qv_config::game_config::PlayerMovementConfig{9.0f, 6.0f, 5.0f, 8.0f, 10.0f, 2.0f, 1.8f};
    // Set to a value the fixture map does not give, so that a test can tell it was replaced.
    settings.return_to_centre = glm::vec3(0.0f);
    return settings;
}

// The program's drill path with the real asset server and HTTP source, headless.
class MapApp {
public:
    // The settings and launch options go in as resources before the drill is added, and one update
    // runs before the camera is spawned. The seed makes the random draws of this thread repeat
    // from run to run.
    MapApp(GameSettings settings, const std::string& base_url, http_asset_source::HttpSourceSettings http = {}) {
        util::rng::seed_thread_rng(7);
        app.add_plugins(http_asset_source::HttpSourcePlugin{http}, asset::AssetPlugin{});
        state::add_states(app);
        // Each update moves game time on by 10 ms, however long it really took. Downloads run in
        // real time, so the two clocks are independent.
        app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)));
        quorvex::launch::LaunchOptions launch;
        launch.base_url = base_url;
        app.insert_resource(std::move(launch));
        app.insert_resource(std::move(settings));
        app.insert_resource(qv_config::user_config::UserSettings{});
        app.insert_resource(assets::ImageAssets{});
        app.init_resource<ui::error_report::ErrorReport>();
        app.add_plugins(ep::PhysicsPlugin{});
        drill::add_drill_play(app);
        // Keeps the drill from sending its results anywhere.
        app.world().resource_mut<drill::submit::SubmissionSettings>().send = false;
        app.update();
        camera = app.world().spawn(camera::PlayerCamera{}, Transform{});
    }

    // Enters the drill and steps until its countdown or the error screen, at most `limit` of real time.
    void load(std::chrono::seconds limit = std::chrono::seconds(15)) {
        // The state is only requested here; the updates in the loop carry out the change and the
        // loading. When the limit runs out the method returns without a failure of its own, so
        // callers must check the phase or the app state afterwards.
        app.world().resource_mut<NextState<AppState>>().set(AppState::InGame(false, false));
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            app.update();
            if (phase() == GamePhase::Countdown || app_state() == AppState::ErrorReport) return;
            // The pause leaves the download and the web service time to work instead of spinning
            // through updates.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Empty when the world holds no game phase at all, which is why the resource is looked up by
    // pointer and not by reference.
    std::optional<GamePhase> phase() {
        const auto* s = app.world().get_resource<State<GamePhase>>();
        return s ? std::optional(s->value) : std::nullopt;
    }
    AppState app_state() { return app.world().resource<State<AppState>>().get(); }
    const GameSettings& settings() { return app.world().resource<GameSettings>(); }
    const ui::error_report::ErrorReport& report() { return app.world().resource<ui::error_report::ErrorReport>(); }
    std::optional<Entity> named(std::string_view name) {
        // Returns the first entity of that name. Model instances repeat the names of their nodes,
        // so with several of them this is whichever the query meets first.
        for (auto [e, n] : app.world().query<Entity, const Name&>())
            if (n.as_str() == name) return e;
        return std::nullopt;
    }
    // Like a shot in play, but on demand. World transforms are propagated before the colliders are
    // updated, because map and model meshes sit below parent entities and would otherwise be
    // tested at stale places. The direction may have any length, as it is normalized here.
    std::optional<ep::RayHit> shot(glm::vec3 origin, glm::vec3 direction) {
        World& world = app.world();
        propagate_transforms(world);
        ep::apply_collider_changes(world);
        ep::update_query_pipeline(world);
        // The ray accepts only colliders that belong to GROUP_1. The movement walls belong to
        // GROUP_2 alone, so it goes through them, while colliders with default groups stop it.
        return world.resource<ep::PhysicsContext>().cast_ray(
            origin, glm::normalize(direction), 1'000'000.0f, true,
            ep::QueryFilter{.groups = ep::CollisionGroups{ep::ALL_GROUPS, ep::GROUP_1}});
    }

    App app;
    Entity camera;
};

// Compares each axis with an absolute tolerance, since the positions come out of transform
// arithmetic and need not be exact.
void expect_vec(glm::vec3 actual, glm::vec3 expected) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(actual[axis], expected[axis], 1e-4f) << "axis " << axis;
}

// The assertion guards the two reads below it. In a helper it ends only the helper: the calling
// test is marked as failed but goes on.
void expect_cuboid(const Volume& volume, glm::vec3 center, glm::vec3 size) {
    const auto* cuboid = std::get_if<CuboidVolume>(&volume);
    ASSERT_NE(cuboid, nullptr);
    expect_vec(cuboid->center, center);
    expect_vec(cuboid->size, size);
}

}  // namespace

TEST(GltfMap, TheFixtureMapFitsTheDrillToItsNodesAndStopsShotsWithItsCollisionMesh) {
    MapService service;
    MapApp map(map_drill("map.glb"), service.url());
    map.load();
    ASSERT_EQ(map.phase(), GamePhase::Countdown) << map.report().message;
    const auto paths = service.paths();
    // The request carries the path without "#Scene0": the label is resolved on the client and
    // never reaches the service.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/3dGame/assets/scenes/map.glb"), paths.end());

    const GameSettings& drill = map.settings();
    // The drill came with two volumes. The map's nodes replaced the second and added two more.
    ASSERT_EQ(drill.volumes.size(), 4u);
    // The spawn point is an offset from "PlayerSpawnParameter" at (0, 0, 10).
    ASSERT_TRUE(std::holds_alternative<PointVolume>(drill.volumes[0]));
    expect_vec(std::get<PointVolume>(drill.volumes[0]).position, {0.0f, 1.7f, 10.0f});
    expect_cuboid(drill.volumes[1], {0.0f, 3.0f, -10.0f}, {12.0f, 4.0f, 1.0f});
    expect_cuboid(drill.volumes[2], {0.0f, 3.0f, -5.0f}, {4.0f, 2.0f, 1.0f});
    expect_cuboid(drill.volumes[3], {0.0f, 3.0f, -5.0f}, {6.0f, 3.0f, 2.0f});
    ASSERT_EQ(drill.target_spawning.size(), 1u);
    // The second reference has index 2, which is valid only because the map lengthened the volume
    // list; the drill's own two volumes end at index 1.
    EXPECT_EQ(drill.target_spawning[0].volumes, (std::vector<VolumeRef>{{1, 1}, {2, 3}}));
    ASSERT_TRUE(drill.return_to_centre.has_value());
    expect_vec(*drill.return_to_centre, {0.0f, 1.7f, 6.0f});
    // The spawn point lies inside the movement area: the player keeps walking.
    EXPECT_TRUE(drill.movement.has_value());
    // The map's own textures: the sky shows behind it.
    const auto* sky = map.app.world().get<render::Skybox>(map.camera);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->brightness, 50000.0f);

    // The movement area (8 x 6 around (0, 0.5, 8)) became four walls that only the player meets.
    struct Wall {
        glm::vec3 normal;
        float offset;  // along the normal's axis
    };
    // The area reaches from -4 to 4 in x and from 8 - 3 = 5 to 8 + 3 = 11 in z. Each normal points
    // into the area, so the wall at z = 5 faces +z and the one at z = 11 faces -z.
    const Wall walls[] = {{{0, 0, 1}, 5.0f}, {{0, 0, -1}, 11.0f}, {{1, 0, 0}, -4.0f}, {{-1, 0, 0}, 4.0f}};
    std::size_t found = 0;
    for (auto [transform, collider, groups] :
         map.app.world().query<const Transform&, const ep::Collider&, const ep::CollisionGroups&,
                               With<level::LevelEnvironment>>()) {
        ASSERT_EQ(collider.kind, ep::Collider::Kind::HalfSpace);
        // Membership in GROUP_2 only is what hides these walls from shots, which look for GROUP_1.
        EXPECT_EQ(groups, (ep::CollisionGroups{ep::GROUP_2, ep::ALL_GROUPS}));
        for (const Wall& wall : walls) {
            // For a half space the collider's dims hold its normal, which tells the four walls
            // apart.
            if (collider.dims != wall.normal) continue;
            ++found;
            // The absolute normal picks the coordinate on the wall's axis and keeps its sign: the
            // wall facing -z gives 11, not -11.
            EXPECT_FLOAT_EQ(glm::dot(glm::abs(wall.normal), transform.translation), wall.offset);
        }
    }
    EXPECT_EQ(found, 4u);

    // Every map mesh takes no reflections and casts no shadow; the room keeps its checker texture.
    const auto room = map.named("Room.0");
    ASSERT_TRUE(room.has_value());
    EXPECT_TRUE(map.app.world().has<level::LevelMaterial>(*room));
    EXPECT_TRUE(map.app.world().has<render::NotShadowCaster>(*room));
    const auto& materials = map.app.world().resource<asset::Assets<render::Material>>();
    const auto* concrete = materials.get(map.app.world().get<render::MeshMaterial3d>(*room)->material);
    ASSERT_NE(concrete, nullptr);
    EXPECT_EQ(concrete->standard.reflectance, 0.0f);
    EXPECT_TRUE(concrete->standard.base_color_texture.is_valid());
    // The parameter nodes are hidden.
    EXPECT_EQ(map.app.world().get<Visibility>(*map.named("Parameters"))->value, Visibility::Hidden);

    // Shots from the spawn point: through the movement walls to the room's side wall at x = 10,
    // through the pillar (not solid) to the far wall, and up to the ceiling at y = 8.
    map.app.world().resource_mut<NextState<GamePhase>>().set(GamePhase::Play);
    // The phase set above takes effect during this update.
    map.app.update();
    const glm::vec3 eye(0.0f, 1.7f, 10.0f);
    struct Shot {
        glm::vec3 direction;
        glm::vec3 point;
    };
    // The second shot falls 13 in z for each length of its direction, so 25 / 13 lengths take it
    // from z = 10 to the far wall at z = -15. By then x is about -9.6, just short of the side wall
    // at -10, and y about 1.3.
    const Shot shots[] = {
        {{1, 0, 0}, {10.0f, 1.7f, 10.0f}},
        {{-5.0f, -0.2f, -13.0f}, eye + glm::vec3(-5.0f, -0.2f, -13.0f) * (25.0f / 13.0f)},
        {{0, 1, 0}, {0.0f, 8.0f, 10.0f}},
    };
    for (const Shot& s : shots) {
        const auto hit = map.shot(eye, s.direction);
        ASSERT_TRUE(hit.has_value());
        // Side wall, far wall and ceiling are all one mesh, so one entity answers for the three
        // shots.
        EXPECT_EQ(hit->entity, *room);
        expect_vec(hit->point, s.point);
    }
}

TEST(GltfMap, MapsThatCannotBePlayedEndOnTheErrorScreen) {
    MapService service;
    http_asset_source::HttpSourceSettings quick;
    // The held request for "stall.glb" ends only by this timeout. One second keeps that case far
    // below the ten seconds allowed for each case further down.
    quick.stall_timeout = std::chrono::milliseconds(1000);
    struct Case {
        const char* name;
        GameSettings settings;
        const char* message;
        ErrorKind kind;
        // The line the log says it in, where the service's text is in it.
        std::string logged = {};
    };
    // The service's paths, and the addresses made of them, are logged cut, each time they are
    // quoted: a drill's path may be as long as the service likes.
    const auto cut = [](const std::string& text) { return text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)"; };
    // Long enough that each path made from it must be cut in the log, and made of one letter so
    // that an uncut copy is easy to find.
    const std::string long_name(3000, 'n');
    const std::string long_map = "3dGame/assets/scenes/" + long_name + ".glb";
    const std::string long_map_address = service.url() + "/" + long_map;
    GameSettings long_missing_map = map_drill(long_name + ".glb");
    GameSettings long_refused_map = map_drill("x.glb");
    // Replaces the whole path, because the ".." must come before the long part. The path has 10 +
    // 21 + 3000 + 4 + 7 = 3042 bytes, so the log line is expected to end its cut copy with "...
    // (3042 bytes)".
    std::get<GltfMap>(long_refused_map.map).url = "3dGame/../" + long_map + "#Scene0";
    const std::string long_model = "3dGame/assets/models/" + long_name + ".glb";
    const std::string long_model_address = service.url() + "/" + long_model;
    GameSettings long_missing_model = map_drill("map.glb");
    // The map itself is one that loads, so only the target model can end the drill.
    long_missing_model.targets[0].model = GltfModel{long_model + "#Scene0"};
    GameSettings long_refused_model = map_drill("map.glb");
    long_refused_model.targets[0].model = GltfModel{"3dGame/../" + long_model + "#Scene0"};
    // On its own this drill is consistent: one volume, and a spawner that refers to index 0. It
    // fails only once the map's nodes are applied, which leave two volumes and a reference to
    // index 2.
    GameSettings one_volume = map_drill("mismatch.glb");
    one_volume.volumes.resize(1);
    one_volume.target_spawning[0].volumes = {VolumeRef{0, std::nullopt}};
    GameSettings missing_model = map_drill("map.glb");
    missing_model.targets[0].model = GltfModel{"3dGame/assets/models/absent.glb#Scene0"};
    GameSettings refused_model = map_drill("map.glb");
    // The path climbs out of the models folder with "..", so it is turned down before any
    // download, yet the player sees the same message as for a missing model.
    refused_model.targets[0].model = GltfModel{"3dGame/assets/../../api/v1/user.glb#Scene0"};
    const Case cases[] = {
        {"missing file", map_drill("absent.glb"), level::map_download_failed, ErrorKind::Network},
        {"missing target model", missing_model, level::target_model_download_failed, ErrorKind::Network},
        {"target model outside the service's files", refused_model, level::target_model_download_failed,
         ErrorKind::Network},
        {"stalled download", map_drill("stall.glb"), level::map_download_failed, ErrorKind::Network},
        {"references past the volumes",
         one_volume,
         "The map does not fit this drill: target_spawning[0].volumes[1].index is 2, past the end of volumes (2 "
         "entries)",
         ErrorKind::UnsupportedDrill},
        {"missing file of a 3,000-byte name", long_missing_map, level::map_download_failed, ErrorKind::Network,
         "The map did not load: Failed to load asset '" + cut(long_map_address + "#Scene0") +
             "': Path not found: " + cut(long_map_address) + "\n"},
        {"a 3,000-byte path outside the service's files", long_refused_map, level::map_download_failed,
         ErrorKind::Network,
         "The map path \"" + cut("3dGame/../" + long_map + "#Scene0") +
             "\" does not name a file of the web service\n"},
        {"missing target model of a 3,000-byte name", long_missing_model, level::target_model_download_failed,
         ErrorKind::Network,
         "A target model did not load: Failed to load asset '" + cut(long_model_address + "#Scene0") +
             "': Path not found: " + cut(long_model_address) + "\n"},
        {"a 3,000-byte target model path outside the service's files", long_refused_model,
         level::target_model_download_failed, ErrorKind::Network,
         "The target model path \"" + cut("3dGame/../" + long_model + "#Scene0") +
             "\" does not name a file of the web service\n"},
    };
    // Each case gets a new app, so no state, loaded asset or error report carries over; the web
    // service is shared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapApp map(c.settings, service.url(), quick);
        const auto start = std::chrono::steady_clock::now();
        // Capturing starts after the app is built and covers just the load. The log is flushed
        // before the capture is read, or lines still waiting to be written could be missed.
        testing::internal::CaptureStderr();
        map.load();
        engine::log::flush();
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            // A cut copy keeps at most 200 bytes, so 250 of the letter in a row can only come from
            // a name that was logged whole.
            EXPECT_EQ(log.find(std::string(250, 'n')), std::string::npos) << log;
        }
        // Shorter than the 15 seconds after which load gives up, so a case that never reaches the
        // error screen cannot pass as a slow one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        ASSERT_EQ(map.app_state(), AppState::ErrorReport);
        EXPECT_EQ(map.report().message, c.message);
        EXPECT_EQ(map.report().kind, c.kind);
        // The error screen ends the drill and its level.
        EXPECT_EQ((map.app.world().query<Entity, With<level::LevelEnvironment>>().count()), 0u);
    }
}

// A drill with fewer volumes than the map's nodes expect, or with no spawner at all, is fitted
// as far as it goes and played.
TEST(GltfMap, DrillsWithFewerVolumesOrNoSpawnerStillLoad) {
    MapService service;
    GameSettings one_volume = map_drill("map.glb");
    // The spawner's reference is reset along with the volumes, so that the drill is valid before
    // the map is applied and does not point at the volume just removed.
    one_volume.volumes.resize(1);
    one_volume.target_spawning[0].volumes = {VolumeRef{0, std::nullopt}};
    GameSettings no_spawner = map_drill("map.glb");
    no_spawner.target_spawning.clear();
    no_spawner.targets.clear();
    // The reference wrappers let the loop use both drills in place; a plain list would copy them.
    for (GameSettings& settings : {std::ref(one_volume), std::ref(no_spawner)}) {
        MapApp map(settings, service.url());
        map.load();
        ASSERT_EQ(map.phase(), GamePhase::Countdown) << map.report().message;
        // Even the drill cut down to one volume has at least two after the fit, so the map
        // supplied what was missing.
        EXPECT_GE(map.settings().volumes.size(), 2u);
        // One update in play shows that the fitted settings hold up past loading, also with no
        // targets to spawn.
        map.app.world().resource_mut<NextState<GamePhase>>().set(GamePhase::Play);
        map.app.update();
        EXPECT_EQ(map.phase(), GamePhase::Play);
    }
}

TEST(GltfMap, TheAddressIsTheServicesOwnPathAndNothingElse) {
    struct Case {
        const char* path;
        std::optional<std::string> url;
    };
    // Characters with a meaning in an address are escaped, so '?' becomes %3F and cannot start a
    // query. A percent sign becomes %25, so "%2e%2e" is sent as "%252e%252e" and does not turn
    // into ".." when decoded once. Dot segments, empty segments, a leading slash, a scheme, and a
    // second or empty label give no address.
    const Case cases[] = {
        {"3dGame/assets/scenes/Arena.glb#Scene0", "https://s.test/3dGame/assets/scenes/Arena.glb#Scene0"},
        {"3dGame/assets/scenes/Old Map-2.v1.glb#Scene0", "https://s.test/3dGame/assets/scenes/Old%20Map-2.v1.glb#Scene0"},
        {"3dGame/assets/scenes/a?b=1.glb", "https://s.test/3dGame/assets/scenes/a%3Fb%3D1.glb"},
        {"3dGame/%2e%2e/x.glb", "https://s.test/3dGame/%252e%252e/x.glb"},
        {"3dGame/assets/scenes/../../../api/v1/user.glb#Scene0", std::nullopt},
        {"3dGame/./x.glb", std::nullopt},
        {"/x.glb", std::nullopt},
        {"3dGame//x.glb", std::nullopt},
        {"http://elsewhere.test/x.glb", std::nullopt},
        {"x.glb#Scene0#Scene1", std::nullopt},
        {"x.glb#", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(util::remote_asset_path("https://s.test", c.path), c.url) << c.path;

    // A refused path is never requested: the drill ends on the download error.
    MapService service;
    GameSettings settings = map_drill("x.glb");
    // Resolved, this path would name a map that the service does have. The load therefore fails
    // because of the ".." and not because the file is absent.
    std::get<GltfMap>(settings.map).url = "3dGame/../3dGame/assets/scenes/map.glb#Scene0";
    MapApp map(settings, service.url());
    map.load();
    EXPECT_EQ(map.app_state(), AppState::ErrorReport);
    EXPECT_EQ(map.report().message, level::map_download_failed);
    // An empty list means that nothing at all was asked of the service, not even the resolved
    // path.
    EXPECT_TRUE(service.paths().empty());
}

// glTF target models: one instance per spawner slot, each mesh a shot collider scaled by its
// nodes (never moved by them), critical where its node says so, the shared materials in place of
// the model's own except for the legacy built-in meshes, and the death copy of every mesh.
TEST(GltfTargets, TheFixtureModelBecomesTheTargetOfEverySlot) {
    // Both names lead to the same model bytes; only "target.glb" counts as a legacy mesh and keeps
    // its own materials.
    for (const char* model : {"dummy.glb", "target.glb"}) {
        SCOPED_TRACE(model);
        const bool legacy = std::string_view(model) == "target.glb";
        MapService service;
        GameSettings settings = map_drill("map.glb");
        settings.targets[0].model = GltfModel{std::string("3dGame/assets/models/") + model + "#Scene0"};
        // Equal bounds fix the random size at 1, so the bounds and heights below are those of the
        // model itself.
        settings.targets[0].size = qv_config::rand::F32Generator::uniform(1.0f, 1.0f);
        settings.target_spawning[0].max_targets = 3;
        // The second spawner is a copy of the first with a smaller limit. Together they need 3 + 2
        // = 5 instances.
        settings.target_spawning.push_back(settings.target_spawning[0]);
        settings.target_spawning[1].max_targets = 2;
        MapApp map(settings, service.url());
        World& world = map.app.world();
        // The shared materials must be in the world before the load, which puts them on the
        // model's meshes. They are two separate assets, so their handles differ and the test can
        // tell head from body.
        auto& standard = world.init_resource<asset::Assets<render::Material>>();
        material::GlobalMaterials shared;
        shared.target = standard.add(render::Material{});
        shared.alt_target = standard.add(render::Material{});
        world.insert_resource(shared);
        world.init_resource<asset::Assets<material::holo::HoloMaterial>>();
        world.init_resource<asset::Assets<material::DissolveStandardMaterial>>();
        world.init_resource<asset::Assets<material::GlowStandardMaterial>>();
        map.load();
        ASSERT_EQ(map.phase(), GamePhase::Countdown) << map.report().message;

        // Gathers spawner, target and config index of each root, to be compared as a whole after
        // the loop.
        std::vector<std::array<std::uint32_t, 3>> slots;
        for (auto [root, index] : world.query<Entity, const target::gltf::TargetLoadIndex&>()) {
            slots.push_back({index.spawner_index, index.target_index, index.config_index});
            // Bounds of every mesh in its own coordinates, scaled by its nodes, from the origin on.
            expect_vec(index.aabb.min, {-0.5f, 0.0f, -0.5f});
            expect_vec(index.aabb.max, {0.7f, 2.2f, 0.5f});
            const auto* data = world.get<target::Target>(root);
            ASSERT_NE(data, nullptr) << "every root is a pool member";
            EXPECT_EQ(data->bbox, (target::Aabb3d{index.aabb.min, index.aabb.max}));

            // Body, head and badge can be hit; the wire, without a triangle, is never spawned.
            std::vector<std::pair<float, bool>> colliders;
            // Not each child need carry a collider; those without one are passed over.
            for (Entity child : *world.get<Children>(root)) {
                const auto* collider = world.get<ep::Collider>(child);
                if (!collider) continue;
                // The node's offset is dropped, while its scale is already in the collider's
                // vertices, which is why the heights can be read from the mesh directly.
                EXPECT_EQ(world.get<Transform>(child)->translation, glm::vec3(0.0f));
                float top = -1e9f;
                for (const glm::vec3& p : collider->mesh->positions) top = std::max(top, p.y);
                colliders.emplace_back(top, world.has<target::TargetCritCollider>(child));
            }
            // Sorting by top height gives badge, body, head, whatever order the children were
            // spawned in.
            std::sort(colliders.begin(), colliders.end());
            ASSERT_EQ(colliders.size(), 3u);
            EXPECT_NEAR(colliders[0].first, 1.1f, 1e-5f);  // badge
            EXPECT_FALSE(colliders[0].second) << "\"yes\" is no critical mark";
            EXPECT_NEAR(colliders[1].first, 1.5f, 1e-5f);  // body, scaled by 2
            EXPECT_FALSE(colliders[1].second);
            EXPECT_NEAR(colliders[2].first, 2.2f, 1e-5f);  // head, not moved by its node
            EXPECT_TRUE(colliders[2].second);

            // The death copy holds each of the three meshes.
            const auto* copy = world.get<Children>(data->death);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->entities.size(), 3u);
        }
        // Query order is not relied on. Target indices start again at 0 for the second spawner,
        // and the config index stays 0 because both spawners use the same target.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<std::array<std::uint32_t, 3>>{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}}));

        const auto head = map.named("Head.0");
        const auto body = map.named("Body.0");
        ASSERT_TRUE(head && body);
        const auto& head_material = world.get<render::MeshMaterial3d>(*head)->material;
        const auto& body_material = world.get<render::MeshMaterial3d>(*body)->material;
        // For the ordinary model the handles must equal the shared ones, for the legacy model they
        // must not. The critical head takes the alternative material and the body the normal one.
        EXPECT_EQ(head_material == shared.alt_target, !legacy);
        EXPECT_EQ(body_material == shared.target, !legacy);
        if (legacy) continue;

        // In play the model is hit where it is drawn: the head critically, the body not.
        map.app.world().resource_mut<NextState<GamePhase>>().set(GamePhase::Play);
        map.app.update();
        // The live target nearest the shooter's side, so no other stands in front of it.
        std::optional<Entity> live;
        // Pool members that are not in play are disabled and left out. The shot below comes from
        // the +z side, so the target with the largest z is the first in its way.
        for (auto [e, t, transform] : world.query<Entity, const target::Target&, const Transform&, Without<Disabled>>()) {
            if (!live || transform.translation.z > world.get<Transform>(*live)->translation.z) live = e;
        }
        ASSERT_TRUE(live.has_value());
        const Transform at = *world.get<Transform>(*live);
        // Height 2.0 lies above the body's top at 1.5 and below the head's at 2.2, so only the
        // head can be hit there. Height 1.0 is below the tops of body and badge, neither of which
        // is critical.
        for (auto [height, critical] : {std::pair{2.0f, true}, std::pair{1.0f, false}}) {
            // The height is measured along the target's own up axis, so the aim follows its
            // rotation. The origin is 6 further along world z, which makes the shot run straight
            // towards -z.
            const glm::vec3 aim = at.translation + at.rotation * glm::vec3(0.0f, height, 0.0f);
            const glm::vec3 origin = aim + glm::vec3(0.0f, 0.0f, 6.0f);
            const auto hit = map.shot(origin, aim - origin);
            ASSERT_TRUE(hit.has_value()) << height;
            // The ray hits a child mesh, not the target itself. The lookup leads from that child
            // to the target that owns it and says whether the child is marked as critical.
            const auto resolved = target::resolve_hit_target(
                world.query<Entity, const target::Target&, const Transform&, const Children*>(),
                world.query<Entity, With<target::TargetCritCollider>>(), hit->entity, hit->point);
            ASSERT_TRUE(resolved.has_value()) << height;
            EXPECT_EQ(resolved->first, *live);
            EXPECT_EQ(resolved->second, critical) << height;
        }
    }
}

TEST(GltfTargets, CriticalMarksAreExactlyTheBooleanTrue) {
    // The mark counts only as a JSON boolean in an object under the key "crit". The number 1, the
    // text "yes", an array and text that is no JSON all give false, so odd extras in a model do
    // not stop it from loading.
    const std::pair<const char*, bool> rows[] = {
        {R"({"crit":true})", true}, {R"({"crit":false})", false}, {R"({"crit":"yes"})", false},
        {R"({"crit":1})", false},   {R"({"other":true})", false}, {R"([true])", false},
        {"not json", false},        {"", false},
    };
    for (auto [extras, crit] : rows) EXPECT_EQ(target::gltf::crit_flag(extras), crit) << extras;
}
