/*
 * Checks how indexing finds the target build's chunks among what is already on the disk: in the
 * chunk store, in untouched installed files, or by cutting local files. Each test writes files to
 * a temporary game folder, adds matching or differing entries to the target manifest, and runs
 * index_local_files through the Indexing helper. The results are the run's chunk map and the
 * progress reports. The last test calls next_indexable_file directly, which picks the files worth
 * cutting.
 */
#include "install/index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "install/chunker.h"
#include "install/patch.h"
#include "install/record.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using studio::xorshift_bytes;
using testing::TempDir;
using testing::write_test_file;

// Cut with the launcher's own chunker and named by SHA-256, so the names match those that indexing
// computes from equal bytes on the disk.
ManifestFile manifest_file(std::string path, std::string_view bytes) {
    ManifestFile file{std::move(path), bytes.size(), sha256_hex(bytes), {}, {}, false};
    MemoryChunker chunker(launcher_chunker, bytes);
    while (auto chunk = chunker.next()) file.chunks.emplace_back(sha256_hex(chunk->bytes), chunk->bytes.size());
    return file;
}

struct Indexing {
    TempDir dir;
    fs::path game = dir / "game";
    Manifest target{"alpha-manifest", 1, "2", "c", "release", 1, {}};
    InstallControl control;
    std::vector<InstallProgress> reports;
    // Captures this, so an Indexing must stay where it was made.
    ProgressCallback progress = [this](InstallProgress report) { reports.push_back(std::move(report)); };
    InstallRun run;

    // Stores pointers to the elements of target.files, so a test must add all its files first; a
    // later push_back could move them.
    Result<void> index(bool verify = false) {
        for (const auto& file : target.files) run.changed.push_back(&file);
        return index_local_files(run, IndexContext{game, target, control, progress, verify});
    }
};

TEST(Indexing, TakesChunkStoreEntriesByTheirNameAndIgnoresPartFiles) {
    Indexing indexing;
    auto bytes = xorshift_bytes(1, 1000);
    indexing.target.files.push_back(manifest_file("a.bin", bytes));
    const auto key = indexing.target.files[0].chunks[0].first;
    write_test_file(chunk_store_dir(indexing.game) / key, bytes);
    write_test_file(chunk_store_dir(indexing.game) / (std::string(64, 'b') + ".part"), "half");
    ASSERT_TRUE(indexing.index());
    ASSERT_EQ(indexing.run.chunk_map.size(), 1u);
    // The location is the store's path for the key, taken from the entry's name. The 1,000 bytes
    // make a single chunk, so the map holds nothing else and the ".part" file left no entry.
    EXPECT_EQ(indexing.run.chunk_map.at(key), ChunkLocation(StoredChunk{chunk_store_dir(indexing.game) / key}));
}

// The installed build's untouched files are located through its manifest and
// never read; in verify mode they are cut like any other local copy.
TEST(Indexing, InstalledFilesAreTrustedOutsideVerifyOnly) {
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "install");
        Indexing indexing;
        auto old_bytes = xorshift_bytes(2, 3 << 20);
        // The same length with one byte changed at 2 MiB, so nearly all chunks of the target are
        // in the old file.
        auto new_bytes = studio::with_byte_changed(old_bytes, 2 << 20);
        write_test_file(indexing.game / "data.pak", old_bytes);
        auto installed = manifest_file("data.pak", old_bytes);
        indexing.run.record.build = "1";
        indexing.run.record.manifest = Manifest{"alpha-manifest", 1, "1", "c", "release", 1, {installed}};
        // Must follow the write above, as it records the file as it now is on the disk.
        indexing.run.record.files["data.pak"] = *indexed_file(indexing.game / "data.pak", installed.sha256);
        indexing.target.files.push_back(manifest_file("data.pak", new_bytes));
        ASSERT_TRUE(indexing.index(verify));

        std::size_t located = 0;
        for (const auto& [key, size] : indexing.target.files[0].chunks) located += indexing.run.chunk_map.count(key);
        // One changed byte alters the chunk that holds it and, if it moves a cut, the next one
        // too. So one or two chunks are missing, never none.
        EXPECT_GE(located, indexing.target.files[0].chunks.size() - 2);
        EXPECT_LT(located, indexing.target.files[0].chunks.size());
        // The file of 3 MiB is below the 8 MiB step, so cutting it gives just the report at its
        // end.
        EXPECT_EQ(indexing.reports.size(), verify ? 1u : 0u) << "only a cut file reports";
    }
}

