/*
 * Checks the two figures worked out before an install: the bytes of the files that change, and the
 * bytes to download for them. Small manifests are built by hand from chunk names and sizes, with
 * no real content behind them. The table compares an installed manifest with a target; the later
 * tests add a chunk store on disk and sizes that overflow.
 */
#include "install/estimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/patch.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

using testing::TempDir;
using testing::write_test_file;

// A chunk name of 64 equal characters. The same letter in two files means the same chunk.
std::string key(char c) { return std::string(64, c); }

// The size is the sum over the chunk list, so a chunk listed twice counts twice: two of 10 bytes
// make a file of 20.
ManifestFile file(std::string path, std::string sha, std::vector<ChunkRef> chunks, std::vector<Patch> patches = {}) {
    std::uint64_t size = 0;
    for (const auto& chunk : chunks) size += chunk.second;
    return ManifestFile{std::move(path), size, std::move(sha), std::move(chunks), std::move(patches), false};
}

Manifest build(std::string id, std::vector<ManifestFile> files) {
    return Manifest{"alpha-manifest", 1, std::move(id), "", "", 0, std::move(files)};
}

const Manifest installed = build("b1", {
                                           file("a", "sha-a1", {{key('a'), 9'000'000}}),
                                           file("b", "sha-b", {{key('b'), 100}}),
                                       });

TEST(Estimates, ChangedAndDownloadBytes) {
    struct Case {
        const char* name;
        std::optional<Manifest> installed;
        Manifest target;
        // Full size of the files that are new at their path or differ there, whether or not their
        // content is already on the disk.
        std::uint64_t changed;
        // Each missing chunk once, or a file's patch where that is smaller. A patch counts only if
        // it starts from the installed build, "b1", and is strictly smaller: 2,000,000 against
        // 9,000,000 is taken, 9,000,000 against 9,000,000 is not.
        std::uint64_t download;
    };
    const std::vector<Case> cases = {
        {"same build", installed, installed, 0, 0},
        {"nothing installed needs the whole build", std::nullopt,
         build("b2", {file("a", "x", {{key('c'), 10}, {key('c'), 10}}), file("b", "y", {{key('d'), 5}})}), 25, 15},
        {"same content under a new path", installed,
         build("b2", {file("a", "sha-a1", {{key('a'), 9'000'000}}), file("renamed", "sha-b", {{key('b'), 100}})}), 100,
         0},
        {"two changed files share a missing chunk", installed,
         build("b2", {file("a", "sha-a2", {{key('s'), 1'000'000}}), file("b", "sha-b2", {{key('s'), 1'000'000}})}),
         2'000'000, 1'000'000},
        {"patch smaller than the missing chunks", installed,
         build("b2", {file("a", "sha-a2", {{key('n'), 9'000'000}}, {{"b1", "p", 2'000'000, ""}})}), 9'000'000,
         2'000'000},
        {"patch from another build", installed,
         build("b2", {file("a", "sha-a2", {{key('n'), 9'000'000}}, {{"b0", "p", 2'000'000, ""}})}), 9'000'000,
         9'000'000},
        {"patch as large as the chunks", installed,
         build("b2", {file("a", "sha-a2", {{key('n'), 9'000'000}}, {{"b1", "p", 9'000'000, ""}})}), 9'000'000,
         9'000'000},
        // The patch is weighed against both copies of the repeated chunk, the
        // download without it against one.
        {"patch smaller than a chunk needed twice", installed,
         build("b2", {file("a", "sha-a2", {{key('r'), 10}, {key('r'), 10}}, {{"b1", "p", 15, ""}})}), 20, 15},
        {"chunks of unchanged installed files are present", installed,
         build("b2", {file("a", "sha-a2", {{key('b'), 100}, {key('n'), 7}})}), 107, 7},
    };
    for (const auto& each : cases) {
        InstallIndex record;
        // With nothing installed the record stays empty, which leaves no chunk present and no
        // build to patch from.
        if (each.installed) record = InstallIndex{each.installed->build, each.installed, {}};
        EXPECT_EQ(changed_bytes(record.manifest, each.target), each.changed) << each.name;
        EXPECT_EQ(estimate_download_bytes(record, each.target, std::nullopt), each.download) << each.name;
    }
}

TEST(Estimates, ChunkStoreEntriesNamedByKeysArePresent) {
    TempDir dir;
    write_test_file(chunk_store_dir(dir.path()) / key('c'), "wrong content, still counts");
    write_test_file(chunk_store_dir(dir.path()) / (key('d') + ".part"), "");
    Manifest target = build("b2", {file("a", "x", {{key('c'), 10}, {key('d'), 5}})});
    // The entry for the 10-byte chunk counts by its name alone, while a ".part" name doesn't,
    // which leaves the 5 bytes of the other. A folder that doesn't exist gives the full 15, just
    // as no folder does.
    EXPECT_EQ(estimate_download_bytes(InstallIndex{}, target, dir.path()), 5u);
    EXPECT_EQ(estimate_download_bytes(InstallIndex{}, target, dir / "missing"), 15u);
    EXPECT_EQ(estimate_download_bytes(InstallIndex{}, target, std::nullopt), 15u);
}

// Two sizes of the largest value must stay at that value; a plain sum would wrap around to one
// less.
TEST(Estimates, SumsSaturate) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    Manifest target = build("b2", {file("a", "x", {{key('c'), max}}), file("b", "y", {{key('d'), max}})});
    target.files[0].size = max;
    target.files[1].size = max;
    EXPECT_EQ(changed_bytes(std::nullopt, target), max);
    EXPECT_EQ(estimate_download_bytes(InstallIndex{}, target, std::nullopt), max);
}

}  // namespace
}  // namespace mirelo
