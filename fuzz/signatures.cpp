// Any bytes as a public key, and as a signature over the rest of the input: decoded, or refused
// with a message; a signature never verifies data it was not made for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "updater/minisign.hpp"

namespace {

namespace minisign = quorvex::updater::minisign;

// The built-in release key.
constexpr std::string_view release_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTg1NEQ5QjE1NzhGOTYyQQpSV1FxbG85WHNkbFVXRUNw"
    "OWdKTEEvWXdLWVF0TWkvQ0dNeTFhdXJQSXNBTGVHY0ZMbnlYZDlsbwo=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto key = minisign::decode_public_key(text); !key && key.error().message.empty()) std::abort();

  static const auto key = minisign::decode_public_key(release_key);
  if (!key) std::abort();
  const std::size_t split = size / 2;
  auto verified = minisign::verify(*key, std::span<const std::uint8_t>(data + split, size - split),
                                   text.substr(0, split));
  // Forging a signature by chance would be news; the fuzzer cannot hold the secret key.
  if (verified) std::abort();
  if (verified.error().message.empty()) std::abort();
  return 0;
}
