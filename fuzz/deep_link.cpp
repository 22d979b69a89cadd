// Any bytes as a link handed to the program: an action or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launch/launch_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto action = quorvex::launch::parse_deep_link(text);
  (void)action;
  return 0;
}
