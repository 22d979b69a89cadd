/*
 * Runs the custom sound plugin against a local web server and checks which built-in sounds it
 * replaces. SoundServer offers a sound list and files chosen to succeed or to fail in different
 * ways, and make_app points the app's base URL at it. Entering a drill triggers the list request;
 * the tests then step frames until handles in AudioAssets change, and read the captured log for
 * the reasons of refusals. A separate table test covers the address check alone.
 */
#include "qv_test/test_server.hpp"
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "audio_fixture.hpp"
#include "engine/audio/audio.hpp"
#include "engine/ecs/channel.hpp"
#include "engine/log/backend.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/state/state.hpp"
#include "interop/channel/channel.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/audio/custom.hpp"
#include "quorvex/game/audio/desktop.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using namespace quorvex::game::audio;
using quorvex::game::assets::AudioAssets;
using quorvex::game::state::AppState;
using quorvex::interop::types::AppMessage;

std::string asset_bytes(const std::string& path)
{
    // Reads from the source tree, not from the embedded assets, so the server hands out real audio
    // files. A file that can't be opened gives an empty string.
    std::ifstream file(std::string(qv_test::source_root()) + "/assets/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A minute of silence in a 60 kB MP3: small to download, long to decode.
std::string minute_of_silence()
{
    // The process id keeps test processes that run at the same time from writing to the same file.
    const auto path = std::filesystem::temp_directory_path() / ("custom_test_" + std::to_string(::getpid()) + ".mp3");
    // At 8 kbit/s, 60 s come to about 60,000 bytes. That stays under the 65,536-byte download
    // limit in make_app, so this sound gets past the download and is refused for its length
    // instead.
    const std::string command = "sox -n -r 8000 -c 1 -C 8 '" + path.string() + "' trim 0 60";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::filesystem::remove(path);
    return bytes;
}

// The web service's sound list and the sounds it names, on this machine.
struct SoundServer : qv_test::TestServer {
    static constexpr const char* list_path = "/api/v1/assets/sounds";
    SoundServer()
    {
        // Starts with a valid but empty list, so a test that sets none still gets a well-formed
        // answer.
        set_list(R"({"data": []})");
        // The first entry spells out its pair type because the loop's element type is deduced from
        // it; the braced entries after it convert to that type. big.mp3 is filler that needs no
        // valid audio, as its 102,400 bytes are over the download limit.
        for (const auto& [path, bytes] : {std::pair<const char*, std::string>{"/s/ding.ogg", asset_bytes("audio/hitsound/pong.ogg")},
                                          {"/s/one.ogg", asset_bytes("audio/hitsound/clap.ogg")},
                                          {"/s/two.ogg", asset_bytes("audio/hitsound/tap.ogg")},
                                          {"/s/music.mp3", asset_bytes("audio/gun.mp3")},
                                          {"/s/big.mp3", std::string(100 * 1024, 'x')},
                                          {"/s/long.mp3", minute_of_silence()}})
            page(path, bytes, "application/octet-stream");
    }
    std::string base() const { return origin(); }
    void set_list(std::string json) { page(list_path, std::move(json), "application/json"); }
    void fail_list()
    {
        on(list_path, [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    }
    int list_requests() { return hits(list_path); }
};

engine::App make_app(const SoundServer& server, bool custom_sounds)
{
    // The custom_sounds switch is set before the app is built, so it already holds in the first
    // frame.
    audio_testing::AudioAppOptions options;
    options.settings.audio.custom_sounds = custom_sounds;
    // Small enough that the test's oversized sound is refused by the asset source itself.
    options.http = http_asset_source::HttpSourceSettings{.max_body_bytes = 64 * 1024};
    engine::App app = audio_testing::make_audio_app(std::move(options));
    quorvex::launch::LaunchOptions launch;
    // The sound list is looked up under this address, which is how the request reaches the test's
    // server.
    launch.base_url = server.base();
    app.insert_resource(std::move(launch));
    // Stands in for the page's side of the channel: the sender stays in the app as a resource so a
    // test can post messages, and the receiver feeds them in as events.
    auto [sender, receiver] = engine::channel<AppMessage>();
    app.insert_resource(sender);
    quorvex::interop::add_channel_event(app, std::move(receiver));
    app.add_plugins(custom::CustomSoundPlugin{});
    return app;
}

std::string path_of(const engine::asset::Handle<engine::asset::AudioSource>& handle)
{
    // A handle without a path gives an empty string, so a comparison fails with a readable message
    // instead of dereferencing null.
    return handle.path() ? handle.path()->to_string() : std::string();
}

struct CustomSoundsTest : testing::Test {
    // SDL picks its driver when audio is initialised, so this has to run before the test builds
    // its app. The last argument overwrites a driver that is already set in the environment.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(CustomSoundsTest, AListFromTheWebServiceReplacesBuiltInsThatLoadAndKeepsTheOthers)
{
    SoundServer server;
    const std::string b = server.base();
    // Eleven entries, most with a different outcome. ding, reward2 and menusound4 name good files;
    // gun points at a page that doesn't exist, death at a file that is too large, despawn at one
    // that is too long, and menuOpen at something other than a web address. reward2 appears twice
    // to show that the later entry wins. "Ding" follows "ding" to show that case matters: if it
    // matched, hit would end up as one.ogg.
    server.set_list(R"({"other": 1, "data": [)"
                    R"({"sound_type": "ding", "url": ")" + b + R"(/s/ding.ogg"},)"
                    R"({"sound_type": "gun", "url": ")" + b + R"(/s/missing.mp3"},)"
                    R"({"sound_type": "death", "url": ")" + b + R"(/s/big.mp3"},)"
                    R"({"sound_type": "despawn", "url": ")" + b + R"(/s/long.mp3"},)"
                    R"({"sound_type": "menuOpen", "url": "audio/menu_open.ogg"},)"
                    R"({"sound_type": "spawn", "url": 5},)"
                    R"("not an entry",)"
                    R"({"sound_type": "reward2", "url": ")" + b + R"(/s/one.ogg"},)"
                    R"({"sound_type": "reward2", "url": ")" + b + R"(/s/two.ogg"},)"
                    R"({"sound_type": "Ding", "url": ")" + b + R"(/s/one.ogg"},)"
                    R"({"sound_type": "menusound4", "url": ")" + b + R"(/s/music.mp3"}]})");
    engine::App app = make_app(server, true);
    // Lowered so that a minute of sound is over the limit.
    app.world().resource_mut<engine::audio::AudioOutput>().set_decode_limits({.max_seconds = 10});
    audio_testing::finish_loading(app);
    // Capturing starts after loading, so the log holds only what happens from the drill on.
    testing::internal::CaptureStderr();
    app.world().resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));

    auto& mixer = app.world().resource_mut<engine::audio::AudioOutput>().mixer();
    const auto music = app.world().resource<engine::audio::AudioChannel<MusicChannel>>().index;
    // A reference to the live resource, so the checks below see handles as the plugin swaps them.
    const auto& sounds = app.world().resource<AudioAssets>();
    // The result is kept and asserted only after the capture has ended. An ASSERT here would
    // return with stderr still captured, and GoogleTest allows one capture at a time.
    const bool swapped = audio_testing::update_until(app, [&] {
        return path_of(sounds.hit) == b + "/s/ding.ogg" && path_of(sounds.crit) == b + "/s/two.ogg" &&
               path_of(sounds.music) == b + "/s/music.mp3";
    });
    // The long sound's decoding ends off the frame loop; its refusal is seen the frame after.
    const auto long_sound = app.world().resource<engine::asset::AssetServer>().load<engine::asset::AudioSource>(
        b + "/s/long.mp3");
    const bool long_done = audio_testing::update_until(app, [&] {
        const auto* source = app.world().resource<engine::asset::Assets<engine::asset::AudioSource>>().get(long_sound);
        // The source is null until the download has finished, so it is tested before its decoding
        // is asked about.
        return source && app.world().resource_mut<engine::audio::AudioOutput>().decoded(long_sound, *source);
    });
    // Give the failing downloads time to be seen.
    audio_testing::update_until(app, [] { return false; }, std::chrono::milliseconds(300));
    // Flushing first makes sure that messages still held by the logger are part of the captured
    // text.
    engine::log::flush();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(swapped) << log;
    ASSERT_TRUE(long_done) << log;

    EXPECT_EQ(server.list_requests(), 1);
    // Of the eleven entries, the one with a number for its url and the bare string are dropped,
    // which leaves nine. Entries that fail later, duplicates and unknown names still count.
    EXPECT_EQ(app.world().resource<custom::CustomSounds>().sounds.size(), 9u) << "only pairs of two strings";
    // Each of these four was in the list but failed at a different stage, and each keeps its
    // built-in file.
    EXPECT_EQ(path_of(sounds.gun), "audio/gun.mp3");
    EXPECT_EQ(path_of(sounds.death), "audio/death.mp3");
    EXPECT_EQ(path_of(sounds.despawn), "audio/despawn.mp3");
    EXPECT_EQ(path_of(sounds.menu_open), "audio/menu_open.ogg");
    // One start for the built-in music on entering the drill and one for its replacement. A single
    // playing instance shows that the old track was stopped, not mixed with the new one.
    EXPECT_EQ(mixer.started(music), 2u) << "the new music starts over at once";
    EXPECT_EQ(mixer.playing(music), 1u);
    for (const char* why : {"The custom gun sound could not be loaded", "The custom death sound could not be loaded",
                            "The custom menuOpen sound is refused",
                            "The custom despawn sound could not be used (the sound lasts longer than 10 s"})
        EXPECT_NE(log.find(why), std::string::npos) << why << "\n" << log;
    EXPECT_NE(log.find("missing.mp3"), std::string::npos) << log;
    EXPECT_NE(log.find("larger than the limit"), std::string::npos) << "the oversized download says why\n" << log;

    // The custom hit sound outlives a change of the built-in choice.
    app.world().resource_mut<qv_config::user_config::UserSettings>().audio.hitsound = "thud";
    // Runs the settings system by hand. With "ding" in the custom list, choosing "thud" must leave
    // the hit sound alone.
    ASSERT_TRUE(engine::run_system_cached(app.world(), desktop::audio_setup));
    EXPECT_EQ(path_of(sounds.hit), b + "/s/ding.ogg");
}

TEST_F(CustomSoundsTest, SwitchedOffNothingIsFetchedAndAFailedListChangesNothing)
{
    SoundServer server;
    engine::App app = make_app(server, false);
    audio_testing::finish_loading(app);
    auto& next = app.world().resource_mut<engine::NextState<AppState>>();
    next.set(AppState::InGame(false, false));
    // Leaves time for a request that should not come; the zero below means little without this
    // wait.
    audio_testing::update_until(app, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(server.list_requests(), 0);

    // A page's list is kept but not loaded while custom sounds are off.
    const custom::CustomSounds list{{{"ding", server.base() + "/s/ding.ogg"}}};
    app.world().resource<quorvex::interop::AppMessageSender>().send(AppMessage{AppMessage::UpdateCustomSounds{list}});
    // Two frames give the message time to pass through the channel and be stored.
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<custom::CustomSounds>(), list);
    EXPECT_EQ(path_of(app.world().resource<AudioAssets>().hit), "audio/hitsound/default.ogg");

    server.fail_list();
    app.world().resource_mut<qv_config::user_config::UserSettings>().audio.custom_sounds = true;
    // The app is still in a drill from before, so it goes back to Webview first; the next InGame
    // is then a fresh entry, which is what asks for the list.
    next.set(AppState::Webview);
    app.update();
    testing::internal::CaptureStderr();
    next.set(AppState::InGame(false, false));
    audio_testing::update_until(app, [&] { return server.list_requests() == 1; });
    // The request has been counted, but its 500 answer still has to travel back and be logged.
    audio_testing::update_until(app, [] { return false; }, std::chrono::milliseconds(200));
    engine::log::flush();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to download custom sound data"), std::string::npos) << log;
    // The list sent by the page survives the failed download; it is not cleared.
    EXPECT_EQ(app.world().resource<custom::CustomSounds>(), list);
}

TEST(CustomSoundList, AddressesOtherThanHttpAndHttpsAreRefused)
{
    struct Row {
        const char* url;
        bool fetched;
    };
    for (const Row& row : {Row{"https://cdn.example.com/a.ogg", true}, Row{"HTTP://127.0.0.1/a.ogg", true},
                           Row{"audio/hitsound/pop.ogg", false}, Row{"file:///etc/passwd", false},
                           Row{"embedded://audio/gun.mp3", false}, Row{"https://", false},
                           Row{"/abs/path.ogg", false}, Row{"", false}})
        EXPECT_EQ(custom::is_web_address(row.url), row.fetched) << row.url;
}

} // namespace
