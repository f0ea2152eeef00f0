/*
 * Builds a complete player's home on disk and checks exactly which parts of it disappear when the
 * launcher removes itself. Removal has two steps: the remove_launcher command notes the answers
 * and closes the window, and finish_launcher_removal() deletes afterwards. The scene is a table of
 * named paths, so a test states its result as the set of names that are gone, and anything deleted
 * by mistake shows up by name. use_home() has to come before build_scene(), and start() after
 * both.
 */
#include "launcher_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_state.h"
#include "desktop_fixture.h"
#include "install/record.h"
#include "local/folders.h"
#include "local/log.h"
#include "local/settings_file.h"
#include "shortcut.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::valid_game;
using testing::write_test_file;

// A scratch home as a player leaves it: the AppImage, a game's shortcut on
// the desktop beside things of others, one game in the library and one in a
// folder of the player's own with a file of theirs, saves for both, and the
// launcher's files in its data folder.
class RemovalTest : public testing::DesktopTest {
protected:
    // With the override gone, the data folder follows from the home and XDG variables, which
    // use_home() sets for each scene.
    RemovalTest() { home.variables().set("MIRELO_DATA_DIR", std::nullopt); }

    // Points the home's folders below `base`, so each case starts afresh.
    void use_home(const fs::path& base) {
        // Comes first because chosen(), used in the table below, reads it.
        base_ = base;
        home.variables().set("HOME", (base / "home").string());
        home.variables().set("XDG_DATA_HOME", (base / "data-home").string());
        home.variables().set("XDG_CONFIG_HOME", (base / "config").string());
        // Asked for only after the variables are set, as the answer depends on them.
        const fs::path data = data_folder();
        const fs::path library = data / product().folders.library;
        const fs::path desktop = base / "home" / "Desktop";
        // The names serve as keys, as expected results and as failure messages. Folders are listed
        // beside the files in them, so a test can tell an emptied folder from a removed one.
        paths = {
            {"appimage", base / "Apps" / "Mirelo Launcher.AppImage"},
            {"shortcut", desktop / "Game g1.desktop"},
            {"another program's shortcut", desktop / "other.desktop"},
            {"a note on the desktop", desktop / "notes.txt"},
            {"g1's build", library / "Game g1" / "bin" / "game.exe"},
            {"g1's folder", library / "Game g1"},
            {"the library", library},
            {"the settings", data / "launcher-settings.json"},
            // pid 1 always runs, so the atomic writer leaves this copy for the removal.
            {"a stale settings copy", data / "launcher-settings.tmp1"},
            {"the catalogue", data / "catalogue-production.json"},
            {"the log", data / "launcher.log"},
            {"the data folder", data},
            {"g2's build", chosen() / "bin" / "game.exe"},
            {"g2's record", chosen() / ".launcher"},
            {"g2's player file", chosen() / "screenshots" / "shot.png"},
            {"g1's saves", game_data_folder(valid_game("g1")) / "saves" / "slot1.sav"},
            {"g1's options", game_data_folder(valid_game("g1")) / "options.ini"},
            {"g2's data folder", game_data_folder(valid_game("g2"))},
        };
    }

    fs::path chosen() const { return base_ / "games" / "Chosen"; }

    // Writes a build together with its record. The size 3 in the manifest is the length of "exe",
    // so the record agrees with the file.
    static void install(const fs::path& folder) {
        write_test_file(folder / "bin/game.exe", "exe");
        Manifest manifest{"test", 1, "b1", "", "", 0, {}};
        manifest.files.push_back(ManifestFile{"bin/game.exe", 3, {}, {}, {}, true});
        ASSERT_TRUE(write_install_index(folder, InstallIndex{"b1", manifest, {}}));
    }

