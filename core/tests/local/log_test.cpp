/*
 * Checks a log that appends one timestamped entry per call, creates its folder when needed and
 * moves an overgrown file to a single ".old" generation. Most tests hand append_log_to a path of
 * their own; the last one uses append_log, which finds the path through the current data folder.
 * The time in an entry is not known beforehand, so tests that compare whole entries read it back
 * with seconds_of and build the expected text around it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "local/log.h"
#include "platform/clock.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// The seconds of a line "[{seconds}] ...", checking its shape.
std::uint64_t seconds_of(const std::string& line) {
    EXPECT_TRUE(line.starts_with('[')) << line;
    auto close = line.find("] ");
    EXPECT_NE(close, std::string::npos) << line;
    // For "[17] x" the bracket closes at index 3, so two characters from index 1 give "17".
    auto digits = line.substr(1, close - 1);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    return std::stoull(digits);
}

TEST(AppendLog, CreatesTheFolderAndWritesTheMessageAsGiven) {
    TempDir dir;
    auto log = dir / "data" / "Mirelo" / "launcher.log";

    // Clock readings on both sides of the calls bound the stamp without assuming that everything
    // happens within one second.
    auto before = platform::wall_clock_seconds();
    append_log_to(log, "install alpha");
    // Line breaks in a message go through unescaped, so an entry may cover several lines and only
    // its first starts with a stamp.
    append_log_to(log, "two\nlines\r\n and a [bracket]");
    auto after = platform::wall_clock_seconds();

    auto text = read_test_file(log);
    auto first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    auto first = text.substr(0, first_end + 1);
    auto second = text.substr(first_end + 1);
    auto seconds = seconds_of(first);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(first, "[" + std::to_string(seconds) + "] install alpha\n");
    auto second_seconds = seconds_of(second);
    EXPECT_EQ(second, "[" + std::to_string(second_seconds) + "] two\nlines\r\n and a [bracket]\n");
}

TEST(AppendLog, MovesALogAsideOnlyWhenItIsLargerThanTheLimit) {
    struct Case {
        std::size_t size;
        bool is_rotated;
    };
    // The size is judged before the new entry goes in: at 524,288 bytes the log is still extended
    // past the limit, and one byte more moves it aside.
    const std::vector<Case> cases = {{524'288, false}, {524'289, true}};
    for (const auto& c : cases) {
        TempDir dir;
        auto log = dir / "launcher.log";
        auto old = dir / "launcher.log.old";
        const std::string previous(c.size, 'x');
        write_test_file(log, previous);
        write_test_file(old, "an older generation");

        append_log_to(log, "next");

        auto text = read_test_file(log);
        if (c.is_rotated) {
            // The older generation is overwritten, not added to.
            EXPECT_EQ(read_test_file(old), previous) << c.size;
            EXPECT_EQ(text, "[" + std::to_string(seconds_of(text)) + "] next\n");
        } else {
            EXPECT_EQ(read_test_file(old), "an older generation") << c.size;
            ASSERT_GT(text.size(), c.size);
            EXPECT_EQ(text.substr(0, c.size), previous);
            EXPECT_TRUE(text.ends_with("] next\n"));
        }
    }
}

TEST(AppendLog, RotatesWithoutAnOlderGeneration) {
    TempDir dir;
    auto log = dir / "launcher.log";
    write_test_file(log, std::string(600'000, 'y'));

    append_log_to(log, "after");

    EXPECT_EQ(fs::file_size(dir / "launcher.log.old"), 600'000u);
    EXPECT_TRUE(read_test_file(log).ends_with("] after\n"));
}

TEST(AppendLog, NeverFailsWhenTheFolderCannotBeMade) {
    TempDir dir;
    write_test_file(dir / "blocker", "a file where the folder belongs");

    // A parent that is a plain file makes the folder impossible; the message is given up and the
    // file in the way keeps its content.
    append_log_to(dir / "blocker" / "launcher.log", "lost");

    EXPECT_EQ(read_test_file(dir / "blocker"), "a file where the folder belongs");
}

TEST(AppendLog, WritesToTheLogInTheDataFolderOfTheMoment) {
    testing::PrivateHome home;
    EXPECT_EQ(log_path(), home.data_home() / "Mirelo Launcher" / "launcher.log");

    append_log("log opened");
    EXPECT_TRUE(read_test_file(home.data_home() / "Mirelo Launcher" / "launcher.log").ends_with("] log opened\n"));

    TempDir moved;
    // The path names a folder that does not exist yet, which the append has to create.
    home.variables().set("MIRELO_DATA_DIR", (moved / "not yet made").string());
    EXPECT_EQ(log_path(), moved / "not yet made" / "launcher.log");
    append_log("start_install alpha verify=false");
    EXPECT_TRUE(
        read_test_file(moved / "not yet made" / "launcher.log").ends_with("] start_install alpha verify=false\n"));
}

}  // namespace
}  // namespace mirelo
