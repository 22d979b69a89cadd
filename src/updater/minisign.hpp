#pragma once
// Release signatures: minisign's Ed25519 signatures, plain or over the BLAKE2b-512 hash of the
// file, each with a trusted comment that a second signature covers.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "qv_config/error.hpp"

namespace quorvex::updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// `text` is the Base64 form of the two-line public-key file (comment line, key line).
qv_config::Result<PublicKey> decode_public_key(std::string_view text);

// `signature` is the Base64 form of the four-line signature file. Succeeds only when the
// signature was made by `key` over exactly `data` and its trusted comment is authentic.
qv_config::Result<void> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                               std::string_view signature);

} // namespace quorvex::updater::minisign
