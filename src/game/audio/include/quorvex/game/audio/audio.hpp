#pragma once
// What gameplay code uses to make a sound: it never plays one itself, it sends one of these
// events and the audio plugin plays it on the sound's channel at the user's volume.
//
//   void process_bullet(..., engine::EventWriter<audio::QueueSoundEvent> queued,
//                       engine::EventWriter<audio::SoundEvent> sounds) {
//       queued.send(audio::QueueSoundEvent::Hit);   // rate-limited kinds: Hit, Gun, Crit
//       sounds.send(audio::SoundEvent::Death);       // every other kind, played as sent
//   }

#include <cstdint>

namespace quorvex::game::audio {

// A request to play one sound now. The stored values are part of the program's event records
// (script rules count these events), so their order is fixed.
enum class SoundEvent : std::uint8_t {
    Hit = 0,
    Death = 1,
    Gun = 2,
    Spawn = 3,
    Despawn = 4,
    Crit = 5,
    Reload1 = 6,
    Reload2 = 7,
    Hover = 8,
    MenuOpen = 9,
    MenuClose = 10,
};

// A request for one of the sounds that can be asked for many times within a few milliseconds
// (a shotgun volley, a fast automatic weapon): each kind sounds at most every 0.05 s.
enum class QueueSoundEvent : std::uint8_t {
    Hit = 0,
    Gun = 1,
    Crit = 2,
};

// The seven channels, each with a volume of its own from the user's audio settings.
struct MusicChannel {};
struct WeaponChannel {};
struct TargetHitChannel {};
struct CritChannel {};
struct SpawnChannel {};
struct DespawnChannel {};
struct InterfaceChannel {};

} // namespace quorvex::game::audio
