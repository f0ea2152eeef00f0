/*
 * Runs the commands that act on one game, namely launch, rollback, uninstall, clear_chunks,
 * move_game and check_update, against real files in a scratch home. Launches start a shell script
 * in place of the game, and its end arrives later as a game-exited event on the fake port, so
 * tests wait for events before checking what followed. The running, installing and moving marks in
 * the shared state decide which commands are refused, and several tests set them directly to avoid
 * timing. Update checks talk to a scripted studio server and share the same fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_check.h"
#include "crypto/sha256.h"
#include "desktop_fixture.h"
#include "install/folder_paths.h"
#include "install/record.h"
#include "local/settings_file.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::read_test_file;
using testing::valid_game;
using testing::write_test_file;

// Caches two games, so that a test can check that what happens to g1 doesn't block or change g2.
// Neither is installed until a test calls one of the helpers.
class GameCommandTest : public testing::DesktopTest {
protected:
    void SetUp() override {
        cache_catalogue({valid_game("g1"), valid_game("g2")});
        start();
    }

    // Follows the current settings, so the result changes once a test or a move sets install_dir.
    // The id must be in the cached catalogue, as the lookup result is dereferenced unchecked.
    fs::path folder_of(const std::string& id) const {
        return game_folder(state->core.settings, *find_game(state->core, id));
    }

    // The game's executable as a shell script.
    void install_script(const std::string& id, std::string_view body) {
        auto file = folder_of(id) / "bin/game.exe";
        write_test_file(file, "#!/bin/sh\n" + std::string(body) + "\n");
        // Without the execute permission the system would refuse to start the script; the .exe
        // ending doesn't matter, because the first line names the interpreter.
        fs::permissions(file, fs::perms::owner_all);
    }

    // An installed build "b2" of two files with the replaced "a.txt" kept aside.
    void install_updated(const std::string& id) {
        // Taken from the settings at this moment, so a test that wants a custom folder has to set
        // install_dir before calling this helper.
        auto folder = folder_of(id);
        install_script(id, "exit 0");
        write_test_file(folder / "a.txt", "new a");
        // Left out of the manifest below, which makes it the player's own file and not part of the
        // build.
        write_test_file(folder / "saves/one.sav", "the player's");
        write_test_file(previous_dir(folder) / "a.txt", "old a");
        Manifest manifest{"alpha-manifest", 1, "b2", "", "", 0, {}};
        // The size is read from the file because the script's length depends on its body, while
        // "new a" below is simply 5 bytes.
        manifest.files.push_back(
            ManifestFile{"bin/game.exe", fs::file_size(folder / "bin/game.exe"), {}, {}, {}, true});
        manifest.files.push_back(ManifestFile{"a.txt", 5, {}, {}, {}, false});
        // A failed assertion here leaves only this helper and the calling test goes on, though it
        // is already marked as failed.
        ASSERT_TRUE(write_install_index(folder, InstallIndex{"b2", manifest, {}}));
    }

    // The index counts all events on the port, not only the exits, so it fits tests in which
    // nothing else is emitted.
    std::string exited(std::size_t index) const { return port->events().at(index).payload; }
};

// Two launches in a row, one ending with 0 and one with 3, show that the code is passed through as
// it is and that the slot is free for the next run.
TEST_F(GameCommandTest, LaunchReportsTheExitCodeAndBringsTheWindowBack) {
    const std::vector<int> codes = {0, 3};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        install_script("g1", "exit " + std::to_string(codes[i]));
        EXPECT_EQ(value_of("launch", R"({"game":"g1"})"), "null");
        // Events pile up over the rounds, so round i waits for i + 1 of them: one in the first
        // round, two in the second.
        ASSERT_TRUE(port->wait_for_events("game-exited", i + 1));
        EXPECT_EQ(port->events().at(i).name, "game-exited");
        EXPECT_EQ(exited(i), R"({"game":"g1","code":)" + std::to_string(codes[i]) + "}");
        EXPECT_EQ(state->running->get(), std::nullopt);
        // The window comes back after the event; the next launch must not
        // overtake it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each run makes three window calls: minimize, unminimize and focus. The first round
        // therefore waits for 3 and the second for 6. The deadline keeps a missing call from
        // hanging the test; the comparison after the loop then reports it.
        while (port->calls().size() < 3 * (i + 1) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(port->calls(),
              (std::vector<std::string>{"minimize", "unminimize", "focus", "minimize", "unminimize", "focus"}));
    EXPECT_EQ(read_settings().last_game, "g1");
}

// The script loops until a file appears, so the test and not a timer decides how long the game
// runs, and the refusals are checked while it surely does.
TEST_F(GameCommandTest, ARunningGameRefusesASecondLaunchAndItsFolderCommands) {
    auto stop = home.root() / "stop";
    install_script("g1", "while [ ! -e '" + stop.string() + "' ]; do sleep 0.02; done\nexit 0");
    EXPECT_EQ(value_of("launch", R"({"game":"g1"})"), "null");
    // The slot is taken by the time launch answers, so a second launch can't slip in between.
    EXPECT_EQ(state->running->get(), "g1");

    EXPECT_EQ(error_of("launch", R"({"game":"g1"})"), "Game g1 is already running.");
    EXPECT_EQ(error_of("launch", R"({"game":"g2"})"), "Another game is running. Close it first.");
    // These commands change or delete files in the folder the running game uses, so they are
    // refused for that game alone.
    for (const char* command : {"rollback", "uninstall", "clear_chunks"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(error_of(command, R"({"game":"g1"})"), "Close Game g1 first.");
    }
    EXPECT_EQ(error_of("move_game", R"({"game":"g1","parent":"/tmp"})"), "Close Game g1 first.");
    EXPECT_EQ(value_of("clear_chunks", R"({"game":"g2"})"), "0") << "another game's run is no reason to refuse";
    EXPECT_TRUE(contains(value_of("get_view"), R"("running":"g1")"));
    EXPECT_TRUE(fs::exists(folder_of("g1") / "bin/game.exe"));

    // Creating the file ends the script's loop, and it exits with 0.
    write_test_file(stop, "");
    ASSERT_TRUE(port->wait_for_events("game-exited"));
    EXPECT_EQ(port->events().size(), 1u) << "one process started";
    EXPECT_EQ(exited(0), R"({"game":"g1","code":0})");
    EXPECT_EQ(state->running->get(), std::nullopt);
}

// launch must give back the running slot when it fails. Otherwise later launches would be refused
// for a game that never started.
TEST_F(GameCommandTest, LaunchOfAGameNotInstalledFreesTheSlot) {
    EXPECT_EQ(error_of("launch", R"({"game":"g1"})"), "Game g1 isn't installed in this folder yet.");
    EXPECT_EQ(state->running->get(), std::nullopt);
    EXPECT_TRUE(port->calls().empty()) << "the window stays";
}

// Covers the two other reasons to refuse. The marks are set by hand, so no real install or move
// has to be caught halfway.
TEST_F(GameCommandTest, AnInstallingOrMovingGameIsLeftAlone) {
    install_updated("g1");
    state->installing_id.set("g1");
    for (const char* command : {"rollback", "uninstall", "clear_chunks"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(error_of(command, R"({"game":"g1"})"), "Wait for the install to finish, or stop it first.");
    }
    // Cleared before the move is claimed, so the next refusals can only come from the move.
    state->installing_id.set(std::nullopt);

    ASSERT_TRUE(state->start_moving("g1"));
    for (const char* command : {"rollback", "uninstall", "clear_chunks", "launch"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(error_of(command, R"({"game":"g1"})"), "Wait for the move to finish.");
    }
    EXPECT_EQ(error_of("move_game", R"({"game":"g1","parent":"/tmp"})"), "Wait for the move to finish.");
    // The refused launch must not leave g1 marked as running.
    EXPECT_EQ(state->running->get(), std::nullopt);
    state->stop_moving("g1");
    // After all the refusals both the current and the set-aside files are still there.
    EXPECT_TRUE(fs::exists(previous_dir(folder_of("g1"))) && fs::exists(folder_of("g1") / "a.txt"));
}

// Going back would be pointless if the next automatic update brought the newer build in again, so
// rollback also turns off autoUpdate and sets updateHeld.
TEST_F(GameCommandTest, RollbackPutsTheEarlierBuildBackAndHoldsIt) {
    install_updated("g1");
    EXPECT_TRUE(contains(value_of("get_view"), R"("canRollBack":true)"));
    auto view = value_of("rollback", R"({"game":"g1"})");
    EXPECT_EQ(read_test_file(folder_of("g1") / "a.txt"), "old a");
    // The fields are matched as one run of text, so their order in the view counts as well as
    // their values. canRollBack is false now because the set-aside build has been used up.
    EXPECT_TRUE(contains(view, R"("canRollBack":false,"pinned":false,"lastPlayedAt":null,"installedBytes":0,)"
                               R"("chunkCacheBytes":0,"autoUpdate":false,"updateHeld":true,)"))
        << view;
    auto saved = read_settings().games.at("g1");
    EXPECT_TRUE(saved.update_held);
    EXPECT_EQ(saved.auto_update, false);

    // g2 has no earlier build, so the command fails before it touches the settings.
    EXPECT_EQ(error_of("rollback", R"({"game":"g2"})"),
              "Something went wrong. Try again, and if it keeps happening, contact support from Settings.");
    EXPECT_FALSE(read_settings().games.contains("g2")) << "a failed rollback changes no settings";
}

TEST_F(GameCommandTest, UninstallRemovesTheBuildAndKeepsTheChosenFolder) {
    auto chosen = home.root() / "chosen" / "Game g1";
    // Set first because install_updated() writes to wherever the settings point.
    game_settings_entry(state->core.settings, "g1").install_dir = chosen;
    game_settings_entry(state->core.settings, "g1").installed_build = "b2";
    install_updated("g1");
    auto view = value_of("uninstall", R"({"game":"g1"})");
    EXPECT_FALSE(fs::exists(chosen / "bin/game.exe"));
    EXPECT_FALSE(fs::exists(chosen / ".launcher"));
    EXPECT_EQ(read_test_file(chosen / "saves/one.sav"), "the player's");
    EXPECT_TRUE(contains(view, R"("installDir":")" + chosen.string() +
                                   R"(","customFolder":true,"installedBuild":null,"installed":false,)"))
        << view;
    // The folder choice outlives the build, so a later install goes to the same place.
    EXPECT_EQ(read_settings().games.at("g1").install_dir, chosen);
}

// The answer is the sum over the stored chunks, here 5 + 6 = 11 bytes. With the chunk folder gone,
// a second call finds nothing and answers 0 instead of failing.
TEST_F(GameCommandTest, ClearChunksAnswersTheBytesFreed) {
    write_test_file(folder_of("g1") / ".launcher/chunks/ab/one", "12345");
    write_test_file(folder_of("g1") / ".launcher/chunks/cd/two", "123456");
    EXPECT_EQ(value_of("clear_chunks", R"({"game":"g1"})"), "11");
    EXPECT_FALSE(fs::exists(folder_of("g1") / ".launcher/chunks"));
    EXPECT_EQ(value_of("clear_chunks", R"({"game":"g1"})"), "0");
}

// The request names the parent, and the game keeps its own folder name below it, so "elsewhere"
// becomes "elsewhere/Game g1".
TEST_F(GameCommandTest, MoveCopiesThenPointsTheGameAtTheNewFolderAndLogsIt) {
    install_updated("g1");
    auto from = folder_of("g1");
    auto parent = home.root() / "elsewhere";
    EXPECT_EQ(value_of("move_game", R"({"game":"g1","parent":")" + parent.string() + R"("})"), R"({"leftover":false})");
    auto to = parent / "Game g1";
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_test_file(to / "a.txt"), "new a");
    EXPECT_EQ(read_settings().games.at("g1").install_dir, to);
    EXPECT_TRUE(contains(value_of("get_view"), R"("installDir":")" + to.string() + R"(","customFolder":true)"));
    auto log = read_test_file(data_dir() / "launcher.log");
    EXPECT_TRUE(contains(log, "] move_game g1 -> " + to.string() + " leftover=false\n")) << log;

    // Moving to the folder the game is already in counts as success without work. The unchanged
    // log shows that no copy was made.
    EXPECT_EQ(value_of("move_game", R"({"game":"g1","parent":")" + parent.string() + R"("})"), R"({"leftover":false})")
        << "already there";
    EXPECT_EQ(read_test_file(data_dir() / "launcher.log"), log) << "nothing moved, nothing logged";
    // The claim has to end after success too, or the game would stay blocked for other commands.
    EXPECT_FALSE(state->is_moving("g1"));

    EXPECT_EQ(error_of("move_game", R"({"game":"g2","parent":")" + parent.string() + R"("})"),
              "Game g2 isn't installed yet.");
    EXPECT_EQ(error_of("move_game", R"({"game":"g1","parent":"relative"})"), "Choose a folder.");
    EXPECT_FALSE(state->is_moving("g1")) << "a refused move ends its claim";
}

// Adds nothing to the fixture; it only gives the update tests a suite name of their own.
class UpdateCheckCommandTest : public GameCommandTest {};

TEST_F(UpdateCheckCommandTest, AnswersTheChannelsOfferWithTheEstimates) {
    // With the manifest unavailable the download size can't be worked out from its files, so the
    // answer falls back to the channel's totalBytes of 10,000.
    server.serve("/storage/b2.json", studio::error_reply(404, "not_found", "gone"));
    server.serve_channel(
        "g1", "release",
        R"({"channel":"release","build":"b2","manifest":")" + server.origin() +
            R"(/storage/b2.json","manifestSha256":")" + std::string(64, 'a') +
            R"(","totalBytes":10000,"notes":"new","minLauncher":null,"dlToken":"dl","dlTokenExpires":0})");
    // With nothing installed, needed is true and the whole build counts as download. The space
    // adds 1,000 and the fixed reserve to the 10,000 bytes.
    EXPECT_EQ(value_of("check_update", R"({"game":"g1"})"),
              R"({"channel":"release","build":"b2","installed":null,"needed":true,"total_bytes":10000,)"
              R"("download_bytes":10000,"notes":"new","installed_notes":null,"space_needed":)" +
                  std::to_string(10'000 + 1'000 + install_space_reserve) +
                  R"(,"min_launcher":null,"launcher_too_old":false})");

    // From here the channel itself fails, and unlike a missing manifest that leaves nothing to
    // offer, so the command answers an error.
    server.script("/v1/launcher/games/g1/channels/release", studio::error_reply(500, "server", "down"));
    EXPECT_EQ(error_of("check_update", R"({"game":"g1"})"),
              "Something went wrong on our side. Please try again in a minute.");
}

// The channel serves b2 and the installed record says b2, so needed is false and notes stays null.
TEST_F(UpdateCheckCommandTest, AnUpToDateGameOffersNoUpdateNotesButItsBuildsNotes) {
    install_updated("g1");
    // Held as a reference into the live settings, so the loop can change the saved notes between
    // two calls without restarting the launcher.
    auto& entry = state->core.settings.games["g1"];
    entry.installed_channel = "release";
    server.serve_channel(
        "g1", "release",
        R"({"channel":"release","build":"b2","manifest":"","manifestSha256":"",)"
        R"("totalBytes":10000,"notes":"b2 notes","minLauncher":null,"dlToken":"dl","dlTokenExpires":0})");
    // Notes saved at install take precedence. Only when none were saved do the channel's notes for
    // the same build stand in for them.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, R"("notes":null,"installed_notes":"b2 notes")"},
        {"saved at install", R"("notes":null,"installed_notes":"saved at install")"},
    };
    for (const auto& [saved, expected] : cases) {
        SCOPED_TRACE(expected);
        entry.installed_notes = saved;
        auto check = value_of("check_update", R"({"game":"g1"})");
        EXPECT_TRUE(contains(check, R"("needed":false)")) << check;
        EXPECT_TRUE(contains(check, expected)) << check;
    }
}

}  // namespace
}  // namespace mirelo::desktop
