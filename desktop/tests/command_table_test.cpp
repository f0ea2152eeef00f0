/*
 * Drives the command layer the way the page does: a name and JSON arguments go in, and one answer
 * comes back as JSON text or an error sentence. The fixture's helpers wait for that answer, while
 * a few tests call invoke directly to watch threads and timing. Effects are then checked in three
 * places: the settings on disk, the live state, and the calls the fake window system recorded.
 * Error sentences are compared whole, so rewording one breaks a test here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/sign_in_page.h"
#include "desktop_fixture.h"

namespace mirelo::desktop {
namespace {

using testing::DesktopTest;
using testing::valid_game;

// Vector equality checks order as well as spelling, so a command that is added, renamed or moved
// needs the same change in this list.
TEST(CommandTable, HoldsThePagesCommandsByTheirExactNames) {
    const std::vector<std::string_view> expected = {
        "get_product",
        "get_view",
        "refresh",
        "sign_in",
        "cancel_sign_in",
        "sign_out",
        "server_status",
        "news",
        "leaderboard",
        "save_settings",
        "save_game_settings",
        "check_update",
        "start_install",
        "pause_install",
        "cancel_install",
        "rollback",
        "uninstall",
        "launch",
        "open_site",
        "answer_legacy",
        "open_folder",
        "check_launcher_update",
        "install_launcher_update",
        "move_game",
        "choose_folders",
        "clear_chunks",
        "make_shortcut",
        "open_url",
        "take_deep_link",
        "notify_user",
        "quit_app",
        "remove_launcher",
    };
    EXPECT_EQ(command_names(), expected);
}

// Each test gets a fresh state whose catalogue holds the single game g1. The cache has to be
// written before start(), which builds the state over what is on disk. Tests rely on g1 being
// known and on ids such as "nope" being unknown.
class CommandLayerTest : public DesktopTest {
protected:
    void SetUp() override {
        cache_catalogue({valid_game("g1")});
        start();
    }
};

TEST_F(CommandLayerTest, EveryCommandSettlesAndNoneIsUnknown) {
    port->can_open = false;  // the sign-in would wait for the browser
    // Every command runs on the same state with empty arguments, so many answer with a missing key
    // error, and that is accepted. Only the unknown-command sentence fails the test, along with a
    // call that doesn't settle within the 30 seconds call() allows. Running quit_app is harmless,
    // as the fake port just records the exit.
    for (auto name : command_names()) {
        SCOPED_TRACE(name);
        auto answer = call(std::string(name));
        if (!answer) {
            EXPECT_NE(answer.error(), "Command " + std::string(name) + " not found");
        }
    }
}

TEST_F(CommandLayerTest, UnknownNamesAreRefusedWithTheirName) {
    // Near misses of real names: matching is exact, so letter case and a trailing space both
    // count, and the sentence repeats the name just as it was given.
    for (std::string name : {"Get_View", "GET_PRODUCT", "get_view ", "", "getView", "quit"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(name), "Command " + name + " not found");
    }
    EXPECT_TRUE(port->calls().empty()) << "an unknown name does nothing";
}

// Checks that arguments are refused before a command has any effect, and that the sentence names
// the key, the command and the kind of value found.
TEST_F(CommandLayerTest, ArgumentsAreReadByKindBeforeTheCommandRuns) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // Arguments that aren't an object, such as a bare string or an array, count as an object
    // without the key. The limit 18446744073709551616 is 2^64, one more than 64 unsigned bits
    // hold, so it is an invalid value rather than an invalid type. The case with a good
    // bandwidthLimit of 5 and a bad autoUpdate matters most: a command that stored fields as it
    // read them would leave the 5 behind.
    const std::vector<Case> cases = {
        {"start_install", R"({"game":"g1"})", "command start_install missing required key verify"},
        {"start_install", R"({"verify":true})", "command start_install missing required key game"},
        {"rollback", R"("g1")", "command rollback missing required key game"},
        {"rollback", "[]", "command rollback missing required key game"},
        {"launch", R"({"game":null})",
         "invalid args `game` for command `launch`: invalid type: null, expected a string"},
        {"news", R"({"game":5})",
         "invalid args `game` for command `news`: invalid type: integer `5`, expected a string"},
        {"pause_install", R"({"paused":"yes"})",
         R"(invalid args `paused` for command `pause_install`: invalid type: string "yes", expected a boolean)"},
        {"pause_install", R"({"paused":null})",
         "invalid args `paused` for command `pause_install`: invalid type: null, expected a boolean"},
        {"save_settings", R"({"bandwidthLimit":-1})",
         "invalid args `bandwidthLimit` for command `save_settings`: invalid value: integer `-1`, expected u64"},
        {"save_settings", R"({"bandwidthLimit":1.5})",
         "invalid args `bandwidthLimit` for command `save_settings`: invalid type: floating point `1.5`, expected u64"},
        {"save_settings", R"({"bandwidthLimit":18446744073709551616})",
         "invalid args `bandwidthLimit` for command `save_settings`: invalid value: integer "
         "`18446744073709551616`, expected u64"},
        {"save_settings", R"({"bandwidthLimit":"5"})",
         R"(invalid args `bandwidthLimit` for command `save_settings`: invalid type: string "5", expected u64)"},
        {"save_settings", R"({"bandwidthLimit":5,"autoUpdate":1})",
         "invalid args `autoUpdate` for command `save_settings`: invalid type: integer `1`, expected a boolean"},
        {"move_game", R"({"game":"g1","parent":["/x"]})",
         "invalid args `parent` for command `move_game`: invalid type: sequence, expected a string"},
        {"notify_user", R"({"title":"t"})", "command notify_user missing required key body"},
        {"remove_launcher", R"({"keepGames":true,"deleteSaves":{}})",
         "invalid args `deleteSaves` for command `remove_launcher`: invalid type: map, expected a boolean"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.command) + " " + each.args);
        EXPECT_EQ(error_of(each.command, each.args), each.error);
    }
    // Looks at both the file and the running install control, since a limit could leak into either
    // one.
    EXPECT_EQ(read_settings().bandwidth_limit, 0u) << "no refused call saved anything";
    EXPECT_EQ(state->install_control->bandwidth_limit, 0u);
    EXPECT_TRUE(port->calls().empty());
}

TEST_F(CommandLayerTest, BandwidthLimitTakesTheWholeRangeAndNullLeavesItAlone) {
    // This is 2^64 - 1, the largest limit. A trip through a double would round it to 2^64, so the
    // exact match shows the number stays an integer from the JSON to the file and back.
    value_of("save_settings", R"({"bandwidthLimit":18446744073709551615})");
    EXPECT_EQ(read_settings().bandwidth_limit, 18446744073709551615u);
    EXPECT_EQ(state->install_control->bandwidth_limit, 18446744073709551615u);

    // Null here means no change, whereas pause_install refuses a null for its required key. The
    // other field in the same call is still saved.
    value_of("save_settings", R"({"bandwidthLimit":null,"autoUpdate":false})");
    auto saved = read_settings();
    EXPECT_EQ(saved.bandwidth_limit, 18446744073709551615u);
    EXPECT_FALSE(saved.auto_update);

    // Leaving a key out is allowed too, and the new value has to reach the live state as well as
    // the file.
    value_of("save_settings", R"({"closeQuits":true})");
    EXPECT_TRUE(state->close_quits);
    EXPECT_TRUE(read_settings().close_quits);
}

TEST_F(CommandLayerTest, AGameOutsideTheCatalogueIsNotInTheLibrary) {
    for (const char* command : {"check_update", "launch", "rollback", "uninstall", "clear_chunks", "server_status"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(error_of(command, R"({"game":"nope"})"), "That game isn't in your library.");
    }
    // Ids are case-sensitive: G1 isn't the g1 in the catalogue.
    EXPECT_EQ(error_of("move_game", R"({"game":"G1","parent":"/tmp"})"), "That game isn't in your library.");
}

TEST_F(CommandLayerTest, LinksOpenOnlyOverHttps) {
    EXPECT_EQ(error_of("open_url", R"({"url":"http://example.test/"})"), "That link isn't available.");
    EXPECT_EQ(value_of("open_url", R"({"url":"https://example.test/a"})"), "null");
    EXPECT_EQ(error_of("open_site", R"({"link":"news","game":"nope"})"), "That game isn't in your library.");
    EXPECT_EQ(error_of("make_shortcut", R"({"game":"nope"})"), "That game isn't in your library.");
    // The fake port records an address before it reports failure, so the second https link shows
    // up in the calls below even though the command fails. The http link is missing there because
    // it was refused before reaching the port.
    port->can_open = false;
    EXPECT_EQ(error_of("open_url", R"({"url":"https://example.test/b"})"), "Couldn't open your web browser.");
    EXPECT_EQ(port->calls(), (std::vector<std::string>{"open https://example.test/a", "open https://example.test/b"}));
}

// The command answers with a whole new launcher view, so the page sees the question gone at once,
// and the saved flag keeps the answer on disk.
TEST_F(CommandLayerTest, AnsweringTheOldLauncherQuestionIsRemembered) {
    auto view = value_of("answer_legacy", R"({"remove":false})");
    EXPECT_NE(view.find(R"("legacyLauncher":false)"), std::string::npos);
    EXPECT_TRUE(read_settings().legacy_uninstall_answered);
}

TEST_F(CommandLayerTest, MainThreadCommandsSettleBeforeInvokeReturns) {
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"get_product", "{}"}, {"notify_user", R"({"title":"Hi","body":"there"})"}, {"quit_app", "{}"}}) {
        SCOPED_TRACE(name);
        bool is_settled = false;
        // The callback captures a local by reference, which is sound only because these commands
        // settle inside invoke. One that settled later would leave is_settled false at the check
        // below.
        invoke(state, name, *json::read_document<json::Value>(args), [&](CommandAnswer answer) {
            EXPECT_TRUE(answer);
            is_settled = true;
        });
        EXPECT_TRUE(is_settled);
    }
    EXPECT_EQ(port->calls(), (std::vector<std::string>{"notify Hi: there", "exit 0"}));
}

TEST_F(CommandLayerTest, ProductAnswerListsTheProductKeysInByteOrderThenTheTwoPictures) {
    auto first = value_of("get_product");
    EXPECT_EQ(first, value_of("get_product"));
    auto parsed = json::read_document<json::Value>(first);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->find("product"));
    // Rebuilding the answer from its parsed parts pins the order product, logo, mark, and leaves
    // no room for a further key or for spaces between them.
    EXPECT_EQ(first, "{\"product\":" + json::to_text(*parsed->find("product")) +
                         ",\"logo\":" + json::to_text(*parsed->find("logo")) +
                         ",\"mark\":" + json::to_text(*parsed->find("mark")) + "}");
    EXPECT_TRUE(parsed->find("logo")->as_string()->starts_with("<svg"));
    EXPECT_TRUE(parsed->find("mark")->as_string()->starts_with("<svg"));
    EXPECT_EQ(*parsed->find("product")->find("name")->as_string(), product().name);
}

TEST_F(CommandLayerTest, WindowTraySignInPageAndInstalledIconShowOneEmblem) {
    auto parsed = json::read_document<json::Value>(value_of("get_product"));
    ASSERT_TRUE(parsed);
    const std::string logo = *parsed->find("logo")->as_string();
    EXPECT_EQ(logo, product_mark_svg()) << "the sign-in result page and the tray draw the page's emblem";
    // Compared byte for byte, so the installed icon file must change together with the emblem in
    // the program.
    EXPECT_EQ(testing::read_test_file(MIRELO_INSTALLED_ICON), logo);
}

// Taking the link empties the slot, so the second call gives null, and a later link can fill it
// again. Answers are JSON text, which is why the expected strings carry their own quotes.
TEST_F(CommandLayerTest, TakeDeepLinkHandsOutThePendingLinkOnce) {
    state->pending_deep_link = DeepLink::game("g1");
    EXPECT_EQ(value_of("take_deep_link"), R"("game:g1")");
    EXPECT_EQ(value_of("take_deep_link"), "null");
    state->pending_deep_link = DeepLink::library();
    EXPECT_EQ(value_of("take_deep_link"), R"("library")");
}

TEST_F(CommandLayerTest, RemoveLauncherWithoutAnAppImageSaysHowToRemoveIt) {
    // The fixture unsets APPIMAGE, so either choice of flags ends in the same refusal.
    for (const char* args :
         {R"({"keepGames":true,"deleteSaves":false})", R"({"keepGames":false,"deleteSaves":true})"}) {
        EXPECT_EQ(error_of("remove_launcher", args),
                  "This copy of Mirelo Launcher was installed as a package or built here, so remove it with your "
                  "package manager or delete its folder.");
    }
}

TEST_F(CommandLayerTest, PauseFollowsTheTrayAndCancelHoldsTheInstallingGame) {
    state->installing_name.set("Game g1");
    value_of("pause_install", R"({"paused":true})");
    EXPECT_TRUE(state->install_control->paused);
    value_of("pause_install", R"({"paused":false})");
    // The tray texts need only the name set earlier, but cancelling needs the id to know whose
    // settings get update_held.
    state->installing_id.set("g1");
    EXPECT_EQ(value_of("cancel_install"), "null");
    EXPECT_TRUE(state->install_control->cancel);
    EXPECT_FALSE(state->install_control->paused);
    EXPECT_TRUE(read_settings().games.at("g1").update_held);
    const auto& launcher = product().launcher_name;
    // Pausing and resuming each update the tray item and then the tooltip, in that order.
    // Cancelling adds no call of its own.
    EXPECT_EQ(port->calls(), (std::vector<std::string>{
                                 "tray-item Resume Game g1 on", "tooltip " + launcher + " \u2014 Game g1 paused",
                                 "tray-item Pause Game g1 on", "tooltip " + launcher + " \u2014 Installing Game g1"}));
}

TEST_F(CommandLayerTest, TwoViewsAskedTogetherBothSettleComplete) {
    std::vector<std::future<CommandAnswer>> answers;
    for (int i = 0; i < 2; ++i) {
        auto settled = std::make_shared<std::promise<CommandAnswer>>();
        // A promise can't be copied, so the callback shares ownership of it, which also keeps it
        // alive until the answer arrives.
        answers.push_back(settled->get_future());
        invoke(state, "get_view", json::Value(json::Object{}),
               [settled](CommandAnswer answer) { settled->set_value(std::move(answer)); });
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto view = answer.get();
        ASSERT_TRUE(view);
        // appImage is the view's last key, so this ending shows the text wasn't cut short.
        EXPECT_TRUE(view->text.ends_with(R"("appImage":false})"));
    }
}

TEST_F(CommandLayerTest, ACommandThreadKeepsTheStateAliveAfterEveryoneElseLetGo) {
    // Taken as a reference while state is still set, because the test has to unlock it after
    // giving up its own pointer.
    auto& core_lock = state->core_lock;
    // Holding the core lock makes get_view wait, so the command is sure to be unfinished when the
    // test lets go of the state.
    core_lock.lock();
    auto settled = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = settled->get_future();
    invoke(state, "get_view", json::Value(json::Object{}),
           [settled](CommandAnswer each) { settled->set_value(std::move(each)); });
    // A weak pointer observes the state without keeping it alive, so after the reset only the
    // command can be holding it.
    std::weak_ptr<AppState> watched = state;
    state.reset();
    EXPECT_FALSE(watched.expired()) << "the waiting command holds it";
    // From here the command may finish and free the state, so neither the lock nor the state is
    // touched again.
    core_lock.unlock();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
}

}  // namespace
}  // namespace mirelo::desktop
