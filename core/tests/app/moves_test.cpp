/*
 * Exercises moving an installed game and moving the launcher's data folder, on real files in
 * temporary homes. A game move runs in three steps: plan_move checks the request, copy_game_folder
 * makes and checks the copy, and finish_move saves the new location and then deletes the old
 * folder. Tests enter at any of these steps, and most compare path-to-bytes maps from files_below
 * to show what was copied, kept or left alone. MoveSystem hooks stand in for free space, deletion
 * and a moment just after copying, so failures can be produced on demand. Refusals are checked for
 * their exact message as well as for leaving files and settings unchanged.
 */
#include "app/moves.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "install/record.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::PrivateHome;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// A macro because ASSERT_TRUE returns from the function it is written in, which has to be the test
// itself. The streamed part is evaluated only on failure, so error() is never asked of a
// successful result.
#define ASSERT_OK(result) ASSERT_TRUE(result) << (result).error().display()

// The name and the id differ on purpose: the tests expect the folder "Salt and Stone" from the
// name, while settings are looked up under "salt".
Game salt_game() {
    Game game;
    game.id = "salt";
    game.name = "Salt & Stone";
    game.build.executables = {"bin/salt"};
    return game;
}

// Every regular file below `folder` by relative path, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // is_regular_file() follows links, so links are ruled out first. Pipes fail the second
        // test and are never opened, which could block. Empty folders leave no entry either, so
        // two trees that differ only in those compare equal.
        if (it->is_symlink() || !it->is_regular_file()) continue;
        files[fs::relative(it->path(), folder).generic_string()] = read_test_file(it->path());
    }
    return files;
}

// Lists each file with its path and byte count and leaves the other per-file values empty. With
// the fixture's files, "data/level1.pak" is listed with 70000 bytes and "readme.txt" with 4.
Manifest manifest_of(const std::map<std::string, std::string>& files) {
    Manifest manifest{"alpha-manifest", 1, "b1", "", "", 0, {}};
    for (const auto& [path, bytes] : files)
        manifest.files.push_back(ManifestFile{path, bytes.size(), {}, {}, {}, false});
    return manifest;
}

