// The bridge and the page's limits, in a real web view. Runs on a display
// (the build runs it under xvfb-run).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib/gstdio.h>

#include "gtk_port.h"
#include "json/writer.h"

namespace mirelo::shell {
namespace {

// Events one command sends from its own thread, through the main thread's queue.
constexpr int tick_count = 1000;

// All tests share one port, window and page, built once before the first test and never rebuilt.
// What a test leaves in the page or in page_errors_ is there for the next, so tests clean up or
// clear what they depend on.
class PageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        ShellEvents events;
        // The thread is detached and outlives this call, so it holds its own copies of the name,
        // the arguments and settle.
        events.invoke = [](std::string name, std::string args, std::function<void(bool, std::string)> settle) {
            // Answers come from other threads, as the program's commands do.
            std::thread([name, args, settle] {
                if (name == "echo") {
                    settle(true, args);
                } else if (name == "fail") {
                    // A refusal is plain text where a success is JSON. The quotes and the line
                    // break are there to show that they reach the page unchanged.
                    settle(false, "The \"studio\" said no\nplease retry");
                } else if (name == "ticks") {
                    // The payloads are the bare numbers 0 to 999, which the page receives as
                    // numbers and can compare with their index.
                    for (int index = 0; index < tick_count; ++index) port_->emit("tick", std::to_string(index));
                    settle(true, "null");
                } else {
                    settle(false, "Command " + name + " not found");
                }
            }).detach();
        };
        events.page_error = [](std::string text) { page_errors_.push_back(std::move(text)); };
        port_ = new GtkPort(std::move(events));
        std::string cause;
        ASSERT_TRUE(port_->build_window("Bridge test", cause)) << cause;
        port_->open_window();
        // The page is ready once it has loaded from our own address.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto loaded = [] {
            const char* address = webkit_web_view_get_uri(port_->web_view());
            // The address can be null before a load has begun, and a view that has not started is
            // not loading either, so all three conditions are needed.
            return address && std::string_view(address) == page_address &&
                   !webkit_web_view_is_loading(port_->web_view());
        };
        while (!loaded() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
        // Also catches a load that ran into the deadline, since the loop above ends quietly in
        // that case.
        ASSERT_EQ(run("return typeof window.__gw;"), R"("object")");
    }

    // Runs `body` as an async function in the page and answers its value as JSON.
    static std::string run(const std::string& body) {
        // Empty means no answer yet, so the callback has to store some text on every path, or the
        // loop below would run to its deadline.
        std::optional<std::string> answer;
        // The null world name runs the body in the page's own script world, the one where
        // window.__gw is looked up.
        webkit_web_view_call_async_javascript_function(
            port_->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<std::optional<std::string>*>(data);
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
                // A throw or a rejected promise in the body ends here. Its message becomes the
                // answer, so a failed comparison shows the cause.
                if (!value) {
                    *out = std::string("error: ") + (error ? error->message : "?");
                    if (error) g_error_free(error);
                    return;
                }
                // Undefined has no JSON form and gets a word of its own. Both branches give a
                // string that g_free must release.
                char* text = jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_json(value, 0);
                *out = text ? text : "null";
                g_free(text);
                g_object_unref(value);
            },
            &answer);
        // The callback and the bridge's answers need the main loop, which nothing else turns
        // during a test. The iterations do not block, so the deadline is looked at even when no
        // event comes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answer && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
        return answer.value_or("timed out");
    }

    static inline GtkPort* port_ = nullptr;
    static inline std::vector<std::string> page_errors_;
};

TEST_F(PageTest, InvokeResolvesWithTheValueAndRejectsWithThePlainSentence) {
    // Read back member by member: the order of an object's keys on the way
    // through the web view is the engine's business.
    EXPECT_EQ(run("const v = await window.__gw.invoke('echo', {game: 'emberwake', n: [1, 2]});"
                  " return [Object.keys(v).length, v.game, v.n];"),
              R"([2,"emberwake",[1,2]])");
    // The type is returned with the reason, because a rejection with an Error object would read
    // "object" here.
    EXPECT_EQ(run("try { await window.__gw.invoke('fail', {}); return 'resolved'; }"
                  " catch (reason) { return [typeof reason, reason]; }"),
              R"(["string","The \"studio\" said no\nplease retry"])");
    EXPECT_EQ(run("try { await window.__gw.invoke('nope'); } catch (reason) { return reason; }"),
              R"("Command nope not found")");
}

