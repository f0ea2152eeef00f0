/*
 * Asks check_update about one game on a local server and checks whether an update is needed, what
 * it costs in download and disk space, and whether the launcher is too old for it. For each
 * scenario, run() serves the channel and its manifest, writes the install record if there is one,
 * and passes a check function that returns a fixed manifest. The request log then tells whether
 * the manifest was fetched. The plain tests at the end cover the text form and the space sum.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/update_check.h"
#include "base/describe_error.h"
#include "catalogue_test_support.h"
#include "crypto/sha256.h"
#include "install/record.h"
#include "local/folders.h"
#include "private_home.h"
#include "product/product.h"
#include "records/envelope.h"
#include "studio/server.h"

namespace mirelo {
namespace {

using testing::valid_game;

// The size the channel reply states for the whole build. It also serves as the download size when
// the manifest cannot be fetched.
constexpr std::uint64_t total = 10'000;
// A fixed amount, 512 MiB, that is added to every space estimate above zero in these tests.
constexpr std::uint64_t reserve = 536'870'912;

// Makes a build of one file. The digest is one character repeated 64 times, so builds made with
// 'a' and 'b' hold the same path with different content.
Manifest build_of(std::string build, std::uint64_t size, char digest) {
    Manifest manifest;
    manifest.build = std::move(build);
    manifest.files.push_back(ManifestFile{"bin/game.exe", size, std::string(64, digest), {}, {}, true});
    return manifest;
}

struct Scenario {
    std::string name;
    std::optional<std::string> installed_build;  // none: nothing installed
    std::optional<std::string> installed_channel;
    bool is_manifest_served;
    std::optional<std::string> min_launcher;
    // What the check answers, and whether it asked for the manifest.
    bool needed;
    std::uint64_t download_bytes;
    std::uint64_t space_needed;
    bool launcher_too_old;
    bool fetches_manifest;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheck run(const Scenario& scenario) {
        Game game = valid_game("g1");
        // The values need not verify, because the check function passed to check_update below
        // ignores the envelope.
        Envelope envelope{"test-manifest/v1", "k", "payload", "sig"};
        // The same text is served and hashed, so the digest in the channel reply matches the
        // manifest's bytes.
        std::string envelope_text = write_envelope(envelope);
        server.serve("/storage/b2.json", scenario.is_manifest_served ? studio::json_reply(200, envelope_text)
                                                                     : studio::error_reply(404, "not_found", "gone"));
        // Written with its own quotes or as a bare null, since the template below puts none around
        // it.
        std::string min_launcher = scenario.min_launcher ? "\"" + *scenario.min_launcher + "\"" : "null";
        server.serve_channel("g1", "release",
                             fmt::format(R"({{"channel":"release","build":"b2","manifest":"{}/storage/b2.json",)"
                                         R"("manifestSha256":"{}","totalBytes":{},"notes":"new","minLauncher":{},)"
                                         R"("dlToken":"dl","dlTokenExpires":0}})",
                                         server.origin(), sha256_hex(envelope_text), total, min_launcher));

        // A new core for each run, so its settings hold just what this scenario puts in.
        CoreApp core;
        core.api = *make_api_client(Environment::production, std::nullopt, server.origin(), HttpLimits{});
        if (scenario.installed_build) {
            auto folder = game_folder(core.settings, game);
            InstallIndex record;
            record.build = scenario.installed_build;
            // The 4,000 installed bytes are what the space estimates subtract from the new total.
            record.manifest = build_of(*scenario.installed_build, 4'000, 'a');
            EXPECT_TRUE(write_install_index(folder, record));
            auto& settings = core.settings.games[game.id];
            settings.installed_channel = scenario.installed_channel;
            settings.installed_notes = "old notes";
        }
        // The new build: the installed file changed, 6000 bytes, no chunks known.
        auto check = [](const Envelope&, std::string_view, std::string_view) -> Result<Manifest> {
            // Same path as the installed file but another digest, so all 6,000 bytes count as
            // changed.
            return build_of("b2", 6'000, 'b');
        };
        auto update = check_update(core, game, check);
        // A failed check is recorded here, and an empty UpdateCheck goes back so that the caller
        // never reads a missing value.
        EXPECT_TRUE(update) << (update ? "" : describe_error(update.error()));
        return update ? std::move(*update) : UpdateCheck{};
    }

    // Looks through the requests logged since the last clear_log(), so the caller has to clear the
    // log before each run.
    bool asked_for_manifest() const {
        for (const auto& request : server.requests()) {
            if (request.target == "/storage/b2.json") return true;
        }
        return false;
    }

    testing::PrivateHome home;
    studio::StudioServer server;
};

// Space is the growth of the install, plus the changed files, a tenth of the total and the
// reserve. For the same build on another channel that is (10,000 - 4,000) + 6,000 + 1,000 +
// 536,870,912 = 536,883,912. Without a manifest, the whole total of 10,000 takes the place of the
// changed files.
TEST_F(UpdateCheckTest, NeedAndCosts) {
    // Taken from the product, so the two launcher rows hold for whatever version is built. Adding
    // ".1" gives a version just above it.
    std::string version = product().version;
    // The manifest is fetched exactly in the rows that need an update. An equal build still needs
    // one if its recorded channel differs or is missing.
    const std::vector<Scenario> scenarios = {
        // Every file of a first install counts as changed.
        {"nothing installed", std::nullopt, std::nullopt, true, std::nullopt, true, 0,
         6'000 + total + total / 10 + reserve, false, true},
        {"nothing installed, no manifest", std::nullopt, std::nullopt, false, std::nullopt, true, total,
         total + total / 10 + reserve, false, true},
        {"up to date", "b2", "release", true, std::nullopt, false, 0, 0, false, false},
        {"same build, channel never recorded", "b2", std::nullopt, true, std::nullopt, true, 0,
         (total - 4'000) + 6'000 + total / 10 + reserve, false, true},
        {"same build, another channel", "b2", "beta", true, std::nullopt, true, 0,
         (total - 4'000) + 6'000 + total / 10 + reserve, false, true},
        {"older build, no manifest", "b1", "release", false, std::nullopt, true, total,
         (total - 4'000) + total + total / 10 + reserve, false, true},
        {"launcher as new as asked", "b2", "release", true, version, false, 0, 0, false, false},
        {"launcher too old", "b2", "release", true, version + ".1", false, 0, 0, true, false},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // The rows share one home, so an install record left by one row would otherwise be found
        // by the next.
        std::filesystem::remove_all(home.data_home());
        server.clear_log();
        UpdateCheck update = run(scenario);
        EXPECT_EQ(update.channel, "release");
        EXPECT_EQ(update.build, "b2");
        EXPECT_EQ(update.installed, scenario.installed_build);
        EXPECT_EQ(update.needed, scenario.needed);
        EXPECT_EQ(update.total_bytes, total);
        EXPECT_EQ(update.space_needed, scenario.space_needed);
        EXPECT_EQ(update.launcher_too_old, scenario.launcher_too_old);
        EXPECT_EQ(update.min_launcher, scenario.min_launcher);
        EXPECT_EQ(asked_for_manifest(), scenario.fetches_manifest);
        // With a manifest the estimate is the engine's: its files name no
        // chunks here, so nothing is missing.
        EXPECT_EQ(update.download_bytes, scenario.download_bytes);
    }
}

// No channel is served here. The failure has to reach the caller as an error and not pass for a
// game that is up to date.
TEST_F(UpdateCheckTest, FailedChannelRequestFails) {
    Game game = valid_game("g1");
    CoreApp core;
    core.api = *make_api_client(Environment::production, std::nullopt, server.origin(), HttpLimits{});
    auto update = check_update(core, game);
    ASSERT_FALSE(update);
}

// The keys keep this fixed order and are not sorted, and an absent value is written as null
// instead of being left out. The initialiser is positional: 10 is the total, 5 the download and 99
// the space.
TEST(UpdateCheckText, KeysInTheirOrder) {
    UpdateCheck update{"release", "b2", std::nullopt, true, 10, 5, "n", std::nullopt, 99, "1.2", false};
    EXPECT_EQ(update_check_text(update, json::Style::compact),
              R"({"channel":"release","build":"b2","installed":null,"needed":true,"total_bytes":10,)"
              R"("download_bytes":5,"notes":"n","installed_notes":null,"space_needed":99,"min_launcher":"1.2",)"
              R"("launcher_too_old":false})");
}

TEST(InstallSpaceNeeded, Saturates) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // The installed 300 bytes exceed the new total of 100, so the growth counts as 0 and does not
    // wrap around. What remains is 10 changed bytes, a tenth of 100 and the reserve.
    EXPECT_EQ(install_space_needed(100, 300, 10), 10 + 10 + reserve);
    // The true sum does not fit into 64 bits, so the result stays at the largest value; a wrapped
    // sum would look like a small need.
    EXPECT_EQ(install_space_needed(max, 0, max), max);
}

}  // namespace
}  // namespace mirelo
