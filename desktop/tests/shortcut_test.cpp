/*
 * Checks the text and place of the desktop shortcut a game gets, and the addresses behind the
 * program's links. The tests that write a shortcut run in a private home, which supplies the
 * environment variables and the folders, and then compare the path or the entry line by line;
 * others call the escaping functions alone. Link tests turn a named or given link into an address,
 * and the opening test passes that result to a function that records it in place of a browser. A
 * refusal is compared as the sentence the player sees.
 */
#include "shortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue_test_support.h"
#include "player_errors.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;

// desktop-file-validate's verdict, with its output when it refused.
std::string validation_of(const fs::path& file) {
    std::string output_file = file.string() + ".validation";
    std::string command = "desktop-file-validate '" + file.string() + "' > '" + output_file + "' 2>&1";
    int status = std::system(command.c_str());
    std::string output = testing::read_test_file(output_file);
    fs::remove(output_file);
    // Exit status 0 is not enough: output that mentions an error also counts as a refusal.
    // Returning the output itself puts the tool's complaint into gtest's failure message.
    return status == 0 && output.find("error") == std::string::npos ? "valid" : output;
}

// Splits at line breaks and keeps empty lines in between. A closing break adds no empty line,
// while text after the last break is still taken: "a\n\nb" gives a, an empty line and b, and "a\n"
// gives a alone.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

TEST(DesktopShortcut, AGameNameCannotAddALineOrAKey) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    testing::PrivateHome home;
    // Two layers of escaping meet in this path. For Exec, a quote gets a backslash and a percent
    // sign is doubled; the string layer then doubles the backslashes, so the quote ends up behind
    // two of them and a single backslash becomes four. The line break is written as \n. Leaving
    // out a layer would change the path that is started.
    home.variables().set("APPIMAGE", (home.root() / "Apps dir/Mirelo \"100%\" $HOME\\x\n.AppImage").string());
    auto file = create_desktop_shortcut("Ember & Ash\nExec=echo %f \"quoted\" a=b", "ember-ash");
    ASSERT_TRUE(file) << file.error().display();
    // The file name loses the line break, the quotes, the percent and equals signs, and & turns
    // into the word and. The Name line below keeps them, with the break escaped.
    EXPECT_EQ(*file, home.root() / "home" / "Desktop" / "Ember and AshExececho f quoted ab.desktop");
    EXPECT_EQ(validation_of(*file), "valid");

    std::string apps = (home.root() / "Apps dir").string();
    // The whole file is compared, so an Exec line brought in by the game's name would show as an
    // extra element.
    EXPECT_EQ(
        lines_of(testing::read_test_file(*file)),
        (std::vector<std::string>{
            "[Desktop Entry]",
            "Type=Application",
            "Version=1.0",
            "Name=Ember & Ash\\nExec=echo %f \"quoted\" a=b",
            "Exec=\"" + apps + "/Mirelo \\\\\"100%%\\\\\" \\\\$HOME\\\\\\\\x\\n.AppImage\" mirelo://game/ember-ash",
            "Path=" + apps,
            "Icon=gatewright",
            "Terminal=false",
        }));
    struct stat status {};
    ASSERT_EQ(::stat(file->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0100, 0100) << "desktops start only executable entries";
}

TEST(DesktopShortcut, ExecArgumentsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        std::string argument;
        std::string written;
    };
    // These are results of the first layer alone, so a backslash is doubled here, not fourfold. A
    // percent sign is doubled without needing quotes, an apostrophe needs quotes but no backslash,
    // and an empty argument needs quotes to exist at all.
    std::vector<Case> cases = {
        {"/opt/Mirelo.AppImage", "/opt/Mirelo.AppImage"},
        {"mirelo://game/ember-ash", "mirelo://game/ember-ash"},
        {"/opt/50%/x", "/opt/50%%/x"},
        {"/opt/my apps/x", "\"/opt/my apps/x\""},
        {"a\"b`c$d\\e", "\"a\\\"b\\`c\\$d\\\\e\""},
        {"it's", "\"it's\""},
        {"", "\"\""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.argument);
        EXPECT_EQ(desktop_exec_argument(each.argument), each.written);
    }
}

