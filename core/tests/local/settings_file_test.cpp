/*
 * Checks how settings are saved to and loaded from a JSON file in the data folder, and how
 * per-game settings and channels are looked up. Loading reports no failure: a file that cannot be
 * used gives defaults and is left alone. Saving is where such a file is dealt with, by renaming it
 * to ".bad" before the new one takes its place, and a save that fails leaves the earlier content
 * where it was. The game helpers work on a Settings value in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "local/settings_file.h"
#include "private_home.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::PrivateHome;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// A private home whose data folder is a temporary folder of its own.
struct DataHome {
    PrivateHome home;
    TempDir data;
    // The body runs after both members are built, so the variable can already point at data, and
    // it overrides the default place under the private home.
    DataHome() { home.variables().set("MIRELO_DATA_DIR", data.path().string()); }
    fs::path file() const { return data / "launcher-settings.json"; }
    fs::path kept() const { return data / "launcher-settings.json.bad"; }
};

TEST(SettingsFile, IsWrittenInItsIndentedFormByteForByte) {
    DataHome home;
    // Parsing and writing the same text must give back the same bytes, which pins key order,
    // indentation and line ends as well as values.
    auto settings = parse_settings(fixture("settings.golden.json"));
    ASSERT_TRUE(settings);

    ASSERT_TRUE(write_settings(*settings));
    EXPECT_EQ(read_test_file(home.file()), fixture("settings.golden.json"));
    EXPECT_EQ(read_settings(), *settings);

    ASSERT_TRUE(write_settings(Settings{}));
    EXPECT_EQ(read_test_file(home.file()), fixture("settings.defaults.golden.json"));
    // A readable file is replaced without leaving a copy.
    EXPECT_FALSE(fs::exists(home.kept()));
}

TEST(SettingsFile, FollowsTheDataFolderOnEveryCall) {
    DataHome home;
    TempDir other;
    Settings settings;
    settings.bandwidth_limit = 7;

    home.home.variables().set("MIRELO_DATA_DIR", (other / "new" / "place").string());
    ASSERT_TRUE(write_settings(settings));

    EXPECT_TRUE(fs::exists(other / "new" / "place" / "launcher-settings.json"));
    EXPECT_FALSE(fs::exists(home.file()));
    EXPECT_EQ(read_settings().bandwidth_limit, 7u);
}

TEST(SettingsFile, MissingFileReadsAsDefaultsAndWritesNothing) {
    DataHome home;
    auto settings = read_settings();
    EXPECT_EQ(settings, Settings{});
    EXPECT_TRUE(settings.auto_update);
    EXPECT_TRUE(fs::is_empty(home.data.path()));
}

TEST(SettingsFile, UnreadableFileReadsAsDefaultsAndIsKeptAtTheNextWrite) {
    // One wrong field discards the whole file: in the second case the well-formed bandwidth_limit
    // is given up along with the bad game record. An empty file counts as unreadable and is kept
    // like the others, and environment names match by case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"an open brace alone", "{"},
        {"a game record with a wrong type", R"({"bandwidth_limit": 5, "games": {"a": {"pinned": "yes"}}})"},
        {"a byte-order mark", "\xEF\xBB\xBF{}"},
        {"an unknown environment", R"({"environment": "Staging"})"},
        {"trailing text", "{} x"},
        {"an empty file", ""},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        DataHome home;
        write_test_file(home.file(), bytes);

        EXPECT_EQ(read_settings(), Settings{});
        EXPECT_EQ(read_test_file(home.file()), bytes) << "reading changed the file";

        Settings changed;
        changed.close_quits = true;
        ASSERT_TRUE(write_settings(changed));
        EXPECT_EQ(read_test_file(home.kept()), bytes);
        EXPECT_EQ(read_settings(), changed);

        // Only a file that does not read is kept: the good one stays the copy.
        changed.close_quits = false;
        ASSERT_TRUE(write_settings(changed));
        EXPECT_EQ(read_test_file(home.kept()), bytes);
    }
}

TEST(SettingsFile, KeepsOnlyTheNewestBadCopy) {
    DataHome home;
    write_test_file(home.kept(), "an older bad file");
    write_test_file(home.file(), "[1, 2");

    ASSERT_TRUE(write_settings(Settings{}));

    EXPECT_EQ(read_test_file(home.kept()), "[1, 2");
    EXPECT_EQ(read_test_file(home.file()), fixture("settings.defaults.golden.json"));
}

TEST(SettingsFile, BadFileThatCannotBeKeptAsideStaysAndTheErrorNamesBoth) {
    DataHome home;
    write_test_file(home.file(), "[1, 2");
    // A folder with content under the ".bad" name makes the rename fail. The write then stops,
    // because going on would destroy the only copy of the bad file.
    write_test_file(home.kept() / "inside", "a folder in the way of the copy");

    auto written = write_settings(Settings{});

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "rename " + home.file().string() + " -> " + home.kept().string());
    EXPECT_EQ(read_test_file(home.file()), "[1, 2");
}

TEST(SettingsFile, FileWithoutReadAccessIsKeptAside) {
    DataHome home;
    write_test_file(home.file(), R"({"close_quits": true})");
    fs::permissions(home.file(), fs::perms::none);
    if (std::ifstream(home.file()).good()) GTEST_SKIP() << "permissions do not apply to this user";

    EXPECT_EQ(read_settings(), Settings{});
    ASSERT_TRUE(write_settings(Settings{}));

    // A rename needs rights on the folder, not on the file, so the move worked without read
    // access. The mode moved along with the file and has to be opened before reading.
    fs::permissions(home.kept(), fs::perms::owner_read);
    EXPECT_EQ(read_test_file(home.kept()), R"({"close_quits": true})");
    EXPECT_EQ(read_test_file(home.file()), fixture("settings.defaults.golden.json"));
}

TEST(SettingsFile, FolderInThePlaceOfTheFileIsLeftAlone) {
    DataHome home;
    // A folder here is not treated as a bad settings file: it is not renamed to ".bad", and the
    // write fails at the replace step.
    fs::create_directories(home.file() / "inside");

    EXPECT_EQ(read_settings(), Settings{});
    auto written = write_settings(Settings{});

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "replace " + home.file().string());
    EXPECT_TRUE(fs::exists(home.file() / "inside"));
    EXPECT_FALSE(fs::exists(home.kept()));
}

TEST(SettingsFile, PathThatIsNotUnicodeFailsAndTouchesNothing) {
    DataHome home;
    // An unreadable file is put here on purpose: if it were moved aside before the new settings
    // proved writable, the failed write would leave a ".bad" file and no settings file.
    write_test_file(home.file(), "{oops");
    Settings settings;
    settings.games["a"].install_dir = fs::path("/games/\xff");

    auto written = write_settings(settings);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_test_file(home.file()), "{oops");
    EXPECT_FALSE(fs::exists(home.kept()));
}

TEST(GameSettings, CopyAndEntry) {
    DataHome home;
    Settings settings;
    settings.games["alpha"].pinned = true;

    EXPECT_TRUE(game_settings_copy(settings, "alpha").pinned);
    // Ids match by case, and looking up an unknown one returns defaults without adding an entry,
    // so the count stays at 1.
    EXPECT_EQ(game_settings_copy(settings, "Alpha"), GameSettings{});
    EXPECT_EQ(settings.games.size(), 1u);

    game_settings_entry(settings, "alpha").update_held = true;
    EXPECT_TRUE(settings.games["alpha"].pinned);
    EXPECT_TRUE(settings.games["alpha"].update_held);

    // Unlike the copy, this adds an unknown id with defaults, which is why "beta" shows up in the
    // file with its unset fields as null.
    EXPECT_EQ(game_settings_entry(settings, "beta"), GameSettings{});
    ASSERT_TRUE(write_settings(settings));
    auto text = read_test_file(home.file());
    EXPECT_NE(text.find(R"(    "beta": {
      "channel": null,
      "install_dir": null,
      "installed_build": null,
      "installed_channel": null,
      "auto_update": null,
      "update_held": false,
      "pinned": false,
      "last_played_at": null,
      "installed_notes": null
    })"),
              std::string::npos)
        << text;
}

Game game_with(std::vector<std::string> channels, std::vector<std::string> account_channels) {
    Game game;
    game.id = "alpha";
    for (auto& id : channels) game.channels.push_back(ChannelInfo{id, id, ""});
    game.you.channels = std::move(account_channels);
    return game;
}

// A saved channel only has to be listed by the game: "release" is kept although the account has
// just "beta". Otherwise the first of the game's channels that the account has is taken, then the
// game's first, and with no channels at all the literal "release".
TEST(GameChannel, PrefersASavedChannelTheGameStillLists) {
    struct Case {
        std::string name;
        std::vector<std::string> channels;
        std::vector<std::string> account_channels;
        std::optional<std::string> saved;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no saved channel: first the account may use", {"release", "beta"}, {"beta"}, std::nullopt, "beta"},
        {"saved channel the game lists", {"release", "beta"}, {"beta"}, "release", "release"},
        {"saved channel no longer listed", {"release", "beta"}, {"beta"}, "gone", "beta"},
        {"saved channel differs in case", {"release", "beta"}, {"beta"}, "Release", "beta"},
        {"no channels", {}, {"beta"}, "beta", "release"},
        {"account lists none", {"beta", "release"}, {}, std::nullopt, "beta"},
        {"account lists none of the game's", {"beta", "release"}, {"other"}, std::nullopt, "beta"},
        {"the game's order decides", {"beta", "release"}, {"release", "beta"}, std::nullopt, "beta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = game_with(c.channels, c.account_channels);
        Settings settings;
        if (c.saved) settings.games["alpha"].channel = c.saved;

        EXPECT_EQ(game_channel(settings, game), c.expected);
        // Falling back does not clear "gone" from the settings, so that choice can apply again if
        // the game lists the channel once more.
        EXPECT_EQ(settings.games["alpha"].channel, c.saved) << "the saved choice stays stored";
    }
}

}  // namespace
}  // namespace mirelo
