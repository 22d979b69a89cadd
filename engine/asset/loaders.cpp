#include "engine/asset/loaders.hpp"

#include <cstring>
#include <variant>

#include <tiny_gltf.h>

#include "engine/asset/server.hpp"

namespace engine::asset {

namespace {

template <class T>
class LoaderBase : public AssetLoader {
public:
    LoaderBase(std::string name, std::vector<std::string> extensions)
        : name_(std::move(name)), extensions_(std::move(extensions))
    {
    }
    std::string name() const override { return name_; }
    std::vector<std::string> extensions() const override { return extensions_; }
    AssetTypeId asset_type() const override { return asset_type_id<T>(); }

private:
    std::string name_;
    std::vector<std::string> extensions_;
};

class ImageLoader final : public LoaderBase<Image> {
public:
    ImageLoader() : LoaderBase("image", {"png", "jpg", "jpeg", "ktx2"}) {}
    std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> bytes, const LoadContext& ctx) const override
    {
        auto image = decode_image(bytes, ctx.settings_json, ctx.path.extension());
        if (!image)
            return std::unexpected(image.error());
        return LoadedAsset::of(std::move(*image));
    }
};

bool is_ogg_vorbis(std::span<const std::uint8_t> b)
{
    static constexpr std::uint8_t vorbis_id[] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    if (b.size() < 35 || std::memcmp(b.data(), "OggS", 4) != 0)
        return false;
    // The first page carries the identification header right after the segment table.
    const std::size_t header = 27 + std::size_t(b[26]);
    return b.size() >= header + 7 && std::memcmp(b.data() + header, vorbis_id, 7) == 0;
}

bool is_mp3(std::span<const std::uint8_t> b)
{
    std::size_t at = 0;
    if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
        at = 10 + ((std::size_t(b[6] & 0x7F) << 21) | (std::size_t(b[7] & 0x7F) << 14) | (std::size_t(b[8] & 0x7F) << 7) |
                   std::size_t(b[9] & 0x7F));
        if (b[5] & 0x10)
            at += 10;
    }
    // MPEG audio frame sync, layer III.
    return b.size() >= at + 2 && b[at] == 0xFF && (b[at + 1] & 0xE0) == 0xE0 && (b[at + 1] & 0x06) == 0x02;
}

class AudioLoader final : public LoaderBase<AudioSource> {
public:
    AudioLoader(AudioSource::Format format, std::string name, std::vector<std::string> ext)
        : LoaderBase(std::move(name), std::move(ext)), format_(format)
    {
    }
    std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> bytes, const LoadContext&) const override
    {
        const bool ok = format_ == AudioSource::Format::Mp3 ? is_mp3(bytes) : is_ogg_vorbis(bytes);
        if (!ok)
            return std::unexpected(std::string(format_ == AudioSource::Format::Mp3 ? "not MP3 audio" : "not Ogg Vorbis audio"));
        return LoadedAsset::of(AudioSource{format_, {bytes.begin(), bytes.end()}});
    }

private:
    AudioSource::Format format_;
};

class FontLoader final : public LoaderBase<Font> {
public:
    FontLoader() : LoaderBase("font", {"ttf", "otf"}) {}
    std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> b, const LoadContext&) const override
    {
        static constexpr std::uint8_t truetype[] = {0, 1, 0, 0};
        const bool ok = b.size() >= 12 && (std::memcmp(b.data(), truetype, 4) == 0 || std::memcmp(b.data(), "OTTO", 4) == 0 ||
                                           std::memcmp(b.data(), "true", 4) == 0);
        if (!ok)
            return std::unexpected(std::string("not a TrueType or OpenType font"));
        return LoadedAsset::of(Font{{b.begin(), b.end()}});
    }
};

class ShaderLoader final : public LoaderBase<Shader> {
public:
    ShaderLoader() : LoaderBase("shader", {"wgsl", "glsl", "vert", "frag"}) {}
    std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> b, const LoadContext& ctx) const override
    {
        return LoadedAsset::of(Shader{ctx.path.to_string(), std::string(b.begin(), b.end())});
    }
};

// Documents may come from the network: they may only use data embedded in themselves, never
// files on this machine.
bool no_file_exists(const std::string&, void*) { return false; }
std::string keep_path(const std::string& path, void*) { return path; }
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err)
        *err += "external file '" + path + "' is not read; embed the data in the document\n";
    return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing files is not allowed\n";
    return false;
}

class GltfLoader final : public LoaderBase<Gltf> {
public:
    GltfLoader() : LoaderBase("gltf", {"glb", "gltf"}) {}
    std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> b, const LoadContext& ctx) const override
    {
        tinygltf::TinyGLTF parser;
        parser.SetFsCallbacks(tinygltf::FsCallbacks{&no_file_exists, &keep_path, &refuse_read, &refuse_write, nullptr});
        auto model = std::make_shared<tinygltf::Model>();
        std::string err, warn;
        const bool ok = ctx.path.extension() == "gltf"
                            ? parser.LoadASCIIFromString(model.get(), &err, &warn, reinterpret_cast<const char*>(b.data()),
                                                         static_cast<unsigned>(b.size()), "")
                            : parser.LoadBinaryFromMemory(model.get(), &err, &warn, b.data(), static_cast<unsigned>(b.size()), "");
        if (!ok) {
            while (!err.empty() && err.back() == '\n')
                err.pop_back();
            return std::unexpected("invalid glTF: " + (err.empty() ? std::string("unknown error") : err));
        }
        std::shared_ptr<const tinygltf::Model> document = std::move(model);
        Gltf gltf{document, {}, {}};
        LoadedAsset out{ErasedAsset::make(std::monostate{}), {}};
        for (std::size_t i = 0; i < document->scenes.size(); ++i) {
            gltf.scene_names.push_back(document->scenes[i].name);
            out.labeled.emplace_back("Scene" + std::to_string(i),
                                     ErasedAsset::make(GltfScene{document, int(i), document->scenes[i].name}));
        }
        for (std::size_t i = 0; i < document->animations.size(); ++i) {
            gltf.animation_names.push_back(document->animations[i].name);
            out.labeled.emplace_back("Animation" + std::to_string(i),
                                     ErasedAsset::make(GltfAnimation{document, int(i), document->animations[i].name}));
        }
        out.root = ErasedAsset::make(std::move(gltf));
        return out;
    }
};

} // namespace

void register_default_loaders(AssetServer& server)
{
    server.register_loader(std::make_shared<ImageLoader>());
    server.register_loader(std::make_shared<GltfLoader>());
    server.register_loader(std::make_shared<AudioLoader>(AudioSource::Format::Mp3, "mp3", std::vector<std::string>{"mp3"}));
    server.register_loader(std::make_shared<AudioLoader>(AudioSource::Format::OggVorbis, "ogg", std::vector<std::string>{"ogg"}));
    server.register_loader(std::make_shared<FontLoader>());
    server.register_loader(std::make_shared<ShaderLoader>());
}

} // namespace engine::asset
