/*
 * Runs the launcher's update commands against an in-process studio server and compares each answer
 * with the exact JSON or sentence expected. The fixture lays down an old AppImage, points APPIMAGE
 * at it and can serve a signed update; each test adjusts that setup, calls start(), then invokes a
 * command by name. What happened is read back from the server's request log, the port's recorded
 * events and calls, and the AppImage on disk. Variables, product settings and the port are set
 * before start(), while the install guards and the release callback go on the state that exists
 * after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "desktop_fixture.h"
#include "json/reader.h"
#include "json/writer.h"
#include "outside_commands.h"
#include "self_update.h"
#include "shortcut.h"
#include "single_instance.h"
#include "studio/minisign.h"
#include "studio/site.h"
#include "temp_dir.h"

namespace mirelo::desktop {

// GoogleTest looks this printer up by argument-dependent lookup, so it stands in mirelo::desktop
// and not in the unnamed namespace below. It makes a failed comparison show the JSON text or the
// error sentence.
void PrintTo(const CommandAnswer& answer, std::ostream* out) {
    *out << (answer ? "value " + answer->text : "error \"" + answer.error() + "\"");
}

namespace {

namespace fs = std::filesystem;
using testing::DesktopTest;
using testing::valid_game;

// Signs with the development updater seed and encodes the whole signature in base64, the form the
// tests place in the feed's "signature" field.
std::string signed_by_dev_key(std::string_view bytes) {
    auto seed = studio::read_seed_file(fs::path(MIRELO_DEV_SEEDS) / "updater.seed");
    EXPECT_TRUE(seed);
    auto key = studio::MinisignKey::from_seed(*seed);
    // The signed comment names a file and version 1.3.0, the version that the installing test
    // offers. The refusal case that offers 1.2.0 reuses this comment, but it is expected to end as
    // up to date.
    return encode_base64(
        studio::minisign_signature(key, bytes, studio::launcher_update_comment(1767603600, "new.AppImage", "1.3.0")));
}

// All three execute bits must be set: mode 0755 masked with 0111 gives 0111 and passes, while 0744
// gives 0100 and fails. A file that can't be examined counts as not executable.
bool is_executable(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && (status.st_mode & 0111) == 0111;
}

// Waits up to 20 s for a file that another process writes whole.
std::optional<std::string> wait_for_file(const fs::path& file) {
    for (int tries = 0; tries < 400; ++tries) {
        // Existence is taken to mean complete, so the writer has to move a finished file to this
        // name. Writing it in place could let a half-written text be read here.
        if (fs::exists(file)) return testing::read_test_file(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // An empty result compares unequal to any expected text, so a launcher that doesn't start
    // fails the test and doesn't hang it.
    return std::nullopt;
}

// A running launcher in a folder of its own: a stand-in AppImage that
// APPIMAGE names, and the feed of its environment on the in-process studio.
class LauncherUpdateTest : public DesktopTest {
protected:
    void SetUp() override {
        // The refusal cases use this same id, g1, for the game being installed or running.
        cache_catalogue({valid_game("g1")});
        testing::write_test_file(appimage(), old_bytes);
        ::chmod(appimage().c_str(), 0755);
        // Set here so that it is in place before a test calls start(). Tests of a copy that isn't
        // an AppImage clear it again with nullopt.
        home.variables().set("APPIMAGE", appimage().string());
    }

    fs::path appimage() const { return folder / "Mirelo-Launcher.AppImage"; }

    // The feed offers `version` with `bytes` as this system's file.
    void serve_update(const std::string& version, const std::string& bytes, const std::string& signature,
                      bool is_chunked = false) {
        // The download address is on the same server as the feed, so one request log shows both
        // the feed read and the file fetch.
        json::Object entry{{"url", json::Value(server.origin() + "/launcher/files/new.AppImage")},
                           {"signature", json::Value(signature)}};
        server.serve("/launcher/latest.json",
                     studio::json_reply(200, json::to_text(json::Object{
                                                 {"version", json::Value(version)},
                                                 {"notes", json::Value("Quicker patches.")},
                                                 {"platforms", json::Object{{"linux-x86_64", std::move(entry)}}},
                                             })));
        // json_reply is used only to build a 200 reply around the raw bytes; the content type is
        // then replaced.
        studio::Reply file = studio::json_reply(200, bytes);
        file.content_type = "application/octet-stream";
        // A chunked reply carries no Content-Length, so the downloader can't know the total size
        // beforehand.
        file.chunked = is_chunked;
        server.serve("/launcher/files/new.AppImage", file);
    }

    // Both environments' prefixes are collected, so a request to the wrong feed shows up as well
    // as a missing one. File downloads under /launcher/files/ count too.
    std::vector<std::string> feed_requests() const {
        std::vector<std::string> targets;
        for (const auto& each : server.requests()) {
            if (each.target.starts_with("/launcher/") || each.target.starts_with("/staging/launcher/")) {
                targets.push_back(each.target);
            }
        }
        return targets;
    }

    std::vector<std::string> progress_payloads() const {
        std::vector<std::string> payloads;
        for (const auto& each : port->events()) {
            if (each.name == "launcher-update-progress") payloads.push_back(each.payload);
        }
        return payloads;
    }

    // Matching the prefix catches an exit with any status, which is what the refusal tests have to
    // rule out.
    bool has_exited() const {
        for (const auto& call : port->calls()) {
            if (call.starts_with("exit")) return true;
        }
        return false;
    }

    // Differs from every update body served, so reading the AppImage back tells whether it was
    // replaced.
    static constexpr std::string_view old_bytes = "#!/bin/sh\necho old launcher\n";
    mirelo::testing::TempDir folder;
};

TEST_F(LauncherUpdateTest, TheCheckReadsTheRunningEnvironmentsFeed) {
    struct Case {
        std::string name;
        EnvironmentChoice environment;
        std::string feed_path;
        std::string feed;
        int status;
        CommandAnswer answer;
    };
    // The check's answer uses only the version and notes. The request log must hold the feed
    // alone, so this url and signature serve just to make the offer complete.
    const std::string offered = R"({"version":"1.3.0","notes":"Quicker patches.","platforms":{"linux-x86_64":)"
                                R"({"url":"http://127.0.0.1:9/new.AppImage","signature":"c2ln"}}})";
    // The version comes from "name" when there is no "version". 1.10 must count as newer than the
    // running 1.2.0, because 10 is greater than 2 as a number, although a plain text comparison
    // would put "1.10" first.
    const std::string no_notes = R"({"name":"1.10","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
    // The feeds that offer nothing newer have no "platforms" at all and still answer null, so a
    // missing download entry matters only for a newer version. A keep case that follows a staging
    // one expects the /launcher/ feed again.
    std::vector<Case> cases = {
        {"an offer", EnvironmentChoice::keep, "/launcher/latest.json", offered, 200,
         JsonText{R"({"version":"1.3.0","notes":"Quicker patches."})"}},
        {"an offer without notes on staging", EnvironmentChoice::staging, "/staging/launcher/latest.json", no_notes,
         200, JsonText{R"({"version":"1.10","notes":null})"}},
        {"the running version", EnvironmentChoice::keep, "/launcher/latest.json", R"({"version":"1.2.0"})", 200,
         JsonText{"null"}},
        {"an older version on staging", EnvironmentChoice::staging, "/staging/launcher/latest.json",
         R"({"version":"1.1.9"})", 200, JsonText{"null"}},
        {"a failing feed", EnvironmentChoice::keep, "/launcher/latest.json", "{}", 503,
         std::unexpected(std::string(launcher_check_failed_text))},
        {"a feed that is not JSON", EnvironmentChoice::keep, "/launcher/latest.json", "<html>", 200,
         std::unexpected(std::string(launcher_check_failed_text))},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The server lives through the whole loop, so without this the exact request list below
        // would include earlier cases' requests.
        server.clear_log();
        server.serve(each.feed_path, studio::json_reply(each.status, each.feed));
        StartOptions options;
        options.environment = each.environment;
        start(options);
        EXPECT_EQ(call("check_launcher_update"), each.answer);
        EXPECT_EQ(feed_requests(), std::vector<std::string>{each.feed_path}) << "only that environment's feed";
    }
}

TEST_F(LauncherUpdateTest, WithoutAnAppImageANewerVersionIsToldNotOffered) {
    // With no AppImage to replace, a newer version is answered as an error sentence and not as an
    // offer the player could accept. The running version still answers null.
    home.variables().set("APPIMAGE", std::nullopt);
    // Pins the wording once, literally, because the table below builds its expected answer with
    // the same function and couldn't notice a changed text.
    EXPECT_EQ(
        launcher_updates_elsewhere_text("1.3.0"),
        "Mirelo Launcher 1.3.0 is available. This copy can't replace itself; update it the way you installed it.");
    struct Case {
        std::string name;
        std::string feed;
        CommandAnswer answer;
    };
    std::vector<Case> cases = {
        {"a newer version", R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
         std::unexpected(launcher_updates_elsewhere_text("1.3.0"))},
        {"the running version", R"({"version":"1.2.0"})", JsonText{"null"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        server.serve("/launcher/latest.json", studio::json_reply(200, each.feed));
        start();
        EXPECT_EQ(call("check_launcher_update"), each.answer);
    }
}

// The player sees a general sentence for the failed check, while the log adds the cause, HTTP 503,
// after it. The refused link has no further cause to record.
TEST_F(LauncherUpdateTest, AFailedCommandLogsWhatItsSentenceLeavesOut) {
    server.serve("/launcher/latest.json", studio::json_reply(503, "{}"));
    start();
    EXPECT_EQ(call("check_launcher_update"), CommandAnswer(std::unexpected(std::string(launcher_check_failed_text))));
    EXPECT_EQ(call("open_url", R"({"url":"http://a.example/"})"),
              CommandAnswer(std::unexpected(std::string(link_unavailable_text))));
    auto log = testing::read_test_file(data_dir() / "launcher.log");
    // The leading bracket ties the match to the end of the line's prefix, and the newline ensures
    // that nothing follows the cause.
    EXPECT_TRUE(testing::contains(log, "] check_launcher_update error: " + std::string(launcher_check_failed_text) +
                                           ": the update feed answered HTTP 503\n"))
        << log;
    EXPECT_FALSE(testing::contains(log, "open_url")) << "a refusal the player reads whole adds nothing";
}

// The demo data that studio-sim serves, read through the command.
TEST_F(LauncherUpdateTest, TheStudiosDemoFeedIsOffered) {
    auto site = studio::Site::open(MIRELO_DEMO_DATA);
    ASSERT_TRUE(site) << site.error().display();
    // A local of the test body is destroyed before the fixture's members, so the launcher's client
    // would still be connected to it unless the state is dropped first.
    studio::StudioServer sim;
    (*site)->attach(sim);
    // The studio's origin is known only once it exists, so the feed address is filled in here,
    // before start().
    updater_product.environments.production.update_feed_linux =
        sim.origin() + "/media/mirelo-launcher/linux/latest.json";
    start();
    EXPECT_EQ(
        call("check_launcher_update"),
        CommandAnswer(JsonText{R"({"version":"1.3.0","notes":"A demonstration update from the local studio."})"}));
    state.reset();  // its client's open connection would hold up the studio's end
}

// Both commands must pass on the updater's own sentence, address included, and not the general
// check-failed text.
TEST_F(LauncherUpdateTest, AFeedAddressTheUpdaterRefusesIsAnsweredAsItStands) {
    updater_product.environments.production.update_feed = "http://updates.example/latest.json";
    start();
    const CommandAnswer refused =
        std::unexpected(std::string("the update feed must be an https address: http://updates.example/latest.json"));
    EXPECT_EQ(call("check_launcher_update"), refused);
    EXPECT_EQ(call("install_launcher_update"), refused);
}

TEST_F(LauncherUpdateTest, RefusalsKeepTheLauncherRunningWithItsClaim) {
    struct Case {
        std::string name;
        std::optional<std::string> installing;
        std::optional<std::string> running;
        bool has_appimage;
        std::string feed_version;
        bool is_tampered;
        std::string answer;
        bool reaches_feed;
    };
    // The first three cases are refused before any request is sent. The last two need the feed:
    // one learns there that nothing is newer, the other downloads a file and finds the mismatch.
    std::vector<Case> cases = {
        {"an install runs", "g1", {}, true, "1.3.0", false, std::string(launcher_update_busy_text), false},
        {"a game runs", {}, "g1", true, "1.3.0", false, std::string(launcher_update_busy_text), false},
        {"no APPIMAGE", {}, {}, false, "1.3.0", false, std::string(launcher_not_an_appimage_text), false},
        {"already up to date", {}, {}, true, "1.2.0", false, std::string(launcher_up_to_date_text), true},
        {"a file that does not match its signature",
         {},
         {},
         true,
         "1.3.0",
         true,
         std::string(launcher_update_untrusted_text),
         true},
    };
    const std::string new_bytes = "#!/bin/sh\nexit 0\n";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        server.clear_log();
        // The signature covers new_bytes in every case. The tampered case serves those bytes with
        // one more line, so a genuine signature meets a different file.
        serve_update(each.feed_version, each.is_tampered ? new_bytes + "# changed\n" : new_bytes,
                     signed_by_dev_key(new_bytes));
        testing::write_test_file(appimage(), old_bytes);
        // The explicit optional gives both branches a common type; a plain string and nullopt have
        // none.
        home.variables().set("APPIMAGE", each.has_appimage ? std::optional(appimage().string()) : std::nullopt);
        // A new port for each case keeps has_exited() from seeing calls recorded for an earlier
        // one. It must be in place before start().
        port = std::make_shared<FakePort>();
        start();
        // An empty optional clears the guard, so each case sets both values and depends on no
        // other case.
        state->installing_id.set(each.installing);
        state->running->set(each.running);
        bool is_released = false;
        state->set_instance_release([&] { is_released = true; });

        EXPECT_EQ(call("install_launcher_update"), CommandAnswer(std::unexpected(each.answer)));
        EXPECT_EQ(!feed_requests().empty(), each.reaches_feed) << "the guard comes before any request";
        EXPECT_FALSE(is_released);
        EXPECT_FALSE(has_exited());
        EXPECT_EQ(testing::read_test_file(appimage()), old_bytes);
    }
}

// The new launcher tries the instance lock the moment it starts and writes
// down whether it was free.
class LauncherReplacedTest : public LauncherUpdateTest, public ::testing::WithParamInterface<bool> {};

// Checks the order of a replacement: the file is swapped, the instance claim released, the new
// launcher started, and the old one exits. It runs once with a known download size and once
// without.
TEST_P(LauncherReplacedTest, TheNewAppImageStartsAfterTheClaimIsGivenUp) {
    const bool is_chunked = GetParam();
    InstanceOptions options{folder / "run", "launcher-update-test"};
    fs::create_directories(options.folder);
    auto claimed = start_single_instance(options, SecondStart{{"gatewright"}, "/"}, [](SecondStart) {});
    ASSERT_TRUE(claimed) << claimed.error().display();
    ASSERT_TRUE(claimed->instance);

    // This has to be the very file the instance locks. With any other path the script would report
    // "free" even while the claim was held.
    const fs::path lock = options.folder / (options.name + ".lock");
    const fs::path mark = folder / "started";
    // With -n, flock fails at once on a held lock and doesn't wait, so an early start is recorded
    // as "held". The result is written under a .part name and then moved, as wait_for_file needs.
    // The long comment line at the end makes the download big enough to report progress in several
    // steps.
    std::string new_bytes = "#!/bin/sh\nif flock -n '" + lock.string() +
                            "' true; then state=free; else state=held; fi\n" + "echo $state >'" + mark.string() +
                            ".part' && mv '" + mark.string() + ".part' '" + mark.string() + "'\n# " +
                            std::string(150'000, 'p') + "\n";
    serve_update("1.3.0", new_bytes, signed_by_dev_key(new_bytes), is_chunked);
    start();

    std::vector<std::string> steps;
    // Shared ownership lets the callback hold the claim and end it when the launcher asks.
    std::shared_ptr<SingleInstance> instance = std::move(claimed->instance);
    state->set_instance_release([&, instance]() mutable {
        // If the mark already exists, the new launcher ran before the claim was given up, and the
        // different step text fails the comparison below.
        steps.push_back(fs::exists(mark) ? "release after the start" : "release");
        EXPECT_EQ(testing::read_test_file(appimage()), new_bytes) << "the file is replaced before the claim goes";
        EXPECT_FALSE(has_exited());
        instance.reset();
    });
    // Drops the test's own reference, so the copy in the callback is the last one and its reset
    // really frees the lock.
    instance.reset();

    EXPECT_EQ(call("install_launcher_update"), CommandAnswer(JsonText{"null"}));
    // One entry also proves that the release callback ran exactly once.
    EXPECT_EQ(steps, std::vector<std::string>{"release"});
    EXPECT_EQ(wait_for_file(mark), "free\n") << "the new launcher could take the instance";
    EXPECT_TRUE(port->wait_for_call("exit 0"));
    EXPECT_EQ(testing::read_test_file(appimage()), new_bytes);
    EXPECT_TRUE(is_executable(appimage()));

    auto payloads = progress_payloads();
    ASSERT_FALSE(payloads.empty());
    // Starting from 0 with a strict comparison means that the first event must report at least one
    // byte and that no event may repeat or go back.
    std::uint64_t last_done = 0;
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload);
        auto value = json::read_document<json::Value>(payload);
        ASSERT_TRUE(value);
        ASSERT_TRUE(value->as_object());
        const json::Value* done = value->find("doneBytes");
        const json::Value* total = value->find("totalBytes");
        ASSERT_TRUE(done && total);
        ASSERT_TRUE(done->as_number());
        auto done_bytes = done->as_number()->as_u64();
        ASSERT_TRUE(done_bytes);
        EXPECT_GT(*done_bytes, last_done);
        last_done = *done_bytes;
        if (is_chunked) {
            EXPECT_TRUE(total->is_null());
        } else {
            ASSERT_TRUE(total->as_number());
            EXPECT_EQ(total->as_number()->as_u64(), new_bytes.size());
        }
    }
    // The last event must reach the full size, so a display fed by these events ends at 100
    // percent.
    EXPECT_EQ(last_done, new_bytes.size());
    if (is_chunked) {
        EXPECT_GT(payloads.size(), 1u);
    }
}

// Bool() runs false and then true, and true means a chunked reply. The generated names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Downloads, LauncherReplacedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithoutContentLength" : "WithContentLength";
                         });

}  // namespace
}  // namespace mirelo::desktop
