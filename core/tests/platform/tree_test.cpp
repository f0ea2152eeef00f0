/*
 * Builds small trees that each contain a link to a folder outside, then prunes, measures or lists
 * them. Walking through the link would delete, count or list something that the expectations would
 * notice.
 */
#include "platform/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace mirelo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_test_file;

TEST(PruneEmptyDirs, RemovesEmptyFoldersButNotThroughLinks) {
    TempDir dir;
    auto root = dir / "root";
    // a and b each hold nothing but the next folder, so they become empty only once c is gone;
    // removal has to work from the deepest folder upwards.
    fs::create_directories(root / "a/b/c");
    fs::create_directories(dir / "elsewhere/empty");
    write_test_file(root / "kept/file", "f");
    fs::create_symlink(dir / "elsewhere", root / "linked");
    prune_empty_dirs(root);
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_TRUE(fs::exists(root / "kept/file"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere/empty"));
}

TEST(DirSize, CountsFilesAndLinkedFilesButNotLinkedFolders) {
    TempDir dir;
    // A missing folder gives 0, the same as an empty one, and not an error.
    EXPECT_EQ(dir_size(dir / "missing"), 0u);
    EXPECT_EQ(dir_size(dir.path()), 0u);
    write_test_file(dir / "root/a", "12345");
    write_test_file(dir / "root/sub/b", "123");
    write_test_file(dir / "elsewhere/big", std::string(1000, 'x'));
    fs::create_symlink(dir / "elsewhere", dir / "root/linked");
    fs::create_symlink(dir / "root/a", dir / "root/file-link");
    // 5 bytes for a, 3 for sub/b and 5 again for the link to a make 13. The 1000 bytes behind the
    // linked folder stay out.
    EXPECT_EQ(dir_size(dir / "root"), 13u);
}

TEST(ListFiles, ListsBelowTheBaseWithoutEnteringLinks) {
    TempDir dir;
    write_test_file(dir / "root/a", "a");
    write_test_file(dir / "root/sub/b", "b");
    write_test_file(dir / "elsewhere/c", "c");
    fs::create_symlink(dir / "elsewhere", dir / "root/linked");
    std::vector<fs::path> files;
    ASSERT_TRUE(list_files(dir / "root", dir / "root", files));
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.generic_string());
    // Folder iteration has no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "linked", "sub/b"}));
    EXPECT_FALSE(list_files(dir / "missing", dir.path(), files));
}

}  // namespace
}  // namespace mirelo::platform