TEST(DesktopShortcut, OnlyAGameShortcutOfThisProgramIsItsOwn) {
    const std::string program = "/apps/Mirelo Launcher.AppImage";
    struct Case {
        std::string name;
        std::string entry;
        bool is_own;
    };
    // Ownership takes the exact program followed by one game link and nothing more, in the first
    // Exec line under the [Desktop Entry] heading. A match by prefix would also claim the shortcut
    // of the program whose name is longer by a 2.
    std::vector<Case> cases = {
        {"its shortcut", desktop_entry_text("Ember", "ember-ash", program, "/apps"), true},
        {"another program's", desktop_entry_text("Ember", "ember-ash", "/apps/Mirelo Launcher", "/apps"), false},
        {"a longer program name", desktop_entry_text("Ember", "ember", program + "2", "/apps"), false},
        {"more arguments", "[Desktop Entry]\nExec=\"" + program + "\" mirelo://game/ember --flag\n", false},
        {"not a game link", "[Desktop Entry]\nExec=\"" + program + "\" mirelo://library\n", false},
        {"an earlier Exec decides", "[Desktop Entry]\nExec=other\nExec=\"" + program + "\" mirelo://game/ember\n",
         false},
        {"no entry", "Exec=\"" + program + "\" mirelo://game/ember\n", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(is_game_shortcut_for(each.entry, program), each.is_own);
    }
}

TEST(DesktopShortcut, StringValuesEscapeLineBreaksAndLeadingBlanks) {
    EXPECT_EQ(escape_desktop_string("a\\b\nc\td\re"), "a\\\\b\\nc\\td\\re");
    // The first of two leading blanks becomes \s, which is enough to keep a reader from trimming
    // the value; the second stays.
    EXPECT_EQ(escape_desktop_string("  two"), "\\s two");
    EXPECT_EQ(escape_desktop_string("bell\x07 and del\x7f"), "bell and del");
}

TEST(DesktopShortcut, TheDesktopFolderFollowsTheUsersDirectories) {
    struct Case {
        std::string name;
        std::optional<std::string> user_dirs;
        std::string folder;  // below the private home's root
    };
    std::vector<Case> cases = {
        {"no user-dirs file", std::nullopt, "home/Desktop"},
        {"below the home", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         "home/Schreibtisch"},
        {"the home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "home"},
        {"an absolute folder", "XDG_DESKTOP_DIR=\"{root}/elsewhere\"\n", "elsewhere"},
        {"a line it cannot read", "XDG_DESKTOP_DIR=$HOME/unquoted\n", "home/Desktop"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::PrivateHome home;
        home.variables().set("APPIMAGE", std::nullopt);
        if (each.user_dirs) {
            std::string text = *each.user_dirs;
            // The private home's path is known at run time alone, so the table holds {root} and it
            // is filled in here. The file must be in place before the shortcut is created.
            if (auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, home.root().string());
            testing::write_test_file(home.config_home() / "user-dirs.dirs", text);
        }
        auto file = create_desktop_shortcut("???", "odd-one");
        ASSERT_TRUE(file) << file.error().display();
        EXPECT_EQ(*file, home.root() / each.folder / "odd-one.desktop") << "a name of symbols gives the id";
    }
}

TEST(DesktopShortcut, WithoutAHomeThereIsNoDesktopFolder) {
    testing::PrivateHome home;
    home.variables().set("HOME", std::nullopt);
    auto file = create_desktop_shortcut("Ember", "ember");
    ASSERT_FALSE(file);
    EXPECT_EQ(error_text(file.error()), no_desktop_folder_text);
}

TEST(Links, AddressesOfNamedLinks) {
    Product product;
    product.environments.production.site = "https://site.example";
    product.environments.staging.site = "https://staging.site.example";
    product.links = json::Object{{"signup", json::Value("/account/signup")},
                                 {"studio", json::Value("https://studio.example/")},
                                 {"count", json::Value(std::int64_t{3})},
                                 {"post", json::Value("/news/{slug}#{slug}")}};
    Game game = testing::valid_game("ember");
    game.site = "https://ember.example";
    game.links = json::Object{{"news", json::Value("/news")}, {"store", json::Value("https://store.example/{slug}")}};
    Game staged = game;
    staged.site_staging = "https://staging.ember.example";

    struct Case {
        std::string name;
        Environment environment;
        const Game* game;
        std::string link;
        std::optional<std::string> slug;
        std::string answer;
    };
    std::string unavailable(link_unavailable_text);
    // Without a game the product's links and site are used; with one, the game's own. A link that
    // is missing or is a number leads to the site's front page. In staging, a game without a
    // staging site falls back to its production one. With the slug first, /news/{slug}#{slug}
    // becomes /news/first#first.
    std::vector<Case> cases = {
        {"a path on the site", Environment::production, nullptr, "signup", {}, "https://site.example/account/signup"},
        {"the staging site",
         Environment::staging,
         nullptr,
         "signup",
         {},
         "https://staging.site.example/account/signup"},
        {"an https link unchanged", Environment::staging, nullptr, "studio", {}, "https://studio.example/"},
        {"a missing link", Environment::production, nullptr, "nothing", {}, "https://site.example/"},
        {"a link that is no text", Environment::production, nullptr, "count", {}, "https://site.example/"},
        {"every slug replaced", Environment::production, nullptr, "post", "first",
         "https://site.example/news/first#first"},
        {"a game's path", Environment::production, &game, "news", {}, "https://ember.example/news"},
        {"staging without a staging site", Environment::staging, &game, "news", {}, "https://ember.example/news"},
        {"the game's staging site", Environment::staging, &staged, "news", {}, "https://staging.ember.example/news"},
        {"a game without the link", Environment::production, &game, "support", {}, "https://ember.example/"},
        {"a game's https link with a slug", Environment::production, &game, "store", "pack",
         "https://store.example/pack"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto address = site_link_address(product, each.environment, each.game, each.link, each.slug);
        EXPECT_EQ(address ? *address : error_text(address.error()), each.answer);
    }

    // A path is joined to the site, so a site on plain http makes the link unavailable, even on
    // the player's own computer.
    Product on_http = product;
    on_http.environments.production.site = "http://127.0.0.1:47600";
    EXPECT_EQ(error_text(site_link_address(on_http, Environment::production, nullptr, "signup", {}).error()),
              unavailable);
}

// The player's sentence when the link was not opened.
std::optional<std::string> refusal_of(const Result<void>& opened) {
    if (opened) return std::nullopt;
    return error_text(opened.error());
}

TEST(Links, OnlyHttpsAddressesAreOpened) {
    std::vector<std::string> opened;
    bool does_open = true;
    auto open = [&](std::string address) {
        opened.push_back(address);
        return does_open;
    };
    EXPECT_EQ(refusal_of(open_link(url_link_address(product(), "https://a.example/x"), open)), std::nullopt);
    EXPECT_EQ(refusal_of(open_link(url_link_address(product(), "HTTPS://a.example/x"), open)), link_unavailable_text);
    EXPECT_EQ(refusal_of(open_link(url_link_address(product(), "http://a.example/x"), open)), link_unavailable_text);
    EXPECT_EQ(refusal_of(open_link(url_link_address(product(), "javascript:alert(1)"), open)), link_unavailable_text);
    // Checked before the next https link is opened, since that one would join the list. The
    // refused addresses must not have reached the opener.
    EXPECT_EQ(opened, std::vector<std::string>{"https://a.example/x"});
    does_open = false;
    EXPECT_EQ(refusal_of(open_link(url_link_address(product(), "https://b.example/"), open)), browser_failed_text);
}

}  // namespace
}  // namespace mirelo::desktop
