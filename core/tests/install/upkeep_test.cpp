/*
 * Tests the work on an installed game folder outside an update: going back to the build kept in
 * previous_dir, uninstalling, clearing the chunk store and comparing file sizes with a manifest.
 * The tests lay out a folder by hand, often with an install record and sometimes with a swap
 * journal applied halfway, then run the operation and look at what is left on disk. The record
 * decides which files uninstall deletes and which ones a rollback may clear out of its way.
 * Several tests put symbolic links or odd paths in place to show that nothing outside the game
 * folder is touched.
 */
#include "install/upkeep.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/journal.h"
#include "install/patch.h"
#include "install/record.h"
#include "platform/atomic_file.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// Fills in only path and size; the tests here do not depend on the fields left empty.
ManifestFile file_of(std::string path, std::uint64_t size) {
    return ManifestFile{std::move(path), size, {}, {}, {}, false};
}

// The manifest says build b1 even inside the b2 indexes below, where the newer name comes from the
// InstallIndex around it.
Manifest manifest_of(std::vector<ManifestFile> files) {
    return Manifest{"alpha-manifest", 1, "b1", "", "", 0, std::move(files)};
}

// Lists every path with size 1, whatever is on disk, so such a record serves for its paths and not
// for size checks. It returns void because ASSERT needs that, and a failed ASSERT leaves only this
// helper, not the test that called it.
void write_record(const fs::path& game, std::vector<std::string> paths) {
    std::vector<ManifestFile> files;
    for (auto& path : paths) files.push_back(file_of(std::move(path), 1));
    ASSERT_TRUE(write_install_index(game, InstallIndex{"b1", manifest_of(std::move(files)), {}}));
}

TEST(Rollback, RestoresTheEarlierBuildAndForgetsTheRecord) {
    TempDir dir;
    auto game = dir.path();
    // Four situations in one folder: a.txt was replaced by the update, sub/removed.txt was removed
    // by it, added.txt is new with it, and made.txt is not in the record although an old copy
    // waits under the same path.
    write_test_file(game / "a.txt", "new a");
    write_test_file(game / "added.txt", "added by the update");
    write_test_file(game / "made.txt", "the player's");
    write_test_file(previous_dir(game) / "a.txt", "old a");
    write_test_file(previous_dir(game) / "sub/removed.txt", "old removed");
    write_test_file(previous_dir(game) / "made.txt", "old made");
    write_record(game, {"a.txt", "added.txt"});
    ASSERT_TRUE(has_previous_build(game));

    ASSERT_TRUE(rollback_to_previous(game));
    EXPECT_EQ(read_test_file(game / "a.txt"), "old a");
    EXPECT_EQ(read_test_file(game / "sub/removed.txt"), "old removed");
    // An unlisted file gives way when the earlier build has a file at the same path.
    EXPECT_EQ(read_test_file(game / "made.txt"), "old made");
    // Rollback only puts old files back; a newer file that is not in the way stays.
    EXPECT_EQ(read_test_file(game / "added.txt"), "added by the update");
    EXPECT_FALSE(has_previous_build(game));
    // Reading a record that is gone gives an empty InstallIndex, so the folder no longer claims
    // any build.
    EXPECT_EQ(read_install_index(game), InstallIndex{});

    auto again = rollback_to_previous(game);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "there is no earlier build to go back to");
}

