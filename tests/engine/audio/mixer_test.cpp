/*
 * Mixes short made-up sounds and compares the output, sample by sample, with levels worked out by
 * hand. A test adds channels to a mixer, plays sounds on them and pulls frames with mix();
 * playbacks move forward by the frames pulled, so no clock or sound device is involved. Output is
 * interleaved stereo, so the left sample of frame i is at 2 * i.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/mixer.hpp"

namespace {

using engine::audio::Mixer;
using engine::audio::Pcm;
using engine::audio::PlaybackSettings;

// Sounds hold 16-bit samples: levels come back within a step or two of what was stored.
constexpr float step = 2.0f / 32768.0f;

// The clamp matters at full level: 1.0 would be 32768, one more than 16 bits can hold, and is
// stored as 32767.
std::int16_t sample(float level)
{
    return std::int16_t(std::lround(std::clamp(level * 32768.0f, -32768.0f, 32767.0f)));
}

std::shared_ptr<const Pcm> stereo(std::vector<float> left_right_equal)
{
    auto pcm = std::make_shared<Pcm>();
    for (float v : left_right_equal) {
        pcm->samples.push_back(sample(v));
        pcm->samples.push_back(sample(v));
    }
    return pcm;
}

// The level of a frame tells its position: in ramp(100) frame 20 holds 0.2, so an output sample
// shows which frame was read.
std::shared_ptr<const Pcm> ramp(int frames)
{
    std::vector<float> values;
    for (int i = 0; i < frames; ++i)
        values.push_back(float(i) / float(frames));
    return stereo(values);
}

std::vector<float> mix(Mixer& mixer, std::size_t frames)
{
    std::vector<float> out(frames * 2, 0.0f);
    mixer.mix(out.data(), frames);
    return out;
}

TEST(Mixer, GainsMultiplyAndOverlappingPlaybacksAdd)
{
    Mixer mixer;
    const auto a = mixer.add_channel();
    const auto muted = mixer.add_channel();
    mixer.set_volume(a, 0.5f);
    mixer.set_volume(muted, 0.0f);
    const auto tone = stereo(std::vector<float>(64, 0.4f));
    mixer.play(a, tone);
    mixer.play(a, tone, {.volume = 0.5f});
    mixer.play(muted, tone);
    EXPECT_EQ(mixer.playing(a), 2u);
    EXPECT_EQ(mixer.started(a), 2u);

    const auto out = mix(mixer, 16);
    // 0.2 from the first playback and 0.1 from the second, which has a volume of its own; the
    // muted channel adds nothing.
    for (float v : out)
        EXPECT_NEAR(v, 0.5f * 0.4f + 0.5f * 0.4f * 0.5f, step);
    // Levels above 1 amplify.
    mixer.set_volume(a, 2.0f);
    // The new volume reaches playbacks already under way, and the result of 1.2 is not cut off at
    // 1. Amplifying also enlarges the rounding error, hence the wider tolerance.
    EXPECT_NEAR(mix(mixer, 1)[0], 2.0f * 0.4f * 1.5f, 3 * step);
}

TEST(Mixer, RateIsASpeedFactor)
{
    Mixer mixer;
    const auto c = mixer.add_channel();
    mixer.play(c, ramp(100), {.rate = 2.0f});
    auto out = mix(mixer, 40);
    // At double speed output frame 10 reads source frame 20.
    EXPECT_NEAR(out[2 * 10], 0.2f, step);
    mix(mixer, 20);
    EXPECT_EQ(mixer.playing(c), 0u) << "100 frames at double speed end after 50";

    mixer.play(c, ramp(100), {.rate = 0.5f});
    out = mix(mixer, 3);
    EXPECT_NEAR(out[2 * 1], 0.005f, step) << "half way between the first two frames";
    // Half speed stretches the 100 frames to 200: after 193 the sound still plays, after 203 it is
    // over.
    mix(mixer, 190);
    EXPECT_EQ(mixer.playing(c), 1u);
    mix(mixer, 10);
    EXPECT_EQ(mixer.playing(c), 0u);
}

TEST(Mixer, LoopedPlaysUntilAStopFadesItOut)
{
    Mixer mixer;
    const auto music = mixer.add_channel();
    const auto other = mixer.add_channel();
    mixer.play(music, stereo(std::vector<float>(10, 1.0f)), {.looped = true});
    mixer.play(other, stereo(std::vector<float>(1000, 0.25f)));
    // Nine and a half rounds of the ten-frame loop; the other sound is long enough to outlast the
    // whole test.
    mix(mixer, 95);
    EXPECT_EQ(mixer.playing(music), 1u);

    mixer.stop(music, 4);
    const auto out = mix(mixer, 6);
    // Left samples: the fade 1, 3/4, 1/2, 1/4 over the other channel's 0.25, then only it.
    const std::vector<float> expected{1.25f, 1.0f, 0.75f, 0.5f, 0.25f, 0.25f};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[2 * i], expected[i], step) << i;
    EXPECT_EQ(mixer.playing(music), 0u);
    EXPECT_EQ(mixer.playing(other), 1u);

    mixer.play(music, stereo({0.5f}), {.looped = true});
    mixer.stop(music, 0);
    EXPECT_EQ(mixer.playing(music), 0u) << "no fade ends it at once";
}

TEST(Mixer, MonoFeedsBothSidesAndNothingIsNotPlayed)
{
    Mixer mixer;
    const auto c = mixer.add_channel();
    auto mono = std::make_shared<Pcm>();
    mono->channels = 1;
    mono->samples = {sample(0.5f), sample(0.5f)};
    mixer.play(c, mono);
    // An empty sound, a null one and a rate of zero, which would stay on its first frame, are all
    // turned away, so one playback is counted.
    mixer.play(c, std::make_shared<Pcm>());
    mixer.play(c, nullptr);
    mixer.play(c, mono, {.rate = 0.0f});
    EXPECT_EQ(mixer.playing(c), 1u);
    const auto out = mix(mixer, 1);
    // 0.5 is exactly 16384 in 16 bits, so no tolerance for rounding is needed.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

} // namespace
