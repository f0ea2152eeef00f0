#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/base64.h"
#include "crypto/sha256.h"
#include "crypto/signature.h"
#include "hex.h"
#include "records/catalogue.h"
#include "studio/signing.h"

namespace mirelo::studio {
namespace {

Seed seed_from_hex(std::string_view hex) {
    auto bytes = testing::from_hex(hex);
    Seed seed{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), seed.size()), seed.begin());
    return seed;
}

TEST(Signing, KeyFromSeedGivesThePublishedKeyAndSignature) {
    // RFC 8032, section 7.1, test 2.
    auto key = SigningKey::from_seed(seed_from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
    EXPECT_EQ(to_hex(*decode_base64(key.public_key_base64())),
              "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    EXPECT_EQ(key.public_key_base64().size(), 44u);
    EXPECT_EQ(to_hex(key.sign("\x72")),
              "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eae"
              "b4302aeeb00d291612bb0c00");
}

TEST(Signing, TestSeedsAreDistinct) {
    auto catalogue = SigningKey::from_seed(test_catalogue_seed()).public_key_base64();
    auto staging = SigningKey::from_seed(test_staging_catalogue_seed()).public_key_base64();
    auto release = SigningKey::from_seed(test_release_seed()).public_key_base64();
    EXPECT_NE(catalogue, staging);
    EXPECT_NE(catalogue, release);
    EXPECT_NE(staging, release);
}

TEST(Signing, SignedCatalogueOpensWithItsKey) {
    auto key = SigningKey::from_seed(test_catalogue_seed());
    Catalogue catalogue{1, "production", 42, std::nullopt, {}};
    Envelope envelope = sign_catalogue(key, catalogue);
    EXPECT_EQ(envelope.format, "mirelo-catalogue");
    auto payload = verify_envelope(envelope, key.public_key_base64());
    ASSERT_TRUE(payload) << payload.error().display();
    auto read = read_catalogue(*payload);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->at, 42);
    EXPECT_EQ(read->env, "production");
}

}  // namespace
}  // namespace mirelo::studio
