/*
 * Mixes the sounds being played into one interleaved float buffer. Channels are indexes into two
 * parallel vectors, volumes and start counts, while all playbacks sit in one list and carry their
 * channel's index. play adds to that list, stop marks or removes entries, and mix advances each
 * entry and drops the ended ones. One mutex guards all of it, so a mix and a channel change on
 * different threads take turns.
 */
#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace engine::audio {

std::size_t Mixer::add_channel()
{
    std::lock_guard lock(mutex_);
    volumes_.push_back(1.0f);
    started_.push_back(0);
    return volumes_.size() - 1;
}

void Mixer::set_volume(std::size_t channel, float volume)
{
    std::lock_guard lock(mutex_);
    volumes_.at(channel) = volume;
}

float Mixer::volume(std::size_t channel) const
{
    std::lock_guard lock(mutex_);
    return volumes_.at(channel);
}

void Mixer::play(std::size_t channel, std::shared_ptr<const Pcm> sound, PlaybackSettings settings)
{
    // Written as a negated comparison so that a NaN rate is refused too. mix_one relies on this
    // check: it dereferences the sound, wraps by its length and only moves forward.
    if (!sound || sound->frames() == 0 || !(settings.rate > 0))
        return;
    std::lock_guard lock(mutex_);
    // Throws for an unknown channel before anything is stored, which lets mix index volumes_
    // unchecked.
    ++started_.at(channel);
    playbacks_.push_back(Playback{channel, std::move(sound), settings});
}

void Mixer::stop(std::size_t channel, std::size_t fade_frames)
{
    std::lock_guard lock(mutex_);
    for (Playback& p : playbacks_) {
        if (p.channel != channel)
            continue;
        // Without a fade, the emptied pointer marks the entry for the erase below. A fade under
        // way gives way only to a shorter one: with 100 frames left, a stop over 400 changes
        // nothing.
        if (fade_frames == 0) {
            p.sound.reset();
        } else if (!p.stopping || p.fade_left > fade_frames) {
            p.stopping = true;
            p.fade_left = fade_frames;
            p.fade_length = fade_frames;
        }
    }
    std::erase_if(playbacks_, [](const Playback& p) { return !p.sound; });
}

std::size_t Mixer::playing(std::size_t channel) const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(playbacks_.begin(), playbacks_.end(),
                                     [&](const Playback& p) { return p.channel == channel; }));
}

std::size_t Mixer::started(std::size_t channel) const
{
    std::lock_guard lock(mutex_);
    return started_.at(channel);
}

void Mixer::mix(float* out, std::size_t frames)
{
    std::lock_guard lock(mutex_);
    std::erase_if(playbacks_, [&](Playback& p) { return !mix_one(p, out, frames, volumes_[p.channel]); });
}

// Adds one playback to the output; false once it has ended.
bool Mixer::mix_one(Playback& p, float* out, std::size_t frames, float channel_volume) const
{
    const Pcm& pcm = *p.sound;
    const std::size_t length = pcm.frames();
    const int in_channels = pcm.channels;
    const float gain = p.settings.volume * channel_volume;
    const double rate = p.settings.rate;
    for (std::size_t f = 0; f < frames; ++f) {
        if (p.position >= double(length)) {
            if (!p.settings.looped)
                return false;
            // The remainder keeps the overshoot, so a loop stays in time: with length 100,
            // position 100.5 goes on at 0.5.
            p.position = std::fmod(p.position, double(length));
        }
        float fade = 1.0f;
        if (p.stopping) {
            if (p.fade_left == 0)
                return false;
            // A fade over 4 frames gives 1, 0.75, 0.5 and 0.25; the next frame ends the playback.
            fade = float(p.fade_left) / float(p.fade_length);
            --p.fade_left;
        }
        // Linear interpolation between the two source frames around the position.
        const std::size_t i0 = std::size_t(p.position);
        const float t = float(p.position - double(i0));
        std::size_t i1 = i0 + 1;
        // On the last source frame a loop blends towards frame 0, and a single play holds its last
        // value.
        const bool past_end = i1 >= length;
        if (past_end)
            i1 = p.settings.looped ? 0 : i0;
        for (int c = 0; c < output_channels_; ++c) {
            // A mono source feeds every output channel; source channels beyond the output's are
            // not read.
            const int ic = std::min(c, in_channels - 1);
            const float a = Pcm::level(pcm.samples[i0 * std::size_t(in_channels) + std::size_t(ic)]);
            const float b = Pcm::level(pcm.samples[i1 * std::size_t(in_channels) + std::size_t(ic)]);
            out[f * std::size_t(output_channels_) + std::size_t(c)] += (a + (b - a) * t) * gain * fade;
        }
        p.position += rate;
    }
    return true;
}

} // namespace engine::audio
