/*
 * Decodes a whole sound in memory into 16-bit samples in the output's format. decode_sound checks
 * the size, picks the MP3 or Ogg Vorbis decoder and gives it a Converter that writes into the Pcm.
 * The decoder calls begin for each new format, then put for each block of float samples; a last
 * finish brings out what the converter still holds. Errors travel back as text through every step,
 * and the cancel flag is looked at once per block.
 */
#include "engine/audio/decode.hpp"

#include <SDL.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/audio.hpp"

namespace engine::audio {
namespace {

using Failure = std::unexpected<std::string>;

// Rates outside this range are no real recording; the lower bound keeps what one block of input
// turns into small (at most 44 times its frames), so the length bound is checked often enough.
constexpr long min_rate = 1'000;
constexpr long max_rate = 384'000;
// SDL converts up to this many channels to stereo.
constexpr int max_channels = 8;

// %g drops needless zeros: 300.0 becomes "300", 2.5 stays "2.5".
std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// Carries each part of a file (a format of its own) through SDL's converter into the output
// format (16-bit samples, clipped), failing before the samples pass the length bound.
class Converter {
public:
    Converter(Pcm& out, const DecodeLimits& limits)
        : out_(out), limits_(limits)
    {
        // With a limit of 300 s this is 300 * 44100 = 13,230,000 frames. The cap of 1e15 keeps a
        // huge limit within what size_t holds, and a zero, negative or NaN limit becomes 0, which
        // refuses every sound.
        const double frames = limits.max_seconds * output_rate;
        max_frames_ = frames > 0 ? std::size_t(std::min(frames, 1e15)) : 0;
    }
    ~Converter()
    {
        if (stream_)
            SDL_FreeAudioStream(stream_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Ends the part before it first, so the last samples of that part land in the output ahead of
    // the new ones.
    std::expected<void, std::string> begin(long rate, int channels)
    {
        if (auto done = finish(); !done)
            return done;
        // Rate and channels are checked before the casts below narrow them: as a Uint8, 300
        // channels would turn into 44.
        if (rate < min_rate || rate > max_rate)
            return Failure("the sound's sample rate " + std::to_string(rate) + " is not supported");
        if (channels < 1 || channels > max_channels)
            return Failure("the sound's " + std::to_string(channels) + " channels are not supported");
        stream_ = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(channels), int(rate), AUDIO_S16SYS, Uint8(output_channels),
                                     output_rate);
        if (!stream_)
            return Failure(std::string("the sound cannot be converted: ") + SDL_GetError());
        channels_ = channels;
        return {};
    }

    bool started() const { return stream_ != nullptr; }

    // Needs a begun part. A frame is one sample per channel, so 1024 stereo frames are 1024 * 2 *
    // 4 = 8192 bytes. Callers pass blocks of at most 32 KiB, far below what the int cast can hold.
    std::expected<void, std::string> put(const float* samples, std::size_t frames)
    {
        if (SDL_AudioStreamPut(stream_, samples, int(frames * std::size_t(channels_) * sizeof(float))) != 0)
            return Failure(std::string("the sound cannot be converted: ") + SDL_GetError());
        return drain();
    }

    // Does nothing without a begun part, so begin can call it the first time too. The flush makes
    // SDL give out the samples its resampler was holding back; without it the end of each part
    // would be cut off.
    std::expected<void, std::string> finish()
    {
        if (!stream_)
            return {};
        SDL_AudioStreamFlush(stream_);
        auto drained = drain();
        SDL_FreeAudioStream(stream_);
        stream_ = nullptr;
        return drained;
    }

private:
    // Moves what SDL has converted so far to the end of the output. With 4096 bytes available and
    // 4 bytes per stereo frame, that is 1024 frames or 2048 new samples.
    std::expected<void, std::string> drain()
    {
        const int available = SDL_AudioStreamAvailable(stream_);
        if (available <= 0)
            return {};
        const std::size_t frame_bytes = sizeof(std::int16_t) * output_channels;
        const std::size_t frames = std::size_t(available) / frame_bytes;
        // Tested before the resize, so the output never grows past the bound, not even by one
        // block.
        if (out_.frames() + frames > max_frames_)
            return too_long();
        const std::size_t at = out_.samples.size();
        out_.samples.resize(at + frames * output_channels);
        const int got = SDL_AudioStreamGet(stream_, out_.samples.data() + at, int(frames * frame_bytes));
        out_.samples.resize(at + (got > 0 ? std::size_t(got) / sizeof(std::int16_t) : 0));
        return {};
    }

    Failure too_long() const
    {
        return Failure("the sound lasts longer than " + seconds_text(limits_.max_seconds) + " s, the most a sound may");
    }

    Pcm& out_;
    const DecodeLimits& limits_;
    std::size_t max_frames_ = 0;
    SDL_AudioStream* stream_ = nullptr;
    int channels_ = 0;
};

// A read position over the encoded bytes, which it does not own. The callbacks keep at between 0
// and the size, so the subtraction that gives the bytes left cannot wrap around.
struct Memory {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// A null flag means the decoding cannot be cancelled. Relaxed order is enough because no other
// data is read on the strength of the flag.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

std::expected<void, std::string> decode_mp3(const asset::AudioSource& source, Converter& converter,
                                            const std::atomic<bool>* cancel)
{
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    if (!handle)
        return Failure(std::string("the MP3 decoder did not start: ") + mpg123_plain_strerror(error));
    mpg123_handle* h = handle.get();
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Float samples at whatever rate and channel count the file has; the converter does the rest.
    mpg123_format_none(h);
    // The formats were cleared above, so float is the only encoding allowed at each rate. The cast
    // of the buffer to float further down depends on that.
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    Memory memory{source.bytes};
    auto read = [](void* self, void* buffer, size_t size) -> ssize_t {
        auto& m = *static_cast<Memory*>(self);
        const std::size_t n = std::min(size, m.bytes.size() - m.at);
        std::memcpy(buffer, m.bytes.data() + m.at, n);
        m.at += n;
        return ssize_t(n);
    };
    // Returns the new position, or -1 with the position unchanged when the target lies outside the
    // data. The end itself is a valid target.
    auto seek = [](void* self, off_t offset, int whence) -> off_t {
        auto& m = *static_cast<Memory*>(self);
        const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(m.at) : off_t(m.bytes.size());
        const off_t to = base + offset;
        if (to < 0 || to > off_t(m.bytes.size()))
            return -1;
        m.at = std::size_t(to);
        return to;
    };
    if (mpg123_replace_reader_handle(h, read, seek, nullptr) != MPG123_OK || mpg123_open_handle(h, &memory) != MPG123_OK)
        return Failure(std::string("the sound does not decode: ") + mpg123_strerror(h));

    std::vector<unsigned char> buffer(32 * 1024);
    int channels = 0;
    while (true) {
        if (cancelled(cancel))
            return Failure("decoding was cancelled");
        std::size_t done = 0;
        const int status = mpg123_read(h, buffer.data(), buffer.size(), &done);
        // Handled before the samples, because begin must have set up the converter and channels
        // must be known before bytes can be counted as frames.
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            if (auto begun = converter.begin(rate, channels); !begun)
                return begun;
        }
        if (done > 0) {
            if (!converter.started())
                return Failure("the sound does not decode: samples before any format");
            // A full buffer of 32768 bytes in stereo is 32768 / (4 * 2) = 4096 frames.
            const std::size_t frames = done / (sizeof(float) * std::size_t(channels));
            if (auto put = converter.put(reinterpret_cast<const float*>(buffer.data()), frames); !put)
                return put;
        }
        // Tested after the samples are passed on, since the last read may bring some along with
        // this status.
        if (status == MPG123_DONE)
            return {};
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            return Failure(std::string("the sound does not decode: ") + mpg123_strerror(h));
    }
}

std::expected<void, std::string> decode_ogg(const asset::AudioSource& source, Converter& converter,
                                            const std::atomic<bool>* cancel)
{
    Memory memory{source.bytes};
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* buffer, size_t size, size_t count, void* self) -> size_t {
        auto& m = *static_cast<Memory*>(self);
        if (size == 0)
            return 0;
        // Counts like fread, in whole items: with 10 bytes left and items of 4, it copies 8 and
        // returns 2.
        const std::size_t n = std::min(count, (m.bytes.size() - m.at) / size);
        std::memcpy(buffer, m.bytes.data() + m.at, n * size);
        m.at += n * size;
        return n;
    };
    // Returns 0 for success, unlike the MP3 callback, which returns the position. Vorbisfile
    // learns the length by seeking to the end and asking tell_func.
    callbacks.seek_func = [](void* self, ogg_int64_t offset, int whence) -> int {
        auto& m = *static_cast<Memory*>(self);
        const ogg_int64_t base = whence == SEEK_SET   ? 0
                                 : whence == SEEK_CUR ? ogg_int64_t(m.at)
                                                      : ogg_int64_t(m.bytes.size());
        const ogg_int64_t to = base + offset;
        if (to < 0 || to > ogg_int64_t(m.bytes.size()))
            return -1;
        m.at = std::size_t(to);
        return 0;
    };
    callbacks.tell_func = [](void* self) -> long { return long(static_cast<Memory*>(self)->at); };
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0)
        return Failure("the sound does not decode: not a readable Ogg Vorbis stream");
    // Takes over only after a successful open. No close callback is set, so ov_clear leaves the
    // memory alone.
    std::unique_ptr<OggVorbis_File, decltype(&ov_clear)> owner(&file, ov_clear);

