/*
 * Checks apply_patch, which rebuilds a new file from an old file on disk and a zstd patch in
 * memory, and file_sha256, which hashes a file. Most tests build a patch with studio::make_patch,
 * apply it inside a TempDir and compare the bytes written with the bytes intended; one takes its
 * patch from the zstd command instead. A patch applied to the wrong old file can decode without an
 * error, so the failure tests accept a success there only if the digest differs.
 */
#include "install/patch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "crypto/sha256.h"
#include "studio/publisher.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// Big enough that a plain compressed copy could not pass for a patch.
const std::string old_bytes = studio::xorshift_bytes(7, 3 * 1024 * 1024 + 5);

TEST(ApplyPatch, RebuildsTheNewFileFromThePublishersPatch) {
    struct Case {
        const char* name;
        std::string new_bytes;
    };
    // The insertion moves everything after byte 10 by 5000, so matching parts lie at different
    // offsets in the two files.
    const std::vector<Case> cases = {
        {"one byte changed", studio::with_byte_changed(old_bytes, 2'000'000)},
        {"bytes inserted", studio::with_bytes_inserted(old_bytes, 10, std::string(5000, 'q'))},
        {"identical", old_bytes},
        {"emptied", ""},
    };
    for (const auto& each : cases) {
        TempDir dir;
        write_test_file(dir / "old.bin", old_bytes);
        std::string patch = studio::make_patch(old_bytes, each.new_bytes, 3).value();
        // The old bytes are over 3 MiB of pseudo-random data that hardly compresses, so a patch
        // below 64 KiB must refer back to the old file.
        EXPECT_LT(patch.size(), 64 * 1024u) << each.name;
        // deep/er does not exist yet, so apply_patch has to make the parent folders.
        auto applied = apply_patch(dir / "old.bin", patch, dir / "deep/er/new.bin");
        ASSERT_TRUE(applied) << each.name << ": " << applied.error().display();
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes on a mismatch.
        EXPECT_TRUE(read_test_file(dir / "deep/er/new.bin") == each.new_bytes) << each.name;
    }
}