TEST(Indexing, ReportsEveryEightMebibytesOfAFileAndAtItsEnd) {
    Indexing indexing;
    auto bytes = xorshift_bytes(3, 20 << 20);
    write_test_file(indexing.game / "big.pak", bytes);
    indexing.target.files.push_back(manifest_file("big.pak", studio::with_byte_changed(bytes, 100)));
    ASSERT_TRUE(indexing.index());
    // For 20 MiB: one report past 8, one past 16 and one at the end.
    ASSERT_EQ(indexing.reports.size(), 3u);
    const std::uint64_t total = 20 << 20;
    // The 8 MiB mark need not fall on the end of a chunk, so the count is checked as a range and
    // not as an exact number.
    EXPECT_GE(indexing.reports[0].counts.done_bytes, 8u << 20);
    EXPECT_LT(indexing.reports[0].counts.done_bytes, 12u << 20);
    EXPECT_GE(indexing.reports[1].counts.done_bytes, 16u << 20);
    EXPECT_EQ(indexing.reports[2].counts, (ProgressCounts{total, total, 0, 0, 0, 0}));
    for (const auto& report : indexing.reports) {
        EXPECT_EQ(report.phase, InstallPhase::indexing);
        EXPECT_EQ(report.counts.total_bytes, total);
    }
}

TEST(Indexing, CancelStopsCutting) {
    Indexing indexing;
    write_test_file(indexing.game / "big.pak", xorshift_bytes(4, 2 << 20));
    indexing.target.files.push_back(manifest_file("big.pak", xorshift_bytes(5, 2 << 20)));
    // Set before the start, so the run must notice it by itself and end with Cancelled instead of
    // a partial success.
    indexing.control.cancel = true;
    auto result = indexing.index();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().find<Cancelled>());
}

// A chunk two files share is located once, at the first place found.
TEST(Indexing, FirstLocationOfASharedChunkWins) {
    Indexing indexing;
    auto shared = xorshift_bytes(6, 100'000);
    write_test_file(indexing.game / "one", shared);
    write_test_file(indexing.game / "two", shared);
    indexing.target.files.push_back(manifest_file("one", shared));
    indexing.target.files.push_back(manifest_file("two", shared));
    indexing.run.record = {};
    ASSERT_TRUE(indexing.index(/*verify=*/true));
    // Both files are the same single chunk of 100,000 bytes. "one" comes first in the target, so
    // the location is that file, from offset 0 over its whole length.
    ASSERT_EQ(indexing.run.chunk_map.size(), 1u);
    EXPECT_EQ(indexing.run.chunk_map.begin()->second,
              ChunkLocation(ChunkInFile{indexing.game / "one", 0, shared.size()}));
}

// Each file but the last has one reason to be passed over: already covered, not on the disk,
// empty, no chunks in the target, all chunks located, or a symbolic link. "wanted" stands at the
// end, so the call must pass all the others to reach it.
TEST(NextIndexableFile, SkipsWhatCannotOrNeedNotBeCut) {
    TempDir dir;
    write_test_file(dir / "covered", "covered bytes");
    write_test_file(dir / "empty", "");
    write_test_file(dir / "no-chunks", "bytes");
    write_test_file(dir / "located", "located bytes");
    write_test_file(dir / "wanted", "wanted bytes");
    fs::create_symlink(dir / "wanted", dir / "linked");
    std::vector<ManifestFile> files{
        manifest_file("covered", "new covered"), manifest_file("missing", "new missing"),
        manifest_file("empty", "new empty"),     ManifestFile{"no-chunks", 0, "", {}, {}, false},
        manifest_file("located", "new located"), manifest_file("linked", "new linked"),
        manifest_file("wanted", "new wanted"),
    };
    std::vector<const ManifestFile*> changed;
    for (const auto& file : files) changed.push_back(&file);
    std::set<std::string, std::less<>> covered{"covered"};
    ChunkMap chunk_map;
    // Entry 4 is "located". Only the chunk's name matters here; the place it points to doesn't
    // exist.
    chunk_map.emplace(files[4].chunks[0].first, StoredChunk{dir / "x"});

    std::span<const ManifestFile* const> remaining(changed);
    auto next = next_indexable_file(remaining, covered, dir.path(), chunk_map);
    ASSERT_TRUE(next);
    // 12 is the length of "wanted bytes" on the disk, not the 10 bytes of the target's version.
    EXPECT_EQ(*next, (IndexableFile{dir / "wanted", 12}));
    // The call moves the span past the file it returns, so repeated calls walk the list once and
    // then give nothing.
    EXPECT_TRUE(remaining.empty());
    EXPECT_FALSE(next_indexable_file(remaining, covered, dir.path(), chunk_map));
}

}  // namespace
}  // namespace mirelo
