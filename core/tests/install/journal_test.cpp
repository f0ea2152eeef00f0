/*
 * Exercises the swap that ends an install: a journal names the paths to replace and to remove,
 * displaced files move to `previous`, staged ones move into the game folder, and the journal's
 * index becomes the install record. Most tests lay out a small tree, apply a journal directly or
 * replay it from disk, and compare a snapshot of the tree with the expected one. The apply can
 * take a callback that runs after each rename; returning an error from it stands in for a power
 * cut, after which a replay from the journal on disk has to finish the work.
 */
#include "install/journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// Every file below `folder` by relative path, with its bytes; links by target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        auto relative = fs::relative(it->path(), folder).generic_string();
        // Links are tested first because `is_regular_file` follows them: a link to a file would
        // otherwise be listed with that file's bytes and pass for a copy.
        if (it->is_symlink()) {
            files[relative] = "-> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files[relative] = read_test_file(it->path());
        } else if (fs::is_empty(it->path())) {
            // An empty folder gets a key ending in a slash, so one that a swap leaves behind shows
            // up in a comparison. Other folders show only through what they contain.
            files[relative + "/"] = "";
        }
    }
    return files;
}

// The index names only a.txt, with a made-up time and digest. The swap writes it as given and does
// not check it against the files it moved, so the tests can expect exactly this text in
// install.json.
Journal update_journal() {
    InstallIndex index;
    index.build = "b2";
    index.files["a.txt"] = IndexedFile{5, 1, std::string(64, 'a')};
    return Journal{"b2", {"a.txt", "dir/b.txt", "new/c.txt"}, {"gone.txt", "dir/old.txt"}, index};
}

// An update staged and ready to swap: three files replaced or added, two removed.
void stage_update(const fs::path& game) {
    write_test_file(game / "a.txt", "old a");
    write_test_file(game / "dir/b.txt", "old b");
    write_test_file(game / "gone.txt", "old gone");
    write_test_file(game / "dir/old.txt", "old old");
    // No list in the journal names this file, so it must come through the swap untouched.
    write_test_file(game / "saves/slot1", "save");
    write_test_file(staging_dir(game) / "a.txt", "new a");
    write_test_file(staging_dir(game) / "dir/b.txt", "new b");
    write_test_file(staging_dir(game) / "new/c.txt", "new c");
    // Left over from an earlier swap: moving the current a.txt aside has to overwrite it.
    write_test_file(previous_dir(game) / "a.txt", "older a");
    // `ASSERT_TRUE` returns without a value, so this helper has to stay void.
    ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(game), write_journal_text(update_journal())));
}

TEST(SwapJournal, CleanApplyMovesAsideAndIntoPlace) {
    TempDir dir;
    stage_update(dir.path());
    ASSERT_TRUE(replay_swap_journal(dir.path()));
    auto files = snapshot(dir.path());
    // Nothing from staging and no journal is listed, so both must be gone after a finished swap;
    // even an empty staging folder would add an entry.
    std::map<std::string, std::string> expected = {
        {"a.txt", "new a"},
        {"dir/b.txt", "new b"},
        {"new/c.txt", "new c"},
        {"saves/slot1", "save"},
        {".launcher/previous/a.txt", "old a"},
        {".launcher/previous/dir/b.txt", "old b"},
        {".launcher/previous/gone.txt", "old gone"},
        {".launcher/previous/dir/old.txt", "old old"},
        {".launcher/install.json", write_install_index_text(update_journal().index)},
    };
    EXPECT_EQ(files, expected);
}

