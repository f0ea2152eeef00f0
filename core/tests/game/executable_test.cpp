/*
 * Checks how a game's executable is found on disk, using small folder trees built in temporary
 * folders. find_executable walks the game's list of relative paths, and an entry that is an app
 * bundle is resolved through app_bundle_executable. That in turn depends on the two pieces tested
 * last: reading the name out of Info.plist and, failing that, listing the files in Contents/MacOS.
 * The cases fix which entry wins, when a bundle yields nothing and where symbolic links are
 * followed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/executable.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_test_file;

// The order of the list matters, since entries are tried from first to last.
Game game_with(std::vector<std::string> executables) {
    Game game;
    game.build.executables = std::move(executables);
    return game;
}

// Another key with its own string comes first, so a search that took the first string in the file
// would give the wrong value. The name is inserted unescaped, so a caller has to pass text that is
// already valid XML.
std::string info_plist(std::string_view name) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n"
           "  <key>CFBundleName</key>\n  <string>Game</string>\n"
           "  <key>CFBundleExecutable</key>\n  <string>" +
           std::string(name) + "</string>\n</dict></plist>\n";
}

TEST(FindExecutable, TakesTheFirstEntryThatExists) {
    TempDir dir;
    auto game = game_with({"bin/game.exe", "game.exe"});
    // Only the second entry exists at first. Once the first is written the answer changes, which
    // shows that the list's order decides and that an earlier answer isn't reused.
    write_test_file(dir / "game.exe", "second");
    EXPECT_EQ(find_executable(game, dir.path()), dir / "game.exe");

    write_test_file(dir / "bin" / "game.exe", "first");
    EXPECT_EQ(find_executable(game, dir.path()), dir / "bin" / "game.exe");

    // An empty list and a missing folder both give no result and not an error.
    EXPECT_EQ(find_executable(game_with({}), dir.path()), std::nullopt);
    EXPECT_EQ(find_executable(game, dir / "elsewhere"), std::nullopt);
}

TEST(FindExecutable, SkipsFoldersThatAreNoBundles) {
    TempDir dir;
    // Each of the three folders holds a file that a bundle lookup would return. They are skipped
    // for their names alone: no extension, nothing before the extension, and an extension in the
    // wrong case.
    fs::create_directories(dir / "bin" / "Contents" / "MacOS");
    write_test_file(dir / "bin" / "Contents" / "MacOS" / "Game", "not a bundle");
    fs::create_directories(dir / ".app" / "Contents" / "MacOS");
    write_test_file(dir / ".app" / "Contents" / "MacOS" / "Game", "no name before the extension");
    fs::create_directories(dir / "Game.APP" / "Contents" / "MacOS");
    write_test_file(dir / "Game.APP" / "Contents" / "MacOS" / "Game", "upper-case extension");
    write_test_file(dir / "run.sh", "found");

    // The real file comes last, so the search must go on past every skipped folder to reach it.
    EXPECT_EQ(find_executable(game_with({"bin", ".app", "Game.APP", "run.sh"}), dir.path()), dir / "run.sh");
}

TEST(FindExecutable, FindsTheExecutableOfABundle) {
    struct Case {
        std::string name;
        // No value means that no Info.plist is written, which differs from one that lacks the key.
        std::optional<std::string> plist;
        std::vector<std::string> files;  // in Contents/MacOS
        std::optional<std::string> expected;
    };
    // When the name is absent, unusable or leads to no file, a bundle with exactly one file falls
    // back to that file, and with two files it yields nothing. Cases that expect the named file
    // therefore add a second one, as the fallback could otherwise give the same answer. The plist
    // that isn't UTF-8 names an existing file, yet with two files present the result is empty, so
    // its text is not used.
    const std::vector<Case> cases = {
        {"named in Info.plist", info_plist("Game"), {"Game", "Helper"}, "Game"},
        {"entities decoded",
         "<key>CFBundleExecutable</key>\n    <string> My &amp; Game </string>",
         {"My & Game", "Other"},
         "My & Game"},
        {"name with .. falls back to the only file", info_plist("../Game"), {"Run"}, "Run"},
        {"name with / falls back to the only file", info_plist("sub/Game"), {"Run"}, "Run"},
        {"name with / and two files", info_plist("sub/Game"), {"Run", "Other"}, std::nullopt},
        {"named file missing", info_plist("Gone"), {"Run"}, "Run"},
        {"no Info.plist", std::nullopt, {"Run"}, "Run"},
        {"Info.plist not UTF-8", "\xFF" + info_plist("Game"), {"Game", "Other"}, std::nullopt},
        {"no name and no files", "<plist/>", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto bundle = dir / "Game.app";
        // Created even for the case without files, so that it tests an empty folder and not a
        // missing one.
        fs::create_directories(bundle / "Contents" / "MacOS");
        if (c.plist) write_test_file(bundle / "Contents" / "Info.plist", *c.plist);
        for (const auto& file : c.files) write_test_file(bundle / "Contents" / "MacOS" / file, "");

        auto expected = c.expected ? std::optional(bundle / "Contents" / "MacOS" / *c.expected) : std::nullopt;
        // The same answer is expected through the game's list and from the bundle directly.
        EXPECT_EQ(find_executable(game_with({"Game.app"}), dir.path()), expected) << c.name;
        EXPECT_EQ(app_bundle_executable(bundle), expected) << c.name;
    }
}

TEST(FindExecutable, FollowsLinksToFilesButNeverEntersLinkedFolders) {
    TempDir dir;
    // A complete bundle outside the install folder. Every folder link below leads into it, so
    // following one would find a real executable.
    auto macos = dir / "real" / "Game.app" / "Contents" / "MacOS";
    write_test_file(dir / "real" / "Game.app" / "Contents" / "Info.plist", info_plist("Game"));
    write_test_file(macos / "Game", "");
    fs::create_directories(dir / "install");
    fs::create_directory_symlink(dir / "real" / "Game.app", dir / "install" / "Linked.app");
    EXPECT_EQ(find_executable(game_with({"Linked.app"}), dir / "install"), std::nullopt);

    // Nor are the folders inside a bundle, whether named or listed.
    auto bundle = dir / "install" / "Other.app";
    fs::create_directories(bundle / "Contents");
    fs::create_directory_symlink(macos, bundle / "Contents" / "MacOS");
    // Without an Info.plist this exercises the fallback that lists the folder. The plist written
    // next makes the same bundle exercise the lookup by name, and neither may pass through the
    // link.
    EXPECT_EQ(app_bundle_executable(bundle), std::nullopt);
    write_test_file(bundle / "Contents" / "Info.plist", info_plist("Game"));
    EXPECT_EQ(app_bundle_executable(bundle), std::nullopt);
    auto linked_contents = dir / "install" / "Third.app";
    fs::create_directories(linked_contents);
    // Here the link is one level higher, at Contents, and the plist behind it is valid too.
    fs::create_directory_symlink(dir / "real" / "Game.app" / "Contents", linked_contents / "Contents");
    EXPECT_EQ(app_bundle_executable(linked_contents), std::nullopt);

    write_test_file(dir / "real" / "game-1.2", "");
    fs::create_symlink(dir / "real" / "game-1.2", dir / "install" / "game");
    // A link to a file is followed, but the path returned is the link's own and not its target's.
    EXPECT_EQ(find_executable(game_with({"game"}), dir / "install"), dir / "install" / "game");
}

TEST(FirstRegularFile, SkipsEverythingButRegularFilesAndContinues) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "sub");
    // A linked folder, a dangling link and a real folder are mixed in with the files. None of them
    // may be returned or end the search early.
    fs::create_directory_symlink(dir / "sub", dir / "folder" / "to-sub");
    fs::create_symlink(dir / "missing", dir / "folder" / "dangling");
    fs::create_directories(dir / "folder" / "nested");
    write_test_file(dir / "folder" / "a", "");
    write_test_file(dir / "folder" / "b", "");

    // The listing remembers its position, so each call of first_regular_file carries on after the
    // file it returned last.
    auto listing = platform::DirectoryListing::open(dir / "folder");
    ASSERT_TRUE(listing);
    std::vector<fs::path> found;
    while (auto file = first_regular_file(*listing)) found.push_back(*file);
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(found.begin(), found.end());

    EXPECT_EQ(found, (std::vector<fs::path>{dir / "folder" / "a", dir / "folder" / "b"}));
    // A listing that has run out keeps answering with nothing.
    EXPECT_EQ(first_regular_file(*listing), std::nullopt);
}

TEST(PlistString, FindsAStringValueByPlainTextSearch) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::string key = "<key>CFBundleExecutable</key>";
    // Only white space may stand between the key and its string. With <true/> in between there is
    // no result, and a later string isn't taken instead. Entities are decoded once, so &amp;lt;
    // becomes &lt; and not a bare bracket. An empty string is a value and differs from finding
    // none. The trimmed bytes are U+00A0 and U+3000 in UTF-8.
    const std::vector<Case> cases = {
        {"adjacent tags", key + "<string>Game</string>", "Game"},
        {"blanks trimmed and entities decoded", key + "\n  <string> My &amp; Game </string>", "My & Game"},
        {"every entity", key + "<string>&lt;&gt;&quot;&apos;&amp;</string>", "<>\"'&"},
        {"an escaped entity stays escaped", key + "<string>&amp;lt;</string>", "&lt;"},
        {"numeric references stay", key + "<string>&#65;</string>", "&#65;"},
        {"unicode white space trimmed", key + "<string>\xC2\xA0Game\xE3\x80\x80</string>", "Game"},
        {"empty value", key + "<string></string>", ""},
        {"the first key counts", key + "<string>First</string>" + key + "<string>Second</string>", "First"},
        {"a value that is no string", key + "<true/><key>X</key><string>Game</string>", std::nullopt},
        {"no key", "<key>CFBundleName</key><string>Game</string>", std::nullopt},
        {"blank inside the key tag", "<key> CFBundleExecutable</key><string>Game</string>", std::nullopt},
        {"no string after the key", key + "\n", std::nullopt},
        {"no closing tag", key + "<string>Game", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plist_string(c.text, "CFBundleExecutable"), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace mirelo
