/*
 * Splits asset path text into source, path and label, joins the parts again, and derives the
 * extension and the settings file name. parse() takes the source off the front, then the label off
 * the back, and what remains is the path. Malformed text comes back as an error string that quotes
 * the input.
 */
#include "engine/asset/asset_path.hpp"

#include <algorithm>
#include <cctype>

#include "engine/log/shown_text.hpp"

namespace engine::asset {

AssetPath::AssetPath(std::optional<std::string> source, std::string path, std::optional<std::string> label)
    : source_(std::move(source)), path_(std::move(path)), label_(std::move(label))
{
}

std::expected<AssetPath, std::string> AssetPath::parse(std::string_view text)
{
    std::optional<std::string> source;
    std::string_view rest = text;
    if (auto sep = rest.find("://"); sep != std::string_view::npos) {
        if (sep == 0)
            return std::unexpected("asset path '" + log::shown_text(text) + "' has an empty source name");
        source = std::string(rest.substr(0, sep));
        rest = rest.substr(sep + 3);
    }
    std::optional<std::string> label;
    // The first '#' splits, so a label may itself contain '#' but a path may not.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (hash + 1 == rest.size())
            return std::unexpected("asset path '" + log::shown_text(text) + "' has an empty label");
        label = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (rest.empty())
        return std::unexpected("asset path '" + log::shown_text(text) + "' has an empty path");
    return AssetPath(std::move(source), std::string(rest), std::move(label));
}

std::string_view path_extension(std::string_view path)
{
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    // A leading dot marks a name such as ".config", not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return last.substr(dot + 1);
}

std::string AssetPath::extension() const
{
    std::string ext(path_extension(path_));
    // Taking unsigned char matters: std::tolower is undefined for negative char values.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string AssetPath::to_string() const
{
    std::string out;
    if (source_)
        out += *source_ + "://";
    out += path_;
    if (label_)
        out += "#" + *label_;
    return out;
}

std::string meta_path_for(std::string_view path)
{
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    std::string out(path);
    // The added dot stands for an empty extension, hence "a/b..meta".
    if (dot == std::string_view::npos || dot == 0)
        out += ".";
    out += ".meta";
    return out;
}

} // namespace engine::asset
