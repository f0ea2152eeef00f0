/*
 * Checks Ed25519 signatures on envelopes. verify_envelope reads the public key, decodes the
 * signature, verifies it over the payload text and only then decodes that payload for the caller.
 * Each step has its own error, so a malformed key, a signature of the wrong length and a mismatch
 * can be told apart. The small deleters give each OpenSSL object one owner, which frees it on
 * every return path.
 */
#include "crypto/signature.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

#include "base/base64.h"

namespace mirelo {

namespace {

struct BignumFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

struct BignumContextFree {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// With nullptr as its target OpenSSL allocates the number, and returns null when that fails; the
// caller checks for it.
Bignum from_little_endian(const unsigned char* bytes, int size) { return Bignum(BN_lebin2bn(bytes, size, nullptr)); }

// OpenSSL decodes the key only inside its verification, where a bad point
// is just a failed check; the key reader decodes it here so that such a key
// is refused as a key. The point (x, y) lies on -x^2 + y^2 = 1 + d x^2 y^2,
// so y names a point exactly when (y^2 - 1) / (d y^2 + 1) is a square mod p.
bool is_curve_point(const std::array<unsigned char, 32>& encoded) {
    std::array<unsigned char, 32> y_bytes = encoded;
    y_bytes[31] &= 0x7f;  // the top bit is the sign of x
    std::unique_ptr<BN_CTX, BignumContextFree> context(BN_CTX_new());
    Bignum p(BN_new()), y(from_little_endian(y_bytes.data(), 32)), d(BN_new()), numerator(BN_new()),
        denominator(BN_new()), square(BN_new()), exponent(BN_new()), symbol(BN_new()), scratch(BN_new());
    if (!context || !p || !y || !d || !numerator || !denominator || !square || !exponent || !symbol || !scratch) {
        return false;
    }
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    bool ok = BN_set_bit(p.get(), 255) && BN_sub_word(p.get(), 19) && BN_set_word(scratch.get(), 121666) &&
              BN_mod_inverse(d.get(), scratch.get(), p.get(), context.get()) && BN_set_word(scratch.get(), 121665) &&
              BN_mod_mul(d.get(), d.get(), scratch.get(), p.get(), context.get()) &&
              BN_sub(d.get(), p.get(), d.get()) && BN_mod_sqr(square.get(), y.get(), p.get(), context.get()) &&
              BN_mod_sub(numerator.get(), square.get(), BN_value_one(), p.get(), context.get()) &&
              BN_mod_mul(denominator.get(), d.get(), square.get(), p.get(), context.get()) &&
              BN_mod_add(denominator.get(), denominator.get(), BN_value_one(), p.get(), context.get()) &&
              BN_mod_inverse(scratch.get(), denominator.get(), p.get(), context.get()) &&
              BN_mod_mul(square.get(), numerator.get(), scratch.get(), p.get(), context.get());
    // d is not a square mod p but -1 is, so d y^2 + 1 is never 0 and its inverse always exists. A
    // failure here therefore comes from OpenSSL itself, such as a failed allocation.
    if (!ok) return false;
    // This is the case y = 1 or y = -1, where x is 0. Zero is a square, but its power below would
    // be 0 and not 1, so it needs its own answer.
    if (BN_is_zero(square.get())) return true;
    // Euler's criterion: a square to the power (p - 1) / 2 is 1.
    ok = BN_copy(exponent.get(), p.get()) && BN_sub_word(exponent.get(), 1) &&
         BN_rshift1(exponent.get(), exponent.get()) &&
         BN_mod_exp(symbol.get(), square.get(), exponent.get(), p.get(), context.get());
    // For a number that is not a square the power is p - 1, so comparing with 1 decides it.
    return ok && BN_is_one(symbol.get());
}

Result<std::string> decode_url_field(std::string_view text) {
    auto bytes = decode_base64url(text);
    if (!bytes) return std::unexpected(with_decode_context(std::move(bytes.error()), "base64url"));
    return std::move(*bytes);
}

}  // namespace

Result<EnvelopeKey> parse_public_key(std::string_view key_text) {
    auto bytes = decode_base64(key_text);
    if (!bytes) return std::unexpected(with_decode_context(std::move(bytes.error()), "public key base64"));
    // This has to come before the copy, which writes as many bytes as were decoded into an array
    // of 32.
    if (bytes->size() != 32) return std::unexpected(public_key_length_error());
    EnvelopeKey key;
    std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    if (!is_curve_point(key.bytes))
        return std::unexpected(CoreError::message("public key is not a point on the curve"));
    return key;
}

// Gives a plain yes or no: a wrong length and a failure to set up OpenSSL both count as not
// verified.
bool verify_signature(const EnvelopeKey& key, std::string_view message, std::string_view signature) {
    if (signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!pkey || !context) return false;
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call, so there is no piecemeal update.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match. OpenSSL can also return a negative number for an error, which would
    // count as true if tested as a bool.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string> verify_envelope(const Envelope& envelope, std::string_view key_text) {
    auto key = TRY(parse_public_key(key_text));
    auto signature = TRY(decode_url_field(envelope.sig));
    // verify_signature would refuse this length too, but only with false; testing it here gives
    // the caller the more exact error.
    if (signature.size() != 64) return std::unexpected(signature_length_error());
    // The signature covers the payload as base64url text, not the decoded bytes, so the text must
    // arrive exactly as it was signed.
    if (!verify_signature(key, envelope.payload, signature)) return std::unexpected(signature_mismatch_error());
    return decode_url_field(envelope.payload);
}

// The context becomes the outermost layer, so display gives "payload JSON" and the parser's own
// error stays beneath it as the cause.
CoreError payload_json_error(json::Error error) { return CoreError(std::move(error)).with_context("payload JSON"); }

CoreError with_decode_context(Base64Error error, std::string context) {
    return CoreError(std::move(error)).with_context(std::move(context));
}

CoreError public_key_length_error() { return CoreError::message("public key must be 32 bytes"); }
CoreError signature_length_error() { return CoreError::message("signature must be 64 bytes"); }
CoreError signature_mismatch_error() { return CoreError::message("signature does not match"); }

}  // namespace mirelo
