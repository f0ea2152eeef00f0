// What the two programs may reach over plain http: the delivered one nothing,
// the local studio's build its site and pictures on this computer's loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets.h"
#include "player_errors.h"
#include "product/product.h"
#include "shortcut.h"
#include "temp_dir.h"

namespace mirelo::shell {
namespace {

const std::string delivered_policy =
    "default-src 'self'; img-src 'self' data: https:; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com; connect-src ipc: http://ipc.localhost";

TEST(LocalStudioRules, OnlyTheLocalProductOpensAndShowsTheLoopbackSite) {
    const Product& delivered = product();
    const Product local = parse_product_or_stop(testing::read_test_file(MIRELO_PRODUCT_LOCAL_JSON));
    ASSERT_FALSE(delivered.local_studio);
    ASSERT_TRUE(local.local_studio);

    EXPECT_EQ(content_security_policy(delivered.local_studio), delivered_policy);
    EXPECT_EQ(content_security_policy(local.local_studio),
              "default-src 'self'; img-src 'self' data: https: http://127.0.0.1:* http://localhost:*; "
              "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
              "font-src 'self' https://fonts.gstatic.com; connect-src ipc: http://ipc.localhost");

    struct Case {
        std::string address;
        bool delivered_opens;
        bool local_opens;
    };
    const std::vector<Case> cases = {
        {"https://www.mirelo.example/account", true, true},
        {"http://127.0.0.1:47600/account", false, true},
        {"http://localhost:47600/games/emberwake/", false, true},
        {"http://[::1]:47600/support", false, true},
        {"http://media.mirelo.example/a.png", false, false},
        {"http://127.0.0.1.example/account", false, false},
        {"http://127.0.0.1:47600@media.mirelo.example/", false, false},
        {"HTTP://127.0.0.1:47600/account", false, false},
        {"ftp://127.0.0.1/account", false, false},
        {"javascript:alert(1)//127.0.0.1", false, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.address);
        EXPECT_EQ(desktop::url_link_address(delivered, each.address).has_value(), each.delivered_opens);
        EXPECT_EQ(desktop::url_link_address(local, each.address).has_value(), each.local_opens);
    }

    auto account = desktop::site_link_address(local, Environment::production, nullptr, "account", {});
    ASSERT_TRUE(account) << account.error().display();
    EXPECT_EQ(*account, "http://127.0.0.1:47600/account");
    // The delivered product with the local studio's site still refuses it.
    Product delivered_on_loopback = delivered;
    delivered_on_loopback.environments.production.site = local.environments.production.site;
    auto refused = desktop::site_link_address(delivered_on_loopback, Environment::production, nullptr, "account", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(desktop::error_text(refused.error()), desktop::link_unavailable_text);
}

}  // namespace
}  // namespace mirelo::shell
