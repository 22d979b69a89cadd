/*
 * Measures the loudness that really leaves the mixer, by having SDL write its output to a file in
 * place of a device. For each pair of settings the test plays the hit sound and notes the file's
 * size before and after; once the app is gone it reads the file and finds the peak in each span.
 * Dividing by the peak of the decoded sound leaves the gain alone, whatever the sample's own
 * loudness.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio_fixture.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/audio/audio.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/desktop.hpp"

namespace {

using namespace quorvex::game::audio;

float peak(const float* begin, const float* end)
{
    // Uses magnitudes, so a negative swing counts as much as a positive one. An empty range gives
    // 0.
    float p = 0;
    for (const float* s = begin; s != end; ++s)
        p = std::max(p, std::abs(*s));
    return p;
}

// The hit sound as the output device receives it: the disk driver writes the mix, as 32-bit
// float stereo, to a file. Each row plays the sound once, alone, and the loudest sample heard is
// compared with the loudest sample of the sound itself.
TEST(MixedOutput, AmplitudeHeardIsTheChannelLevelTimesTheMasterVolume)
{
    const auto file = std::filesystem::temp_directory_path() / ("qv_mix_" + std::to_string(getpid()) + ".raw");
    // Both variables must be set before the app is built, because SDL reads them when it opens the
    // device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

    struct Row {
        double reward;
        double volume;
        float amplitude;
    };
    // The expected gain is reward / 10 * volume / 10, so 3 and 4 give 0.12. The row with 20
    // expects 2.0: the float output may go past full scale without being clipped.
    const std::vector<Row> rows{
        {3, 4, 0.12f}, {1, 4, 0.04f}, {10, 10, 1.0f}, {5, 10, 0.5f}, {20, 10, 2.0f}, {0, 4, 0.0f}, {10, 0, 0.0f},
    };
    // Byte offsets into the output file, one pair per row.
    std::vector<std::pair<std::uintmax_t, std::uintmax_t>> spans;
    float source_peak = 0;
    {
        // The inner scope destroys the app, and its output with it, before the file is read.
        engine::App app = audio_testing::make_audio_app();
        audio_testing::finish_loading(app);
        auto& output = app.world().resource_mut<engine::audio::AudioOutput>();
        ASSERT_TRUE(output.has_device());
        const auto& hit = app.world().resource<quorvex::game::assets::AudioAssets>().hit;
        const auto* source = app.world().resource<engine::asset::Assets<engine::asset::AudioSource>>().get(hit);
        ASSERT_TRUE(source);
        const auto pcm = output.decode(*source);
        ASSERT_TRUE(pcm);
        for (const std::int16_t sample : (*pcm)->samples)
            source_peak = std::max(source_peak, std::abs(engine::audio::Pcm::level(sample)));
        // The source peak is a divisor later; a nearly silent sound would make the ratios
        // meaningless.
        ASSERT_GT(source_peak, 0.05f);

        auto& mixer = output.mixer();
        const auto channel = app.world().resource<engine::audio::AudioChannel<TargetHitChannel>>().index;
        for (const Row& row : rows) {
            auto& audio = app.world().resource_mut<qv_config::user_config::UserSettings>().audio;
            audio.reward = row.reward;
            audio.volume = row.volume;
            ASSERT_TRUE(engine::run_system_cached(app.world(), desktop::audio_setup));
            app.update();
            // Two output buffers of silence on each side keep the rows apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const auto before = std::filesystem::file_size(file);
            // The count before the event is needed because nothing is playing before the sound
            // starts either; waiting for silence alone could end too early.
            const auto started = mixer.started(channel);
            app.world().send_event(SoundEvent::Hit);
            ASSERT_TRUE(audio_testing::update_until(
                app, [&] { return mixer.started(channel) > started && mixer.playing(channel) == 0; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            spans.emplace_back(before, std::filesystem::file_size(file));
        }
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(file);
    // The offsets count bytes, so they are divided by the size of a float to index samples.
    const auto* samples = reinterpret_cast<const float*>(bytes.data());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("reward " + std::to_string(rows[i].reward) + ", volume " + std::to_string(rows[i].volume));
        const auto [from, to] = spans[i];
        ASSERT_LE(to, bytes.size());
        // Rows with a gain of 0 must still have written output, so that silence is measured and
        // not just missing.
        ASSERT_GT(to, from);
        const float heard = peak(samples + from / sizeof(float), samples + to / sizeof(float)) / source_peak;
        EXPECT_NEAR(heard, rows[i].amplitude, 1e-4f);
    }
}

} // namespace
