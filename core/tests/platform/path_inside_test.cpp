/*
 * Puts one table of path pairs to two containment checks on a real folder tree, one judging the
 * text of the path and one judging where it leads on disk. The rows with a link or ".." expect
 * opposite answers, so neither check can be swapped for the other.
 */
#include "platform/path_inside.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;

// The same pair of paths put to both questions: they agree on plain paths
// and part where a link or ".." stands between the text and the disk.
TEST(PathInside, TextAndDiskAnswerApartOnlyWhereTheyDiffer) {
    testing::TempDir temp;
    fs::create_directories(temp / "games/salt");
    fs::create_directories(temp / "elsewhere");
    fs::create_directories(temp / "gamesroom");
    fs::create_directory_symlink(temp / "games/salt", temp / "elsewhere/link");

    struct Case {
        const char* name;
        fs::path inner;
        fs::path outer;
        bool text_within;
        bool resolves_inside;
    };
    // "gamesroom" begins with the letters of "games", so a bare string prefix would accept it; the
    // match has to end at a whole path component. In the last row the text does start with the
    // games folder, yet the disk leads to elsewhere.
    const Case cases[] = {
        {"the folder itself", temp / "games", temp / "games", true, true},
        {"a folder below", temp / "games/salt", temp / "games", true, true},
        {"a folder not made yet below", temp / "games/salt/new/deeper", temp / "games", true, true},
        {"below the folder written with a separator at its end", temp / "games/salt", temp / "games/", true, true},
        {"a sibling whose name starts alike", temp / "gamesroom", temp / "games", false, false},
        {"the parent", temp.path(), temp / "games", false, false},
        {"a link that leads inside", temp / "elsewhere/link", temp / "games", false, true},
        {"below a link that leads inside", temp / "elsewhere/link/new", temp / "games", false, true},
        {"a climb out by ..", temp / "games/../elsewhere", temp / "games", true, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(platform::path_text_within(each.inner, each.outer), each.text_within);
        EXPECT_EQ(platform::resolves_inside(each.inner, each.outer), each.resolves_inside);
    }
}

}  // namespace
}  // namespace mirelo