TEST_F(PageTest, EventsArriveInOrderAndARemovedListenerHearsNoMore) {
    // The page waits for the counts it expects (a lost event fails by the
    // run's deadline); the second listener, added last, hears each batch
    // last, so once it has both batches the removed one has had its chance.
    const std::string ticks = std::to_string(tick_count);
    // until runs its check once at once, as the ticks may all have come before it is called; after
    // that each tick of the second listener repeats it. In the second round kept goes from 1000 to
    // 2000 entries, so entry 1000 must be 0 again, which i % 1000 gives, while seen stays at 1000.
    EXPECT_EQ(run("const seen = []; const kept = []; let wake = () => {};"
                  "const until = (done) => new Promise((go) => { wake = () => { if (done()) go(); }; wake(); });"
                  "const stop = window.__gw.listen('tick', (n) => seen.push(n));"
                  "window.__gw.listen('tick', (n) => { kept.push(n); wake(); });"
                  "await window.__gw.invoke('ticks');"
                  "await until(() => kept.length >= " +
                  ticks +
                  ");"
                  "const inOrder = seen.length === " +
                  ticks +
                  " && seen.every((n, i) => n === i);"
                  "stop();"
                  "await window.__gw.invoke('ticks');"
                  "await until(() => kept.length >= 2 * " +
                  ticks +
                  ");"
                  "const keptInOrder = kept.every((n, i) => n === i % " +
                  ticks +
                  ");"
                  "return [inOrder, keptInOrder, seen.length, kept.length];"),
              "[true,true," + ticks + "," + std::to_string(2 * tick_count) + "]");
}

TEST_F(PageTest, ThePagesScriptErrorsReachTheProgramAndItsOtherMessagesDoNot) {
    // Errors from earlier tests would shift the indexes used below.
    page_errors_.clear();
    // The RangeError is thrown from a timer so that it is uncaught; thrown in the body itself it
    // would only reject the call and come back as the answer of run.
    run("console.log('fine'); console.warn('careful');"
        " console.error('refresh failed', new TypeError('no games'), {code: 7});"
        " setTimeout(() => { throw new RangeError('out of reach'); });"
        " Promise.reject(new Error('nobody waited')); return 1;");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The timer and the rejection may report after run has returned, so the loop keeps turning
    // until three texts are in.
    while (page_errors_.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
    // Stops the test before the indexing below if one is missing, and a fourth text would mean
    // that the log or the warning came through.
    ASSERT_EQ(page_errors_.size(), 3u);
    // console.error runs while the body does, so its text comes first. Its arguments are joined in
    // order: the string, the error with its stack, then the object as JSON.
    EXPECT_TRUE(page_errors_[0].starts_with("refresh failed TypeError: no games ")) << page_errors_[0];
    EXPECT_TRUE(page_errors_[0].ends_with(R"({"code":7})")) << page_errors_[0];
    EXPECT_EQ(page_errors_[0].find('\n'), std::string::npos) << "a stack is one log line";
    bool thrown = false;
    bool rejected = false;
    // The thrown error and the rejection may come in either order, so each text is tried against
    // both.
    for (const std::string& text : page_errors_) {
        thrown = thrown || text.starts_with("RangeError: out of reach");
        rejected = rejected || text.starts_with("Unhandled rejection: Error: nobody waited");
    }
    EXPECT_TRUE(thrown && rejected) << page_errors_[1] << "\n" << page_errors_[2];
}

TEST_F(PageTest, TheBridgeCannotBeReplacedByThePage) {
    // The assignment may throw or be ignored, and either is fine as long as the bridge still has
    // its invoke.
    EXPECT_EQ(run("try { window.__gw = null; } catch (e) {} return typeof window.__gw.invoke;"), R"("function")");
    EXPECT_EQ(run("return Object.isFrozen(window.__gw);"), "true");
}

TEST_F(PageTest, ThePageStaysOnItsOwnAddressAndOpensNoWindows) {
    EXPECT_EQ(run("return window.open('https://example.org/') === null;"), "true");
    run("location.href = 'https://example.org/'; return 1;");
    // run can answer before the navigation is decided, so the loop turns for another half second,
    // in which a page that did leave would show a new address.
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) g_main_context_iteration(nullptr, FALSE);
    EXPECT_STREQ(webkit_web_view_get_uri(port_->web_view()), "gatewright://app/index.html");
}

