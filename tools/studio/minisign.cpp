/*
 * Writes public keys and signatures in minisign's text format on top of an Ed25519 signing key.
 * The key's id goes into both the public key line and the signature line, which lets a verifier
 * pair them. Signing takes two steps: first the hash of the bytes, then that signature joined with
 * the trusted comment.
 */
#include "studio/minisign.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "base/base64.h"

namespace mirelo::studio {

namespace {

std::string blake2b512(std::string_view bytes) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                   nullptr) != 1 ||
        size != 64) {
        throw std::runtime_error("hash with BLAKE2b-512");
    }
    return digest;
}

// Gives the 32 raw bytes, not text; any other length throws, so callers can rely on the size.
std::string raw_public_key(const SigningKey& key) {
    auto raw = decode_base64(key.public_key_base64());
    if (!raw || raw->size() != 32) throw std::runtime_error("read an Ed25519 public key");
    return *raw;
}

std::string id_bytes(const MinisignKey& key) { return std::string(key.id.begin(), key.id.end()); }

}  // namespace

MinisignKey MinisignKey::from_seed(const Seed& seed) {
    MinisignKey minisign{SigningKey::from_seed(seed), {}};
    auto public_key = raw_public_key(minisign.key);
    std::copy_n(public_key.begin(), minisign.id.size(), minisign.id.begin());
    return minisign;
}

std::string minisign_public_key(const MinisignKey& key) {
    // The id is shown as a little-endian number, as minisign prints it.
    std::string shown;
    // Only the shown id is reversed: bytes 01 to 08 read 0807060504030201, while the key line
    // keeps their stored order.
    for (auto byte = key.id.rbegin(); byte != key.id.rend(); ++byte) shown += fmt::format("{:02X}", *byte);
    return fmt::format("untrusted comment: minisign public key {}\n{}", shown,
                       encode_base64("Ed" + id_bytes(key) + raw_public_key(key.key)));
}

std::string minisign_signature(const MinisignKey& key, std::string_view bytes, std::string_view trusted_comment) {
    std::string signature = key.key.sign(blake2b512(bytes));
    // Covers the raw signature bytes, not their base64, and the comment exactly as printed below.
    std::string global = key.key.sign(signature + std::string(trusted_comment));
    // "ED" marks a prehashed signature; the key line's "Ed" names the key type.
    return fmt::format(
        "untrusted comment: signature from the local studio's updater key\n{}\ntrusted comment: {}\n{}\n",
        encode_base64("ED" + id_bytes(key) + signature), trusted_comment, encode_base64(global));
}

std::string launcher_update_comment(std::int64_t timestamp, std::string_view file_name, std::string_view version) {
    return fmt::format("timestamp:{}\tfile:{}\tversion:{}\thashed", timestamp, file_name, version);
}

}  // namespace mirelo::studio
