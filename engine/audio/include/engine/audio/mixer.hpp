#pragma once
// The mix of every playing sound: channels with a volume each, any number of overlapping
// playbacks per channel, each with its own volume and speed. Volumes are linear amplitudes.
// Safe from two threads: commands on the frame thread, mix() on the output thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine::audio {

// Decoded sound: interleaved signed 16-bit samples at the output's rate and channel count, half
// the memory of float ones; the mix adds them up in float.
struct Pcm {
    std::vector<std::int16_t> samples;
    int channels = 2;
    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    // A sample as the mix reads it: -1 to just under 1.
    static float level(std::int16_t sample) { return float(sample) * (1.0f / 32768.0f); }
};

struct PlaybackSettings {
    // Multiplies the sound's own samples and the channel volume.
    float volume = 1.0f;
    // Speed factor: 1.1 plays 10 % faster and higher.
    float rate = 1.0f;
    // Starts over from the beginning at the end, until stopped.
    bool looped = false;
};

class Mixer {
public:
    explicit Mixer(int output_channels = 2) : output_channels_(output_channels) {}

    // Channels are numbered from 0 in the order they were added; a new one has volume 1.
    std::size_t add_channel();
    void set_volume(std::size_t channel, float volume);
    float volume(std::size_t channel) const;

    void play(std::size_t channel, std::shared_ptr<const Pcm> sound, PlaybackSettings settings = {});
    // Fades every playback of the channel out over `fade_frames` and then ends it.
    void stop(std::size_t channel, std::size_t fade_frames);
    // Playbacks of the channel that have not ended.
    std::size_t playing(std::size_t channel) const;
    // Playbacks ever started on the channel.
    std::size_t started(std::size_t channel) const;

    // Adds `frames` frames of the mix to `out` (interleaved, output_channels() per frame).
    void mix(float* out, std::size_t frames);

    int output_channels() const { return output_channels_; }

private:
    struct Playback {
        std::size_t channel = 0;
        std::shared_ptr<const Pcm> sound;
        PlaybackSettings settings;
        double position = 0;
        // While fading out: frames left of the fade and its length.
        std::size_t fade_left = 0;
        std::size_t fade_length = 0;
        bool stopping = false;
    };
    bool mix_one(Playback& p, float* out, std::size_t frames, float channel_volume) const;

    int output_channels_;
    mutable std::mutex mutex_;
    std::vector<float> volumes_;
    std::vector<std::size_t> started_;
    std::vector<Playback> playbacks_;
};

} // namespace engine::audio
