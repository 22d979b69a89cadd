/*
 * Turns raw file bytes into images, sounds, fonts, shaders and glTF documents, and gives the
 * server the loaders for them. Sounds and fonts are recognised by their headers and stay encoded,
 * shaders are kept as text, and images go through decode_image. glTF takes the longest path:
 * parse_gltf calls parse, which checks size, nesting and, for binary files, chunk bounds before
 * the library sees the bytes, then runs it with callbacks that refuse file access and check image
 * views. The loaders' fields are set in their constructors and only read afterwards, so several IO
 * threads can use one loader at once.
 */
#include "engine/asset/loaders.hpp"

#include <cstring>
#include <exception>
#include <limits>
#include <variant>

#include <tiny_gltf.h>

#include "engine/asset/server.hpp"
#include "engine/log/shown_text.hpp"

namespace engine::asset {

namespace {

// T is the type that load must put in the root of its LoadedAsset. Nothing ties the two together
// at compile time: asset_type() reports T whatever load really returns, so a new loader has to
// keep them equal.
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
    // 27 fixed bytes, a segment table of at least one byte and the 7-byte id make 35. Testing this
    // first also makes it valid to read b[26], the number of segments.
    if (b.size() < 35 || std::memcmp(b.data(), "OggS", 4) != 0)
        return false;
    // The first page carries the identification header right after the segment table.
    const std::size_t header = 27 + std::size_t(b[26]);
    // The size is tested again because the table's length comes from the file: one segment puts
    // the id at byte 28, but 255 segments put it at 282, beyond what the first test covers.
    return b.size() >= header + 7 && std::memcmp(b.data() + header, vorbis_id, 7) == 0;
}

bool is_mp3(std::span<const std::uint8_t> b)
{
    std::size_t at = 0;
    if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
        // The tag size has seven bits in each of four bytes, highest first, and leaves out the
        // 10-byte tag header. Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio should
        // start at byte 267.
        at = 10 + ((std::size_t(b[6] & 0x7F) << 21) | (std::size_t(b[7] & 0x7F) << 14) | (std::size_t(b[8] & 0x7F) << 7) |
                   std::size_t(b[9] & 0x7F));
        // This flag announces a footer after the tag, ten more bytes that the size does not count.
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
        // Every format other than Mp3 takes the Ogg Vorbis branch, here and in the error text, so
        // a new Format value needs its own case in both.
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
        // The length test comes first so that memcmp never reads past a short file. Only the
        // four-byte tag is compared; a font with a good tag and damaged tables still loads here.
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
        // Any bytes are accepted, and an empty file gives an empty source. The asset's path is
        // stored along with the text.
        return LoadedAsset::of(Shader{ctx.path.to_string(), std::string(b.begin(), b.end())});
    }
};

// Documents may come from the network: they may only use data embedded in themselves, never
// files on this machine.
bool no_file_exists(const std::string&, void*) { return false; }
std::string keep_path(const std::string& path, void*) { return path; }
// Messages are appended because err may already hold earlier ones. The newline separates them, and
// parse strips the last one.
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err)
        *err += "external file '" + log::shown_text(path) + "' is not read; embed the data in the document\n";
    return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing files is not allowed\n";
    return false;
}

