#include "engine/render/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>
#include <zstd.h>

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

std::size_t Image::level_face_size(std::uint32_t level) const {
  std::size_t w = std::max<std::uint32_t>(1, width >> level);
  std::size_t h = std::max<std::uint32_t>(1, height >> level);
  return w * h * texel_size(format);
}

std::size_t Image::expected_size() const {
  std::size_t total = 0;
  for (std::uint32_t level = 0; level < mip_levels; ++level) total += level_face_size(level) * faces();
  return total;
}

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
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return std::unexpected(Error{std::string("cannot decode image: ") + stbi_failure_reason()});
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

namespace {

template <typename T>
T read_le(std::span<const std::byte> bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::optional<TextureFormat> ktx2_format(std::uint32_t vk_format) {
  switch (vk_format) {
    case 9: return TextureFormat::R8Unorm;
    case 37: return TextureFormat::Rgba8Unorm;
    case 43: return TextureFormat::Rgba8Srgb;
    case 97: return TextureFormat::Rgba16Float;
    case 109: return TextureFormat::Rgba32Float;
    case 123: return TextureFormat::Rgb9e5Float;
    default: return std::nullopt;
  }
}

}  // namespace

std::expected<Image, Error> decode_ktx2(std::span<const std::byte> bytes) {
  static constexpr std::uint8_t magic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < 80 || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    return std::unexpected(Error{"not a KTX2 file"});
  auto vk_format = read_le<std::uint32_t>(bytes, 12);
  auto width = read_le<std::uint32_t>(bytes, 20);
  auto height = read_le<std::uint32_t>(bytes, 24);
  auto depth = read_le<std::uint32_t>(bytes, 28);
  auto layers = read_le<std::uint32_t>(bytes, 32);
  auto faces = read_le<std::uint32_t>(bytes, 36);
  auto levels = std::max<std::uint32_t>(1, read_le<std::uint32_t>(bytes, 40));
  auto scheme = read_le<std::uint32_t>(bytes, 44);
  auto format = ktx2_format(vk_format);
  if (!format) return std::unexpected(Error{"KTX2 format " + std::to_string(vk_format) + " is not supported"});
  if (depth > 1 || layers > 1) return std::unexpected(Error{"KTX2 arrays and 3D textures are not supported"});
  if (faces != 1 && faces != 6) return std::unexpected(Error{"KTX2 face count must be 1 or 6"});
  if (scheme != 0 && scheme != 2) return std::unexpected(Error{"KTX2 supercompression is not supported"});
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || levels > 15)
    return std::unexpected(Error{"KTX2 size out of range"});
  if (80 + static_cast<std::size_t>(levels) * 24 > bytes.size())
    return std::unexpected(Error{"KTX2 level index is truncated"});

  Image image;
  image.width = width;
  image.height = height;
  image.cube = faces == 6;
  image.format = *format;
  // A file may stop its chain early; keep the levels down to where it stops.
  image.mip_levels = std::min<std::uint32_t>(levels, 1 + static_cast<std::uint32_t>(std::log2(std::max(width, height))));
  image.data.reserve(image.expected_size());
  for (std::uint32_t level = 0; level < image.mip_levels; ++level) {
    auto offset = read_le<std::uint64_t>(bytes, 80 + level * 24);
    auto length = read_le<std::uint64_t>(bytes, 88 + level * 24);
    if (offset > bytes.size() || length > bytes.size() - offset)
      return std::unexpected(Error{"KTX2 level " + std::to_string(level) + " lies outside the file"});
    std::size_t want = image.level_face_size(level) * image.faces();
    auto src = bytes.subspan(offset, length);
    std::size_t at = image.data.size();
    image.data.resize(at + want);
    if (scheme == 2) {
      std::size_t got = ZSTD_decompress(image.data.data() + at, want, src.data(), src.size());
      if (ZSTD_isError(got) || got != want)
        return std::unexpected(Error{"KTX2 level " + std::to_string(level) + " does not decompress to its size"});
    } else {
      if (length != want)
        return std::unexpected(Error{"KTX2 level " + std::to_string(level) + " has the wrong size"});
      std::memcpy(image.data.data() + at, src.data(), want);
    }
  }
  return image;
}

}  // namespace engine::render