    // No link has this number, so the first block always begins a part.
    int link = -1;
    std::vector<float> interleaved;
    while (true) {
        if (cancelled(cancel))
            return Failure("decoding was cancelled");
        float** channels_data = nullptr;
        int current = 0;
        const long frames = ov_read_float(&file, &channels_data, 1024, &current);
        if (frames == 0)
            return {};
        // A gap in the data is not fatal: decoding goes on with what follows it.
        if (frames == OV_HOLE)
            continue;
        if (frames < 0)
            return Failure("the sound does not decode: broken Ogg Vorbis data");
        const vorbis_info* info = ov_info(&file, current);
        if (!info)
            return Failure("the sound does not decode: broken Ogg Vorbis data");
        // A chained file can change rate and channels from link to link, so each link becomes a
        // part of its own.
        if (current != link) {
            if (auto begun = converter.begin(info->rate, info->channels); !begun)
                return begun;
            link = current;
        }
        const std::size_t count = std::size_t(info->channels);
        interleaved.resize(std::size_t(frames) * count);
        // Vorbis gives one array per channel, the converter wants them interleaved: in stereo,
        // frame 3 of channel 1 goes to index 3 * 2 + 1 = 7.
        for (std::size_t f = 0; f < std::size_t(frames); ++f)
            for (std::size_t c = 0; c < count; ++c)
                interleaved[f * count + c] = channels_data[c][f];
        if (auto put = converter.put(interleaved.data(), std::size_t(frames)); !put)
            return put;
    }
}

} // namespace

std::expected<Pcm, std::string> decode_sound(const asset::AudioSource& source, const DecodeLimits& limits,
                                             const std::atomic<bool>* cancel)
{
    if (source.bytes.empty())
        return Failure("the sound is empty");
    if (source.bytes.size() > limits.max_bytes)
        return Failure("the sound file is larger than " + std::to_string(limits.max_bytes) + " bytes, the most a sound may be");
    Pcm pcm;
    pcm.channels = output_channels;
    Converter converter(pcm, limits);
    auto decoded = source.format == asset::AudioSource::Format::Mp3 ? decode_mp3(source, converter, cancel)
                                                                   : decode_ogg(source, converter, cancel);
    // Brings out the end of the last part, which can still go over the length bound and fail the
    // sound.
    if (decoded)
        decoded = converter.finish();
    if (!decoded)
        return std::unexpected(decoded.error());
    if (pcm.samples.empty())
        return Failure("the sound does not decode: it holds no samples");
    // Growing block by block can leave spare capacity, which would stay allocated for as long as
    // the sound is kept.
    pcm.samples.shrink_to_fit();
    return pcm;
}

} // namespace engine::audio
