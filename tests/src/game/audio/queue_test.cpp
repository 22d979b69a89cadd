/*
 * Checks that the sound queue keeps 50 ms between plays of one kind and puts off or drops requests
 * that come sooner. The first test drives an AudioQueue directly on a made-up millisecond clock: a
 * table of frames goes through run_frames, and the resulting list of times and sounds is compared.
 * The second runs the whole plugin in an app, with requests sent as events and sounds collected by
 * a system in the Last schedule.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio_fixture.hpp"
#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/audio/queue.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using quorvex::game::audio::QueueSoundEvent;
using quorvex::game::audio::SoundEvent;
using quorvex::game::audio::queue::AudioQueue;
using Q = QueueSoundEvent;
using S = SoundEvent;

struct Frame {
    int ms;
    std::vector<Q> requests;
};
using Plays = std::vector<std::pair<int, S>>;

// What queue_update does with one frame, on a clock given in milliseconds.
Plays run_frames(const std::vector<Frame>& frames)
{
    AudioQueue queue;
    Plays plays;
    // Requests go in before the due plays are taken, so in a late frame a new request is judged
    // while an older play still waits. With Hit put off to 150 and the next frame at 200, the new
    // Hit and the waiting one both land at 200.
    for (const Frame& f : frames) {
        const auto now = engine::Duration::from_millis(f.ms);
        for (Q kind : f.requests) {
            if (queue.request(kind, now))
                plays.emplace_back(f.ms, quorvex::game::audio::queue::sound_of(kind));
        }
        for (Q kind : queue.take_due(now))
            plays.emplace_back(f.ms, quorvex::game::audio::queue::sound_of(kind));
    }
    return plays;
}

std::vector<Frame> with_idle_frames(std::vector<Frame> frames, int until_ms)
{
    // Needs at least one frame, since the clock goes on from the last one in 10 ms steps. A case
    // ending at 160 gets frames 170 to 300, so a wrongly kept extra play would show up in the
    // result.
    for (int ms = frames.back().ms + 10; ms <= until_ms; ms += 10)
        frames.push_back({ms, {}});
    return frames;
}

struct Case {
    const char* name;
    std::vector<Frame> frames;
    Plays expected;
};

TEST(AudioQueue, EachKindSoundsAtMostOncePerSpacing)
{
    // A fresh queue counts the spacing from clock zero, so a first request at 10 waits until 50.
    // In the crit case, the crit's own spacing ends at 130, but it joins the gun already waiting
    // for 150.
    const std::vector<Case> cases{
        {"a first request once the clock has passed the spacing plays at once", {{60, {Q::Hit}}}, {{60, S::Hit}}},
        {"a first request before that waits for it", {{10, {Q::Hit}}, {30, {}}, {50, {}}}, {{50, S::Hit}}},
        {"a second request 10 ms later plays 50 ms after the first",
         {{100, {Q::Hit}}, {110, {Q::Hit}}, {120, {}}, {140, {}}, {150, {}}, {160, {}}},
         {{100, S::Hit}, {150, S::Hit}}},
        {"a volley of eight in one frame: one now, one put off, six dropped",
         {{100, std::vector<Q>(8, Q::Hit)}, {150, {}}, {200, {}}},
         {{100, S::Hit}, {150, S::Hit}}},
        {"different kinds in one frame do not hold each other back",
         {{100, {Q::Hit, Q::Gun, Q::Crit}}},
         {{100, S::Hit}, {100, S::Gun}, {100, S::Crit}}},
        {"a put-off crit lines up with the later time a waiting shot already took",
         {{80, {Q::Crit}}, {100, {Q::Gun}}, {110, {Q::Gun}}, {120, {Q::Crit}}, {130, {}}, {140, {}}, {150, {}}},
         {{80, S::Crit}, {100, S::Gun}, {150, S::Gun}, {150, S::Crit}}},
        {"lining up never brings a kind closer than the spacing to its last play",
         {{100, {Q::Hit}}, {130, {Q::Gun, Q::Hit}}, {140, {}}, {150, {}}},
         {{100, S::Hit}, {130, S::Gun}, {150, S::Hit}}},
        {"after a stall a new request and the waiting play both sound",
         {{100, {Q::Hit}}, {110, {Q::Hit}}, {200, {Q::Hit}}},
         {{100, S::Hit}, {200, S::Hit}, {200, S::Hit}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_frames(with_idle_frames(c.frames, 300)), c.expected);
    }
}

// The plugin's system reads the frame's requests on the real clock and writes sound events; it
// rests while the program loads.
TEST(AudioQueue, RunsOnTheRealClockOnceLoadingIsOver)
{
    engine::App app = audio_testing::make_audio_app();
    std::vector<S> heard;
    app.add_systems(engine::Last, [&](engine::EventReader<S> sounds) {
        for (S s : sounds.read()) heard.push_back(s);
    });
    for (int i = 0; i < 5; ++i)
        app.update();
    // Sent while still loading; neither this update nor the end of loading may turn it into a
    // sound the later checks count.
    app.world().send_event(Q::Hit);
    app.update();
    EXPECT_TRUE(heard.empty());

    audio_testing::finish_loading(app);
    heard.clear();
    app.world().send_event(Q::Gun);
    app.world().send_event(Q::Gun);
    app.update();
    EXPECT_EQ(heard, std::vector<S>{S::Gun});
    // The second Gun was put off, so four more updates stay silent and the fifth brings it.
    for (int i = 0; i < 4; ++i)
        app.update();
    EXPECT_EQ(heard, std::vector<S>{S::Gun});
    app.update();
    EXPECT_EQ(heard, (std::vector<S>{S::Gun, S::Gun}));
}

} // namespace
