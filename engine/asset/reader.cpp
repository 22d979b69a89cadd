/*
 * Reads asset bytes, settings files and directory listings from a folder on disk or from data
 * compiled into the program, behind the same set of calls. The file reader passes every path
 * through resolve before touching the disk. The embedded reader looks paths up in a shared
 * registry that points at the data without owning it. The two functions ending in asset_source
 * wrap each reader in a factory that makes a new one per call.
 */
#include "engine/asset/reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "engine/asset/asset_path.hpp"
#include "engine/file/regular_file.hpp"
#include "engine/log/shown_text.hpp"

namespace engine::asset {

std::string AssetReaderError::to_string() const
{
    switch (kind) {
    // The path is made displayable here because the callers below pass it raw; they treat paths
    // inside I/O messages before building them.
    case Kind::NotFound: return "Path not found: " + log::shown_text(path);
    case Kind::HttpStatus: return "Encountered HTTP status " + std::to_string(status) + " when loading asset";
    case Kind::Io: return "Encountered an I/O error while loading asset: " + message;
    }
    return message;
}

namespace fs = std::filesystem;

FileAssetReader::FileAssetReader(std::string root) : root_(std::move(root)) {}

std::expected<std::string, AssetReaderError> FileAssetReader::resolve(std::string_view path) const
{
    fs::path relative(path);
    // Joining an absolute path to the root would discard the root, so such paths are refused
    // first.
    if (relative.is_absolute() || relative.has_root_name())
        return std::unexpected(AssetReaderError::io("absolute path not allowed: " + log::shown_text(path)));
    // Whole components are compared: "a..b/c" passes, while "a/../b" is refused although it would
    // end up inside the folder.
    for (const auto& part : relative)
        if (part == "..")
            return std::unexpected(AssetReaderError::io("path leaves the asset folder: " + log::shown_text(path)));
    return (fs::path(root_) / relative).string();
}

// Through a close-on-exec descriptor, so that a process started meanwhile never holds the file.
static std::expected<Bytes, AssetReaderError> read_file(const std::string& full, std::string_view shown)
{
    auto fd = file::open_regular(full, O_RDONLY, std::numeric_limits<std::uintmax_t>::max());
    if (!fd) {
        const auto kind = fd.error().kind;
        // A directory or other non-regular file counts as not found, the same as a missing one.
        // The error carries the path as the caller gave it, without the root.
        if (kind == file::Refusal::Kind::Missing || kind == file::Refusal::Kind::NotAFile)
            return std::unexpected(AssetReaderError::not_found(std::string(shown)));
        return std::unexpected(AssetReaderError::io("cannot open " + log::shown_text(full)));
    }
    Bytes bytes;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        // One read may return less than a full chunk, so only zero means the end of the file. A
        // call interrupted by a signal is repeated without losing what was read.
        const ssize_t n = ::read(fd->get(), chunk, sizeof chunk);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(AssetReaderError::io("cannot read " + log::shown_text(full)));
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

std::expected<Bytes, AssetReaderError> FileAssetReader::read(std::string_view path)
{
    auto full = resolve(path);
    if (!full)
        return std::unexpected(full.error());
    return read_file(*full, path);
}

std::expected<Bytes, AssetReaderError> FileAssetReader::read_meta(std::string_view path)
{
    std::string meta = meta_path_for(path);
    // The settings path goes through the same checks as the asset's own, and a missing settings
    // file is reported under its own name.
    auto full = resolve(meta);
    if (!full)
        return std::unexpected(full.error());
    return read_file(*full, meta);
}

std::expected<std::vector<std::string>, AssetReaderError> FileAssetReader::read_directory(std::string_view path)
{
    auto full = resolve(path);
    if (!full)
        return std::unexpected(full.error());
    std::error_code ec;
    if (!fs::is_directory(*full, ec))
        return std::unexpected(AssetReaderError::not_found(std::string(path)));
    std::vector<std::string> entries;
    // Entries are rebuilt from the caller's path, so they can be passed back to read: "img" yields
    // "img/a.png", not "assets/img/a.png". Subdirectories are listed too, in no fixed order.
    for (const auto& entry : fs::directory_iterator(*full, ec))
        entries.push_back((fs::path(path) / entry.path().filename()).generic_string());
    if (ec)
        return std::unexpected(AssetReaderError::io(ec.message()));
    return entries;
}

bool FileAssetReader::is_directory(std::string_view path)
{
    auto full = resolve(path);
    std::error_code ec;
    return full && fs::is_directory(*full, ec);
}

AssetSourceBuilder file_asset_source(std::string root)
{
    return {[root] { return std::make_unique<FileAssetReader>(root); }, true};
}

void EmbeddedAssetRegistry::insert(std::string_view path, const std::uint8_t* data, std::size_t size)
{
    // Only the pointer and size are kept, so the data must outlive the registry. Inserting the
    // same path again replaces the earlier entry.
    files_[std::string(path)] = {data, size};
}

void EmbeddedAssetRegistry::insert_all(const EmbeddedFile* files, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        insert(files[i].path, files[i].data, files[i].size);
}

std::optional<std::pair<const std::uint8_t*, std::size_t>> EmbeddedAssetRegistry::find(std::string_view path) const
{
    auto it = files_.find(path);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> EmbeddedAssetRegistry::paths() const
{
    std::vector<std::string> out;
    for (const auto& [path, _] : files_)
        out.push_back(path);
    return out;
}

EmbeddedAssetReader::EmbeddedAssetReader(std::shared_ptr<const EmbeddedAssetRegistry> registry)
    : registry_(std::move(registry))
{
}

std::expected<Bytes, AssetReaderError> EmbeddedAssetReader::read(std::string_view path)
{
    auto file = registry_->find(path);
    if (!file)
        return std::unexpected(AssetReaderError::not_found(std::string(path)));
    // The bytes are copied, so the result does not depend on the registry or its data.
    return Bytes(file->first, file->first + file->second);
}

std::expected<Bytes, AssetReaderError> EmbeddedAssetReader::read_meta(std::string_view path)
{
    return read(meta_path_for(path));
}

std::expected<std::vector<std::string>, AssetReaderError> EmbeddedAssetReader::read_directory(std::string_view path)
{
    std::string prefix = std::string(path);
    // The added slash keeps "img" from matching "img2/a.png". An empty path stays empty and lists
    // the files at the top level.
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> out;
    // A further slash after the prefix means the file lies deeper: for "img", "img/a.png" is
    // listed and "img/b/c.png" is not.
    for (const auto& p : registry_->paths())
        if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos)
            out.push_back(p);
    if (out.empty())
        return std::unexpected(AssetReaderError::not_found(std::string(path)));
    return out;
}

bool EmbeddedAssetReader::is_directory(std::string_view path)
{
    // The registry stores only files, so a directory is recognised by its listing.
    return read_directory(path).has_value();
}

AssetSourceBuilder embedded_asset_source(std::shared_ptr<const EmbeddedAssetRegistry> registry)
{
    return {[registry] { return std::make_unique<EmbeddedAssetReader>(registry); }, true};
}

} // namespace engine::asset
