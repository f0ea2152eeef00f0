/*
 * Checks how command-line words become StartOptions and what those options change in a started
 * launcher. The parser is tested alone with a table of cases; the fixture tests then apply or
 * start with parsed options and look at the environment variable and the launcher's state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/environment.h"

namespace mirelo::desktop {
namespace {

TEST(StartOptions, ReadFromTheCommandLine) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        StartOptions expected;
    };
    const auto keep = EnvironmentChoice::keep;
    const auto staging = EnvironmentChoice::staging;
    // Expected values are the environment, the token file and the deep link, in that order. Each
    // option is looked for on its own: in "--token-file --staging" the second word is the file
    // name and still selects staging. Flags match by exact case, while a link may have spaces
    // around it.
    const std::vector<Case> cases = {
        {"program alone", {"gatewright"}, {keep, std::nullopt, std::nullopt}},
        {"staging after other words", {"gatewright", "x", "--staging"}, {staging, std::nullopt, std::nullopt}},
        {"staging in other letters", {"gatewright", "--Staging", "--STAGING"}, {keep, std::nullopt, std::nullopt}},
        {"token file takes the next word whatever it is",
         {"gatewright", "--token-file", "--staging"},
         {staging, "--staging", std::nullopt}},
        {"token file last", {"gatewright", "--token-file"}, {keep, std::nullopt, std::nullopt}},
        {"first token file counts",
         {"gatewright", "--token-file", "/a", "--token-file", "/b"},
         {keep, "/a", std::nullopt}},
        {"first deep link that parses",
         {"gatewright", "mirelo://nowhere/x", "mirelo://game/g1", "mirelo://library"},
         {keep, std::nullopt, DeepLink::game("g1")}},
        {"library link",
         {"gatewright", "--staging", " mirelo://library/ "},
         {staging, std::nullopt, DeepLink::library()}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(parse_start_options(each.arguments), each.expected);
    }
}

class StartTest : public testing::DesktopTest {};

TEST_F(StartTest, TokenFileVariableIsSetOnlyWhenAFileIsNamed) {
    // A trailing --token-file has no value, so nothing is set. This must be checked first, because
    // the steps below set the variable.
    ASSERT_TRUE(apply_start_options(parse_start_options({"gatewright", "--token-file"})));
    EXPECT_EQ(platform::environment_variable("MIRELO_TOKEN_FILE"), std::nullopt);

    // The file ends in a newline, which must not become part of the token.
    testing::write_test_file(home.root() / "token", "from-file\n");
    auto options = parse_start_options({"gatewright", "--token-file", (home.root() / "token").string()});
    ASSERT_TRUE(apply_start_options(options));
    EXPECT_EQ(platform::environment_variable("MIRELO_TOKEN_FILE"), (home.root() / "token").string());
    start(options);
    EXPECT_EQ(state->core.api.bearer_token, "from-file") << "the core reads the variable at load";
}

TEST_F(StartTest, StateStartsWithTheSavedCloseQuitsAndTheFirstLink) {
    // Written before start(), so that the saved setting is there when the state is built.
    testing::write_test_file(data_dir() / "launcher-settings.json", R"({"close_quits": true})");
    start(parse_start_options({"gatewright", "mirelo://game/g1"}));
    EXPECT_TRUE(state->close_quits);
    EXPECT_EQ(state->pending_deep_link, DeepLink::game("g1"));
    EXPECT_FALSE(state->offline);
    EXPECT_EQ(state->installing_id.get(), std::nullopt);
    EXPECT_EQ(state->running->get(), std::nullopt);
    EXPECT_EQ(state->core.settings.environment, Environment::production);

    // A second start builds its state from its own options, so the game link of the first does not
    // carry over.
    start(parse_start_options({"gatewright", "--staging"}));
    EXPECT_EQ(state->core.settings.environment, Environment::staging);
    EXPECT_EQ(state->pending_deep_link, std::nullopt);
}

}  // namespace
}  // namespace mirelo::desktop