TEST(SwapJournal, ReplayAfterAFailureAtEachRenameEndsLikeACleanApply) {
    TempDir clean;
    stage_update(clean.path());
    int renames = 0;
    ASSERT_TRUE(apply_swap_journal(clean.path(), update_journal(), [&]() -> Result<void> {
        ++renames;
        return {};
    }));
    const auto expected = snapshot(clean.path());
    // a.txt and dir/b.txt take two renames each, aside and in. new/c.txt takes one, since nothing
    // stood in its place, and each removed file takes one: 2 + 2 + 1 + 1 + 1 = 7.
    ASSERT_EQ(renames, 7);  // three files in, four aside

    // The last round stops after the seventh rename, when the files are in place but the journal
    // must still be there. Every round starts from a fresh tree.
    for (int failing = 1; failing <= renames; ++failing) {
        TempDir dir;
        stage_update(dir.path());
        int count = 0;
        auto crashed = apply_swap_journal(dir.path(), update_journal(), [&]() -> Result<void> {
            if (++count == failing) return std::unexpected(CoreError::message("power cut"));
            return {};
        });
        ASSERT_FALSE(crashed) << "rename " << failing;
        EXPECT_TRUE(fs::exists(swap_journal_path(dir.path()))) << "rename " << failing;
        // The replay meets files that have already moved. One whose staged copy is gone must stay
        // where it is: moving it aside again would put the new bytes over the old ones in
        // `previous`, and the snapshot would differ.
        auto replayed = replay_swap_journal(dir.path());
        ASSERT_TRUE(replayed) << "rename " << failing << ": " << replayed.error().display();
        EXPECT_EQ(snapshot(dir.path()), expected) << "failure after rename " << failing;
    }
}

// A build may turn a file into a folder of the same name or the other way
// round; the swap must finish either way, also when it is cut short.
TEST(SwapJournal, FileAndFolderTradePlaces) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;
        Journal journal;
        std::map<std::string, std::string> after;  // without install.json
    };
    // A path that is a file in one build is a parent folder in the other, so the old side has to
    // leave before the new one can go in. In the first case x/y goes aside, then the emptied
    // folder x has to make way, because a rename cannot put a file over a folder. In the third,
    // d/x has to leave before d/x/y can be created.
    const std::vector<Case> cases = {
        {"folder becomes a file",
         {{"x/y", "old y"}, {".launcher/staging/x", "new x"}},
         {"b2", {"x"}, {"x/y"}, {}},
         {{"x", "new x"}, {".launcher/previous/x/y", "old y"}}},
        {"file becomes a folder",
         {{"x", "old x"}, {".launcher/staging/x/y", "new y"}},
         {"b2", {"x/y"}, {"x"}, {}},
         {{"x/y", "new y"}, {".launcher/previous/x", "old x"}}},
        {"file becomes a folder below a removed folder",
         {{"d/x", "old x"}, {"d/z", "old z"}, {".launcher/staging/d/x/y", "new y"}},
         {"b2", {"d/x/y"}, {"d/z", "d/x"}, {}},
         {{"d/x/y", "new y"}, {".launcher/previous/d/x", "old x"}, {".launcher/previous/d/z", "old z"}}},
    };
    for (const auto& each : cases) {
        // 0: no failure; n: the apply stops after its n-th rename.
        for (int failing = 0;; ++failing) {
            TempDir dir;
            for (const auto& [path, bytes] : each.before) write_test_file(dir / path, bytes);
            // The apply gets the journal as an argument, but the replay after a stop reads it from
            // disk, so it must be written first.
            ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(dir.path()), write_journal_text(each.journal)));
            int count = 0;
            auto applied = apply_swap_journal(dir.path(), each.journal, [&]() -> Result<void> {
                // The count is 1 at the first rename, so round 0 never matches and runs through.
                if (++count == failing) return std::unexpected(CoreError::message("power cut"));
                return {};
            });
            if (!applied) {
                auto replayed = replay_swap_journal(dir.path());
                ASSERT_TRUE(replayed) << each.name << ", rename " << failing << ": " << replayed.error().display();
            } else {
                // An apply may succeed only in round 0 or when it made fewer renames than the
                // round asks for; otherwise it ignored the callback's error.
                ASSERT_TRUE(failing == 0 || count < failing) << each.name;
            }
            auto files = snapshot(dir.path());
            // `extract` also takes the record out of the map, which is why `after` can leave it
            // out.
            EXPECT_EQ(files.extract(".launcher/install.json").mapped(), write_install_index_text(each.journal.index))
                << each.name << ", rename " << failing;
            EXPECT_EQ(files, each.after) << each.name << ", rename " << failing;
            // The first success past round 0 means that every rename has had its turn as the
            // stopping point. A swap of two renames runs rounds 0 to 3: one clean, two stopped,
            // and one that never reaches its third rename.
            if (applied && failing > 0) break;
        }
    }
}

