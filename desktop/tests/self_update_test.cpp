/*
 * Drives the launcher's self-update from end to end: an in-process HTTP studio serves a feed and a
 * signed file, and the updater reads the feed, downloads, checks the minisign signature, replaces
 * the AppImage and starts it. The bench holds the product, the client and the folders for one run;
 * a test puts replies on the studio, then installs, then looks at the file on disk, the request
 * log and the mark the new launcher leaves. The later tests take the steps singly: reading a feed,
 * checking the signed version, wording a failure and verifying a signature.
 */
#include "self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "json/writer.h"
#include "player_errors.h"
#include "private_home.h"
#include "product/product.h"
#include "studio/minisign.h"
#include "studio/server.h"
#include "studio/site.h"
#include "temp_dir.h"

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;

Product local_product() {
    auto product = read_product(testing::read_test_file(MIRELO_PRODUCT_LOCAL_JSON));
    EXPECT_TRUE(product) << product.error().text();
    return *product;
}

// The seed gives the same key on each call, so one test can sign several times. It has to be the
// seed behind the key the local product trusts; the case of another key shows the refusal
// otherwise.
studio::MinisignKey dev_updater_key() {
    auto seed = studio::read_seed_file(fs::path(MIRELO_DEV_SEEDS) / "updater.seed");
    EXPECT_TRUE(seed);
    return studio::MinisignKey::from_seed(*seed);
}

// Signed as the studio signs an update: its trusted comment names the version.
std::string signature_of(const studio::MinisignKey& key, std::string_view bytes, std::string_view version = "1.3.0") {
    return encode_base64(
        studio::minisign_signature(key, bytes, studio::launcher_update_comment(1767603600, "new.AppImage", version)));
}

// A platform's address is the url argument with its path appended, so the studio's origin and
// /files/new.AppImage make a full address. The entries share one signature, since a test downloads
// one file at most.
std::string feed_json(std::string_view version, const std::vector<std::pair<std::string, std::string>>& platforms,
                      std::string_view url, std::string_view signature) {
    json::Object entries;
    for (const auto& [name, file] : platforms) {
        entries[name] = json::Object{{"url", json::Value(std::string(url) + file)},
                                     {"signature", json::Value(std::string(signature))}};
    }
    return json::to_text(json::Object{{"version", json::Value(std::string(version))},
                                      {"notes", json::Value("Faster downloads.")},
                                      {"platforms", json::Value(std::move(entries))}});
}

bool is_executable(const fs::path& file) {
    // The mask 0111 asks for the execute bits of owner, group and others together: mode 0755
    // passes, 0744 fails. A file that stat cannot find counts as not executable.
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && (status.st_mode & 0111) == 0111;
}

// The iterator's order is unspecified, so the result suits comparisons with a folder of one file.
// The install tests use it to see that no partial download stays beside the AppImage.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// A stand-in AppImage in a folder of its own, the local product with its
// feed on an in-process studio, and the new launcher: a shell script that
// leaves a mark when it starts.
struct UpdateBench {
    UpdateBench() {
        testing::write_test_file(appimage(), old_bytes);
        ::chmod(appimage().c_str(), 0755);
        new_bytes = "#!/bin/sh\ntouch '" + (marks / "started").string() + "'\n";
        product = local_product();
        // Without feeds of Linux's own the shared feed is read; the tests
        // that want one set it.
        product.environments.production.update_feed_linux.reset();
        product.environments.staging.update_feed_linux.reset();
        product.environments.production.update_feed = studio.origin() + "/feed.json";
        http = *HttpClient::build("test", HttpLimits{});
    }

    fs::path appimage() const { return folder / "Mirelo-Launcher.AppImage"; }

    // Puts the feed and the file it names on the studio. A later serve for the same path takes the
    // reply's place, which tests use to make the download chunked, cut off or missing. The
    // signature is passed in and not made here, so that a test can pair bytes with a signature
    // that does not fit them.
    void serve_update(std::string version, std::string bytes, std::string signature,
                      std::vector<std::pair<std::string, std::string>> platforms = {
                          {"linux-x86_64", "/files/new.AppImage"}, {"windows-x86_64", "/files/setup.exe"}}) {
        studio.serve("/feed.json", studio::json_reply(200, feed_json(version, platforms, studio.origin(), signature)));
        studio::Reply file = studio::json_reply(200, std::move(bytes));
        file.content_type = "application/octet-stream";
        studio.serve("/files/new.AppImage", file);
    }

