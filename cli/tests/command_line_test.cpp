/*
 * Checks the command-line parser with a table of argument lists, each compared as a whole
 * CommandLine with an expected one. The expected values start from with(), which leaves every
 * field but the command at its default, so a stray option or flag fails the comparison too. The
 * parser takes a list without the program's name and returns a plain line: odd input shows up in
 * the fields, not as an error.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace mirelo::cli {
namespace {

struct Case {
    std::string name;
    std::vector<std::string> arguments;
    CommandLine expected;
};

CommandLine with(std::string command) {
    CommandLine line;
    line.command = std::move(command);
    return line;
}

TEST(CommandLine, ReadsOptionsFlagsAndTheCommandWordAsTheToolDoes) {
    // --dir takes the next argument whatever it looks like, so --staging becomes the folder and
    // the staging flag stays false.
    auto install_in_staging_folder = with("install");
    install_in_staging_folder.dir = "--staging";

    auto every_option = with("verify");
    every_option.token_file = "/tmp/token";
    every_option.dir = "/games/e";
    every_option.channel = "beta";
    every_option.build = "1.0.0";
    every_option.game = "emberwake";
    every_option.no_browser = true;
    every_option.staging = true;

    // The first --game takes "a" and both are used up. What is left is --game b install, whose
    // first word becomes the command; the rest is ignored.
    auto second_game_stays = with("--game");
    second_game_stays.game = "a";

    auto staging_install = with("install");
    staging_install.staging = true;

    // Present but empty, which differs from an option that was not given.
    auto empty_value = with("status");
    empty_value.token_file = "";

    auto value_is_command_word = with("status");
    value_is_command_word.game = "install";

    auto browserless = with("signin");
    browserless.no_browser = true;

    std::vector<Case> cases{
        {"nothing is status", {}, with("status")},
        {"option at the end has no value", {"--game"}, with("status")},
        {"option at the end after a command", {"launch", "--game"}, with("launch")},
        {"an option takes a flag as its value", {"--dir", "--staging", "install"}, install_in_staging_folder},
        {"every option anywhere",
         {"--staging", "--game", "emberwake", "verify", "--build", "1.0.0", "--no-browser", "--channel", "beta",
          "--dir", "/games/e", "--token-file", "/tmp/token"},
         every_option},
        {"only the first occurrence counts", {"--game", "a", "--game", "b", "install"}, second_game_stays},
        {"a repeated flag is taken once", {"install", "--staging", "--staging"}, staging_install},
        {"an empty value is a value", {"--token-file", "", "status"}, empty_value},
        {"a value that is a command word", {"--game", "install"}, value_is_command_word},
        {"other letter case is another word", {"INSTALL"}, with("INSTALL")},
        {"extra words are ignored", {"games", "install", "--bogus"}, with("games")},
        {"an unknown option first is the command", {"--bogus", "games"}, with("--bogus")},
        {"flags in any position", {"--no-browser", "signin"}, browserless},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(parse_command_line(each.arguments), each.expected);
    }
}

}  // namespace
}  // namespace mirelo::cli