TEST_F(PageTest, UnknownPathsAreMissingAndThePolicyHoldsInlineScriptsOff) {
    EXPECT_EQ(run("return await new Promise((done) => { const img = new Image();"
                  " img.onload = () => done('loaded'); img.onerror = () => done('missing');"
                  " img.src = '/no-such-picture.png'; });"),
              R"("missing")");
    // The first call of done wins. Without a violation event the two-second timer tells a script
    // that ran from one that was dropped without a report.
    EXPECT_EQ(
        run("return await new Promise((done) => {"
            " document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective), {once: true});"
            " const s = document.createElement('script'); s.textContent = 'window.ran = 1';"
            " document.body.appendChild(s); setTimeout(() => done(window.ran ? 'ran' : 'silent'), 2000); });"),
        R"("script-src-elem")");
}

TEST_F(PageTest, ThePageSpeaksTheLanguageOfTheLocale) {
    // The build runs this under LANG=C.UTF-8, which names no language.
    EXPECT_EQ(run("return [navigator.language, navigator.languages];"), R"(["en",["en"]])");
}

TEST_F(PageTest, TheWindowOpensAtItsSizeWithItsTitle) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(port_->window(), &width, &height);
    // No size was passed to build_window, so these are the port's own defaults.
    EXPECT_EQ(width, 1180);
    EXPECT_EQ(height, 740);
    EXPECT_STREQ(gtk_window_get_title(port_->window()), "Bridge test");
}

// The chooser the page opened, once it shows.
GtkFileChooser* wait_for_chooser(const char* title) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        GList* windows = gtk_window_list_toplevels();
        GtkFileChooser* found = nullptr;
        for (GList* each = windows; each; each = each->next) {
            auto* window = GTK_WINDOW(each->data);
            // The test's main window is a toplevel too and is left out by the type check. The
            // visibility check passes over a chooser that is already hidden but has the same
            // title.
            if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
                g_strcmp0(gtk_window_get_title(window), title) == 0) {
                found = GTK_FILE_CHOOSER(window);
            }
        }
        // Frees the list but not the windows in it, so found stays usable.
        g_list_free(windows);
        if (found) return found;
    }
    return nullptr;
}

bool wait_for_selection(GtkFileChooser* chooser, const char* path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        // Null while nothing is selected, which g_strcmp0 and g_free both accept.
        char* selected = gtk_file_chooser_get_filename(chooser);
        bool is_selected = g_strcmp0(selected, path) == 0;
        g_free(selected);
        if (is_selected) return true;
    }
    return false;
}

