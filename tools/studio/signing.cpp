/*
 * Derives Ed25519 keys from fixed 32-byte seeds and signs with them through OpenSSL. A SigningKey
 * made by from_seed yields its public half and raw signatures; sign_envelope encodes a payload and
 * signs the encoded text, and sign_catalogue feeds it a catalogue's compact JSON. Failures in
 * OpenSSL surface as std::runtime_error, so returned keys and signatures are complete.
 */
#include "studio/signing.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/base64.h"
#include "json/record.h"

namespace mirelo::studio {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr Seed make_seed(unsigned char first) {
    Seed seed{};
    for (std::size_t index = 0; index < seed.size(); ++index) {
        // The sum is cut to one byte: from 0x5a, index 31 gives 90 + 217 = 307, stored as 51.
        seed[index] = static_cast<unsigned char>(first + index * 7);
    }
    return seed;
}

}  // namespace

void SigningKey::PkeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

SigningKey SigningKey::from_seed(const Seed& seed) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr) throw std::runtime_error("make an Ed25519 key from a seed");
    // The shared_ptr owns the key with PkeyFree as its deleter, so copies of a SigningKey share
    // one OpenSSL key.
    return SigningKey(std::shared_ptr<EVP_PKEY>(key, PkeyFree{}));
}

std::string SigningKey::public_key_base64() const {
    std::string bytes(32, '\0');
    std::size_t size = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(bytes.data()), &size) != 1 ||
        size != 32) {
        throw std::runtime_error("read an Ed25519 public key");
    }
    return encode_base64(bytes);
}

std::string SigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    // No digest is named because Ed25519 hashes internally; OpenSSL therefore takes the whole
    // message in one EVP_DigestSign call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        size != 64) {
        throw std::runtime_error("sign with Ed25519");
    }
    return signature;
}

const Seed& test_catalogue_seed() {
    static constexpr Seed seed = make_seed(0x11);
    return seed;
}

const Seed& test_staging_catalogue_seed() {
    static constexpr Seed seed = make_seed(0x5a);
    return seed;
}

const Seed& test_release_seed() {
    static constexpr Seed seed = make_seed(0xa3);
    return seed;
}

Envelope sign_envelope(const SigningKey& key, std::string format, std::string kid, std::string_view payload_json) {
    std::string payload = encode_base64url(payload_json);
    // This must come before the move of `payload` below, and it signs the encoded text rather than
    // the JSON.
    std::string sig = encode_base64url(key.sign(payload));
    return Envelope{std::move(format), std::move(kid), std::move(payload), std::move(sig)};
}

Envelope sign_catalogue(const SigningKey& key, const Catalogue& catalogue, std::string kid) {
    return sign_envelope(key, "mirelo-catalogue", std::move(kid),
                         json::write_document(catalogue, json::Style::compact));
}

}  // namespace mirelo::studio
