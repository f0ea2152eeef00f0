#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "records/catalogue.h"
#include "records/envelope.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace mirelo::studio {

using Seed = std::array<unsigned char, 32>;

// An Ed25519 signing key made from a fixed seed.
class SigningKey {
public:
    static SigningKey from_seed(const Seed& seed);

    // The public key as 44 characters of standard Base64.
    std::string public_key_base64() const;
    // The 64 raw bytes of the signature.
    std::string sign(std::string_view message) const;

private:
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    explicit SigningKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

// Fixed seeds for test data only; the delivered product never trusts their keys.
const Seed& test_catalogue_seed();
const Seed& test_staging_catalogue_seed();
const Seed& test_release_seed();

// The payload is the base64url text of the JSON bytes; the signature covers
// that text.
Envelope sign_envelope(const SigningKey& key, std::string format, std::string kid, std::string_view payload_json);

// The catalogue as compact JSON, signed as "mirelo-catalogue".
Envelope sign_catalogue(const SigningKey& key, const Catalogue& catalogue, std::string kid = "test-catalogue");

}  // namespace mirelo::studio
