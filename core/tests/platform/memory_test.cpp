/*
 * Checks a page-aligned buffer and files seen through memory mappings, for reading, for a copy and
 * for writing. The mapping tests set ordinary file reads and writes against the mapped bytes, with
 * sizes around zero and the 4096-byte page, where mapping has its edge cases. A buffer and a
 * mapping are also moved, since their bytes must stay reachable through the new owner.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace mirelo {
namespace {

using testing::TempDir;
using testing::write_test_file;

TEST(PageBuffer, StartsOnAPageBoundary) {
    // 12'345 is 3 * 4096 + 57, so it shows that size() gives the requested length and not one
    // rounded up to whole pages.
    for (std::size_t size : {std::size_t{1}, std::size_t{1'048'576}, std::size_t{8'388'608}, std::size_t{12'345}}) {
        platform::PageBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, 0u) << size;
        buffer.data()[0] = 'a';
        buffer.data()[size - 1] = 'z';
        platform::PageBuffer moved = std::move(buffer);
        EXPECT_EQ(moved.data()[size - 1], 'z');
    }
}

TEST(MappedFile, ShowsTheFilesBytes) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // mmap refuses a length of zero, so an empty file needs separate handling to give an empty
    // view. The last row has 4098 bytes and reaches into a second page.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"short", "abc"},
        {"a page and a byte", std::string(4097, 'p') + "!"},
    };
    for (const auto& each : cases) {
        TempDir dir;
        write_test_file(dir / "file", each.bytes);
        auto mapped = platform::MappedFile::open(dir / "file");
        ASSERT_TRUE(mapped) << each.name;
        auto kept = std::move(*mapped);
        EXPECT_TRUE(kept.bytes() == each.bytes) << each.name;
    }
}

TEST(MappedFile, MissingFileOrFolderIsAnErrorNamingIt) {
    TempDir dir;
    auto missing = platform::MappedFile::open(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().context, "open " + (dir / "missing").string());
    auto folder = platform::MappedFile::open(dir.path());
    ASSERT_FALSE(folder);
    // A folder can be opened for reading, so the failure comes from the mapping step and the
    // context says mmap.
    EXPECT_EQ(folder.error().context, "mmap " + dir.path().string());
}

// The copy keeps the bytes it was made from: reading a plain mapping past the
// end of a file cut short meanwhile would stop the process.
TEST(MappedFile, CopyOutlivesTheOriginalBeingCutShort) {
    TempDir dir;
    const std::string bytes = std::string(3 * 4096 + 17, 'c') + "end";
    write_test_file(dir / "file", bytes);
    std::filesystem::create_directories(dir / "scratch");
    auto copy = platform::MappedFile::open_copy(dir / "file", dir / "scratch");
    ASSERT_TRUE(copy) << copy.error().context;
    std::filesystem::resize_file(dir / "file", 0);
    EXPECT_TRUE(copy->bytes() == bytes);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "scratch")) << "the copy has no name";

    auto missing = platform::MappedFile::open_copy(dir / "missing", dir / "scratch");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().context, "open " + (dir / "missing").string());
}

TEST(MappedOutput, WritesTheFileThroughItsPages) {
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{2 * 4096 + 1}}) {
        SCOPED_TRACE(size);
        TempDir dir;
        // The old 50'000 bytes are more than any size tried here, so a leftover tail would make
        // the final comparison fail.
        write_test_file(dir / "out", std::string(50'000, 'x'));
        auto out = platform::MappedOutput::create(dir / "out", size);
        ASSERT_TRUE(out) << out.error().context;
        std::string expected(size, '\0');
        // Fills the mapping and the expected text in one pass. The letters repeat every 26 bytes,
        // so index 4096 gets 4096 % 26 = 14, an 'o', and a page written to the wrong place would
        // not match.
        for (std::size_t i = 0; i < size; ++i) out->bytes()[i] = expected[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(out->close());
        EXPECT_EQ(testing::read_test_file(dir / "out"), expected) << "an existing file is replaced";
    }
}

}  // namespace
}  // namespace mirelo
