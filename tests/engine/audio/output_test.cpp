#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/audio/audio.hpp"
#include "engine/log/backend.hpp"

namespace {

using engine::asset::AudioSource;

AudioSource read_asset(const std::string& path, AudioSource::Format format)
{
    std::ifstream file(std::string(qv_test::source_root()) + "/assets/" + path, std::ios::binary);
    return AudioSource{format, {std::istreambuf_iterator<char>(file), {}}};
}

TEST(AudioOutput, DecodesMp3AndOggIntoTheOutputFormat)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::audio::AudioOutput output;
    ASSERT_TRUE(output.has_device());
    for (const auto& source : {read_asset("audio/gun.mp3", AudioSource::Format::Mp3),
                               read_asset("audio/hover.ogg", AudioSource::Format::OggVorbis)}) {
        ASSERT_FALSE(source.bytes.empty());
        auto pcm = output.decode(source);
        ASSERT_TRUE(pcm) << pcm.error();
        EXPECT_EQ((*pcm)->channels, engine::audio::output_channels);
        EXPECT_GT((*pcm)->frames(), 1000u);
    }
    const auto broken = output.decode(AudioSource{AudioSource::Format::OggVorbis, {'O', 'g', 'g', 'S', 0, 1, 2}});
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("does not decode"), std::string::npos) << broken.error();
}

TEST(AudioOutput, WithoutADeviceTheProgramRunsOnSilentlyAndSaysSoOnce)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    {
        engine::audio::AudioOutput first;
        EXPECT_FALSE(first.has_device());
        const auto c = first.mixer().add_channel();
        first.mixer().set_volume(c, 0.5f);
        EXPECT_FALSE(first.decode(read_asset("audio/gun.mp3", AudioSource::Format::Mp3)));
    }
    {
        engine::audio::AudioOutput second;
        EXPECT_FALSE(second.has_device());
    }
    engine::log::flush();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "Sound is off";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

} // namespace
