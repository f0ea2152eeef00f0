#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "window_events.h"

namespace mirelo::shell {
namespace {

using desktop::testing::DesktopTest;

class WindowEventsTest : public DesktopTest {
protected:
    void SetUp() override { start(); }

    std::vector<std::string> event_texts() const {
        std::vector<std::string> texts;
        for (const auto& each : port->events()) texts.push_back(each.name + " " + each.payload);
        return texts;
    }
};

TEST_F(WindowEventsTest, ClosingHidesWhileSomethingRunsUnlessClosingQuits) {
    struct Case {
        const char* name;
        bool installing;
        bool running;
        bool close_quits;
        bool closes;
    };
    const Case cases[] = {
        {"nothing runs", false, false, false, true},
        {"an install runs", true, false, false, false},
        {"a game runs", false, true, false, false},
        {"both run", true, true, false, false},
        {"an install runs, closing quits", true, false, true, true},
        {"a game runs, closing quits", false, true, true, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        port = std::make_shared<desktop::FakePort>();
        state->port = port;
        state->installing_id.set(each.installing ? std::optional<std::string>("g1") : std::nullopt);
        state->running->set(each.running ? std::optional<std::string>("g2") : std::nullopt);
        state->close_quits = each.close_quits;
        EXPECT_EQ(on_close_requested(*state), each.closes);
        std::vector<std::string> hidden = {"hide"};
        EXPECT_EQ(port->calls(), each.closes ? std::vector<std::string>{} : hidden);
    }
}

TEST_F(WindowEventsTest, TrayItemsFollowWhatRuns) {
    struct Case {
        const char* name;
        std::string_view item;
        bool installing;
        bool running;
        std::vector<std::string> events;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> front = {"unminimize", "show", "focus"};
    const Case cases[] = {
        {"open", "open", false, false, {}, front},
        {"icon clicked", "activate", true, false, {}, front},
        {"pause without an install", "pause", false, true, {}, {}},
        {"pause during an install", "pause", true, false, {"tray-pause null"}, {}},
        {"quit with nothing running", "quit", false, false, {}, {"exit 0"}},
        {"quit while a game runs", "quit", false, true, {R"(confirm-quit {"busy":false,"running":true})"}, front},
        {"quit during an install", "quit", true, true, {R"(confirm-quit {"busy":true,"running":true})"}, front},
        {"an unknown item", "other", true, true, {}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        port = std::make_shared<desktop::FakePort>();
        state->port = port;
        state->installing_id.set(each.installing ? std::optional<std::string>("g1") : std::nullopt);
        state->running->set(each.running ? std::optional<std::string>("g2") : std::nullopt);
        on_tray_item(*state, each.item);
        EXPECT_EQ(event_texts(), each.events);
        EXPECT_EQ(port->calls(), each.calls);
    }
}

TEST_F(WindowEventsTest, ASecondStartAnnouncesItsFirstLinkAndKeepsItPending) {
    on_second_start(*state, {"/usr/bin/gatewright", "--staging", "mirelo://game/a b", "mirelo://game/abc?x=1",
                             "mirelo://library"});
    EXPECT_EQ(event_texts(), std::vector<std::string>{R"(deep-link "game:abc")"});
    EXPECT_EQ(port->calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_EQ(value_of("take_deep_link"), R"("game:abc")");

    port = std::make_shared<desktop::FakePort>();
    state->port = port;
    on_second_start(*state, {"/usr/bin/gatewright"});
    EXPECT_TRUE(port->events().empty());
    EXPECT_EQ(port->calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_EQ(value_of("take_deep_link"), "null");
}

}  // namespace
}  // namespace mirelo::shell
