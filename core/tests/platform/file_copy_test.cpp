/*
 * Copies real files with platform::copy_file inside temporary folders and then inspects the disk.
 * The success cases compare bytes, permission bits and the modification time read with stat, while
 * the refusal cases also look at what is left behind: an intact source, or no target. The pipe
 * test runs the copy on another thread, so that a copy which blocks turns into a failed
 * expectation after five seconds instead of a test run that never ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/file_copy.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// Asks stat directly because st_mtim carries seconds and nanoseconds as separate fields that
// compare exactly. A failed call records a failure but the function still returns.
struct timespec modification_time(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
}

TEST(CopyFile, KeepsBytesModeAndModificationTimeToTheNanosecond) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        fs::perms mode;
    };
    // The last row holds 3 * 1'048'576 + 3 = 3'145'731 bytes, and its tail differs from the
    // filler, so a lost final chunk shows in the comparison.
    const std::vector<Case> cases = {
        {"empty", "", fs::perms::owner_read | fs::perms::owner_write},
        {"executable", "#!/bin/sh\nexit 0\n", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec},
        {"larger than one buffer", std::string(3 << 20, 'q') + "end", fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto from = dir / (c.name + ".from");
        auto to = dir / (c.name + ".to");
        write_test_file(from, c.bytes);
        fs::permissions(from, c.mode);
        // utimensat takes the access time first and the modification time second, so the second
        // pair is the one expected on the target. The two differ so that a mix-up shows, and a
        // copy that rounded to microseconds would give 987'654'000 and fail.
        const struct timespec times[2] = {{1'600'000'000, 123'456'789}, {1'500'000'000, 987'654'321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);

        auto copied = platform::copy_file(from, to);

        ASSERT_TRUE(copied) << copied.error().text();
        EXPECT_EQ(read_test_file(to), c.bytes);
        EXPECT_EQ(fs::status(to).permissions(), c.mode);
        auto copied_time = modification_time(to);
        EXPECT_EQ(copied_time.tv_sec, 1'500'000'000);
        EXPECT_EQ(copied_time.tv_nsec, 987'654'321);
    }
}

TEST(CopyFile, ReplacesAnExistingTarget) {
    TempDir dir;
    write_test_file(dir / "from", "new");
    write_test_file(dir / "to", "a much longer old content");
    // The target starts with a wider mode than the source and with 25 bytes against 3, so a kept
    // mode or a missing truncation would both be noticed.
    fs::permissions(dir / "to", fs::perms::owner_all);
    fs::permissions(dir / "from", fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(platform::copy_file(dir / "from", dir / "to"));

    EXPECT_EQ(read_test_file(dir / "to"), "new");
    EXPECT_EQ(fs::status(dir / "to").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(CopyFile, RefusesToCopyAFileOntoItself) {
    TempDir dir;
    write_test_file(dir / "file", "the only copy");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_hard_link(dir / "file", dir / "hard link");
    // Four names for one file. Comparing path text catches just the first, and the hard link
    // resolves to a path of its own, so what has to match is the file itself. Opening the target
    // with truncation before noticing would empty the source.
    for (const auto& to : {dir / "file", dir / "link", dir / "hard link", dir / "." / "file"}) {
        auto copied = platform::copy_file(dir / "file", to);
        EXPECT_FALSE(copied) << to;
        EXPECT_EQ(read_test_file(dir / "file"), "the only copy") << to;
    }
}

TEST(CopyFile, ReportsWhatCannotBeCopied) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    write_test_file(dir / "file", "x");
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {dir / "missing", dir / "to"},
        {dir / "folder", dir / "to"},
        {dir / "file", dir / "no such folder" / "to"},
    };
    for (const auto& [from, to] : cases) {
        EXPECT_FALSE(platform::copy_file(from, to)) << from << " -> " << to;
        EXPECT_FALSE(fs::exists(dir / "to")) << from;
    }
}

TEST(CopyFile, RefusesAPipeInsteadOfWaitingForItsOtherEnd) {
    TempDir dir;
    write_test_file(dir / "file", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {dir / "pipe", dir / "to"},
        {dir / "file", dir / "pipe"},
    };
    for (const auto& [from, to] : cases) {
        // The async policy forces a thread of its own. Under the default policy the call may be
        // deferred, and wait_for would then never answer ready.
        auto copy = std::async(std::launch::async, [&] { return platform::copy_file(from, to); });
        bool is_done = copy.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!is_done) {
            // Open the other end so the waiting copy can finish and the test end.
            int other_end = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
            copy.wait();
            ::close(other_end);
        }
        EXPECT_TRUE(is_done) << from << " -> " << to;
        EXPECT_FALSE(copy.get()) << from << " -> " << to;
        EXPECT_FALSE(fs::exists(dir / "to")) << from;
    }
}

}  // namespace
}  // namespace mirelo
