/*
 * Launches a small recording program through launch_game in a private home and reads back the
 * folder, arguments and variables it received. A PlayHome prepares the settings, the game and the
 * executable, and wait_for lets the child finish before its record is read. The tests also follow
 * what a launch does to the settings, in memory and on disk, when it succeeds, when the start
 * fails and when the save fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/play.h"
#include "launch_record.h"
#include "local/settings_file.h"
#include "platform/clock.h"
#include "private_home.h"
#include "product/product.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::install_record_launch;
using testing::PrivateHome;
using testing::read_launch_record;
using testing::TempDir;
using testing::write_test_file;

// A private home with a data folder, a game data base and one installed
// stand-in game whose folder the settings hold.
struct PlayHome {
    PrivateHome home;
    TempDir dir;
    Game game;
    Settings settings;

    PlayHome() {
        home.variables().set("MIRELO_DATA_DIR", (dir / "data").string());
        home.variables().set("MIRELO_GAME_DATA_DIR", (dir / "game data").string());
        // The launched program inherits this variable and leaves its record at that path, which
        // the tests read through record().
        home.variables().set("RECORD_LAUNCH_TO", record().string());
        game.id = "alpha";
        game.name = "Alpha";
        game.channels = {{"release", "Release", ""}, {"beta", "Beta", ""}};
        game.build.executables = {"alpha"};
        // The placeholder becomes the game data base joined with the game's own data folder, here
        // "--data=<dir>/game data/Alpha Saves". Both names hold a blank, so the test also shows
        // that the argument arrives in one piece.
        game.build.pass_data_dir_arg = "--data={dataDir}";
        game.folders.data = "Alpha Saves";
        settings.environment = Environment::staging;
        game_settings_entry(settings, game.id).install_dir = dir / "games" / "Alpha";
        // Differs from the first channel listed, so a launch that ignored the player's choice
        // would show up in MIRELO_CHANNEL.
        game_settings_entry(settings, game.id).channel = "beta";
        install_record_launch(dir / "games" / "Alpha" / "alpha");
    }
    fs::path record() const { return dir / "record"; }
};

// A failed wait is recorded as a test failure and gives -1, so the caller's comparison with 0
// fails as well and no empty result is read.
int wait_for(platform::ChildProcess& child) {
    auto exit = child.wait();
    if (!exit) {
        ADD_FAILURE() << exit.error().text();
        return -1;
    }
    return exit->code;
}

TEST(LaunchGame, StartsTheGameFromItsSettingsAndSavesItAsLastPlayed) {
    PlayHome home;
    // Taken before and after the run, the two times bound last_played_at. Both ends are inclusive,
    // since the whole launch may fit into one second.
    auto before = static_cast<std::int64_t>(platform::wall_clock_seconds());

    auto child = launch_game(home.settings, home.game, "the token");
    ASSERT_TRUE(child) << child.error().display();
    EXPECT_EQ(wait_for(*child), 0);
    auto after = static_cast<std::int64_t>(platform::wall_clock_seconds());

    auto record = read_launch_record(home.record());
    // The expected path has its links resolved, because a process may report its working folder
    // that way when the temporary folder lies behind a link.
    EXPECT_EQ(record.working_folder, fs::canonical(home.dir / "games" / "Alpha").string());
    EXPECT_EQ(record.arguments,
              std::vector<std::string>{"--data=" + (home.dir / "game data" / "Alpha Saves").string()});
    EXPECT_EQ(record.variable("MIRELO_API"), product().environments.staging.api);
    EXPECT_EQ(record.variable("MIRELO_CHANNEL"), "beta");
    EXPECT_EQ(record.variable("MIRELO_TOKEN"), "the token");

    EXPECT_EQ(home.settings.last_game, "alpha");
    auto played = game_settings_copy(home.settings, "alpha").last_played_at;
    ASSERT_TRUE(played);
    EXPECT_GE(*played, before);
    EXPECT_LE(*played, after);
    // The test never writes the settings itself, so a matching file proves that launch_game saved
    // them.
    EXPECT_EQ(read_settings(), home.settings);
}

TEST(LaunchGame, SignedOutTheGameGetsNoToken) {
    PlayHome home;
    // A child normally inherits its parent's variables, so a launch without a token has to remove
    // this one and not merely leave it unset.
    home.home.variables().set("MIRELO_TOKEN", "the launcher's own");
    auto child = launch_game(home.settings, home.game, std::nullopt);
    ASSERT_TRUE(child) << child.error().display();
    EXPECT_EQ(wait_for(*child), 0);
    EXPECT_EQ(read_launch_record(home.record()).variable("MIRELO_TOKEN"), std::nullopt);
}

TEST(LaunchGame, AFailedStartLeavesTheSettingsAlone) {
    PlayHome home;
    // The folder and its settings entry stay; the missing executable alone has to be reported as
    // NotInstalled.
    fs::remove(home.dir / "games" / "Alpha" / "alpha");
    auto unchanged = home.settings;

    auto child = launch_game(home.settings, home.game, "t");
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find<NotInstalled>(), nullptr) << child.error().display();
    EXPECT_EQ(home.settings, unchanged);
    EXPECT_FALSE(fs::exists(settings_path()));
}

TEST(LaunchGame, TheGameRunsWhenTheSettingsCannotBeSaved) {
    PlayHome home;
    // A file where the data folder's parent belongs: nothing can be written.
    write_test_file(home.dir / "blocked", "");
    home.home.variables().set("MIRELO_DATA_DIR", (home.dir / "blocked" / "data").string());

    auto child = launch_game(home.settings, home.game, "t");
    ASSERT_TRUE(child) << child.error().display();
    EXPECT_EQ(wait_for(*child), 0);
    // The changes in memory stay although the save failed.
    EXPECT_EQ(home.settings.last_game, "alpha");
    EXPECT_TRUE(game_settings_copy(home.settings, "alpha").last_played_at);
}

}  // namespace
}  // namespace mirelo
