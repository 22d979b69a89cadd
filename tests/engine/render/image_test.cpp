/*
 * Sends a small RGBA picture through a PNG file in the temporary directory and expects the same
 * size and bytes back, then expects a write into a missing directory to fail.
 */
#include "engine/render/image.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace engine::render {
namespace {

TEST(Png, WritesAndReadsBackTheSamePixels) {
  std::vector<std::uint8_t> pixels(3 * 2 * 4);
  // The 24 bytes run from 0 to 230 without a repeat, so swapped channels or rows would show.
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
