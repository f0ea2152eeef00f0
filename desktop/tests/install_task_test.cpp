/*
 * Publishes a small build, serves it from a test server and installs it through start_install,
 * following the install from its first progress event to its end. The command answers at once, and
 * the outcome arrives as a closing install-done or install-error event, which the fixture's
 * install() waits for. Tests steer the run through the shared state, the port's window flags and a
 * callback on emitted events, which lets a cancel land in a chosen phase. Tray, tooltip,
 * notification, log and settings are checked once the run is over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/describe_error.h"
#include "desktop_fixture.h"
#include "install/progress.h"
#include "install_task.h"
#include "json/record.h"
#include "studio/publisher.h"
#include "studio/storage.h"
#include "studio/testdata.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::read_test_file;

// The distinct numbers 1 to 6 would expose swapped fields. The JSON order isn't the struct's: the
// sixth value, bytes_per_second, is written before the fifth, downloaded_bytes.
TEST(InstallProgressEvent, CarriesTheRecordsNineKeysInOrder) {
    InstallProgress progress{InstallPhase::downloading, "7", {1, 2, 3, 4, 5, 6}, "Downloading"};
    EXPECT_EQ(install_progress_json("alpha", progress),
              R"({"game":"alpha","progress":{"phase":"downloading","build":"7","done_bytes":1,"total_bytes":2,)"
              R"("files_done":3,"files_total":4,"bytes_per_second":6,"downloaded_bytes":5,"message":"Downloading"}})");
    // A missing message is still written, as null, so the key is present either way.
    progress.message.reset();
    EXPECT_TRUE(install_progress_json("alpha", progress).ends_with(R"("message":null}})"));
}

// One published build of "alpha" behind the studio's channel and storage,
// the game in the cached catalogue.
class InstallTaskTest : public testing::DesktopTest {
protected:
    // The order matters: storage is attached to the server, the build is published into it, its
    // channel is served, and only then are the catalogue cached and the launcher started.
    void SetUp() override {
        storage.attach(server, "/storage/alpha");
        auto source = sources.path() / "1";
        // One larger binary file and one short text file, which is why a first install reports
        // changedFiles as 2.
        studio::write_tree(
            source, {{"bin/game.exe", studio::xorshift_bytes(2, 200'000)}, {"readme.txt", "Welcome to Alpha.\n"}});
        studio::PublishRequest request{
            .source = source,
            .storage = storage_folder.path(),
            .storage_url = storage.url(server),
            .format_prefix = "alpha",
            .build = "1",
            .commit = "c1",
            .flavour = "release",
            .created = 1,
            .channel = "release",
            .notes = "First notes",
            .min_launcher = std::nullopt,
            .earlier = {},
            .chunk_level = 3,
            .patch_level = 3,
        };
        auto published = studio::publish_build(request, key);
        ASSERT_TRUE(published) << published.error().display();
        Channel channel = published->channel;
        // publish_build() leaves the download token to the server side, so it is filled in here
        // and has to equal the one given to the storage member.
        channel.dl_token = "dl";
        channel.dl_token_expires = 4'000'000'000;
        server.serve_channel("alpha", "release", json::write_document(channel, json::Style::compact));

        // Uses the key that published the build, so the catalogue entry and the build belong
        // together.
        Game game = studio::catalogue_game(testing::valid_game("alpha"), "alpha", key);
        // This display name becomes the folder name below the library and appears in messages,
        // while commands go on using the id "alpha".
        game.name = "Alpha";
        cache_catalogue({game, testing::valid_game("beta")});
        start();
    }

    // Starts the install and waits for its last event.
    std::string install(bool verify = false) {
        // Events from an earlier install stay on the port, so counting starts behind them and a
        // test can install more than once.
        const auto before = port->events().size();
        EXPECT_EQ(value_of("start_install",
                           verify ? R"({"game":"alpha","verify":true})" : R"({"game":"alpha","verify":false})"),
                  "null");
        // Walks the events one at a time, waiting until the one at index seen exists, and returns
        // at the first closing event as its name and payload joined by a space. If no further
        // event comes, the wait gives up and the text returned matches none of the expectations.
        for (std::size_t seen = before;; ++seen) {
            if (!port->wait_for_events_total(seen + 1)) return "never ended";
            const auto last = port->events().at(seen);
            if (last.name == "install-done" || last.name == "install-error") return last.name + " " + last.payload;
        }
    }

    fs::path folder() const { return data_dir() / product().folders.library / "Alpha"; }

    // Has to be declared before storage, which is built from its path; members are initialized in
    // order of declaration.
    mirelo::testing::TempDir storage_folder;
    mirelo::testing::TempDir sources;
    studio::DownloadStorage storage{storage_folder.path(), "dl"};
    studio::SigningKey key = studio::SigningKey::from_seed(studio::test_release_seed());
};

// Follows a whole first install: events, files, freed slots, window calls, log and view.
TEST_F(InstallTaskTest, InstallReportsProgressThenDoneAndFreesTheSlots) {
    // A notification is sent only when the window isn't in front, so this is what makes the fifth
    // port call appear.
    port->focused = false;
    auto ended = install();
    // The duration differs from run to run, so it is replaced with a fixed letter before matching.
    // The downloaded size is matched as digits only, since it isn't known in advance.
    ended = std::regex_replace(ended, std::regex(R"("seconds":[0-9.e+-]+)"), R"("seconds":S)");
    EXPECT_TRUE(
        std::regex_match(ended, std::regex(R"(install-done \{"game":"alpha","build":"1","changedFiles":2,)"
                                           R"("downloadedBytes":\d+,"reusedBytes":0,"seconds":S,"repair":false\})")))
        << ended;
    const auto events = port->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().name, "install-progress");
    EXPECT_TRUE(events.front().payload.starts_with(R"({"game":"alpha","progress":{"phase":"checking")"))
        << events.front().payload;
    EXPECT_EQ(read_test_file(folder() / "readme.txt"), "Welcome to Alpha.\n");
    // Both slots must be empty once the closing event is out, otherwise the next install would be
    // refused.
    EXPECT_EQ(state->installing_id.get(), std::nullopt);
    EXPECT_EQ(state->installing_name.get(), std::nullopt);

    const auto& launcher = product().launcher_name;
    // The notification follows the done event.
    ASSERT_TRUE(port->wait_for_call("notify Alpha is ready: Open the launcher to play."));
    auto calls = port->calls();
    // Two calls when the install begins, two when it ends, and the notification last.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(calls.begin(), calls.begin() + 2),
        (std::vector<std::string>{"tray-item Pause Alpha on", "tooltip " + launcher + " \u2014 Installing Alpha"}));
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
              (std::vector<std::string>{"tray-item No download running off", "tooltip " + launcher,
                                        "notify Alpha is ready: Open the launcher to play."}));

    auto log = read_test_file(data_dir() / "launcher.log");
    EXPECT_TRUE(contains(log, "] start_install alpha verify=false\n")) << log;
    EXPECT_TRUE(contains(log, "] install_done alpha build=1\n")) << log;
    auto view = value_of("get_view");
    EXPECT_TRUE(contains(view, R"("installedBuild":"1","installed":true,)")) << view;
    EXPECT_TRUE(contains(view, R"("installedNotes":"First notes")")) << view;
}

// Verifying an intact install still runs to the end, but is reported as a repair and has its own
// wording in the notification.
TEST_F(InstallTaskTest, VerifyIsARepairAndNotifiesOnlyWhenTheWindowIsNotInFront) {
    EXPECT_TRUE(install().starts_with("install-done "));
    // Four calls are the tray item and the tooltip, once at the start and once at the end.
    EXPECT_TRUE(port->calls().size() == 4u) << "the window was in front: no notification";
    port->visible = false;
    EXPECT_TRUE(contains(install(true), R"("repair":true})"));
    // The notification follows the done event.
    ASSERT_TRUE(port->wait_for_call("notify Alpha checked out: Open the launcher to play."));
    EXPECT_EQ(port->calls().back(), "notify Alpha checked out: Open the launcher to play.");
}

// Sets each blocking mark by hand and checks the sentence it leads to. The wording depends on
// whether the same game or another one is installing.
TEST_F(InstallTaskTest, StartIsRefusedWhileTheGameRunsOrAnyInstallRuns) {
    state->running->set("alpha");
    EXPECT_EQ(error_of("start_install", R"({"game":"alpha","verify":false})"), "Close Alpha before updating it.");
    // Another game stays marked as running from here to the end of the test, so the final install
    // also shows that this doesn't block.
    state->running->set("beta");
    state->installing_id.set("alpha");
    EXPECT_EQ(error_of("start_install", R"({"game":"alpha","verify":false})"), "An install is already running.");
    state->installing_id.set("beta");
    EXPECT_EQ(error_of("start_install", R"({"game":"alpha","verify":false})"),
              "Another game is installing. Wait for it to finish, or stop it first.");
    state->installing_id.set(std::nullopt);
    ASSERT_TRUE(state->start_moving("alpha"));
    EXPECT_EQ(error_of("start_install", R"({"game":"alpha","verify":false})"), "Wait for the move to finish.");
    state->stop_moving("alpha");
    // A refused start leaves no trace for the page or the tray, not even a first progress event.
    EXPECT_TRUE(port->events().empty());
    EXPECT_TRUE(port->calls().empty());
    EXPECT_TRUE(install().starts_with("install-done ")) << "another game running is no reason to refuse";
}

// Failures and cancels share one event and differ in the cancelled flag, which lets the page tell
// a stop from a fault.
TEST_F(InstallTaskTest, FailuresAndCancelsEndInAnErrorEvent) {
    // Applies to the first install only; the second gets the served channel again and reaches the
    // download.
    server.script("/v1/launcher/games/alpha/channels/release", studio::error_reply(500, "server", "down"));
    EXPECT_EQ(install(), R"(install-error {"game":"alpha","message":"Something went wrong on our side. )"
                         R"(Please try again in a minute.","cancelled":false})");
    EXPECT_EQ(state->installing_id.get(), std::nullopt);

    // Runs while the event is being emitted, so the cancel is set during the download and not at
    // some random moment.
    port->on_emit = [this](std::string_view event, const std::string& payload) {
        if (event == "install-progress" && contains(payload, R"("phase":"downloading")")) {
            state->install_control->cancel = true;
        }
    };
    EXPECT_EQ(install(), R"(install-error {"game":"alpha","message":")" + describe_error(CoreError(Cancelled{})) +
                             R"(","cancelled":true})");
    auto log = read_test_file(data_dir() / "launcher.log");
    EXPECT_TRUE(contains(log, "] install_error alpha cancelled=true: ")) << log;
    EXPECT_FALSE(read_settings().games.contains("alpha")) << "nothing recorded";
    // The idle tooltip being the last call shows that the tray was reset and that nothing
    // followed.
    EXPECT_EQ(port->calls().back(), "tooltip " + product().launcher_name) << "no notification after a failure";
}

// A Stop that comes before the swap begins, however late, ends the install
// as stopped, and the page sees no progress after it.
TEST_F(InstallTaskTest, StopBeforeTheSwapEndsTheInstallAsStopped) {
    // The phases run from the first download to the last step before the swap, so a stop is tried
    // early, midway and late.
    for (const char* phase : {"downloading", "assembling", "finishing"}) {
        SCOPED_TRACE(phase);
        const std::string phase_key = std::string(R"("phase":")") + phase + "\"";
        std::atomic<bool> is_stopped{false};
        port->on_emit = [&](std::string_view event, const std::string& payload) {
            if (event == "install-progress" && contains(payload, phase_key)) {
                // exchange() returns the earlier value: false at the first event of the phase,
                // which sets the cancel, and true at a second one, which would mean that progress
                // was still reported after the stop.
                EXPECT_FALSE(is_stopped.exchange(true)) << "progress after the Stop: " << payload;
                state->install_control->cancel = true;
            }
        };
        EXPECT_EQ(install(), R"(install-error {"game":"alpha","message":")" + describe_error(CoreError(Cancelled{})) +
                                 R"(","cancelled":true})");
        // Makes sure the phase was really reached; otherwise the checks on what is absent would
        // prove little.
        EXPECT_TRUE(is_stopped);
        // The new files are still kept aside at this point, so the game folder must not show any
        // of the build.
        EXPECT_FALSE(fs::exists(folder() / "readme.txt")) << "nothing swapped in";
        EXPECT_FALSE(read_settings().games.contains("alpha")) << "nothing recorded";
    }
}

}  // namespace
}  // namespace mirelo::desktop
