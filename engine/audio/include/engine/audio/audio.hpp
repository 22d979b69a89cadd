#pragma once
// Sound output: typed channels with a volume each, plays of MP3 and Ogg Vorbis assets with their
// own volume and speed, any number at once, and stops with a short fade.
//
//   struct MusicChannel {};
//   app.add_plugins(AudioPlugin{});
//   add_audio_channel<MusicChannel>(app);
//
//   void start_music(ResMut<AudioChannel<MusicChannel>> music, Res<Sounds> sounds) {
//       music->play(sounds->music, {.looped = true});
//   }
//
// Commands are queued by systems and carried out in Last. A play of a sound that is still loading
// or decoding waits for it; a play of a sound that failed to load or decode is dropped (the
// failure is logged once).

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/app/system_param.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/decode.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/time/duration.hpp"

namespace engine::audio {

inline constexpr int output_rate = 44'100;
inline constexpr int output_channels = 2;
// The fade of a stop unless the caller gives one.
inline constexpr Duration default_fade = Duration::from_millis(20);

// The sound device and the mix it plays; a resource. When no device can be opened the program
// runs on silently: commands are accepted and nothing is heard. That is logged once per process.
class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(AudioOutput&&) noexcept;
    AudioOutput& operator=(AudioOutput&&) noexcept;

    bool has_device() const;
    Mixer& mixer();

    // Encoded MP3 or Ogg Vorbis bytes as samples in the output's format, decoded here and now
    // within the decode limits. Fails without a device, on data that does not decode and on a
    // sound over the limits.
    std::expected<std::shared_ptr<const Pcm>, std::string> decode(const asset::AudioSource& source) const;

    // The decoded samples of a stored sound, kept while the sound is. The first call starts the
    // decoding on a thread of the output's own, so a long sound never holds up a frame; until it
    // is done the result is empty.
    std::optional<std::expected<std::shared_ptr<const Pcm>, std::string>> decoded(
        const asset::Handle<asset::AudioSource>& handle, const asset::AudioSource& source);
    // For decodings started from now on.
    void set_decode_limits(const DecodeLimits& limits);
    const DecodeLimits& decode_limits() const;
    // Drops the samples of sounds that are no longer stored and starts decoding the new ones, so
    // that a sound's first play finds its samples ready. The plugin does this every frame.
    void follow_stored(const asset::Assets<asset::AudioSource>& sounds);
    // Logs a sound's failure the first time it is seen; true that time.
    bool note_failure(const asset::Handle<asset::AudioSource>& handle, const std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct ChannelCommand {
    enum class Kind { Play, Stop, SetVolume };
    Kind kind = Kind::Play;
    asset::Handle<asset::AudioSource> sound;
    PlaybackSettings settings;
    double volume = 1;
    Duration fade;
};

// The commands of one channel, queued during the frame.
class ChannelQueue {
public:
    void play(asset::Handle<asset::AudioSource> sound, PlaybackSettings settings = {});
    // Ends every playback of the channel, fading it out; plays still waiting for their sound are
    // dropped.
    void stop(Duration fade = default_fade);
    // Linear amplitude, at once.
    void set_volume(double amplitude);
    // The volume last set.
    double volume() const { return volume_; }

    std::size_t index = 0;
    std::vector<ChannelCommand> commands;
    // Plays whose sound is still loading, in the order they were asked for.
    std::vector<ChannelCommand> waiting;

private:
    double volume_ = 1;
};

template <class Marker>
struct AudioChannel : ChannelQueue {};

// Carries out a channel's commands on the output.
void apply_commands(ChannelQueue& channel, AudioOutput& output, const asset::Assets<asset::AudioSource>& sounds,
                    const asset::AssetServer& server);

template <class Marker>
void apply_channel_commands(ResMut<AudioChannel<Marker>> channel, ResMut<AudioOutput> output,
                            Res<asset::Assets<asset::AudioSource>> sounds, Res<asset::AssetServer> server)
{
    apply_commands(*channel, *output, *sounds, *server);
}

// A channel of its own for Marker: the resource AudioChannel<Marker>, a channel of the mix with
// volume 1. Channels are numbered in the order they are added.
template <class Marker>
App& add_audio_channel(App& app)
{
    AudioChannel<Marker> channel;
    channel.index = app.world().resource_mut<AudioOutput>().mixer().add_channel();
    app.insert_resource(std::move(channel));
    app.add_systems(Last, apply_channel_commands<Marker>);
    return app;
}

// Opens the output. Add it after the asset plugin.
struct AudioPlugin {
    void build(App& app);
};

} // namespace engine::audio