// Where the new build has a file and the old one had a folder, only the old
// build's files below it go aside; `previous` is dropped at the next swap, so a
// player's file there must stop the swap instead.
TEST(SwapJournal, FolderBecomingAFileMovesOnlyTheBuildsFiles) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;
        std::vector<std::string> recorded;  // the old build's manifest paths
        Journal journal;
        bool is_applied;
        std::map<std::string, std::string> after;  // without install.json
    };
    // In the first two cases the build's own file has already gone aside when the player's file
    // stops the swap, and it stays in `previous` while the new x stays staged. In the third, the
    // journal removes only x/z; x/a/y is known from the old record's manifest alone and must go
    // aside as well, or the folder could not make way.
    const std::vector<Case> cases = {
        {"player's save in the folder stops the swap",
         {{"x/y", "old y"}, {"x/save", "mine"}, {".launcher/staging/x", "new x"}},
         {"x/y"},
         {"b2", {"x"}, {"x/y"}, {}},
         false,
         {{"x/save", "mine"}, {".launcher/staging/x", "new x"}, {".launcher/previous/x/y", "old y"}}},
        {"player's folder deep below stops the swap",
         {{"x/d/y", "old y"}, {"x/d/mods/m", "mine"}, {".launcher/staging/x", "new x"}},
         {"x/d/y"},
         {"b2", {"x"}, {"x/d/y"}, {}},
         false,
         {{"x/d/mods/m", "mine"}, {".launcher/staging/x", "new x"}, {".launcher/previous/x/d/y", "old y"}}},
        {"files named only by the install record go aside too",
         {{"x/a/y", "old y"}, {"x/z", "old z"}, {".launcher/staging/x", "new x"}},
         {"x/a/y", "x/z"},
         {"b2", {"x"}, {"x/z"}, {}},
         true,
         {{"x", "new x"}, {".launcher/previous/x/a/y", "old y"}, {".launcher/previous/x/z", "old z"}}},
    };
    for (const auto& each : cases) {
        TempDir dir;
        for (const auto& [path, bytes] : each.before) write_test_file(dir / path, bytes);
        // The old record has to be on disk before the swap, which looks there for the build's
        // files below x. The paths are enough for this: the digests stay empty.
        InstallIndex old_record;
        old_record.build = "b1";
        old_record.manifest = Manifest{};
        for (const auto& path : each.recorded)
            old_record.manifest->files.push_back(ManifestFile{path, 5, "", {}, {}, false});
        ASSERT_TRUE(write_install_index(dir.path(), old_record));
        const auto old_record_text = write_install_index_text(old_record);
        ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(dir.path()), write_journal_text(each.journal)));
        // The second attempt starts from the half-moved tree that the first one left, and must
        // stop at the same point with the same files in place.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto replayed = replay_swap_journal(dir.path());
            auto files = snapshot(dir.path());
            auto record = files.extract(".launcher/install.json").mapped();
            if (each.is_applied) {
                ASSERT_TRUE(replayed) << each.name << ": " << replayed.error().display();
                EXPECT_EQ(record, write_install_index_text(each.journal.index)) << each.name;
            } else {
                ASSERT_FALSE(replayed) << each.name;
                // The error names the folder that could not make way, not the player's file inside
                // it.
                EXPECT_EQ(replayed.error().display(), "move aside " + (dir / "x").string()) << each.name;
                // The old record must stay while the swap is unfinished, since the new one would
                // describe a build that is not in place.
                EXPECT_EQ(record, old_record_text) << each.name;
                EXPECT_EQ(files.extract(".launcher/swap-journal.json").mapped(), write_journal_text(each.journal))
                    << each.name;
            }
            EXPECT_EQ(files, each.after) << each.name << ", attempt " << attempt;
            if (each.is_applied) break;
        }
    }
}

