/*
 * Describes the catalogue as plain structs and gives each a RecordTraits table that pairs JSON
 * keys with members. read_catalogue starts at the Catalogue table and goes through `games` into
 * each Game and its nested records. The tables sit beside the structs so that a source including
 * this header has them before it reads a record. A new member needs an entry in its table too;
 * without one, reading leaves it at its initial value.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/record.h"
#include "json/value.h"

namespace mirelo {

struct ChannelInfo {
    std::string id;
    std::string label;
    std::string about;
};

// A Game holds one of these directly, while its `macos` and `linux` builds may be absent.
struct Build {
    std::vector<std::string> executables;
    std::optional<std::string> prerequisites;
    std::optional<std::string> pass_data_dir_arg;
};

struct PlatformBuild {
    std::vector<std::string> executables;
};

struct GameFolders {
    std::string default_game;
    std::string data;
    // A missing key leaves the list empty, so it looks the same as an empty list in the text.
    std::vector<std::string> saves;
};

struct Contract {
    std::string format_prefix;
};

// What the signed-in account may do with a game.
struct You {
    // The flags start as false, so a You made in code grants nothing until they are set.
    bool visible = false;
    bool install = false;
    bool tester = false;
    std::string grade;
    // Plain strings, where Game::channels holds ChannelInfo records; reading does not match one
    // list against the other.
    std::vector<std::string> channels;
};

struct Game {
    std::string id;
    std::string state;
    // Signed, so negative values are valid; a game without the key reads as 0.
    std::int64_t sort = 0;
    std::string name;
    std::string studio;
    std::string tagline;
    std::string site;
    std::string site_staging;
    json::Object links;
    std::vector<ChannelInfo> channels;
    Build build;
    std::optional<PlatformBuild> macos;
    // GCC and Clang predefine a macro called `linux` in their GNU modes on Linux, so this name
    // needs a strict -std setting or the macro undefined.
    std::optional<PlatformBuild> linux;
    GameFolders folders;
    Contract contract;
    std::string release_public_key;
    json::Value theme;
    json::Value art;
    json::Value text;
    // Can hold no value at all, unlike `theme`, `art` and `text`, so test it before use.
    std::optional<json::Value> legacy;
    You you;
};

struct Catalogue {
    std::uint32_t v = 0;
    std::string env;
    std::int64_t at = 0;
    // None and an empty string are different states here.
    std::optional<std::string> account;
    std::vector<Game> games;
};

// The catalogue payload: one JSON document; the first game that does not
// read fails the whole catalogue.
json::Parsed<Catalogue> read_catalogue(std::string_view text);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<ChannelInfo> {
    static constexpr std::string_view name = "ChannelInfo";
    static constexpr auto fields = std::tuple{
        field("id", &ChannelInfo::id),
        field("label", &ChannelInfo::label),
        field("about", &ChannelInfo::about, Presence::defaulted),
    };
};

template <>
struct RecordTraits<Build> {
    static constexpr std::string_view name = "Build";
    static constexpr auto fields = std::tuple{
        field("executables", &Build::executables),
        field("prerequisites", &Build::prerequisites, Presence::optional),
        field("passDataDirArg", &Build::pass_data_dir_arg, Presence::optional),
    };
};

template <>
struct RecordTraits<PlatformBuild> {
    static constexpr std::string_view name = "PlatformBuild";
    // A single entry still makes a one-element tuple, so code that walks `fields` treats this
    // record like the larger ones.
    static constexpr auto fields = std::tuple{field("executables", &PlatformBuild::executables)};
};

template <>
struct RecordTraits<GameFolders> {
    static constexpr std::string_view name = "GameFolders";
    static constexpr auto fields = std::tuple{
        field("defaultGame", &GameFolders::default_game),
        field("data", &GameFolders::data),
        field("saves", &GameFolders::saves, Presence::defaulted),
    };
};

template <>
struct RecordTraits<Contract> {
    static constexpr std::string_view name = "Contract";
    static constexpr auto fields = std::tuple{field("formatPrefix", &Contract::format_prefix)};
};

template <>
struct RecordTraits<You> {
    static constexpr std::string_view name = "You";
    static constexpr auto fields = std::tuple{
        field("visible", &You::visible),
        field("install", &You::install),
        field("tester", &You::tester, Presence::defaulted),
        field("grade", &You::grade, Presence::defaulted),
        field("channels", &You::channels, Presence::defaulted),
    };
};

template <>
struct RecordTraits<Game> {
    static constexpr std::string_view name = "Game";
    // Presence::optional goes with the std::optional members; Presence::defaulted goes with
    // members whose initial value stands in for a missing key, so a game without "tagline" reads
    // with an empty one.
    static constexpr auto fields = std::tuple{
        field("id", &Game::id),
        field("state", &Game::state),
        field("sort", &Game::sort, Presence::defaulted),
        field("name", &Game::name),
        field("studio", &Game::studio, Presence::defaulted),
        field("tagline", &Game::tagline, Presence::defaulted),
        field("site", &Game::site),
        field("siteStaging", &Game::site_staging, Presence::defaulted),
        field("links", &Game::links, Presence::defaulted),
        field("channels", &Game::channels),
        field("build", &Game::build),
        field("macos", &Game::macos, Presence::optional),
        field("linux", &Game::linux, Presence::optional),
        field("folders", &Game::folders),
        field("contract", &Game::contract),
        field("releasePublicKey", &Game::release_public_key),
        field("theme", &Game::theme, Presence::defaulted),
        field("art", &Game::art, Presence::defaulted),
        field("text", &Game::text, Presence::defaulted),
        field("legacy", &Game::legacy, Presence::optional),
        field("you", &Game::you),
    };
};

template <>
struct RecordTraits<Catalogue> {
    static constexpr std::string_view name = "Catalogue";
    static constexpr auto fields = std::tuple{
        field("v", &Catalogue::v),         field("env", &Catalogue::env),
        field("at", &Catalogue::at),       field("account", &Catalogue::account, Presence::optional),
        field("games", &Catalogue::games),
    };
};

}  // namespace mirelo::json