    // The started launcher, or the player's sentence.
    std::expected<platform::ChildProcess, std::string> install(LauncherInstall request) {
        // A path the caller gave wins over the bench's file. With is_without_appimage set the
        // field stays empty, as for a launcher that was not started from an AppImage.
        if (!request.appimage && !is_without_appimage) request.appimage = appimage().string();
        request.on_progress = [this](const LauncherUpdateProgress& each) { progress.push_back(each); };
        // The updater is handed over as a function that builds it, so a failure to build comes
        // back through the same result as a failed download. The refused http feed reaches its
        // test that way.
        auto child = install_launcher_update(
            request, [this] { return build_self_updater(product, Environment::production, http); });
        if (!child) return std::unexpected(error_text(child.error()));
        return std::move(*child);
    }

    static constexpr std::string_view old_bytes = "#!/bin/sh\necho old launcher\n";
    testing::TempDir folder;
    // Kept apart from folder, because the tests demand that folder hold the AppImage and nothing
    // else after an install.
    testing::TempDir marks;
    std::string new_bytes;
    Product product;
    // Before the client, so that the client and its open connections go first.
    studio::StudioServer studio;
    std::shared_ptr<HttpClient> http;
    std::vector<LauncherUpdateProgress> progress;
    bool is_without_appimage = false;
};

// Gives gtest a fresh bench per test. UpdateBench does not derive from gtest's class, so the
// refusal test can build one for each of its cases.
class SelfUpdateTest : public ::testing::Test, public UpdateBench {};

TEST_F(SelfUpdateTest, ASignedUpdateReplacesTheAppImageAndStartsIt) {
    serve_update("1.3.0", new_bytes, signature_of(dev_updater_key(), new_bytes));
    bool was_released = false;
    LauncherInstall request;
    request.before_start = [&] {
        was_released = true;
        EXPECT_EQ(testing::read_test_file(appimage()), new_bytes) << "the file is replaced before the lock goes";
    };
    auto child = install(request);
    ASSERT_TRUE(child) << child.error();
    // The mark is written by the new process, so it is looked for once that process has ended; a
    // check before wait would race with the script.
    auto exit = child->wait();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    EXPECT_TRUE(was_released);
    EXPECT_TRUE(fs::exists(marks / "started"));
    EXPECT_EQ(testing::read_test_file(appimage()), new_bytes);
    EXPECT_TRUE(is_executable(appimage()));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Mirelo-Launcher.AppImage"});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done_bytes, new_bytes.size());
    EXPECT_EQ(progress.back().total_bytes, new_bytes.size());
}

TEST_F(SelfUpdateTest, WithoutContentLengthTheTotalIsNullWhileTheDoneBytesGrow) {
    // The filler is a shell comment, so the script still runs. With the "# " and the line break it
    // adds 200,003 bytes, enough for the download to report progress more than once.
    std::string bytes = new_bytes + "# " + std::string(200'000, 'p') + "\n";
    serve_update("1.3.0", bytes, signature_of(dev_updater_key(), bytes));
    studio::Reply chunked = studio::json_reply(200, bytes);
    chunked.chunked = true;
    // Takes the place of the reply serve_update has just set, so it has to come second; the feed
    // and its signature stay.
    studio.serve("/files/new.AppImage", chunked);
    auto child = install({});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->wait());
    ASSERT_GT(progress.size(), 1u);
    for (std::size_t at = 0; at < progress.size(); ++at) {
        EXPECT_EQ(progress[at].total_bytes, std::nullopt);
        if (at > 0) {
            EXPECT_GT(progress[at].done_bytes, progress[at - 1].done_bytes);
        }
    }
    EXPECT_EQ(progress.back().done_bytes, bytes.size());
    EXPECT_EQ(launcher_update_progress_text(progress.back()),
              "{\"doneBytes\":" + std::to_string(bytes.size()) + ",\"totalBytes\":null}");
    EXPECT_EQ(testing::read_test_file(appimage()), bytes);
}

