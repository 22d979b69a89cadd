#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine::asset {

// "source://path#Label": the source names the reader, the label a sub-asset of the file.
// A path without "://" belongs to the default source (the assets built into the executable).
class AssetPath {
public:
    AssetPath() = default;
    AssetPath(std::optional<std::string> source, std::string path, std::optional<std::string> label = {});

    // Fails on an empty path, an empty source before "://" or an empty label after "#".
    static std::expected<AssetPath, std::string> parse(std::string_view text);

    const std::optional<std::string>& source() const { return source_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& label() const { return label_; }

    AssetPath without_label() const { return AssetPath(source_, path_); }
    AssetPath with_label(std::string label) const { return AssetPath(source_, path_, std::move(label)); }

    // The extension of the last component (after its last dot), lower-case; empty when there is none.
    std::string extension() const;
    // Round-trips through parse().
    std::string to_string() const;

    friend bool operator==(const AssetPath&, const AssetPath&) = default;

private:
    std::optional<std::string> source_;
    std::string path_;
    std::optional<std::string> label_;
};

// The settings file beside an asset: the extension gets ".meta" appended, so "a/b.png" gives
// "a/b.png.meta" and an extensionless "a/b" gives "a/b..meta" (the same rule on every source).
std::string meta_path_for(std::string_view path);

// The text after the last dot of the last component; a component whose only dot is its first
// character has none. Case is kept.
std::string_view path_extension(std::string_view path);

} // namespace engine::asset

template <>
struct std::hash<engine::asset::AssetPath> {
    std::size_t operator()(const engine::asset::AssetPath& p) const noexcept
    {
        return std::hash<std::string>{}(p.to_string());
    }
};
