/*
 * Answers questions about texture formats and dimensions through plain switches, with no state.
 * bytes_per_pixel is the base: is_compressed is derived from its result, so the two must be kept
 * in step. A new format needs an entry in each switch that should not fall through to its default.
 */
#include "engine/asset/image.hpp"

namespace engine::asset {

const char* to_string(TextureFormat format)
{
    // There is no default case, so compilers that check enum switches can point out a format
    // without a name. The return below serves values outside the enum.
    switch (format) {
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::Rg8Unorm: return "Rg8Unorm";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Rgba32Float: return "Rgba32Float";
    case TextureFormat::Bc1RgbaUnorm: return "Bc1RgbaUnorm";
    case TextureFormat::Bc1RgbaUnormSrgb: return "Bc1RgbaUnormSrgb";
    case TextureFormat::Bc3RgbaUnorm: return "Bc3RgbaUnorm";
    case TextureFormat::Bc3RgbaUnormSrgb: return "Bc3RgbaUnormSrgb";
    case TextureFormat::Bc7RgbaUnorm: return "Bc7RgbaUnorm";
    case TextureFormat::Bc7RgbaUnormSrgb: return "Bc7RgbaUnormSrgb";
    case TextureFormat::Etc2Rgba8Unorm: return "Etc2Rgba8Unorm";
    case TextureFormat::Etc2Rgba8UnormSrgb: return "Etc2Rgba8UnormSrgb";
    case TextureFormat::Astc4x4RgbaUnorm: return "Astc4x4RgbaUnorm";
    case TextureFormat::Astc4x4RgbaUnormSrgb: return "Astc4x4RgbaUnormSrgb";
    }
    return "Unknown";
}

bool is_compressed(TextureFormat format)
{
    // Rests on 0 meaning "no whole bytes per pixel". An uncompressed format left out of
    // bytes_per_pixel would therefore be reported as compressed.
    return bytes_per_pixel(format) == 0;
}

bool is_srgb(TextureFormat format)
{
    switch (format) {
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8UnormSrgb:
    case TextureFormat::Bc1RgbaUnormSrgb:
    case TextureFormat::Bc3RgbaUnormSrgb:
    case TextureFormat::Bc7RgbaUnormSrgb:
    case TextureFormat::Etc2Rgba8UnormSrgb:
    case TextureFormat::Astc4x4RgbaUnormSrgb: return true;
    // A new sRGB format must be listed above, or it counts as linear here.
    default: return false;
    }
}

std::size_t bytes_per_pixel(TextureFormat format)
{
    switch (format) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::Rg8Unorm: return 2;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb: return 4;
    case TextureFormat::Rgba16Float: return 8;
    // Four channels of 4 bytes each.
    case TextureFormat::Rgba32Float: return 16;
    // The block-compressed formats end here, because their size is counted per block and not per
    // pixel.
    default: return 0;
    }
}

const char* to_string(TextureDimension dimension)
{
    switch (dimension) {
    case TextureDimension::D1: return "D1";
    case TextureDimension::D2: return "D2";
    case TextureDimension::D3: return "D3";
    }
    return "?";
}

} // namespace engine::asset
