/*
 * Takes run_install_road through whole installs, updates and checks of a game, from the channel
 * request to the saved settings, against an in-process server. Publishing a build makes it with
 * the test publisher and has the channel offer it; running the road then installs it into a
 * private home. The core object, its settings and the server belong to the fixture, so a second
 * publish and run in one test is an update of what the first one left. Results are read from the
 * game folder, the progress reports, the server's log and the settings file. Two plain tests check
 * the manifest address and the log lines without a server.
 */
#include "app/install_road.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoints.h"
#include "app/game_actions.h"
#include "app/update_check.h"
#include "base/error.h"
#include "catalogue_test_support.h"
#include "install/record.h"
#include "install_studio.h"
#include "json/record.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "private_home.h"
#include "studio/publisher.h"
#include "studio/server.h"
#include "studio/signing.h"
#include "studio/storage.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using studio::xorshift_bytes;
using testing::Build;
using testing::game_files;
using testing::new_chunk_bytes;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

#define ASSERT_OK(result) ASSERT_TRUE(result) << (result).error().display()

// The largest value of the type, so the free-space rule cannot refuse a run in tests that are
// about something else.
constexpr std::uint64_t plenty = std::numeric_limits<std::uint64_t>::max();

// An installer that notes each run's arguments in the file PREREQ_LOG names
// and ends with the code PREREQ_EXIT gives.
constexpr const char* installer_script =
    "#!/bin/sh\n"
    "printf '[%s]' \"$@\" >> \"$PREREQ_LOG\"\n"
    "echo >> \"$PREREQ_LOG\"\n"
    "exit \"$PREREQ_EXIT\"\n";

