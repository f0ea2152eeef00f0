/*
 * Computes SHA-256 through OpenSSL's EVP interface, either piece by piece with a Sha256 object or
 * at once with sha256_hex; both return hexadecimal text made by to_hex.
 */
#include "crypto/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace mirelo {

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};

    void start() {
        // Only running out of memory makes these fail, and then nothing can go on.
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) std::abort();
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->start(); }
// Defaulted here because unique_ptr needs the complete Context to destroy it. A moved-from object
// holds no context and must be assigned to before update or finish_hex is called.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->context.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->context.get(), digest, &length);
    // OpenSSL takes no more input after the final call until the context is initialised again.
    context_->start();
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) std::abort();
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.resize(bytes.size() * 2);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // char may be signed, and a byte such as 0xAB would then give a negative index; as
        // unsigned it gives "a", then "b".
        auto byte = static_cast<unsigned char>(bytes[index]);
        hex[index * 2] = digits[byte >> 4];
        hex[index * 2 + 1] = digits[byte & 0x0f];
    }
    return hex;
}

}  // namespace mirelo
