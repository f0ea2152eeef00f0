/*
 * Checks that the product text embedded in the program equals the delivered file, that
 * read_product accepts and refuses variants of it, and that product_to_json writes a fixed form.
 * shipped_with makes a variant by editing the parsed value; replaced and plain joining work on the
 * raw text, which is needed for faults a parsed value cannot hold, such as a repeated key. Many
 * expectations repeat values of the delivered file, so the two have to be changed together.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "fixture.h"
#include "json/record.h"
#include "product/product.h"

#ifndef MIRELO_PRODUCT_JSON
#error "MIRELO_PRODUCT_JSON names the delivered product file"
#endif

namespace mirelo {
namespace {

std::string shipped_text() { return testing::read_test_file(MIRELO_PRODUCT_JSON); }

// The shipped product text after `change` has been applied to its value.
std::string shipped_with(const std::function<void(json::Object&)>& change) {
    auto value = json::read_document<json::Value>(shipped_text());
    EXPECT_TRUE(value);
    // The object is edited in place inside value, which is then written out again. This relies on
    // the shipped text having an object at its top level.
    change(*value->as_object());
    return json::to_text(*value);
}

// Works on its own copy, so the caller's text stays usable for other rows, and changes just the
// first match. The searched text has to occur: with npos as the position, replace throws.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(Product, ShippedFileIsTheEmbeddedOneAndReads) {
    EXPECT_EQ(embedded_product_text(), shipped_text());
    const Product& delivered = product();
    // Compares addresses and not contents: repeated calls have to hand out the same object, so
    // references to it can be kept.
    EXPECT_EQ(&delivered, &product());
    EXPECT_EQ(delivered.id, "mirelo");
    EXPECT_EQ(delivered.launcher_name, "Mirelo Launcher");
    EXPECT_EQ(delivered.version, "1.2.0");
    EXPECT_EQ(delivered.env_prefix, "MIRELO");
    EXPECT_EQ(delivered.ids.registry_key, "Software\\Quillane Ostrey Developments\\Mirelo Launcher");
    EXPECT_EQ(delivered.ids.url_scheme, "mirelo");
    EXPECT_EQ(delivered.folders.library, "Games");
    EXPECT_EQ(delivered.environments.production.credential_suffix, "");
    EXPECT_EQ(delivered.environments.staging.credential_suffix, " (staging)");
    EXPECT_NE(delivered.environments.production.catalogue_public_key,
              delivered.environments.staging.catalogue_public_key);
    EXPECT_EQ(delivered.updater_public_key.size(), 152u);
    for (const EnvironmentInfo* environment : {&delivered.environments.production, &delivered.environments.staging}) {
        EXPECT_TRUE(environment->site.starts_with("https://")) << environment->site;
        EXPECT_TRUE(environment->api.starts_with("https://")) << environment->api;
        EXPECT_FALSE(environment->site.ends_with("/"));
        EXPECT_EQ(environment->catalogue_public_key.size(), 44u);
        EXPECT_TRUE(environment->update_feed.ends_with("/mirelo-launcher/latest.json"));
    }
    // The studio link repeats the production site, so a change to one needs the same change to the
    // other.
    EXPECT_EQ(*delivered.links.at("studio").as_string(), delivered.environments.production.site);
    ASSERT_TRUE(delivered.legacy);
    EXPECT_EQ(delivered.legacy->game, "ormsveld");
}

TEST(Product, JsonFormMatchesTheGoldenFile) {
    std::string compact = json::to_text(product_to_json(product()));
    // This compares whole texts, so key order and spacing count as well as the values.
    EXPECT_EQ(compact, testing::fixture("product_to_json.golden.json"));
}

TEST(Product, JsonFormOrdersKeysByBytes) {
    json::Value value = product_to_json(product());
    auto keys = [](const json::Value& object) {
        std::vector<std::string> names;
        for (const auto& [key, member] : *object.as_object()) names.push_back(key);
        return names;
    };
    // Byte order puts capitals before small letters, so "envPrefix" comes before "environments";
    // an order that ignores case would swap them.
    EXPECT_EQ(keys(value), (std::vector<std::string>{"branding", "copyright", "envPrefix", "environments", "folders",
                                                     "id", "ids", "launcherName", "legacy", "links", "name",
                                                     "publisher", "studio", "updaterPublicKey", "version"}));
    EXPECT_EQ(keys(*value.find("environments")->find("staging")),
              (std::vector<std::string>{"api", "cataloguePublicKey", "credentialSuffix", "site", "updateFeed",
                                        "updateFeedLinux", "updateFeedMacos"}));
    EXPECT_EQ(keys(*value.find("ids")),
              (std::vector<std::string>{"appUserModelId", "bundleIdentifier", "credentialService", "installerAppId",
                                        "registryKey", "urlScheme"}));
    EXPECT_EQ(keys(*value.find("legacy")), (std::vector<std::string>{"credentialService", "game", "installerAppId"}));
}

TEST(Product, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected_error;  // empty: reads
        // Does nothing by default, so a row that just has to read, or to fail, can leave it out.
        // It gets both the product and its JSON form, because some rules concern how an absent
        // value is written back.
        std::function<void(const Product&, const json::Value&)> check = [](const Product&, const json::Value&) {};
    };
    const std::string shipped = shipped_text();
    // legacy, urlScheme and two of the feeds may be absent and are written back as null. branding
    // must be present but may be null, while links must be a map. Inside links the later of two
    // equal keys wins, but links itself given twice is an error; that row drops the shipped text's
    // first character, which must be the opening brace.
    const std::vector<Case> cases = {
        {"blanks after the text", shipped + " \t\r\n", ""},
        {"a comma after the text", shipped + ",", "trailing characters"},
        {"a second value", shipped + "{}", "trailing characters"},
        {"top level not an object", "[]", "invalid type: sequence, expected struct Product"},
        {"legacy absent", shipped_with([](json::Object& p) { p.erase("legacy"); }), "",
         [](const Product& p, const json::Value& v) {
             EXPECT_FALSE(p.legacy);
             EXPECT_TRUE(v.find("legacy")->is_null());
         }},
        {"legacy null", shipped_with([](json::Object& p) { p["legacy"] = nullptr; }), "",
         [](const Product& p, const json::Value&) { EXPECT_FALSE(p.legacy); }},
        {"url scheme absent", shipped_with([](json::Object& p) { p["ids"].as_object()->erase("urlScheme"); }), "",
         [](const Product& p, const json::Value& v) {
             EXPECT_FALSE(p.ids.url_scheme);
             EXPECT_TRUE(v.find("ids")->find("urlScheme")->is_null());
         }},
        {"feeds absent", shipped_with([](json::Object& p) {
             // A reference is needed here, because erasing from a copy would leave the product
             // text unchanged.
             auto& production = (*p["environments"].as_object())["production"];
             production.as_object()->erase("updateFeedMacos");
             production.as_object()->erase("updateFeedLinux");
         }),
         "",
         [](const Product&, const json::Value& v) {
             const json::Value& production = *v.find("environments")->find("production");
             EXPECT_TRUE(production.find("updateFeedMacos")->is_null());
             EXPECT_TRUE(production.find("updateFeedLinux")->is_null());
         }},
        {"skipped keys stay out of the JSON form", shipped, "",
         [](const Product&, const json::Value& v) {
             std::string text = json::to_text(v);
             EXPECT_EQ(text.find("$comment"), std::string::npos);
             // The closing quote matters: without it the search would also find the "publisher"
             // key, which does belong in the output. Searching the text covers nested objects too.
             EXPECT_EQ(text.find("\"publish\""), std::string::npos);
             EXPECT_EQ(text.find("mediaBucket"), std::string::npos);
         }},
        {"a repeated key inside links", replaced(shipped, R"("help": "/support",)", R"("help": "/a", "help": "/b",)"),
         "", [](const Product& p, const json::Value&) { EXPECT_EQ(*p.links.at("help").as_string(), "/b"); }},
        {"links given twice", R"({"links":{},)" + shipped.substr(1), "duplicate field `links`"},
        {"links null", shipped_with([](json::Object& p) { p["links"] = nullptr; }),
         "invalid type: null, expected a map"},
        {"branding null", shipped_with([](json::Object& p) { p["branding"] = nullptr; }), "",
         [](const Product& p, const json::Value& v) {
             EXPECT_TRUE(p.branding.is_null());
             EXPECT_TRUE(v.find("branding")->is_null());
         }},
        {"branding absent", shipped_with([](json::Object& p) { p.erase("branding"); }), "missing field `branding`"},
        {"first missing key in order", shipped_with([](json::Object& p) {
             // version is erased first, yet the error names name, so the order comes from the
             // reader and not from the erasing.
             p.erase("version");
             p.erase("name");
         }),
         "missing field `name`"},
        {"a required nested key", shipped_with([](json::Object& p) { p["folders"].as_object()->erase("data"); }),
         "missing field `data`"},
    };
    for (const auto& each : cases) {
        auto read = read_product(each.text);
        if (each.expected_error.empty()) {
            // Stops the whole test at a row that does not read, because the next line needs the
            // value.
            ASSERT_TRUE(read) << each.name << ": " << read.error().text();
            each.check(*read, product_to_json(*read));
        } else {
            ASSERT_FALSE(read) << each.name;
            // The message is compared without a position; the line and column appear in the full
            // error text that the death test below matches.
            EXPECT_EQ(read.error().message, each.expected_error) << each.name;
        }
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others, which helps because
// forking a process that already has several threads is unreliable.
TEST(ProductDeathTest, ABrokenTextStopsTheProgramWithTheReadingError) {
    // The shipped text ends with a line feed, so the "x" stands at column 2.
    std::string text = shipped_text() + " x";
    // The statement runs in a child process, and the pattern is matched against what that child
    // writes to its error stream. The line number is left open so that the delivered file may gain
    // or lose lines.
    EXPECT_DEATH(parse_product_or_stop(text),
                 "the embedded product.json is valid: trailing characters at line [0-9]+ column 2");
}

}  // namespace
}  // namespace mirelo
