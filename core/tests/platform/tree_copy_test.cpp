/*
 * Tests three helpers that must look at what really stands behind a name: a copy for regular
 * files, an identity that different names of one folder share, and a folder creation that accepts
 * no existing entry. The copies run on a second thread with a limit of five seconds, since opening
 * a pipe can block until its other end is opened.
 */
#include "platform/tree_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

TEST(CopyRegularFile, RefusesWhatIsNotARegularFileWithoutWaitingOrFollowing) {
    TempDir dir;
    write_test_file(dir / "file", "bytes");
    write_test_file(dir / "outside", "not to be overwritten");
    fs::create_symlink(dir / "file", dir / "link to file");
    fs::create_symlink(dir / "outside", dir / "link to outside");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        fs::path from;
        fs::path to;
    };
    // The rows share one folder, so a refused copy must leave everything as it was for the next
    // row. Opening a link normally follows it, which for "link to outside" would overwrite a file
    // that the target path does not name.
    const std::vector<Case> cases = {
        {"link at the source", dir / "link to file", dir / "to"},
        {"pipe at the source", dir / "pipe", dir / "to"},
        {"folder at the source", dir / "folder", dir / "to"},
        {"link at the target", dir / "file", dir / "link to outside"},
        {"pipe at the target", dir / "file", dir / "pipe"},
        {"the source under another name", dir / "file", dir / "." / "file"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Needs a thread of its own: a deferred call would not start during wait_for, and the row
        // would count as blocked.
        auto copy = std::async(std::launch::async, [&] { return platform::copy_regular_file(each.from, each.to); });
        bool is_done = copy.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!is_done) {
            // Open the other end so the waiting copy can finish and the test end.
            int other_end = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
            copy.wait();
            ::close(other_end);
        }
        EXPECT_TRUE(is_done);
        EXPECT_FALSE(copy.get());
        EXPECT_FALSE(fs::exists(dir / "to"));
        EXPECT_EQ(read_test_file(dir / "file"), "bytes");
        EXPECT_EQ(read_test_file(dir / "outside"), "not to be overwritten");
    }
}

TEST(FileIdentity, IsSharedByEveryNameOfOneFolder) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directory_symlink(dir / "a", dir / "link");
    auto a = platform::file_identity(dir / "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(platform::file_identity(dir / "link").value(), *a);
    // The path text differs from the first one, but the file system walks through b and back to
    // the same folder. b has to exist for that.
    EXPECT_EQ(platform::file_identity(dir / "b" / ".." / "a").value(), *a);
    EXPECT_NE(platform::file_identity(dir / "b").value(), *a);
    EXPECT_FALSE(platform::file_identity(dir / "missing"));
}

TEST(CreateDirectoryExclusive, RefusesWhateverStandsThere) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    write_test_file(dir / "file", "x");
    // fs::exists follows the link and would report nothing here, yet the name is taken. A check of
    // that kind before creating the folder would therefore miss this case.
    fs::create_symlink(dir / "missing", dir / "dangling");
    for (const auto& name : {"folder", "file", "dangling"}) {
        auto made = platform::create_directory_exclusive(dir / name);
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error().kind, platform::ErrorKind::already_exists) << name;
    }
    // Shows that the refusals above come from what stands there and not from the parent folder.
    EXPECT_TRUE(platform::create_directory_exclusive(dir / "new"));
    EXPECT_TRUE(fs::is_directory(dir / "new"));
}

}  // namespace
}  // namespace mirelo
