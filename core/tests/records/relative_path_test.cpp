/*
 * Runs one table of path spellings through the manifest check, the relative check and the join, so
 * a row shows how all three treat the same text. The manifest check is the stricter one: no row
 * passes it and fails the relative check, while state folder paths and names of the game folder
 * itself pass only the relative one. Refused paths are joined too, which pins down what the join
 * does without a prior check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/relative_path.h"

namespace mirelo {
namespace {

TEST(RelativePaths, SafetyRulesAndJoining) {
    using namespace std::string_literals;
    struct Case {
        std::string path;
        bool is_safe_manifest;
        bool is_safe_relative;
        std::string joined;  // below "/games/alpha"
    };
    // The s suffix in the last row keeps the bytes after the NUL; a plain literal would stop at
    // "game".
    const std::vector<Case> cases = {
        {"bin/game.exe", true, true, "/games/alpha/bin/game.exe"},
        {"data/a.b/c", true, true, "/games/alpha/data/a.b/c"},
        {"a//b", true, true, "/games/alpha/a/b"},
        {"a/", true, true, "/games/alpha/a/"},
        {"sub/.launcher/x", true, true, "/games/alpha/sub/.launcher/x"},
        {".launcher2/x", true, true, "/games/alpha/.launcher2/x"},
        {"../x", false, false, "/games/alpha/../x"},
        {"a/../b", false, false, "/games/alpha/a/../b"},
        {"a..b", false, false, "/games/alpha/a..b"},
        // A leading '/' adds only a separator: joining never leaves the folder.
        {"/abs", false, false, "/games/alpha/abs"},
        {"C:x", false, false, "/games/alpha/C:x"},
        {"dir\\file", false, false, "/games/alpha/dir\\file"},
        {"", false, false, "/games/alpha/"},
        // The engine's own state folder, however it is spelt.
        {".launcher/install.json", false, true, "/games/alpha/.launcher/install.json"},
        {".launcher", false, true, "/games/alpha/.launcher"},
        {"./.launcher/chunks", false, true, "/games/alpha/./.launcher/chunks"},
        {".//.launcher", false, true, "/games/alpha/./.launcher"},
        // Paths that name the game folder itself.
        {".", false, true, "/games/alpha/."},
        {"./", false, true, "/games/alpha/./"},
        {"game\0.exe"s, false, true, "/games/alpha/game\0.exe"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_manifest_path(c.path), c.is_safe_manifest) << c.path;
        EXPECT_EQ(is_safe_relative_path(c.path), c.is_safe_relative) << c.path;
        // Comparing native() text keeps the spelling visible: as path objects, "a//b" and "a/b"
        // would compare equal.
        EXPECT_EQ(join_manifest_path("/games/alpha", c.path).native(), c.joined) << c.path;
    }
}

}  // namespace
}  // namespace mirelo