// The index is nested in the same form as in the install record, with an absent manifest written
// as null.
TEST(SwapJournal, WrittenFormIsCompactInKeyOrder) {
    Journal journal{"b2", {"a"}, {"z"}, InstallIndex{"b2", std::nullopt, {{"a", IndexedFile{1, 2, "d"}}}}};
    EXPECT_EQ(write_journal_text(journal),
              R"({"build":"b2","replace":["a"],"remove":["z"],)"
              R"("index":{"build":"b2","manifest":null,"files":{"a":{"size":1,"mtime":2,"sha256":"d"}}}})");
    EXPECT_EQ(json::read_document<Journal>(write_journal_text(journal)).value(), journal);
}

// A staged file alone starts nothing. The equal snapshots also show that staging is not cleared
// and that no install record appears.
TEST(SwapJournal, ReplayWithoutAJournalChangesNothing) {
    TempDir dir;
    write_test_file(dir / "a.txt", "a");
    write_test_file(staging_dir(dir.path()) / "a.txt", "staged");
    auto before = snapshot(dir.path());
    ASSERT_TRUE(replay_swap_journal(dir.path()));
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(SwapJournal, SinglePaths) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;
        Journal journal;
        std::map<std::string, std::string> after;  // without install.json
    };
    // Expected results that are easy to miss: the folders of a removed file stay, here as the
    // empty x/y; a path without a staged file counts as done and is left alone; and a removal
    // never takes a whole folder. "./a.txt" and "a.txt" must be seen as one path, or the removal
    // would push the newly placed file over the old one in `previous`.
    const std::vector<Case> cases = {
        {"removed file goes aside with its folders",
         {{"x/y/z.txt", "z"}},
         {"b", {}, {"x/y/z.txt"}, {}},
         {{".launcher/previous/x/y/z.txt", "z"}, {"x/y/", ""}}},
        {"new file needs no aside",
         {{".launcher/staging/n/new.txt", "n"}},
         {"b", {"n/new.txt"}, {}, {}},
         {{"n/new.txt", "n"}}},
        {"missing staged file leaves the path alone",
         {{"kept.txt", "k"}},
         {"b", {"kept.txt"}, {}, {}},
         {{"kept.txt", "k"}}},
        {"removed path standing as a folder is not the build's and stays",
         {{"saves/slot1", "save"}, {"kept.txt", "k"}},
         {"b", {}, {"saves", "kept.txt"}, {}},
         {{"saves/slot1", "save"}, {".launcher/previous/kept.txt", "k"}}},
        {"replaced and removed in two spellings of one path",
         {{"a.txt", "old"}, {".launcher/staging/a.txt", "new"}},
         {"b", {"./a.txt"}, {"a.txt"}, {}},
         {{"a.txt", "new"}, {".launcher/previous/a.txt", "old"}}},
        {"stale aside file is replaced",
         {{"a.txt", "current"}, {".launcher/previous/a.txt", "stale"}, {".launcher/staging/a.txt", "new"}},
         {"b", {"a.txt"}, {}, {}},
         {{"a.txt", "new"}, {".launcher/previous/a.txt", "current"}}},
    };
    for (const auto& each : cases) {
        TempDir dir;
        for (const auto& [path, bytes] : each.before) write_test_file(dir / path, bytes);
        // No journal is on disk here: the apply works from its argument, and the callback can be
        // left out.
        auto applied = apply_swap_journal(dir.path(), each.journal);
        ASSERT_TRUE(applied) << each.name << ": " << applied.error().display();
        auto files = snapshot(dir.path());
        EXPECT_EQ(files.extract(".launcher/install.json").mapped(), write_install_index_text(each.journal.index))
            << each.name;
        EXPECT_EQ(files, each.after) << each.name;
    }
}