TEST(Rollback, FailedMoveKeepsWhatIsLeftForTheNextTry) {
    TempDir dir;
    auto game = dir.path();
    write_test_file(previous_dir(game) / "a.txt", "old a");
    write_test_file(previous_dir(game) / "b.txt", "old b");
    // The record does not list this file, so rollback may not clear the folder to make room for
    // the old b.txt.
    write_test_file(game / "b.txt/inside", "a folder the old file cannot replace");
    write_record(game, {"a.txt"});

    ASSERT_FALSE(rollback_to_previous(game));
    EXPECT_TRUE(has_previous_build(game));
    EXPECT_EQ(read_test_file(previous_dir(game) / "b.txt"), "old b");
    // The record has to outlast a failed rollback, as it tells the next try which files belong to
    // the newer build.
    EXPECT_TRUE(read_install_index(game).manifest);

    fs::remove_all(game / "b.txt");
    // a.txt may have moved back already on the first try, so the second must cope with whatever is
    // left in `previous`.
    ASSERT_TRUE(rollback_to_previous(game));
    EXPECT_EQ(read_test_file(game / "a.txt"), "old a");
    EXPECT_EQ(read_test_file(game / "b.txt"), "old b");
    EXPECT_FALSE(has_previous_build(game));
}

// A record left in place would still name the newer build over the earlier
// build's files, so the rollback stops with an error and keeps `previous`.
TEST(Rollback, RecordThatCannotBeDeletedFailsTheRollback) {
    TempDir dir;
    auto game = dir.path();
    write_test_file(game / "a.txt", "new a");
    write_test_file(previous_dir(game) / "a.txt", "old a");
    // A folder where the record belongs cannot be deleted as a file.
    write_test_file(install_index_path(game) / "held", "");

    auto outcome = rollback_to_previous(game);
    ASSERT_FALSE(outcome);
    // The old file is back although the rollback failed, so files move before the record is
    // deleted. `previous` goes last, and that it is still there is what lets the second call run
    // instead of finding no earlier build.
    EXPECT_EQ(read_test_file(game / "a.txt"), "old a");
    EXPECT_TRUE(has_previous_build(game));

    fs::remove_all(install_index_path(game));
    ASSERT_TRUE(rollback_to_previous(game));
    EXPECT_EQ(read_test_file(game / "a.txt"), "old a");
    EXPECT_FALSE(has_previous_build(game));
}

// The last update turned a file into a folder or a folder into a file: the
// newer build's files in the way go, anything else in the way stops the
// rollback and stays.
TEST(Rollback, FileAndFolderTradePlacesBack) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> game;  // the newer build and the player's files
        std::vector<std::string> newer;           // the newer build's manifest
        std::map<std::string, std::string> previous;
        bool restores;
        std::map<std::string, std::string> after;  // below the game folder, without .launcher
    };
    // In the second row d/x/y and d/x/z/w go, then the emptied folders, and the old file d/x takes
    // their place. In the third row x/y goes as well, but x/mine keeps the folder x alive, so the
    // rollback fails with the newer file already deleted. In the last row the file x is not
    // listed, so it is not touched at all.
    const std::vector<Case> cases = {
        {"folder had become a file",
         {{"x", "new x"}, {"saves/slot1", "save"}},
         {"x"},
         {{"x/y", "old y"}},
         true,
         {{"x/y", "old y"}, {"saves/slot1", "save"}}},
        {"file had become a folder",
         {{"d/x/y", "new y"}, {"d/x/z/w", "new w"}},
         {"d/x/y", "d/x/z/w"},
         {{"d/x", "old x"}},
         true,
         {{"d/x", "old x"}}},
        {"the player's file in the newer build's folder",
         {{"x/y", "new y"}, {"x/mine", "the player's"}},
         {"x/y"},
         {{"x", "old x"}},
         false,
         {{"x/mine", "the player's"}}},
        {"a file the newer build does not list",
         {{"x", "the player's"}},
         {},
         {{"x/y", "old y"}},
         false,
         {{"x", "the player's"}}},
    };
    for (const auto& each : cases) {
        TempDir dir;
        auto game = dir / "game";
        for (const auto& [path, bytes] : each.game) write_test_file(game / path, bytes);
        for (const auto& [path, bytes] : each.previous) write_test_file(previous_dir(game) / path, bytes);
        write_record(game, each.newer);
        auto rolled_back = rollback_to_previous(game);
        ASSERT_EQ(rolled_back.has_value(), each.restores) << each.name;
        std::map<std::string, std::string> after;
        for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == ".launcher") {
                // Keeps the walk out of .launcher, where the record and the earlier build lie.
                // Only regular files are collected, so an empty folder left behind would not show.
                it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                // generic_string uses forward slashes on every platform, which the expected paths
                // rely on.
                after[fs::relative(it->path(), game).generic_string()] = read_test_file(it->path());
            }
        }
        EXPECT_EQ(after, each.after) << each.name;
        EXPECT_EQ(has_previous_build(game), !each.restores) << each.name;
        if (!each.restores) {
            // After a refusal the old files must still be whole in `previous`, so that another try
            // can restore them.
            for (const auto& [path, bytes] : each.previous) {
                EXPECT_EQ(read_test_file(previous_dir(game) / path), bytes) << each.name;
            }
        }
    }
}