// A home of its own with the data folder in it, and a game installed in a
// folder chosen below it.
struct MoveFixture {
    // Has to stay the first member: the paths below are built from home.root(), and members are
    // initialised in the order they are declared.
    PrivateHome home;
    fs::path data = home.root() / "data";
    fs::path games = home.root() / "games";
    fs::path elsewhere = home.root() / "elsewhere";
    Game game = salt_game();
    fs::path from = games / "Salt and Stone";
    Settings settings;
    std::map<std::string, std::string> files = {
        {"bin/salt", "#!/bin/sh\n"},
        {"data/level1.pak", std::string(70'000, 'l')},
        {"readme.txt", "salt"},
    };

    // Points the launcher's data folder into the private home before a test can save settings. The
    // install location is set only in the in-memory settings; no settings file is written here,
    // which lets a test take the file's absence as proof that nothing was saved.
    MoveFixture() {
        home.variables().set("MIRELO_DATA_DIR", data.string());
        for (const auto& [path, bytes] : files) write_test_file(from / path, bytes);
        fs::create_directories(elsewhere);
        game_settings_entry(settings, game.id).install_dir = from;
    }
};

// Each case gets a fresh fixture, bends it into one refusable state and returns the parent folder
// to ask for. The source files must be the same before and after the refusal.
TEST(PlanMove, RefusesBeforeAnythingIsCopied) {
    struct Case {
        std::string name;
        std::function<fs::path(MoveFixture&)> parent;
        std::string error;  // "{from}" and "{parent}" stand for those paths
    };
    const std::vector<Case> cases = {
        {"relative parent", [](MoveFixture&) { return fs::path("Games"); }, "Choose a folder."},
        {"game not there",
         [](MoveFixture& f) {
             fs::remove_all(f.from);
             return f.elsewhere;
         },
         "Salt & Stone isn't installed yet."},
        {"new folder exists, even empty",
         [](MoveFixture& f) {
             // The folder is empty, so this shows that mere existence of the destination is enough
             // to refuse.
             fs::create_directories(f.elsewhere / "Salt and Stone");
             return f.elsewhere;
         },
         "{parent}/Salt and Stone is already in use. Choose another folder."},
        {"parent inside the game folder", [](MoveFixture& f) { return f.from / "data"; },
         "Salt & Stone can't be moved into a folder inside its own. Choose a folder outside it."},
        {"parent inside the game folder, not yet made", [](MoveFixture& f) { return f.from / "new" / "deeper"; },
         "Salt & Stone can't be moved into a folder inside its own. Choose a folder outside it."},
        {"parent reached through a link into the game folder",
         [](MoveFixture& f) {
             // By its spelling the link lies outside the game folder. Only resolving it shows that
             // the copy would land inside the source.
             fs::create_directory_symlink(f.from / "data", f.elsewhere / "link");
             return f.elsewhere / "link";
         },
         "Salt & Stone can't be moved into a folder inside its own. Choose a folder outside it."},
        {"game folder holding the data folder",
         [](MoveFixture& f) {
             f.home.variables().set("MIRELO_DATA_DIR", (f.from / "launcher").string());
             return f.elsewhere;
         },
         "{from} holds the launcher's data folder"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        MoveFixture f;
        // Runs before the snapshot below because the callback itself changes the fixture, in one
        // case by removing the game folder.
        auto parent = each.parent(f);
        // Iterating a missing folder throws, so the "game not there" case gets an empty map
        // instead.
        auto before = fs::exists(f.from) ? files_below(f.from) : std::map<std::string, std::string>{};

        auto plan = plan_move(f.settings, f.game, parent);

        ASSERT_FALSE(plan);
        auto expected = each.error;
        // The paths are known only at run time, so they are filled in here. The lengths 6 and 8
        // are those of "{from}" and "{parent}", and only the first occurrence of each is replaced.
        if (auto at = expected.find("{from}"); at != std::string::npos) expected.replace(at, 6, f.from.string());
        if (auto at = expected.find("{parent}"); at != std::string::npos) expected.replace(at, 8, parent.string());
        EXPECT_EQ(plan.error().display(), expected);
        if (fs::exists(f.from)) {
            EXPECT_EQ(files_below(f.from), before);
        }
        // Planning must not create the destination. The one excluded case made that folder itself
        // beforehand.
        EXPECT_FALSE(fs::exists(parent / "Salt and Stone") && each.name != "new folder exists, even empty");
    }
}

// The destination exists in all four spellings, since it is the game's own folder, yet the answer
// is a successful empty plan and not "already in use". Trailing slashes and a link to the parent
// must not hide that it is the same place.
TEST(PlanMove, SameFolderIsNothingToDo) {
    MoveFixture f;
    fs::create_directory_symlink(f.games, f.elsewhere / "games link");
    for (const auto& parent :
         {f.games, fs::path(f.games.string() + "/"), fs::path(f.games.string() + "//"), f.elsewhere / "games link"}) {
        auto plan = plan_move(f.settings, f.game, parent);
        ASSERT_OK(plan);
        EXPECT_FALSE(*plan) << parent;
    }
}

TEST(PlanMove, NeedsTheFolderSizeAndSixtyFourMebibytesFree) {
    struct Case {
        std::uint64_t free;
        bool is_refused;
    };
    // The boundary is exact: 1,000,000,000 bytes of game plus 64 * 1024 * 1024 = 67,108,864 bytes
    // of reserve is 1,067,108,864. One byte less is refused, and exactly that much is accepted.
    const std::vector<Case> cases = {{1'067'108'863, true}, {1'067'108'864, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.free);
        TempDir dir;
        Settings settings;
        Game game = salt_game();
        auto from = dir / "Salt and Stone";
        fs::create_directories(from);
        // Sparse: measured by size, it takes no room on the test's disk.
        { std::ofstream(from / "big.pak"); }
        fs::resize_file(from / "big.pak", 1'000'000'000);
        game_settings_entry(settings, game.id).install_dir = from;
        MoveSystem system;
        fs::path asked;
        system.free_space = [&](const fs::path& path) -> platform::SysResult<std::uint64_t> {
            asked = path;
            return each.free;
        };

        auto plan = plan_move(settings, game, dir / "new", system);

        // The space question is asked about the chosen parent, even though that folder hasn't been
        // created.
        EXPECT_EQ(asked, dir / "new");
        if (each.is_refused) {
            ASSERT_FALSE(plan);
            // The need of 1,067,108,864 bytes is shown as 2 GB, so the message rounds up and
            // doesn't understate it.
            EXPECT_EQ(plan.error().display(),
                      "not enough free space on " + (dir / "new").string() + " (need about 2 GB)");
        } else {
            ASSERT_OK(plan);
            ASSERT_TRUE(*plan);
            EXPECT_EQ((*plan)->from, from);
            EXPECT_EQ((*plan)->to, dir / "new" / "Salt and Stone");
            // No install index was written into this folder, so the plan has no manifest to offer.
            // A missing record doesn't stop the move.
            EXPECT_FALSE((*plan)->manifest);
        }
    }
}

// Walks through the whole move. Index entries taken before it must still equal entries taken from
// the files at their new place.
TEST(MoveGame, KeepsTheInstallRecordsQuickCheckValid) {
    MoveFixture f;
    InstallIndex index{"b1", manifest_of(f.files), {}};
    std::int64_t second = 1'700'000'000;
    for (const auto& [path, bytes] : f.files) {
        // The first value is the access time and the second the modification time. Every file gets
        // its own second and an uneven nanosecond part, so times that were reset or rounded during
        // the copy can't match by chance. They are set before indexed_file looks at the file.
        const struct timespec times[2] = {{second, 1}, {second, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (f.from / path).c_str(), times, 0), 0);
        ++second;
        auto entry = indexed_file(f.from / path, "digest of " + path);
        ASSERT_OK(entry);
        index.files.emplace(path, *entry);
    }
    // The index is written into the game folder, so it has to travel with the copy; it is read
    // back from the new folder below.
    ASSERT_OK(write_install_index(f.from, index));

    auto plan = plan_move(f.settings, f.game, f.elsewhere);
    ASSERT_OK(plan);
    ASSERT_TRUE(*plan);
    ASSERT_TRUE((*plan)->manifest);
    ASSERT_OK(copy_game_folder(f.game.name, (*plan)->from, (*plan)->to, (*plan)->manifest));
    // Called only after the copy succeeded, because this is the step that gives up the original.
    auto leftover = finish_move(f.settings, f.game, (*plan)->from, (*plan)->to);
    ASSERT_OK(leftover);

    auto to = f.elsewhere / "Salt and Stone";
    // False means that the old folder was deleted completely. Its parent has to survive, as other
    // games may live there.
    EXPECT_FALSE(*leftover);
    EXPECT_FALSE(fs::exists(f.from));
    EXPECT_TRUE(fs::exists(f.games));
    EXPECT_EQ(read_settings().games.at("salt").install_dir, to);
    auto moved = read_install_index(to);
    EXPECT_EQ(moved, index);
    for (const auto& [path, entry] : moved.files) {
        // The recorded digest is simply passed back in, so this comparison rests on what
        // indexed_file reads from the moved file and not on the digest.
        auto now = indexed_file(to / path, entry.sha256);
        ASSERT_OK(now);
        EXPECT_EQ(*now, entry) << path;
    }
}

TEST(CopyGameFolder, CopyThatDoesNotMatchIsDeletedAndTheOriginalStays) {
    MoveFixture f;
    auto to = f.elsewhere / "Salt and Stone";
    auto before = files_below(f.from);
    MoveSystem system;
    // Cuts the copy of level1.pak from 70000 to 69999 bytes after it was written, while source and
    // manifest still say 70000. The check that follows has to notice, delete the copy and leave
    // the source alone.
    system.after_copy = [](const fs::path& copy) {
        fs::resize_file(copy / "data/level1.pak", fs::file_size(copy / "data/level1.pak") - 1);
    };

    auto copied = copy_game_folder(f.game.name, f.from, to, manifest_of(f.files), system);

    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().display(),
              "The copy of Salt & Stone didn't match. The original folder was left as it was.");
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(files_below(f.from), before);
}

// The manifest still describes the installed build: it lists readme.txt with 4 bytes where the
// source now has 12, and level1.pak, which is gone. Neither may fail the move, because the copy
// has to match the player's folder as it is now.
TEST(CopyGameFolder, SourceThatDiffersFromTheBuildIsCopiedAsItIs) {
    MoveFixture f;
    auto to = f.elsewhere / "Salt and Stone";
    // Since the install the player edited one file and deleted another.
    write_test_file(f.from / "readme.txt", "salt, pepper");
    fs::remove(f.from / "data/level1.pak");
    auto before = files_below(f.from);

    auto copied = copy_game_folder(f.game.name, f.from, to, manifest_of(f.files));

    ASSERT_OK(copied);
    EXPECT_EQ(files_below(to), before);
}

TEST(CopyGameFolder, IntoItselfIsRefusedBeforeAnythingIsCopied) {
    MoveFixture f;
    auto before = files_below(f.from);
    // Covers a destination two levels down, one directly inside, and the game folder itself.
    // copy_game_folder refuses these without relying on an earlier plan_move.
    for (const auto& to : {f.from / "inner" / "Salt and Stone", f.from / "Salt and Stone", f.from}) {
        auto copied = copy_game_folder(f.game.name, f.from, to, std::nullopt);
        ASSERT_FALSE(copied) << to;
        EXPECT_EQ(copied.error().display(),
                  "Salt & Stone can't be moved into a folder inside its own. Choose a folder outside it.");
        EXPECT_EQ(files_below(f.from), before) << to;
        // The refusal comes before parent folders are created, so not even the intermediate
        // "inner" may appear.
        EXPECT_FALSE(fs::exists(f.from / "inner"));
    }
}

// Complements the mismatch test above: a failed copy deletes what it made itself, but a folder
// that was already there must keep its contents.
TEST(CopyGameFolder, NeverReplacesAFolderThatAppearedSinceThePlan) {
    MoveFixture f;
    auto to = f.elsewhere / "Salt and Stone";
    write_test_file(to / "theirs.txt", "not ours to delete");

    auto copied = copy_game_folder(f.game.name, f.from, to, std::nullopt);

    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().display(), to.string() + " is already in use. Choose another folder.");
    EXPECT_EQ(files_below(to), (std::map<std::string, std::string>{{"theirs.txt", "not ours to delete"}}));
}

TEST(CopyGameFolder, SkipsLinksAndPipesWithoutWaiting) {
    MoveFixture f;
    write_test_file(f.elsewhere / "outside/secret.txt", "outside the game");
    fs::create_symlink(f.elsewhere / "outside/secret.txt", f.from / "file link");
    fs::create_directory_symlink(f.elsewhere / "outside", f.from / "data/folder link");
    ASSERT_EQ(::mkfifo((f.from / "data/pipe").c_str(), 0600), 0);
    // The parent "new" doesn't exist, so the copy also has to create missing folders above the
    // destination.
    auto to = f.home.root() / "new" / "Salt and Stone";

    // Opening a pipe for reading waits until something opens it for writing. The copy therefore
    // runs on its own thread, where a wait shows up as a timeout after ten seconds.
    auto copy =
        std::async(std::launch::async, [&] { return copy_game_folder(f.game.name, f.from, to, manifest_of(f.files)); });
    bool is_done = copy.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!is_done) {
        // Open the other end so the waiting copy can finish and the test end.
        int other_end = ::open((f.from / "data/pipe").c_str(), O_RDWR | O_NONBLOCK);
        copy.wait();
        ::close(other_end);
    }
    ASSERT_TRUE(is_done);
    auto copied = copy.get();

    ASSERT_OK(copied);
    EXPECT_EQ(files_below(to), f.files);
    for (const auto& skipped : {"file link", "data/folder link", "data/pipe"}) {
        // symlink_status looks at the entry itself. A plain exists() would follow a copied link
        // and miss one whose target is gone.
        EXPECT_FALSE(fs::symlink_status(to / skipped).type() != fs::file_type::not_found) << skipped;
    }
    EXPECT_EQ(read_test_file(f.elsewhere / "outside/secret.txt"), "outside the game");
}

// By the time deletion fails the game is complete at its new place, so finish_move reports success
// with true, for leftover files, and not an error. Both the settings in memory and those on disk
// must already name the new folder.
TEST(FinishMove, FailedDeletionIsLeftoverAndLosesNothing) {
    MoveFixture f;
    auto to = f.elsewhere / "Salt and Stone";
    ASSERT_OK(copy_game_folder(f.game.name, f.from, to, manifest_of(f.files)));
    MoveSystem system;
    // Gets as far as one file, as when another program holds the next one open.
    system.remove_tree = [&](const fs::path& path) -> platform::SysResult<void> {
        fs::remove(path / "readme.txt");
        return std::unexpected(platform::SystemError::from_code("unlink", EBUSY));
    };

    auto leftover = finish_move(f.settings, f.game, f.from, to, system);

    ASSERT_OK(leftover);
    EXPECT_TRUE(*leftover);
    EXPECT_EQ(f.settings.games.at("salt").install_dir, to);
    EXPECT_EQ(read_settings().games.at("salt").install_dir, to);
    EXPECT_EQ(files_below(to), f.files);
    // The old folder keeps whatever the failed deletion didn't reach: here the three files less
    // readme.txt.
    auto rest = f.files;
    rest.erase("readme.txt");
    EXPECT_EQ(files_below(f.from), rest);
}

// Deleting the old folder here would delete the new one with it. The refusal has to come before
// settings are changed or saved, so the in-memory copy is compared and no settings file may exist.
TEST(FinishMove, RefusesToDeleteAFolderThatHoldsTheCopy) {
    MoveFixture f;
    auto to = f.from / "inner";
    fs::create_directories(to);
    auto before = f.settings;

    auto leftover = finish_move(f.settings, f.game, f.from, to);

    ASSERT_FALSE(leftover);
    EXPECT_EQ(f.settings, before);
    EXPECT_FALSE(fs::exists(f.data / "launcher-settings.json"));
    // The empty "inner" folder doesn't show up in files_below, so the map equals the original
    // files.
    EXPECT_EQ(files_below(f.from), f.files);
}

// The "installed" and "named" cases differ only in whether the executable exists, which is what
// decides between refusing and setting the folder.
TEST(ChooseInstallParent, SetsTheFolderOfAGameNotInstalledYet) {
    struct Case {
        std::string name;
        std::string game_name;
        fs::path parent;
        bool has_executable;
        std::optional<std::string> error;
        fs::path install_dir;  // below the parent
    };
    const std::vector<Case> cases = {
        {"relative parent", "Salt & Stone", "Games", false, "Choose a folder.", {}},
        {"installed", "Salt & Stone", "/srv/games", true, "Use Move to relocate an installed game.", {}},
        {"named", "Salt & Stone", "/srv/games", false, std::nullopt, "/srv/games/Salt and Stone"},
        {"name without a folder name", "!!!", "/srv/games", false, std::nullopt, "/srv/games/salt"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        MoveFixture f;
        f.game.name = each.game_name;
        // Removing just the executable makes the game count as not installed, although its folder
        // and other files remain.
        if (!each.has_executable) fs::remove(f.from / "bin/salt");

        auto chosen = choose_install_parent(f.settings, f.game, each.parent);

        if (each.error) {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().display(), *each.error);
            EXPECT_EQ(f.settings.games.at("salt").install_dir, f.from);
        } else {
            ASSERT_OK(chosen);
            EXPECT_EQ(read_settings().games.at("salt").install_dir, each.install_dir);
            // Choosing a parent only records the location; the folder itself isn't created yet.
            EXPECT_FALSE(fs::exists(each.install_dir));
        }
    }
}

// The data folder at its default place in a private home, with the files and
// a subfolder the launcher keeps there.
struct DataFolderFixture {
    PrivateHome home;
    fs::path old_folder = home.data_home() / "Mirelo Launcher";
    std::map<std::string, std::string> files = {
        {"launcher-settings.json", "{}"},
        {"catalogue-production.json", "{\"c\":1}"},
        {"launcher.log", "[1] log opened\n"},
    };