// The bytes are the same on every call, so a test can compare an installed folder with
// first_build().files instead of keeping the build around.
Build first_build() {
    return Build{"1",
                 {{"data/world.pak", xorshift_bytes(1, 3 << 20)},
                  {"bin/game.exe", xorshift_bytes(2, 200'000)},
                  {"readme.txt", "Welcome to Alpha.\n"}},
                 {"bin/game.exe"}};
}

// Differs from the first build in readme.txt alone, so an update from 1 to 2 must report one
// changed file.
Build second_build() {
    auto build = first_build();
    build.id = "2";
    build.files["readme.txt"] = "Welcome to Alpha, again.\n";
    return build;
}

// Keeps the id "1". The script is also marked executable, since the installed copy has to be run.
Build build_with_installer() {
    auto build = first_build();
    build.files["redist/setup.sh"] = installer_script;
    build.executable.insert("redist/setup.sh");
    return build;
}

// Adds up the sizes of the finished files, not of the chunks they are fetched as.
std::uint64_t size_of(const Manifest& manifest) {
    std::uint64_t size = 0;
    for (const auto& file : manifest.files) size += file.size;
    return size;
}

// The distinct phases of the reports, in the order they first came.
std::vector<InstallPhase> phase_runs(const std::vector<InstallProgress>& reports) {
    // Compares with the last phase alone, so a phase that returns after another is listed again:
    // checking, downloading, checking gives three entries, and a test of the order would fail.
    std::vector<InstallPhase> runs;
    for (const auto& report : reports) {
        if (runs.empty() || runs.back() != report.phase) runs.push_back(report.phase);
    }
    return runs;
}

struct RoadRun {
    Result<InstallRoadOutcome> result;
    std::vector<InstallProgress> reports;
};

// The studio's channel and storage of one game, its builds made by the
// publisher, and a core object signed in to it, in a private home.
class InstallRoadTest : public ::testing::Test {
public:
    InstallRoadTest() {
        // The storage must answer before anything is published, because the channel's addresses
        // lead into it.
        storage_.attach(server_, "/storage/alpha");
        auto client = make_api_client(Environment::production, "sign-in", server_.origin(), HttpLimits{});
        EXPECT_TRUE(client);
        // ASSERT macros do not compile in a constructor, so the failure is recorded above and the
        // move is guarded by hand.
        if (client) core_.api = std::move(*client);
        // The game gets its release key from key_, the same key publish() signs with; without that
        // match the manifests would be refused.
        game_ = studio::catalogue_game(testing::valid_game("alpha"), "alpha", key_);
        game_.name = "Alpha";
        services_.free_space = [](const fs::path&) -> platform::SysResult<std::uint64_t> { return plenty; };
    }

    // Publishes `build` with patches from the earlier ones; the channel then
    // offers it unless told otherwise.
    studio::PublishedBuild publish(const Build& build, bool is_current = true) {
        // One source folder per build id, kept until the test ends because later builds make their
        // patches from it.
        auto source = sources_ / build.id;
        auto published = testing::publish_release(build, source, storage_folder_.path(), storage_.url(server_),
                                                  earlier_, "Notes of " + build.id, key_);
        EXPECT_TRUE(published) << (published ? "" : published.error().display());
        // The failure is already recorded, so the test goes on with an empty build.
        if (!published) return {};
        // Added after publishing, so a build is not offered as an earlier version of itself. The
        // second publish finds build 1 here.
        earlier_.push_back({build.id, source});
        if (is_current) serve_channel(published->channel);
        return std::move(*published);
    }

    // Works on a copy, so a test can bend a published channel, serve it and still have the
    // original. The token is the one storage_ was made with; another would not open the downloads.
    void serve_channel(Channel channel) {
        channel.dl_token = "dl";
        channel.dl_token_expires = 4'000'000'000;
        server_.serve_channel("alpha", "release", json::write_document(channel, json::Style::compact));
    }

    RoadRun road(InstallMode mode, InstallChoices choices = {},
                 std::shared_ptr<InstallControl> control = std::make_shared<InstallControl>(),
                 std::function<void(const InstallProgress&)> on_report = {}) {
        // The reports and their lock are shared with the callback, so they live as long as any
        // copy of it. The lock lets reports come from several threads.
        auto reports = std::make_shared<std::vector<InstallProgress>>();
        auto mutex = std::make_shared<std::mutex>();
        ProgressCallback progress = [=](InstallProgress report) {
            std::lock_guard lock(*mutex);
            // Runs under the lock and before the report is stored, so on_report must not wait for
            // a further report.
            if (on_report) on_report(report);
            reports->push_back(std::move(report));
        };
        // Uses the fixture's core_, so the settings one run changed are what the next run starts
        // from.
        auto result = run_install_road(core_, game_, mode, control, progress, choices, services_);
        return RoadRun{std::move(result), *reports};
    }

    // The place of a game without a chosen folder; an install_dir in the entry takes the game
    // elsewhere.
    fs::path folder() const { return default_game_folder(game_); }

    // What a run that failed before the engine must have left: no game
    // files, no install record, no settings file, no chunk fetched.
    void expect_nothing_installed() {
        EXPECT_TRUE(game_files(folder()).empty());
        EXPECT_FALSE(read_install_index(folder()).build);
        EXPECT_FALSE(fs::exists(settings_path()));
        EXPECT_EQ(core_.settings.games.count(game_.id), 0u);
        // Requests for the channel and the manifest are allowed, chunks are not. The log counts
        // from the last clear_log(), so a test that installed before must clear it first.
        std::uint64_t chunk_requests = 0;
        for (const auto& request : server_.requests()) {
            if (request.target.find("/chunks/") != std::string::npos) ++chunk_requests;
        }
        EXPECT_EQ(chunk_requests, 0u);
    }

    testing::PrivateHome home_;
    testing::ScopedVariables variables_;
    // Must stand above storage_, which takes its path while the members are being built.
    TempDir storage_folder_;
    TempDir sources_;
    studio::StudioServer server_;
    studio::DownloadStorage storage_{storage_folder_.path(), "dl"};
    studio::SigningKey key_ = studio::SigningKey::from_seed(studio::test_release_seed());
    std::vector<studio::EarlierBuild> earlier_;
    CoreApp core_;
    Game game_;
    // Filled by the refusal test, whose cases reach it through the reference to the test they are
    // given.
    studio::PublishedBuild published_;
    InstallRoadServices services_;
};

TEST_F(InstallRoadTest, FirstInstallReportsInOrderAndRecordsTheBuild) {
    auto build = first_build();
    auto published = publish(build);
    // The road has to copy this limit into the control; it is read back from there after the run.
    core_.settings.bandwidth_limit = 123'456'789;
    // An entry that holds updates back. Asking for an install lifts both settings, as the checks
    // at the end show.
    auto& before = game_settings_entry(core_.settings, game_.id);
    before.auto_update = false;
    before.update_held = true;
    auto control = std::make_shared<InstallControl>();

    auto run = road(InstallMode::install, {}, control);
    ASSERT_OK(run.result);

    EXPECT_EQ(game_files(folder()), build.files);
    EXPECT_EQ(run.result->engine.build, "1");
    EXPECT_EQ(run.result->engine.changed_files, 3u);
    // Against an empty earlier manifest all chunks of the build are new, so the whole build is
    // downloaded and nothing is reused.
    EXPECT_EQ(run.result->engine.downloaded_bytes, new_chunk_bytes({}, published.manifest));
    EXPECT_EQ(run.result->engine.reused_bytes, 0u);
    EXPECT_EQ(run.result->channel, "release");
    EXPECT_EQ(run.result->folder, folder());
    EXPECT_EQ(control->bandwidth_limit.load(), 123'456'789u);

    ASSERT_FALSE(run.reports.empty());
    // The build is already named in the first report, before any file is touched.
    for (const auto& report : run.reports) EXPECT_EQ(report.build, "1");
    EXPECT_EQ(phase_runs(run.reports),
              (std::vector{InstallPhase::checking, InstallPhase::indexing, InstallPhase::downloading,
                           InstallPhase::assembling, InstallPhase::finishing}));

    // What the run saved, read back from the file.
    auto saved = game_settings_copy(read_settings(), game_.id);
    EXPECT_EQ(saved.installed_build, "1");
    EXPECT_EQ(saved.installed_channel, "release");
    EXPECT_EQ(saved.installed_notes, "Notes of 1");
    // The default folder is written down too, so the entry names the place where the game lies.
    EXPECT_EQ(saved.install_dir, folder());
    EXPECT_EQ(saved.auto_update, std::nullopt);
    EXPECT_FALSE(saved.update_held);
}

TEST_F(InstallRoadTest, UpdateKeepsAChosenFolderAndTakesTheNewNotes) {
    TempDir chosen;
    // Set before the first run; both the install and the update must follow it, and the default
    // folder must not even be created.
    game_settings_entry(core_.settings, game_.id).install_dir = chosen / "Alpha";
    publish(first_build());
    ASSERT_OK(road(InstallMode::install).result);
    publish(second_build());

    auto run = road(InstallMode::install);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(chosen / "Alpha"), second_build().files);
    EXPECT_EQ(run.result->engine.changed_files, 1u);
    auto saved = game_settings_copy(read_settings(), game_.id);
    EXPECT_EQ(saved.installed_build, "2");
    EXPECT_EQ(saved.installed_notes, "Notes of 2");
    EXPECT_EQ(saved.install_dir, chosen / "Alpha");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(InstallRoadTest, VerifyRepairsADamagedFileAndKeepsTheHold) {
    auto build = first_build();
    publish(build);
    ASSERT_OK(road(InstallMode::install).result);
    // Set after the install, because an install would clear the hold again.
    auto& entry = game_settings_entry(core_.settings, game_.id);
    entry.auto_update = false;
    entry.update_held = true;
    // Same size, other bytes: only hashing finds it.
    auto damaged = folder() / "bin/game.exe";
    auto bytes = read_test_file(damaged);
    // XOR with a value other than zero changes the byte whatever it was, so the damage is certain.
    bytes[1000] = static_cast<char>(bytes[1000] ^ 0x5a);
    // The old time is put back after the write. Size and time then look untouched, and a check
    // that trusted them would pass the file.
    auto time = fs::last_write_time(damaged);
    write_test_file(damaged, bytes);
    fs::last_write_time(damaged, time);

    auto run = road(InstallMode::verify);
    ASSERT_OK(run.result);
    EXPECT_EQ(run.result->engine.changed_files, 1u);
    EXPECT_EQ(run.result->engine.build, "1");
    EXPECT_EQ(game_files(folder()), build.files);
    auto saved = game_settings_copy(read_settings(), game_.id);
    EXPECT_EQ(saved.installed_build, "1");
    EXPECT_EQ(saved.auto_update, false);
    EXPECT_TRUE(saved.update_held);
}

// After a rollback the update is held: checking the files repairs the
// earlier build and leaves the channel's newer one for the player to ask for.
TEST_F(InstallRoadTest, VerifyWhileHeldChecksTheInstalledBuild) {
    publish(first_build());
    ASSERT_OK(road(InstallMode::install).result);
    publish(second_build());
    ASSERT_OK(road(InstallMode::install).result);
    // Back to build 1 on disk with the update held, while the channel goes on offering 2.
    ASSERT_OK(rollback_game(core_.settings, game_));
    ASSERT_EQ(game_files(folder()), first_build().files);
    auto rolled_back = game_settings_copy(read_settings(), game_.id);
    EXPECT_EQ(rolled_back.installed_build, "1");
    EXPECT_NE(rolled_back.installed_notes, "Notes of 2");
    auto damaged = folder() / "bin/game.exe";
    auto bytes = read_test_file(damaged);
    bytes[1000] = static_cast<char>(bytes[1000] ^ 0x5a);
    auto time = fs::last_write_time(damaged);
    write_test_file(damaged, bytes);
    fs::last_write_time(damaged, time);
    // Taken before the check, to show that the channel's notes of build 2 are not written over
    // these.
    auto held = game_settings_copy(core_.settings, game_.id);

    auto run = road(InstallMode::verify);
    ASSERT_OK(run.result);
    EXPECT_EQ(run.result->engine.build, "1");
    // The damaged file is the one change. Had the run gone on to build 2, readme.txt would have
    // counted as well.
    EXPECT_EQ(run.result->engine.changed_files, 1u);
    EXPECT_EQ(game_files(folder()), first_build().files);
    EXPECT_EQ(read_install_index(folder()).build, "1");
    auto saved = game_settings_copy(read_settings(), game_.id);
    EXPECT_EQ(saved.installed_build, "1");
    EXPECT_EQ(saved.installed_notes, held.installed_notes);
    EXPECT_TRUE(saved.update_held);
}

TEST_F(InstallRoadTest, FreeSpaceRuleComparesTheNeedWithTheFolderVolume) {
    auto published = publish(first_build());
    auto size = size_of(published.manifest);
    // A first install holds the chunk store and the staged copy at once.
    auto need = install_space_needed(size, 0, size);
    // With 3,145,728 + 200,000 + 18 = 3,345,746 bytes of files, this is twice that size, a tenth
    // of it (334,574) and 512 MiB on top: 543,896,978 bytes in all.
    ASSERT_EQ(need, size + size + size / 10 + 536'870'912);
    struct Case {
        std::string name;
        std::optional<std::uint64_t> free;  // none: the query fails
        bool installs;
    };
    const std::vector<Case> cases = {
        {"one byte short", need - 1, false},
        {"nothing free", 0, false},
        {"exactly enough", need, true},
        {"query fails", std::nullopt, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case has to be a first install; with files left from the case before, the need
        // would be another. Errors are ignored because in the first round there is nothing to
        // remove.
        std::error_code ignored;
        fs::remove_all(folder(), ignored);
        fs::remove(settings_path(), ignored);
        core_.settings.games.clear();
        server_.clear_log();
        std::vector<fs::path> asked;
        // Refers to `asked` and `each`, which live for one round; the next round puts a new
        // function in its place before running the road.
        services_.free_space = [&](const fs::path& path) -> platform::SysResult<std::uint64_t> {
            asked.push_back(path);
            if (each.free) return *each.free;
            // Free space that cannot be learned is not taken for a full disk, so this case
            // installs.
            return std::unexpected(platform::SystemError::from_code("statvfs", EIO));
        };

        auto run = road(InstallMode::install);
        // The question is asked once, about the game's own folder, although that folder does not
        // exist yet.
        EXPECT_EQ(asked, std::vector{folder()});
        if (each.installs) {
            EXPECT_TRUE(run.result) << run.result.error().display();
            EXPECT_EQ(game_files(folder()), first_build().files);
        } else {
            ASSERT_FALSE(run.result);
            // The division rounds down and one is added, so 543,896,978 bytes are given as about 1
            // GB.
            EXPECT_EQ(run.result.error().display(), fmt::format("not enough free space on {} (need about {} GB)",
                                                                folder().string(), need / 1'000'000'000 + 1));
            EXPECT_TRUE(run.reports.empty());
            expect_nothing_installed();
        }
    }
}

TEST_F(InstallRoadTest, RefusalsBeforeTheEngineTouchNothing) {
    struct Case {
        std::string name;
        // Called after the game and the channel are back in their good state, so a case changes
        // just the one thing it is about.
        std::function<void(InstallRoadTest&, Game&, InstallChoices&)> arrange;
        ::testing::Matcher<std::string> message;  // of the error's own text
    };
    // A plain string must equal the whole message. HasSubstr serves where the message begins with
    // an address that depends on the server.
    const std::vector<Case> cases = {
        {"account may not install",
         [](InstallRoadTest&, Game& game, InstallChoices&) {
             game.state = "coming_soon";
             game.you.install = false;
         },
         "Alpha can't be installed or updated on this account right now."},
        {"no build for this platform",
         [](InstallRoadTest&, Game& game, InstallChoices&) { game.build.executables = {}; },
         "Alpha isn't available on Windows yet."},
        {"channel request fails",
         [](InstallRoadTest& test, Game&, InstallChoices&) {
             test.server_.serve("/v1/launcher/games/alpha/channels/release",
                                studio::error_reply(503, "unavailable", "down for upkeep"));
         },
         ::testing::Eq("down for upkeep")},
        {"manifest digest differs",
         [](InstallRoadTest& test, Game&, InstallChoices&) {
             // The manifest and its signature stay good, so it is the digest comparison that
             // refuses.
             auto channel = test.published_.channel;
             channel.manifest_sha256 = std::string(64, '0');
             test.serve_channel(channel);
         },
         ::testing::Eq("the build manifest did not match what the server announced")},
        {"manifest signed by another key",
         [](InstallRoadTest&, Game& game, InstallChoices&) {
             // Changes the key the game expects, while the manifest on the server is still signed
             // with key_.
             game.release_public_key = studio::SigningKey::from_seed(studio::test_catalogue_seed()).public_key_base64();
         },
         ::testing::Eq("signature does not match")},
        {"channel offers another build",
         [](InstallRoadTest& test, Game&, InstallChoices&) {
             // The manifest address still leads to build 1, so the signed manifest contradicts the
             // channel's number.
             auto channel = test.published_.channel;
             channel.build = "7";
             test.serve_channel(channel);
         },
         "the manifest is for 1 but the channel offers 7"},
        {"launcher too old",
         [](InstallRoadTest& test, Game&, InstallChoices&) {
             auto channel = test.published_.channel;
             channel.min_launcher = "99.0";
             test.serve_channel(channel);
         },
         "This build needs Mirelo Launcher 99.0 or newer. Update the launcher, then try again."},
        {"requested build the storage lacks",
         [](InstallRoadTest&, Game&, InstallChoices& choices) { choices.build = "8"; },
         ::testing::HasSubstr("/manifests/8.json failed: HTTP 404")},
        {"requested build whose address the channel does not hold",
         [](InstallRoadTest& test, Game&, InstallChoices& choices) {
             // The address is rewritten by replacing /manifests/7.json, which does not occur in
             // it. It stays at 1.json, the manifest of build 1 arrives, and its id is compared
             // with the requested 2.
             auto channel = test.published_.channel;
             channel.build = "7";  // its manifest still lies at /manifests/1.json
             test.serve_channel(channel);
             choices.build = "2";
         },
         "the manifest is for 1, not 2"},
    };
    published_ = publish(first_build());
    // The cases change game_ in place, so a clean copy is kept to start each one from.
    const Game original = game_;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        game_ = original;
        // Also replaces the 503 answer that one of the cases puts on the channel's address.
        serve_channel(published_.channel);
        server_.clear_log();
        InstallChoices choices;
        each.arrange(*this, game_, choices);
        auto run = road(InstallMode::install, choices);

        ASSERT_FALSE(run.result);
        EXPECT_THAT(run.result.error().display(), each.message);
        // A refusal must not be mistaken for the player's own cancel.
        EXPECT_FALSE(is_cancelled(run.result.error()));
        EXPECT_TRUE(run.reports.empty());
        expect_nothing_installed();
    }
}

TEST_F(InstallRoadTest, RequestedBuildInstallsWithoutTheDigestOrLauncherCheck) {
    publish(first_build());
    auto second = publish(second_build());
    // The channel offers 2 and asks for a newer launcher; 1 is asked for.
    auto channel = second.channel;
    // Either of these two values refuses a run for the channel's own build, as the cases above
    // show. They describe build 2 and must not count against build 1.
    channel.min_launcher = "99.0";
    channel.manifest_sha256 = std::string(64, '0');
    serve_channel(channel);

    // The channel's address ends in build 2's manifest; naming "1" turns it into
    // /manifests/1.json, which the storage still holds.
    auto run = road(InstallMode::install, InstallChoices{.build = "1"});
    ASSERT_OK(run.result);
    EXPECT_EQ(run.result->engine.build, "1");
    EXPECT_EQ(game_files(folder()), first_build().files);
    EXPECT_EQ(game_settings_copy(read_settings(), game_.id).installed_build, "1");
}

// The piece looked for is /manifests/, the current id and .json together. It is replaced wherever
// it occurs, in the query too, and an address without it comes back unchanged.
TEST(BuildManifestUrl, ReplacesEveryWholePieceOfTheCurrentBuild) {
    struct Case {
        std::string url, current, build, expected;
    };
    // In the last case the inserted text contains the searched piece itself. The search has to go
    // on behind the insertion, or it would find its own result again without end.
    const std::vector<Case> cases = {
        {"https://cdn.test/g/manifests/1.json", "1", "2", "https://cdn.test/g/manifests/2.json"},
        {"https://cdn.test/g/manifests/1.json?sig=/manifests/1.json", "1", "22",
         "https://cdn.test/g/manifests/22.json?sig=/manifests/22.json"},
        // Only the whole piece counts: "11.json" is not "1.json".
        {"https://cdn.test/g/manifests/11.json", "1", "2", "https://cdn.test/g/manifests/11.json"},
        {"https://cdn.test/g/builds/1.json", "1", "2", "https://cdn.test/g/builds/1.json"},
        // The new piece is not scanned again.
        {"/manifests/a.json/manifests/a.json", "a", "/manifests/a",
         "/manifests//manifests/a.json/manifests//manifests/a.json"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.url);
        EXPECT_EQ(build_manifest_url(each.url, each.current, each.build), each.expected);
    }
}

TEST_F(InstallRoadTest, PrerequisitesRunOnceAfterASuccessAndNeverAfterAFailure) {
    TempDir logs;
    auto log = logs / "runs.txt";
    // The script reads both variables from the environment it inherits, so they are set before any
    // run.
    variables_.set("PREREQ_LOG", log.string());
    variables_.set("PREREQ_EXIT", "0");
    // A path inside the game folder; it must be the one build_with_installer() puts the script at.
    game_.build.prerequisites = "redist/setup.sh";
    publish(build_with_installer());

    // Cancelled during the download: the installer must not run.
    auto control = std::make_shared<InstallControl>();
    // Cancelling from the progress callback makes sure that the cancel falls into the download and
    // not before or after it.
    auto cancelled = road(InstallMode::install, {}, control, [&](const InstallProgress& report) {
        if (report.phase == InstallPhase::downloading) control->cancel = true;
    });
    ASSERT_FALSE(cancelled.result);
    EXPECT_TRUE(is_cancelled(cancelled.result.error()));
    EXPECT_FALSE(fs::exists(log));
    for (const auto& report : cancelled.reports) EXPECT_NE(report.phase, InstallPhase::prerequisites);
    // A cancelled run records nothing, so the next run is a first install again.
    EXPECT_FALSE(fs::exists(settings_path()));

    auto first = road(InstallMode::install);
    ASSERT_OK(first.result);
    // printf repeats its format for each argument, so the two brackets are the two arguments and
    // the single line is a single run.
    EXPECT_EQ(read_test_file(log), "[/quiet][/norestart]\n");
    ASSERT_GE(first.reports.size(), 2u);
    const auto& last = first.reports.back();
    EXPECT_EQ(last.phase, InstallPhase::prerequisites);
    EXPECT_EQ(last.build, "1");
    EXPECT_EQ(last.message, "Installing a Windows component\u2026");
    // This step has no amounts to show, so the counts stay at their defaults.
    EXPECT_EQ(last.counts, ProgressCounts{});
    // The installer comes after the engine's last phase, when its script is in its final place.
    EXPECT_EQ(first.reports[first.reports.size() - 2].phase, InstallPhase::finishing);

    // Done once: a verify neither reports nor runs it again.
    auto again = road(InstallMode::verify);
    ASSERT_OK(again.result);
    // Still one line, so the script did not run a second time.
    EXPECT_EQ(read_test_file(log), "[/quiet][/norestart]\n");
    for (const auto& report : again.reports) EXPECT_NE(report.phase, InstallPhase::prerequisites);
}

TEST_F(InstallRoadTest, FailingPrerequisitesDoNotFailTheInstall) {
    TempDir logs;
    auto log = logs / "runs.txt";
    variables_.set("PREREQ_LOG", log.string());
    // The script writes its line before it ends with this code, so failed runs are counted in the
    // log too.
    variables_.set("PREREQ_EXIT", "1");
    game_.build.prerequisites = "redist/setup.sh";
    publish(build_with_installer());

    ASSERT_OK(road(InstallMode::install).result);
    EXPECT_EQ(game_settings_copy(read_settings(), game_.id).installed_build, "1");
    // No marker: the next run tries again, and says so first.
    auto again = road(InstallMode::verify);
    ASSERT_OK(again.result);
    // Two lines for two runs: the one of the install and the one of the check.
    EXPECT_EQ(read_test_file(log), "[/quiet][/norestart]\n[/quiet][/norestart]\n");
    // back() on an empty vector is undefined, hence the check first.
    ASSERT_FALSE(again.reports.empty());
    EXPECT_EQ(again.reports.back().phase, InstallPhase::prerequisites);
}

// The lines are compared whole, so a change to their wording has to be made here as well.
TEST(InstallLogLines, NameTheGameAndTheOutermostMessage) {
    InstallRoadOutcome outcome;
    outcome.engine.build = "1.4";
    EXPECT_EQ(install_start_log_line("alpha", InstallMode::install), "start_install alpha verify=false");
    EXPECT_EQ(install_start_log_line("alpha", InstallMode::verify), "start_install alpha verify=true");
    EXPECT_EQ(install_done_log_line("alpha", outcome), "install_done alpha build=1.4");
    EXPECT_EQ(install_error_log_line("alpha", CoreError(Cancelled{})), "install_error alpha cancelled=true: cancelled");
    // with_context puts a new message around the first one. The log line shows the outer text, and
    // "disk on fire" does not appear in it.
    auto wrapped = CoreError::message("disk on fire").with_context("write /games/alpha/x");
    EXPECT_EQ(install_error_log_line("alpha", wrapped), "install_error alpha cancelled=false: write /games/alpha/x");
    // Context changes the text of an error but not its kind, so a cancel is still recognised after
    // it was wrapped on its way up.
    EXPECT_TRUE(is_cancelled(CoreError(Cancelled{}).with_context("download chunks")));
}

}  // namespace
}  // namespace mirelo
