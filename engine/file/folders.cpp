/*
 * Creates a folder together with its missing parents. It climbs from the wanted folder until it
 * meets one that exists, then makes the missing ones on the way back down.
 */
#include "engine/file/folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "engine/file/messages.hpp"

namespace engine::file {
namespace {

// stat follows links, so a link to a folder passes. error is 0 on success, ENOTDIR for something
// else.
bool is_folder(const std::filesystem::path& path, int& error) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return false;
    }
    error = S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    return error == 0;
}

} // namespace

std::expected<std::optional<std::filesystem::path>, Refusal> make_folders(const std::filesystem::path& folder) {
    auto path = folder.lexically_normal();
    // "a/b/" has an empty last part; dropping it keeps a/b from being listed twice.
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    // Innermost first: the folders missing down to the first one there.
    std::vector<std::filesystem::path> missing;
    int error = 0;
    for (auto at = path; !at.empty(); at = at.parent_path()) {
        if (is_folder(at, error)) break;
        if (error != ENOENT) return std::unexpected(messages::failed("create the folder", folder, error));
        missing.push_back(at);
        // The root is its own parent, so the climb would not end there.
        if (at == at.parent_path()) break;
    }
    std::optional<std::filesystem::path> made;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            // With a present and a/b/c wanted, a/b is made first and is the one reported.
            if (!made) made = *it;
            continue;
        }
        const int refused = errno;
        // Made meanwhile by someone else: not this call's to report.
        if (refused == EEXIST && is_folder(*it, error)) continue;
        return std::unexpected(
            messages::failed("create the folder", *it, refused == EEXIST && error == ENOTDIR ? ENOTDIR : refused));
    }
    return made;
}

} // namespace engine::file
