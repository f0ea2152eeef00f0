/*
 * Covers the move from an older launcher: adopting its game folders into the settings, then
 * finding and running its uninstaller. The adoption tests lay out old settings and installs below
 * a private home, call adopt_legacy_installs, and compare the settings in memory with the saved
 * file. The uninstaller tests write the registry entry first, because both the lookup and the run
 * start from it. Most of them pass a runner that only notes the call, and the last one starts real
 * files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/takeover.h"
#include "catalogue_test_support.h"
#include "install/record.h"
#include "json/writer.h"
#include "local/settings_file.h"
#include "private_home.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::catalogue_of;
using testing::PrivateHome;
using testing::read_test_file;
using testing::valid_game;
using testing::write_test_file;

// A JSON string literal of a path.
std::string quoted(const fs::path& path) { return json::to_text(json::Value(path.string())); }

// The presence of a legacy value makes a game a candidate for adoption. An empty object is enough,
// and the old settings are then looked for under "launcher-settings.json".
Game legacy_game(std::string id, json::Value legacy = json::Value(json::Object{})) {
    Game game = valid_game(std::move(id));
    game.legacy = std::move(legacy);
    return game;
}

// Builds a legacy value that names a different old settings file, relative to the game's data
// folder.
json::Value settings_file_named(std::string name) {
    return json::Value(json::Object{{"settingsFile", json::Value(std::move(name))}});
}

// The values adoption should put into a game's entry. An empty member has to be absent there too,
// because the test compares whole entries.
struct Expected {
    std::optional<std::string> folder;  // below the home's root
    std::optional<std::string> channel;
    std::optional<std::string> installed_build;
    std::optional<std::string> installed_channel;
};

// Each row lays out one old installation and states the entry it should lead to, or none.
TEST(AdoptLegacyInstalls, TakesTheOlderLaunchersFoldersAndRefusesWhatCouldLeaveThem) {
    struct Case {
        const char* name;
        Game game;
        // The older launcher's settings file below the game's data folder,
        // "{install}" standing for the installed folder.
        std::optional<std::pair<std::string, std::string>> old_settings;
        std::string installed_at;  // below the home's root; "" for nowhere
        // Gives the settings an entry that has nothing but its pinned flag set. Even that counts
        // as the player's own record and keeps adoption away.
        bool has_entry_already;
        // Without a value, the settings must stay as they were and no settings file may appear.
        std::optional<Expected> expected;
    };
    // The "Game" folder inside the game's data folder, which is tried when the old settings name
    // no usable folder. The text has to agree with the home's data_home() and the folder name that
    // valid_game gives.
    const std::string default_folder = "data-home/Data g/Game";
    // "{install}" has no quotes around it because its replacement is a complete JSON string with
    // its own. The member "other" shows that unknown members do no harm.
    const std::string named = R"({"install_dir": {install}, "channel": "beta", "installed_build": "41",)"
                              R"( "installed_channel": "beta", "other": 1})";
    // Content of the wrong kind falls back to the default folder: {"install_dir": 7, "channel": 3}
    // gives that folder and no channel. A path that steps up, or an absolute settings name, leads
    // to no adoption, even though a real install lies where it points.
    const std::vector<Case> cases = {
        {"no legacy value", valid_game("g"), std::pair{"launcher-settings.json", named}, "Old/Game", false,
         std::nullopt},
        {"named folder with its strings", legacy_game("g"), std::pair{"launcher-settings.json", named}, "Old/Game",
         false, Expected{"Old/Game", "beta", "41", "beta"}},
        {"no old settings, default folder", legacy_game("g"), std::nullopt, default_folder, false,
         Expected{default_folder, std::nullopt, std::nullopt, std::nullopt}},
        {"install_dir a number", legacy_game("g"),
         std::pair{"launcher-settings.json", R"({"install_dir": 7, "channel": 3})"}, default_folder, false,
         Expected{default_folder, std::nullopt, std::nullopt, std::nullopt}},
        {"not an object", legacy_game("g"), std::pair{"launcher-settings.json", "[1]"}, default_folder, false,
         Expected{default_folder, std::nullopt, std::nullopt, std::nullopt}},
        {"not JSON", legacy_game("g"), std::pair{"launcher-settings.json", "{"}, default_folder, false,
         Expected{default_folder, std::nullopt, std::nullopt, std::nullopt}},
        {"own settings name", legacy_game("g", settings_file_named("ormsveld/settings.json")),
         std::pair{"ormsveld/settings.json", named}, "Old/Game", false, Expected{"Old/Game", "beta", "41", "beta"}},
        {"legacy value not an object", legacy_game("g", json::Value(true)), std::pair{"launcher-settings.json", named},
         "Old/Game", false, Expected{"Old/Game", "beta", "41", "beta"}},
        {"no install in the folder", legacy_game("g"), std::pair{"launcher-settings.json", named}, "", false,
         std::nullopt},
        {"player's record first", legacy_game("g"), std::pair{"launcher-settings.json", named}, "Old/Game", true,
         std::nullopt},
        {"settings name stepping up", legacy_game("g", settings_file_named("../escape.json")),
         std::pair{"../escape.json", named}, "Old/Game", false, std::nullopt},
        {"settings name absolute", legacy_game("g", settings_file_named("{root}/escape.json")),
         std::pair{"{root}/escape.json", named}, "Old/Game", false, std::nullopt},
        {"install_dir stepping up", legacy_game("g"),
         std::pair{"launcher-settings.json", R"({"install_dir": {install}/../Game, "channel": "beta"})"}, "Old/Game",
         false, std::nullopt},
        {"install_dir empty", legacy_game("g"), std::pair{"launcher-settings.json", R"({"install_dir": ""})"},
         default_folder, false, Expected{default_folder, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        PrivateHome home;
        // Keeps the launcher's own files apart from the games' data folders, which lie under
        // data_home().
        home.variables().set("MIRELO_DATA_DIR", (home.root() / "launcher").string());
        fs::path data = home.data_home() / each.game.folders.data;
        Game game = each.game;
        // The table is built before any home exists, so "{root}" is filled in here. The settings
        // name and the path of the file written both pass through this function and therefore
        // still name the same file.
        auto rooted = [&](std::string text) {
            if (text.starts_with("{root}")) text.replace(0, 6, home.root().string());
            return text;
        };
        // A legacy value that is not an object, such as true, gives a null pointer here and stays
        // as it is. Only this row's copy of the game is changed, as the table is const.
        if (const auto* legacy = game.legacy ? game.legacy->as_object() : nullptr; legacy) {
            if (auto named_file = legacy->find("settingsFile"); named_file != legacy->end()) {
                game.legacy = settings_file_named(rooted(*named_file->second.as_string()));
            }
        }
        fs::path installed = home.root() / each.installed_at;
        // This one file makes the folder count as an install; its content does not matter to the
        // test.
        if (!each.installed_at.empty()) write_test_file(installed / "bin" / "game.exe", "MZ");
        if (each.old_settings) {
            std::string text = each.old_settings->second;
            std::string install_json = quoted(home.root() / "Old/Game");
            // The longer text has to be looked for first, because it also contains "{install}".
            // Replacing the short form would close the JSON string before "/../Game", and the row
            // would test broken JSON instead of a path that steps up. The 17 below is the length
            // of the longer text, the 9 that of the shorter.
            if (auto at = text.find("{install}/../Game"); at != std::string::npos) {
                text.replace(at, 17, quoted(home.root() / "Old/Game/../Game"));
            } else if (auto at2 = text.find("{install}"); at2 != std::string::npos) {
                text.replace(at2, 9, install_json);
            }
            // Joining with an absolute path drops the left side, so "{root}/escape.json" lands in
            // the home's root, while "../escape.json" lands beside the data folder. Both files
            // really exist, so a missing file cannot be why those rows adopt nothing.
            write_test_file(data / rooted(each.old_settings->first), text);
        }
        Settings settings;
        if (each.has_entry_already) game_settings_entry(settings, "g").pinned = true;
        // Copied after the optional entry is made, so the comparison also shows that the entry was
        // left alone.
        Settings before = settings;

        adopt_legacy_installs(settings, catalogue_of({game}));

        if (!each.expected) {
            EXPECT_EQ(settings, before);
            EXPECT_FALSE(fs::exists(settings_path())) << "nothing adopted, nothing saved";
            continue;
        }
        ASSERT_TRUE(settings.games.contains("g"));
        // A whole entry is built and compared, so a field that adoption sets beyond these four
        // would fail the test.
        GameSettings expected;
        expected.install_dir = home.root() / *each.expected->folder;
        expected.channel = each.expected->channel;
        expected.installed_build = each.expected->installed_build;
        expected.installed_channel = each.expected->installed_channel;
        EXPECT_EQ(settings.games.at("g"), expected);
        EXPECT_EQ(settings.last_game, "g");
        // The test saves nothing itself, so this shows that adoption wrote the file and that it
        // reads back equal.
        EXPECT_EQ(read_settings(), settings);
    }
}

// An install record without an executable is enough for adoption, and so is an executable without
// a record.
TEST(AdoptLegacyInstalls, InstallRecordCountsAndTheFirstAdoptedGameBecomesTheLastGame) {
    PrivateHome home;
    Game with_record = legacy_game("b-record");
    Game with_executable = legacy_game("c-exe");
    Game missing = legacy_game("a-missing");
    // Separate data folders keep one game's install from being found for another.
    for (Game* game : {&with_record, &with_executable, &missing}) game->folders.data = "Data " + game->id;
    fs::path record_folder = home.data_home() / with_record.folders.data / "Game";
    InstallIndex index;
    index.build = "9";
    ASSERT_TRUE(write_install_index(record_folder, index));
    write_test_file(home.data_home() / with_executable.folders.data / "Game" / "bin" / "game.exe", "MZ");

    Settings settings;
    adopt_legacy_installs(settings, catalogue_of({missing, with_record, with_executable}));
    EXPECT_FALSE(settings.games.contains("a-missing"));
    ASSERT_TRUE(settings.games.contains("b-record"));
    EXPECT_EQ(settings.games.at("b-record").install_dir, record_folder);
    EXPECT_TRUE(settings.games.contains("c-exe"));
    // "a-missing" comes first in the catalogue but has no install, so the first game that was
    // really adopted is "b-record".
    EXPECT_EQ(settings.last_game, "b-record");

    Settings chosen;
    chosen.last_game = "elsewhere";
    adopt_legacy_installs(chosen, catalogue_of({with_record}));
    EXPECT_EQ(chosen.last_game, "elsewhere") << "a last game already set stays";
}

// The older launcher's uninstall entry in the registry's stand-in.
void write_uninstall_entry(const PrivateHome& home, const std::string& uninstall_string) {
    // In a raw string the doubled backslashes stay doubled, and JSON then reads each pair as one.
    // The key's opening quote is in the first piece and its closing quote in the second.
    std::string key = R"("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\)"
                      R"({93E19E9F-5DB1-49B2-909F-28D8F8541E56}_is1")";
    // The path goes through the JSON writer, so quotes inside the uninstall string are escaped and
    // the file stays valid JSON.
    write_test_file(home.registry_file(),
                    "{" + key + ": {\"UninstallString\": " + json::to_text(json::Value(uninstall_string)) + "}}");
}

// The lookup and the run are checked together for each entry, so they cannot disagree about what
// counts as found.
TEST(LegacyUninstaller, IsFoundOnlyAsAFullPathToARegularFile) {
    struct Case {
        const char* name;
        std::optional<std::string> uninstall_string;  // "{file}" is the uninstaller, "{folder}" its folder
        bool is_found;
    };
    // Blanks and quotes around the path are removed before it is checked. What remains has to be a
    // full path to an existing regular file: a folder, a bare file name and a string of blanks all
    // count as not found.
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, false},
        {"bare path", "{file}", true},
        {"quoted, then a blank", " \"{file}\" ", true},
        {"missing file", "{folder}/gone.exe", false},
        {"a folder", "{folder}", false},
        {"relative name", "unins000.exe", false},
        {"blank", "   ", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        PrivateHome home;
        fs::path folder = home.root() / "Ormsveld";
        fs::path file = folder / "unins000.exe";
        write_test_file(file, "MZ");
        write_test_file(home.root() / "unins000.exe", "MZ");
        if (each.uninstall_string) {
            std::string text = *each.uninstall_string;
            if (auto at = text.find("{file}"); at != std::string::npos) text.replace(at, 6, file.string());
            if (auto at = text.find("{folder}"); at != std::string::npos) text.replace(at, 8, folder.string());
            write_uninstall_entry(home, text);
        }
        auto found = legacy_uninstaller();
        EXPECT_EQ(found.has_value(), each.is_found);
        if (each.is_found && found) {
            EXPECT_EQ(*found, file);
        }

        // The runner starts nothing and counts its calls. A count of 0 shows that an unusable
        // entry is refused before anything would be started.
        int runs = 0;
        auto ran = run_legacy_uninstaller([&](const platform::ProcessLaunch&) -> platform::SysResult<int> {
            ++runs;
            return 0;
        });
        EXPECT_EQ(ran.has_value(), each.is_found);
        EXPECT_EQ(runs, each.is_found ? 1 : 0);
        if (!each.is_found && !ran) {
            EXPECT_EQ(ran.error().display(), "the old launcher is already gone");
        }
    }
}

TEST(LegacyUninstaller, RunsWithItsFixedArgumentsAndReportsItsExitCode) {
    struct Case {
        const char* name;
        // What the runner hands back: the program's exit code, or the error of a start that
        // failed.
        platform::SysResult<int> outcome;
        // Empty for success, which means exit code 0 and nothing else.
        std::optional<std::string> error;
    };
    // Filled by push_back from temporaries, which can be moved in; a braced list would copy its
    // elements.
    std::vector<Case> cases;
    cases.push_back({"done", 0, std::nullopt});
    cases.push_back({"code 3", 3, "the old launcher's uninstaller stopped with code 3"});
    // The code keeps its sign in the sentence and is not shown as a large unsigned number.
    cases.push_back({"negative code", -1073741510, "the old launcher's uninstaller stopped with code -1073741510"});
    cases.push_back({"cannot start", std::unexpected(platform::SystemError::from_code("posix_spawn", ENOEXEC)),
                     platform::SystemError::from_code("posix_spawn", ENOEXEC).text()});
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        PrivateHome home;
        fs::path file = home.root() / "Ormsveld" / "unins000.exe";
        write_test_file(file, "MZ");
        // The entry holds the path in quotes, while the launch has to name the program without
        // them.
        write_uninstall_entry(home, "\"" + file.string() + "\"");
        // Stays empty if the runner is never called, which the ASSERT after the run catches before
        // the launch is read.
        std::optional<platform::ProcessLaunch> seen;
        auto ran = run_legacy_uninstaller([&](const platform::ProcessLaunch& launch) {
            seen = launch;
            // Both returns name the full result type, because a lambda with a deduced return type
            // needs the same one from each. The error is copied out of the const case to build a
            // fresh result.
            if (each.outcome) return platform::SysResult<int>(*each.outcome);
            return platform::SysResult<int>(std::unexpected(platform::SystemError(each.outcome.error())));
        });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->program, file);
        EXPECT_EQ(seen->arguments,
                  (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/KEEPGAME"}));
        EXPECT_TRUE(seen->environment.empty());
        EXPECT_EQ(ran.has_value(), !each.error);
        if (each.error && !ran) {
            EXPECT_EQ(ran.error().display(), *each.error);
        }
    }
}

// With no runner passed, run_legacy_uninstaller starts the program itself, so this covers the real
// start, the wait and the exit code.
TEST(LegacyUninstaller, StartsAndWaitsForTheRealProgram) {
    PrivateHome home;
    fs::path script = home.root() / "Ormsveld" / "uninstall";
    fs::path arguments = home.root() / "arguments";
    // The script writes its arguments as one line separated by blanks and then ends with code 3,
    // so one run shows both what was passed and what was reported. The single quotes keep the
    // output path whole if it contains blanks.
    write_test_file(script, "#!/bin/sh\necho \"$@\" > '" + arguments.string() + "'\nexit 3\n");
    // Without the execute permission the start would fail and the script's exit code would never
    // be seen.
    fs::permissions(script, fs::perms::owner_all);
    write_uninstall_entry(home, script.string());

    auto ran = run_legacy_uninstaller();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().display(), "the old launcher's uninstaller stopped with code 3");
    EXPECT_EQ(read_test_file(arguments), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /KEEPGAME\n");

    // A Windows program does not start here: the start's own error comes back.
    fs::path windows_program = home.root() / "Ormsveld" / "unins000.exe";
    // The length is given because the text ends in a zero byte. Built from the literal alone, the
    // string would stop there and hold 3 bytes instead of 4.
    write_test_file(windows_program, std::string("MZ\x90\0", 4));
    fs::permissions(windows_program, fs::perms::owner_all);
    write_uninstall_entry(home, windows_program.string());
    auto refused = run_legacy_uninstaller();
    ASSERT_FALSE(refused);
    // The wording of the start error is left open. Ruling out this one sentence shows that the
    // file was found and that the failure came later, from starting it.
    EXPECT_NE(refused.error().display(), "the old launcher is already gone");
}

}  // namespace
}  // namespace mirelo