// The library hands an image's buffer view to the decoder without checking that the view lies
// inside its buffer; the model being filled is the user data.
bool load_image(tinygltf::Image* image, const int index, std::string* err, std::string* warn, int width, int height,
                const unsigned char* bytes, int size, void* user_data)
{
    // Without a buffer view the bytes and size passed in are used as they are; with one, they are
    // replaced below by a range checked against the buffer.
    if (image->bufferView >= 0) {
        const auto& model = *static_cast<const tinygltf::Model*>(user_data);
        const auto view_index = std::size_t(image->bufferView);
        const tinygltf::BufferView* view = view_index < model.bufferViews.size() ? &model.bufferViews[view_index] : nullptr;
        const tinygltf::Buffer* buffer = view && view->buffer >= 0 && std::size_t(view->buffer) < model.buffers.size()
                                             ? &model.buffers[std::size_t(view->buffer)]
                                             : nullptr;
        // The offset is tested before it is subtracted, so the subtraction cannot wrap, as adding
        // offset and length could. With a 100-byte buffer and offset 90, a length of 20 is more
        // than the 10 bytes left and is refused. The last test keeps the conversion of size to int
        // exact.
        if (!buffer || view->byteOffset > buffer->data.size() || view->byteLength > buffer->data.size() - view->byteOffset ||
            view->byteLength > std::size_t(std::numeric_limits<int>::max())) {
            if (err)
                *err += "image " + std::to_string(index) + " reaches past its buffer\n";
            return false;
        }
        bytes = buffer->data.data() + view->byteOffset;
        size = int(view->byteLength);
    }
    // The library's decoder expects its own options as user data, so it gets null here and not the
    // model.
    return tinygltf::LoadImageData(image, index, err, warn, width, height, bytes, size, nullptr);
}

// The library turns nested JSON values into its own values recursively, so a deeply nested
// document would exhaust the loading thread's stack: bound the nesting before it sees the text.
// Counting brackets outside strings gives the parser's depth for every prefix it accepts.
constexpr int max_json_depth = 128;

