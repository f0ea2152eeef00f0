#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/record.h"
#include "json/value.h"

namespace mirelo {

struct Ids {
    std::string installer_app_id;
    std::string bundle_identifier;
    std::string app_user_model_id;
    std::string credential_service;
    std::optional<std::string> url_scheme;
    std::string registry_key;
};

struct Folders {
    std::string data;
    std::string launcher_program;
    std::string library;
};

struct EnvironmentInfo {
    std::string site;
    std::string api;
    std::string catalogue_public_key;
    std::string update_feed;
    std::optional<std::string> update_feed_macos;
    std::optional<std::string> update_feed_linux;
    std::string credential_suffix;
};

struct Environments {
    EnvironmentInfo production;
    EnvironmentInfo staging;
};

// The older launcher that this one replaces.
struct Legacy {
    std::string credential_service;
    std::string installer_app_id;
    std::string game;
};

struct Product {
    std::string id;
    std::string name;
    std::string launcher_name;
    std::string studio;
    std::string version;
    std::string publisher;
    std::string copyright;
    std::string env_prefix;
    Ids ids;
    Folders folders;
    std::string updater_public_key;
    Environments environments;
    json::Object links;
    json::Value branding;
    std::optional<Legacy> legacy;
    // Only the local studio's product: its programs also open and show plain
    // http pages and pictures on this computer's loopback, where studio-sim
    // runs. The delivered product leaves it out.
    bool local_studio = false;
};

// The process-wide product, parsed from the embedded text on first use.
// Safe from any thread; the first caller parses, the others wait.
const Product& product();

// Parses the embedded text; a text that does not read stops the program.
Product parse_embedded_product();
// The same for any text: "the embedded product.json is valid: {error}" on
// standard error, then the program stops.
Product parse_product_or_stop(std::string_view text);

// A product text: one JSON document, nothing but blanks after it.
json::Parsed<Product> read_product(std::string_view text);

// Every field, optional ones as null, objects ordered by their keys' bytes.
json::Value product_to_json(const Product& product);

// The embedded product text; each program links the object library that
// defines it.
std::string_view embedded_product_text();

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Ids> {
    static constexpr std::string_view name = "Ids";
    static constexpr auto fields = std::tuple{
        field("installerAppId", &Ids::installer_app_id),          field("bundleIdentifier", &Ids::bundle_identifier),
        field("appUserModelId", &Ids::app_user_model_id),         field("credentialService", &Ids::credential_service),
        field("urlScheme", &Ids::url_scheme, Presence::optional), field("registryKey", &Ids::registry_key),
    };
};

template <>
struct RecordTraits<Folders> {
    static constexpr std::string_view name = "Folders";
    static constexpr auto fields = std::tuple{
        field("data", &Folders::data),
        field("launcherProgram", &Folders::launcher_program),
        field("library", &Folders::library),
    };
};

template <>
struct RecordTraits<EnvironmentInfo> {
    static constexpr std::string_view name = "EnvironmentInfo";
    static constexpr auto fields = std::tuple{
        field("site", &EnvironmentInfo::site),
        field("api", &EnvironmentInfo::api),
        field("cataloguePublicKey", &EnvironmentInfo::catalogue_public_key),
        field("updateFeed", &EnvironmentInfo::update_feed),
        field("updateFeedMacos", &EnvironmentInfo::update_feed_macos, Presence::optional),
        field("updateFeedLinux", &EnvironmentInfo::update_feed_linux, Presence::optional),
        field("credentialSuffix", &EnvironmentInfo::credential_suffix),
    };
};

template <>
struct RecordTraits<Environments> {
    static constexpr std::string_view name = "Environments";
    static constexpr auto fields = std::tuple{
        field("production", &Environments::production),
        field("staging", &Environments::staging),
    };
};

template <>
struct RecordTraits<Legacy> {
    static constexpr std::string_view name = "Legacy";
    static constexpr auto fields = std::tuple{
        field("credentialService", &Legacy::credential_service),
        field("installerAppId", &Legacy::installer_app_id),
        field("game", &Legacy::game),
    };
};

template <>
struct RecordTraits<Product> {
    static constexpr std::string_view name = "Product";
    static constexpr auto fields = std::tuple{
        field("id", &Product::id),
        field("name", &Product::name),
        field("launcherName", &Product::launcher_name),
        field("studio", &Product::studio),
        field("version", &Product::version),
        field("publisher", &Product::publisher),
        field("copyright", &Product::copyright),
        field("envPrefix", &Product::env_prefix),
        field("ids", &Product::ids),
        field("folders", &Product::folders),
        field("updaterPublicKey", &Product::updater_public_key),
        field("environments", &Product::environments),
        field("links", &Product::links),
        field("branding", &Product::branding),
        field("legacy", &Product::legacy, Presence::optional),
        field("localStudio", &Product::local_studio, Presence::defaulted, WriteRule::unless_false),
    };
};

}  // namespace mirelo::json
