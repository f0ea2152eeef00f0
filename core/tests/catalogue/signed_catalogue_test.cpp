/*
 * Signs catalogues with test keys and follows them through verification, saving and reading back.
 * A list is first verified as a whole, and a failure there refuses all of it; within a verified
 * list, a game that breaks a rule is dropped alone and the rest are sorted. Accepting a download
 * adds a comparison with the saved list before the cache file is replaced, and loading runs the
 * verification again on the file's bytes. Tests that touch the disk work in a temporary folder of
 * their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/signed_catalogue.h"
#include "catalogue_test_support.h"
#include "json/record.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

using testing::catalogue_of;
using testing::production_signer;
using testing::staging_signer;
using testing::test_store;
using testing::valid_game;

// Passed as the last argument of verify_catalogue, so that lists signed with the test key can
// verify; without that argument the product's own keys apply.
std::string production_key() { return production_signer().public_key_base64(); }

// Keeps order and duplicates, so comparing the result checks the sorting as well as which games
// survived.
std::vector<std::string> ids_of(const Catalogue& catalogue) {
    std::vector<std::string> ids;
    for (const auto& game : catalogue.games) ids.push_back(game.id);
    return ids;
}

// One edit to an otherwise valid game, and whether the game must still be in the verified list
// afterwards.
struct GameCase {
    const char* name;
    std::function<void(Game&)> change;
    bool is_kept;
};

TEST(SignedCatalogue, InvalidGamesAreDroppedAndTheOthersKept) {
    // Limits are tested from both sides where possible: a folder name of 64 bytes stays and one of
    // 65 drops the game. The data dir argument must start with a hyphen, hold no blank and end in
    // ={dataDir}, which makes "-={dataDir}" the shortest that passes.
    const std::vector<GameCase> cases = {
        {"valid", [](Game&) {}, true},
        {"capital in id", [](Game& g) { g.id = "Game-1"; }, false},
        {"empty id", [](Game& g) { g.id = ""; }, false},
        {"underscore in id", [](Game& g) { g.id = "a_b"; }, false},
        {"folder starting with a full stop", [](Game& g) { g.folders.saves = {".saves"}; }, false},
        {"folder of 65 bytes", [](Game& g) { g.folders.data = std::string(65, 'a'); }, false},
        {"folder of 64 bytes", [](Game& g) { g.folders.data = std::string(64, 'a'); }, true},
        {"empty folder", [](Game& g) { g.folders.default_game = ""; }, false},
        {"folder outside ascii", [](Game& g) { g.folders.data = "Sp\xc3\xa4t"; }, false},
        {"folder with a slash", [](Game& g) { g.folders.data = "a/b"; }, false},
        {"folder names with blanks and dots",
         [](Game& g) {
             g.folders.saves = {"My Game 2", "save_1.old"};
         },
         true},
        {"executable with ..", [](Game& g) { g.build.executables = {"bin/../run.exe"}; }, false},
        {"executable from the root", [](Game& g) { g.build.executables = {"/run.exe"}; }, false},
        {"executable with a reverse solidus", [](Game& g) { g.build.executables = {"bin\\run.exe"}; }, false},
        {"executable with a colon", [](Game& g) { g.build.executables = {"C:/run.exe"}; }, false},
        {"empty executable", [](Game& g) { g.build.executables = {""}; }, false},
        {"no executables", [](Game& g) { g.build.executables = {}; }, true},
        {"bad linux executable", [](Game& g) { g.linux = PlatformBuild{{"../x"}}; }, false},
        {"bad macos executable",
         [](Game& g) {
             // The first path is good and the second is not: one bad path is enough to drop the
             // game, also in a build for another platform.
             g.macos = PlatformBuild{{"ok", "/x"}};
         },
         false},
        {"bad prerequisites", [](Game& g) { g.build.prerequisites = "..\\setup.exe"; }, false},
        {"data dir argument", [](Game& g) { g.build.pass_data_dir_arg = "-datadir={dataDir}"; }, true},
        {"shortest data dir argument", [](Game& g) { g.build.pass_data_dir_arg = "-={dataDir}"; }, true},
        {"data dir argument ending in a blank", [](Game& g) { g.build.pass_data_dir_arg = "-d={dataDir} "; }, false},
        {"data dir argument without hyphen", [](Game& g) { g.build.pass_data_dir_arg = "d={dataDir}"; }, false},
        {"data dir argument with a blank", [](Game& g) { g.build.pass_data_dir_arg = "-a b={dataDir}"; }, false},
        {"data dir argument that is only the ending", [](Game& g) { g.build.pass_data_dir_arg = "={dataDir}"; }, false},
    };
    for (const auto& each : cases) {
        // Sort value 1 places this game between "before" and "zafter", so a kept game has a known
        // position.
        Game changed = valid_game("changed", 1);
        each.change(changed);
        // Signing comes after the change, so the signature covers the invalid value and only the
        // game rules can remove the game.
        auto envelope = studio::sign_catalogue(production_signer(),
                                               catalogue_of({valid_game("before"), changed, valid_game("zafter", 2)}));
        auto catalogue = verify_catalogue(Environment::production, envelope, production_key());
        // A dropped game is not an error: verification has to succeed in the false cases too.
        ASSERT_TRUE(catalogue) << each.name << ": " << catalogue.error().display();
        std::vector<std::string> expected = {"before", "zafter"};
        // Index 1 lies between the two neighbours. The kept cases leave the id alone, so it is
        // still "changed" here.
        if (each.is_kept) expected.insert(expected.begin() + 1, changed.id);
        EXPECT_EQ(ids_of(*catalogue), expected) << each.name;
    }
}

// Games are ordered by sort value, then by id: the lowest int64 comes first, then -1, then the
// games with 5 as "a", "ab", "b", "b". The int64 minimum also guards against comparing by
// subtraction, where minimum minus 5 would overflow.
TEST(SignedCatalogue, GamesComeInSortThenIdOrder) {
    Game first_b = valid_game("b", 5);
    first_b.name = "first b";
    Game second_b = valid_game("b", 5);
    second_b.name = "second b";
    auto envelope = studio::sign_catalogue(
        production_signer(), catalogue_of({first_b, valid_game("z", -1), valid_game("ab", 5), valid_game("a", 5),
                                           second_b, valid_game("big", std::numeric_limits<std::int64_t>::min())}));
    auto catalogue = verify_catalogue(Environment::production, envelope, production_key());
    ASSERT_TRUE(catalogue) << catalogue.error().display();
    EXPECT_EQ(ids_of(*catalogue), (std::vector<std::string>{"big", "z", "a", "ab", "b", "b"}));
    // Games equal in both sort value and id are both kept and stay in the order of the signed
    // list, so the sort must be stable.
    EXPECT_EQ(catalogue->games[4].name, "first b");
    EXPECT_EQ(catalogue->games[5].name, "second b");
}

// The capital in "Bad" breaks the id rule, which leaves no games. An empty list is still a
// successful result, not a refusal.
TEST(SignedCatalogue, AllGamesInvalidStillAccepted) {
    Game bad = valid_game("Bad");
    auto envelope = studio::sign_catalogue(production_signer(), catalogue_of({bad}));
    auto catalogue = verify_catalogue(Environment::production, envelope, production_key());
    ASSERT_TRUE(catalogue);
    EXPECT_TRUE(catalogue->games.empty());
}

// The envelope is a function, so each one is built and signed only when its case runs.
struct RefusalCase {
    const char* name;
    std::function<Envelope()> envelope;
    std::vector<std::string> causes;  // the error's texts, outermost first; only the first ones are compared
};

// Most refusals share one outer text, and the cause beneath it tells them apart. A wrong
// environment or version is reported with a text of its own instead, because such a list is
// correctly signed but not meant for this use.
TEST(SignedCatalogue, RefusalsNameWhatFailed) {
    const std::string security = "the game list did not pass its security check";
    const std::vector<RefusalCase> cases = {
        {"staging list in production",
         [] { return studio::sign_catalogue(production_signer(), catalogue_of({}, 1, "staging")); },
         {"the game list is for staging (v1), not production"}},
        {"version 2",
         [] {
             Catalogue catalogue = catalogue_of({});
             catalogue.v = 2;
             return studio::sign_catalogue(production_signer(), catalogue);
         },
         {"the game list is for production (v2), not production"}},
        {"other format word",
         [] {
             auto envelope = studio::sign_catalogue(production_signer(), catalogue_of({}));
             // Changed after signing, yet the expected cause is the format and not the signature.
             envelope.format = "mirelo-manifest";
             return envelope;
         },
         {security, "expected a mirelo-catalogue, got mirelo-manifest"}},
        {"signed with the staging key",
         [] { return studio::sign_catalogue(staging_signer(), catalogue_of({})); },
         {security, "signature does not match"}},
        {"payload not a catalogue",
         [] { return studio::sign_envelope(production_signer(), "mirelo-catalogue", "k", R"({"v": 1})"); },
         {security, "payload JSON", "missing field `env` at line 1 column 8"}},
        {"payload not json",
         [] { return studio::sign_envelope(production_signer(), "mirelo-catalogue", "k", "not json"); },
         {security, "payload JSON"}},
        {"a game that does not read",
         [] {
             // The game lacks required fields and so cannot be read at all, which refuses the
             // whole list. A game that reads but breaks a rule would only be dropped.
             return studio::sign_envelope(production_signer(), "mirelo-catalogue", "k",
                                          R"({"v":1,"env":"production","at":1,"games":[{"id":"x"}]})");
         },
         {security, "payload JSON"}},
    };
    for (const auto& each : cases) {
        auto catalogue = verify_catalogue(Environment::production, each.envelope(), production_key());
        ASSERT_FALSE(catalogue) << each.name;
        auto texts = catalogue.error().cause_texts();
        // Causes may go deeper than the case lists, as with the parser's own message for "not
        // json". The size check comes first because the loop indexes texts by the expected count.
        ASSERT_GE(texts.size(), each.causes.size()) << each.name;
        for (std::size_t index = 0; index < each.causes.size(); ++index) {
            EXPECT_EQ(texts[index], each.causes[index]) << each.name;
        }
    }
}

// No key is passed, so the product's keys are used and the test signature must fail in both
// environments. The production list also fails in staging on its signature, not on its
// environment, which shows that the signature is checked first.
TEST(SignedCatalogue, ProductKeysTrustNoTestSeed) {
    auto envelope = studio::sign_catalogue(production_signer(), catalogue_of({valid_game("a")}));
    for (auto environment : {Environment::production, Environment::staging}) {
        auto catalogue = verify_catalogue(environment, envelope);
        ASSERT_FALSE(catalogue);
        // Index 0 holds the outer security text; the specific cause follows it.
        EXPECT_EQ(catalogue.error().cause_texts().at(1), "signature does not match");
    }
}

// A download is refused only when the saved list is newer by more than 300: 1300 against 1000 is
// accepted, 1301 is not. The two extreme cases guard the arithmetic: the downloaded value plus 300
// would overflow in the first, and the downloaded value minus 300 in the second.
TEST(SignedCatalogue, DownloadIsSavedUnlessTheSavedListIsClearlyNewer) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> saved_at;
        std::int64_t downloaded_at;
        bool is_accepted;
    };
    const std::vector<Case> cases = {
        {"no saved list", std::nullopt, 1000, true},
        {"saved newer by 300", 1300, 1000, true},
        {"saved newer by 301", 1301, 1000, false},
        {"saved older", 10, 1000, true},
        {"near the top of the range", std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max() - 100, true},
        {"near the bottom of the range", std::numeric_limits<std::int64_t>::min() + 301,
         std::numeric_limits<std::int64_t>::min(), false},
    };
    for (const auto& each : cases) {
        // A new folder for each case, so that no saved list carries over into the next one.
        testing::TempDir folder;
        auto store = test_store(Environment::production, folder / catalogue_cache_file_name(Environment::production));
        std::string saved_bytes;
        if (each.saved_at) {
            auto saved = studio::sign_catalogue(production_signer(), catalogue_of({valid_game("old")}, *each.saved_at));
            // Nothing is saved yet, so this first list has nothing to be compared with and is
            // accepted whatever its time.
            ASSERT_TRUE(accept_downloaded_catalogue(store, saved)) << each.name;
            saved_bytes = testing::read_test_file(store.cache_file);
        }
        auto downloaded =
            studio::sign_catalogue(production_signer(), catalogue_of({valid_game("new")}, each.downloaded_at));
        auto accepted = accept_downloaded_catalogue(store, downloaded);
        EXPECT_EQ(accepted.has_value(), each.is_accepted) << each.name;
        if (each.is_accepted) {
            // An accepted download replaces the file even when it is slightly older than the saved
            // list. A refused one must leave the earlier bytes exactly as they were.
            EXPECT_EQ(testing::read_test_file(store.cache_file), write_envelope(downloaded)) << each.name;
        } else {
            EXPECT_EQ(accepted.error().display(), "the saved game list is newer") << each.name;
            EXPECT_EQ(testing::read_test_file(store.cache_file), saved_bytes) << each.name;
        }
    }
}

TEST(SignedCatalogue, SavedListThatNoLongerVerifiesDoesNotBlockADownload) {
    testing::TempDir folder;
    auto store = test_store(Environment::production, folder / "catalogue-production.json");
    auto foreign = studio::sign_catalogue(staging_signer(), catalogue_of({}, 999999));
    // Written directly to the file, because accepting a list signed with the staging key would be
    // refused in a production store. A saved list that fails verification does not count in the
    // comparison of times.
    testing::write_test_file(store.cache_file, write_envelope(foreign));
    auto accepted = accept_downloaded_catalogue(store, studio::sign_catalogue(production_signer(), catalogue_of({})));
    EXPECT_TRUE(accepted);
}

TEST(SignedCatalogue, RefusedDownloadWritesNothing) {
    testing::TempDir folder;
    auto store = test_store(Environment::production, folder / "catalogue-production.json");
    auto bad = studio::sign_catalogue(staging_signer(), catalogue_of({}));
    ASSERT_FALSE(accept_downloaded_catalogue(store, bad));
    // Verification has to come before any write: a refused list must not even create the file.
    EXPECT_FALSE(std::filesystem::exists(store.cache_file));
}

TEST(SignedCatalogue, CacheIsVerifiedAgainOnEveryRead) {
    testing::TempDir folder;
    auto store = test_store(Environment::production, folder / "catalogue-production.json");
    EXPECT_FALSE(load_cached_catalogue(store)) << "no file";

    auto envelope = studio::sign_catalogue(production_signer(), catalogue_of({valid_game("b", 2), valid_game("a", 1)}));
    ASSERT_TRUE(accept_downloaded_catalogue(store, envelope));
    std::string saved = testing::read_test_file(store.cache_file);
    // Pins the saved form: indented by two spaces, "format" as the first field, and no line break
    // after the closing brace.
    EXPECT_EQ(saved.substr(0, 25), "{\n  \"format\": \"mirelo-cat");
    EXPECT_EQ(saved.back(), '}');
    auto loaded = load_cached_catalogue(store);
    ASSERT_TRUE(loaded);
    // The list was signed as b, a; reading it back applies the sorting again.
    EXPECT_EQ(ids_of(*loaded), (std::vector<std::string>{"a", "b"}));

    const std::vector<std::pair<const char*, std::string>> spoiled = {
        {"cut short", saved.substr(0, saved.size() / 2)},
        {"other environment's key", write_envelope(studio::sign_catalogue(staging_signer(), catalogue_of({})))},
        {"payload changed",
         [&] {
             auto changed = envelope;
             // Picks a character that differs from the present one whatever it is, so the payload
             // can't accidentally stay equal to the signed one. The change is made on a copy,
             // which leaves the envelope intact.
             changed.payload[5] = changed.payload[5] == 'A' ? 'B' : 'A';
             return write_envelope(changed);
         }()},
        {"not an envelope", "[]"},
    };
    for (const auto& [name, bytes] : spoiled) {
        testing::write_test_file(store.cache_file, bytes);
        EXPECT_FALSE(load_cached_catalogue(store)) << name;
        // A failed read neither deletes nor repairs the file.
        EXPECT_EQ(testing::read_test_file(store.cache_file), bytes) << name << ": the file stays";
    }

    // The staging store shares the folder but names a file that nothing has written, so there is
    // nothing to load.
    auto staging = test_store(Environment::staging, folder / "catalogue-staging.json");
    EXPECT_FALSE(load_cached_catalogue(staging)) << "each environment has its own file";
}

TEST(SignedCatalogue, FailedCacheWriteIsAnError) {
    testing::TempDir folder;
    testing::write_test_file(folder / "file", "x");
    // The cache path has a regular file where a folder is needed, so the write must fail. The list
    // itself is valid, which leaves the file system as the cause.
    auto store = test_store(Environment::production, folder / "file" / "catalogue-production.json");
    auto accepted = accept_downloaded_catalogue(store, studio::sign_catalogue(production_signer(), catalogue_of({})));
    ASSERT_FALSE(accepted);
    bool has_file_system_cause = false;
    // The file system error may sit at any depth, so the whole chain is searched instead of one
    // fixed position.
    for (const auto& cause : accepted.error().chain()) has_file_system_cause |= cause.file_system != nullptr;
    EXPECT_TRUE(has_file_system_cause);
}

TEST(SignedCatalogue, FolderNames) {
    EXPECT_TRUE(is_valid_folder_name("a"));
    EXPECT_TRUE(is_valid_folder_name("My Game 2"));
    EXPECT_TRUE(is_valid_folder_name("a.b-c_d"));
    EXPECT_FALSE(is_valid_folder_name(".hidden"));
    EXPECT_FALSE(is_valid_folder_name("a:b"));
    // The length of 3 is needed: built from the literal alone, the string would end at the null
    // byte and become "a", which is a valid name.
    EXPECT_FALSE(is_valid_folder_name(std::string("a\0b", 3)));
    EXPECT_EQ(catalogue_cache_file_name(Environment::staging), "catalogue-staging.json");
}

}  // namespace
}  // namespace mirelo
