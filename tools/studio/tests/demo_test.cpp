/*
 * Checks the built demo data in MIRELO_DEMO_DATA: its studio.json, signed manifests, stored builds
 * and game program. The helpers load the site content first, because a manifest can only be
 * verified with the format prefix and public key of its game there. Tests then compare two builds
 * of one game, match channel records with files in the storage, run the game program, and make the
 * data afresh to compare bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "crypto/manifest_check.h"
#include "json/record.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "records/envelope.h"
#include "studio/demo.h"
#include "studio/site.h"
#include "temp_dir.h"

namespace mirelo::studio {
namespace {

namespace fs = std::filesystem;

const fs::path demo_data = MIRELO_DEMO_DATA;

// A failed read or parse is recorded with EXPECT and an empty SiteContent returned, since a helper
// that returns a value cannot use ASSERT. Later failures in a test may therefore follow from the
// first one reported here.
SiteContent demo_content() {
    auto text = platform::read_file(demo_data / "studio.json");
    EXPECT_TRUE(text);
    auto content = json::read_document<SiteContent>(text.value_or(""));
    EXPECT_TRUE(content);
    return content.value_or(SiteContent{});
}

// Finds the game by id, reads its stored manifest and returns it only after the signature check
// against that game's release key. As in demo_content, a failure is recorded and an empty Manifest
// comes back, so file_of then finds nothing.
Manifest demo_manifest(const SiteContent& content, const std::string& game_id, const std::string& build) {
    const Game* game = nullptr;
    for (const auto& each : content.games) {
        if (each.id == game_id) game = &each;
    }
    EXPECT_NE(game, nullptr);
    auto text = platform::read_file(demo_data / "storage" / game_id / "manifests" / (build + ".json"));
    EXPECT_TRUE(text);
    auto envelope = read_envelope(text.value_or(""));
    EXPECT_TRUE(envelope);
    auto manifest = verify_signed_manifest(envelope.value_or(Envelope{}), game ? game->contract.format_prefix : "",
                                           game ? game->release_public_key : "");
    EXPECT_TRUE(manifest) << (manifest ? "" : manifest.error().display());
    return manifest.value_or(Manifest{});
}

// The pointer leads into `manifest`, which must outlive it; null means that no file has this path.
const ManifestFile* file_of(const Manifest& manifest, std::string_view path) {
    for (const auto& file : manifest.files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

TEST(Demo, SecondBuildCanBeReachedByPatchesAndByReusedChunks) {
    auto content = demo_content();
    auto first = demo_manifest(content, "emberwake", "1.0.0");
    auto second = demo_manifest(content, "emberwake", "1.1.0");
    struct Case {
        std::string path;
        bool has_patch;
        bool reuses_chunks;
    };
    for (const auto& each : std::vector<Case>{
             {"data/world.bin", true, true},
             {"readme.txt", true, false},
             {"data/music.bin", false, false},
         }) {
        SCOPED_TRACE(each.path);
        const ManifestFile* file = file_of(second, each.path);
        ASSERT_NE(file, nullptr);
        // The size test comes first because front() on an empty vector is undefined.
        EXPECT_EQ(file->patches.size() == 1 && file->patches.front().from == "1.0.0", each.has_patch);
        std::set<std::string> old_chunks;
        // A path that the first build lacks leaves the set empty, so none of its chunks count as
        // reused.
        if (const ManifestFile* old = file_of(first, each.path)) {
            for (const auto& chunk : old->chunks) old_chunks.insert(chunk.first);
        }
        std::size_t reused = 0;
        // The bool adds 0 or 1. A chunk listed twice in the new file counts twice, in step with
        // chunks.size().
        for (const auto& chunk : file->chunks) reused += old_chunks.contains(chunk.first);
        // An edit in the middle of the world changes only the chunks around it.
        if (each.reuses_chunks) {
            // At most two chunks may be new: with 10 chunks, at least 8 must be reused. The 2 is
            // added on the left because size() - 2 would wrap around for a file of fewer than two
            // chunks.
            EXPECT_GE(reused + 2, file->chunks.size());
            // Without this bound a file of two wholly new chunks would pass the check above; with
            // three or more, at least one must be reused.
            EXPECT_GE(file->chunks.size(), 3u);
        } else {
            EXPECT_EQ(reused, 0u);
        }
    }
    const ManifestFile* program = file_of(second, "bin/emberwake");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->exec);
}

TEST(Demo, EveryChannelServesABuildItsStorageHolds) {
    auto content = demo_content();
    // Fixing the number of channels keeps an empty list from passing the loops below without a
    // check.
    ASSERT_EQ(content.channels.size(), 3u);
    for (const auto& channel : content.channels) {
        for (const auto& [build, record] : channel.builds) {
            SCOPED_TRACE(channel.game + "/" + channel.channel + " " + build);
            EXPECT_EQ(record.channel, channel.channel);
            EXPECT_EQ(record.manifest,
                      std::string(local_studio_origin) + "/storage/" + channel.game + "/manifests/" + build + ".json");
            // The same path that ends the manifest's URL must exist below the demo folder, so the
            // address resolves once the storage is served.
            EXPECT_TRUE(fs::exists(demo_data / "storage" / channel.game / "manifests" / (build + ".json")));
        }
    }
}

TEST(Demo, GameProgramShowsTheLaunchersEnvironment) {
    struct Case {
        std::string name;
        std::optional<std::string> token;
        std::string token_line;
    };
    for (const auto& each : std::vector<Case>{{"with a token", "secret", "MIRELO_TOKEN: passed\n"},
                                              {"without a token", std::nullopt, "MIRELO_TOKEN: not passed\n"}}) {
        SCOPED_TRACE(each.name);
        testing::TempDir folder;
        // The space in the name shows that the argument reaches the program in one piece: the
        // report must hold the full path.
        auto data = folder / "Emberwake data";
        platform::ProcessLaunch launch;
        launch.program = demo_data / "sources" / "emberwake" / "1.1.0" / "bin" / "emberwake";
        launch.arguments = {"--data-dir=" + data.string()};
        launch.environment = {
            {"MIRELO_CHANNEL", "beta"}, {"MIRELO_API", "http://127.0.0.1:47600"}, {"MIRELO_TOKEN", each.token}};
        auto child = platform::start_process(launch);
        ASSERT_TRUE(child);
        // The report is read only after the program has ended, so it cannot be caught half
        // written.
        auto exit = child->wait();
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, 0);
        auto report = platform::read_file(data / "last-start.txt");
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("build: emberwake 1.1.0\n"), std::string::npos) << *report;
        EXPECT_NE(report->find("MIRELO_CHANNEL: beta\n"), std::string::npos) << *report;
        EXPECT_NE(report->find(each.token_line), std::string::npos) << *report;
        EXPECT_NE(report->find("data folder: " + data.string() + "\n"), std::string::npos) << *report;
        // The token itself is never shown.
        EXPECT_EQ(report->find("secret"), std::string::npos);
    }
}

TEST(Demo, SameInputsMakeTheSameData) {
    testing::TempDir folder;
    // The same game program and seeds go into an empty folder, so a clock time or a random value
    // reaching studio.json or these manifests would show as a difference.
    auto made = make_demo({folder.path(), MIRELO_DEMO_GAME, MIRELO_DEV_SEEDS});
    ASSERT_TRUE(made) << made.error().display();
    for (const auto& relative : {fs::path("studio.json"), fs::path("storage/emberwake/manifests/1.1.0.json"),
                                 fs::path("storage/fellmarrow/manifests/2.0.0.json")}) {
        SCOPED_TRACE(relative.string());
        auto built = platform::read_file(demo_data / relative);
        auto again = platform::read_file(folder / relative);
        ASSERT_TRUE(built && again);
        // Comparing inside EXPECT_TRUE keeps whole files out of the failure message.
        EXPECT_TRUE(*built == *again);
    }
}

}  // namespace
}  // namespace mirelo::studio
