/*
 * Turns the bytes of a PNG, JPEG or KTX2 file into an Image, guided by JSON settings. decode_image
 * reads the settings first, picks the decoder, and puts the sampler on the result last, so it
 * applies to each format alike. PNG and JPEG go through stb_image and give one RGBA8 level; KTX2
 * is read here by decode_ktx2, which keeps mip levels, layers and faces. Failures in the data come
 * back as error strings.
 */
#include <cstring>

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include "engine/asset/loaders.hpp"
#include "engine/log/shown_text.hpp"

namespace engine::asset {

namespace {

// Reads little-endian whatever the byte order of the host. There is no bounds check: the caller
// must know that at + 4 bytes exist.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint64_t(u32(b, at)) | std::uint64_t(u32(b, at + 4)) << 32;
}

constexpr std::uint8_t ktx2_magic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t png_magic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The size test comes first so that memcmp does not read past a short file.
bool starts_with(std::span<const std::uint8_t> bytes, const std::uint8_t* magic, std::size_t n)
{
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// Starts from the SamplerDescriptor defaults and overwrites only the keys present. An unknown
// filter or address name is an error, while a clamp value of the wrong JSON type is skipped and
// its default stays.
std::expected<SamplerDescriptor, std::string> parse_sampler(const nlohmann::json& j)
{
    SamplerDescriptor d;
    auto filter = [](const nlohmann::json& v, FilterMode& out) -> bool {
        if (v == "nearest") out = FilterMode::Nearest;
        else if (v == "linear") out = FilterMode::Linear;
        else return false;
        return true;
    };
    auto address = [](const nlohmann::json& v, AddressMode& out) -> bool {
        if (v == "clamp_to_edge") out = AddressMode::ClampToEdge;
        else if (v == "repeat") out = AddressMode::Repeat;
        else if (v == "mirror_repeat") out = AddressMode::MirrorRepeat;
        else if (v == "clamp_to_border") out = AddressMode::ClampToBorder;
        else return false;
        return true;
    };
    // The pairs hold pointers into d, so a match writes straight into the result. contains() must
    // come first: operator[] on a const json object requires the key to exist.
    for (auto [key, target] : {std::pair{"address_mode_u", &d.address_mode_u}, std::pair{"address_mode_v", &d.address_mode_v},
                               std::pair{"address_mode_w", &d.address_mode_w}})
        if (j.contains(key) && !address(j[key], *target))
            return std::unexpected(std::string("bad sampler ") + key);
    for (auto [key, target] : {std::pair{"mag_filter", &d.mag_filter}, std::pair{"min_filter", &d.min_filter},
                               std::pair{"mipmap_filter", &d.mipmap_filter}})
        if (j.contains(key) && !filter(j[key], *target))
            return std::unexpected(std::string("bad sampler ") + key);
    if (j.contains("lod_min_clamp") && j["lod_min_clamp"].is_number())
        d.lod_min_clamp = j["lod_min_clamp"].get<float>();
    if (j.contains("lod_max_clamp") && j["lod_max_clamp"].is_number())
        d.lod_max_clamp = j["lod_max_clamp"].get<float>();
    if (j.contains("anisotropy_clamp") && j["anisotropy_clamp"].is_number_unsigned())
        d.anisotropy_clamp = j["anisotropy_clamp"].get<std::uint16_t>();
    return d;
}

// Maps a format number from the file to the engine format, with the one to use instead when sRGB
// is asked for. Formats without an sRGB counterpart repeat themselves. The table holds
// uncompressed formats only, which decode_ktx2 needs for its size computation.
struct VkFormatInfo {
    std::uint32_t vk;
    TextureFormat format;
    TextureFormat srgb;
};

constexpr VkFormatInfo vk_formats[] = {
    {9, TextureFormat::R8Unorm, TextureFormat::R8Unorm},
    {16, TextureFormat::Rg8Unorm, TextureFormat::Rg8Unorm},
    {37, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb},
    {43, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8UnormSrgb},
    {44, TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb},
    {50, TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8UnormSrgb},
    {97, TextureFormat::Rgba16Float, TextureFormat::Rgba16Float},
    {109, TextureFormat::Rgba32Float, TextureFormat::Rgba32Float},
};

} // namespace

std::expected<Image, std::string> decode_ktx2(std::span<const std::uint8_t> b, bool is_srgb)
{
    if (!starts_with(b, ktx2_magic, 12))
        return std::unexpected(std::string("not a KTX2 file"));
    // The fixed header and index fields take 80 bytes, and the level index starts right after
    // them. This check covers the header reads below.
    if (b.size() < 80)
        return std::unexpected(std::string("KTX2 header is truncated"));
    const std::uint32_t vk = u32(b, 12), width = u32(b, 20), height = u32(b, 24), depth = u32(b, 28);
    // A layer count of 0 means the texture is not an array, so it is counted as one layer.
    const std::uint32_t layers = std::max<std::uint32_t>(u32(b, 32), 1), faces = u32(b, 36);
    const std::uint32_t levels = std::max<std::uint32_t>(u32(b, 40), 1), supercompression = u32(b, 44);
    if (supercompression != 0)
        return std::unexpected("KTX2 supercompression scheme " + std::to_string(supercompression) + " is not supported");
    const VkFormatInfo* info = nullptr;
    for (const auto& f : vk_formats)
        if (f.vk == vk)
            info = &f;
    if (!info)
        return std::unexpected("KTX2 format " + std::to_string(vk) + " is not supported");
    if (depth > 1)
        return std::unexpected(std::string("3-D KTX2 textures are not supported"));
    if (faces != 1 && faces != 6)
        return std::unexpected("KTX2 face count " + std::to_string(faces) + " is invalid");
    // The limits fit together: 15 levels take 16384 down to 1 (16384 >> 14). They also keep the
    // 64-bit size product below from overflowing and the level shifts below 32.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || layers > 2048 || levels > 15)
        return std::unexpected(std::string("KTX2 size is out of range"));
    // Each level has a 24-byte entry, so 3 levels need 80 + 72 = 152 bytes. The u64 reads in the
    // loop rely on this.
    if (80 + std::uint64_t(levels) * 24 > b.size())
        return std::unexpected(std::string("KTX2 level index is truncated"));

    const std::size_t bpp = bytes_per_pixel(info->format);
    Image image;
    image.width = width;
    image.height = height;
    // Faces count as layers: a cube map has 6, an array of two cubes 12. Only a single cube gets
    // the Cube view; the array of cubes is viewed as D2Array.
    image.depth_or_array_layers = layers * faces;
    image.dimension = TextureDimension::D2;
    image.view_dimension = faces == 6 && layers == 1 ? TextureViewDimension::Cube
                           : layers * faces > 1      ? TextureViewDimension::D2Array
                                                     : TextureViewDimension::D2;
    image.format = is_srgb ? info->srgb : info->format;
    image.mip_level_count = levels;
    std::vector<std::uint8_t> data;
    // Level 0 is the largest, so appending in index order gives the layout Image::data promises,
    // wherever the levels lie in the file.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint64_t offset = u64(b, 80 + level * 24), length = u64(b, 80 + level * 24 + 8);
        // Halving stops at 1, so an 8x2 image has levels 8x2, 4x1, 2x1 and 1x1.
        const std::uint64_t w = std::max<std::uint32_t>(width >> level, 1), h = std::max<std::uint32_t>(height >> level, 1);
        // For a 4x4 RGBA8 cube map, level 0 must hold 4 * 4 * 4 * 1 * 6 = 384 bytes. An exact
        // match means the data is tightly packed.
        const std::uint64_t expected = w * h * bpp * layers * faces;
        if (length != expected)
            return std::unexpected("KTX2 level " + std::to_string(level) + " holds " + std::to_string(length) +
                                   " bytes, expected " + std::to_string(expected));
        // Subtracting after the offset test avoids offset + length, which could wrap around with a
        // huge offset.
        if (offset > b.size() || length > b.size() - offset)
            return std::unexpected("KTX2 level " + std::to_string(level) + " lies outside the file");
        data.insert(data.end(), b.begin() + offset, b.begin() + offset + length);
    }
    image.data = std::move(data);
    return image;
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, std::string_view settings_json,
                                               std::string_view extension)
{
    // With exceptions switched off, bad JSON yields a discarded value, which the next line turns
    // into an error.
    nlohmann::json settings = nlohmann::json::parse(settings_json, nullptr, false);
    if (settings.is_discarded() || !settings.is_object())
        return std::unexpected(std::string("image settings are not a JSON object"));
    std::string format = settings.value("format", std::string("from_extension"));
    // The extension is compared as given, so it must be lower-case and without a dot. "jpg" is
    // mapped only here; a settings format must say "jpeg".
    if (format == "from_extension")
        format = extension == "jpg" ? "jpeg" : std::string(extension);
    const bool srgb = settings.value("is_srgb", true);
    std::optional<SamplerDescriptor> sampler;
    // A missing sampler or "default" leaves the optional empty, which stands for the renderer's
    // default sampler.
    if (auto s = settings.find("sampler"); s != settings.end() && !(s->is_string() && *s == "default")) {
        if (!s->is_object())
            return std::unexpected(std::string("image sampler must be \"default\" or an object"));
        auto parsed = parse_sampler(*s);
        if (!parsed)
            return std::unexpected(parsed.error());
        sampler = *parsed;
    }

    std::expected<Image, std::string> image;
    if (format == "ktx2") {
        image = decode_ktx2(bytes, srgb);
    } else if (format == "png" || format == "jpeg") {
        const bool is_png = starts_with(bytes, png_magic, 8);
        const bool is_jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
        // The signature must agree with the chosen format, so a JPEG named .png is refused even
        // though stb_image could detect it by itself.
        if ((format == "png" && !is_png) || (format == "jpeg" && !is_jpeg))
            return std::unexpected("the data is not " + format + " data");
        int w = 0, h = 0, channels = 0;
        // The final 4 asks for RGBA whatever the file holds; channels receives the file's own
        // count and is not used. This is why the copy below takes w * h * 4 bytes.
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
        if (!pixels)
            return std::unexpected(std::string("cannot decode image: ") + stbi_failure_reason());
        Image img;
        img.width = static_cast<std::uint32_t>(w);
        img.height = static_cast<std::uint32_t>(h);
        img.format = srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
        img.data = std::vector<std::uint8_t>(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
        // stb_image owns this buffer, so it is released once the pixels are copied.
        stbi_image_free(pixels);
        image = std::move(img);
    } else {
        return std::unexpected("image format '" + log::shown_text(format) + "' is not supported");
    }
    // A KTX2 failure arrives here as an error and passes through unchanged.
    if (image)
        image->sampler = sampler;
    return image;
}

} // namespace engine::asset
