/*
 * Checks two owners of raw memory, a page-aligned buffer and a mapped view of a file. Both are
 * moved before the last look at their bytes, because the new owner has to take over the memory
 * intact.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace mirelo {
namespace {

using testing::TempDir;
using testing::write_test_file;

TEST(PageBuffer, StartsOnAPageBoundary) {
    // 12,345 is no multiple of 4,096, so the start must be aligned even when the size is not.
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
    // mmap rejects a length of zero, yet an empty file must still open and show no bytes. The last
    // case has 4,098 bytes and so reaches into a second 4,096-byte page.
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
    // A folder can be opened for reading and fails only when it is mapped, hence the other prefix
    // in the error.
    auto folder = platform::MappedFile::open(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().context, "mmap " + dir.path().string());
}

}  // namespace
}  // namespace mirelo
