/*
 * Tests the decoding of MP3 and Ogg Vorbis sounds and the output object that does it in the
 * background. Sounds come from the asset folder or are made on the spot with the sox program,
 * which therefore has to be installed. The limits are tried on the plain decoding function first;
 * then an output is polled until its background work is done, and destroyed in the middle of a
 * long decoding. The choice of SDL driver is an environment variable shared by the whole process,
 * so each test that creates an output sets it beforehand.
 */
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <time.h>
#include <unistd.h>

#include "engine/asset/assets.hpp"
#include "engine/audio/audio.hpp"
#include "engine/audio/decode.hpp"
#include "engine/log/backend.hpp"

namespace {

using engine::asset::AudioSource;

// A file that cannot be opened gives an empty source and no error here.
AudioSource read_asset(const std::string& path, AudioSource::Format format)
{
    std::ifstream file(std::string(qv_test::source_root()) + "/assets/" + path, std::ios::binary);
    return AudioSource{format, {std::istreambuf_iterator<char>(file), {}}};
}

AudioSource read_file(const std::filesystem::path& path, AudioSource::Format format)
{
    std::ifstream file(path, std::ios::binary);
    return AudioSource{format, {std::istreambuf_iterator<char>(file), {}}};
}

// Processor time used so far by the calling thread or by the whole process.
std::chrono::nanoseconds cpu_time(clockid_t which)
{
    // Counts processor time and not elapsed time: sleeping adds nothing to the thread's clock,
    // while the process clock includes the work of other threads.
    timespec now{};
    ::clock_gettime(which, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Silence of `seconds` at 8 kHz mono, the smallest file sox makes of that length: a sound whose
// size says nothing about how long it plays.
AudioSource silence(double seconds, AudioSource::Format format)
{
    const bool mp3 = format == AudioSource::Format::Mp3;
    // Process id, length and format are all in the name, so sounds made side by side do not
    // overwrite each other.
    const auto path = std::filesystem::temp_directory_path() /
                      ("engine_audio_test_" + std::to_string(::getpid()) + "_" + std::to_string(seconds) +
                       (mp3 ? ".mp3" : ".ogg"));
    const std::string command = "sox -n -r 8000 -c 1 -C " + std::string(mp3 ? "8" : "-1") + " '" + path.string() +
                                "' trim 0 " + std::to_string(seconds);
    // A failing sox is recorded but does not stop the helper, which then goes on with whatever the
    // file holds, possibly nothing.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    AudioSource source = read_file(path, format);
    std::filesystem::remove(path);
    return source;
}

TEST(DecodeSound, LongSoundsAndLargeFilesAreRefusedWithinTheLimits)
{
    using engine::audio::DecodeLimits;
    const AudioSource mp3 = silence(60, AudioSource::Format::Mp3);
    const AudioSource ogg = silence(60, AudioSource::Format::OggVorbis);
    // The file is small although it plays for a minute, so its size cannot stand in for the length
    // limit.
    ASSERT_LT(mp3.bytes.size(), 100'000u);
    // `source` is a reference, so the two sounds above must outlive the table.
    struct Case {
        const char* name;
        const AudioSource& source;
        DecodeLimits limits;
        std::string error;  // empty: decodes
    };
    // Each case sets one limit and leaves the other at its default. The 61 seconds leave room
    // above 60, since the decoded length may be slightly off, as the tolerance below allows.
    const Case cases[] = {
        {"mp3 within", mp3, {.max_seconds = 61}, ""},
        {"ogg within", ogg, {.max_seconds = 61}, ""},
        {"mp3 too long", mp3, {.max_seconds = 10}, "longer than 10 s"},
        {"ogg too long", ogg, {.max_seconds = 10}, "longer than 10 s"},
        {"mp3 too large", mp3, {.max_bytes = 1000}, "larger than 1000 bytes"},
        {"ogg too large", ogg, {.max_bytes = 1000}, "larger than 1000 bytes"},
    };
    for (const Case& c : cases) {
        auto pcm = engine::audio::decode_sound(c.source, c.limits);
        if (c.error.empty()) {
            ASSERT_TRUE(pcm) << c.name << ": " << pcm.error();
            EXPECT_EQ(pcm->channels, engine::audio::output_channels) << c.name;
            // 8 kHz mono comes out at the output rate in stereo, as long as it was.
            EXPECT_NEAR(double(pcm->frames()) / engine::audio::output_rate, 60.0, 0.2) << c.name;
            // Frames count both sides together, samples count them singly.
            EXPECT_EQ(pcm->samples.size(), pcm->frames() * 2) << c.name;
        } else {
            ASSERT_FALSE(pcm) << c.name;
            EXPECT_NE(pcm.error().find(c.error), std::string::npos) << c.name << ": " << pcm.error();
        }
    }
}

TEST(AudioOutput, DecodingRunsBesideTheCallerAndStopsWithTheOutput)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::asset::Assets<AudioSource> store;
    const auto short_sound = store.add(read_asset("audio/gun.mp3", AudioSource::Format::Mp3));
    const auto minute = store.add(silence(60, AudioSource::Format::Mp3));
    // Minutes of sound from a file of a few hundred kilobytes: decoding it takes far longer than
    // a frame.
    const auto ten_minutes = store.add(silence(600, AudioSource::Format::Mp3));
    const auto clock = [] { return std::chrono::steady_clock::now(); };
    // Held by pointer so that the test can end it in the middle of a decoding. The store is
    // declared earlier and outlives it.
    auto output = std::make_unique<engine::audio::AudioOutput>();
    ASSERT_TRUE(output->has_device());
    output->set_decode_limits({.max_seconds = 10});
    // Polls until there is an answer, for at most 30 seconds. The result has two layers: an empty
    // optional means not finished yet, and the value inside it is either the sound or the reason
    // it was refused. That is why the callers assert twice, first `gun`, then `*gun`.
    auto decoded = [&](const engine::asset::Handle<AudioSource>& sound) {
        std::optional<std::expected<std::shared_ptr<const engine::audio::Pcm>, std::string>> pcm;
        for (const auto started = clock(); !pcm && clock() - started < std::chrono::seconds(30);
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
            pcm = output->decoded(sound, *store.get(sound));
        return pcm;
    };

    auto gun = decoded(short_sound);
    ASSERT_TRUE(gun);
    ASSERT_TRUE(*gun) << gun->error();
    // Equal pointers mean that the second request got the sound already decoded and not a fresh
    // copy.
    EXPECT_EQ(output->decoded(short_sound, *store.get(short_sound))->value(), gun->value()) << "kept";
    auto refused = decoded(minute);
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_NE(refused->error().find("longer than 10 s"), std::string::npos) << refused->error();

    // Raised because the ten-minute sound would otherwise be refused at 10 seconds, and there
    // would be no long work to measure.
    output->set_decode_limits({.max_seconds = 3600});
    // The work of the whole decoding, done here: the measure of what runs beside the caller,
    // in processor time, which a busy machine does not stretch.
    const auto before_whole = cpu_time(CLOCK_THREAD_CPUTIME_ID);
    // decode() works on the calling thread, so the thread's own clock sees all of it.
    ASSERT_TRUE(output->decode(*store.get(ten_minutes)));
    const auto whole = cpu_time(CLOCK_THREAD_CPUTIME_ID) - before_whole;
    // Read before the request below, so that the background work is counted from its start.
    const auto process_before = cpu_time(CLOCK_PROCESS_CPUTIME_ID);
    const auto caller_before = cpu_time(CLOCK_THREAD_CPUTIME_ID);
    // This first request starts the background decoding and comes back empty.
    EXPECT_FALSE(output->decoded(ten_minutes, *store.get(ten_minutes))) << "not decoded on the caller's thread";
    EXPECT_LT(cpu_time(CLOCK_THREAD_CPUTIME_ID) - caller_before, whole / 10) << "decoded on the caller's thread";
    // A long decoding under way ends with its output instead of holding it up: a tenth of its
    // work done, the output goes, and the rest is never done. The wall clock is a watchdog.
    for (const auto started = clock(); cpu_time(CLOCK_PROCESS_CPUTIME_ID) - process_before < whole / 10 &&
                                       clock() - started < std::chrono::seconds(60);)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Tells real progress from a loop that ended by its time limit; without it the last check
    // would also pass if no decoding had started.
    EXPECT_GE(cpu_time(CLOCK_PROCESS_CPUTIME_ID) - process_before, whole / 10) << "the decoding never ran";
    output.reset();
    // If the whole decoding costs 2 s of processor time, the output is dropped after about 0.2 s
    // of work, and the total has to stay below 1 s. An output that waited for the decoding to
    // finish would go past that.
    EXPECT_LT(cpu_time(CLOCK_PROCESS_CPUTIME_ID) - process_before, whole / 2) << "the decoding ran to its end";
}

TEST(AudioOutput, DecodesMp3AndOggIntoTheOutputFormat)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::audio::AudioOutput output;
    ASSERT_TRUE(output.has_device());
    for (const auto& source : {read_asset("audio/gun.mp3", AudioSource::Format::Mp3),
                               read_asset("audio/hover.ogg", AudioSource::Format::OggVorbis)}) {
        // A missing file would come back empty; this stops the test here instead of at a puzzling
        // decoding error.
        ASSERT_FALSE(source.bytes.empty());
        auto pcm = output.decode(source);
        ASSERT_TRUE(pcm) << pcm.error();
        EXPECT_EQ((*pcm)->channels, engine::audio::output_channels);
        EXPECT_GT((*pcm)->frames(), 1000u);
    }
    // The bytes start like an Ogg file and then make no sense, so the failure has to come back as
    // an error from the decoder.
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
        // The mixer is still there without a device, so calling code needs no special case;
        // decoding, however, yields nothing.
        const auto c = first.mixer().add_channel();
        first.mixer().set_volume(c, 0.5f);
        EXPECT_FALSE(first.decode(read_asset("audio/gun.mp3", AudioSource::Format::Mp3)));
    }
    {
        engine::audio::AudioOutput second;
        EXPECT_FALSE(second.has_device());
    }
    // Has to come before the capture ends, or messages still waiting in the log would be missed.
    engine::log::flush();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "Sound is off";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Two outputs without a device, one message: the once counts for the process and not for each
    // output. The check above also needs that no earlier test in the same process has logged the
    // line already.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

} // namespace
