#include "quorvex/game/audio/queue.hpp"

#include <algorithm>

namespace quorvex::game::audio::queue {

SoundEvent sound_of(QueueSoundEvent kind)
{
    switch (kind) {
    case QueueSoundEvent::Hit:
        return SoundEvent::Hit;
    case QueueSoundEvent::Gun:
        return SoundEvent::Gun;
    case QueueSoundEvent::Crit:
        break;
    }
    return SoundEvent::Crit;
}

bool AudioQueue::request(QueueSoundEvent kind, engine::Duration now)
{
    Slot& slot = slots.at(static_cast<std::size_t>(kind));
    const engine::Duration next = slot.time + spacing;
    if (now >= next) {
        // A waiting play of this kind (from a frame long past) stays pending and sounds too.
        slot.time = now;
        latest = std::max(latest, now);
        return true;
    }
    if (slot.time > now)
        return false;
    // Never sooner than the spacing allows, even when another kind already took a time before
    // that: lining up with it must not let this kind sound twice within the spacing.
    slot.time = std::max(next, latest);
    latest = slot.time;
    slot.pending = true;
    return false;
}

std::vector<QueueSoundEvent> AudioQueue::take_due(engine::Duration now)
{
    std::vector<QueueSoundEvent> due;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].pending && now >= slots[i].time) {
            slots[i].pending = false;
            due.push_back(static_cast<QueueSoundEvent>(i));
        }
    }
    return due;
}

void queue_update(engine::EventReader<QueueSoundEvent> requests, engine::EventWriter<SoundEvent> sounds,
                  engine::ResMut<AudioQueue> queue, engine::Res<engine::Time<engine::Real>> clock)
{
    const engine::Duration now = clock->elapsed();
    for (QueueSoundEvent kind : requests.read()) {
        if (queue->request(kind, now))
            sounds.send(sound_of(kind));
    }
    for (QueueSoundEvent kind : queue->take_due(now))
        sounds.send(sound_of(kind));
}

} // namespace quorvex::game::audio::queue