TEST_F(PageTest, PickFolderAnswersTheChosenFolderOrNull) {
    char* folder = g_dir_make_tmp("pick-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    // The promise is kept in window.pick and not awaited, so run returns while the chooser is
    // open. Awaiting it there would hold the test in run, with nobody to answer the dialog, until
    // the deadline.
    std::string start = std::string("window.pick = window.__gw.pickFolder({title: 'Where to', defaultPath: ");
    // Adds the quotes and escapes, so the path stands in the script as a string literal.
    json::append_escaped(start, folder);
    start += "}); return 1;";

    run(start);
    GtkFileChooser* chooser = wait_for_chooser("Where to");
    ASSERT_NE(chooser, nullptr);
    char* shown = gtk_file_chooser_get_current_folder(chooser);
    EXPECT_STREQ(shown, folder);
    g_free(shown);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(run("return await window.pick;"), "null");

    // Opens a second chooser and replaces the settled promise in window.pick with a new one.
    run(start);
    chooser = wait_for_chooser("Where to");
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_select_filename(chooser, folder);
    // The chooser lists the parent folder before the selection takes; an
    // answer given before then would be for no folder.
    EXPECT_TRUE(wait_for_selection(chooser, folder));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    std::string expected;
    json::append_escaped(expected, folder);
    EXPECT_EQ(run("return await window.pick;"), expected);
    g_rmdir(folder);
    g_free(folder);
}

// A press and release of the first button at (x, y) of the web view, as the
// player's mouse would send them.
void click_at(GtkWidget* widget, double x, double y) {
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event has to own one.
        event->button.window = GDK_WINDOW(g_object_ref(surface));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        // An event made by hand has no device until one is set, and GTK asks for it when it hands
        // the event on.
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

TEST_F(PageTest, AClickedOutsideLinkGoesToTheDesktopAndThePageStays) {
    // A stand-in for the desktop's opener that notes what it was given.
    char* folder = g_dir_make_tmp("opener-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    std::string opened = std::string(folder) + "/opened";
    std::string opener = std::string(folder) + "/xdg-open";
    // The quoted argument and the bare %s keep the ? and & of the address and add no line break,
    // so the file can be compared whole.
    std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n";
    ASSERT_TRUE(g_file_set_contents(opener.c_str(), script.c_str(), -1, nullptr));
    g_chmod(opener.c_str(), 0755);
    // The folder goes first so that its xdg-open is found before the system's, while the rest of
    // PATH still serves other programs.
    std::string path = std::string(folder) + ":" + g_getenv("PATH");
    g_setenv("PATH", path.c_str(), TRUE);

    // An empty target asks to leave the page in place, _blank asks for a new window; both have to
    // end at the opener.
    for (const char* target : {"", "_blank"}) {
        SCOPED_TRACE(target);
        // Otherwise the second round would pass on the address noted in the first.
        g_remove(opened.c_str());
        std::string place =
            "document.getElementById('gw-link')?.remove();"
            "const a = document.createElement('a'); a.id = 'gw-link';"
            "a.href = 'https://example.org/news?a=1&b=2'; a.textContent = 'news';";
        place += std::string("a.target = '") + target + "';";
        // The link is pinned to the top left corner at 200 by 60 and above the page's own content,
        // so the click at (20, 20) lands on it.
        place +=
            "a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:60px;z-index:99999;"
            "display:block;background:red';"
            "document.body.appendChild(a); return 1;";
        run(place);
        click_at(GTK_WIDGET(port_->web_view()), 20, 20);
        std::string contents;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The shell creates the file before printf fills it, so an empty file counts as not yet
        // written.
        while (contents.empty() && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            char* text = nullptr;
            if (g_file_get_contents(opened.c_str(), &text, nullptr, nullptr)) contents = text;
            g_free(text);
        }
        EXPECT_EQ(contents, "https://example.org/news?a=1&b=2");
        EXPECT_STREQ(webkit_web_view_get_uri(port_->web_view()), "gatewright://app/index.html");
    }
    run("document.getElementById('gw-link')?.remove(); return 1;");
    g_remove(opened.c_str());
    g_remove(opener.c_str());
    g_rmdir(folder);
    g_free(folder);
}

TEST_F(PageTest, ANotificationWithoutANotificationServiceIsIgnored) {
    port_->notify("Emberwake is ready", "<b>1.2</b> & more");
    EXPECT_EQ(run("return 1;"), "1");
}

// Ends the window: keep it last.
TEST_F(PageTest, ClosingTheWindowEndsTheLoopWithCodeZeroAndLaterCallsAreDropped) {
    // run() blocks, so the close is left to a timer that fires inside its loop. The callback can
    // do without captures because port_ is static.
    g_timeout_add(
        100,
        [](gpointer) -> gboolean {
            gtk_window_close(port_->window());
            return G_SOURCE_REMOVE;
        },
        nullptr);
    EXPECT_EQ(port_->run(), 0);
    EXPECT_EQ(port_->window(), nullptr);
    // Starts as true, so false at the end must have come from the call.
    bool visible = true;
    // Asked from another thread while no loop is running: the call has to return without the main
    // thread, which is waiting in join.
    std::thread([&] { visible = port_->window_visible(); }).join();
    EXPECT_FALSE(visible);
    port_->emit("tick", "1");
}

}  // namespace
}  // namespace mirelo::shell