// An update whose swap stopped halfway (a file in use, say) leaves a journal;
// going back from there must not have a later replay finish that swap over
// the restored files.
TEST(Rollback, AbandonsASwapThatStoppedHalfway) {
    TempDir dir;
    auto game = dir / "game";
    write_test_file(game / "a.txt", "old a");
    write_test_file(game / "b.txt", "old b");
    write_test_file(staging_dir(game) / "a.txt", "new a");
    write_test_file(staging_dir(game) / "b.txt", "new b");
    write_record(game, {"a.txt", "b.txt"});
    InstallIndex newer{"b2", manifest_of({file_of("a.txt", 5), file_of("b.txt", 5)}), {}};
    Journal journal{"b2", {"a.txt", "b.txt"}, {}, newer};
    // Written to disk as well as passed to apply_swap_journal, because the rollback and the later
    // replay can only know of the swap from the file.
    ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(game), write_journal_text(journal)));
    int renames = 0;
    // a.txt aside, a.txt into place, then b.txt cannot move.
    ASSERT_FALSE(apply_swap_journal(game, journal, [&]() -> Result<void> {
        // Stops the swap with a.txt exchanged and b.txt untouched, so only a.txt has an old copy
        // to bring back.
        if (++renames == 2) return std::unexpected(CoreError::message("in use"));
        return {};
    }));

    ASSERT_TRUE(rollback_to_previous(game));
    // Must succeed with nothing to do. Were the journal still in force, the replay would move the
    // staged b.txt over "old b" and write the record of b2.
    ASSERT_TRUE(replay_swap_journal(game));
    EXPECT_EQ(read_test_file(game / "a.txt"), "old a");
    EXPECT_EQ(read_test_file(game / "b.txt"), "old b");
    EXPECT_EQ(read_install_index(game), InstallIndex{});
}

TEST(Rollback, NeverMovesThroughALink) {
    struct Case {
        const char* name;
        // Gets the temporary root as well as the game folder, so that a link can lead from the
        // game to a folder beside it.
        std::function<void(const fs::path& dir, const fs::path& game)> arrange;
    };
    const std::vector<Case> cases = {
        {"linked folder in the game",
         [](const fs::path& dir, const fs::path& game) {
             // Moving the planted file back to linked/victim.txt would follow the link and
             // overwrite elsewhere/victim.txt.
             fs::create_symlink(dir / "elsewhere", game / "linked");
             write_test_file(previous_dir(game) / "linked/victim.txt", "planted");
         }},
        {"previous is a link",
         [](const fs::path& dir, const fs::path& game) {
             fs::create_directories(game / ".launcher");
             // Here the danger runs the other way: taking files from `previous` would move
             // victim.txt out of elsewhere and into the game.
             fs::create_symlink(dir / "elsewhere", previous_dir(game));
         }},
    };
    for (const auto& each : cases) {
        TempDir dir;
        auto game = dir / "game";
        write_test_file(dir / "elsewhere/victim.txt", "victim");
        write_test_file(game / "a.txt", "a");
        each.arrange(dir.path(), game);
        EXPECT_FALSE(rollback_to_previous(game)) << each.name;
        EXPECT_EQ(read_test_file(dir / "elsewhere/victim.txt"), "victim") << each.name;
        EXPECT_EQ(read_test_file(game / "a.txt"), "a") << each.name;
    }
}

