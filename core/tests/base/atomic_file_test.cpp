/*
 * Exercises the atomic file write on real temporary folders: the new bytes go to a temporary file
 * beside the target, which is then renamed over it. The temporary name is made from the target's
 * name and the process id, and the tests build the same name to plant obstacles or to look for
 * leftovers. They cover a full replacement, a failure at each step and the removal of files left
 * by ended processes. After a failure the old content must still be there, and the error must name
 * the step and its path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

std::string pid() { return std::to_string(platform::current_process_id()); }

// A directory iterator has no fixed order, so the names are sorted. Comparing the whole list also
// catches a temporary file that was left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomic, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
    TempDir dir;
    auto target = dir / "a" / "b" / ".launcher" / "install.json";

    ASSERT_TRUE(platform::write_file_atomic(target, R"({"v":1})"));

    EXPECT_EQ(read_test_file(target), R"({"v":1})");
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"install.json"});
}

TEST(WriteFileAtomic, ReplacesOldContentWholeEvenWithAnEmptyBuffer) {
    TempDir dir;
    auto target = dir / "launcher-settings.json";
    write_test_file(target, "old settings, longer than the new ones");
    // A temporary file left by an earlier failure is reused and truncated.
    write_test_file(dir / ("launcher-settings.tmp" + pid()), "stale bytes from an earlier run");

    // Both the old target and the stale temporary file are longer than "{}", so a missing
    // truncation would show as a tail of old bytes.
    ASSERT_TRUE(platform::write_file_atomic(target, "{}"));
    EXPECT_EQ(read_test_file(target), "{}");

    // Writing no bytes still has to replace the file with an empty one, not skip the write or
    // delete the target.
    ASSERT_TRUE(platform::write_file_atomic(target, ""));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"launcher-settings.json"});
}

// A folder in the target's place makes the rename fail after the bytes are written.
TEST(WriteFileAtomic, FailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
    struct Case {
        std::string target;
        std::string temporary;
    };
    // The last extension is replaced: "archive.tar.gz" gives "archive.tar.tmp" and the id. A name
    // without an extension gets it appended, and the leading dot of ".hidden" doesn't start an
    // extension.
    const std::vector<Case> cases = {
        {"install.json", "install.tmp" + pid()},
        {"archive.tar.gz", "archive.tar.tmp" + pid()},
        {"journal", "journal.tmp" + pid()},
        {".hidden", ".hidden.tmp" + pid()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto target = dir / c.target;
        // Writing a file below the target's path makes the target a folder, which a rename of a
        // plain file can't replace.
        write_test_file(target / "kept", "old content");

        auto written = platform::write_file_atomic(target, "new content");

        ASSERT_FALSE(written) << c.target;
        // The converted error shows the step in terms of the target, while the error itself keeps
        // the system call and its code.
        EXPECT_EQ(CoreError(written.error()).display(), "replace " + target.string());
        const auto* system = &written.error();
        EXPECT_EQ(system->operation, "rename");
        EXPECT_EQ(system->code, EISDIR);
        EXPECT_EQ(read_test_file(target / "kept"), "old content");
        EXPECT_FALSE(fs::exists(dir / c.temporary)) << c.temporary;
    }
}

// The id of a process that has ended.
std::string ended_process() {
    // Waiting matters: a child that has ended but wasn't waited for still holds its id and would
    // look alive. If the start fails, the expectation records it and "0" is returned.
    auto child = platform::start_process(
        {.program = "/bin/true", .arguments = {}, .working_folder = std::nullopt, .environment = {}});
    EXPECT_TRUE(child);
    if (!child) return "0";
    auto id = std::to_string(child->id());
    EXPECT_TRUE(child->wait());
    return id;
}

// A process killed between writing its temporary file and the rename leaves
// a full copy of the old target behind; the next write of that target takes
// it away, and nothing else.
TEST(WriteFileAtomic, RemovesTheTemporaryFileOfAnEndedProcessOfTheSameTarget) {
    TempDir dir;
    auto ended = ended_process();
    struct Entry {
        std::string name;
        bool is_folder;
        bool stays;
    };
    // Only the first entry may go. The others each miss one condition: the process still runs,
    // something follows the id, there is no id, the file belongs to another target, or the entry
    // is a folder.
    const std::vector<Entry> entries = {
        {"install.tmp" + ended, false, false},
        // pid 1 always runs; its write may be under way.
        {"install.tmp1", false, true},
        {"install.tmp" + ended + "x", false, true},
        {"install.tmp", false, true},
        {"other.tmp" + ended, false, true},
        {"saves.tmp" + ended, true, true},
    };
    for (const auto& entry : entries) {
        if (entry.is_folder) {
            fs::create_directories(dir / entry.name);
        } else {
            write_test_file(dir / entry.name, "a copy of an old record");
        }
    }

    ASSERT_TRUE(platform::write_file_atomic(dir / "install.json", "{}"));
    // The folder entry carries this target's name, so without this write it would stay for the
    // wrong reason.
    ASSERT_TRUE(platform::write_file_atomic(dir / "saves.json", "{}"));

    for (const auto& entry : entries) {
        EXPECT_EQ(fs::exists(dir / entry.name), entry.stays) << entry.name;
    }
    EXPECT_EQ(read_test_file(dir / "install.json"), "{}");
}

TEST(WriteFileAtomic, ReportsTheFailingStepWithItsPath) {
    struct Case {
        std::string name;
        // Paths depend on a folder that exists only inside the loop, so the set-up and the
        // expected text are functions of it.
        std::function<void(const TempDir&)> arrange;
        fs::path target;
        std::function<std::string(const TempDir&)> expected_display;
        bool has_old_target;
    };
    // The first case fails while creating folders, and the text names the target's parent, not the
    // file that blocks it. The second gets past that step and fails on opening the temporary file.
    const std::vector<Case> cases = {
        {"a file where a parent folder belongs", [](const TempDir& dir) { write_test_file(dir / "blocker", "a file"); },
         "blocker/inner/state.json",
         [](const TempDir& dir) { return "create " + (dir / "blocker" / "inner").string(); }, false},
        {"a folder where the temporary file belongs",
         [](const TempDir& dir) {
             write_test_file(dir / "state.json", "old content");
             // The folder has content, so it can't be cleared away with a plain remove to make
             // room for the temporary file.
             fs::create_directories(dir / ("state.tmp" + pid()) / "inside");
         },
         "state.json", [](const TempDir& dir) { return "write " + (dir / ("state.tmp" + pid())).string(); }, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.arrange(dir);

        auto written = platform::write_file_atomic(dir / c.target, "new content");

        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(CoreError(written.error()).display(), c.expected_display(dir)) << c.name;
        // The target itself is never opened for writing.
        if (c.has_old_target) {
            EXPECT_EQ(read_test_file(dir / c.target), "old content") << c.name;
        }
    }
}

}  // namespace
}  // namespace mirelo