    // Needs the paths from use_home(). Its assertions end only this helper, not the test that
    // called it.
    void build_scene() {
        home.variables().set("APPIMAGE", path("appimage").string());
        write_test_file(path("appimage"), "#!/bin/sh\n");
        // g3 is listed but has neither files nor settings, so the removal also meets a game that
        // was never installed.
        cache_catalogue({valid_game("g1"), valid_game("g2"), valid_game("g3")});
        Settings settings;
        // The only place that says where g2 lives, as it is outside the library.
        settings.games["g2"].install_dir = chosen();
        ASSERT_TRUE(write_settings(settings));
        append_log("started");
        write_test_file(path("a stale settings copy"), "{}");

        install(path("g1's folder"));
        install(chosen());
        write_test_file(path("g2's player file"), "png");
        write_test_file(path("g1's saves"), "slot");
        write_test_file(path("g1's options"), "fullscreen=1");
        write_test_file(path("g2's data folder") / "saves" / "slot.sav", "slot");

        auto shortcut = create_desktop_shortcut("Game g1", "g1");
        ASSERT_TRUE(shortcut) << shortcut.error().display();
        ASSERT_EQ(*shortcut, path("shortcut"));
        // Names the same game id but another AppImage, so a removal that went by the id alone
        // would delete another program's shortcut.
        write_test_file(path("another program's shortcut"),
                        desktop_entry_text("Other", "g1", "/opt/Other.AppImage", "/opt"));
        write_test_file(path("a note on the desktop"), "remember");
        // gone() reports whatever doesn't exist, so a path that was never created would pass for
        // deleted. This rules that out.
        for (const auto& [name, file] : paths) ASSERT_TRUE(fs::exists(file)) << name;
    }

    fs::path path(const std::string& name) const { return paths.at(name); }

    std::set<std::string> gone() const {
        std::set<std::string> names;
        for (const auto& [name, file] : paths) {
            // Looks at the entry itself without following links, so a link whose target has gone
            // still counts as present.
            if (!fs::exists(fs::symlink_status(file))) names.insert(name);
        }
        return names;
    }

    // Compares only the beginning, so an exit call with further text after it is found too.
    bool has_exited() const {
        for (const auto& each : port->calls()) {
            if (each.starts_with("exit")) return true;
        }
        return false;
    }

    std::map<std::string, fs::path> paths;
    fs::path base_;
};

// Runs the four combinations of the two questions, each in a scene of its own.
TEST_F(RemovalTest, TheAnswersDecideWhatGoesWithTheAppImage) {
    struct Case {
        std::string name;
        std::string args;
        std::set<std::string> gone;
    };
    const std::set<std::string> launcher = {"appimage", "shortcut"};
    // The sets build on each other, each larger answer adding to the smaller one. The player's
    // screenshot in g2's folder is in none of them, so only the build and its record leave that
    // folder.
    std::set<std::string> games = launcher;
    games.insert({"g1's build", "g1's folder", "the library", "the settings", "a stale settings copy", "the catalogue",
                  "the log", "the data folder", "g2's build", "g2's record"});
    std::set<std::string> everything = games;
    // g1's options are not in the set, so deleting saves spares other files in the data folder.
    // g2's data folder held only saves and goes as a whole once they are deleted.
    everything.insert({"g1's saves", "g2's data folder"});
    // The second row matters most: saves of games that stay are kept even when deleteSaves is
    // true.
    std::vector<Case> cases = {
        {"keep games and saves", R"({"keepGames":true,"deleteSaves":false})", launcher},
        {"kept games keep their saves", R"({"keepGames":true,"deleteSaves":true})", launcher},
        {"remove game files, keep saves", R"({"keepGames":false,"deleteSaves":false})", games},
        {"remove games and saves", R"({"keepGames":false,"deleteSaves":true})", everything},
    };
    int number = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A numbered folder for each case, since the case before has deleted parts of its own
        // scene.
        use_home(home.root() / ("case" + std::to_string(++number)));
        build_scene();
        // A new port starts with no calls, so an exit from the case before can't satisfy the check
        // below.
        port = std::make_shared<FakePort>();
        start();

        EXPECT_EQ(value_of("remove_launcher", each.args), "null");
        EXPECT_TRUE(has_exited()) << "the window closes";
        // The command only records the answers. The AppImage is still in use at this point, and
        // deletion is left to the call below.
        EXPECT_EQ(gone(), std::set<std::string>{}) << "nothing goes before the window has closed";

        finish_launcher_removal(*state);
        EXPECT_EQ(gone(), each.gone);
        finish_launcher_removal(*state);  // a second call finds nothing to do
    }
}

