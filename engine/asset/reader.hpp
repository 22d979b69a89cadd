#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::asset {

// The three ways a source can fail a read. Only NotFound means "absent": a settings file that is
// NotFound lets the asset load with its loader's defaults, every other error fails the load.
struct AssetReaderError {
    enum class Kind { NotFound, HttpStatus, Io };
    Kind kind = Kind::Io;
    std::string path;      // NotFound: the path or URL that was asked for
    int status = 0;        // HttpStatus
    std::string message;   // Io

    static AssetReaderError not_found(std::string path) { return {Kind::NotFound, std::move(path), 0, {}}; }
    static AssetReaderError http_status(int status) { return {Kind::HttpStatus, {}, status, {}}; }
    static AssetReaderError io(std::string message) { return {Kind::Io, {}, 0, std::move(message)}; }

    std::string to_string() const;
};

using Bytes = std::vector<std::uint8_t>;

// Reads the files of one source. Readers are shared by every load of their source and are called
// from IO threads at the same time, so they must be safe to use concurrently.
class AssetReader {
public:
    virtual ~AssetReader() = default;
    virtual std::expected<Bytes, AssetReaderError> read(std::string_view path) = 0;
    virtual std::expected<Bytes, AssetReaderError> read_meta(std::string_view path) = 0;
    virtual std::expected<std::vector<std::string>, AssetReaderError> read_directory(std::string_view path) = 0;
    virtual bool is_directory(std::string_view path) = 0;
};

using AssetReaderFactory = std::function<std::unique_ptr<AssetReader>()>;

struct AssetSourceBuilder {
    AssetReaderFactory reader;
    // Sources that serve assets nobody vetted (the network) may let a settings file pick settings
    // but never a loader other than the one the file's extension implies.
    bool meta_may_choose_loader = true;
};

// Sources registered by name; the unnamed default source answers paths without "source://".
class AssetSourceBuilders {
public:
    void insert(std::string name, AssetSourceBuilder builder) { named_[std::move(name)] = std::move(builder); }
    void set_default(AssetSourceBuilder builder) { default_ = std::move(builder); }
    bool contains(const std::string& name) const { return named_.contains(name); }
    const std::map<std::string, AssetSourceBuilder>& named() const { return named_; }
    const std::optional<AssetSourceBuilder>& default_source() const { return default_; }

private:
    std::map<std::string, AssetSourceBuilder> named_;
    std::optional<AssetSourceBuilder> default_;
};

// Plain files below a root folder. Paths that would leave the root ("..", absolute) are refused.
class FileAssetReader final : public AssetReader {
public:
    explicit FileAssetReader(std::string root);
    std::expected<Bytes, AssetReaderError> read(std::string_view path) override;
    std::expected<Bytes, AssetReaderError> read_meta(std::string_view path) override;
    std::expected<std::vector<std::string>, AssetReaderError> read_directory(std::string_view path) override;
    bool is_directory(std::string_view path) override;

private:
    std::expected<std::string, AssetReaderError> resolve(std::string_view path) const;
    std::string root_;
};

AssetSourceBuilder file_asset_source(std::string root);

// Asset files compiled into the executable: path -> bytes that live as long as the program.
struct EmbeddedFile {
    std::string_view path;
    const std::uint8_t* data;
    std::size_t size;
};

class EmbeddedAssetRegistry {
public:
    void insert(std::string_view path, const std::uint8_t* data, std::size_t size);
    void insert_all(const EmbeddedFile* files, std::size_t count);
    std::optional<std::pair<const std::uint8_t*, std::size_t>> find(std::string_view path) const;
    std::vector<std::string> paths() const;

private:
    std::map<std::string, std::pair<const std::uint8_t*, std::size_t>, std::less<>> files_;
};

class EmbeddedAssetReader final : public AssetReader {
public:
    explicit EmbeddedAssetReader(std::shared_ptr<const EmbeddedAssetRegistry> registry);
    std::expected<Bytes, AssetReaderError> read(std::string_view path) override;
    std::expected<Bytes, AssetReaderError> read_meta(std::string_view path) override;
    std::expected<std::vector<std::string>, AssetReaderError> read_directory(std::string_view path) override;
    bool is_directory(std::string_view path) override;

private:
    std::shared_ptr<const EmbeddedAssetRegistry> registry_;
};

AssetSourceBuilder embedded_asset_source(std::shared_ptr<const EmbeddedAssetRegistry> registry);

} // namespace engine::asset