// Large enough that the pages already written and read are let go of several
// times while the decoder still looks back at them.
TEST(ApplyPatch, RebuildsAFileOfManyMiB) {
    TempDir dir;
    const std::string large_old = studio::xorshift_bytes(12, 56 << 20);
    std::string new_bytes = studio::with_bytes_inserted(large_old, 20 << 20, studio::xorshift_bytes(13, 300'000));
    // Flips bits in one byte every 7 MiB. With 56 MiB plus 300,000 bytes that makes nine changes,
    // the last at 56 MiB + 1,000, so the decoder needs the old file along its whole length.
    for (std::size_t at = 1'000; at < new_bytes.size(); at += 7 << 20) new_bytes[at] ^= 0x33;
    write_test_file(dir / "old.bin", large_old);
    auto applied = apply_patch(dir / "old.bin", studio::make_patch(large_old, new_bytes, 1).value(), dir / "new.bin");
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_TRUE(read_test_file(dir / "new.bin") == new_bytes);
}

TEST(ApplyPatch, RebuildsTheNewFileFromTheZstdCommandsPatch) {
    TempDir dir;
    std::string new_bytes =
        studio::with_bytes_inserted(studio::with_byte_changed(old_bytes, 77), 1'500'000, "inserted");
    write_test_file(dir / "old.bin", old_bytes);
    // Only the zstd command reads this file. The result goes to out.bin, so the comparison cannot
    // be met by the input.
    write_test_file(dir / "new.bin", new_bytes);
    std::string command = "zstd -q -f --patch-from='" + (dir / "old.bin").string() + "' '" +
                          (dir / "new.bin").string() + "' -o '" + (dir / "patch.zst").string() + "'";
    // Needs the zstd command on the machine; without it the test fails rather than being skipped.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto applied = apply_patch(dir / "old.bin", read_test_file(dir / "patch.zst"), dir / "out.bin");
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_TRUE(read_test_file(dir / "out.bin") == new_bytes);
}

// With nothing to look back at, the patch has to carry the whole new file.
TEST(ApplyPatch, EmptyOldFileIsAnEmptyPrefix) {
    TempDir dir;
    write_test_file(dir / "old.bin", "");
    std::string new_bytes = studio::xorshift_bytes(9, 70'000);
    auto applied = apply_patch(dir / "old.bin", studio::make_patch("", new_bytes, 3).value(), dir / "new.bin");
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_TRUE(read_test_file(dir / "new.bin") == new_bytes);
}

// In zstd a referenced prefix counts for one frame only, so a decoder using one must set it again
// before the next. The two frames change different bytes, and the output is both files end to end.
TEST(ApplyPatch, FrameAfterTheFirstAlsoSeesTheOldFile) {
    TempDir dir;
    write_test_file(dir / "old.bin", old_bytes);
    std::string first = studio::with_byte_changed(old_bytes, 5);
    std::string second = studio::with_byte_changed(old_bytes, 500'000);
    std::string patch =
        studio::make_patch(old_bytes, first, 3).value() + studio::make_patch(old_bytes, second, 3).value();
    auto applied = apply_patch(dir / "old.bin", patch, dir / "new.bin");
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_TRUE(read_test_file(dir / "new.bin") == first + second);
}

TEST(ApplyPatch, Failures) {
    std::string new_bytes = studio::with_byte_changed(old_bytes, 1000);
    std::string patch = studio::make_patch(old_bytes, new_bytes, 3).value();
    struct Case {
        const char* name;
        std::string old_file;  // empty: none
        std::string patch;
        std::string error;  // empty: any zstd error; "{old}" stands for the old file's path
    };
    // Rows with a fixed text must fail with exactly that text; an empty patch counts as cut short,
    // not as an empty new file. The two rows with the wrong old bytes may fail in any way or
    // produce other bytes.
    const std::vector<Case> cases = {
        {"cut short", old_bytes, patch.substr(0, patch.size() / 2), "incomplete frame"},
        {"empty patch", old_bytes, "", "incomplete frame"},
        {"not a zstd frame", old_bytes, "definitely not zstd", "Unknown frame descriptor"},
        {"another old file", studio::xorshift_bytes(8, old_bytes.size()), patch, ""},
        {"old file cut short", old_bytes.substr(0, old_bytes.size() / 2), patch, ""},
        {"old file missing", "", patch, "open {old}"},
    };
    for (const auto& each : cases) {
        TempDir dir;
        if (!each.old_file.empty()) write_test_file(dir / "old.bin", each.old_file);
        auto applied = apply_patch(dir / "old.bin", each.patch, dir / "new.bin");
        if (applied) {
            // zstd cannot always tell; the digest must then differ.
            EXPECT_TRUE(each.error.empty()) << each.name;
            EXPECT_NE(sha256_hex(read_test_file(dir / "new.bin")), sha256_hex(new_bytes)) << each.name;
            continue;
        }
        if (!each.error.empty()) {
            auto expected = each.error;
            // The folder's path is known only once the TempDir exists, hence the placeholder; 5 is
            // its length.
            if (auto at = expected.find("{old}"); at != std::string::npos) {
                expected.replace(at, 5, (dir / "old.bin").string());
            }
            EXPECT_EQ(applied.error().display(), expected) << each.name;
        }
        // A patch that ends too early still leaves new.bin behind, so the file being there does
        // not mean that the patch succeeded.
        if (each.error == "incomplete frame") {
            EXPECT_TRUE(std::filesystem::exists(dir / "new.bin")) << each.name;
        }
    }
}

// Something else cutting the installed file short while the patch is applied
// must not stop the process: the patch then builds the new file, fails, or
// builds something the digest check refuses.
TEST(ApplyPatch, OldFileCutShortMeanwhileIsHarmless) {
    const std::string large_old = studio::xorshift_bytes(11, 24 << 20);
    // The changed byte lies 100 bytes before the end of the 24 MiB, so the patch depends on the
    // part of the old file that the cut removes.
    const std::string new_bytes = studio::with_byte_changed(large_old, (24 << 20) - 100);
    const std::string patch = studio::make_patch(large_old, new_bytes, 1).value();
    // The cut comes 0, 4, 8 and up to 20 ms after the start, to hit different moments of the work.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        write_test_file(dir / "old.bin", large_old);
        // Holds the cutter until just before apply_patch is called, so the time to start the
        // thread does not eat into the delay.
        std::atomic<bool> started{false};
        std::thread cutter([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 4));
            std::filesystem::resize_file(dir / "old.bin", 4096);
        });
        started = true;
        // Built from what was copied before the cut, or refused: either will
        // do, as long as the process lives to tell.
        (void)apply_patch(dir / "old.bin", patch, dir / "new/new.bin");
        cutter.join();
        // The copy of the old file leaves nothing behind.
        std::size_t entries = 0;
        // Opening the iterator throws if the folder is missing, so `new` must exist even when the
        // patch was refused. The only entry allowed for is new.bin.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "new")) ++entries;
        EXPECT_LE(entries, 1u);
    }
}

TEST(FileSha256, HashesTheWholeFileAcrossBlocks) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // 1,048,577 is 1 MiB plus one byte, which leaves a last read of a single byte if blocks are 1
    // MiB.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one block and a byte", studio::xorshift_bytes(2, 1'048'577)},
        {"short", "abc"},
    };
    for (const auto& each : cases) {
        TempDir dir;
        write_test_file(dir / "file", each.bytes);
        auto digest = file_sha256(dir / "file");
        ASSERT_TRUE(digest) << each.name;
        EXPECT_EQ(*digest, sha256_hex(each.bytes)) << each.name;
    }
    // The loop only compares two functions with each other; a literal digest ties sha256_hex
    // itself down.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    TempDir dir;
    EXPECT_FALSE(file_sha256(dir / "missing"));
}

TEST(ChunkStoreDir, IsBelowTheEngineFolder) {
    EXPECT_EQ(chunk_store_dir("/games/alpha"), std::filesystem::path("/games/alpha/.launcher/chunks"));
}

}  // namespace
}  // namespace mirelo
