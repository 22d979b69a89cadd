/*
 * Decodes encoded pictures into RGBA8 images, writes such images as PNG files, and works out how
 * many bytes an image's levels and faces take. Reading goes from file to bytes to decoder to a
 * copy held by an Image; writing checks the image against the same size calculation before
 * encoding. Failures come back as Error values with a message.
 */
#include "engine/render/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace engine::render {

std::size_t texel_size(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8Srgb:
    case TextureFormat::Rgb9e5Float:
      return 4;
    case TextureFormat::Rgba16Float:
      return 8;
    case TextureFormat::Rgba32Float:
      return 16;
    case TextureFormat::R8Unorm:
      return 1;
  }
  return 4;
}

// Each level halves both sides, rounding down but stopping at 1: a 256 x 64 RGBA8 image at level 7
// is 2 x 1, so 8 bytes. The level must be below 32, the width of the shifted values.
std::size_t Image::level_face_size(std::uint32_t level) const {
  std::size_t w = std::max<std::uint32_t>(1, width >> level);
  std::size_t h = std::max<std::uint32_t>(1, height >> level);
  return w * h * texel_size(format);
}

// A 4 x 4 RGBA8 image with 3 levels needs 64 + 16 + 4 = 84 bytes, and a cube map six times that.
std::size_t Image::expected_size() const {
  std::size_t total = 0;
  for (std::uint32_t level = 0; level < mip_levels; ++level) total += level_face_size(level) * faces();
  return total;
}

// The data size follows the span, not the width and height, so the caller passes width * height *
// 4 bytes.
Image Image::rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels, bool srgb) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = srgb ? TextureFormat::Rgba8Srgb : TextureFormat::Rgba8Unorm;
  image.data.resize(pixels.size());
  std::memcpy(image.data.data(), pixels.data(), pixels.size());
  return image;
}

std::expected<Image, Error> decode_image(std::span<const std::byte> bytes, bool srgb) {
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for four channels whatever the source holds, so the byte count below also
  // fits grey and RGB pictures.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return std::unexpected(Error{std::string("cannot decode image: ") + stbi_failure_reason()});
  // Copies the pixels, so stb's buffer can be freed right after. The cast makes the product a
  // size_t rather than an int.
  Image image = Image::rgba8(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                             {pixels, static_cast<std::size_t>(w) * h * 4}, srgb);
  stbi_image_free(pixels);
  return image;
}

std::expected<Image, Error> read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Error{"cannot open " + path.string()});
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = decode_image(std::as_bytes(std::span(bytes)), true);
  if (!image) return std::unexpected(Error{path.string() + ": " + image.error().message});
  return image;
}

std::expected<void, Error> write_png(const std::filesystem::path& path, const Image& image) {
  if (image.format != TextureFormat::Rgba8Unorm && image.format != TextureFormat::Rgba8Srgb)
    return std::unexpected(Error{"only RGBA8 images can be written as PNG"});
  // A zero side needs its own test, since level_face_size counts it as 1. Data beyond level 0 is
  // accepted and left out.
  if (image.data.size() < image.level_face_size(0) || image.width == 0 || image.height == 0)
    return std::unexpected(Error{"image holds no pixels"});
  // Written beside the target first, so a failed write never leaves a truncated PNG behind.
  auto tmp = path;
  tmp += ".tmp";
  if (!stbi_write_png(tmp.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                      image.data.data(), static_cast<int>(image.width * 4)))
    return std::unexpected(Error{"cannot write " + path.string()});
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return std::unexpected(Error{"cannot write " + path.string() + ": " + ec.message()});
  return {};
}

}  // namespace engine::render
