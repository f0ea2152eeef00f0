/*
 * Pins how the catalogue, envelope, manifest and settings records map to JSON: which keys may be
 * missing, which may be null, which errors come back, and what is written. The catalogue tests
 * start from one smallest valid game, change it as an object and send it through text again, so
 * the real reading path runs. The write tests compare with golden files byte for byte and the read
 * tests go the other way, so a change to a format shows on both sides. The tables mostly compare
 * the error's message without its position.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"
#include "json/record.h"
#include "records/catalogue.h"
#include "records/envelope.h"
#include "records/manifest.h"
#include "records/settings.h"

namespace mirelo {
namespace {

using testing::fixture;

// Gives test code an object it can edit. The result is returned by value, so each caller has its
// own copy to change.
json::Object parse_object(std::string_view text) {
    auto value = json::read_document<json::Value>(text);
    EXPECT_TRUE(value) << text;
    return *value->as_object();
}

// Holds the keys a game cannot do without, plus nothing that has a default.
// MissingKeysTakeTheirDefaults depends on that: a key added here would no longer be tested as
// missing.
const char* const minimal_game = R"({
  "id": "alpha", "state": "live", "name": "Alpha", "site": "https://alpha.example",
  "channels": [{"id": "release", "label": "Release"}],
  "build": {"executables": ["bin/alpha"]},
  "folders": {"defaultGame": "Game", "data": "Alpha"},
  "contract": {"formatPrefix": "alpha"},
  "releasePublicKey": "key",
  "you": {"visible": true, "install": true}
})";

// A catalogue holding the minimal game after `change` has been applied to it.
json::Parsed<Catalogue> catalogue_with(const std::function<void(json::Object&)>& change) {
    json::Object game = parse_object(minimal_game);
    // Runs before the game is moved into the catalogue, and may add, replace or null any key.
    change(game);
    json::Object catalogue = parse_object(R"({"v": 1, "env": "production", "at": 7})");
    catalogue["games"] = json::Array{json::Value(std::move(game))};
    // The edited tree is written out and parsed again, so read_catalogue sees a document and not a
    // prepared value. Positions in its errors therefore refer to this generated text.
    return read_catalogue(json::to_text(json::Value(std::move(catalogue))));
}

TEST(CatalogueRecords, MissingKeysTakeTheirDefaults) {
    // The empty change leaves the minimal game as it is.
    auto catalogue = catalogue_with([](json::Object&) {});
    ASSERT_TRUE(catalogue) << catalogue.error().text();
    const Game& game = catalogue->games.at(0);
    EXPECT_EQ(game.sort, 0);
    EXPECT_EQ(game.studio, "");
    EXPECT_EQ(game.tagline, "");
    EXPECT_EQ(game.site_staging, "");
    EXPECT_TRUE(game.links.empty());
    // theme, art and text hold free JSON, so a missing key shows as a null value. legacy, macos
    // and prerequisites are instead tested for being there at all.
    EXPECT_TRUE(game.theme.is_null());
    EXPECT_TRUE(game.art.is_null());
    EXPECT_TRUE(game.text.is_null());
    EXPECT_FALSE(game.legacy);
    EXPECT_FALSE(game.macos);
    EXPECT_FALSE(game.build.prerequisites);
    EXPECT_TRUE(game.folders.saves.empty());
    EXPECT_EQ(game.channels.at(0).about, "");
    EXPECT_FALSE(game.you.tester);
    EXPECT_EQ(game.you.grade, "");
    EXPECT_TRUE(game.you.channels.empty());
    // The JSON key is formatPrefix, so this also checks the mapping between the two spellings.
    EXPECT_EQ(game.contract.format_prefix, "alpha");
    EXPECT_FALSE(catalogue->account);
}

// Missing and null are different things. A missing "sort" gives 0, but a null one is an error,
// while "legacy" and "macos" take null as absent. An object that is present must be complete: an
// empty "macos" fails for want of `executables`, although leaving it out is fine.
TEST(CatalogueRecords, PresenceRules) {
    struct Case {
        const char* name;
        std::function<void(json::Object&)> change;
        std::string expected_error;  // empty: reads
        // Does nothing by default, so rows that only need to read, or to fail, can leave it out.
        std::function<void(const Game&)> check = [](const Game&) {};
    };
    const std::vector<Case> cases = {
        {"sort null", [](json::Object& g) { g["sort"] = nullptr; }, "invalid type: null, expected i64"},
        {"links null", [](json::Object& g) { g["links"] = nullptr; }, "invalid type: null, expected a map"},
        {"links keep any values", [](json::Object& g) { g["links"] = parse_object(R"({"a":1,"b":"x"})"); }, "",
         [](const Game& game) { EXPECT_EQ(game.links.size(), 2u); }},
        {"legacy null", [](json::Object& g) { g["legacy"] = nullptr; }, "",
         [](const Game& game) { EXPECT_FALSE(game.legacy); }},
        {"legacy object", [](json::Object& g) { g["legacy"] = parse_object(R"({"settingsFile":"s.json"})"); }, "",
         [](const Game& game) {
             // Stops this check before the next line looks into an absent value. An ASSERT in a
             // lambda returns from the lambda only.
             ASSERT_TRUE(game.legacy);
             EXPECT_TRUE(game.legacy->find("settingsFile"));
         }},
        {"theme null", [](json::Object& g) { g["theme"] = nullptr; }, "",
         [](const Game& game) { EXPECT_TRUE(game.theme.is_null()); }},
        {"macos null", [](json::Object& g) { g["macos"] = nullptr; }, "",
         [](const Game& game) { EXPECT_FALSE(game.macos); }},
        {"macos empty", [](json::Object& g) { g["macos"] = json::Object{}; }, "missing field `executables`"},
        {"channel without label",
         [](json::Object& g) { g["channels"] = json::Array{json::Value(parse_object(R"({"id":"beta"})"))}; },
         "missing field `label`"},
        {"you without install", [](json::Object& g) { g["you"] = parse_object(R"({"visible":true})"); },
         "missing field `install`"},
        {"contract without prefix", [](json::Object& g) { g["contract"] = json::Object{}; },
         "missing field `formatPrefix`"},
        {"keys nobody lists", [](json::Object& g) { g["future"] = parse_object(R"({"deep":[{"x":null}]})"); }, ""},
    };
    for (const auto& each : cases) {
        auto catalogue = catalogue_with(each.change);
        // An empty expected error means the row must read, and only then is its check run on the
        // game.
        if (each.expected_error.empty()) {
            ASSERT_TRUE(catalogue) << each.name << ": " << catalogue.error().text();
            each.check(catalogue->games.at(0));
        } else {
            ASSERT_FALSE(catalogue) << each.name;
            // Compares the message alone, since the position would shift with every change to the
            // minimal game.
            EXPECT_EQ(catalogue.error().message, each.expected_error) << each.name;
        }
    }
}

TEST(CatalogueRecords, AccountIsCarriedWhateverItsPresence) {
    // The key is left out, null, or a string. Each non-empty piece brings its own comma, so the
    // text joined below is valid JSON in all three cases.
    for (std::string account : {"", R"("account": null,)", R"("account": "player@example",)"}) {
        std::string text = R"({"v": 1, "env": "staging", "at": -2, )" + account + R"( "games": []})";
        auto catalogue = read_catalogue(text);
        ASSERT_TRUE(catalogue) << text;
        EXPECT_EQ(catalogue->env, "staging");
        // The time is signed, so a negative value must come through unchanged.
        EXPECT_EQ(catalogue->at, -2);
    }
}

TEST(EnvelopeRecord, WritesTheGoldenFormAndReadsItBack) {
    Envelope envelope{"mirelo-catalogue", "catalogue-2026", "eyJ2IjoxfQ", "c2lnbmF0dXJl"};
    std::string written = write_envelope(envelope);
    EXPECT_EQ(written, fixture("envelope.golden.json"));
    // The added line break shows that blanks after the document do not matter to the reader.
    auto back = read_envelope(written + "\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, envelope);
}

TEST(EnvelopeRecord, ForeignKeysAreDroppedAndAwkwardTextsSurvive) {
    // The payload is read from escapes into a real quote and a real line break, which the writer
    // then has to escape again.
    auto read = read_envelope(R"({"format":"f","kid":"","payload":"a\"b\nc","sig":"s","extra":{"x":[1]}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payload, "a\"b\nc");
    std::string written = write_envelope(*read);
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_NE(written.find(R"("payload": "a\"b\nc")"), std::string::npos);
    // Compares the whole results, so the second reading must succeed and also give an equal
    // envelope.
    EXPECT_EQ(read_envelope(written), read);
}

TEST(EnvelopeRecord, ReadsFromAParsedValue) {
    // An envelope may also come as an array, with its fields in declaration order: format, kid,
    // payload, sig.
    auto value = json::read_document<json::Value>(R"(["f","k","p","s"])");
    ASSERT_TRUE(value);
    auto envelope = read_catalogue_envelope(std::move(*value));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->sig, "s");
    // A string is no envelope in either form, and the error quotes the string that was found.
    auto wrong = read_catalogue_envelope(json::Value("text"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "invalid type: string \"text\", expected struct Envelope");
}

TEST(ManifestRecords, CompactFormMatchesTheGoldenFileAndReadsBackEqual) {
    // Covers both extremes: one file with chunks of 4 and 6 bytes that add up to its size of 10, a
    // patch and the exec flag, and one empty file with no chunks or patches. The values are
    // positional, so a new field in the middle of a record would shift them.
    Manifest manifest{
        "alpha-manifest",
        1,
        "b2",
        "3f2a",
        "release",
        -3,
        {ManifestFile{
             "bin/game", 10, "aa", {{"k1", 4}, {"k2", 6}}, {Patch{"b1", "patches/b1-b2/bin/game", 3, "bb"}}, true},
         ManifestFile{"data/empty", 0, "cc", {}, {}, false}}};
    std::string written = json::write_document(manifest, json::Style::compact);
    EXPECT_EQ(written, fixture("manifest.golden.json"));
    auto back = json::read_document<Manifest>(written);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, manifest);
}

TEST(ManifestRecords, ArrayFormReadsLikeTheObjectForm) {
    // Records, files and chunks are all arrays here. The file stops after its chunks, so its
    // patches and exec flag take their defaults.
    auto from_array = json::read_document<Manifest>(
        R"(["alpha-manifest",1,"b2","3f2a","release",-3,[["bin/game",10,"aa",[["k1",4],["k2",6]]]]])");
    // "notes" is a key the record does not know. The two results can only be equal if it is
    // ignored.
    auto from_object = json::read_document<Manifest>(
        R"({"format":"alpha-manifest","v":1,"build":"b2","commit":"3f2a","flavour":"release","created":-3,
            "notes":"ignored","files":[{"path":"bin/game","size":10,"sha256":"aa","chunks":[["k1",4],["k2",6]]}]})");
    ASSERT_TRUE(from_array) << from_array.error().text();
    ASSERT_TRUE(from_object) << from_object.error().text();
    EXPECT_EQ(*from_array, *from_object);
    // Checked on one result only, since the comparison above already makes the other equal.
    EXPECT_TRUE(from_object->files.at(0).patches.empty());
    EXPECT_FALSE(from_object->files.at(0).exec);
}

TEST(ManifestRecords, RefusesMalformedChunksAndBounds) {
    // Puts the given keys after the three fixed ones and returns "ok" or the bare error message,
    // so that each case below fits on one line.
    auto file_with = [](const std::string& chunks_and_more) {
        auto file = json::read_document<ManifestFile>(R"({"path":"a","size":5,"sha256":"x",)" + chunks_and_more + "}");
        return file ? std::string("ok") : file.error().message;
    };
    EXPECT_EQ(file_with(R"("chunks":[["abc",5,6]])"), "trailing characters");
    EXPECT_EQ(file_with(R"("chunks":[{"key":"abc","size":5}])"), "invalid type: map, expected a tuple of size 2");
    EXPECT_EQ(file_with(R"("chunks":[["abc"]])"), "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(file_with(R"("chunks":[["abc",-5]])"), "invalid value: integer `-5`, expected u64");
    // exec may be left out, but null is not the same as leaving it out.
    EXPECT_EQ(file_with(R"("chunks":[],"exec":null)"), "invalid type: null, expected a boolean");

    auto manifest_v = [](const std::string& v) {
        auto manifest = json::read_document<Manifest>(
            R"({"format":"f","v":)" + v + R"(,"build":"b","commit":"c","flavour":"x","created":-1,"files":[]})");
        return manifest ? std::string("ok") : manifest.error().message;
    };
    // 4294967295 is 2^32 - 1, the largest u32, and the next number is refused.
    EXPECT_EQ(manifest_v("4294967295"), "ok");
    EXPECT_EQ(manifest_v("4294967296"), "invalid value: integer `4294967296`, expected u32");
    // This text also lacks required fields such as "commit". The duplicate is reported because it
    // is met while the keys are read, whereas missing fields are found at the closing brace.
    auto twice = json::read_document<Manifest>(R"({"format":"f","build":"a","build":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "duplicate field `build`");
}

// The record behind settings.golden.json. One test writes it and another reads the file back to
// it, so a change here needs the same change in the file.
Settings sample_settings() {
    Settings settings;
    settings.environment = Environment::staging;
    settings.bandwidth_limit = 1048576;
    settings.legacy_imported = true;
    settings.folders_chosen = true;
    settings.window = WindowPlace{-8, 0, 1280, 800};
    GameSettings& alpha = settings.games["alpha"];
    alpha.channel = "beta";
    // The quotes here and the line break in installed_notes make the writer escape.
    alpha.install_dir = "/games/Alpha \"One\"";
    alpha.installed_build = "b-12";
    alpha.installed_channel = "beta";
    alpha.auto_update = false;
    alpha.pinned = true;
    alpha.last_played_at = -5;
    alpha.installed_notes = "line one\nline two";
    // operator[] adds the entry, so the sample also has a game with nothing but default values.
    settings.games["zeta"];
    return settings;
}

TEST(SettingsRecords, WritesTheGoldenFilesByteForByte) {
    auto written = settings_to_json(sample_settings());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, fixture("settings.golden.json"));
    // A separate golden file fixes what untouched settings look like, so a changed default shows
    // up as a changed byte.
    auto defaults = settings_to_json(Settings{});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, fixture("settings.defaults.golden.json"));
}

TEST(SettingsRecords, GoldenFileReadsBackToTheSameRecord) {
    auto read = parse_settings(fixture("settings.golden.json"));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, sample_settings());
}

TEST(SettingsRecords, ReadingRules) {
    struct Case {
        const char* text;
        std::string expected_error;  // empty: reads
        std::function<void(const Settings&)> check = [](const Settings&) {};
    };
    const std::vector<Case> cases = {
        {"{}", "",
         [](const Settings& s) {
             EXPECT_EQ(s, Settings{});
             // The comparison above would hold whatever the default was, so this pins the value
             // itself.
             EXPECT_TRUE(s.auto_update);
         }},
        {R"({"auto_update": null})", "invalid type: null, expected a boolean"},
        {R"({"last_game": null})", "", [](const Settings& s) { EXPECT_FALSE(s.last_game); }},
        {R"({"games": {"a": {"pinned": true}}})", "",
         [](const Settings& s) {
             // Sets one field on a fresh record and compares all of it, so a key that disturbed
             // another field would be noticed.
             GameSettings expected;
             expected.pinned = true;
             EXPECT_EQ(s.games.at("a"), expected);
         }},
        {R"({"games": {"a": {"pinned": "yes"}}})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"window": {"x": -8, "y": 0, "width": 1280}})", "missing field `height`"},
        {R"({"window": null})", "", [](const Settings& s) { EXPECT_FALSE(s.window); }},
        {R"({"window": {"x": -2147483648, "y": 0, "width": 4294967295, "height": 1}})", "",
         [](const Settings& s) { EXPECT_EQ(s.window->width, 4294967295u); }},
        {R"({"window": {"x": 0, "y": 0, "width": -1, "height": 1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"environment": "Staging"})", "unknown variant `Staging`, expected `production` or `staging`"},
        {R"({"environment": null})", "expected value"},
        {R"({"theme": "dark", "environment": "staging"})", "",
         [](const Settings& s) { EXPECT_EQ(s.environment, Environment::staging); }},
        {R"({"games": {"a": {"pinned": true}, "a": {"update_held": true}}})", "",
         [](const Settings& s) {
             // The second "a" replaces the first as a whole and is not merged with it: pinned, set
             // only in the first, is back to false.
             EXPECT_FALSE(s.games.at("a").pinned);
             EXPECT_TRUE(s.games.at("a").update_held);
         }},
        {R"({"games": {"a": {"install_dir": ""}}})", "",
         [](const Settings& s) { EXPECT_EQ(s.games.at("a").install_dir, std::filesystem::path()); }},
        {"\xEF\xBB\xBF{}", "expected value"},
        {"{", "EOF while parsing an object"},
    };
    // Follows the same scheme as the catalogue table, with the JSON text naming the row.
    for (const auto& each : cases) {
        auto settings = parse_settings(each.text);
        if (each.expected_error.empty()) {
            ASSERT_TRUE(settings) << each.text << ": " << settings.error().text();
            each.check(*settings);
        } else {
            ASSERT_FALSE(settings) << each.text;
            EXPECT_EQ(settings.error().message, each.expected_error) << each.text;
        }
    }
}

// Reading drops unknown keys both at the top level and inside a game, so settings that are read
// and written again lose them.
TEST(SettingsRecords, UnknownKeysAreNotWrittenBack) {
    auto read = parse_settings(R"({"theme": "dark", "games": {"a": {"colour": 1}}})");
    ASSERT_TRUE(read);
    auto written = settings_to_json(*read);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->find("theme"), std::string::npos);
    EXPECT_EQ(written->find("colour"), std::string::npos);
}

TEST(SettingsRecords, AnInstallFolderThatIsNotUtf8CannotBeWritten) {
    Settings settings;
    // The byte 0xFF never occurs in UTF-8. A POSIX path can still hold it, but JSON text cannot
    // carry it.
    settings.games["a"].install_dir = std::filesystem::path("/games/\xff");
    auto written = settings_to_json(settings);
    // The write must fail as a whole and not store an altered path.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace mirelo