TEST(SwapJournal, UnreadableJournalFailsEveryReplayAndStays) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The first two texts hold readable path lists, yet nothing may move on the strength of them:
    // a journal counts only when the whole document is valid.
    const std::vector<Case> cases = {
        {"missing index", R"({"build":"b","replace":["a.txt"],"remove":[]})"},
        {"trailing garbage", write_journal_text(update_journal()) + "x"},
        {"not JSON", "{"},
    };
    for (const auto& each : cases) {
        TempDir dir;
        write_test_file(dir / "a.txt", "old");
        write_test_file(staging_dir(dir.path()) / "a.txt", "new");
        write_test_file(swap_journal_path(dir.path()), each.text);
        auto before = snapshot(dir.path());
        // The second round shows that the first did not use up or alter the journal; the snapshot
        // includes the journal's own bytes.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(replay_swap_journal(dir.path())) << each.name;
            EXPECT_EQ(snapshot(dir.path()), before) << each.name;
        }
    }
}

// A rename the system refuses ends the apply with the target's path, keeps the
// journal and the old record, and fails the same way at every replay.
TEST(SwapJournal, RefusedRenameNamesTheTargetAndKeepsTheJournal) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& game)> arrange;
        std::string context;  // followed by the target's path
    };
    // In the first case a folder with a file in it holds the aside path, and a file cannot be
    // renamed over it. In the second a staged folder meets a link, which a folder cannot replace;
    // the expected "move into place" shows that the dangling link is not set aside first.
    const std::vector<Case> cases = {
        {"aside path held by a folder",
         [](const fs::path& game) {
             write_test_file(game / "a.txt", "old");
             write_test_file(previous_dir(game) / "a.txt/inside", "blocks the rename");
             write_test_file(staging_dir(game) / "a.txt", "new");
         },
         "move aside "},
        {"staged folder onto a dangling link",
         [](const fs::path& game) {
             fs::create_directories(game);
             fs::create_symlink(game / "nowhere", game / "a.txt");
             write_test_file(staging_dir(game) / "a.txt/inside", "a folder cannot replace a link");
         },
         "move into place "},
    };
    for (const auto& each : cases) {
        TempDir dir;
        auto game = dir / "game";
        each.arrange(game);
        InstallIndex index;
        index.build = "b2";
        Journal journal{"b2", {"a.txt"}, {}, index};
        ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(game), write_journal_text(journal)));
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto replayed = replay_swap_journal(game);
            ASSERT_FALSE(replayed) << each.name;
            // The path is the target in the game folder in both cases, even where the obstacle
            // sits in `previous`.
            EXPECT_EQ(replayed.error().display(), each.context + (game / "a.txt").string()) << each.name;
            EXPECT_TRUE(fs::exists(swap_journal_path(game))) << each.name;
            // There was no record before, so the empty one is the old state; "b2" here would mean
            // that an unfinished swap had been recorded.
            EXPECT_EQ(read_install_index(game), InstallIndex{}) << each.name;
        }
    }
}

