/*
 * Drives the launcher's settings and folder commands by name with JSON arguments, then compares
 * each answer with what reached the settings file, the disk and the fake port. One fixture starts
 * with a cached catalogue of two games. The other starts without the data folder override, so that
 * choose_folders can relocate the launcher's own data. Both prepare variables or catalogue first
 * and call start() last. The tests read results back with read_settings(), so a command that
 * changed only its in-memory settings would fail here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "local/settings_file.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::read_test_file;
using testing::valid_game;
using testing::write_test_file;

// An entry with only what `set` puts in it.
template <class Set>
GameSettings entry_with(Set set) {
    GameSettings entry;
    set(entry);
    return entry;
}

// The two games differ on purpose: g1 offers an extra channel "beta" for the channel cases, and g2
// lists no save folders, so opening its saves has to settle for the whole data folder.
class FolderSettingsTest : public testing::DesktopTest {
protected:
    void SetUp() override {
        Game game = valid_game("g1");
        game.channels.push_back(ChannelInfo{"beta", "Beta", ""});
        Game no_saves = valid_game("g2");
        no_saves.folders.saves.clear();
        cache_catalogue({game, no_saves});
        // Set before start(), and kept below the scratch home so that the saves cases create
        // folders there and not in the real user's home.
        home.variables().set("MIRELO_GAME_DATA_DIR", (home.root() / "game-data").string());
        start();
    }

    // Where g1 lives while its entry names no folder: the library inside the data folder, then the
    // game's display name and not its id.
    fs::path default_folder() const { return data_dir() / product().folders.library / "Game g1"; }
};

// Each row gives the fields of one request and the whole entry that must result, so a field
// applied by mistake fails as surely as one left out. The "channel not offered" row also sends
// pinned, and its empty entry shows that a refusal leaves the valid fields unapplied too.
TEST_F(FolderSettingsTest, GameSettingsAreCheckedThenAppliedInOrder) {
    const auto parent = home.root() / "parent";
    struct Case {
        const char* name;
        std::string args;
        std::optional<std::string> error;
        GameSettings expected;  // g1's entry afterwards
        std::optional<std::string> last_game;
    };
    // Rows with two competing fields fix the order of application. With installParent and
    // installDir together, the parent wins and the game's name is appended, giving parent/"Game
    // g1". With autoUpdate false and followAutoUpdate true, following wins and no choice of its
    // own remains.
    const std::vector<Case> cases = {
        {"only the game", R"("game":"g1")", std::nullopt, {}, std::nullopt},
        {"last false", R"("game":"g1","last":false)", std::nullopt, {}, std::nullopt},
        {"last true", R"("game":"g1","last":true)", std::nullopt, {}, "g1"},
        {"channel not offered",
         R"("game":"g1","channel":"alpha","pinned":true)",
         "That channel isn't offered for this game.",
         {},
         std::nullopt},
        {"channel offered", R"("game":"g1","channel":"beta")", std::nullopt,
         entry_with([](auto& e) { e.channel = "beta"; }), std::nullopt},
        {"parent wins over folder",
         R"("game":"g1","installParent":")" + parent.string() + R"(","installDir":"/elsewhere")", std::nullopt,
         entry_with([&](auto& e) { e.install_dir = parent / "Game g1"; }), std::nullopt},
        {"relative parent", R"("game":"g1","installParent":"games")", "Choose a folder.", {}, std::nullopt},
        {"folder", R"("game":"g1","installDir":"/games/mine")", std::nullopt,
         entry_with([](auto& e) { e.install_dir = "/games/mine"; }), std::nullopt},
        {"relative folder", R"("game":"g1","installDir":"games/mine")", "Choose a folder.", {}, std::nullopt},
        {"follow wins over own choice",
         R"("game":"g1","autoUpdate":false,"followAutoUpdate":true)",
         std::nullopt,
         {},
         std::nullopt},
        {"held after follow", R"("game":"g1","followAutoUpdate":true,"updateHeld":true)", std::nullopt,
         entry_with([](auto& e) { e.update_held = true; }), std::nullopt},
        {"own choice", R"("game":"g1","autoUpdate":false,"pinned":true)", std::nullopt, entry_with([](auto& e) {
             e.auto_update = false;
             e.pinned = true;
         }),
         std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Clears both copies, the one in memory and the one on disk, since a value left by the
        // previous row would show up in this row's entry.
        state->core.settings = Settings{};
        ASSERT_TRUE(write_settings(state->core.settings));
        auto answer = call("save_game_settings", "{" + each.args + "}");
        if (each.error) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), *each.error);
        } else {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_TRUE(answer->text.starts_with(R"({"environment":)"));
        }
        // Checked after refusals as well as successes, because a refused request must leave the
        // file as it was.
        auto saved = read_settings();
        EXPECT_EQ(game_settings_copy(saved, "g1"), each.expected);
        // Following the launcher's choice writes an entry that holds nothing else.
        if (each.expected == GameSettings{} && !contains(each.args, "followAutoUpdate")) {
            // An entry equal to the default could be either absent or present but blank, and the
            // comparison above may not tell these apart. This check asks for absence, for example
            // after "last" alone, which belongs to the launcher and not to g1.
            EXPECT_FALSE(saved.games.contains("g1")) << "no entry made";
        }
        EXPECT_EQ(saved.last_game, each.last_game);
    }
}

// Covers the two meanings of a folder change: for a game that isn't installed it only edits the
// setting, while for an installed one it would leave the files behind, so the command refuses and
// points to Move.
TEST_F(FolderSettingsTest, AnInstalledGameIsMovedNotRepointedAndAnEmptyFolderGoesBackToTheDefault) {
    // Starts from a custom folder so that the empty installDir has something to undo; customFolder
    // false in the answer proves the reset.
    game_settings_entry(state->core.settings, "g1").install_dir = home.root() / "mine";
    EXPECT_TRUE(contains(value_of("save_game_settings", R"({"game":"g1","installDir":""})"),
                         R"("installDir":")" + default_folder().string() + R"(","customFolder":false)"));

    // The call above put g1 back on its default folder, so the executable has to be placed there
    // for the game to count as installed.
    write_test_file(default_folder() / "bin/game.exe", "exe");
    EXPECT_EQ(error_of("save_game_settings", R"({"game":"g1","installDir":"/games/other"})"),
              "Move Game g1 instead of choosing a new folder.");
    EXPECT_EQ(error_of("save_game_settings", R"({"game":"g1","installParent":"/games"})"),
              "Use Move to relocate an installed game.");
    EXPECT_EQ(error_of("save_game_settings", R"({"game":"nope","pinned":true})"), "That game isn't in your library.");
    // The unknown id must not leave an entry behind.
    EXPECT_FALSE(read_settings().games.contains("nope"));
}

TEST_F(FolderSettingsTest, OpenFolderCreatesWhatIsMissingAndOpensIt) {
    struct Case {
        const char* args;
        std::optional<std::string> error;
        fs::path opened;
    };
    // The name of the folder is matched exactly, so "Data" is refused where "data" works. An
    // unknown name is reported even when a valid game is given. The logs row stays last because
    // the check after the loop expects its line at the end of the log.
    const std::vector<Case> cases = {
        {R"({"which":"Data"})", "Unknown folder.", {}},
        {R"({"which":"nope","game":"g1"})", "Unknown folder.", {}},
        {R"({"which":"saves"})", "Which game?", {}},
        {R"({"which":"install","game":"nope"})", "That game isn't in your library.", {}},
        {R"({"which":"data"})", std::nullopt, data_dir()},
        {R"({"which":"library"})", std::nullopt, data_dir() / product().folders.library},
        {R"({"which":"install","game":"g1"})", std::nullopt, default_folder()},
        {R"({"which":"saves","game":"g1"})", std::nullopt, home.root() / "game-data" / "Data g1" / "saves"},
        {R"({"which":"saves","game":"g2"})", std::nullopt, home.root() / "game-data" / "Data g2"},
        {R"({"which":"logs"})", std::nullopt, data_dir() / "launcher.log"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.args);
        const auto before = port->calls().size();
        auto answer = call("open_folder", each.args);
        if (each.error) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), *each.error);
            // A refusal must not reach the desktop at all, so the number of port calls stays the
            // same.
            EXPECT_EQ(port->calls().size(), before);
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->text, "null");
        EXPECT_EQ(port->calls().back(), "open " + each.opened.string());
        // Nothing in the fixture made the game folders, so their existence here shows that the
        // command created them before opening.
        EXPECT_TRUE(fs::exists(each.opened));
    }
    EXPECT_TRUE(read_test_file(data_dir() / "launcher.log").ends_with("] log opened\n"));
    // The first and last occurrence coincide only if the line was written once, so opening the log
    // a second time must add nothing.
    value_of("open_folder", R"({"which":"logs"})");
    auto log = read_test_file(data_dir() / "launcher.log");
    EXPECT_EQ(log.find("log opened"), log.rfind("log opened")) << "an existing log gets no line";

    port->can_open = false;
    EXPECT_EQ(error_of("open_folder", R"({"which":"data"})"), "Couldn't open File Explorer.");
    EXPECT_EQ(error_of("open_folder", R"({"which":"logs"})"), "Couldn't open Notepad.");
}

// The override is dropped in the constructor, which gtest runs before SetUp(), so start() already
// sees the launcher without a fixed data folder.
class ChooseFoldersTest : public testing::DesktopTest {
protected:
    ChooseFoldersTest() { home.variables().set("MIRELO_DATA_DIR", std::nullopt); }
    void SetUp() override { start(); }
};

// folders_chosen records that the player has answered. A refused path leaves it false, so the
// question stays open, while keep sets it and ignores the data path sent along with it.
TEST_F(ChooseFoldersTest, RefusalsChangeNothingAndKeepOnlyMarksTheQuestion) {
    EXPECT_EQ(error_of("choose_folders", R"({"data":"relative","keep":false})"), "Choose a full path.");
    EXPECT_FALSE(read_settings().folders_chosen);
    EXPECT_EQ(error_of("choose_folders", R"({"library":"relative","keep":false})"),
              "Something went wrong. Try again, and if it keeps happening, contact support from Settings.");
    EXPECT_FALSE(read_settings().folders_chosen);

    const auto before = data_folder();
    value_of("choose_folders", R"({"data":")" + (home.root() / "new-data").string() + R"(","keep":true})");
    EXPECT_EQ(data_folder(), before);
    EXPECT_FALSE(fs::exists(home.root() / "new-data"));
    EXPECT_TRUE(read_settings().folders_chosen);
}

// The old log gives the move something to carry: its content must turn up unchanged in the new
// folder.
TEST_F(ChooseFoldersTest, MovesTheDataAndRecordsTheLibrary) {
    write_test_file(data_folder() / "launcher.log", "[1] old line\n");
    const auto data = home.root() / "new-data";
    const auto library = home.root() / "new-library";
    auto view = value_of("choose_folders",
                         R"({"data":")" + data.string() + R"(","library":")" + library.string() + R"(","keep":false})");
    EXPECT_TRUE(contains(view, R"("dataDir":")" + data.string() + R"(","libraryDir":")" + library.string() + "\""))
        << view;
    EXPECT_EQ(read_test_file(data / "launcher.log"), "[1] old line\n");
    // read_settings() follows the current data folder, so this reads the file at the new place and
    // would fail if the flag had been saved only at the old one.
    EXPECT_TRUE(read_settings().folders_chosen) << "the settings in the new folder";
}

}  // namespace
}  // namespace mirelo::desktop
