// Any bytes as a colour text: parsing never fails loudly, and a parsed colour's written text
// reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv_config/color_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv_config::color_format;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto color = parse_color(text);
  if (!color) {
    if (color.error().message.empty()) std::abort();
    return 0;
  }
  auto written = to_text(*color);
  auto again = parse_color(written);
  if (!again || to_text(*again) != written) std::abort();
  return 0;
}
