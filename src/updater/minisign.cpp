/*
 * Decodes minisign key and signature texts and checks a release's bytes against them with
 * libsodium. Both inputs are Base64 twice over: the whole file, then the key or signature lines
 * inside it. decode_public_key yields the PublicKey that verify needs; verify checks shape,
 * algorithm and key id before the two signatures and stops at the first failure.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

namespace quorvex::updater::minisign {
namespace {

using qv_config::Error;
using qv_config::Result;

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

bool init_sodium() {
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure. The static keeps the answer for later calls.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
    // Four characters give three bytes, and the extra three cover a shorter last group: the 56
    // characters of a 42-byte key get room for 45.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium stops at a foreign character and still reports success, so the
    // end reached must also be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The views point into text, which must outlive them. A final line break adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

} // namespace

Result<PublicKey> decode_public_key(std::string_view text) {
    auto file = base64(text);
    if (!file) return fail("the public key is not valid Base64");
    const std::string content = as_text(*file);
    auto parts = lines(content);
    if (parts.size() < 2 || !parts[0].starts_with(untrusted_prefix)) {
        return fail("the public key is not a minisign public-key file");
    }
    auto bytes = base64(parts[1]);
    // 42 bytes are the letters Ed, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("the public key is not a minisign Ed25519 key");
    }
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

Result<void> verify(const PublicKey& key, std::span<const std::uint8_t> data, std::string_view signature) {
    if (!init_sodium()) return fail("the signature library could not start");
    auto file = base64(signature);
    if (!file) return fail("the signature is not valid Base64");
    const std::string content = as_text(*file);
    auto parts = lines(content);
    if (parts.size() < 4 || !parts[0].starts_with(untrusted_prefix) || !parts[2].starts_with(trusted_prefix)) {
        return fail("the signature is not a minisign signature file");
    }
    auto sig = base64(parts[1]);
    auto global = base64(parts[3]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the offsets used below rely on
    // this check.
    if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
        return fail("the signature is malformed");
    }
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool plain = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !plain) return fail("the signature uses an unknown algorithm");
    // A matching id proves nothing by itself; the signature check below still decides.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
        return fail("the signature was made with another key");
    }
    const std::uint8_t* sig_bytes = sig->data() + 10;

    int bad = 0;
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), key.key.data());
    } else {
        bad = crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data());
    }
    if (bad != 0) return fail("the signature does not match the file");

    // The second signature covers the 64 signature bytes followed by the comment without its
    // prefix, which ties the comment to this one signature.
    const std::string_view comment = parts[2].substr(trusted_prefix.size());
    std::vector<std::uint8_t> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0) {
        return fail("the signature's trusted comment is not authentic");
    }
    return {};
}

} // namespace quorvex::updater::minisign
