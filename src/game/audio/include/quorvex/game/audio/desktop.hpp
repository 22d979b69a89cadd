#pragma once
// The sound output of the game: the seven channels, the sound events and the rate-limit queue,
// channel volumes from the user's audio settings, and the music of a drill.

#include <optional>
#include <string>
#include <string_view>

#include "engine/app/system_param.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/audio.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/audio/custom.hpp"

namespace engine {
class App;
}

namespace quorvex::game::audio::desktop {

template <class Marker>
using Channel = engine::ResMut<engine::audio::AudioChannel<Marker>>;

// The linear amplitude of a channel: its level times the master level, both on 0..10.
double channel_volume(double level, double master);

// The asset path of a built-in hit sound, or nothing when `name` is not one of the six.
std::optional<std::string> builtin_hit_sound_path(std::string_view name);

// Channel volumes from the audio settings, then the hit sound named by them unless the user's
// custom sounds bring one. Runs when loading ends and on every live change of the settings.
void audio_setup(engine::Res<qv_config::user_config::UserSettings> settings,
                 engine::Res<custom::CustomSounds> custom_sounds, engine::Res<engine::asset::AssetServer> server,
                 engine::ResMut<assets::AudioAssets> sounds, Channel<MusicChannel> music,
                 Channel<WeaponChannel> weapon, Channel<TargetHitChannel> target_hit, Channel<CritChannel> crit,
                 Channel<SpawnChannel> spawn, Channel<DespawnChannel> despawn,
                 Channel<InterfaceChannel> interface);

// Plays every sound event of the frame on its channel.
void audio_update(engine::EventReader<SoundEvent> events, engine::Res<assets::AudioAssets> sounds,
                  Channel<WeaponChannel> weapon, Channel<TargetHitChannel> target_hit, Channel<CritChannel> crit,
                  Channel<SpawnChannel> spawn, Channel<DespawnChannel> despawn,
                  Channel<InterfaceChannel> interface);

// The music loops from its start until stopped.
void start_music(engine::Res<assets::AudioAssets> sounds, Channel<MusicChannel> music);
// Fades the music out.
void stop_music(Channel<MusicChannel> music);

struct AudioPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::audio::desktop