    DataFolderFixture() {
        for (const auto& [name, bytes] : files) write_test_file(old_folder / name, bytes);
        // Kept out of `files` because subfolders stay behind in a move. Tests add this entry
        // themselves when they compare the old folder.
        write_test_file(old_folder / "Games/Salt and Stone/readme.txt", "salt");
    }
};

TEST(MoveDataFolder, CopiesTheFilesAndLeavesTheSubfolders) {
    DataFolderFixture f;
    // A pipe among the top-level files must be passed over without being read. The call below runs
    // on its own thread so that a blocked read is seen as a timeout.
    ASSERT_EQ(::mkfifo((f.old_folder / "pipe").c_str(), 0600), 0);
    auto new_folder = f.home.root() / "new data";

    auto moved = std::async(std::launch::async, [&] { return move_data_folder(new_folder); });
    ASSERT_EQ(moved.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = moved.get();

    ASSERT_OK(result);
    EXPECT_EQ(data_folder(), new_folder);
    EXPECT_EQ(files_below(new_folder), f.files);
    // The top-level files are gone from the old folder once copied, while the game below it stays
    // where it is and isn't duplicated in the new one.
    EXPECT_EQ(files_below(f.old_folder),
              (std::map<std::string, std::string>{{"Games/Salt and Stone/readme.txt", "salt"}}));
}

// If another name for the old folder passed as a new one, removing the old files after copying
// would remove the only copy.
TEST(MoveDataFolder, RefusesAnotherNameForTheSameFolderAndDeletesNothing) {
    struct Case {
        std::string name;
        std::function<bool(DataFolderFixture&, const fs::path&)> make;  // false: cannot here
    };
    const std::vector<Case> cases = {
        {"link",
         [](DataFolderFixture& f, const fs::path& to) {
             fs::create_directory_symlink(f.old_folder, to);
             return true;
         }},
        {"bind mount",
         [](DataFolderFixture& f, const fs::path& to) {
             fs::create_directories(to);
             // A bind mount gives the same folder a second path with no link to resolve, so
             // comparing resolved paths can't detect it. Mounting needs privileges, and a failure
             // is reported as false.
             return ::mount(f.old_folder.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        DataFolderFixture f;
        auto other_name = f.home.root() / "other name";
        if (!each.make(f, other_name)) {
            // Ends the whole test, not just this case. The bind mount comes last, so the link case
            // has been checked by then.
            GTEST_SKIP() << "this user cannot make a bind mount";
        }

        auto moved = move_data_folder(other_name);
        // Detached before the first assertion, since a failing ASSERT returns at once and would
        // leave the mount inside the temporary home.
        if (each.name == "bind mount") ::umount2(other_name.c_str(), MNT_DETACH);

        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().display(),
                  other_name.string() + " is already the launcher's data folder. Choose a folder of its own.");
        EXPECT_EQ(data_folder(), f.old_folder);
        EXPECT_FALSE(fs::exists(f.home.registry_file()));
        auto expected = f.files;
        expected["Games/Salt and Stone/readme.txt"] = "salt";
        EXPECT_EQ(files_below(f.old_folder), expected);
    }
}

// The environment variable still names the old folder, so data_folder() would keep answering with
// it after a move. The move therefore has to fail with the old files in place.
TEST(MoveDataFolder, KeepsTheOldFilesWhileTheEnvironmentNamesTheOldFolder) {
    DataFolderFixture f;
    f.home.variables().set("MIRELO_DATA_DIR", f.old_folder.string());
    auto new_folder = f.home.root() / "new data";

    auto moved = move_data_folder(new_folder);

    ASSERT_FALSE(moved);
    EXPECT_EQ(data_folder(), f.old_folder);
    auto expected = f.files;
    expected["Games/Salt and Stone/readme.txt"] = "salt";
    EXPECT_EQ(files_below(f.old_folder), expected);
}

TEST(MoveDataFolder, RelativeOrSamePathChangesNothing) {
    DataFolderFixture f;
    auto relative = move_data_folder("data");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().display(), "choose a full path");

    // The same folder with a trailing slash counts as success with nothing to do, unlike the
    // relative path, which is an error.
    ASSERT_OK(move_data_folder(fs::path(f.old_folder.string() + "/")));
    EXPECT_FALSE(fs::exists(f.home.registry_file()));
    // Three top-level files plus the one in the Games subfolder make four.
    EXPECT_EQ(files_below(f.old_folder).size(), f.files.size() + 1);
}

}  // namespace
}  // namespace mirelo
