// Any bytes as a later launch's hand-over: decoded, or refused; a decoded length-prefixed text
// is exactly what encoding its fields gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/platform/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = engine::platform::decode_instance_message(text);
  if (message && text.starts_with('\x1e')) {
    if (engine::platform::encode_instance_message(message->working_dir, message->args) != text) {
      std::abort();
    }
  }
  return 0;
}