TEST(Uninstall, KeepsSavesAndRemovesTheRest) {
    TempDir dir;
    auto game = dir / "game";
    write_test_file(game / "bin/game", "g");
    write_test_file(game / "data/deep/pack", "p");
    write_test_file(game / "saves/slot1", "save");
    write_test_file(chunk_store_dir(game) / std::string(64, 'a'), "chunk");
    // missing/file is listed but not on disk; a file already gone must not keep the others from
    // being removed.
    write_record(game, {"bin/game", "data/deep/pack", "missing/file"});
    uninstall_folder(game);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        left.push_back(fs::relative(entry.path(), dir.path()).generic_string());
    }
    // Directory iteration has no set order, so the list is sorted before it is compared.
    std::sort(left.begin(), left.end());
    // bin, data/deep and data went once they were empty, and .launcher went with its chunks. The
    // game folder stays only because saves is still in it.
    EXPECT_EQ(left, (std::vector<std::string>{"game", "game/saves", "game/saves/slot1"}));
}

// The record still names the earlier build while a swap is pending; the
// files that swap has already moved into place are the launcher's too.
TEST(Uninstall, RemovesWhatAPendingSwapMovedIn) {
    TempDir dir;
    auto game = dir / "game";
    write_test_file(game / "a.txt", "old a");
    write_test_file(game / "saves/new.txt", "the player's");
    write_test_file(staging_dir(game) / "added/b.txt", "new b");
    write_test_file(staging_dir(game) / "saves/new.txt", "not moved in yet");
    write_record(game, {"a.txt"});
    // The sizes match the staged texts only in part; what matters here is that this index lists
    // three files while the record lists just a.txt.
    InstallIndex newer{
        "b2", manifest_of({file_of("a.txt", 5), file_of("added/b.txt", 5), file_of("saves/new.txt", 1)}), {}};
    Journal journal{"b2", {"added/b.txt", "saves/new.txt"}, {}, newer};
    ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(game), write_journal_text(journal)));
    // added/b.txt moves in, then saves/new.txt cannot move aside.
    ASSERT_FALSE(apply_swap_journal(game, journal,
                                    [&]() -> Result<void> { return std::unexpected(CoreError::message("in use")); }));
    // Makes sure the swap really stopped halfway, as the rest of the test would prove nothing
    // otherwise.
    ASSERT_TRUE(fs::exists(game / "added/b.txt"));

    // Neither added/b.txt nor saves/new.txt is in the record, and both are in the journal. The
    // difference is that saves/new.txt still lies in staging, so the copy in the game did not come
    // from the swap and has to stay.
    uninstall_folder(game);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        left.push_back(fs::relative(entry.path(), game).generic_string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"saves", "saves/new.txt"}));
    EXPECT_EQ(read_test_file(game / "saves/new.txt"), "the player's");
}

// A record that cannot be read lists nothing, so no game file can be known as the launcher's and
// only .launcher may go.
TEST(Uninstall, WithoutARecordOnlyTheEngineFolderGoes) {
    TempDir dir;
    write_test_file(dir / "bin/game", "g");
    write_test_file(dir / ".launcher/install.json", "damaged");
    uninstall_folder(dir.path());
    EXPECT_TRUE(fs::exists(dir / "bin/game"));
    EXPECT_FALSE(fs::exists(dir / ".launcher"));
}

// Deleting the one listed file empties b, then a, and with .launcher gone the game folder itself.
TEST(Uninstall, EmptyFolderGoesWhole) {
    TempDir dir;
    auto game = dir / "game";
    write_test_file(game / "a/b/c", "c");
    write_record(game, {"a/b/c"});
    uninstall_folder(game);
    EXPECT_FALSE(fs::exists(game));
}

