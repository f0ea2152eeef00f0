/*
 * Checks the product compiled into this test, the local one, against the development seeds, the
 * local studio and the delivered product read from MIRELO_PRODUCT_JSON. The local keys must derive
 * from the seeds and differ from the delivered ones. The last test joins both sides: a site serves
 * its catalogue over HTTP, and the same envelope must pass with the local key and fail with the
 * delivered one.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "base/base64.h"
#include "catalogue/signed_catalogue.h"
#include "platform/fs.h"
#include "product/product.h"
#include "studio/minisign.h"
#include "studio/server.h"
#include "studio/signing.h"
#include "studio/site.h"

namespace mirelo::studio {
namespace {

Seed dev_seed(const std::string& name) {
    auto seed = read_seed_file(std::string(MIRELO_DEV_SEEDS) + "/" + name + ".seed");
    EXPECT_TRUE(seed) << name;
    return seed.value_or(Seed{});
}

TEST(LocalProduct, EveryOriginIsTheLocalStudio) {
    const Product& local = product();
    for (const auto* environment : {&local.environments.production, &local.environments.staging}) {
        for (const auto* origin : {&environment->site, &environment->api, &environment->update_feed}) {
            // Only the start is compared, so an origin may go on with a path.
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
    // 152 base64 characters are 38 groups of four, at most 114 bytes. A bare minisign key of 42
    // bytes would take 56, so the length shows that the whole key text is encoded.
    EXPECT_EQ(local.updater_public_key.size(), 152u);
}

TEST(LocalProduct, SharesNoKeyWithTheDeliveredProduct) {
    auto text = platform::read_file(MIRELO_PRODUCT_JSON);
    ASSERT_TRUE(text);
    auto delivered = read_product(*text);
    ASSERT_TRUE(delivered);
    const Product& local = product();
    // Keys are compared across roles too, nine pairs in all, so a delivered staging key equal to
    // the local production key would also fail.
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
    auto site = Site::open(MIRELO_DEMO_DATA);
    ASSERT_TRUE(site) << site.error().display();
    // Declared after the site, the server is destroyed before it.
    StudioServer server;
    (*site)->attach(server);
    // The port comes from the running server and not from the product's fixed origins, so only the
    // paths have to match those of the studio.
    httplib::Client client("127.0.0.1", server.port());
    struct Case {
        Environment environment;
        std::string path;
        std::string delivered_key;
    };
    for (const auto& each : {Case{Environment::production, "/v1/launcher/catalogue",
                                  delivered->environments.production.catalogue_public_key},
                             Case{Environment::staging, "/staging/v1/launcher/catalogue",
                                  delivered->environments.staging.catalogue_public_key}}) {
        SCOPED_TRACE(each.path);
        auto reply = client.Get(each.path);
        ASSERT_TRUE(reply);
        auto envelope = read_envelope(reply->body);
        ASSERT_TRUE(envelope);
        // The embedded product is the local one.
        auto accepted = verify_catalogue(each.environment, *envelope);
        ASSERT_TRUE(accepted) << accepted.error().display();
        EXPECT_EQ(accepted->games.size(), 4u);
        // Envelope and environment are the same as in the accepted call; only the key differs.
        auto refused = verify_catalogue(each.environment, *envelope, each.delivered_key);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "the game list did not pass its security check");
        // The last cause must be the signature, so a refusal for another reason, such as an
        // unreadable catalogue, does not pass.
        EXPECT_EQ(refused.error().cause_texts().back(), "signature does not match");
    }
}

}  // namespace
}  // namespace mirelo::studio
