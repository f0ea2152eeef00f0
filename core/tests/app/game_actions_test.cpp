/*
 * Runs rollback_game and uninstall_game on a small install written by hand and compares three
 * things afterwards: the game folder, the settings object passed in and the settings file. After a
 * success, object and file must be equal. After a refusal, the object must be unchanged and the
 * file must not exist, which works as a check because these tests never write it themselves.
 */
#include "app/game_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/folder_paths.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "local/settings_file.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::PrivateHome;
using testing::read_test_file;
using testing::write_test_file;

// Adds the error's text to the failure message. Like ASSERT_TRUE it returns from the function, so
// it fits void functions.
#define ASSERT_OK(result) ASSERT_TRUE(result) << (result).error().display()

// A game installed in a folder the player chose, updated once: "a.txt" was
// replaced, "added.txt" came with the update, "saves/one.sav" is the player's.
struct InstalledGame {
    // Declared first, because the paths below are built from its root.
    PrivateHome home;
    fs::path data = home.root() / "data";
    fs::path folder = home.root() / "chosen" / "Salt and Stone";
    Game game;

    InstalledGame() {
        // Moves the default library under `data`, so a game without a chosen folder belongs in
        // data/Games.
        home.variables().set("MIRELO_DATA_DIR", data.string());
        game.id = "salt";
        game.name = "Salt & Stone";
        write_test_file(folder / "a.txt", "new a");
        write_test_file(folder / "bin/added.txt", "added by the update");
        write_test_file(folder / "saves/one.sav", "the player's");
        // Only the replaced file has an earlier copy. A rollback therefore restores a.txt and
        // leaves bin/added.txt where it is.
        write_test_file(previous_dir(folder) / "a.txt", "old a");
        // The index lists what belongs to the game. The save is left out of it, and that is what
        // keeps it through an uninstall.
        Manifest manifest{"alpha-manifest", 1, "b2", "", "", 0, {}};
        for (const auto& path : {"a.txt", "bin/added.txt"})
            manifest.files.push_back(ManifestFile{path, 1, {}, {}, {}, false});
        EXPECT_TRUE(write_install_index(folder, InstallIndex{"b2", manifest, {}}));
    }

    // The entry of a game the player set up: chosen folder and channel,
    // pinned, played, with the update held off the automatic path.
    GameSettings chosen_entry() const {
        // Tests compare the whole entry with this one, so a field changed by mistake shows up.
        return GameSettings{"beta", folder, "b2", "beta", true, false, true, 1'700'000'000, "notes of b2"};
    }
};

TEST(RollbackGame, HoldsTheGameAtTheRestoredBuildOnDiskAndInTheSettings) {
    InstalledGame g;
    Settings settings;
    settings.games["salt"] = g.chosen_entry();

    ASSERT_OK(rollback_game(settings, g.game));

    EXPECT_EQ(read_test_file(g.folder / "a.txt"), "old a");
    EXPECT_EQ(read_test_file(g.folder / "bin/added.txt"), "added by the update");
    EXPECT_FALSE(has_previous_build(g.folder));
    // The copy made by hand does not say which build it is, so installed_build ends empty. The
    // hold and the switched-off automatic update keep the newer build from coming straight back.
    auto expected = g.chosen_entry();
    expected.installed_build.reset();
    expected.update_held = true;
    expected.auto_update = false;
    EXPECT_EQ(settings.games.at("salt"), expected);
    EXPECT_EQ(read_settings(), settings);
}

TEST(RollbackGame, FailureLeavesTheSettingsAndCreatesNoEntry) {
    InstalledGame g;
    fs::remove_all(previous_dir(g.folder));
    Settings settings;
    // No entry: the folder is the default one, which holds no earlier build.
    auto rolled = rollback_game(settings, g.game);
    ASSERT_FALSE(rolled);
    EXPECT_EQ(rolled.error().display(), "there is no earlier build to go back to");
    // A lookup that inserts, such as operator[], would leave an empty entry behind here.
    EXPECT_TRUE(settings.games.empty());
    EXPECT_FALSE(fs::exists(settings_path()));

    // Now the chosen folder is the one asked about; its earlier build was removed above, so this
    // call is refused as well.
    settings.games["salt"] = g.chosen_entry();
    auto again = rollback_game(settings, g.game);
    ASSERT_FALSE(again);
    EXPECT_EQ(settings.games.at("salt"), g.chosen_entry());
    EXPECT_FALSE(fs::exists(settings_path()));
    EXPECT_EQ(read_test_file(g.folder / "a.txt"), "new a");
}

TEST(UninstallGame, ForgetsTheBuildAndKeepsThePlayersChoicesAndFiles) {
    struct Case {
        std::string name;
        bool has_entry;
    };
    for (const auto& each : std::vector<Case>{{"chosen folder", true}, {"no entry yet", false}}) {
        SCOPED_TRACE(each.name);
        InstalledGame g;
        Settings settings;
        // Stays at its defaults when there was no entry: the uninstall is expected to create a
        // plain one.
        GameSettings expected;
        if (each.has_entry) {
            settings.games["salt"] = g.chosen_entry();
            expected = g.chosen_entry();
            expected.installed_build.reset();
            expected.installed_channel.reset();
            expected.installed_notes.reset();
        } else {
            // Installed at the default place, which follows the library.
            g.folder = g.data / "Games" / "Salt and Stone";
            write_test_file(g.folder / "a.txt", "a");
            write_test_file(g.folder / "saves/one.sav", "the player's");
            Manifest manifest{"alpha-manifest", 1, "b2", "", "", 0, {ManifestFile{"a.txt", 1, {}, {}, {}, false}}};
            ASSERT_TRUE(write_install_index(g.folder, InstallIndex{"b2", manifest, {}}));
        }

        ASSERT_OK(uninstall_game(settings, g.game));

        EXPECT_EQ(settings.games.at("salt"), expected);
        EXPECT_EQ(read_settings(), settings);
        EXPECT_FALSE(fs::exists(g.folder / "a.txt"));
        EXPECT_FALSE(fs::exists(g.folder / "bin"));
        // The launcher's own records go together with the game's files.
        EXPECT_FALSE(fs::exists(g.folder / ".launcher"));
        EXPECT_EQ(read_test_file(g.folder / "saves/one.sav"), "the player's");
    }
}

TEST(GameActions, RefuseAFolderThatIsNotAFullPath) {
    InstalledGame g;
    // Either path would be resolved against the working directory, so files in some unrelated
    // folder could be replaced or deleted.
    for (const auto& install_dir : {fs::path(""), fs::path("relative/Salt and Stone")}) {
        Settings settings;
        settings.games["salt"].install_dir = install_dir;
        auto before = settings;
        EXPECT_FALSE(rollback_game(settings, g.game)) << install_dir;
        EXPECT_FALSE(uninstall_game(settings, g.game)) << install_dir;
        EXPECT_EQ(settings, before);
        EXPECT_FALSE(fs::exists(settings_path()));
    }
}

}  // namespace
}  // namespace mirelo
