/*
 * Checks the JSON text that the get_view, refresh and sign_out commands answer with. A test first
 * puts its world in place (settings file, cached catalogue, game folders, environment variables,
 * scripted server replies), then calls start(), and only then asks for a view through value_of or
 * changes the running state. That order matters, because the settings and the token file are put
 * there for start() to pick up, and state is used only after it. One test compares the whole view
 * character by character; the others look for fragments, so they also depend on key order wherever
 * a fragment spans several keys.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "install/folder_paths.h"
#include "install/record.h"
#include "local/settings_file.h"
#include "views.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::valid_game;
using testing::write_test_file;

// A game with every field of its record filled, and one with no build here.
std::vector<Game> full_games() {
    // The sort numbers run against the order of the returned list: g1 has 2 and g2 has 1. The view
    // must therefore put g2 first, which shows that it sorts rather than keeps the order it was
    // given.
    Game first = valid_game("g1", 2);
    first.studio = "Quill";
    first.tagline = "Salt and stone";
    first.site_staging = "https://staging.test/g1";
    // The keys are given as store, then news, while the expected view has news before store, so
    // the test also fixes that object keys come out in sorted order.
    first.links = json::Object{{"store", "https://store.test/g1"}, {"news", true}};
    first.channels.push_back(ChannelInfo{"beta", "Beta", "Early builds"});
    first.build.prerequisites = "redist/setup.exe";
    first.macos = PlatformBuild{{"Game.app"}};
    first.theme = json::Object{{"colors", json::Object{{"bg", "#000000"}}}};
    first.art = json::Object{{"logo", "https://art.test/logo.png"}};
    first.text = json::Object{{"notes", json::Array{"one"}}};
    Game second = valid_game("g2", 1);
    // With no executables left, and no macos or linux build either, g2 is expected to show
    // onThisOs as false.
    second.build.executables.clear();
    second.legacy = json::Object{{"id", 7}};
    return {first, second};
}

// Holds the installed-game setup and the text clean-up that the view tests share, on top of the
// fixture's temporary home, fake server and running state.
class ViewTest : public testing::DesktopTest {
protected:
    // The first game installed in a folder the player chose, updated once,
    // with chunks kept; the second never installed.
    void install_first_game() {
        // Call this before start(), since it works only through files on disk. The ASSERT macros
        // need a function returning void, and a failure leaves this helper alone, not the calling
        // test.
        Settings settings;
        settings.bandwidth_limit = 2048;
        settings.last_game = "g1";
        auto& entry = settings.games["g1"];
        entry.install_dir = chosen();
        entry.pinned = true;
        entry.last_played_at = 1'700'000'000;
        entry.auto_update = false;
        entry.installed_notes = "Fixes";
        ASSERT_TRUE(write_settings(settings));

        // Each file feeds one value of the expected view. The copy below previous_dir makes
        // canRollBack true, and the five characters in the chunk file give chunkCacheBytes 5.
        write_test_file(chosen() / "bin/game.exe", "exe");
        write_test_file(previous_dir(chosen()) / "bin/game.exe", "old");
        write_test_file(chosen() / ".launcher/chunks/ab/abcd", "12345");
        // The two listed sizes, 3 and 4, add up to the expected installedBytes of 7. Since
        // data.pak is listed but never written to the folder, that sum has to come from the stored
        // manifest and not from the files found on disk.
        Manifest manifest{"alpha-manifest", 1, "b1", "", "", 0, {}};
        manifest.files.push_back(ManifestFile{"bin/game.exe", 3, {}, {}, {}, true});
        manifest.files.push_back(ManifestFile{"data.pak", 4, {}, {}, {}, false});
        ASSERT_TRUE(write_install_index(chosen(), InstallIndex{"b1", manifest, {}}));
    }

    // Lies below games/ in the temporary root, while the default library lies below data/, so the
    // view has to call this folder custom.
    fs::path chosen() const { return home.root() / "games" / "Chosen"; }

    // The view with this run's folders and free space put as names.
    std::string stable(std::string view) const {
        // Free space differs between machines and from moment to moment, so only the presence of a
        // number is checked; a value that is not made of digits would stay and fail the
        // comparison.
        view = std::regex_replace(view, std::regex(R"("freeBytes":\d+)"), R"("freeBytes":FREE)");
        for (auto [path, name] : {std::pair{home.root().string(), "ROOT"}}) {
            // The search begins again from the start after each replacement. It ends because ROOT
            // does not itself contain the path, so every pass leaves one occurrence fewer.
            for (auto at = view.find(path); at != std::string::npos; at = view.find(path))
                view.replace(at, path.size(), name);
        }
        return view;
    }
};

TEST_F(ViewTest, LauncherViewKeysAndGameRecordsInTheirOrder) {
    // Catalogue and settings must be on disk before start(). The two ids below are set afterwards,
    // on the live state, and come back as busy "g2" and running "g1" at the end of the view.
    cache_catalogue(full_games());
    install_first_game();
    start();
    state->installing_id.set("g2");
    state->running->set("g1");

    // The exact text is the contract here: a renamed, added, dropped or moved key fails the test.
    // Product version, library folder name and release keys are spliced in from their sources, so
    // changing those values does not break it. Absent optional values are expected as null, not
    // left out, as with prerequisites and lastPlayedAt of g2.
    const std::string expected =
        R"({"environment":"production","version":")" + product().version +
        R"(","signedIn":false,"offline":false,"mac":false,"linux":true,"bandwidthLimit":2048,)"
        R"("autoUpdate":true,"lastGame":"g1","dataDir":"ROOT/data","libraryDir":"ROOT/data/)" +
        product().folders.library +
        R"(","games":[)"
        // Catalogue order: g2 sorts first.
        R"({"game":{"id":"g2","state":"live","sort":1,"name":"Game g2","studio":"","tagline":"",)"
        R"("site":"https://example.test/g2","siteStaging":"","links":{},)"
        R"("channels":[{"id":"release","label":"Release","about":""}],)"
        R"("build":{"executables":[],"prerequisites":null,"passDataDirArg":null},"macos":null,"linux":null,)"
        R"("folders":{"data":"Data g2","defaultGame":"Game","saves":["saves"]},)"
        R"("releasePublicKey":")" +
        valid_game("g2").release_public_key +
        R"(","theme":null,"art":null,"text":null,"legacy":{"id":7},)"
        R"("you":{"visible":true,"install":true,"tester":false,"grade":"","channels":["release"]}},)"
        R"("channel":"release","installDir":"ROOT/data/)" +
        product().folders.library +
        R"(/Game g2","customFolder":false,"installedBuild":null,"installed":false,"onThisOs":false,)"
        R"("freeBytes":FREE,"canRollBack":false,"pinned":false,"lastPlayedAt":null,"installedBytes":0,)"
        R"("chunkCacheBytes":0,"autoUpdate":null,"updateHeld":false,"installedNotes":null},)"
        R"({"game":{"id":"g1","state":"live","sort":2,"name":"Game g1","studio":"Quill","tagline":"Salt and stone",)"
        R"("site":"https://example.test/g1","siteStaging":"https://staging.test/g1",)"
        R"("links":{"news":true,"store":"https://store.test/g1"},)"
        R"("channels":[{"id":"release","label":"Release","about":""},{"id":"beta","label":"Beta","about":"Early builds"}],)"
        R"("build":{"executables":["bin/game.exe"],"prerequisites":"redist/setup.exe","passDataDirArg":null},)"
        R"("macos":{"executables":["Game.app"]},"linux":null,)"
        R"("folders":{"data":"Data g1","defaultGame":"Game","saves":["saves"]},)"
        R"("releasePublicKey":")" +
        valid_game("g1").release_public_key +
        R"(","theme":{"colors":{"bg":"#000000"}},"art":{"logo":"https://art.test/logo.png"},"text":{"notes":["one"]},)"
        R"("legacy":null,"you":{"visible":true,"install":true,"tester":false,"grade":"","channels":["release"]}},)"
        R"("channel":"release","installDir":"ROOT/games/Chosen","customFolder":true,"installedBuild":"b1",)"
        R"("installed":true,"onThisOs":true,"freeBytes":FREE,"canRollBack":true,"pinned":true,)"
        R"("lastPlayedAt":1700000000,"installedBytes":7,"chunkCacheBytes":5,"autoUpdate":false,)"
        R"("updateHeld":false,"installedNotes":"Fixes"}],)"
        R"("busy":"g2","running":"g1","legacyLauncher":false,"closeQuits":false,"needsFolders":true,"appImage":false})";
    EXPECT_EQ(stable(value_of("get_view")), expected);
}

// Both cases store an install_dir in the settings, so a stored folder alone does not make a game
// custom; what counts is where it lies. Each round writes new settings and starts again, so that
// the second case does not see the first folder.
TEST_F(ViewTest, OnlyAFolderOutsideTheLibraryIsCustom) {
    const Game game = valid_game("g1");
    cache_catalogue({game});
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {default_game_folder(game), R"("customFolder":false)"},
        {chosen(), R"("customFolder":true)"},
    };
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(folder.string());
        Settings settings;
        settings.games["g1"].install_dir = folder;
        ASSERT_TRUE(write_settings(settings));
        start();
        EXPECT_TRUE(contains(value_of("get_view"), expected));
    }
}

TEST_F(ViewTest, NoCatalogueGivesNoGamesAndAnEmptyAppImageCounts) {
    // The variable is set but has no content, and appImage must still be true, so its presence
    // decides and not its text.
    home.variables().set("APPIMAGE", "");
    start();
    auto view = value_of("get_view");
    EXPECT_NE(view.find(R"("games":[],"busy":null,"running":null,)"), std::string::npos) << view;
    // Matching the end of the text also fixes appImage as the last key of the view.
    EXPECT_TRUE(view.ends_with(R"("appImage":true})")) << view;
}

TEST_F(ViewTest, OldLauncherIsOfferedUntilThePlayerAnswered) {
    // The old launcher is made visible by two things together: an uninstaller file on disk and a
    // registry entry whose UninstallString names it. The fixture keeps that registry as a JSON
    // file, so backslashes in the key are doubled.
    const auto uninstaller = home.root() / "old" / "unins000.exe";
    write_test_file(uninstaller, "");
    write_test_file(home.registry_file(), R"({"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\)"
                                          R"({93E19E9F-5DB1-49B2-909F-28D8F8541E56}_is1": {"UninstallString": ")" +
                                              uninstaller.string() + R"("}})");
    start();
    EXPECT_TRUE(contains(value_of("get_view"), R"("legacyLauncher":true)"));
    // Changed on the running state with no new start, so the view has to read this setting afresh
    // each time. File and registry entry are still there, which leaves the answer as the only
    // reason for the flag to go.
    state->core.settings.legacy_uninstall_answered = true;
    EXPECT_TRUE(contains(value_of("get_view"), R"("legacyLauncher":false)")) << "answered, though still installed";
}

// An answer counts even when it changes nothing: null for both folders is enough. A refused folder
// does not count, so the relative path in the last case leaves the question open.
TEST_F(ViewTest, TheFoldersQuestionIsAskedUntilThePlayerAnswersIt) {
    struct Case {
        std::string name;
        std::string args;
        bool is_answered;
    };
    const std::string library = (home.root() / "My games").string();
    std::vector<Case> cases = {
        {"keep these", R"({"keep":true})", true},
        {"a library chosen", R"({"keep":false,"library":")" + library + R"("})", true},
        {"both pickers cancelled", R"({"keep":false,"library":null,"data":null})", true},
        {"a data folder refused", R"({"keep":false,"data":"relative"})", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Drops the answer saved by the case before; otherwise each later case would start with
        // needsFolders already false.
        fs::remove(settings_path());
        start();
        auto first = value_of("get_view");
        EXPECT_TRUE(contains(first, R"("mac":false,"linux":true,)")) << first;
        EXPECT_TRUE(contains(first, R"("needsFolders":true,)")) << first;
        (void)call("choose_folders", each.args);
        const std::string expected = each.is_answered ? R"("needsFolders":false,)" : R"("needsFolders":true,)";
        EXPECT_TRUE(contains(value_of("get_view"), expected));
        // A second start builds the view from what was saved, so an answer held only in memory
        // would fail here.
        start();
        EXPECT_TRUE(contains(value_of("get_view"), expected)) << "the answer is kept for the next start";
    }
}

// Walks through one run in order, each step building on the last: no refresh yet, a failed one, a
// good one, then a refused one. Offline means that the last refresh did not succeed, and a failure
// must never empty the list of games.
TEST_F(ViewTest, OfflineFollowsTheLastRefreshAndTheCachedGamesStay) {
    cache_catalogue({valid_game("g1")});
    start();
    auto has_g1 = [](const std::string& view) { return view.find(R"({"game":{"id":"g1")") != std::string::npos; };

    auto before = value_of("get_view");
    EXPECT_NE(before.find(R"("offline":false)"), std::string::npos) << "no refresh yet";

    server.script("/v1/launcher/catalogue", studio::error_reply(500, "server", "down"));
    auto failed = value_of("refresh");
    EXPECT_NE(failed.find(R"("offline":true)"), std::string::npos);
    EXPECT_TRUE(has_g1(failed));
    EXPECT_NE(value_of("get_view").find(R"("offline":true)"), std::string::npos) << "the flag holds until a refresh";

    server.serve_catalogue(signed_catalogue({valid_game("g1"), valid_game("g3")}, 2000));
    auto fresh = value_of("refresh");
    EXPECT_NE(fresh.find(R"("offline":false)"), std::string::npos);
    EXPECT_NE(fresh.find(R"({"game":{"id":"g3")"), std::string::npos);

    // The list stamped 1500 is older than the loaded one stamped 2000. Accepting it would take the
    // player back to an outdated catalogue, so the refresh counts as failed, g4 does not replace
    // the list and g3 stays.
    server.serve_catalogue(signed_catalogue({valid_game("g4")}, 1500));
    auto older = value_of("refresh");
    EXPECT_NE(older.find(R"("offline":true)"), std::string::npos) << "an older list is refused";
    EXPECT_NE(older.find(R"({"game":{"id":"g3")"), std::string::npos) << "the loaded list stays";
}

// No catalogue is cached here, so g1 in the final view can only come from the refresh itself. A
// refused token therefore ends the sign-in but neither blocks the catalogue nor counts as being
// offline.
TEST_F(ViewTest, RefreshRefusedAsUnauthorisedSignsThePlayerOut) {
    write_test_file(home.root() / "token", "revoked");
    home.variables().set("MIRELO_TOKEN_FILE", (home.root() / "token").string());
    server.revoke_token("revoked");
    server.serve_catalogue(signed_catalogue({valid_game("g1")}, 2000));
    start();
    EXPECT_NE(value_of("get_view").find(R"("signedIn":true)"), std::string::npos);
    // Removed once the state has started, so that the variable no longer names a token file when
    // the sign-out is checked.
    home.variables().set("MIRELO_TOKEN_FILE", std::nullopt);

    auto view = value_of("refresh");
    EXPECT_NE(view.find(R"("signedIn":false,"offline":false)"), std::string::npos) << view;
    EXPECT_NE(view.find(R"({"game":{"id":"g1")"), std::string::npos);
}

TEST_F(ViewTest, SignOutForgetsTheTokenAndAnswersTheView) {
    write_test_file(home.root() / "token", "kept");
    home.variables().set("MIRELO_TOKEN_FILE", (home.root() / "token").string());
    start();
    home.variables().set("MIRELO_TOKEN_FILE", std::nullopt);
    auto view = value_of("sign_out");
    EXPECT_NE(view.find(R"("signedIn":false)"), std::string::npos) << view;
    EXPECT_FALSE(state->core.api.bearer_token);
    // The token must be gone locally and the server must have been told. The whole request log is
    // searched, because other requests may stand before or after the sign-out.
    bool is_told = false;
    for (const auto& request : server.requests()) is_told |= request.target == "/v1/auth/signout";
    EXPECT_TRUE(is_told);
}

}  // namespace
}  // namespace mirelo::desktop
