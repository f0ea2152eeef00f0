/*
 * Sets up game folders on disk and a core whose settings point at them, then checks which folders
 * are known and what uninstalling them all removes. Installed, shared and never installed folders
 * are told apart by the install record in each.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands.h"
#include "install/record.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo::cli {
namespace {

namespace fs = std::filesystem;

Game game_named(std::string id) {
    Game game;
    game.id = id;
    game.name = id;
    game.folders.data = id;
    return game;
}

// A folder with one installed file, or with none when `build` is empty.
void install_into(const fs::path& folder, std::string build) {
    // The program file is written in both cases, so a folder whose record has no build still holds
    // something that a wrong uninstall would delete.
    testing::write_test_file(folder / "bin" / "game", "program");
    InstallIndex record;
    if (!build.empty()) {
        record.build = build;
        record.manifest = Manifest{};
        record.manifest->build = build;
        ManifestFile program;
        program.path = "bin/game";
        program.size = 7;
        record.manifest->files.push_back(program);
    }
    // A failed ASSERT returns from this helper only; the calling test carries on, already marked
    // as failed.
    ASSERT_TRUE(write_install_index(folder, record));
}

TEST(UninstallGames, UninstallsEachKnownFolderOnceAndSkipsFoldersWithoutABuild) {
    testing::PrivateHome home;
    home.variables().set("MIRELO_DATA_DIR", (home.root() / "data").string());
    auto shared = home.root() / "shared";
    auto never_installed = home.root() / "never";
    auto remembered = home.root() / "remembered";
    install_into(shared, "1.0.0");
    install_into(never_installed, "");
    install_into(remembered, "2.0.0");

    CoreApp core;
    core.catalogue = Catalogue{};
    for (auto id : {"a", "b", "c"}) core.catalogue->games.push_back(game_named(id));
    // Two games share one folder, which must be listed once, so that it is not uninstalled a
    // second time.
    core.settings.games["a"].install_dir = shared;
    core.settings.games["b"].install_dir = shared;
    core.settings.games["c"].install_dir = never_installed;
    // A game the catalogue no longer lists still has its folder known.
    core.settings.games["gone"].install_dir = remembered;

    auto folders = known_game_folders(core);
    EXPECT_EQ(std::count(folders.begin(), folders.end(), shared), 1);
    EXPECT_TRUE(std::is_sorted(folders.begin(), folders.end()));

    ASSERT_TRUE(uninstall_games_command(core));
    EXPECT_FALSE(fs::exists(shared / "bin" / "game"));
    EXPECT_FALSE(fs::exists(remembered / "bin" / "game"));
    // Without a build in its record the folder is passed over whole: the program and the .launcher
    // folder both stay, and the command still succeeds.
    EXPECT_TRUE(fs::exists(never_installed / "bin" / "game"));
    EXPECT_TRUE(fs::exists(never_installed / ".launcher"));
    // Uninstalling removes the files but keeps the chosen folder in the settings.
    EXPECT_EQ(core.settings.games["a"].install_dir, shared);
}

}  // namespace
}  // namespace mirelo::cli