// Runs each refusal on its own bench and then demands the same things: the player's sentence, the
// number of requests, the old bytes with nothing beside them, and no start. The count tells how
// far the install came: 0 means it stopped before asking for the feed, 1 after the feed, 2 after
// asking for the file.
TEST(SelfUpdate, RefusalsLeaveTheAppImageAsItWas) {
    struct Case {
        std::string name;
        std::function<void(UpdateBench&)> arrange;
        bool is_busy;
        std::optional<std::string> appimage;
        std::string answer;  // the exact text, or the start of it when it ends in "…"
        std::size_t requests;
    };
    // The inner function keeps its own copy of the key, because the reference may be to a
    // temporary that is gone when the case runs. It signs at that later moment, as new_bytes
    // differs from bench to bench.
    auto signed_by = [](const studio::MinisignKey& key) {
        return
            [key](UpdateBench& test) { test.serve_update("1.3.0", test.new_bytes, signature_of(key, test.new_bytes)); };
    };
    auto other_key = studio::MinisignKey::from_seed(studio::test_release_seed());
    std::vector<Case> cases = {
        {"an install or a game runs",
         signed_by(dev_updater_key()),
         true,
         {},
         std::string(launcher_update_busy_text),
         0},
        {"no APPIMAGE",
         [](UpdateBench& test) { test.is_without_appimage = true; },
         false,
         {},
         std::string(launcher_not_an_appimage_text),
         0},
        {"APPIMAGE names no file", signed_by(dev_updater_key()), false, "/nonexistent/Mirelo.AppImage",
         std::string(launcher_not_an_appimage_text), 0},
        {"a tampered file",
         [](UpdateBench& test) {
             test.serve_update("1.3.0", test.new_bytes + "# one changed line\n",
                               signature_of(dev_updater_key(), test.new_bytes));
         },
         false,
         {},
         std::string(launcher_update_untrusted_text),
         2},
        {"another key", signed_by(other_key), false, {}, std::string(launcher_update_untrusted_text), 2},
        // The feed is unsigned; the version the signature names decides.
        {"an older signed launcher offered under a newer number",
         [](UpdateBench& test) {
             // Bytes and signature belong together here, and 9.9.9 is newer than the running
             // launcher. The signed 1.1.0 alone causes the refusal, which keeps an old launcher
             // from being passed off as an update.
             test.serve_update("9.9.9", test.new_bytes, signature_of(dev_updater_key(), test.new_bytes, "1.1.0"));
         },
         false,
         {},
         std::string(launcher_update_untrusted_text),
         2},
        {"a signature for another version than the offered one",
         [](UpdateBench& test) {
             test.serve_update("1.4.0", test.new_bytes, signature_of(dev_updater_key(), test.new_bytes, "1.3.0"));
         },
         false,
         {},
         std::string(launcher_update_untrusted_text),
         2},
        {"a signature that names no version",
         [](UpdateBench& test) {
             // Built by hand because signature_of puts a version in the comment. The signature
             // fits the bytes and this comment, so the absent field is the reason for the refusal.
             test.serve_update(
                 "1.3.0", test.new_bytes,
                 encode_base64(studio::minisign_signature(dev_updater_key(), test.new_bytes,
                                                          "timestamp:1767603600\tfile:new.AppImage\thashed")));
         },
         false,
         {},
         std::string(launcher_update_untrusted_text),
         2},
        {"an http feed to another computer",
         [](UpdateBench& test) {
             test.product.environments.production.update_feed = "http://updates.example/latest.json";
         },
         false,
         {},
         "the update feed must be an https address: http://updates.example/latest.json",
         0},
        {"a feed without this system's entry",
         [](UpdateBench& test) {
             // The Windows entry points at a good, rightly signed file, so its name alone rules it
             // out. The answer is the unreachable-feed text and not the up-to-date one.
             test.serve_update("1.3.0", test.new_bytes, signature_of(dev_updater_key(), test.new_bytes),
                               {{"windows-x86_64", "/files/new.AppImage"}});
         },
         false,
         {},
         std::string(launcher_feed_unreachable_text),
         1},
        {"no newer version",
         [](UpdateBench& test) { test.serve_update("1.2.0", "", ""); },
         false,
         {},
         std::string(launcher_up_to_date_text),
         1},
        {"the feed fails",
         [](UpdateBench& test) { test.studio.serve("/feed.json", studio::error_reply(500, "server", "down")); },
         false,
         {},
         std::string(launcher_feed_unreachable_text),
         1},
        {"a cut-off download",
         [](UpdateBench& test) {
             // Signed over the full bytes, so the lost connection is what fails, and the answer
             // must not be the untrusted text.
             std::string bytes = test.new_bytes + std::string(100'000, '#');
             test.serve_update("1.3.0", bytes, signature_of(dev_updater_key(), bytes));
             studio::Reply cut = studio::json_reply(200, bytes);
             cut.drop = true;
             test.studio.serve("/files/new.AppImage", cut);
         },
         false,
         {},
         std::string(launcher_update_failed_prefix) + "…",
         2},
        {"the file is missing",
         [](UpdateBench& test) {
             test.serve_update("1.3.0", test.new_bytes, signature_of(dev_updater_key(), test.new_bytes));
             test.studio.serve("/files/new.AppImage", studio::error_reply(404, "not_found", "gone"));
         },
         false,
         {},
         std::string(launcher_update_failed_prefix) + "HTTP 404 from …",
         2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Built inside the loop, so that files, replies, the request log and product changes of
        // one case cannot reach the next.
        UpdateBench test;
        each.arrange(test);
        LauncherInstall request;
        request.is_busy = each.is_busy;
        request.appimage = each.appimage;
        auto child = test.install(request);
        ASSERT_FALSE(child);
        if (each.answer.ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so its length is taken from the string
            // itself and not counted as one.
            std::string start = each.answer.substr(0, each.answer.size() - std::string_view("…").size());
            EXPECT_TRUE(child.error().starts_with(start)) << child.error();
            EXPECT_GT(child.error().size(), start.size()) << "the cause follows";
        } else {
            EXPECT_EQ(child.error(), each.answer);
        }
        EXPECT_EQ(test.studio.requests().size(), each.requests);
        EXPECT_EQ(testing::read_test_file(test.appimage()), UpdateBench::old_bytes);
        EXPECT_EQ(names_in(test.folder.path()), std::vector<std::string>{"Mirelo-Launcher.AppImage"});
        EXPECT_FALSE(fs::exists(test.marks / "started"));
    }
}

// One updater meets three feeds in turn, which shows that a check reads the feed again and does
// not keep its first answer. The outcomes stay distinct: an offer, the text null for nothing
// newer, and an error when a newer version has no download for this system.
TEST_F(SelfUpdateTest, TheCheckAnswersTheOfferNullOrItsFailureText) {
    serve_update("1.3.0", new_bytes, signature_of(dev_updater_key(), new_bytes));
    auto updater = build_self_updater(product, Environment::production, http);
    ASSERT_TRUE(updater) << updater.error().display();
    auto offer = check_launcher_update(*updater);
    ASSERT_TRUE(offer) << offer.error().display();
    EXPECT_EQ(launcher_update_offer_text(*offer), R"({"version":"1.3.0","notes":"Faster downloads."})");

    serve_update("1.2", "", "");
    offer = check_launcher_update(*updater);
    ASSERT_TRUE(offer);
    EXPECT_EQ(launcher_update_offer_text(*offer), "null");

    serve_update("1.4.0", "", "", {{"windows-x86_64", "/files/setup.exe"}});
    offer = check_launcher_update(*updater);
    ASSERT_FALSE(offer);
    EXPECT_EQ(error_text(offer.error()), launcher_check_failed_text);
}

TEST_F(SelfUpdateTest, TheStagingEnvironmentReadsTheStagingFeed) {
    product.environments.staging.update_feed = studio.origin() + "/staging/feed.json";
    // The feed has neither version nor platforms, yet the check succeeds with an empty offer. The
    // target in the request log is what shows that the staging feed was read.
    studio.serve("/staging/feed.json", studio::json_reply(200, R"({"name":"1.2.0"})"));
    auto updater = build_self_updater(product, Environment::staging, http);
    ASSERT_TRUE(updater);
    auto offer = check_launcher_update(*updater);
    ASSERT_TRUE(offer);
    EXPECT_FALSE(*offer);
    ASSERT_EQ(studio.requests().size(), 1u);
    EXPECT_EQ(studio.requests()[0].target, "/staging/feed.json");
}

// The shapes a feed may take, and which feed the product reads: its Linux
// feed when it has one, else the shared one, whose top-level download is
// another system's installer.
TEST_F(SelfUpdateTest, TheFeedsShapesGiveThisSystemsDownload) {
    struct Case {
        std::string name;
        bool has_linux_feed;
        std::string feed;
        std::optional<std::string> url;  // none: the feed offers nothing for this system
    };
    auto entry = [](std::string_view url) { return fmt::format(R"({{"url":"{}","signature":"c2ln"}})", url); };
    // Together the cases fix an order: the AppImage entry, then the bare system name, then, in the
    // Linux feed alone, the top level. An entry without a signature is skipped and the search goes
    // on, so the bare name wins over an unsigned AppImage entry. Another installer kind, such as
    // deb, does not count.
    std::vector<Case> cases = {
        {"the bare system name", false,
         fmt::format(R"({{"version":"1.3.0","platforms":{{"linux-x86_64":{}}}}})", entry("/a")), "/a"},
        {"the AppImage kind", false,
         fmt::format(R"({{"version":"1.3.0","platforms":{{"linux-x86_64-appimage":{}}}}})", entry("/a")), "/a"},
        {"the AppImage kind before the bare name", false,
         fmt::format(R"({{"version":"1.3.0","platforms":{{"linux-x86_64":{},"linux-x86_64-appimage":{}}}}})",
                     entry("/bare"), entry("/appimage")),
         "/appimage"},
        {"an entry without a signature is passed over", false,
         fmt::format(
             R"({{"version":"1.3.0","platforms":{{"linux-x86_64-appimage":{{"url":"/x"}},"linux-x86_64":{}}}}})",
             entry("/bare")),
         "/bare"},
        {"another installer kind only", false,
         fmt::format(R"({{"version":"1.3.0","platforms":{{"linux-x86_64-deb":{}}}}})", entry("/a")), std::nullopt},
        {"another system only", true,
         fmt::format(R"({{"version":"1.3.0","platforms":{{"windows-x86_64":{}}}}})", entry("/a")), std::nullopt},
        {"the top level of the Linux feed", true, R"({"version":"1.3.0","url":"/top","signature":"c2ln"})", "/top"},
        {"the Linux feed's entry before its top level", true,
         fmt::format(R"({{"version":"1.3.0","url":"/top","signature":"c2ln","platforms":{{"linux-x86_64":{}}}}})",
                     entry("/entry")),
         "/entry"},
        {"the top level of the shared feed", false, R"({"version":"1.3.0","url":"/top","signature":"c2ln"})",
         std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one studio, so its log is emptied to let the count below mean this
        // case's request.
        studio.clear_log();
        std::string path = each.has_linux_feed ? "/linux/feed.json" : "/feed.json";
        if (each.has_linux_feed) product.environments.production.update_feed_linux = studio.origin() + path;
        studio.serve(path, studio::json_reply(200, each.feed));
        auto updater = build_self_updater(product, Environment::production, http);
        ASSERT_TRUE(updater) << updater.error().display();
        auto update = read_launcher_feed(*updater);
        if (each.url) {
            ASSERT_TRUE(update) << update.error().display();
            ASSERT_TRUE(*update);
            EXPECT_EQ((*update)->url, *each.url);
            EXPECT_EQ((*update)->signature, "c2ln");
        } else {
            // No usable download is an error, not an empty offer; an empty offer would mean that
            // the launcher is up to date.
            EXPECT_FALSE(update);
        }
        ASSERT_EQ(studio.requests().size(), 1u);
        EXPECT_EQ(studio.requests()[0].target, path);
        product.environments.production.update_feed_linux.reset();
    }
}

// Acceptance takes three things: the comment names one version, its text equals the offered one,
// and it is newer than the running 1.2.0. Fields end at tabs or spaces, and a repeated field must
// agree with the first. The comparison is of text, so version:1.3 does not satisfy an offer of
// 1.3.0.
TEST(SignedVersion, TheTrustedCommentMustNameTheOfferedNewerVersion) {
    struct Case {
        std::string name;
        std::string comment;
        std::string offered;
        bool is_accepted;
    };
    std::vector<Case> cases = {
        {"named among minisign's fields", "timestamp:1\tfile:a.AppImage\tversion:1.3.0\thashed", "1.3.0", true},
        {"separated by spaces", "version:1.3.0 built by the studio", "1.3.0", true},
        {"named twice alike", "version:1.3.0\tversion:1.3.0", "1.3.0", true},
        {"no version", "timestamp:1\tfile:a.AppImage\thashed", "1.3.0", false},
        {"an empty version", "version:\thashed", "1.3.0", false},
        {"two different versions", "version:1.3.0\tversion:1.1.0", "1.3.0", false},
        {"another version than the offered one", "version:1.4.0", "1.3.0", false},
        {"the same number written otherwise", "version:1.3", "1.3.0", false},
        {"the running version", "version:1.2.0", "1.2.0", false},
        {"an older version", "version:1.1.0", "1.1.0", false},
        {"a field that only ends in version:", "subversion:1.3.0", "1.3.0", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto checked = check_signed_version(each.comment, each.offered, "1.2.0");
        EXPECT_EQ(checked.has_value(), each.is_accepted);
        if (!checked) {
            EXPECT_EQ(launcher_update_failure_text(checked.error().display()), launcher_update_untrusted_text);
        }
    }
}

// The demo data that studio-sim serves, signed with the development updater
// key that the local product trusts.
TEST_F(SelfUpdateTest, StudioSimsDemoUpdateChecksOutWithTheLocalProductsKey) {
    auto site = studio::Site::open(MIRELO_DEMO_DATA);
    ASSERT_TRUE(site) << site.error().display();
    studio::StudioServer server;
    (*site)->attach(server);
    // Undoes the bench's feed settings, after which the Linux feed is pointed at this test's
    // server. A Linux feed goes before the shared one, so the shared address in the product file
    // is not asked.
    product = local_product();
    product.environments.production.update_feed_linux = server.origin() + "/media/mirelo-launcher/linux/latest.json";
    std::string demo_bytes =
        testing::read_test_file(fs::path(MIRELO_DEMO_DATA) / "media" / "Mirelo-Launcher-1.3.0.AppImage");
    auto child = install({});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->wait());
    EXPECT_EQ(testing::read_test_file(appimage()), demo_bytes);
    // The server is a local of this test and is destroyed before the bench's members. Dropping the
    // client here lets its connections go first, the order the bench also keeps for its own
    // studio.
    http.reset();
}

// The word signature is looked for in the whole text, whatever its case, and not just in the first
// line that is shown; a signature failure on the second line would otherwise read as an ordinary
// one.
TEST(LauncherUpdateFailureText, SignatureWordsFirstLinesAndLength) {
    struct Case {
        std::string name;
        std::string failure;
        std::string answer;
    };
    std::string prefix(launcher_update_failed_prefix);
    // In the last case 179 letters and two accented ones make 181 characters in 183 bytes. The cut
    // keeps 180 characters, which is 181 bytes, so the first accented letter stays whole and the
    // second goes.
    std::vector<Case> cases = {
        {"signature in any case", "Bad SIGNATURE here", std::string(launcher_update_untrusted_text)},
        {"signature on a later line", "first\nthe signature failed", std::string(launcher_update_untrusted_text)},
        {"only the first line", "connection reset\r\nsecond line", prefix + "connection reset"},
        {"empty", "", prefix},
        {"cut to 180 characters", std::string(300, 'a'), prefix + std::string(180, 'a')},
        {"characters, not bytes", std::string(179, 'a') + "\u00e9\u00e9", prefix + std::string(179, 'a') + "\u00e9"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(launcher_update_failure_text(each.failure), each.answer);
    }
}

TEST(Minisign, TheTrustedCommentIsCoveredToo) {
    auto key = dev_updater_key();
    std::string bytes = "launcher";
    auto text = *decode_base64(signature_of(key, bytes));
    auto public_key = encode_base64(studio::minisign_public_key(key));
    ASSERT_TRUE(verify_minisign(public_key, encode_base64(text), bytes));
    std::string changed = text;
    // One letter changes and the length does not. If the word were absent, find would give npos
    // and replace would throw, so the test cannot go on with an unaltered text.
    changed.replace(changed.find("hashed"), 6, "Hashed");
    auto refused = verify_minisign(public_key, encode_base64(changed), bytes);
    ASSERT_FALSE(refused);
    // The error has to contain this word, because launcher_update_failure_text picks the untrusted
    // answer by it.
    EXPECT_NE(refused.error().display().find("signature"), std::string::npos);
    EXPECT_FALSE(verify_minisign(public_key, "not base64!", bytes));
}

}  // namespace
}  // namespace mirelo::desktop
