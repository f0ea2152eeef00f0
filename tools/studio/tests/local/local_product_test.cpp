#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "catalogue/signed_catalogue.h"
#include "platform/fs.h"
#include "product/product.h"
#include "studio/minisign.h"
#include "studio/signing.h"
#include "studio/site.h"

namespace mirelo::studio {
namespace {

Seed dev_seed(const std::string& name) {
    auto seed = read_seed_file(std::string(MIRELO_DEV_SEEDS) + "/" + name + ".seed");
    EXPECT_TRUE(seed) << name;
    return seed.value_or(Seed{});
}

Envelope local_catalogue(const std::string& seed, const std::string& env) {
    Catalogue list{1, env, 1000, std::nullopt, {}};
    return sign_catalogue(SigningKey::from_seed(dev_seed(seed)), list, "local");
}

TEST(LocalProduct, EveryOriginIsTheLocalStudio) {
    const Product& local = product();
    for (const auto* environment : {&local.environments.production, &local.environments.staging}) {
        for (const auto* origin : {&environment->site, &environment->api, &environment->update_feed}) {
            EXPECT_TRUE(origin->starts_with("http://127.0.0.1:47600")) << *origin;
        }
    }
}

TEST(LocalProduct, KeysComeFromTheDevelopmentSeeds) {
    const Product& local = product();
    EXPECT_EQ(local.environments.production.catalogue_public_key,
              SigningKey::from_seed(dev_seed("catalogue-production")).public_key_base64());
    EXPECT_EQ(local.environments.staging.catalogue_public_key,
              SigningKey::from_seed(dev_seed("catalogue-staging")).public_key_base64());
    auto key = MinisignKey::from_seed(dev_seed("updater"));
    EXPECT_EQ(local.updater_public_key, encode_base64(minisign_public_key(key)));
    EXPECT_EQ(local.updater_public_key.size(), 152u);
}

TEST(LocalProduct, SharesNoKeyWithTheDeliveredProduct) {
    auto text = platform::read_file(MIRELO_PRODUCT_JSON);
    ASSERT_TRUE(text);
    auto delivered = read_product(*text);
    ASSERT_TRUE(delivered);
    const Product& local = product();
    for (const auto& key : {delivered->environments.production.catalogue_public_key,
                            delivered->environments.staging.catalogue_public_key, delivered->updater_public_key}) {
        EXPECT_NE(key, local.environments.production.catalogue_public_key);
        EXPECT_NE(key, local.environments.staging.catalogue_public_key);
        EXPECT_NE(key, local.updater_public_key);
    }
    EXPECT_NE(delivered->folders.data, local.folders.data);
    EXPECT_NE(delivered->environments.production.credential_suffix, local.environments.production.credential_suffix);
}

TEST(LocalProduct, AcceptsTheLocalStudiosCatalogueWhichTheDeliveredProductRefuses) {
    auto text = platform::read_file(MIRELO_PRODUCT_JSON);
    ASSERT_TRUE(text);
    auto delivered = read_product(*text);
    ASSERT_TRUE(delivered);
    struct Case {
        Environment environment;
        std::string seed;
        std::string env;
        std::string delivered_key;
    };
    for (const auto& each : {Case{Environment::production, "catalogue-production", "production",
                                  delivered->environments.production.catalogue_public_key},
                             Case{Environment::staging, "catalogue-staging", "staging",
                                  delivered->environments.staging.catalogue_public_key}}) {
        SCOPED_TRACE(each.env);
        auto envelope = local_catalogue(each.seed, each.env);
        // The embedded product is the local one.
        auto accepted = verify_catalogue(each.environment, envelope);
        ASSERT_TRUE(accepted) << accepted.error().display();
        EXPECT_EQ(accepted->env, each.env);
        auto refused = verify_catalogue(each.environment, envelope, each.delivered_key);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "the game list did not pass its security check");
        EXPECT_EQ(refused.error().cause_texts().back(), "signature does not match");
    }
}

}  // namespace
}  // namespace mirelo::studio
