/*
 * Checks how the launcher's folders are worked out from environment variables, a JSON registry
 * file and built-in fallbacks, and how chosen folders are stored in that registry. The tests that
 * resolve folders build a PrivateHome, set up variables or the registry file, and only then call
 * the folder functions. The library follows the data folder unless a registry value of its own
 * applies, and a game's folder follows the library unless its settings name one. Game data is
 * resolved apart from both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "local/folders.h"
#include "platform/registry.h"
#include "private_home.h"
#include "product/product.h"
#include "records/settings.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::PrivateHome;
using testing::read_test_file;
using testing::write_test_file;

using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A registry file holding `values` (a JSON object) under the product's key.
std::string registry_with(const std::string& values) {
    // Both parts are pasted in without escaping, so the key constant has to bring its own quotes
    // and `values` has to be JSON already.
    return std::string("{") + testing::registry_key_json + ": " + values + "}";
}

// "@" at the start stands for the temporary XDG_DATA_HOME, "~" for HOME.
fs::path expand(const PrivateHome& home, const std::string& expected) {
    // Plain string joining keeps the home in front: "@/Salt Saves" becomes the data home followed
    // by "/Salt Saves", whereas the path operator / would drop the home because the right side is
    // absolute.
    if (expected.starts_with('@')) return fs::path(home.data_home().string() + expected.substr(1));
    if (expected.starts_with('~')) return fs::path((home.root() / "home").string() + expected.substr(1));
    return fs::path(expected);
}

// The id, name and data folder differ, so a result shows which of them it was built from: "Salt
// Saves" for game data, "Salt and Stone" for the install folder.
Game sample_game() {
    Game game;
    game.id = "salt";
    game.name = "Salt & Stone";
    game.folders.data = "Salt Saves";
    return game;
}

// The data variable wins over both registry values, so even a LibraryDir there is ignored and the
// library becomes data plus "Games". For the variable, being set is what counts: an empty one
// gives an empty data path and the library "Games", and blanks around a path stay. Registry values
// are trimmed instead, and a blank or non-text one falls through to the default.
TEST(Folders, FollowTheirPrecedence) {
    struct Case {
        std::string name;
        Variables variables;
        std::optional<std::string> registry;
        std::string data;
        std::string library;
        std::string game_data;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, std::nullopt, "@/Mirelo Launcher", "@/Mirelo Launcher/Games", "@/Salt Saves"},
        {"data variable set, registry values ignored",
         {{"MIRELO_DATA_DIR", "/srv/mirelo"}},
         registry_with(R"({"DataDir": "/reg/data", "LibraryDir": "/reg/lib"})"),
         "/srv/mirelo",
         "/srv/mirelo/Games",
         "@/Salt Saves"},
        {"data variable set but empty", {{"MIRELO_DATA_DIR", ""}}, std::nullopt, "", "Games", "@/Salt Saves"},
        {"data variable kept untrimmed",
         {{"MIRELO_DATA_DIR", " /srv "}},
         std::nullopt,
         " /srv ",
         " /srv /Games",
         "@/Salt Saves"},
        {"data variable not UTF-8 counts as unset",
         {{"MIRELO_DATA_DIR", "/srv/\xff"}},
         registry_with(R"({"DataDir": "/reg/data"})"),
         "/reg/data",
         "/reg/data/Games",
         "@/Salt Saves"},
        {"DataDir moves the library along",
         {},
         registry_with(R"({"DataDir": "/e/Launcher"})"),
         "/e/Launcher",
         "/e/Launcher/Games",
         "@/Salt Saves"},
        {"LibraryDir stands by itself",
         {},
         registry_with(R"({"LibraryDir": "/f/Games"})"),
         "@/Mirelo Launcher",
         "/f/Games",
         "@/Salt Saves"},
        {"both registry values",
         {},
         registry_with(R"({"DataDir": "/e/Launcher", "LibraryDir": "/f/Games"})"),
         "/e/Launcher",
         "/f/Games",
         "@/Salt Saves"},
        {"registry values trimmed",
         {},
         registry_with(R"({"DataDir": " \t/e/Launcher \n", "LibraryDir": "\u3000/f "})"),
         "/e/Launcher",
         "/f",
         "@/Salt Saves"},
        {"registry value of blanks is absent",
         {},
         registry_with(R"({"DataDir": "   ", "LibraryDir": "\t"})"),
         "@/Mirelo Launcher",
         "@/Mirelo Launcher/Games",
         "@/Salt Saves"},
        {"empty registry values are absent",
         {},
         registry_with(R"({"DataDir": "", "LibraryDir": ""})"),
         "@/Mirelo Launcher",
         "@/Mirelo Launcher/Games",
         "@/Salt Saves"},
        {"registry value with trailing NULs",
         {},
         registry_with(R"({"DataDir": "/e/L\u0000\u0000"})"),
         "/e/L",
         "/e/L/Games",
         "@/Salt Saves"},
        {"registry value that is not text",
         {},
         registry_with(R"({"DataDir": 5, "LibraryDir": ["/x"]})"),
         "@/Mirelo Launcher",
         "@/Mirelo Launcher/Games",
         "@/Salt Saves"},
        {"values under another key",
         {},
         R"({"Software\\Other": {"DataDir": "/e"}})",
         "@/Mirelo Launcher",
         "@/Mirelo Launcher/Games",
         "@/Salt Saves"},
        {"registry file that does not read",
         {},
         "{\"DataDir\": ",
         "@/Mirelo Launcher",
         "@/Mirelo Launcher/Games",
         "@/Salt Saves"},
        {"game data variable moves only game data",
         {{"MIRELO_GAME_DATA_DIR", "/g"}},
         registry_with(R"({"DataDir": "/e/Launcher"})"),
         "/e/Launcher",
         "/e/Launcher/Games",
         "/g/Salt Saves"},
        {"game data variable set but empty",
         {{"MIRELO_GAME_DATA_DIR", ""}},
         std::nullopt,
         "@/Mirelo Launcher",
         "@/Mirelo Launcher/Games",
         "Salt Saves"},
        {"relative XDG_DATA_HOME is ignored",
         {{"XDG_DATA_HOME", "relative/data"}},
         std::nullopt,
         "~/.local/share/Mirelo Launcher",
         "~/.local/share/Mirelo Launcher/Games",
         "~/.local/share/Salt Saves"},
        {"no known folder",
         {{"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}},
         std::nullopt,
         "./Mirelo Launcher",
         "./Mirelo Launcher/Games",
         "./Salt Saves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHome home;
        if (c.registry) write_test_file(home.registry_file(), *c.registry);
        // The last case passes nullopt to take away both XDG folders and HOME, which leaves paths
        // that start with "./".
        for (const auto& [name, value] : c.variables) home.variables().set(name, value);

        // fs::path compares element by element without normalizing, so "./Games" and "Games" are
        // not equal and the table has to spell the expected form exactly.
        EXPECT_EQ(data_folder(), expand(home, c.data));
        EXPECT_EQ(library_folder(), expand(home, c.library));
        EXPECT_EQ(game_data_folder(sample_game()), expand(home, c.game_data));
        // The file name carries the environment, so staging and production do not share a cache.
        // With an empty data path the result is the bare "catalogue-staging.json".
        EXPECT_EQ(catalogue_cache_path(Environment::staging), expand(home, c.data) / "catalogue-staging.json");
        EXPECT_EQ(catalogue_cache_path(Environment::production), expand(home, c.data) / "catalogue-production.json");
    }
}

TEST(FolderRegistry, RoundTripsAndKeepsOtherValues) {
    PrivateHome home;
    write_test_file(home.registry_file(), R"({"Software\\Other": {"Kept": "yes"}})");

    ASSERT_TRUE(set_folder_registry(fs::path("/mnt/games"), fs::path("/mnt/launcher data")));
    EXPECT_EQ(folder_registry_value("LibraryDir"), fs::path("/mnt/games"));
    EXPECT_EQ(folder_registry_value("DataDir"), fs::path("/mnt/launcher data"));
    EXPECT_EQ(library_folder(), fs::path("/mnt/games"));
    EXPECT_EQ(data_folder(), fs::path("/mnt/launcher data"));
    // The value under the other key was in the file before the write, so it would be gone if the
    // write replaced the whole file.
    EXPECT_EQ(platform::read_registry_text(product().folders.data, "Software\\Other", "Kept"), "yes");

    // One value alone leaves the other as it was.
    ASSERT_TRUE(set_folder_registry(std::nullopt, fs::path("/srv/data")));
    EXPECT_EQ(folder_registry_value("LibraryDir"), fs::path("/mnt/games"));
    EXPECT_EQ(folder_registry_value("DataDir"), fs::path("/srv/data"));
    EXPECT_FALSE(folder_registry_value("Missing"));

    // A path that is not valid UTF-8 is stored with a replacement character.
    ASSERT_TRUE(set_folder_registry(fs::path("/mnt/g\xFFmes"), std::nullopt));
    // The byte FF comes back as EF BF BD, the UTF-8 form of U+FFFD, so the path read back is not
    // the one that was passed in.
    EXPECT_EQ(folder_registry_value("LibraryDir"), fs::path("/mnt/g\xEF\xBF\xBDmes"));
}

// One bad path refuses the whole call: in the first case the absolute library path is not stored
// either. An empty path counts as given and is not absolute, while nullopt means no change to that
// value.
TEST(FolderRegistry, RefusesARelativePathAndWritesNothing) {
    struct Case {
        std::string name;
        std::optional<fs::path> library;
        std::optional<fs::path> data;
    };
    const std::vector<Case> cases = {
        {"relative data, absolute library", fs::path("/mnt/games"), fs::path("launcher")},
        {"relative library", fs::path("games"), std::nullopt},
        {"empty data path", std::nullopt, fs::path("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHome home;
        auto before = registry_with(R"({"DataDir": "/old"})");
        write_test_file(home.registry_file(), before);

        auto result = set_folder_registry(c.library, c.data);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), "choose a full path");
        // Comparing the full text also catches a rewrite with the same values in another layout.
        EXPECT_EQ(read_test_file(home.registry_file()), before);
    }
}

TEST(FolderRegistry, WithNoPathOnlyCreatesTheKey) {
    PrivateHome home;
    ASSERT_TRUE(set_folder_registry(std::nullopt, std::nullopt));
    EXPECT_FALSE(folder_registry_value("DataDir"));
    EXPECT_FALSE(folder_registry_value("LibraryDir"));
    EXPECT_EQ(data_folder(), home.data_home() / "Mirelo Launcher");
}

TEST(FolderRegistry, ReportsAStoreThatCannotBeWritten) {
    PrivateHome home;
    // A file where the store's folder belongs.
    write_test_file(home.config_home() / "Mirelo Launcher", "in the way");

    auto result = set_folder_registry(fs::path("/mnt/games"), std::nullopt);

    ASSERT_FALSE(result);
    // The system's own error has to be carried inside the result, where find reaches it by type.
    EXPECT_NE(result.error().find<platform::SystemError>(), nullptr);
    EXPECT_EQ(read_test_file(home.config_home() / "Mirelo Launcher"), "in the way");
}

TEST(FolderRegistry, LeavesAStoreItCannotReadAsItIs) {
    PrivateHome home;
    const auto before = R"({"Software\\Other": {"Kept": "yes"}})";
    write_test_file(home.registry_file(), before);
    fs::permissions(home.registry_file(), fs::perms::none);
    // A user such as root reads the file in spite of its mode, and the test would then prove
    // nothing.
    if (std::ifstream(home.registry_file()).good()) GTEST_SKIP() << "permissions do not apply to this user";

    auto result = set_folder_registry(fs::path("/mnt/games"), std::nullopt);

    EXPECT_FALSE(result);
    // Read access has to come back first, or the comparison below could not open the file.
    fs::permissions(home.registry_file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_test_file(home.registry_file()), before);
}

// An ampersand turns into the word "and" set off by spaces, and runs of spaces shrink to one:
// "a&&b" gives "a and and b". The tab, the punctuation and both bytes of the accented letter are
// dropped without leaving a gap, so a name made only of such characters ends up empty.
TEST(FolderNameFor, KeepsOnlyPlainCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Salt & Stone: Part II!", "Salt and Stone Part II"},
        {"!!!", ""},
        {"", ""},
        {"  Two   Words  ", "Two Words"},
        {"Tab\tJoined", "TabJoined"},
        {"Caf\xC3\xA9 Noir", "Caf Noir"},
        {"under_score-dash 42", "under_score-dash 42"},
        {"&", "and"},
        {"a&&b", "a and and b"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(folder_name_for(name), expected) << name;
}

TEST(GameFolder, PrefersTheChosenFolderAndElseFollowsTheLibrary) {
    PrivateHome home;
    home.variables().set("MIRELO_DATA_DIR", "/first");
    Settings settings;
    auto chosen = sample_game();
    chosen.id = "chosen";
    settings.games["chosen"].install_dir = fs::path("/elsewhere/Chosen");
    auto empty_dir = sample_game();
    empty_dir.id = "empty-dir";
    // A stored empty path still counts as a choice and is returned as it is, with no fallback to
    // the library.
    settings.games["empty-dir"].install_dir = fs::path("");
    auto unnamed = sample_game();
    unnamed.id = "unnamed";
    unnamed.name = "???";
    settings.games["unnamed"].pinned = true;

    EXPECT_EQ(game_folder(settings, sample_game()), fs::path("/first/Games/Salt and Stone"));
    EXPECT_EQ(game_folder(settings, chosen), fs::path("/elsewhere/Chosen"));
    EXPECT_EQ(game_folder(settings, empty_dir), fs::path(""));
    EXPECT_EQ(game_folder(settings, unnamed), fs::path("/first/Games/unnamed"));
    // The default ignores the stored choice, even for a game that has one.
    EXPECT_EQ(default_game_folder(chosen), fs::path("/first/Games/Salt and Stone"));

    // The variable is looked up again on the next call: a game without a choice moves with it, and
    // the chosen one stays.
    home.variables().set("MIRELO_DATA_DIR", "/second");
    EXPECT_EQ(game_folder(settings, sample_game()), fs::path("/second/Games/Salt and Stone"));
    EXPECT_EQ(game_folder(settings, chosen), fs::path("/elsewhere/Chosen"));
}

}  // namespace
}  // namespace mirelo
