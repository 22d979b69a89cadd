#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::render {

struct Error {
  std::string message;
};

enum class TextureFormat : std::uint8_t {
  Rgba8Unorm,
  Rgba8Srgb,
  Rgba16Float,
  Rgba32Float,
  Rgb9e5Float,
  R8Unorm,
};

// Bytes of one texel; every format here has whole-byte texels.
std::size_t texel_size(TextureFormat format);

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };

struct SamplerDescriptor {
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Linear;
  FilterMode min_filter = FilterMode::Linear;
  FilterMode mipmap_filter = FilterMode::Linear;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t anisotropy_clamp = 1;

  bool all_linear() const {
    return mag_filter == FilterMode::Linear && min_filter == FilterMode::Linear && mipmap_filter == FilterMode::Linear;
  }
};

// Pixel data in upload order: mip level by mip level, within a level face by face (cube maps:
// +X, -X, +Y, -Y, +Z, -Z), within a face rows from top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t mip_levels = 1;
  bool cube = false;
  TextureFormat format = TextureFormat::Rgba8Srgb;
  std::vector<std::byte> data;
  // None: the renderer's default sampler.
  std::optional<SamplerDescriptor> sampler;

  std::uint32_t faces() const { return cube ? 6u : 1u; }
  // Byte size of one face of `level`.
  std::size_t level_face_size(std::uint32_t level) const;
  // Bytes the declared size, format and levels need; `data` must hold exactly this many.
  std::size_t expected_size() const;

  static Image rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels, bool srgb);
};

// Decodes PNG or JPEG bytes into RGBA8.
std::expected<Image, Error> decode_image(std::span<const std::byte> bytes, bool srgb);
std::expected<Image, Error> read_png(const std::filesystem::path& path);
// Writes level 0 of an RGBA8 image.
std::expected<void, Error> write_png(const std::filesystem::path& path, const Image& image);

}  // namespace engine::render
