/*
 * Plays the game's sounds on seven separately adjustable channels. audio_setup sets the volumes
 * and the hit sound when loading ends, and start_music and stop_music bracket a drill.
 * Rate-limited requests pass through queue_update, which turns them into ordinary sound events,
 * and audio_update plays those together with the events sent directly. The handles come from
 * AudioAssets at the moment of playing, so a sound replaced there is heard from the next event on.
 */
#include "quorvex/game/audio/desktop.hpp"

#include <array>
#include <random>

#include "engine/app/app.hpp"
#include "engine/log/log.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/audio/queue.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::audio::desktop {
namespace {

using engine::audio::PlaybackSettings;

// Each name doubles as a file name: builtin_hit_sound_path expects an .ogg file called the same
// under audio/hitsound.
constexpr std::array builtin_hit_sounds{"clap", "default", "pong", "pop", "tap", "thud"};

// Each thread has its own generator, seeded at its first use, so calls need no lock.
float random_unit()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}

} // namespace

// Level 5 with master 8 gives 5 * 0.8 / 10 = 0.4; both at 10 give 1, and a zero in either gives
// silence. Values outside 0..10 are not clamped here.
double channel_volume(double level, double master)
{
    return level * (master / 10.0) / 10.0;
}

// The match is exact and case-sensitive: "pop" gives audio/hitsound/pop.ogg, while "Pop" gives
// nothing.
std::optional<std::string> builtin_hit_sound_path(std::string_view name)
{
    for (std::string_view known : builtin_hit_sounds) {
        if (name == known)
            return "audio/hitsound/" + std::string(name) + ".ogg";
    }
    return std::nullopt;
}

// The volumes are set before the hit sound is looked at, so the early returns below never leave a
// volume out of date.
void audio_setup(engine::Res<qv_config::user_config::UserSettings> settings,
                 engine::Res<custom::CustomSounds> custom_sounds, engine::Res<engine::asset::AssetServer> server,
                 engine::ResMut<assets::AudioAssets> sounds, Channel<MusicChannel> music,
                 Channel<WeaponChannel> weapon, Channel<TargetHitChannel> target_hit, Channel<CritChannel> crit,
                 Channel<SpawnChannel> spawn, Channel<DespawnChannel> despawn,
                 Channel<InterfaceChannel> interface)
{
    const auto& audio = settings->audio;
    music->set_volume(channel_volume(audio.music, audio.volume));
    // The reload sounds play on this channel too, so the gun level governs them as well.
    weapon->set_volume(channel_volume(audio.gun, audio.volume));
    // This channel also carries the death sound, so the reward level sets both.
    target_hit->set_volume(channel_volume(audio.reward, audio.volume));
    crit->set_volume(channel_volume(audio.crit, audio.volume));
    spawn->set_volume(channel_volume(audio.spawn, audio.volume));
    despawn->set_volume(channel_volume(audio.despawn, audio.volume));
    interface->set_volume(channel_volume(audio.interface, audio.volume));

    // A custom hit sound takes the same AudioAssets field, and loading the built-in one here would
    // overwrite it on each settings change.
    if (custom_sounds->has(custom::hit_sound_type))
        return;
    // The name arrives from pages: it picks one of the built-in files and is never made into a
    // path of its own.
    const auto path = builtin_hit_sound_path(audio.hitsound);
    if (!path) {
        QV_LOG_WARN("The hit sound setting names no built-in hit sound; the current hit sound stays");
        return;
    }
    sounds->hit = server->load<engine::asset::AudioSource>(*path);
}

void audio_update(engine::EventReader<SoundEvent> events, engine::Res<assets::AudioAssets> sounds,
                  Channel<WeaponChannel> weapon, Channel<TargetHitChannel> target_hit, Channel<CritChannel> crit,
                  Channel<SpawnChannel> spawn, Channel<DespawnChannel> despawn,
                  Channel<InterfaceChannel> interface)
{
    for (SoundEvent event : events.read()) {
        switch (event) {
        case SoundEvent::Hit:
            target_hit->play(sounds->hit);
            break;
        case SoundEvent::Death:
            target_hit->play(sounds->death);
            break;
        case SoundEvent::Gun: {
            // Every shot a little different, so fast fire does not drone.
            const float r1 = random_unit();
            const float r2 = random_unit();
            // The volume varies from 0.875 to 1.125 and the rate from 0.975 to 1.025. With r1 =
            // 0.9 the volume is 1 + 0.4 * 0.25 = 1.1; with r2 = 0.1 the rate is 1 - 0.4 * 0.05 =
            // 0.98.
            weapon->play(sounds->gun, PlaybackSettings{.volume = 1.0f + (r1 - 0.5f) * 0.25f,
                                                       .rate = 1.0f + (r2 - 0.5f) * 0.05f});
            break;
        }
        case SoundEvent::Spawn:
            spawn->play(sounds->spawn);
            break;
        case SoundEvent::Despawn:
            despawn->play(sounds->despawn);
            break;
        case SoundEvent::Crit:
            crit->play(sounds->crit);
            break;
        case SoundEvent::Reload1:
            weapon->play(sounds->reload_1);
            break;
        case SoundEvent::Reload2:
            weapon->play(sounds->reload_2);
            break;
        case SoundEvent::Hover:
            // The low volume belongs to this one play, not to the channel, so the menu sounds
            // sharing the channel are unaffected.
            interface->play(sounds->hover, PlaybackSettings{.volume = 0.08f});
            break;
        case SoundEvent::MenuOpen:
            interface->play(sounds->menu_open);
            break;
        case SoundEvent::MenuClose:
            interface->play(sounds->menu_close);
            break;
        }
    }
}

// The handle is read once at the start, so a later change of the music asset needs stop_music and
// then start_music to be heard.
void start_music(engine::Res<assets::AudioAssets> sounds, Channel<MusicChannel> music)
{
    music->play(sounds->music, PlaybackSettings{.looped = true});
}

void stop_music(Channel<MusicChannel> music)
{
    music->stop();
}

void AudioPlugin::build(engine::App& app)
{
    // The engine's audio plugin is added only when no output resource exists, so an app that has
    // already set one up keeps it.
    if (!app.world().contains_resource<engine::audio::AudioOutput>())
        app.add_plugins(engine::audio::AudioPlugin{});
    app.init_resource<queue::AudioQueue>();
    app.add_event<SoundEvent>();
    app.add_event<QueueSoundEvent>();
    engine::audio::add_audio_channel<MusicChannel>(app);
    engine::audio::add_audio_channel<WeaponChannel>(app);
    engine::audio::add_audio_channel<TargetHitChannel>(app);
    engine::audio::add_audio_channel<CritChannel>(app);
    engine::audio::add_audio_channel<SpawnChannel>(app);
    engine::audio::add_audio_channel<DespawnChannel>(app);
    engine::audio::add_audio_channel<InterfaceChannel>(app);
    app.init_resource<custom::CustomSounds>();
    // Waits for the end of loading because audio_setup writes into AudioAssets.
    app.add_systems(engine::OnExit(state::AppState::Loading), audio_setup);
    app.add_systems(engine::OnEnter(state::InGame{}), start_music);
    app.add_systems(engine::OnExit(state::InGame{}), stop_music);
    // Runs after the Update systems, so sounds they request can be heard in the same frame. Both
    // systems rest while loading, before audio_setup has set the volumes.
    app.add_systems(engine::PostUpdate, engine::group(queue::queue_update, audio_update)
                                            .run_if(!engine::in_state(state::AppState::Loading)));
}

} // namespace quorvex::game::audio::desktop
