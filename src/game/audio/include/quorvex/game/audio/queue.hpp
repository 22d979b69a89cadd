#pragma once
// The rate limit of the hit, shot and critical-hit sounds. Every time is measured on one
// monotonic clock that counts from the program's start (the engine's real clock).

#include <array>
#include <vector>

#include "engine/app/system_param.hpp"
#include "engine/time/duration.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/audio/audio.hpp"

namespace quorvex::game::audio::queue {

struct AudioQueue {
    struct Slot {
        // A put-off play of this kind is waiting.
        bool pending = false;
        // The last play of this kind, or the waiting one.
        engine::Duration time;
    };
    // Indexed by the QueueSoundEvent value.
    std::array<Slot, 3> slots{};
    // The latest time at which any kind played or is due to play.
    engine::Duration latest;
    // The least time between two plays of one kind.
    engine::Duration spacing = engine::Duration::from_millis(50);

    // One request at `now`: true when it plays at once; otherwise it is put off (or dropped when
    // a put-off play of its kind already waits). Put-off plays of different kinds that fall close
    // together are lined up on the same time so they sound in one frame.
    bool request(QueueSoundEvent kind, engine::Duration now);
    // The waiting plays that are due at `now`, in the order Hit, Gun, Crit; they stop waiting.
    std::vector<QueueSoundEvent> take_due(engine::Duration now);
};

SoundEvent sound_of(QueueSoundEvent kind);

// The frame's requests in arrival order, then the due waiting plays, as sound events.
void queue_update(engine::EventReader<QueueSoundEvent> requests, engine::EventWriter<SoundEvent> sounds,
                  engine::ResMut<AudioQueue> queue, engine::Res<engine::Time<engine::Real>> clock);

} // namespace quorvex::game::audio::queue
