/*
 * Checks that platform::free_space answers for paths that need not exist, by comparing it with
 * std::filesystem::space on an existing folder and by trying relative paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/free_space.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_test_file;

TEST(FreeSpace, MeasuresTheNearestExistingFolder) {
    TempDir dir;
    write_test_file(dir / "file", "x");
    auto expected = fs::space(dir.path()).available;
    // Other programs write to the same volume while the test runs.
    constexpr std::uintmax_t slack = 64u << 20;
    for (const auto& path : std::vector<fs::path>{dir.path(), dir / "file", dir / "not" / "yet" / "there",
                                                  dir / "file" / "below a file"}) {
        auto free = platform::free_space(path);
        ASSERT_TRUE(free) << path << ": " << free.error().text();
        // Both figures are unsigned, so the smaller is taken from the larger; a plain difference
        // would wrap to a huge number whenever the volume filled up a little in between. The slack
        // is 64 * 1'048'576 = 67'108'864 bytes.
        EXPECT_LE(*free > expected ? *free - expected : expected - *free, slack) << path;
    }
}

TEST(FreeSpace, RelativePathsWithNoExistingPartUseTheWorkingFolder) {
    for (const auto& path : std::vector<fs::path>{"", "mirelo-not-here", "mirelo-not-here/below"}) {
        auto free = platform::free_space(path);
        ASSERT_TRUE(free) << path << ": " << free.error().text();
    }
}

}  // namespace
}  // namespace mirelo
