/*
 * Runs the platform layer's file calls against real temporary folders and checks both what ends up
 * on disk and what a failure says. The first tests require an error line to hold the operation,
 * the path and the system's text once each. The next ones cover removal that tolerates a missing
 * file, and streams that are moved while open. The last test puts a symbolic link where a file or
 * folder is to be written and verifies that the link's target keeps its bytes, its mode and its
 * neighbours.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// The error's texts joined as a log line shows them.
std::string joined(const platform::SystemError& error) {
    // Texts come outermost first, so the context leads and the system's words follow, as in
    // "unlink /x/missing: No such file or directory (os error 2)". The separator is left out
    // before the first text.
    std::string line;
    // The CoreError is built from a copy, since the error arrives by const reference and the
    // caller still owns it.
    for (const auto& text : CoreError(platform::SystemError(error)).cause_texts()) {
        line += line.empty() ? text : ": " + text;
    }
    return line;
}

// Compares whole lines, so a path that is missing, or that is named by both the context and the
// cause, fails the test. The error numbers and their texts are those of Linux, for example 39 for
// a folder that is not empty.
TEST(FileSystemErrors, FailedCallNamesItsFileOnce) {
    struct Case {
        const char* name;
        // Paths are passed in at run time because each case gets its own temporary folder: arrange
        // prepares it, call must fail in it, and line builds the expected text from the same path.
        std::function<void(const fs::path&)> arrange;
        std::function<platform::SysResult<void>(const fs::path&)> call;
        std::function<std::string(const fs::path&)> line;
    };
    const std::vector<Case> cases = {
        {"rename of a missing file", [](const fs::path&) {},
         [](const fs::path& dir) { return platform::rename_replace(dir / "a", dir / "b"); },
         [](const fs::path& dir) {
             return "rename " + (dir / "a").string() + " -> " + (dir / "b").string() +
                    ": No such file or directory (os error 2)";
         }},
        {"open of a missing file", [](const fs::path&) {},
         [](const fs::path& dir) -> platform::SysResult<void> {
             // The value is dropped and only the error is passed on, so that calls returning a
             // text, a size or a writer fit the same table as those returning nothing.
             if (auto text = platform::read_file(dir / "missing"); !text) return std::unexpected(text.error());
             return {};
         },
         [](const fs::path& dir) {
             return "open " + (dir / "missing").string() + ": No such file or directory (os error 2)";
         }},
        {"remove of a missing file", [](const fs::path&) {},
         [](const fs::path& dir) { return platform::remove_file(dir / "missing"); },
         [](const fs::path& dir) {
             return "unlink " + (dir / "missing").string() + ": No such file or directory (os error 2)";
         }},
        {"mkdir below a file", [](const fs::path& dir) { write_test_file(dir / "file", "x"); },
         [](const fs::path& dir) { return platform::create_directories(dir / "file" / "sub"); },
         [](const fs::path& dir) {
             // The path that was asked for is named, not the parent that is really a plain file;
             // the reason appears in the system's text.
             return "mkdir " + (dir / "file" / "sub").string() + ": Not a directory (os error 20)";
         }},
        {"rmdir of a folder that holds a file", [](const fs::path& dir) { write_test_file(dir / "full" / "x", "x"); },
         [](const fs::path& dir) { return platform::remove_directory(dir / "full"); },
         [](const fs::path& dir) {
             return "rmdir " + (dir / "full").string() + ": Directory not empty (os error 39)";
         }},
        {"stat of a missing file", [](const fs::path&) {},
         [](const fs::path& dir) -> platform::SysResult<void> {
             if (auto size = platform::file_size(dir / "missing"); !size) return std::unexpected(size.error());
             return {};
         },
         [](const fs::path& dir) {
             return "stat " + (dir / "missing").string() + ": No such file or directory (os error 2)";
         }},
        {"stream created in a missing folder", [](const fs::path&) {},
         [](const fs::path& dir) -> platform::SysResult<void> {
             // Creating the writer already fails when the parent folder is missing. It does not
             // make the folder, and the error does not wait for the first write.
             if (auto writer = platform::FileWriter::create(dir / "none" / "x"); !writer) {
                 return std::unexpected(writer.error());
             }
             return {};
         },
         [](const fs::path& dir) {
             return "open " + (dir / "none" / "x").string() + ": No such file or directory (os error 2)";
         }},
        {"copy of a folder", [](const fs::path& dir) { fs::create_directory(dir / "folder"); },
         [](const fs::path& dir) { return platform::copy_file(dir / "folder", dir / "copy"); },
         [](const fs::path& dir) { return "open " + (dir / "folder").string() + ": Invalid argument (os error 22)"; }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new folder per case, so files arranged for one cannot turn another case's missing file
        // into an existing one.
        TempDir dir;
        each.arrange(dir.path());

        auto result = each.call(dir.path());

        // Stops here if the call unexpectedly succeeded, because the next line reads the error,
        // which a successful result does not have.
        ASSERT_FALSE(result);
        EXPECT_EQ(joined(result.error()), each.line(dir.path()));
    }
}

TEST(FileSystemErrors, NulInAPathIsShownNotKept) {
    // The length 8 is needed: without it the string would end at the NUL and the path would be
    // plain "/tmp/a". The error must show that byte as a backslash and a zero, so that the context
    // stays whole when it is printed as a C string.
    auto renamed = platform::rename_replace(fs::path(std::string("/tmp/a\0b", 8)), "/tmp/c");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().context, "rename /tmp/a\\0b -> /tmp/c");
}

// Success means that no such file is there afterwards, whether or not one was there before. That
// covers a missing name and also a path below a plain file, where the system reports "not a
// directory" instead of "not found".
TEST(RemoveFileIfExists, MissingIsFineAnythingElseIsNot) {
    TempDir dir;
    write_test_file(dir / "file", "x");
    write_test_file(dir / "not a folder", "x");
    fs::create_directory(dir / "folder");

    EXPECT_TRUE(platform::remove_file_if_exists(dir / "file"));
    EXPECT_FALSE(fs::exists(dir / "file"));
    EXPECT_TRUE(platform::remove_file_if_exists(dir / "missing"));
    EXPECT_TRUE(platform::remove_file_if_exists(dir / "not a folder" / "below"));

    // A folder does exist, so this is a real failure: the error names the call and the path, and
    // the folder must still be there afterwards.
    auto folder = platform::remove_file_if_exists(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().context, "unlink " + (dir / "folder").string());
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FileStreams, StillWorkAfterBeingMoved) {
    TempDir dir;
    auto created = platform::FileWriter::create(dir / "file");
    ASSERT_TRUE(created);
    // Moving takes over the open file, so writing continues where it stopped. The first move
    // constructs a new writer and the later one assigns to a writer that already has a file open;
    // both have to hand the handle on.
    platform::FileWriter writer = std::move(*created);
    ASSERT_TRUE(writer.write("first "));
    // This writer starts on a different file. After the assignment "second" must land in "file"
    // behind "first ", which shows that the assigned writer switched to the new handle.
    auto other = platform::FileWriter::create(dir / "other");
    ASSERT_TRUE(other);
    *other = std::move(writer);
    ASSERT_TRUE(other->write("second"));
    // Closed before the file is read back, so that nothing written can still be waiting in the
    // writer.
    ASSERT_TRUE(other->close());
    EXPECT_EQ(read_test_file(dir / "file"), "first second");
    // The moved-from writer holds nothing and says so.
    EXPECT_FALSE(writer.write("lost"));

    auto opened = platform::FileReader::open(dir / "file");
    ASSERT_TRUE(opened);
    platform::FileReader reader = std::move(*opened);
    char buffer[64];
    auto count = reader.read(buffer, sizeof buffer);
    ASSERT_TRUE(count);
    // The buffer is not NUL-terminated, so the string is built from the returned count.
    EXPECT_EQ(std::string(buffer, *count), "first second");
    // The reader that was moved from reports an error instead of a count of zero, which a caller
    // would take for the end of the file.
    EXPECT_FALSE(opened->read(buffer, sizeof buffer));
}

TEST(FileStreams, ReadErrorNamesTheFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // A folder opens for reading; reading it is what fails.
    auto opened = platform::FileReader::open(dir / "folder");
    ASSERT_TRUE(opened);
    char buffer[8];
    auto count = opened->read(buffer, sizeof buffer);
    // The failure comes from the read call, and the context says "read" and the path even though
    // the path was given only to open.
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().context, "read " + (dir / "folder").string());
}

// A link planted where a file or folder is written: nothing reaches what it
// leads to, neither its bytes nor its mode, nor a new entry beside it.
TEST(LinksInTheWay, AreNeverFollowedByAWrite) {
    struct Case {
        const char* name;
        const char* link;  // below the folder; leads to "outside", a folder, or to its file
        bool leads_to_folder;
        std::function<platform::SysResult<void>(const fs::path&)> call;
        bool is_done;  // else refused
        std::function<void(const fs::path&)> after;
    };
    // symlink_status looks at the name itself. With status, a link leading to a regular file would
    // pass as one, and the test could not tell a replaced link from a followed one.
    auto holds_new_file = [](const fs::path& dir) {
        EXPECT_EQ(fs::symlink_status(dir / "name").type(), fs::file_type::regular);
        EXPECT_EQ(read_test_file(dir / "name"), "new");
    };
    const std::vector<Case> cases = {
        {"a written stream", "name", false,
         [](const fs::path& dir) -> platform::SysResult<void> {
             // TRY returns from the lambda on the first error, so a failed create or write becomes
             // the result of the whole case.
             auto out = TRY(platform::FileWriter::create(dir / "name"));
             TRY(out.write("new"));
             return out.close();
         },
         true, holds_new_file},
        {"a synced write", "name", false,
         [](const fs::path& dir) { return platform::write_file_synced(dir / "name", "new"); }, true, holds_new_file},
        {"a mapped output", "name", false,
         [](const fs::path& dir) -> platform::SysResult<void> {
             // The size is fixed when the output is created, and exactly those 3 bytes are filled;
             // the literal's closing NUL is not copied.
             auto out = TRY(platform::MappedOutput::create(dir / "name", 3));
             std::copy_n("new", 3, out.bytes().data());
             return out.close();
         },
         true, holds_new_file},
        {"a second name", "name", false,
         [](const fs::path& dir) { return platform::hard_link(dir / "name", dir / "second"); }, false,
         [](const fs::path& dir) { EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "second"))); }},
        {"a mode", "name", false, [](const fs::path& dir) { return platform::make_executable(dir / "name"); }, false,
         [](const fs::path&) {}},
        {"folders made level by level", "name", true,
         [](const fs::path& dir) { return platform::create_real_folders(dir, dir / "name" / "below"); }, true,
         [](const fs::path& dir) {
             // The link has been replaced by a real folder, and "below" was made inside that. Had
             // the link been followed, "below" would be found in "outside", which is checked after
             // every case.
             EXPECT_EQ(fs::symlink_status(dir / "name").type(), fs::file_type::directory);
             EXPECT_TRUE(fs::is_directory(dir / "name" / "below"));
         }},
        {"folders made where a link to a file stands", "name", false,
         [](const fs::path& dir) { return platform::create_real_folders(dir, dir / "name" / "below"); }, true,
         [](const fs::path& dir) {
             EXPECT_EQ(fs::symlink_status(dir / "name").type(), fs::file_type::directory);
             EXPECT_TRUE(fs::is_directory(dir / "name" / "below"));
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        // The target lies beside the folder under test, not in it, so whatever appears there must
        // have come through the link.
        auto outside = dir / "outside";
        write_test_file(outside / "file", "outside");
        // Readable and writable for the owner, readable for the group, executable for nobody. If
        // make_executable reached the file through the link, the added execute bits would show in
        // the final permission check.
        fs::permissions(outside / "file", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_directory(dir / "folder");
        auto folder = dir / "folder";
        if (each.leads_to_folder) {
            fs::create_directory_symlink(outside, folder / each.link);
        } else {
            fs::create_symlink(outside / "file", folder / each.link);
        }

        auto result = each.call(folder);

        // Compared with the expected outcome, since some calls succeed by replacing the link while
        // others refuse it. The error's line is printed when a call fails unexpectedly.
        EXPECT_EQ(result.has_value(), each.is_done) << (result ? "" : joined(result.error()));
        each.after(folder);
        // The listing must hold the original file and nothing else. Directory order is
        // unspecified, but with a single expected entry it does not matter.
        std::vector<fs::path> entries{fs::directory_iterator(outside), fs::directory_iterator()};
        EXPECT_EQ(entries, std::vector<fs::path>{outside / "file"});
        EXPECT_EQ(read_test_file(outside / "file"), "outside");
        EXPECT_EQ(fs::status(outside / "file").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

}  // namespace
}  // namespace mirelo