TEST(Uninstall, HandCraftedRecordCannotReachOutside) {
    TempDir dir;
    auto game = dir / "game";
    write_test_file(dir / "outside.txt", "outside");
    write_test_file(dir / "elsewhere/victim.txt", "victim");
    write_test_file(game / "bin/game", "g");
    fs::create_symlink(dir / "elsewhere", game / "linked");
    // Tries to leave the folder by parent steps, through a linked folder, by an absolute path, by
    // way of .launcher and with backslashes, which are separators on Windows. bin/game comes last,
    // so its removal shows that a refused entry is skipped and does not end the work.
    write_record(game, {"../outside.txt", "bin/../../outside.txt", "linked/victim.txt", "/etc/hostname",
                        ".launcher/../../outside.txt", "bin\\..\\..\\outside.txt", "bin/game"});
    uninstall_folder(game);
    EXPECT_EQ(read_test_file(dir / "outside.txt"), "outside");
    EXPECT_EQ(read_test_file(dir / "elsewhere/victim.txt"), "victim");
    EXPECT_FALSE(fs::exists(game / "bin/game"));
    // The link is not a listed file, so it stays, and with it the game folder.
    EXPECT_TRUE(fs::is_symlink(game / "linked"));
}

TEST(Uninstall, LinkedEngineFolderIsRemovedNotEmptied) {
    TempDir dir;
    auto game = dir / "game";
    write_test_file(dir / "elsewhere/install.json", "{}");
    fs::create_directories(game);
    // Emptying .launcher through the link would delete a file in elsewhere. Removing just the link
    // leaves the game folder empty, so that goes too.
    fs::create_symlink(dir / "elsewhere", game / ".launcher");
    uninstall_folder(game);
    EXPECT_TRUE(fs::exists(dir / "elsewhere/install.json"));
    EXPECT_FALSE(fs::exists(game));
}

TEST(ChunkStore, SizeAndClear) {
    TempDir dir;
    // A store that was never made counts as empty: its size is 0, and clearing it succeeds with 0
    // bytes freed.
    EXPECT_EQ(chunk_store_size(dir.path()), 0u);
    auto cleared = clear_chunk_store(dir.path());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, 0u);

    write_test_file(chunk_store_dir(dir.path()) / std::string(64, 'a'), std::string(1 << 20, 'a'));
    write_test_file(chunk_store_dir(dir.path()) / std::string(64, 'b'), std::string(1 << 20, 'b'));
    // Two files of 1 << 20 = 1,048,576 bytes each make 2,097,152. Clearing returns the same sum as
    // bytes freed and removes the folder itself.
    EXPECT_EQ(chunk_store_size(dir.path()), 2'097'152u);
    cleared = clear_chunk_store(dir.path());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, 2'097'152u);
    EXPECT_FALSE(fs::exists(chunk_store_dir(dir.path())));
}

TEST(FilesMatchManifest, ComparesSizesOnly) {
    TempDir dir;
    write_test_file(dir / "a", "12345");
    write_test_file(dir / "sub/b", "xyz");
    struct Case {
        const char* name;
        Manifest manifest;
        bool matches;
    };
    // sub/b has 3 bytes on disk, so a manifest that says 4 does not match. The missing file is
    // listed with size 0, to show that absent is not the same as empty, and a manifest without
    // files matches any folder.
    const std::vector<Case> cases = {
        {"right sizes", manifest_of({file_of("a", 5), file_of("sub/b", 3)}), true},
        {"one byte short", manifest_of({file_of("a", 5), file_of("sub/b", 4)}), false},
        {"missing file", manifest_of({file_of("c", 0)}), false},
        {"no files", manifest_of({}), true},
    };
    for (const auto& each : cases)
        EXPECT_EQ(files_match_manifest(dir.path(), each.manifest), each.matches) << each.name;
}

}  // namespace
}  // namespace mirelo
