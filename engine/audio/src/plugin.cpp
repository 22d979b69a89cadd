/*
 * Turns requests queued on a channel into mixer calls. The queue's methods only append commands;
 * apply_commands later runs them in order, moves plays to a waiting list and starts each one when
 * its sound is stored and decoded. The plugin supplies the AudioOutput resource and a system in
 * Last that keeps the decodes in step with the stored sounds.
 */
#include <cmath>

#include "engine/audio/audio.hpp"

namespace engine::audio {

void ChannelQueue::play(asset::Handle<asset::AudioSource> sound, PlaybackSettings settings)
{
    ChannelCommand c;
    c.kind = ChannelCommand::Kind::Play;
    c.sound = std::move(sound);
    c.settings = settings;
    commands.push_back(std::move(c));
}

void ChannelQueue::stop(Duration fade)
{
    ChannelCommand c;
    c.kind = ChannelCommand::Kind::Stop;
    c.fade = fade;
    commands.push_back(std::move(c));
}

void ChannelQueue::set_volume(double amplitude)
{
    // Changes at once, while the mixer gets the value only when the command is applied.
    volume_ = amplitude;
    ChannelCommand c;
    c.kind = ChannelCommand::Kind::SetVolume;
    c.volume = amplitude;
    commands.push_back(std::move(c));
}

void apply_commands(ChannelQueue& channel, AudioOutput& output, const asset::Assets<asset::AudioSource>& sounds,
                    const asset::AssetServer& server)
{
    Mixer& mixer = output.mixer();
    for (ChannelCommand& c : channel.commands) {
        switch (c.kind) {
        case ChannelCommand::Kind::SetVolume:
            mixer.set_volume(channel.index, float(c.volume));
            break;
        case ChannelCommand::Kind::Stop:
            // Also cancels earlier plays that never started. In the order play A, stop, play B,
            // only B is left waiting.
            channel.waiting.clear();
            // Seconds become output frames; a fade that rounds to zero cuts the sound off at once.
            mixer.stop(channel.index, std::size_t(std::llround(c.fade.as_secs_f64() * output_rate)));
            break;
        case ChannelCommand::Kind::Play:
            channel.waiting.push_back(std::move(c));
            break;
        }
    }
    channel.commands.clear();
    if (!output.has_device()) {
        // Silence was announced when the device failed to open; nothing to wait for.
        channel.waiting.clear();
        return;
    }
    // True takes a play off the list, started or given up; false keeps it for the next call.
    std::erase_if(channel.waiting, [&](const ChannelCommand& c) {
        if (const asset::AudioSource* source = sounds.get(c.sound)) {
            auto pcm = output.decoded(c.sound, *source);
            // The outer optional tells whether decoding is done, the inner result whether it
            // worked.
            if (!pcm)
                return false;
            if (*pcm)
                mixer.play(channel.index, **pcm, c.settings);
            else
                output.note_failure(c.sound, pcm->error());
            return true;
        }
        // The sound is not stored: a loading one is waited for, a failed one is reported, and any
        // other state drops the play silently.
        const asset::LoadState state = server.load_state(c.sound);
        if (state.is_loading())
            return false;
        if (state.is_failed())
            output.note_failure(c.sound, state.error());
        return true;
    });
}

namespace {

void follow_stored_sounds(ResMut<AudioOutput> output, Res<asset::Assets<asset::AudioSource>> sounds)
{
    output->follow_stored(*sounds);
}

} // namespace

void AudioPlugin::build(App& app)
{
    app.insert_resource(AudioOutput{});
    app.add_systems(Last, follow_stored_sounds);
}

} // namespace engine::audio
