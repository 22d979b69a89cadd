/*
 * Runs one SDL_mixer device for the process, feeds it from the mixers of the outputs alive, and
 * decodes sounds for them. The first output opens the device and the last one closes it; in
 * between, the audio thread calls fill, which sums the registered mixers under the device lock.
 * Decoding in the background goes through start_decoding, which keeps one job per asset index: the
 * worker stores the result under the job's lock, and decoded copies it out. follow_stored starts
 * jobs for stored sounds and drops those whose sound is gone.
 */
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "engine/asset/task_pool.hpp"
#include "engine/audio/audio.hpp"
#include "engine/audio/decode.hpp"
#include "engine/log/log.hpp"

namespace engine::audio {
namespace {

// One device for the process, shared by every output alive (tests build several apps); each
// output's mixer is added to what it plays.
struct Device {
    // Held by the audio thread for a whole fill, so once a mixer is erased under this lock, no
    // fill is still using it.
    std::mutex mutex;
    std::vector<Mixer*> mixers;
    int users = 0;
    bool open = false;
    bool failure_logged = false;
};

Device& device()
{
    static Device d;
    return d;
}

void SDLCALL fill(void*, Uint8* stream, int length)
{
    Device& d = device();
    std::lock_guard lock(d.mutex);
    auto* out = reinterpret_cast<float*>(stream);
    // The length comes in bytes: 8192 bytes of stereo floats are 1024 frames.
    const std::size_t frames = std::size_t(length) / (sizeof(float) * output_channels);
    // Mixers add to what the buffer holds, so it has to start as silence.
    std::fill(out, out + frames * output_channels, 0.0f);
    for (Mixer* m : d.mixers)
        m->mix(out, frames);
}

std::string open_device()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return std::string("the audio system did not start: ") + SDL_GetError();
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    // No format changes allowed: the device gets exactly 32-bit float stereo, converted by SDL
    // where the hardware wants another, so the mix and the decoded sounds share one format.
    if (Mix_OpenAudioDevice(output_rate, AUDIO_F32SYS, output_channels, 1024, nullptr, 0) != 0) {
        // The message is copied before the shutdown calls, which could replace it.
        std::string error = std::string("no audio device could be opened: ") + Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return error;
    }
    // From here on SDL_mixer calls fill on its audio thread whenever it needs samples.
    Mix_HookMusic(fill, nullptr);
    return {};
}

void close_device()
{
    Mix_HookMusic(nullptr, nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Moves the samples into shared, read-only ownership, so playbacks and decode jobs can hold one
// copy between them.
std::expected<std::shared_ptr<const Pcm>, std::string> shared(std::expected<Pcm, std::string> pcm)
{
    if (!pcm)
        return std::unexpected(std::move(pcm.error()));
    return std::make_shared<const Pcm>(std::move(*pcm));
}

// One sound's decoding, shared with the thread that runs it.
struct DecodeJob {
    // Set by the output's side while the worker may be reading it, hence atomic and outside the
    // mutex.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    // Empty while the decoding is pending, then either the sound or its error.
    std::optional<std::expected<std::shared_ptr<const Pcm>, std::string>> result;
};

} // namespace

struct AudioOutput::Impl {
    Mixer mixer{output_channels};
    bool has_device = false;
    DecodeLimits limits;
    // Finished jobs stay here, failed ones included, so a sound is not decoded again while its
    // entry lasts.
    std::map<asset::AssetIndex, std::shared_ptr<DecodeJob>> decodes;
    std::set<asset::AssetIndex> failures;
    // Last, so it goes first: its destructor waits for the decoding under way.
    asset::IoTaskPool decoder{1};

    ~Impl()
    {
        // This body runs before any member is destroyed, so the decoder's wait begins with these
        // jobs already flagged.
        for (auto& [index, job] : decodes)
            job->cancel = true;
    }

    // The sound's decoding, started on the output's thread unless it ran before.
    DecodeJob& start_decoding(asset::AssetIndex index, const asset::AudioSource& source)
    {
        // A first lookup inserts a null pointer, so null means not started yet.
        auto& job = decodes[index];
        if (job)
            return *job;
        job = std::make_shared<DecodeJob>();
        if (!has_device) {
            // No lock is needed here: no other thread has been given the job.
            job->result = std::unexpected(std::string("no audio device"));
        } else if (source.bytes.size() > limits.max_bytes) {
            // Refused at once (decoding checks the size first), before the bytes are copied.
            job->result = shared(decode_sound(source, limits));
        } else {
            // The task owns a reference to the job and its own source and limits, so it can
            // outlast the map entry and later changes to either.
            decoder.spawn([job, source = source, limits = limits] {
                // Decoding runs outside the lock; otherwise decoded would block until it finished.
                auto pcm = shared(decode_sound(source, limits, &job->cancel));
                std::lock_guard lock(job->mutex);
                job->result = std::move(pcm);
            });
        }
        return *job;
    }
};

AudioOutput::AudioOutput() : impl_(std::make_unique<Impl>())
{
    Device& d = device();
    std::string error;
    {
        std::lock_guard lock(d.mutex);
        // Later outputs take over the first one's outcome, even a failure. Opening is tried again
        // only after the count has returned to zero.
        if (d.users == 0) {
            error = open_device();
            d.open = error.empty();
        }
        ++d.users;
        impl_->has_device = d.open;
        if (d.open)
            d.mixers.push_back(&impl_->mixer);
    }
    if (!error.empty() && !std::exchange(d.failure_logged, true))
        QV_LOG_WARN("Sound is off: {}; the game goes on without it", error);
}

AudioOutput::~AudioOutput()
{
    // A moved-from output has no Impl, and its share of the device went with the move.
    if (!impl_)
        return;
    Device& d = device();
    bool close = false;
    {
        std::lock_guard lock(d.mutex);
        std::erase(d.mixers, &impl_->mixer);
        close = --d.users == 0 && d.open;
        if (close)
            d.open = false;
    }
    // Closing waits for the output thread, whose callback takes the same lock.
    if (close)
        close_device();
}

// The Impl stays at its heap address, so the mixer pointer registered with the device remains
// valid.
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;

bool AudioOutput::has_device() const { return impl_->has_device; }
Mixer& AudioOutput::mixer() { return impl_->mixer; }

std::expected<std::shared_ptr<const Pcm>, std::string> AudioOutput::decode(const asset::AudioSource& source) const
{
    if (!impl_->has_device)
        return std::unexpected(std::string("no audio device"));
    // Decodes on the calling thread and bypasses the job map, so nothing is remembered.
    return shared(decode_sound(source, impl_->limits));
}

std::optional<std::expected<std::shared_ptr<const Pcm>, std::string>> AudioOutput::decoded(
    const asset::Handle<asset::AudioSource>& handle, const asset::AudioSource& source)
{
    DecodeJob& job = impl_->start_decoding(handle.id().index, source);
    // Returns at once: an empty optional means still decoding, and a finished result is copied
    // with its samples shared.
    std::lock_guard lock(job.mutex);
    return job.result;
}

void AudioOutput::set_decode_limits(const DecodeLimits& limits) { impl_->limits = limits; }
const DecodeLimits& AudioOutput::decode_limits() const { return impl_->limits; }

void AudioOutput::follow_stored(const asset::Assets<asset::AudioSource>& sounds)
{
    std::erase_if(impl_->decodes, [&](const auto& entry) {
        if (sounds.contains(asset::AssetId<asset::AudioSource>{entry.first}))
            return false;
        // Erasing only drops the map's reference; the flag is what tells a running task that its
        // result is no longer wanted.
        entry.second->cancel = true;
        return true;
    });
    if (!impl_->has_device)
        return;
    for (const auto& [id, source] : sounds)
        impl_->start_decoding(id.index, source);
}

bool AudioOutput::note_failure(const asset::Handle<asset::AudioSource>& handle, const std::string& error)
{
    // The insert fails for an index already noted, so each sound is logged once per output.
    if (!impl_->failures.insert(handle.id().index).second)
        return false;
    const asset::AssetPath* path = handle.path();
    QV_LOG_WARN("The sound {} cannot be played: {}", path ? path->to_string() : std::string("(unnamed)"), error);
    return true;
}

} // namespace engine::audio
