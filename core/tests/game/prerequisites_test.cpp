/*
 * Checks that a game's prerequisite installer runs until it succeeds once per folder and is then
 * skipped. A shell script stands in for the installer, logging its arguments and ending as the
 * environment tells it to. Success leaves a marker at .launcher/prereqs-done, which later calls
 * look for, so the main test calls run_prerequisites twice and counts the runs. The last two tests
 * cover an installer that can't be started and a marker that can't be written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/prerequisites.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::ScopedVariables;
using testing::TempDir;
using testing::write_test_file;

TEST(PrerequisitesDone, OnlySuccessAlreadyInstalledAndRestartCount) {
    // The codes that must fail include close neighbours such as 3011. 1638 + 256 has the same low
    // byte as 1638, so a check that compared only eight bits would wrongly accept it.
    const std::vector<std::pair<std::uint32_t, bool>> cases = {
        {0, true},     {1638, true},  {3010, true},        {1, false},           {3, false},
        {1641, false}, {3011, false}, {1638 + 256, false}, {0xFFFFFFFFu, false}, {0x80000000u, false},
    };
    for (const auto& [code, done] : cases) EXPECT_EQ(is_prerequisites_done(code), done) << code;
}

// An installer that notes each run's arguments in PREREQ_LOG, one line a
// run, and ends as PREREQ_EXIT says: an exit code, or "kill".
constexpr const char* installer_script =
    "#!/bin/sh\n"
    "printf '[%s]' \"$@\" >> \"$PREREQ_LOG\"\n"
    "echo >> \"$PREREQ_LOG\"\n"
    "if [ \"$PREREQ_EXIT\" = kill ]; then kill -KILL $$; fi\n"
    "exit \"$PREREQ_EXIT\"\n";

// No value describes a game that names no installer, for which nothing should run.
Game game_with_prerequisites(std::optional<std::string> prerequisites) {
    Game game;
    game.id = "alpha";
    game.name = "Alpha";
    game.build.prerequisites = std::move(prerequisites);
    return game;
}

// The script is started as a program, so it needs its execute bit. The test for a failing start
// writes the same text without one.
void write_installer(const fs::path& path) {
    write_test_file(path, installer_script);
    fs::permissions(path, fs::perms::owner_all);
}

// The script ends its log entry with one newline per run, so counting newlines counts runs. Cases
// in which no installer runs expect 0.
std::size_t runs(const fs::path& log) {
    auto text = read_test_file(log);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RunPrerequisites, RunsOncePerFolderUntilItSucceeds) {
    struct Case {
        std::string name;
        std::optional<std::string> prerequisites;
        // Fills the game folder before the first call. The second call finds whatever the first
        // one left there.
        std::function<void(const fs::path& folder)> prepare;
        std::string exit;
        bool first_ran;
        std::string marker;  // afterwards: "" none, "ok" a file holding it, "folder"
        std::size_t runs_after_two_calls;
    };
    // An exit code here is 8 bits wide, so the larger done codes exist only
    // in the table above.
    auto installer = [](const fs::path& folder) { write_installer(folder / "redist" / "setup.sh"); };
    // A missing installer, or a folder in its place, is no error: nothing runs and no marker is
    // written. Exit code 1 and a kill leave no marker either, so the second call tries again. A
    // folder at the marker's path counts as done, so what matters is that the marker exists and
    // not what it holds.
    const std::vector<Case> cases = {
        {"no installer named", std::nullopt, installer, "0", false, "", 0},
        {"named installer missing", "redist/setup.sh", [](const fs::path&) {}, "0", false, "", 0},
        {"named installer is a folder", "redist/setup.sh",
         [](const fs::path& folder) { fs::create_directories(folder / "redist" / "setup.sh"); }, "0", false, "", 0},
        {"success", "redist/setup.sh", installer, "0", true, "ok", 1},
        {"failure runs again", "redist/setup.sh", installer, "1", true, "", 2},
        {"killed runs again", "redist/setup.sh", installer, "kill", true, "", 2},
        {"marker folder counts as done", "redist/setup.sh",
         [&](const fs::path& folder) {
             // The installer is present and would succeed, so the marker alone explains why it
             // doesn't run.
             installer(folder);
             fs::create_directories(folder / ".launcher" / "prereqs-done");
         },
         "0", false, "folder", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        // The blank in the name checks that the path reaches the system in one piece.
        auto folder = dir / "game folder";
        fs::create_directories(folder);
        each.prepare(folder);
        ScopedVariables variables;
        variables.set("PREREQ_LOG", (dir / "log").string());
        variables.set("PREREQ_EXIT", each.exit);
        auto game = game_with_prerequisites(each.prerequisites);

        auto first = run_prerequisites(game, folder);
        ASSERT_TRUE(first) << first.error().display();
        // The result tells whether the installer was run, not whether it succeeded: the failing
        // and killed cases expect true as well.
        EXPECT_EQ(*first, each.first_ran);
        auto marker = folder / ".launcher" / "prereqs-done";
        if (each.marker == "folder") {
            EXPECT_TRUE(fs::is_directory(marker));
        } else if (each.marker.empty()) {
            EXPECT_FALSE(fs::exists(marker));
        } else {
            EXPECT_EQ(read_test_file(marker), each.marker);
        }

        auto second = run_prerequisites(game, folder);
        ASSERT_TRUE(second) << second.error().display();
        // A second run is expected only where the first left no marker, and those are the cases
        // with two runs in total.
        EXPECT_EQ(*second, each.runs_after_two_calls == 2);
        EXPECT_EQ(runs(dir / "log"), each.runs_after_two_calls);
        if (each.runs_after_two_calls > 0) {
            auto log = read_test_file(dir / "log");
            // The shell's printf repeats its format for each argument, so the brackets show where
            // arguments begin and end. This proves two separate arguments, where a single joined
            // one would read [/quiet /norestart].
            EXPECT_EQ(log.substr(0, log.find('\n')), "[/quiet][/norestart]");
        }
    }
}

TEST(RunPrerequisites, AnInstallerThatCannotStartIsAnErrorAndLeavesNoMarker) {
    TempDir dir;
    write_test_file(dir / "setup.sh", installer_script);
    // Readable but not executable, so the installer is found and starting it fails.
    fs::permissions(dir / "setup.sh", fs::perms::owner_read | fs::perms::owner_write);

    auto ran = run_prerequisites(game_with_prerequisites("setup.sh"), dir.path());
    ASSERT_FALSE(ran);
    const auto* system = ran.error().find<platform::SystemError>();
    ASSERT_NE(system, nullptr) << ran.error().display();
    EXPECT_EQ(system->code, EACCES);
    // The engine's folder must be absent too, not just the marker, so a failed start leaves no
    // trace in the game folder.
    EXPECT_FALSE(fs::exists(dir / ".launcher"));
}

TEST(RunPrerequisites, AMarkerThatCannotBeWrittenIsAnError) {
    TempDir dir;
    write_installer(dir / "setup.sh");
    // A file where the engine's folder belongs: the marker has nowhere to go.
    write_test_file(dir / ".launcher", "in the way");
    ScopedVariables variables;
    variables.set("PREREQ_LOG", (dir / "log").string());
    variables.set("PREREQ_EXIT", "0");

    auto ran = run_prerequisites(game_with_prerequisites("setup.sh"), dir.path());
    ASSERT_FALSE(ran);
    // The installer itself succeeded, but a success that can't be recorded is still reported as an
    // error and not as a finished run.
    EXPECT_NE(ran.error().find<platform::SystemError>(), nullptr) << ran.error().display();
    // One logged run shows that the installer was started and that the failure came afterwards,
    // with the marker.
    EXPECT_EQ(runs(dir / "log"), 1u);
}

}  // namespace
}  // namespace mirelo