TEST(SwapJournal, RefusesPathsThatLeaveTheGameFolder) {
    // The install.json path lies inside the game folder but belongs to the engine, so it is
    // refused too. "a/../../outside.txt" climbs out only after a plain first part, and
    // "linked/victim.txt" looks local but leads out through the link made below.
    const std::vector<std::string> paths = {"../outside.txt", ".launcher/install.json", "/etc/passwd",
                                            "a/../../outside.txt", "linked/victim.txt"};
    for (const auto& path : paths) {
        TempDir dir;
        // The game sits one level down, so the snapshot of the temporary folder also covers the
        // files around it.
        auto game = dir / "game";
        write_test_file(dir / "outside.txt", "outside");
        write_test_file(dir / "elsewhere/victim.txt", "victim");
        write_test_file(game / "a.txt", "a");
        fs::create_symlink(dir / "elsewhere", game / "linked");
        write_test_file(staging_dir(game) / "a.txt", "new");
        for (bool as_remove : {false, true}) {
            // a.txt is staged and comes before the bad path in `replace`, and could be swapped on
            // its own. The unchanged snapshot therefore shows that the paths are checked before
            // the first rename.
            Journal journal{"b", {"a.txt"}, {}, {}};
            (as_remove ? journal.remove : journal.replace).push_back(path);
            auto before = snapshot(dir.path());
            auto applied = apply_swap_journal(game, journal);
            ASSERT_FALSE(applied) << path;
            EXPECT_EQ(applied.error().display(), "unsafe path in swap journal: " + path);
            EXPECT_EQ(snapshot(dir.path()), before) << path;
        }
    }
}

// A link planted in staging or `previous` while a swap is pending is removed,
// not followed, so the replay finishes instead of failing at every start.
TEST(SwapJournal, LinkInAnEngineFolderIsRemovedAndTheReplayFinishes) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& game)> engine_folder;
        std::map<std::string, std::string> game_after;  // below the game folder, outside `.launcher`
    };
    // With the link in staging removed, no staged file is left to move in, so the old one stays.
    // With the link in `previous` removed, the swap runs as usual and the new file goes in.
    const std::vector<Case> cases = {
        {"in staging", staging_dir, {{"dir/b.txt", "old b"}}},
        {"in previous", previous_dir, {{"dir/b.txt", "new b"}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        auto game = dir / "game";
        write_test_file(game / "dir/b.txt", "old b");
        write_test_file(staging_dir(game) / "dir/b.txt", "new b");
        write_test_file(dir / "elsewhere/b.txt", "elsewhere");
        // The link needs the name `dir` free. In staging that drops the file staged just above; in
        // `previous` there is nothing to remove yet, and the next line creates the folder itself.
        fs::remove_all(each.engine_folder(game) / "dir");
        fs::create_directories(each.engine_folder(game));
        fs::create_directory_symlink(dir / "elsewhere", each.engine_folder(game) / "dir");
        InstallIndex index;
        index.build = "b2";
        Journal journal{"b2", {"dir/b.txt"}, {}, index};
        ASSERT_TRUE(platform::write_file_atomic(swap_journal_path(game), write_journal_text(journal)));

        auto replayed = replay_swap_journal(game);

        ASSERT_TRUE(replayed) << replayed.error().display();
        // Following the link would show here: from staging, b.txt would be moved away into the
        // game; in `previous`, it would be overwritten with "old b".
        EXPECT_EQ(snapshot(dir / "elsewhere"), (std::map<std::string, std::string>{{"b.txt", "elsewhere"}}));
        auto files = snapshot(game);
        std::erase_if(files, [](const auto& file) { return file.first.starts_with(".launcher/"); });
        EXPECT_EQ(files, each.game_after);
        EXPECT_FALSE(fs::exists(swap_journal_path(game)));
        EXPECT_EQ(read_install_index(game).build, "b2");
    }
}

// No path in the journal matches ancient.txt, so no rename would overwrite it: it disappears only
// if `previous` is cleared as a whole before the swap. `write_and_apply_swap_journal` also writes
// the journal, so none is set up here.
TEST(SwapJournal, WritingASwapDropsTheOlderPrevious) {
    TempDir dir;
    write_test_file(previous_dir(dir.path()) / "ancient.txt", "ancient");
    write_test_file(dir / "a.txt", "old");
    write_test_file(staging_dir(dir.path()) / "a.txt", "new");
    Journal journal{"b", {"a.txt"}, {}, {}};
    ASSERT_TRUE(write_and_apply_swap_journal(dir.path(), journal));
    auto files = snapshot(dir.path());
    files.erase(".launcher/install.json");
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.txt", "new"}, {".launcher/previous/a.txt", "old"}}));
}

}  // namespace
}  // namespace mirelo
