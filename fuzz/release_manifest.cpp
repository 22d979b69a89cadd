// Any bytes as the update site's release manifest: read, or refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/self_update.hpp"
#include "updater/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = quorvex::updater::read_manifest(text);
  if (!release && release.error().message.empty()) std::abort();
  if (auto version = quorvex::updater::Version::parse(text)) {
    if (!(*version == *version)) std::abort();
  }
  return 0;
}
