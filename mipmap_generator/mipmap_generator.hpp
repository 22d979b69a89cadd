#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset/image.hpp"

namespace mipmap_generator {

enum class MipFilter { Nearest, Triangle, CatmullRom, Gaussian, Lanczos3 };

enum class CompressionSpeed { UltraFast, VeryFast, Fast, Medium, Slow };

struct MipmapSettings {
    MipFilter filter = MipFilter::Triangle;
    // The smallest width and height a level may have; 0 counts as 1.
    std::uint32_t min_mip_size = 1;
    // Compression is not built into this program: a value only earns a warning.
    std::optional<CompressionSpeed> compression;
};

struct Error {
    std::string message;
};

// Replaces the image's pixels with the full chain of levels, largest first, and sets its mip level
// count. On error the image is left exactly as it was.
std::expected<void, Error> generate_mips_texture(engine::asset::Image& image, const MipmapSettings& settings);

// Pixels with 8-bit channels (1 grey, 2 grey + alpha, 4 RGBA), rows tightly packed.
struct PixelBuffer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4;
    std::vector<std::uint8_t> bytes;
};

std::expected<void, Error> check_image_layout(const engine::asset::Image& image);
std::expected<PixelBuffer, Error> to_dynamic_image(const engine::asset::Image& image);
std::vector<std::uint8_t> generate_mip_chain(const PixelBuffer& level0, std::uint32_t level_count, const MipmapSettings& settings);
// Number of levels, level 0 included, that keep both sides at least min_mip_size.
std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height, std::uint32_t min_mip_size);
// Resamples to exactly new_width x new_height with the filter's kernel.
PixelBuffer resize(const PixelBuffer& src, std::uint32_t new_width, std::uint32_t new_height, MipFilter filter);

} // namespace mipmap_generator
