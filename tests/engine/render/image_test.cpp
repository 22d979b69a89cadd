#include "engine/render/image.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace engine::render {
namespace {

std::vector<std::byte> ktx2(std::uint32_t vk_format, std::uint32_t size, std::uint32_t faces, std::uint32_t levels,
                            std::size_t texel, std::size_t cut_last_level = 0) {
  std::vector<std::byte> out(80 + levels * 24);
  const std::uint8_t magic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  std::memcpy(out.data(), magic, 12);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  auto put64 = [&](std::size_t at, std::uint64_t v) { std::memcpy(out.data() + at, &v, 8); };
  put32(12, vk_format);
  put32(16, 1);
  put32(20, size);
  put32(24, size);
  put32(36, faces);
  put32(40, levels);
  for (std::uint32_t level = 0; level < levels; ++level) {
    std::uint32_t s = std::max<std::uint32_t>(1, size >> level);
    std::size_t length = s * s * texel * faces;
    if (level + 1 == levels) length -= cut_last_level;
    put64(80 + level * 24, out.size());
    put64(88 + level * 24, length);
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::byte>(level * 16 + i % 7));
  }
  return out;
}

TEST(Ktx2, ReadsCubeMapsWithTheirMipChain) {
  auto bytes = ktx2(97, 8, 6, 4, 8);
  auto image = decode_ktx2(bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_TRUE(image->cube);
  EXPECT_EQ(image->format, TextureFormat::Rgba16Float);
  EXPECT_EQ(image->mip_levels, 4u);
  EXPECT_EQ(image->data.size(), image->expected_size());
  // Level 1 starts right after the six faces of level 0.
  EXPECT_EQ(image->data[8 * 8 * 8 * 6], std::byte{16});
}

TEST(Ktx2, RejectsBrokenFilesWithAReason) {
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    const char* message;
  };
  auto truncated = ktx2(37, 4, 1, 1, 4);
  truncated.resize(truncated.size() - 10);
  Case cases[] = {{"not ktx2", std::vector<std::byte>(100), "not a KTX2 file"},
                  {"unknown format", ktx2(131, 4, 1, 1, 4), "format 131 is not supported"},
                  {"level outside file", truncated, "lies outside the file"},
                  {"short level", ktx2(37, 4, 1, 1, 4, 4), "wrong size"},
                  {"three faces", ktx2(37, 4, 3, 1, 4), "face count"}};
  for (const auto& c : cases) {
    auto image = decode_ktx2(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_NE(image.error().message.find(c.message), std::string::npos) << c.name << ": " << image.error().message;
  }
}

TEST(Png, WritesAndReadsBackTheSamePixels) {
  std::vector<std::uint8_t> pixels(3 * 2 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 10);
  auto path = std::filesystem::temp_directory_path() / "qv_render_png_test.png";
  ASSERT_TRUE(write_png(path, Image::rgba8(3, 2, pixels, true)));
  auto back = read_png(path);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(0, std::memcmp(back->data.data(), pixels.data(), pixels.size()));
  std::filesystem::remove(path);
  EXPECT_FALSE(write_png("/nonexistent-dir/x.png", Image::rgba8(3, 2, pixels, true)));
}

}  // namespace
}  // namespace engine::render
