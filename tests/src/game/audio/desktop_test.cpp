/*
 * Checks how the desktop audio plugin turns settings, events and states into mixer activity, using
 * SDL's dummy driver so no sound hardware is needed. Each test builds a loaded app, changes a
 * setting, sends events or switches state, steps a frame, and reads volumes or play counts from
 * the mixer. The helpers find a channel's mixer index through its marker type and apply settings
 * by running the setup system directly. Counts of started sounds add up over an app's life, so
 * expected values include earlier plays.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixture.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/audio/audio.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/custom.hpp"
#include "quorvex/game/audio/desktop.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using namespace quorvex::game::audio;
using engine::audio::AudioChannel;
using quorvex::game::state::AppState;

struct DummyDriver : testing::Test {
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

template <class Marker>
std::size_t index_of(engine::App& app)
{
    // The marker type alone tells the channel resources apart; the index in it is what the mixer's
    // calls take.
    return app.world().resource<AudioChannel<Marker>>().index;
}

// Mixer volumes of the seven channels, in their order.
std::array<float, 7> volumes(engine::App& app)
{
    auto& mixer = app.world().resource_mut<engine::audio::AudioOutput>().mixer();
    return {mixer.volume(index_of<MusicChannel>(app)),   mixer.volume(index_of<WeaponChannel>(app)),
            mixer.volume(index_of<TargetHitChannel>(app)), mixer.volume(index_of<CritChannel>(app)),
            mixer.volume(index_of<SpawnChannel>(app)),   mixer.volume(index_of<DespawnChannel>(app)),
            mixer.volume(index_of<InterfaceChannel>(app))};
}

void apply_settings(engine::App& app, const qv_config::user_config::AudioSettings& audio)
{
    app.world().resource_mut<qv_config::user_config::UserSettings>().audio = audio;
    // The system is run by hand, and the frame after it lets the new values reach the mixer. A
    // failed ASSERT returns from this helper only, so the calling test goes on.
    ASSERT_TRUE(engine::run_system_cached(app.world(), desktop::audio_setup));
    app.update();
}

TEST_F(DummyDriver, ChannelVolumesFollowTheAudioSettings)
{
    engine::App app = audio_testing::make_audio_app();
    audio_testing::finish_loading(app);
    using A = std::array<float, 7>;
    EXPECT_EQ(volumes(app), (A{0.12f, 0.12f, 0.12f, 0.04f, 0.0f, 0.0f, 0.12f})) << "set when loading ends";

    struct Row {
        qv_config::user_config::AudioSettings audio;
        A expected;
    };
    // A channel's volume is its own setting times the master volume, each divided by 10. In the
    // last row the master is 5, so music at 1 gives 0.1 * 0.5 = 0.05 and the interface at 20 gives
    // 2.0 * 0.5 = 1.0: a setting above 10 is not cut off. The expected values follow the channel
    // order of volumes(), not the field order of the settings, and reward drives the target hit
    // channel.
    const std::vector<Row> rows{
        {{.volume = 0, .music = 10, .spawn = 10, .despawn = 10, .gun = 10, .reward = 10, .crit = 10, .interface = 10},
         A{}},
        {{.volume = 10, .music = 10, .spawn = 10, .despawn = 10, .gun = 10, .reward = 10, .crit = 10, .interface = 10},
         A{1, 1, 1, 1, 1, 1, 1}},
        {{.volume = 5, .music = 1, .spawn = 2, .despawn = 3, .gun = 4, .reward = 5, .crit = 6, .interface = 20},
         A{0.05f, 0.2f, 0.25f, 0.3f, 0.1f, 0.15f, 1.0f}},
    };
    for (const Row& row : rows) {
        apply_settings(app, row.audio);
        const A got = volumes(app);
        // Compared one by one with a float tolerance, so a failure names its channel.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], row.expected[i]) << "channel " << i;
    }
}

TEST_F(DummyDriver, TheHitSoundIsABuiltInOneChosenByNameOrStays)
{
    engine::App app = audio_testing::make_audio_app();
    audio_testing::finish_loading(app);
    auto hit_path = [&] {
        const auto* path = app.world().resource<quorvex::game::assets::AudioAssets>().hit.path();
        return path ? path->to_string() : std::string();
    };
    ASSERT_EQ(hit_path(), "audio/hitsound/default.ogg");

    struct Row {
        const char* hitsound;
        bool custom_ding;
        const char* expected;
    };
    // The rows share one app, so a refused name is expected to leave the sound of the row before.
    // "../gun", a web address and the wrongly cased "Pop" all keep thud. "clap" is ignored while a
    // custom "ding" is listed, so pop stays, and is accepted in the next row once that entry is
    // gone.
    const std::vector<Row> rows{
        {"thud", false, "audio/hitsound/thud.ogg"},
        {"../gun", false, "audio/hitsound/thud.ogg"},
        {"https://example.com/x", false, "audio/hitsound/thud.ogg"},
        {"Pop", false, "audio/hitsound/thud.ogg"},
        {"pop", false, "audio/hitsound/pop.ogg"},
        {"clap", true, "audio/hitsound/pop.ogg"},
        {"clap", false, "audio/hitsound/clap.ogg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hitsound);
        auto& custom = app.world().resource_mut<custom::CustomSounds>();
        // Cleared for every row; otherwise the custom entry of the sixth row would still block the
        // seventh.
        custom.sounds.clear();
        if (row.custom_ding)
            custom.sounds.emplace_back("ding", "https://example.com/ding.ogg");
        qv_config::user_config::AudioSettings audio;
        audio.hitsound = row.hitsound;
        apply_settings(app, audio);
        EXPECT_EQ(hit_path(), row.expected);
    }
}

TEST_F(DummyDriver, EveryEventPlaysOnItsChannelEvenWhenSilent)
{
    engine::App app = audio_testing::make_audio_app();
    audio_testing::finish_loading(app);
    ASSERT_TRUE(app.world().resource<engine::audio::AudioOutput>().has_device());
    // Sends each of the eleven kinds once by number, and the line after the loop adds a second
    // Gun. All twelve are handled in a single frame, so sounds sharing a channel must overlap
    // instead of replacing each other.
    for (int kind = 0; kind <= 10; ++kind)
        app.world().send_event(SoundEvent(kind));
    app.world().send_event(SoundEvent::Gun);
    app.update();

    auto& mixer = app.world().resource_mut<engine::audio::AudioOutput>().mixer();
    // The counts below add up to the twelve events sent: 4 + 2 + 1 + 1 + 1 + 3, with none on the
    // music channel. A new kind of event changes both the loop bound and one of these numbers.
    EXPECT_EQ(mixer.started(index_of<WeaponChannel>(app)), 4u) << "two shots overlap, two reloads";
    EXPECT_EQ(mixer.started(index_of<TargetHitChannel>(app)), 2u);
    EXPECT_EQ(mixer.started(index_of<CritChannel>(app)), 1u);
    EXPECT_EQ(mixer.started(index_of<SpawnChannel>(app)), 1u) << "at volume 0 by default, still played";
    EXPECT_EQ(mixer.started(index_of<DespawnChannel>(app)), 1u);
    EXPECT_EQ(mixer.started(index_of<InterfaceChannel>(app)), 3u);
    EXPECT_EQ(mixer.started(index_of<MusicChannel>(app)), 0u);
}

TEST_F(DummyDriver, MusicLoopsThroughADrillAndFadesOutWhenItIsLeft)
{
    engine::App app = audio_testing::make_audio_app();
    audio_testing::finish_loading(app);
    auto& mixer = app.world().resource_mut<engine::audio::AudioOutput>().mixer();
    const auto music = index_of<MusicChannel>(app);
    auto& next = app.world().resource_mut<engine::NextState<AppState>>();

    next.set(AppState::InGame(false, false));
    app.update();
    EXPECT_EQ(mixer.playing(music), 1u);
    // Only the flags change here, so the app stays in the drill and the count must remain at one.
    next.set(AppState::InGame(true, true));
    app.update();
    EXPECT_EQ(mixer.started(music), 1u) << "pausing keeps the music going";

    next.set(AppState::Webview);
    app.update();
    // Leaving the drill does not silence the music at once; it counts as playing until the fade
    // has ended, so frames are run until the count drops to zero.
    EXPECT_TRUE(audio_testing::update_until(app, [&] { return mixer.playing(music) == 0; },
                                            std::chrono::seconds(2)));
    next.set(AppState::InGame(false, false));
    app.update();
    // The count goes from 1 to 2, so this is a new start and not the faded track resumed.
    EXPECT_EQ(mixer.started(music), 2u) << "every drill starts it anew";
    EXPECT_EQ(mixer.playing(music), 1u);
}

} // namespace
