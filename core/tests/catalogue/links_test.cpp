/*
 * Checks that link lookups match a key exactly and give back text values only. A game link that is
 * absent or not text comes back as nullopt, a product link as "/".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/links.h"
#include "json/reader.h"
#include "json/record.h"

namespace mirelo {
namespace {

json::Object links_object() {
    auto value = json::read_document<json::Value>(
        R"({"help": "/support", "empty": "", "number": 5, "null": null, "nested": {"a": "b"}, "Site": "https://x"})");
    EXPECT_TRUE(value);
    return *value->as_object();
}

TEST(Links, LookUpTextEntriesExactly) {
    Product product;
    product.links = links_object();
    Game game;
    game.links = links_object();
    struct Case {
        std::string key;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"help", "/support"},     {"empty", ""},
        {"number", std::nullopt}, {"null", std::nullopt},
        {"nested", std::nullopt}, {"missing", std::nullopt},
        {"site", std::nullopt},   {"Site", "https://x"},
        {"", std::nullopt},
    };
    // One table serves both lookups: for "number" the game gives nullopt and the product "/". The
    // "empty" case keeps an empty text apart from an absent one, since value_or leaves "" as it
    // is.
    for (const auto& c : cases) {
        EXPECT_EQ(game_link(game, c.key), c.text) << c.key;
        EXPECT_EQ(product_link(product, c.key), c.text.value_or("/")) << c.key;
    }
}

TEST(Links, TheDeliveredProductGivesItsOwnLinks) {
    // Called without a Product, the lookup uses the delivered product.
    EXPECT_EQ(product_link("help"), "/support");
    EXPECT_EQ(product_link("no such link"), "/");
}

}  // namespace
}  // namespace mirelo
