#pragma once
// Encoded sounds into samples the mix plays, with a bound on the work: sounds come from outside
// (a user's custom sounds are any file on the web), and a small file can hold hours of audio.

#include <atomic>
#include <cstddef>
#include <expected>
#include <string>

#include "engine/asset/loaders.hpp"
#include "engine/audio/mixer.hpp"

namespace engine::audio {

struct DecodeLimits {
    // Encoded bytes; a larger file is refused before any decoding.
    std::size_t max_bytes = 32u << 20;
    // Decoding stops and fails once the sound runs longer; five minutes of output are ~106 MB.
    double max_seconds = 300;
};

// MP3 or Ogg Vorbis bytes as interleaved 32-bit float stereo at the output rate, whatever the
// rate and channels of the file (and of each of its parts). Fails on data that does not decode,
// on anything over `limits`, and as soon as `cancel` is set.
std::expected<Pcm, std::string> decode_sound(const asset::AudioSource& source, const DecodeLimits& limits,
                                             const std::atomic<bool>* cancel = nullptr);

} // namespace engine::audio