// The data folder goes only if nothing foreign is left in it. The launcher's own files and the
// emptied library are removed one by one around the player's note.
TEST_F(RemovalTest, ADataFolderHoldingThePlayersFilesKeepsThem) {
    use_home(home.root() / "one");
    build_scene();
    write_test_file(data_folder() / "my-notes.txt", "mine");
    start();
    EXPECT_EQ(value_of("remove_launcher", R"({"keepGames":false,"deleteSaves":false})"), "null");
    finish_launcher_removal(*state);
    EXPECT_TRUE(fs::exists(data_folder() / "my-notes.txt"));
    EXPECT_FALSE(fs::exists(data_folder() / "launcher-settings.json"));
    EXPECT_FALSE(fs::exists(path("the library"))) << "the emptied library still goes";
}

// The command needs APPIMAGE to name an existing file by its full path, and no download, game or
// move under way. Each row breaks one of these conditions and expects the sentence that goes with
// it.
TEST_F(RemovalTest, WithoutTheRunningAppImageItSaysHowAndDeletesNothing) {
    struct Case {
        std::string name;
        std::optional<std::string> appimage;  // "{apps}" stands for the AppImage's folder
        std::string busy;                     // "install", "game" or "move"
        std::string_view sentence;
    };
    const std::string own = "{apps}/Mirelo Launcher.AppImage";
    std::vector<Case> cases = {
        {"a package or a build", std::nullopt, "", remove_launcher_elsewhere_text},
        {"APPIMAGE empty", "", "", remove_launcher_elsewhere_text},
        {"APPIMAGE names a folder", "{apps}", "", remove_launcher_elsewhere_text},
        {"APPIMAGE names no file", "{apps}/gone.AppImage", "", remove_launcher_elsewhere_text},
        {"APPIMAGE is not a full path", "Mirelo Launcher.AppImage", "", remove_launcher_elsewhere_text},
        {"a download runs", own, "install", remove_launcher_busy_text},
        {"a game runs", own, "game", remove_launcher_busy_text},
        {"a move copies a game", own, "move", remove_launcher_busy_text},
    };
    // One scene serves all rows, because none of them may delete anything.
    use_home(home.root() / "one");
    build_scene();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::optional<std::string> value = each.appimage;
        if (value && value->starts_with("{apps}")) {
            // Skips the six characters of "{apps}" and keeps the rest, so "{apps}/gone.AppImage"
            // becomes the AppImage's folder followed by "/gone.AppImage". Values without that
            // beginning, the empty and the relative one, are passed on unchanged.
            value = path("appimage").parent_path().string() + value->substr(6);
        }
        home.variables().set("APPIMAGE", value);
        port = std::make_shared<FakePort>();
        start();
        // Set after start(), on the state that the command is going to read.
        if (each.busy == "install") state->installing_id.set("g1");
        if (each.busy == "game") state->running->set("g1");
        if (each.busy == "move") state->start_moving("g2");
        // Tries the mildest and the most thorough answer, since the refusal must not depend on
        // what was asked for.
        for (const char* args :
             {R"({"keepGames":true,"deleteSaves":false})", R"({"keepGames":false,"deleteSaves":true})"}) {
            EXPECT_EQ(error_of("remove_launcher", args), std::string(each.sentence));
        }
        EXPECT_FALSE(has_exited());
        // A refused command must leave nothing pending, so the second step has no work even when
        // it is called.
        finish_launcher_removal(*state);
        EXPECT_EQ(gone(), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace mirelo::desktop
