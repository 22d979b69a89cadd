#pragma once

// Files in the user's folders written whole, where a crash, a FIFO or a planted link may meet the
// writer: the new text goes into a file of the writer's own, created new beside the file, and is
// renamed over the file only once it is complete and on disk. Where the file system can, that file
// has no name until then, so a crash or a kill leaves nothing of it behind.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/file/regular_file.hpp"

namespace engine::file {

// One file being replaced. The temporary file is unnamed where the file system allows, else it has
// a name no one else uses, "." then the file's name, ".", the program's word (see
// name_temporaries_after), "-tmp-" and six letters or digits, made for this replacement (exclusive creation, not through a link, never waiting); it is named
// so in any case for the moment of the rename, and locked from its creation on. Whatever else
// stands beside the file is never opened, written or moved, but for what a crash of an earlier
// replacement left: a regular file of exactly that pattern that no replacement holds any longer is
// removed as the next replacement is committed (never by one refused or given up). Dropped before
// `commit`, it removes its temporary file and leaves the file as it was.
class Replacement {
public:
    // Where `path` is:
    // - nothing: the file is created (its folder must exist) with `mode` less the process's umask;
    // - a regular file: it is replaced, and the new file keeps its permissions;
    // - a link that leads, through any number of links, to a regular file: that file is replaced as
    //   above, its new text written beside it, and the links stay as they are;
    // - anything else (a folder, FIFO, device or socket, a link to one, a link that leads nowhere or
    //   in a circle): it is left as it is and the replacement refused (Refusal::Kind::NotAFile).
    // While it is written the temporary file has `mode` less the umask.
    static std::expected<Replacement, Refusal> begin(const std::filesystem::path& path, mode_t mode = 0666);
    // A new file at `path`, where nothing stands, written the same way: `commit` gives it the name
    // only while nothing else has it (else a Failed refusal with EEXIST), so the name holds the
    // whole text or nothing at all. Its folder must exist.
    static std::expected<Replacement, Refusal> begin_new(const std::filesystem::path& path, mode_t mode = 0666);

    Replacement(Replacement&& other) noexcept;
    Replacement& operator=(Replacement&& other) noexcept;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();

    // The file that is replaced: the path given, or where its links lead.
    const std::filesystem::path& target() const { return target_; }
    // The temporary file, open for reading and writing, for callers that write it themselves.
    int fd() const { return file_.get(); }
    // The permissions the file gets in place, instead of those of the file it replaces.
    void set_mode(mode_t mode) { mode_ = mode; }

    std::expected<void, Refusal> write(std::string_view bytes);
    // Flushes the temporary file to disk and renames it over the target (or, begun new, gives it
    // the target's name), then flushes the folder so that the rename survives a power cut.
    std::expected<void, Refusal> commit();

private:
    Replacement() = default;
    static std::expected<Replacement, Refusal> start(std::filesystem::path target, mode_t mode, bool replace);
    int put_new(int fd);
    void discard();

    std::filesystem::path target_;
    // Empty while the temporary file has no name.
    std::filesystem::path temporary_;
    Descriptor file_;
    std::optional<mode_t> mode_;
    // False for a new file, which never takes the place of another.
    bool replace_ = true;
};

// Names the temporaries after the program ("." file "." program "-tmp-" six letters), so that its
// own stand apart from those of any other program in the player's folders; leftovers are removed by
// that name only. `program` is letters, digits, "-" and "_"; empty, or before any call, the word is
// "replacement". Meant for the program's start, before anything is written.
void name_temporaries_after(std::string_view program);

// `contents` as the whole of the file at `path`, through a Replacement.
std::expected<void, Refusal> replace_file(const std::filesystem::path& path, std::string_view contents,
                                          mode_t mode = 0666);

} // namespace engine::file
