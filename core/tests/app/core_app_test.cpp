/*
 * Starts the core object again and again in a temporary home and checks what it made of the
 * sign-in entries, the settings file and the cached catalogue it found there. The fixture passes
 * its own services into load_core_app, so the names of the entries, the catalogue store and the
 * API client come from the test. Entries and files must be in place before load() is called,
 * because they are read at that moment. A second load() in the same test plays the next start of
 * the launcher: memory is new, while disk and entries are what the first run left. Requests go to
 * an in-process server whose log tells what was asked and with which token.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/core_app.h"
#include "app/status.h"
#include "catalogue_test_support.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "platform/secret_store.h"
#include "private_home.h"
#include "records/envelope.h"
#include "studio/server.h"
#include "studio/signing.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::catalogue_of;
using testing::PrivateHome;
using testing::read_test_file;
using testing::valid_game;
using testing::write_test_file;

// Entry names of their own for each environment, so tests running side by
// side in one keyring never meet.
CredentialNames fresh_names(std::string_view environment) {
    // Two random numbers form one suffix that both names share. The second name is the older
    // launcher's; the fixture dereferences legacy_service without a check and can do so because it
    // is filled in here.
    std::random_device random;
    std::string suffix = std::string(environment) + " " + std::to_string(random()) + std::to_string(random());
    return CredentialNames{"Mirelo Core Test " + suffix, "Ormsveld Core Test " + suffix};
}

// A temporary home, the in-process studio and credential entries of the
// test's own: the core object sees nothing of the real machine.
class CoreAppTest : public ::testing::Test {
protected:
    // The entries lie in the keyring and not in the temporary home, so they would outlast the
    // test. An entry is reached by its first name, hence the older launcher's is deleted by
    // putting its name there. Results are ignored, since a test seldom creates all four.
    void TearDown() override {
        for (const auto* names : {&production, &staging}) {
            delete_token_from(*names);
            delete_token_from(CredentialNames{*names->legacy_service, std::nullopt});
        }
    }

    const CredentialNames& names_of(Environment environment) const {
        return environment == Environment::staging ? staging : production;
    }

    // The credentials function holds a pointer to the fixture, so the returned services must not
    // be used after the test object is gone.
    CoreServices services() const {
        CoreServices services;
        services.credentials = [this](Environment environment) { return names_of(environment); };
        // This is the path cache_catalogue() writes to, so a list planted before load() is the one
        // the store opens.
        services.catalogue_store = [](Environment environment) {
            return testing::test_store(environment, catalogue_cache_path(environment));
        };
        // Both environments talk to the one in-process server. The environment is still passed on,
        // so that a test can read it back from api.env.
        services.api_client = [origin = server.origin()](Environment environment, std::optional<std::string> token) {
            auto client = make_api_client(environment, std::move(token), origin, HttpLimits{});
            // ASSERT_TRUE returns void and does not compile in a function that returns a client,
            // so EXPECT_TRUE reports the failure here.
            EXPECT_TRUE(client);
            return std::move(*client);
        };
        return services;
    }

    CoreApp load(EnvironmentChoice choice = EnvironmentChoice::keep) const { return load_core_app(choice, services()); }

    // Puts the older launcher's name in the place of the own one, so the token lands where the
    // take-over looks for it. A failed ASSERT leaves this helper, not the test that called it.
    void save_legacy_token(Environment environment, std::string_view token) const {
        ASSERT_TRUE(save_token_to(CredentialNames{*names_of(environment).legacy_service, std::nullopt}, token));
    }

    // Spelled out instead of asked from the launcher, so the cases that plant a settings file fail
    // if the launcher looks elsewhere.
    fs::path settings_file() const { return home.data_home() / "Mirelo Launcher" / "launcher-settings.json"; }

    // Takes raw text, so that a test can also plant settings that do not parse.
    void write_settings_text(std::string_view text) const { write_test_file(settings_file(), text); }

    void cache_catalogue(Environment environment, const Catalogue& catalogue) const {
        // The signer follows the cache being written, not the environment named inside the
        // catalogue. A list can therefore carry a good staging signature and still be meant for
        // production.
        const auto& signer =
            environment == Environment::staging ? testing::staging_signer() : testing::production_signer();
        write_test_file(catalogue_cache_path(environment), write_envelope(studio::sign_catalogue(signer, catalogue)));
    }

    // Members are built in this order and destroyed in reverse, so the private home stands before
    // the server starts and is still there when it stops.
    PrivateHome home;
    studio::StudioServer server;
    // GoogleTest builds a new fixture object for each test, so the names are drawn anew each time.
    CredentialNames production = fresh_names("production");
    CredentialNames staging = fresh_names("staging");
};

// Compares the token of the run with the entry left behind, because the two may differ. With
// "mine" saved and a token file holding "from-file", the client gets "from-file" and the entry
// stays "mine": a token file serves the run and is not saved.
TEST_F(CoreAppTest, SignInAtLoadComesFromTheStoreTheTokenFileOrOnceFromTheOlderLauncher) {
    struct Case {
        const char* name;
        std::optional<std::string> settings_text;  // none: no settings file
        std::optional<std::string> own_token;
        std::optional<std::string> legacy_token;
        std::optional<std::string> token_file;  // the file's text; none: MIRELO_TOKEN_FILE unset
        std::optional<std::string> expected_token;
        std::optional<std::string> expected_saved;  // this launcher's entry afterwards
        // False means the load must leave the settings file as it was. Such a case needs
        // settings_text, as the check below dereferences it.
        bool is_file_written;
    };
    // Settings that do not parse count as no take-over so far, so "old" is still fetched. The line
    // end in a token file is not part of the token, and a file with nothing but white space starts
    // the run signed out instead of falling back to "mine".
    const std::vector<Case> cases = {
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"older launcher signed in", std::nullopt, std::nullopt, "old", std::nullopt, "old", "old", true},
        {"already signed in", std::nullopt, "mine", "old", std::nullopt, "mine", "mine", true},
        {"taken over before", R"({"legacy_imported": true})", std::nullopt, "old", std::nullopt, std::nullopt,
         std::nullopt, false},
        {"broken settings", "{", std::nullopt, "old", std::nullopt, "old", "old", true},
        {"token file", std::nullopt, "mine", "old", "from-file\n", "from-file", "mine", true},
        {"blank token file", std::nullopt, "mine", "old", " \n", std::nullopt, "mine", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one fixture, so the entries of the previous case are dropped by hand.
        TearDown();
        // Removes the settings file as well; a legacy_imported flag left by the case before would
        // stop the take-over in this one.
        fs::remove_all(home.data_home());
        if (each.settings_text) write_settings_text(*each.settings_text);
        if (each.own_token) {
            ASSERT_TRUE(save_token_to(production, *each.own_token));
        }
        if (each.legacy_token) save_legacy_token(Environment::production, *each.legacy_token);
        std::optional<std::string> before = each.settings_text;
        if (each.token_file) {
            write_test_file(home.root() / "token.txt", *each.token_file);
            home.variables().set("MIRELO_TOKEN_FILE", (home.root() / "token.txt").string());
        } else {
            // Unset on purpose, so that a value from the surroundings cannot decide the case.
            home.variables().set("MIRELO_TOKEN_FILE", std::nullopt);
        }

        CoreApp core = load();

        EXPECT_EQ(core.api.bearer_token, each.expected_token);
        EXPECT_EQ(core.api.base, server.origin());
        EXPECT_EQ(core.api.env, Environment::production);
        EXPECT_EQ(core.settings.environment, Environment::production);
        // Set even where no older sign-in was found. A start with nothing to take over therefore
        // also closes the question for later starts.
        EXPECT_TRUE(core.settings.legacy_imported);
        EXPECT_FALSE(core.catalogue);
        // Cleared before the entry is read, so that the next comparison is about the entry alone.
        home.variables().set("MIRELO_TOKEN_FILE", std::nullopt);
        EXPECT_EQ(load_token_from(production), each.expected_saved);
        if (each.is_file_written) {
            EXPECT_TRUE(read_settings().legacy_imported);
        } else {
            // Compared as text, so a rewrite with equal values but other spacing would fail too.
            EXPECT_EQ(read_test_file(settings_file()), *before) << "nothing to take over, nothing written";
        }
    }
    EXPECT_TRUE(server.requests().empty()) << "loading asks the service nothing";
}

// The load itself must succeed although the save fails. The run starts signed out, and the flag is
// written all the same, so the failure does not come back at every start.
TEST_F(CoreAppTest, OlderSignInThatCannotBeSavedStartsSignedOutAndIsNeverTriedAgain) {
    // Longer than the store takes: the older launcher's entry holds it, ours cannot.
    std::string long_token(1281, 't');
    // Goes to the platform call directly, because the launcher's own save refuses a token of this
    // length.
    auto target = credential_target(*production.legacy_service);
    ASSERT_TRUE(platform::store_secret(target, "launcher-token", long_token, target));

    CoreApp first = load();
    EXPECT_EQ(first.api.bearer_token, std::nullopt);
    EXPECT_TRUE(read_settings().legacy_imported);
    EXPECT_EQ(load_token_from(production), std::nullopt);
    EXPECT_EQ(read_legacy_token_from(production), long_token) << "the older launcher's entry is left alone";

    // This token would fit, so a second attempt would succeed and show up as a sign-in.
    save_legacy_token(Environment::production, "short");
    EXPECT_EQ(load().api.bearer_token, std::nullopt) << "the take-over ran once";
}

TEST_F(CoreAppTest, EnvironmentChoiceSettlesTheRunAndAStagingRunIsKept) {
    // Different tokens for the two environments, so a take-over from the wrong one would show in
    // the value.
    save_legacy_token(Environment::production, "old-production");
    save_legacy_token(Environment::staging, "old-staging");

    CoreApp first = load(EnvironmentChoice::staging);
    EXPECT_EQ(first.settings.environment, Environment::staging);
    EXPECT_EQ(first.api.env, Environment::staging);
    EXPECT_EQ(first.api.bearer_token, "old-staging");
    EXPECT_EQ(load_token_from(staging), "old-staging");
    EXPECT_EQ(load_token_from(production), std::nullopt) << "the other environment's entry is untouched";

    // By now the token comes from this launcher's own staging entry, saved by the first load.
    CoreApp kept = load(EnvironmentChoice::keep);
    EXPECT_EQ(kept.settings.environment, Environment::staging) << "the first start wrote staging";
    EXPECT_EQ(kept.api.bearer_token, "old-staging");

    // "old-production" is still in the older entry, yet the flag written by the staging run covers
    // both environments.
    CoreApp production_run = load(EnvironmentChoice::production);
    EXPECT_EQ(production_run.settings.environment, Environment::production);
    EXPECT_EQ(production_run.api.env, Environment::production);
    EXPECT_EQ(production_run.api.bearer_token, std::nullopt) << "the take-over is once per settings file";
    // Memory says production while the file still says staging, so a start with keep after this
    // one would be in staging again.
    EXPECT_EQ(read_settings().environment, Environment::staging) << "the choice reaches the file with the next save";
}

TEST_F(CoreAppTest, CachedCatalogueIsUsedOfflineForItsOwnEnvironmentOnly) {
    // The number sorts first and the id breaks ties: -1 puts z in front, and a and b share 5, so a
    // comes before b although it was listed last.
    cache_catalogue(Environment::production,
                    catalogue_of({valid_game("b", 5), valid_game("z", -1), valid_game("a", 5)}));
    // The signature fits staging but the list names production, so it is the environment check
    // that has to turn it away.
    cache_catalogue(Environment::staging, catalogue_of({valid_game("s")}, 1000, "production"));

    CoreApp core = load();
    ASSERT_TRUE(core.catalogue);
    std::vector<std::string> ids;
    for (const Game& game : catalogue_games(core)) ids.push_back(game.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "b"}));
    auto found = find_game(core, "a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "a");
    auto missing = find_game(core, "q");
    ASSERT_FALSE(missing);
    // The error is recognised by its type, so the wording of its text can change freely.
    EXPECT_TRUE(missing.error().find<NoSuchGame>());
    EXPECT_TRUE(server.requests().empty()) << "the cache is opened without the service";

    CoreApp in_staging = load(EnvironmentChoice::staging);
    EXPECT_FALSE(in_staging.catalogue) << "a list for production does not open in staging";
    // Without a catalogue the lookups still answer: an empty list and the same NoSuchGame as for
    // an unknown id.
    EXPECT_TRUE(catalogue_games(in_staging).empty());
    EXPECT_TRUE(find_game(in_staging, "s").error().find<NoSuchGame>());
}

TEST_F(CoreAppTest, SetTokenSavesBeforeTheClientTakesIt) {
    CoreApp core = load();
    // Removing an entry that does not exist counts as success, so signing out twice is no error.
    ASSERT_TRUE(set_token(core, std::nullopt)) << "nothing saved: still fine";
    EXPECT_EQ(core.api.bearer_token, std::nullopt);

    ASSERT_TRUE(set_token(core, "new"));
    EXPECT_EQ(core.api.bearer_token, "new");
    EXPECT_EQ(load_token_from(production), "new");

    // The refused save is what shows the order: had the client been changed first, it would now
    // hold the long token while the entry still held "new".
    auto refused = set_token(core, std::string(1281, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "save the sign-in to Windows Credential Manager");
    EXPECT_EQ(core.api.bearer_token, "new") << "a failed save keeps the previous token";

    ASSERT_TRUE(set_token(core, std::nullopt));
    EXPECT_EQ(core.api.bearer_token, std::nullopt);
    EXPECT_EQ(load_token_from(production), std::nullopt);
}

// Signing out sends the sign-out request with the token and then fetches the list without it. A
// 503 to either must not keep the token in the client or in the entry.
TEST_F(CoreAppTest, SignOutForgetsTheTokenWhateverTheServiceSays) {
    struct Case {
        const char* name;
        std::optional<std::string> token;
        bool is_service_up;
    } cases[] = {
        {"signed in, service down", "tok", false}, {"signed in", "tok", true}, {"signed out", std::nullopt, true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Written anew for each case, because a refresh that succeeds saves its list over the
        // cached one.
        cache_catalogue(Environment::production, catalogue_of({valid_game("cached")}));
        // The requests are checked by position, so those of the case before must be gone.
        server.clear_log();
        if (each.is_service_up) {
            server.serve("/v1/auth/signout", studio::json_reply(200, "{}"));
            server.serve_catalogue(
                studio::sign_catalogue(testing::production_signer(), catalogue_of({valid_game("fresh")})));
        } else {
            server.serve("/v1/auth/signout", studio::error_reply(503, "down", "down"));
            server.serve("/v1/launcher/catalogue", studio::error_reply(503, "down", "down"));
        }
        if (each.token) {
            ASSERT_TRUE(save_token_to(production, *each.token));
        }
        CoreApp core = load();
        sign_out(core);
        EXPECT_EQ(core.api.bearer_token, std::nullopt);
        EXPECT_EQ(load_token_from(production), std::nullopt);
        // One game either way; its id tells whether the list came from the service or stayed the
        // cached one.
        ASSERT_EQ(catalogue_games(core).size(), 1u);
        EXPECT_EQ(catalogue_games(core)[0].id, each.is_service_up ? "fresh" : "cached");
        auto requests = server.requests();
        // Guards the indexing below and leaves room for further requests.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/v1/auth/signout");
        EXPECT_EQ(requests[0].body, "{}");
        // Signed out, the header must be missing altogether and not merely empty.
        EXPECT_EQ(requests[0].header("Authorization"),
                  each.token ? std::optional("Bearer " + *each.token) : std::nullopt);
        EXPECT_EQ(requests[1].header("Authorization"), std::nullopt) << "the list is fetched without the token";
    }
}

// One 401 on a single game's status is enough to drop the token in both places, and the caller
// still receives the error.
TEST_F(CoreAppTest, StatusRefusedWith401ForgetsTheSignIn) {
    ASSERT_TRUE(save_token_to(production, "tok"));
    server.serve("/v1/launcher/games/g/status", studio::error_reply(401, "unauthorized", "x"));
    CoreApp core = load();
    auto status = account_status(core, valid_game("g"));
    ASSERT_FALSE(status);
    EXPECT_EQ(core.api.bearer_token, std::nullopt);
    EXPECT_EQ(load_token_from(production), std::nullopt);
}

TEST_F(CoreAppTest, RefreshWithARevokedTokenSignsOutAndAdoptsTheNewListsInstalls) {
    Game legacy_game = valid_game("old-game");
    // An empty object is enough for the game to be looked for among the older launcher's installs.
    legacy_game.legacy = json::Value(json::Object{});
    // The older launcher's default folder holds the game.
    fs::path data = home.data_home() / legacy_game.folders.data;
    // No settings file of the older launcher is written here, so the install can be found by its
    // default folder alone.
    write_test_file(data / legacy_game.folders.default_game / "bin" / "game.exe", "MZ");
    // The server refuses this token, so one refresh has to end both signed out and with the new
    // list.
    server.revoke_token("stale");
    server.serve_catalogue(
        studio::sign_catalogue(testing::production_signer(), catalogue_of({valid_game("a"), legacy_game})));
    ASSERT_TRUE(save_token_to(production, "stale"));

    CoreApp core = load();
    // Loading sends no request, so a revoked token still looks good until the refresh.
    ASSERT_EQ(core.api.bearer_token, "stale");
    ASSERT_FALSE(core.catalogue);
    auto refreshed = refresh_catalogue(core);
    ASSERT_TRUE(refreshed) << refreshed.error().display();
    EXPECT_TRUE(*refreshed);
    EXPECT_EQ(core.api.bearer_token, std::nullopt);
    EXPECT_EQ(load_token_from(production), std::nullopt);
    EXPECT_EQ(catalogue_games(core).size(), 2u);
    ASSERT_TRUE(core.settings.games.contains("old-game"));
    EXPECT_EQ(core.settings.games.at("old-game").install_dir, data / legacy_game.folders.default_game);
    EXPECT_EQ(read_settings(), core.settings) << "the adoption was saved";

    // Offline afterwards: the saved list opens at the next start.
    CoreApp next = load();
    ASSERT_TRUE(next.catalogue);
    EXPECT_EQ(next.catalogue->games.size(), 2u);
}

TEST_F(CoreAppTest, OlderLaunchersInstallsAreAdoptedOnceAndThePlayersChangesStay) {
    Game legacy_game = valid_game("old-game");
    legacy_game.legacy = json::Value(json::Object{});
    fs::path install = home.root() / "Old Games" / "Old Game";
    write_test_file(install / "bin" / "game.exe", "MZ");
    // Here the install lies outside the default place and is found through the older launcher's
    // own settings file. The build "41" is text there and comes over unchanged.
    write_test_file(home.data_home() / legacy_game.folders.data / "launcher-settings.json",
                    R"({"install_dir": ")" + install.string() + R"(", "channel": "beta", "installed_build": "41"})");
    // Adoption needs a catalogue, since the game's folder names come from it. With a cached one it
    // already happens during load().
    cache_catalogue(Environment::production, catalogue_of({legacy_game}));

    CoreApp first = load();
    ASSERT_TRUE(first.settings.games.contains("old-game"));
    EXPECT_EQ(first.settings.games.at("old-game").install_dir, install);
    EXPECT_EQ(first.settings.games.at("old-game").installed_build, "41");
    EXPECT_EQ(first.settings.last_game, "old-game");
    EXPECT_EQ(read_settings(), first.settings);

    // The player uninstalls; the older launcher's files are still there.
    GameSettings& entry = game_settings_entry(first.settings, "old-game");
    entry.installed_build.reset();
    entry.install_dir = home.root() / "Elsewhere";
    ASSERT_TRUE(write_settings(first.settings));

    // The older file still names the old folder and build 41; a second adoption would bring them
    // back and break the comparison.
    CoreApp second = load();
    EXPECT_EQ(second.settings, first.settings) << "an existing record ends the adoption for good";
}

}  // namespace
}  // namespace mirelo
