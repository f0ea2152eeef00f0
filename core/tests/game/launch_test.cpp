/*
 * Starts a recording program in place of a game and checks what it was given and how its end is
 * reported. RECORD_LAUNCH_TO in the environment names the file it writes, so the variables must be
 * set before spawn_game, and the record may be read only after wait has returned. The tests cover
 * the working folder, arguments, variables and open descriptors, then exit codes and signals, and
 * lastly the errors when nothing starts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/launch.h"
#include "launch_record.h"
#include "private_home.h"
#include "product/product.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::install_record_launch;
using testing::read_launch_record;
using testing::ScopedVariables;
using testing::TempDir;

// Two paths are listed, so a test chooses which entry is used by where it installs the program.
// Without a data argument the game gets no arguments at all.
Game record_game(std::optional<std::string> data_argument) {
    Game game;
    game.id = "alpha";
    game.name = "Alpha Game";
    game.build.executables = {"bin/game", "game"};
    game.build.pass_data_dir_arg = std::move(data_argument);
    return game;
}

TEST(SpawnGame, HandsTheGameItsFolderEnvironmentAndArgument) {
    struct Case {
        std::string name;
        std::string executable;  // where the game is installed, below its folder
        // The folder holding the executable, relative to the install folder. Empty means the
        // install folder itself.
        std::string working_folder;
        Environment environment;
        // No value means signed out, which must stay distinct from a token that is an empty
        // string.
        std::optional<std::string> token;
        std::optional<std::string> data_argument;
        std::string data_name;               // the data folder's name
        std::vector<std::string> arguments;  // with @ for the data folder's parent
    };
    // A data argument reaches the game as a single argument. The double blank, the quote and $HOME
    // must all arrive unchanged, which would fail if a shell split or expanded them. The byte 0xff
    // is not valid UTF-8 and arrives as the replacement character U+FFFD, the bytes EF BF BD.
    const std::vector<Case> cases = {
        {"signed in, data folder with blanks",
         "bin/game",
         "bin",
         Environment::production,
         "the token",
         "-datadir={dataDir}",
         "Alpha  Game's $HOME",
         {"-datadir=@/Alpha  Game's $HOME"}},
        {"every placeholder replaced",
         "bin/game",
         "bin",
         Environment::production,
         "t",
         "{dataDir} and {dataDir}",
         "Saves",
         {"@/Saves and @/Saves"}},
        {"a name that is no UTF-8 is shown",
         "bin/game",
         "bin",
         Environment::production,
         "t",
         "{dataDir}",
         "Saves\xff",
         {"@/Saves\xEF\xBF\xBD"}},
        {"signed out, second executable", "game", "", Environment::staging, std::nullopt, std::nullopt, "Saves", {}},
        {"empty token is still a token", "game", "", Environment::production, "", std::nullopt, "Saves", {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        auto folder = dir / "install folder";
        install_record_launch(folder / each.executable);
        // Only a path so far. It is left uncreated on purpose, as the end of the test checks that
        // the launch doesn't create it either.
        auto data_folder = dir / "Game Data" / each.data_name;
        ScopedVariables variables;
        variables.set("RECORD_LAUNCH_TO", (dir / "record").string());
        // Stands for any unrelated variable, which the game should inherit unchanged.
        variables.set("RECORD_LAUNCH_INHERITED", "kept");
        // The launcher's own values never reach the game unreplaced.
        variables.set("MIRELO_TOKEN", "the launcher's own token");
        variables.set("MIRELO_CHANNEL", "the launcher's own channel");

        GameStart start{folder, each.environment, each.token, "beta", data_folder};
        auto child = spawn_game(record_game(each.data_argument), start);
        ASSERT_TRUE(child) << child.error().display();
        auto exit = child->wait();
        ASSERT_TRUE(exit) << exit.error().text();
        EXPECT_EQ(exit->code, 0);

        auto record = read_launch_record(dir / "record");
        // The temporary folder may be reached through a symbolic link, while a process can see its
        // working folder with links resolved, so the expected path is resolved first.
        EXPECT_EQ(record.working_folder, fs::canonical(folder / each.working_folder).string());
        std::vector<std::string> arguments = each.arguments;
        for (auto& argument : arguments) {
            // The parent path is known only at run time, so the table writes @ for it. The loop
            // replaces every one, since "@/Saves and @/Saves" has two.
            for (auto at = argument.find('@'); at != std::string::npos; at = argument.find('@', at)) {
                argument.replace(at, 1, (dir / "Game Data").string());
            }
        }
        EXPECT_EQ(record.arguments, arguments);
        const auto& environments = product().environments;
        EXPECT_EQ(record.variable("MIRELO_API"),
                  each.environment == Environment::staging ? environments.staging.api : environments.production.api);
        EXPECT_EQ(record.variable("MIRELO_CHANNEL"), "beta");
        // For the signed-out case this expects the variable to be missing altogether, although the
        // launcher's own environment has one. The empty token must be present and empty.
        EXPECT_EQ(record.variable("MIRELO_TOKEN"), each.token);
        EXPECT_EQ(record.variable("RECORD_LAUNCH_INHERITED"), "kept");
        EXPECT_FALSE(fs::exists(data_folder)) << "the data folder is not the launch's to make";
    }
}

TEST(SpawnGame, GivesTheGameOnlyTheStandardDescriptors) {
    TempDir dir;
    install_record_launch(dir / "game");
    ScopedVariables variables;
    variables.set("RECORD_LAUNCH_TO", (dir / "record").string());
    // Opened as a careless library would: inheritable.
    int leaked = ::dup(STDERR_FILENO);
    // A descriptor below 3 would be one of the standard ones, and its absence in the game could
    // not be checked. A failed dup returns -1 and stops here too.
    ASSERT_GE(leaked, 3);

    auto child = spawn_game(record_game(std::nullopt), GameStart{dir.path(), Environment::production, "t", "c", {}});
    ::close(leaked);
    // Checked after the extra descriptor is closed, so that a failed start doesn't leave it open
    // for later tests.
    ASSERT_TRUE(child) << child.error().display();
    ASSERT_TRUE(child->wait());

    auto descriptors = read_launch_record(dir / "record").descriptors;
    // Only the set of descriptors matters, not the order in which they were recorded.
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
}

TEST(SpawnGame, TheWatcherReadsHowTheGameEnded) {
    struct Case {
        // Passed on through RECORD_LAUNCH_EXIT: a number to exit with, or "kill" to end by a
        // signal.
        std::string exit;
        int code;
        std::optional<int> signal;
    };
    // A death by signal is reported twice, as the signal itself and as 128 plus its number, as
    // shells do. SIGKILL is 9, which gives 137. A normal exit leaves the signal unset, and that
    // tells it apart from a game that exits with 137 by itself.
    const std::vector<Case> cases = {{"0", 0, std::nullopt}, {"3", 3, std::nullopt}, {"kill", 128 + SIGKILL, SIGKILL}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.exit);
        TempDir dir;
        install_record_launch(dir / "game");
        ScopedVariables variables;
        variables.set("RECORD_LAUNCH_TO", (dir / "record").string());
        variables.set("RECORD_LAUNCH_EXIT", each.exit);

        auto child =
            spawn_game(record_game(std::nullopt), GameStart{dir.path(), Environment::production, "t", "c", {}});
        ASSERT_TRUE(child) << child.error().display();
        auto exit = child->wait();
        ASSERT_TRUE(exit) << exit.error().text();
        EXPECT_EQ(exit->code, each.code);
        EXPECT_EQ(exit->signal, each.signal);
    }
}

TEST(SpawnGame, SaysWhyNothingStarted) {
    TempDir dir;
    // Used for both attempts below. Only the content of the folder changes between them.
    auto start = GameStart{dir.path(), Environment::production, std::nullopt, "c", {}};

    auto missing = spawn_game(record_game(std::nullopt), start);
    ASSERT_FALSE(missing);
    // An empty folder gives an error type of its own, so a caller can recognise it without
    // comparing texts.
    ASSERT_NE(missing.error().find<NotInstalled>(), nullptr) << missing.error().display();
    EXPECT_EQ(missing.error().display(), "Alpha Game isn't installed in this folder yet.");

    testing::write_test_file(dir / "game", "not a program");
    // With no execute bit the file is still found, so the failure comes from starting it and not
    // from the search. The system refuses such a file even for root.
    fs::permissions(dir / "game", fs::perms::owner_read | fs::perms::owner_write);
    auto refused = spawn_game(record_game(std::nullopt), start);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "start " + (dir / "game").string());
    // The display names only the step and the path. The system's error code is kept beneath it and
    // has to be looked up by type.
    const auto* system = refused.error().find<platform::SystemError>();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->code, EACCES);
}

}  // namespace
}  // namespace mirelo
