/*
 * Drives the shell's handlers for closing, window geometry, tray items and a second start against
 * a fake port, then checks what they did to it. A test sets the shared state (the install and game
 * slots, close_quits, the saved rectangle), calls one handler, and reads back the port's recorded
 * calls and events or the settings. The handlers reach the window through the state, so a test
 * that swaps in a new port must set state->port as well as its own port.
 */
#include <gtest/gtest.h>

#include <thread>

#include "desktop_fixture.h"
#include "local/settings_file.h"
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
        // Both slots are set in every case, to nullopt when idle, so an id from the case before
        // cannot keep the window from closing.
        state->installing_id.set(each.installing ? std::optional<std::string>("g1") : std::nullopt);
        state->running->set(each.running ? std::optional<std::string>("g2") : std::nullopt);
        state->close_quits = each.close_quits;
        port->visible = false;  // nothing to save here
        EXPECT_EQ(on_close_requested(state), each.closes);
        std::vector<std::string> hidden = {"hide"};
        // A close that goes ahead makes no call on the port; a refused one makes exactly one,
        // hide.
        EXPECT_EQ(port->calls(), each.closes ? std::vector<std::string>{} : hidden);
    }
}

TEST_F(WindowEventsTest, TheWindowRectangleIsSavedOnlyWhenShownLargeEnoughAndOnScreen) {
    struct Case {
        const char* name;
        WindowPlace place;
        bool minimized;
        bool visible;
        bool saved;
    };
    // The limits sit between neighbouring rows: 400 by 300 is still saved and 399 or 299 is not,
    // -9999 is still on screen and -10000 is not. The last row must stay a saved one, because the
    // checks after the loop expect its 1200 by 800 at x 100.
    const Case cases[] = {
        {"smallest size", {0, 0, 400, 300}, false, true, true},
        {"399 wide", {0, 0, 399, 600}, false, true, false},
        {"299 high", {0, 0, 800, 299}, false, true, false},
        {"x at -9999", {-9999, 0, 1000, 700}, false, true, true},
        {"x at -10000", {-10000, 0, 1000, 700}, false, true, false},
        {"y at -10000", {0, -10000, 1000, 700}, false, true, false},
        {"minimized", {100, 100, 1200, 800}, true, true, false},
        {"hidden", {100, 100, 1200, 800}, false, false, false},
        {"ordinary", {100, 100, 1200, 800}, false, true, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        {
            std::lock_guard lock(state->core_lock);
            // A marker no case could save, being 3 by 4, so a changed value can come only from a
            // save.
            state->core.settings.window = WindowPlace{1, 2, 3, 4};
        }
        port->place = each.place;
        port->minimized = each.minimized;
        port->visible = each.visible;
        save_window_geometry(state);
        // A save runs on a thread of its own; a refused one is given time
        // to show up wrongly.
        WindowPlace expected = each.saved ? each.place : WindowPlace{1, 2, 3, 4};
        std::optional<WindowPlace> now;
        // The sleep comes before the lock, and the lock ends with each round, so the saving thread
        // can get in between two looks.
        for (int wait = 0; wait < 200; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lock(state->core_lock);
            now = state->core.settings.window;
            // A saved case leaves as soon as the rectangle matches, or fails after 200 rounds, at
            // least two seconds. A refused case matches from the start, so it stays for eleven
            // rounds, about 110 ms, before the value is judged.
            if (each.saved ? now == expected : wait == 10) break;
        }
        EXPECT_TRUE(now == expected) << each.name;
    }
    // The saved rectangle is on disk, and the next start puts the window there.
    start();
    auto fit = saved_window_fit(*state);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->width, 1200u);
    EXPECT_EQ(fit->height, 800u);
    ASSERT_TRUE(fit->position.has_value());
    EXPECT_EQ(fit->position->x, 100);
}

TEST_F(WindowEventsTest, AClosedWindowsPlaceIsOnDiskWhenTheCloseGoesAhead) {
    // The program ends as soon as the close is answered, so nothing may be
    // left to write after it.
    port->place = WindowPlace{240, 130, 1180, 740};
    ASSERT_TRUE(on_close_requested(state));
    // Read at once, with no waiting loop as in the geometry test: the write must be finished when
    // on_close_requested returns.
    EXPECT_TRUE(read_settings().window == port->place);
}

TEST_F(WindowEventsTest, NoSavedRectangleLeavesTheWindowWhereItOpens) { EXPECT_FALSE(saved_window_fit(*state)); }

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
    // Quit exits at once when both slots are empty. Otherwise it brings the window to the front
    // and asks, with busy taken from the install slot and running from the game slot.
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
    // The link with a space is passed over, abc loses its query and becomes game:abc, and the
    // library link comes too late to count.
    on_second_start(
        *state, {"/usr/bin/gatewright", "--staging", "mirelo://game/a b", "mirelo://game/abc?x=1", "mirelo://library"});
    EXPECT_EQ(event_texts(), std::vector<std::string>{R"(deep-link "game:abc")"});
    EXPECT_EQ(port->calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_EQ(value_of("take_deep_link"), R"("game:abc")");

    port = std::make_shared<desktop::FakePort>();
    state->port = port;
    on_second_start(*state, {"/usr/bin/gatewright"});
    EXPECT_TRUE(port->events().empty());
    EXPECT_EQ(port->calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
    // The take above emptied the pending link and a start without one adds none, though it still
    // brings the window forward.
    EXPECT_EQ(value_of("take_deep_link"), "null");
}

}  // namespace
}  // namespace mirelo::shell