bool nested_too_deep(std::span<const std::uint8_t> text)
{
    int depth = 0;
    bool in_string = false, escaped = false;
    for (std::uint8_t c : text) {
        if (in_string) {
            // An escaped character never ends the string. In "a\"[" the middle quote is skipped,
            // the string stays open and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth 128 is still accepted; the 129th unclosed bracket ends the scan at once.
            if (++depth > max_json_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // An unmatched closing bracket leaves the depth at zero, so it cannot earn credit for
            // later opening ones. Whether brackets pair up is left to the parser.
            --depth;
        }
    }
    return false;
}

// Reads four bytes, lowest first: 20, 1, 0, 0 give 276. The caller must make sure that at + 4 is
// within b. Each byte is widened before its shift, so a top byte of 128 or more does not overflow
// an int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}

// The JSON chunk of a binary document. The library's own check lets the binary chunk run eight
// bytes past the end of the file, so the chunks are checked here first.
std::expected<std::span<const std::uint8_t>, std::string> glb_json_chunk(std::span<const std::uint8_t> b)
{
    constexpr std::uint32_t json_type = 0x4E4F534A, bin_type = 0x004E4942;
    if (b.size() < 20 || std::memcmp(b.data(), "glTF", 4) != 0)
        return std::unexpected(std::string("not a binary glTF file"));
    // 64-bit values keep the sums below from wrapping: a JSON length of 0xFFFFFFFF plus 20 would
    // be 19 in 32 bits and pass the test.
    const std::uint64_t length = le32(b, 8), json_length = le32(b, 12);
    if (length > b.size() || le32(b, 16) != json_type || json_length == 0 || 20 + json_length > length)
        return std::unexpected(std::string("the JSON chunk does not fit in the file"));
    const std::uint64_t bin_at = 20 + json_length;
    if (bin_at < length) {
        // The first test makes sure that the chunk's 8-byte header can be read and that the
        // subtraction cannot go below zero. With length 100 and 40 bytes of JSON, bin_at is 60 and
        // the binary chunk may hold at most 32 bytes.
        if (bin_at + 8 > length || le32(b, std::size_t(bin_at + 4)) != bin_type ||
            le32(b, std::size_t(bin_at)) > length - bin_at - 8)
            return std::unexpected(std::string("the binary chunk does not fit in the file"));
    }
    return b.subspan(20, std::size_t(json_length));
}

std::expected<std::shared_ptr<tinygltf::Model>, std::string> parse(std::span<const std::uint8_t> b, bool binary)
{
    // The library takes the length as an unsigned int, so a larger size would be cut short by the
    // casts below.
    if (b.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(std::string("the file is larger than 4 GiB"));
    std::span<const std::uint8_t> json = b;
    if (binary) {
        auto chunk = glb_json_chunk(b);
        if (!chunk)
            return std::unexpected(chunk.error());
        json = *chunk;
    }
    // Only the JSON part is scanned, since bytes of a binary chunk could look like brackets or
    // quotes. The library is still given the whole file.
    if (nested_too_deep(json))
        return std::unexpected("values are nested deeper than " + std::to_string(max_json_depth) + " levels");

    tinygltf::TinyGLTF parser;
    parser.SetFsCallbacks(tinygltf::FsCallbacks{&no_file_exists, &keep_path, &refuse_read, &refuse_write, nullptr});
    auto model = std::make_shared<tinygltf::Model>();
    // load_image looks up buffer views in this model, so it must be the same object that the load
    // call below fills.
    parser.SetImageLoader(&load_image, model.get());
    std::string err, warn;
    bool ok = false;
    // The library throws on some malformed input (an empty buffer in a binary file, for one).
    try {
        ok = binary ? parser.LoadBinaryFromMemory(model.get(), &err, &warn, b.data(), unsigned(b.size()), "")
                    : parser.LoadASCIIFromString(model.get(), &err, &warn, reinterpret_cast<const char*>(b.data()),
                                                 unsigned(b.size()), "");
    } catch (const std::exception& e) {
        return std::unexpected("the reader stopped: " + log::shown_text(e.what()));
    }
    if (!ok) {
        while (!err.empty() && err.back() == '\n')
            err.pop_back();
        // The reader's word quotes the document, which may come from anyone.
        return std::unexpected(err.empty() ? std::string("unknown error") : log::shown_text(err));
    }
    return model;
}

class GltfLoader final : public LoaderBase<Gltf> {
public:
    GltfLoader() : LoaderBase("gltf", {"glb", "gltf"}) {}
    std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> b, const LoadContext& ctx) const override
    {
        // Everything but "gltf" is read as binary, which includes a file with some other extension
        // whose settings file names this loader.
        auto model = parse_gltf(b, ctx.path.extension() != "gltf");
        if (!model)
            return std::unexpected(model.error());
        std::shared_ptr<const tinygltf::Model> document = std::move(*model);
        Gltf gltf{document, {}, {}};
        // ErasedAsset has no empty state, so a placeholder fills the root until the names are
        // collected and gltf can be moved in.
        LoadedAsset out{ErasedAsset::make(std::monostate{}), {}};
        for (std::size_t i = 0; i < document->scenes.size(); ++i) {
            gltf.scene_names.push_back(document->scenes[i].name);
            // The label uses the index, not the scene's name, which may be empty or repeated. Each
            // sub-asset shares ownership of the document, so it stays valid after the root is
            // dropped.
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

// Puts the same prefix on every failure from parse and returns the model as const, because the
// assets made from it share one document.
std::expected<std::shared_ptr<const tinygltf::Model>, std::string> parse_gltf(std::span<const std::uint8_t> bytes, bool binary)
{
    auto model = parse(bytes, binary);
    if (!model)
        return std::unexpected("invalid glTF: " + model.error());
    return std::move(*model);
}

void register_default_loaders(AssetServer& server)
{
    server.register_loader(std::make_shared<ImageLoader>());
    server.register_loader(std::make_shared<GltfLoader>());
    // One class serves both sound formats. The chosen loader fixes the format to check for, so Ogg
    // data in a file named .mp3 is refused, not detected.
    server.register_loader(std::make_shared<AudioLoader>(AudioSource::Format::Mp3, "mp3", std::vector<std::string>{"mp3"}));
    server.register_loader(std::make_shared<AudioLoader>(AudioSource::Format::OggVorbis, "ogg", std::vector<std::string>{"ogg"}));
    server.register_loader(std::make_shared<FontLoader>());
    server.register_loader(std::make_shared<ShaderLoader>());
}

} // namespace engine::asset
