#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::asset {

enum class TextureFormat {
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgba16Float,
    Rgba32Float,
    Bc1RgbaUnorm,
    Bc1RgbaUnormSrgb,
    Bc3RgbaUnorm,
    Bc3RgbaUnormSrgb,
    Bc7RgbaUnorm,
    Bc7RgbaUnormSrgb,
    Etc2Rgba8Unorm,
    Etc2Rgba8UnormSrgb,
    Astc4x4RgbaUnorm,
    Astc4x4RgbaUnormSrgb,
};

// Names as the graphics layer spells them ("Rgba8UnormSrgb").
const char* to_string(TextureFormat format);
// The block-compressed families (BC, ETC2/EAC, ASTC).
bool is_compressed(TextureFormat format);
bool is_srgb(TextureFormat format);
// Bytes of one pixel for uncompressed formats; 0 for block-compressed ones.
std::size_t bytes_per_pixel(TextureFormat format);

enum class TextureDimension { D1, D2, D3 };
const char* to_string(TextureDimension dimension);

// How the renderer views the layers: a 6-layer D2 image with view Cube is a cube map.
enum class TextureViewDimension { D2, D2Array, Cube };

enum class FilterMode { Nearest, Linear };
enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };

struct SamplerDescriptor {
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Linear;
    FilterMode min_filter = FilterMode::Linear;
    FilterMode mipmap_filter = FilterMode::Linear;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::uint16_t anisotropy_clamp = 1;
    friend bool operator==(const SamplerDescriptor&, const SamplerDescriptor&) = default;
};

// A texture on the CPU side. `data` holds every mip level, largest first; within a level every
// layer (and for cube maps every face, in +X -X +Y -Y +Z -Z order), tightly packed. Images that
// live only on the GPU have no data.
struct Image {
    static constexpr const char* asset_type_name = "Image";

    std::optional<std::vector<std::uint8_t>> data;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    std::uint32_t mip_level_count = 1;
    // None: the renderer's default sampler.
    std::optional<SamplerDescriptor> sampler;
    // False: only the renderer reads the pixels, and it lets go of them once they are on the GPU.
    // A writer that changes the image then gives it new pixels whole.
    bool keep_data_after_upload = true;
};

} // namespace engine::asset
