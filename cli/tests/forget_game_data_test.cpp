/*
 * Runs the forget-game-data command on real folders and checks which files are left. Each case
 * gets a fresh home with the same five seeded files, a one-game catalogue and, where needed, an
 * arrange step that adds an install or moves the launcher's own data. The cases range from the
 * whole data folder going, through only some of its entries going, to nothing being touched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "commands.h"
#include "install/record.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo::cli {
namespace {

namespace fs = std::filesystem;

TEST(ForgetGameData, DeletesTheDataFolderButNeverAnInstallOrTheLaunchersOwnData) {
    struct Case {
        std::string name;
        std::string data_name;
        // Names relative to the data folder; one case climbs out of it with "..".
        std::vector<std::string> saves;
        // Sets the folders up, given the game data root and the core.
        std::function<void(const fs::path&, CoreApp&, testing::ScopedVariables&)> arrange;
        std::vector<std::string> kept;  // below the game data root
        std::vector<std::string> gone;
    };
    // An install is known in two places, the folder in the settings and the record on disk, so
    // both are set up.
    auto install_inside = [](const fs::path& root, CoreApp& core, testing::ScopedVariables&) {
        auto folder = root / "Emberwake" / "Game";
        core.settings.games["emberwake"].install_dir = folder;
        InstallIndex record;
        record.build = "1.0.0";
        ASSERT_TRUE(write_install_index(folder, record));
    };
    // With an install inside, the folder can't go as a whole: its launcher-settings.json and the
    // named saves are deleted, while notes.txt stays. "../outside" would resolve to the seeded
    // outside folder next to Emberwake, so it is left alone. When the launcher's data is the
    // folder or lies in it, nothing is deleted.
    std::vector<Case> cases{
        {"nothing installed there", "Emberwake", {"saves"}, {}, {"outside/keep"}, {"Emberwake"}},
        {"the game installed inside it",
         "Emberwake",
         {"saves"},
         install_inside,
         {"Emberwake/notes.txt", "Emberwake/Game/.launcher/install.json"},
         {"Emberwake/launcher-settings.json", "Emberwake/saves"}},
        {"a save name leading out of it",
         "Emberwake",
         {"../outside"},
         install_inside,
         {"outside/keep", "Emberwake/notes.txt"},
         {"Emberwake/launcher-settings.json"}},
        {"the launcher's data inside it",
         "Emberwake",
         {"saves"},
         [](const fs::path& root, CoreApp&, testing::ScopedVariables& variables) {
             variables.set("MIRELO_DATA_DIR", (root / "Emberwake" / "Launcher").string());
             testing::write_test_file(root / "Emberwake" / "Launcher" / "launcher-settings.json", "{}");
         },
         {"Emberwake/notes.txt", "Emberwake/saves/slot", "Emberwake/Launcher/launcher-settings.json"},
         {}},
        {"the launcher's data is it",
         "Emberwake",
         {"saves"},
         [install_inside](const fs::path& root, CoreApp& core, testing::ScopedVariables& variables) {
             variables.set("MIRELO_DATA_DIR", (root / "Emberwake").string());
             install_inside(root, core, variables);
         },
         {"Emberwake/launcher-settings.json", "Emberwake/saves/slot"},
         {}},
        {"a data name that is a path", "Ember/wake", {"saves"}, {}, {"Ember/wake/file"}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::PrivateHome home;
        auto root = home.root() / "game-data";
        home.variables().set("MIRELO_GAME_DATA_DIR", root.string());
        // The default place, apart from the game data; two cases point it elsewhere in their
        // arrange step.
        home.variables().set("MIRELO_DATA_DIR", (home.root() / "launcher").string());
        for (const char* file : {"Emberwake/launcher-settings.json", "Emberwake/saves/slot", "Emberwake/notes.txt",
                                 "Ember/wake/file", "outside/keep"}) {
            testing::write_test_file(root / file, "x");
        }
        CoreApp core;
        Game game;
        game.id = "emberwake";
        game.name = "Emberwake";
        game.folders.data = each.data_name;
        game.folders.saves = each.saves;
        core.catalogue = Catalogue{};
        core.catalogue->games.push_back(game);
        // Runs after the seeding and the default variables, so that a case can override them, and
        // before the command reads either.
        if (each.arrange) each.arrange(root, core, home.variables());

        // Succeeds in every case: a folder that has to stay is passed over, not reported as an
        // error.
        ASSERT_TRUE(forget_game_data_command(core));
        for (const auto& kept : each.kept) EXPECT_TRUE(fs::exists(root / kept)) << kept;
        for (const auto& gone : each.gone) EXPECT_FALSE(fs::exists(root / gone)) << gone;
    }
}

}  // namespace
}  // namespace mirelo::cli
