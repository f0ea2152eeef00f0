/*
 * Runs install_build end to end against a studio that publishes builds and serves their objects,
 * then checks what is left in the folder, the record, the request counts and the progress reports.
 * The usual path is a Build published as a Manifest, an install through the install() wrapper,
 * which gathers the reports into a Run, and assertions on both the disk and the Run. Tests of an
 * update first install a good build, then reset the storage counts, so the numbers belong to the
 * run under test. Each test makes its own temporary folder and studio, so no state passes between
 * tests. Suites with parameters feed tables of edits, faults, spoiled patches and links through
 * one shared test body.
 */
#include "install/engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/describe_error.h"
#include "crypto/sha256.h"
#include "install/download.h"
#include "install/folder_paths.h"
#include "install/journal.h"
#include "install/patch.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "install_studio.h"
#include "studio/publisher.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using studio::Fault;
using studio::xorshift_bytes;
using testing::Build;
using testing::game_files;
using testing::InstallStudio;
using testing::new_chunk_bytes;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// The error is read only on the failing branch, so a good result is not asked for one. ASSERT_TRUE
// returns from the enclosing function, so this fits only functions that return void; helpers that
// return a value use EXPECT_TRUE instead.
#define ASSERT_OK(result) ASSERT_TRUE(result) << (result).error().display()

// A small game: a large data file of many chunks, an executable, a text file.
Build first_build() {
    // The seeds are fixed, so a second call gives the same bytes and tests can derive a later
    // build from a fresh first_build(). The data file is 12 MiB, 12,582,912 bytes, large enough
    // that an edit touches only a small part of its chunks. The last member lists the paths that
    // must be executable.
    return Build{"1",
                 {{"data/world.pak", xorshift_bytes(1, 12 << 20)},
                  {"bin/game", xorshift_bytes(2, 300'000)},
                  {"readme.txt", "Welcome to Alpha.\n"}},
                 {"bin/game"}};
}

// What one install gave: its result, and a copy of the progress reports in the order the callback
// took them in.
struct Run {
    Result<InstallOutcome> result;
    std::vector<InstallProgress> reports;
};

// Wraps install_build with a callback that records each report. on_report lets a test act in the
// middle of a run, for instance cancel it or damage a stored chunk, at a point it picks by phase
// and counts.
Run install(const fs::path& folder, InstallStudio& studio, const Manifest& manifest, bool verify = false,
            std::shared_ptr<InstallControl> control = std::make_shared<InstallControl>(),
            std::function<void(const InstallProgress&)> on_report = {}) {
    // Held by shared_ptr and captured by value, so every copy of the callback adds to the same
    // vector under the same mutex, and the vector lives as long as any copy does.
    auto reports = std::make_shared<std::vector<InstallProgress>>();
    auto mutex = std::make_shared<std::mutex>();
    ProgressCallback progress = [=](InstallProgress report) {
        // One lock covers both on_report and the push, so test hooks run one at a time and may
        // change plain variables. The mutex is not recursive: a hook must not cause another report
        // on its own thread.
        std::lock_guard lock(*mutex);
        // The hook must come before the push, which moves the report away.
        if (on_report) on_report(report);
        reports->push_back(std::move(report));
    };
    // The vector is copied without the lock once this returns, which relies on no report arriving
    // after the end of the run.
    auto result = install_build(folder, studio.source(), progress, manifest, control, verify);
    return Run{std::move(result), *reports};
}

// The counts of the run's reports of `phase`, in the order they came.
std::vector<ProgressCounts> counts_of(const Run& run, InstallPhase phase) {
    std::vector<ProgressCounts> counts;
    for (const auto& report : run.reports) {
        if (report.phase == phase) counts.push_back(report.counts);
    }
    return counts;
}

// Looks at the owner's execute bit only. fs::status follows links, so for a link the answer is
// about its target.
bool is_executable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Installs `build` and checks the folder holds exactly it.
Manifest install_and_check(const fs::path& game, InstallStudio& studio, const Build& build) {
    // Publishes, installs and returns the manifest, which callers use for a second run or to
    // compare chunks. A failure here is recorded but does not stop the calling test.
    auto manifest = studio.publish(build);
    auto run = install(game, studio, manifest);
    EXPECT_TRUE(run.result) << run.result.error().display();
    // This comparison is exact, so a stray file fails it as much as a missing one. It works
    // because game_files leaves out the engine's own folder, which already holds data at this
    // point.
    EXPECT_EQ(game_files(game), build.files);
    return manifest;
}

TEST(InstallBuild, FreshInstallIntoAMissingFolder) {
    TempDir dir;
    InstallStudio studio;
    auto build = first_build();
    auto manifest = studio.publish(build);
    // Neither "library" nor "alpha" exists yet, so the run has to create both levels.
    auto game = dir / "library/alpha";

    auto run = install(game, studio, manifest);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), build.files);
    EXPECT_TRUE(is_executable(game / "bin/game"));
    EXPECT_FALSE(is_executable(game / "readme.txt"));
    EXPECT_EQ(run.result->changed_files, 3u);
    // Compared with an empty manifest every chunk is new, so a fresh install must have downloaded
    // the size of all the chunks and reused nothing.
    EXPECT_EQ(run.result->downloaded_bytes, new_chunk_bytes({}, manifest));
    EXPECT_EQ(run.result->reused_bytes, 0u);
    auto record = read_install_index(game);
    EXPECT_EQ(record.build, "1");
    EXPECT_EQ(record.manifest, manifest);
    EXPECT_EQ(record.files.size(), 3u);
    // The chunk store, the staging folder and the swap journal serve a run in progress or one that
    // was cut off. After a finished install none of them may be left.
    EXPECT_FALSE(fs::exists(chunk_store_dir(game)));
    EXPECT_FALSE(fs::exists(staging_dir(game)));
    EXPECT_FALSE(fs::exists(swap_journal_path(game)));
}

TEST(InstallBuild, UnchangedFileThatBecomesAProgramGetsItsExecuteBits) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "library/alpha";
    Build first = first_build();
    install_and_check(game, studio, first);
    // Checks the premise: without it the last line would pass even if the update set no mode at
    // all.
    ASSERT_FALSE(is_executable(game / "readme.txt"));

    // The bytes are the same in both builds and only the executable set differs. An update that
    // looked at contents alone would keep the file and miss the new mode.
    Build second = first;
    second.id = "2";
    second.executable.insert("readme.txt");
    install_and_check(game, studio, second);
    EXPECT_TRUE(is_executable(game / "readme.txt"));
}

// With the record trusted, and with it lost so that every file is hashed.
TEST(InstallBuild, UpToDateFolderFetchesNothingAndOnlyRewritesTheRecord) {
    for (bool is_record_lost : {false, true}) {
        SCOPED_TRACE(is_record_lost ? "record lost" : "record kept");
        TempDir dir;
        InstallStudio studio;
        auto game = dir / "alpha";
        auto manifest = install_and_check(game, studio, first_build());
        auto record = read_install_index(game);
        // Stands for an earlier build kept aside. The run changes no file, so it has no reason to
        // empty this folder, and the check near the end holds it to that.
        write_test_file(previous_dir(game) / "old.txt", "kept for rollback");
        if (is_record_lost) fs::remove(install_index_path(game));
        // The lost record is an index that lists no files rather than a missing one, so in both
        // rounds there is a file on disk whose write time can be set back and compared.
        write_test_file(install_index_path(game),
                        is_record_lost ? "{\"files\": {}}" : write_install_index_text(record));
        // An hour back makes the later comparison independent of how finely the file system stores
        // times.
        auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(install_index_path(game), written);
        studio.storage().reset_counts();

        auto run = install(game, studio, manifest);
        ASSERT_OK(run.result);
        // A default TransferCount is the zero count, so this covers requests and bytes together.
        EXPECT_EQ(studio.storage().total(), studio::TransferCount{});
        EXPECT_EQ(run.result->changed_files, 0u);
        EXPECT_EQ(run.result->downloaded_bytes, 0u);
        EXPECT_EQ(run.result->reused_bytes, 0u);
        EXPECT_GT(fs::last_write_time(install_index_path(game)), written);
        // The whole record must come back the same, also in the round where it was lost and had to
        // be worked out again from the files on disk.
        EXPECT_EQ(read_install_index(game), record);
        EXPECT_EQ(read_test_file(previous_dir(game) / "old.txt"), "kept for rollback");
        // Only these phases may appear: a downloading, patching or assembling report would mean
        // the engine found work to do in a folder that is up to date.
        for (const auto& report : run.reports) {
            EXPECT_TRUE(report.phase == InstallPhase::checking || report.phase == InstallPhase::indexing ||
                        report.phase == InstallPhase::finishing)
                << phase_name(report.phase);
        }
    }
}

// One edit of the large file, as a function from its old bytes to its new ones, with an upper
// bound on the chunks that may differ afterwards.
struct EditCase {
    std::string name;
    std::function<std::string(std::string)> edit;
    std::size_t most_chunks;  // fetched around the edit
};

// The fixture adds nothing of its own; it only ties the test body to its parameter type. The other
// parameterised suites below do the same.
class LocalEdit : public ::testing::TestWithParam<EditCase> {};

// An update that edits the large file fetches only the chunks around the edit.
TEST_P(LocalEdit, FetchesOnlyTheChunksAroundIt) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    auto installed = install_and_check(game, studio, first);

    auto second = first;
    second.id = "2";
    second.files["data/world.pak"] = GetParam().edit(second.files["data/world.pak"]);
    // Published without patches, since a patch could replace the chunk downloads and the request
    // count would then say nothing about chunk reuse.
    auto target = studio.publish(second, /*with_patches=*/false);
    // Filled by new_chunk_bytes through the pointer: the number of chunks of the target that the
    // installed build lacks.
    std::size_t new_chunks = 0;
    auto new_bytes = new_chunk_bytes(installed, target, &new_chunks);
    // These two test the premise, not the engine: the edit must change at least one chunk and,
    // given how the file is cut into chunks, no more than the case allows.
    ASSERT_GE(new_chunks, 1u);
    ASSERT_LE(new_chunks, GetParam().most_chunks);
    studio.storage().reset_counts();

    auto run = install(game, studio, target);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), second.files);
    EXPECT_EQ(run.result->changed_files, 1u);
    EXPECT_EQ(run.result->downloaded_bytes, new_bytes);
    // One request for each new chunk: none fetched twice and none fetched that the old file could
    // supply.
    EXPECT_EQ(studio.storage().total().requests, new_chunks);
    // Reused bytes cover only the file being rebuilt, not the two left alone. With the insertion
    // the new file has 12,582,912 + 5,000 = 12,587,912 bytes, and whatever was not downloaded must
    // have come from the old one.
    EXPECT_EQ(run.result->reused_bytes, second.files["data/world.pak"].size() - new_bytes);
}

// The insertion is the harder case: all bytes after 6 MiB move by 5,000 places, so chunks cut at
// fixed offsets would differ from there to the end. A bound of 3 holds only if the cuts follow the
// content and fall back into step soon after the edit. The changed byte gets a bound of 2, as it
// may also move a cut and so alter the next chunk.
INSTANTIATE_TEST_SUITE_P(
    Edits, LocalEdit,
    ::testing::Values(
        EditCase{"OneByteChanged", [](std::string bytes) { return studio::with_byte_changed(bytes, 5 << 20); }, 2},
        EditCase{"BytesInsertedInTheMiddle",
                 [](std::string bytes) { return studio::with_bytes_inserted(bytes, 6 << 20, xorshift_bytes(9, 5000)); },
                 3}),
    [](const auto& info) { return info.param.name; });

// The same edits made by the player to an installed file, found by verify (size
// and time put back) or by the changed size: only the chunks around are fetched.
TEST(InstallBuild, VerifyRepairsAFileDamagedWithItsSizeAndTimeRestored) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto build = first_build();
    auto manifest = install_and_check(game, studio, build);
    auto pak = game / "data/world.pak";
    // Read before the damage and put back after it, so size and time still match the record and
    // only hashing can tell the file is wrong.
    auto time = fs::last_write_time(pak);
    write_test_file(pak, studio::with_byte_changed(build.files["data/world.pak"], 7 << 20));
    fs::last_write_time(pak, time);
    studio.storage().reset_counts();

    // The first run must leave the damage in place; this shows that the repair below is due to
    // verify and not to some other check.
    auto trusting = install(game, studio, manifest);
    ASSERT_OK(trusting.result);
    EXPECT_EQ(trusting.result->changed_files, 0u) << "outside verify the record is trusted";

    auto run = install(game, studio, manifest, /*verify=*/true);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), build.files);
    EXPECT_EQ(run.result->changed_files, 1u);
    EXPECT_GT(run.result->downloaded_bytes, 0u);
    // 8 MiB is well under the 12 MiB of the file, so a repair that fetched the whole file again
    // would fail here. The request bound below says the same in chunks.
    EXPECT_LE(run.result->downloaded_bytes, 8u << 20);
    EXPECT_LE(studio.storage().total().requests, 2u);
    // The damaged version is what a rollback would bring back.
    EXPECT_NE(read_test_file(previous_dir(game) / "data/world.pak"), build.files["data/world.pak"]);
}

// Many files in every state checking can meet, so that several are looked at
// at once: the files rebuilt, the ones kept, the record and the order of the
// checking reports are what looking at one file after another gives.
TEST(InstallBuild, CheckingFindsEachFilesStateWhateverTheOrderTheyAreLookedAt) {
    // A way to bring an installed file into some condition, with what each kind of run must then
    // do about it. The last flag counts only when the file is rebuilt: the damaged file has it
    // set, yet outside verify it is not rebuilt and so must not appear in previous.
    struct State {
        std::string name;
        std::function<void(const fs::path& file, const std::string& bytes)> apply;
        bool is_rebuilt;            // outside verify
        bool is_rebuilt_in_verify;  // verify hashes what the record would vouch for
        bool is_replaced;           // a file stood there, so it goes to previous
    };
    const std::vector<State> states = {
        {"good", [](const fs::path&, const std::string&) {}, false, false, false},
        {"missing", [](const fs::path& file, const std::string&) { fs::remove(file); }, true, true, false},
        {"damaged, size and time put back",
         [](const fs::path& file, const std::string& bytes) {
             // The time has to be read before the write, which changes it. The changed byte keeps
             // the size as it was.
             auto time = fs::last_write_time(file);
             write_test_file(file, studio::with_byte_changed(bytes, bytes.size() / 2));
             fs::last_write_time(file, time);
         },
         false, true, true},
        {"grown", [](const fs::path& file, const std::string& bytes) { write_test_file(file, bytes + "!"); }, true,
         true, true},
        {"touched",
         [](const fs::path& file, const std::string&) {
             // The time no longer matches the record but the bytes do, so the file must be kept
             // and its new time recorded.
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
         },
         false, false, false},
        {"a folder in its place",
         [](const fs::path& file, const std::string&) {
             // The file has to go first, since a folder cannot be created where a file stands. The
             // empty folder is not a file worth keeping, so nothing is expected in previous.
             fs::remove(file);
             fs::create_directories(file);
         },
         true, true, false},
    };
    Build build{"1", {}, {}};
    std::vector<std::pair<std::string, const State*>> planned;
    // 24 files, each of the six states four times. The states alternate, so files needing work and
    // files needing none are looked at side by side: file 7 gets state 7 % 6 = 1, "missing".
    for (std::size_t i = 0; i < 4 * states.size(); ++i) {
        // The two digits keep name order equal to number order; without them f10 would sort before
        // f2.
        auto path = fmt::format("data/f{:02}.bin", i);
        build.files[path] = xorshift_bytes(100 + i, 2000 + 700 * i);
        // Points into states, which is const and outlives the plan.
        planned.emplace_back(path, &states[i % states.size()]);
    }
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "update");
        TempDir dir;
        InstallStudio studio;
        auto game = dir / "alpha";
        auto manifest = install_and_check(game, studio, build);
        // Applied after the install, so the record still describes the good files and each state
        // is a departure from it.
        for (const auto& [path, state] : planned) state->apply(game / path, build.files[path]);

        auto run = install(game, studio, manifest, verify);
        ASSERT_OK(run.result);
        std::uint64_t rebuilt = 0;
        for (const auto& [path, state] : planned) {
            SCOPED_TRACE(path + ", " + state->name);
            bool is_rebuilt = verify ? state->is_rebuilt_in_verify : state->is_rebuilt;
            rebuilt += is_rebuilt;
            if (is_rebuilt) {
                // Compared only for rebuilt files, because the damaged one rightly keeps its wrong
                // bytes outside verify. Using == inside EXPECT_TRUE keeps a failure from printing
                // the binary contents.
                EXPECT_TRUE(read_test_file(game / path) == build.files[path]);
            }
            // A path may be in previous only if the run replaced a file there. A missing file is
            // rebuilt too, but leaves nothing to keep.
            EXPECT_EQ(fs::exists(previous_dir(game) / path), is_rebuilt && state->is_replaced);
            auto entry = read_install_index(game).files.at(path);
            // Makes a fresh entry from the file on disk with the recorded digest; if it equals the
            // record, the next run can trust the record for this file. For the touched file this
            // shows that the new time was stored.
            auto now = indexed_file(game / path, entry.sha256);
            ASSERT_OK(now);
            EXPECT_EQ(entry, *now);
            // The recorded digest is that of the published bytes in all cases, even for the
            // damaged file that an update leaves alone on the word of the record.
            EXPECT_EQ(entry.sha256, sha256_hex(build.files[path]));
        }
        // Counts the rebuilt files only; those that were merely hashed again, such as the touched
        // ones, do not add to it.
        EXPECT_EQ(run.result->changed_files, rebuilt);

        std::uint64_t total = 0;
        for (const auto& file : manifest.files) total += file.size;
        // One report before any file, then one after each, so 24 files give 25 reports. Progress
        // runs on manifest sizes, so missing or grown files count like good ones, and the last
        // report stands at 241,200 bytes: 24 times 2,000 plus 700 times 276.
        std::vector<ProgressCounts> expected{{.total_bytes = total, .files_total = manifest.files.size()}};
        std::uint64_t done = 0;
        for (std::size_t i = 0; i < manifest.files.size(); ++i) {
            done += manifest.files[i].size;
            expected.push_back(
                {.done_bytes = done, .total_bytes = total, .files_done = i + 1, .files_total = manifest.files.size()});
        }
        EXPECT_EQ(counts_of(run, InstallPhase::checking), expected);
    }
}

// Big changes to one file, so a patch is smaller than the chunks it needs.
Build patched_build() {
    auto build = first_build();
    build.id = "2";
    auto pak = build.files["data/world.pak"];
    // Flips one byte at 100,000 and then at every 1,500,000 further on, nine places in all, the
    // last at 12,100,000. So many chunks change while the data that differs stays tiny. XOR with a
    // value other than zero cannot leave a byte as it was.
    for (std::size_t at = 100'000; at < pak.size(); at += 1'500'000) pak[at] ^= 0x5a;
    build.files["data/world.pak"] = pak;
    // A second changed file, so an update has two patches to fetch while readme.txt stays as it
    // is.
    build.files["bin/game"] = studio::with_byte_changed(build.files["bin/game"], 1000);
    return build;
}

// Gives the storage key of the first patch listed for the file, which tests use to count or spoil
// the fetches of that one object.
std::string patch_key(const Manifest& manifest, std::string_view path) {
    for (const auto& file : manifest.files) {
        if (file.path == path && !file.patches.empty()) return file.patches.front().key;
    }
    return "";
}

TEST(InstallBuild, UpdateByPatch) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    install_and_check(game, studio, first_build());
    auto second = patched_build();
    auto target = studio.publish(second);
    auto pak_key = patch_key(target, "data/world.pak");
    auto game_key = patch_key(target, "bin/game");
    // Both files need a patch here, or the counts below would measure chunk downloads instead.
    ASSERT_FALSE(pak_key.empty());
    ASSERT_FALSE(game_key.empty());
    studio.storage().reset_counts();

    auto run = install(game, studio, target);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), second.files);
    EXPECT_TRUE(is_executable(game / "bin/game"));
    // Exactly one request for each patch: a single chunk fetched on the side would make it three.
    EXPECT_EQ(studio.storage().total().requests, 2u) << "the two patches and nothing else";
    EXPECT_EQ(studio.storage().count(pak_key).requests, 1u);
    EXPECT_EQ(studio.storage().count(game_key).requests, 1u);
    // The run's own figure must agree with what the storage says it sent.
    EXPECT_EQ(run.result->downloaded_bytes, studio.storage().total().bytes);
    EXPECT_EQ(run.result->changed_files, 2u);
    // Two patches with a report before and after each make four. The totals in this phase are
    // patch sizes, not the sizes of the files built from them, so the last report ends at the
    // downloaded bytes.
    auto patching = counts_of(run, InstallPhase::patching);
    ASSERT_EQ(patching.size(), 4u) << "before and after each fetch";
    EXPECT_EQ(patching.back().done_bytes, run.result->downloaded_bytes);
    EXPECT_EQ(patching.back().total_bytes, run.result->downloaded_bytes);
}

// A way to make a patch unusable. It gets both the studio and the installed folder, since the
// fault may lie in the served patch or in the old file the patch applies to.
struct BadPatchCase {
    std::string name;
    std::function<void(InstallStudio&, const fs::path& game, const std::string& key)> spoil;
};

class BadPatch : public ::testing::TestWithParam<BadPatchCase> {};

TEST_P(BadPatch, FallsBackToChunks) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    install_and_check(game, studio, first_build());
    auto second = patched_build();
    auto target = studio.publish(second);
    auto key = patch_key(target, "data/world.pak");
    // Runs after publishing, when the key is known, and before the counts are reset, so they cover
    // only the update.
    GetParam().spoil(studio, game, key);
    studio.storage().reset_counts();

    auto run = install(game, studio, target);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), second.files);
    // The patch is asked for once and not again after it proved useless; the remaining requests
    // are chunks.
    EXPECT_EQ(studio.storage().count(key).requests, 1u);
    EXPECT_GT(studio.storage().total().requests, 1u) << "chunks fetched instead";
    // A half-built file from the failed patch must not stay behind once the update finishes.
    EXPECT_FALSE(fs::exists(staging_dir(game)));
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, BadPatch,
    ::testing::Values(BadPatchCase{"PatchBytesDamaged",
                                   [](InstallStudio& studio, const fs::path&, const std::string& key) {
                                       // The old file is good in this case; only the patch arrives
                                       // with wrong bytes.
                                       studio.storage().add_fault(key, Fault{.kind = Fault::Kind::corrupted});
                                   }},
                      // The old file changed behind the record's back: the patch builds
                      // something else, and the chunks located in it are wrong too.
                      BadPatchCase{"OldFileChangedUnderTheRecord",
                                   [](InstallStudio&, const fs::path& game, const std::string&) {
                                       auto pak = game / "data/world.pak";
                                       // Put back after the write, so the size and time still
                                       // agree with the record and checking has no cause to hash
                                       // the file.
                                       auto time = fs::last_write_time(pak);
                                       auto bytes = read_test_file(pak);
                                       // Changes one byte in every 4,096, 3,072 of them over the
                                       // 12 MiB, so damage is spread evenly and no long stretch of
                                       // the old file is still what the record claims.
                                       for (std::size_t at = 0; at < bytes.size(); at += 4096) bytes[at] ^= 1;
                                       write_test_file(pak, bytes);
                                       fs::last_write_time(pak, time);
                                   }},
                      BadPatchCase{"OldFileCutShort",
                                   [](InstallStudio&, const fs::path& game, const std::string&) {
                                       auto pak = game / "data/world.pak";
                                       // Half the file is gone, and here the size no longer agrees
                                       // with the record, unlike the case above.
                                       fs::resize_file(pak, fs::file_size(pak) / 2);
                                   }}),
    [](const auto& info) { return info.param.name; });

TEST(InstallBuild, RemovedFileGoesToPreviousAndRollbackBringsItBack) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    install_and_check(game, studio, first);
    // Not part of any build, so neither the update nor the rollback may move, change or delete it.
    write_test_file(game / "saves/slot1.sav", "my progress");

    Build second{"2", studio::with_file_removed(first.files, "readme.txt"), {"bin/game"}};
    // Other seed, same length: the file has to be replaced although its size did not change.
    second.files["bin/game"] = xorshift_bytes(3, 300'000);
    auto target = studio.publish(second);
    auto run = install(game, studio, target);
    ASSERT_OK(run.result);
    // game_files also sees the player's file, so it belongs in the expected tree both after the
    // update and after the rollback.
    auto expected = second.files;
    expected["saves/slot1.sav"] = "my progress";
    EXPECT_EQ(game_files(game), expected);
    EXPECT_EQ(read_test_file(previous_dir(game) / "readme.txt"), first.files["readme.txt"]);
    EXPECT_TRUE(is_executable(game / "bin/game"));

    // Must undo both kinds of change: the removed readme.txt returns and the replaced bin/game
    // gets its old bytes.
    ASSERT_OK(rollback_to_previous(game));
    expected = first.files;
    expected["saves/slot1.sav"] = "my progress";
    EXPECT_EQ(game_files(game), expected);
}

// After a rollback the folder is the earlier build in every way the record
// tells: its build, what an update patches from, what uninstall deletes.
TEST(InstallBuild, RollbackBringsBackTheEarlierBuildsRecord) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    install_and_check(game, studio, first_build());
    write_test_file(game / "saves/slot1.sav", "my progress");
    // Taken before the update so that the rolled-back record can be compared as a whole and not
    // just by its build id.
    auto earlier = read_install_index(game);
    auto target = studio.publish(patched_build());
    ASSERT_OK(install(game, studio, target).result);

    ASSERT_OK(rollback_to_previous(game));
    EXPECT_EQ(read_install_index(game), earlier);
    // The kept record has become the current one, so no copy of it may stay in its old place.
    EXPECT_FALSE(fs::exists(previous_record_path(game)));

    // The second update is the real test of the restored record: it can get by with two patches
    // only if the engine takes the folder for the earlier build again.
    studio.storage().reset_counts();
    auto again = install(game, studio, target);
    ASSERT_OK(again.result);
    EXPECT_EQ(studio.storage().total().requests, 2u) << "the two patches from the earlier build";

    // Back to the earlier build once more, so the uninstall works from a record that came out of a
    // rollback.
    ASSERT_OK(rollback_to_previous(game));
    uninstall_folder(game);
    std::vector<std::string> left;
    for (const auto& [path, bytes] : game_files(game)) left.push_back(path);
    // The uninstall removes the files of the recorded build and nothing else, so only the save is
    // left.
    EXPECT_EQ(left, std::vector<std::string>{"saves/slot1.sav"});
}

// A first install that moved a copy of the player's aside had no record to
// keep: after the rollback the folder's build is unknown.
TEST(InstallBuild, RollbackOfAFirstInstallLeavesNoRecord) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    // Lies at the path of a file in the build, with no record to say where it came from. The
    // install must move it aside, not overwrite it.
    write_test_file(game / "readme.txt", "the player's own copy");
    install_and_check(game, studio, first_build());
    ASSERT_TRUE(has_previous_build(game));

    ASSERT_OK(rollback_to_previous(game));
    // A default InstallIndex is what reading gives when nothing is recorded, so the folder no
    // longer claims to be the build that was taken back.
    EXPECT_EQ(read_install_index(game), InstallIndex{});
    EXPECT_EQ(read_test_file(game / "readme.txt"), "the player's own copy");
}

TEST(InstallBuild, CancelDuringDownloadsKeepsTheStoredChunksForTheNextRun) {
    TempDir dir;
    InstallStudio studio;
    auto build = first_build();
    auto manifest = studio.publish(build);
    auto game = dir / "alpha";
    // Slows each fetch so that the cancel lands while chunks are still to come; at full speed all
    // of them could be in before it is noticed.
    studio.storage().set_latency(20ms);
    auto control = std::make_shared<InstallControl>();
    auto run = install(game, studio, manifest, false, control, [&](const InstallProgress& report) {
        // Waits for a count above zero, because the phase opens with a report of nothing done. By
        // then at least one chunk is stored for the next run to find.
        if (report.phase == InstallPhase::downloading && report.counts.done_bytes > 0) control->cancel = true;
    });
    ASSERT_FALSE(run.result);
    EXPECT_TRUE(run.result.error().find<Cancelled>());
    EXPECT_TRUE(game_files(game).empty());
    EXPECT_FALSE(fs::exists(install_index_path(game)));
    auto first_requests = studio.storage().total().requests;
    std::size_t all_chunks = 0;
    new_chunk_bytes({}, manifest, &all_chunks);
    // Checks that the cancel really cut the downloads short; otherwise the second half of the test
    // would prove little.
    ASSERT_LT(first_requests, all_chunks) << "the cancel came too late to show anything";
    std::size_t stored = 0;
    // Counts complete chunks only. A ".part" file is a download that did not finish, and the next
    // run has to fetch that chunk again.
    for (const auto& entry : fs::directory_iterator(chunk_store_dir(game))) {
        if (entry.path().extension() != ".part") ++stored;
    }
    ASSERT_GT(stored, 0u);

    studio.storage().set_latency(0ms);
    studio.storage().reset_counts();
    auto again = install(game, studio, manifest);
    ASSERT_OK(again.result);
    EXPECT_EQ(game_files(game), build.files);
    // If there were 20 chunks and 5 had been stored, this run would make 15 requests. Fewer would
    // mean a partial file was taken for a chunk, more that a stored one was ignored.
    EXPECT_EQ(studio.storage().total().requests, all_chunks - stored) << "no stored chunk fetched again";
    EXPECT_LT(again.result->downloaded_bytes, new_chunk_bytes({}, manifest));
}

// The reply limit is far below every object here: each is bounded by what
// the manifest declares for it instead.
TEST(InstallBuild, ObjectsAreBoundedByTheirManifestSizesNotByTheReplyLimit) {
    TempDir dir;
    HttpLimits limits;
    // 16 bytes, so any chunk or patch held to this limit would fail, the patch counted below among
    // them.
    limits.download_body_limit = 16;
    InstallStudio studio(limits);
    auto game = dir / "alpha";
    install_and_check(game, studio, first_build());
    auto second = patched_build();
    auto target = studio.publish(second);
    studio.storage().reset_counts();
    auto run = install(game, studio, target);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), second.files);
    EXPECT_GT(studio.storage().count(patch_key(target, "data/world.pak")).bytes, 16u);
    EXPECT_EQ(studio.storage().total().requests, 2u) << "the two patches, each once";
}

TEST(InstallBuild, CancelEndsAStalledTransferAndStartsNoAttempt) {
    TempDir dir;
    InstallStudio studio;
    auto manifest = studio.publish(first_build());
    auto game = dir / "alpha";
    // Every fetch sends part of its object, then nothing for a minute.
    studio.storage().add_fault("", Fault::stalled(60s), 1000);
    auto control = std::make_shared<InstallControl>();
    // Filled by the other thread, hence the optional. The name is qualified because inside a test
    // body plain Run finds the member function of testing::Test, which hides the struct.
    std::optional<mirelo::Run> run;
    // A jthread joins when it goes out of scope, so an assertion that returns early does not end
    // the program. It is declared after the objects its lambda refers to, so it is joined before
    // they are destroyed.
    std::jthread installing([&] { run.emplace(install(game, studio, manifest, false, control)); });
    // Waits for the first transfer to be under way, with a limit so that an install that fetches
    // nothing fails the test instead of hanging it.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         studio.storage().in_flight() == 0 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
    }
    // Gives the other parallel downloads time to start, so that the count read next has settled
    // and any later request can be put down to the cancel.
    std::this_thread::sleep_for(300ms);
    const auto requests = studio.storage().total().requests;
    ASSERT_GT(requests, 0u);
    // Taken before the flag is set, so the measured time covers the whole reaction to the cancel.
    auto cancelled_at = std::chrono::steady_clock::now();
    control->cancel = true;
    installing.join();
    // Generous for a loaded machine; without the cancel it would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->result);
    EXPECT_TRUE(run->result.error().find<Cancelled>()) << run->result.error().display();
    EXPECT_EQ(studio.storage().total().requests, requests) << "no attempt after the cancel";
    // A transfer ended by the cancel must not be treated like one that failed, which would be
    // tried again.
    EXPECT_EQ(studio.retries(), 0);
}

TEST(InstallBuild, StudioThatGoesDownEndsTheRunAfterOneObjectsAttempts) {
    TempDir dir;
    InstallStudio studio;
    Build build{"1", {}, {}};
    // One small file each, far more than are fetched at once, so many chunks are still waiting
    // when the studio goes down.
    constexpr int files = 64;
    for (int i = 0; i < files; ++i) build.files[fmt::format("data/{:02}.bin", i)] = xorshift_bytes(10 + i, 60'000);
    auto manifest = studio.publish(build);
    auto game = dir / "alpha";
    studio.storage().set_latency(20ms);
    // Atomic because the callback adds to it during the install while this thread polls it.
    std::atomic<int> stored{0};
    std::optional<mirelo::Run> run;
    std::jthread installing([&] {
        run.emplace(install(game, studio, manifest, false, std::make_shared<InstallControl>(),
                            [&](const InstallProgress& report) {
                                if (report.phase == InstallPhase::downloading && report.counts.done_bytes > 0) {
                                    ++stored;
                                }
                            }));
    });
    // Lets three downloading reports through first, so there are stored chunks whose survival can
    // be checked, but gives up after ten seconds.
    for (auto end = std::chrono::steady_clock::now() + 10s; stored < 3 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
    }
    studio.stop_answering();
    // The join comes before run is read, so the two threads do not touch it at the same time.
    installing.join();
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->result);
    const auto* http = run->result.error().find<HttpError>();
    ASSERT_NE(http, nullptr) << run->result.error().display();
    EXPECT_EQ(http->kind, HttpError::Kind::connect) << run->result.error().display();
    // Only the fetches under way when the first gave up used their attempts
    // (three retries each), not every chunk still to come.
    EXPECT_LE(studio.retries(), 3 * static_cast<int>(max_chunk_downloads) + 3);
    EXPECT_GE(stored.load(), 3);
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(chunk_store_dir(game))) {
        if (entry.path().extension() != ".part") ++kept;
    }
    EXPECT_GE(kept, 3u) << "the chunks stored stay for the next run";
    // Fewer than all 64, so the studio did go down while downloads were still outstanding.
    EXPECT_LT(kept, static_cast<std::size_t>(files));
}

// A source that runs out of memory for patches, which the engine fetches
// on its own thread.
class OutOfMemoryForPatches final : public DownloadSource {
public:
    // Wraps the real source, so chunks still arrive as usual and only patches fail.
    explicit OutOfMemoryForPatches(std::shared_ptr<const DownloadSource> inner) : inner_(std::move(inner)) {}
    Result<std::string> fetch(std::string_view key, const FetchBounds& bounds = {}) const override {
        // Throws instead of returning an error, since running out of memory does not come as a
        // Result. The engine has to catch it and turn it into one.
        if (key.starts_with("patches/")) throw std::bad_alloc();
        return inner_->fetch(key, bounds);
    }
    Result<void> fetch_into(std::string_view key, BodySink& sink, const FetchBounds& bounds = {}) const override {
        return inner_->fetch_into(key, sink, bounds);
    }

private:
    std::shared_ptr<const DownloadSource> inner_;
};

TEST(InstallBuild, RunningOutOfMemoryIsTheRunsErrorNotTheProgramsEnd) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    install_and_check(game, studio, first);
    auto target = studio.publish(patched_build());
    // Calls install_build directly because the source is wrapped. The empty progress callback also
    // shows that a run needs no listener.
    auto result = install_build(game, std::make_shared<OutOfMemoryForPatches>(studio.source()), {}, target,
                                std::make_shared<InstallControl>(), false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "out of memory");
    // The failed run must leave the installed build as it was.
    EXPECT_EQ(game_files(game), first.files);
}

// Paused before its first file, the install does nothing until it is
// cancelled, then ends within one look at the control.
TEST(InstallBuild, CancelWhilePausedEndsPromptlyHavingTouchedNothing) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    auto installed = install_and_check(game, studio, first);
    auto record = read_test_file(install_index_path(game));
    auto second = first;
    second.id = "2";
    second.files["readme.txt"] = "two";
    auto target = studio.publish(second);
    studio.storage().reset_counts();
    auto control = std::make_shared<InstallControl>();
    // Set before the run starts, so the engine meets the pause at its first look at the control.
    control->paused = true;
    // Written by the canceller and read only after its join, so it needs no lock.
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
        // Half a second of pause, time enough for an engine that ignored it to make requests or
        // change files, which the checks below would show.
        std::this_thread::sleep_for(500ms);
        cancelled_at = std::chrono::steady_clock::now();
        control->cancel = true;
    });
    auto run = install(game, studio, target, false, control);
    // Taken before the join, so the wait for the canceller does not count.
    auto ended_at = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(run.result);
    EXPECT_TRUE(run.result.error().find<Cancelled>());
    EXPECT_LT(ended_at - cancelled_at, 400ms);
    EXPECT_EQ(run.reports.size(), 1u) << "only the first checking report";
    EXPECT_EQ(studio.storage().total().requests, 0u);
    // The record is compared as raw text, so even a rewrite with other contents for the same build
    // would be noticed.
    EXPECT_EQ(read_test_file(install_index_path(game)), record);
    EXPECT_EQ(game_files(game), first.files);
}

// The workers looking at files ahead of the caller neither outlive the run nor
// let a file be reported after the cancel.
TEST(InstallBuild, CancelDuringCheckingEndsAfterTheFileInHand) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    Build build{"1", {}, {}};
    for (int i = 0; i < 40; ++i) build.files[fmt::format("f{:02}.bin", i)] = xorshift_bytes(200 + i, 50'000);
    auto manifest = install_and_check(game, studio, build);
    auto record = read_test_file(install_index_path(game));
    auto control = std::make_shared<InstallControl>();
    // A plain counter is enough, since the hook runs under the lock of the install() wrapper.
    std::size_t checking = 0;
    auto run = install(game, studio, manifest, /*verify=*/true, control, [&](const InstallProgress& report) {
        // The first checking report comes before any file, so the fourth one follows the third
        // file. None of the other 37 may be reported after it, even if a worker has already looked
        // at them.
        if (report.phase == InstallPhase::checking && ++checking == 4) control->cancel = true;
    });
    ASSERT_FALSE(run.result);
    EXPECT_TRUE(run.result.error().find<Cancelled>());
    EXPECT_EQ(run.reports.size(), 4u) << "the first report and three files";
    EXPECT_EQ(read_test_file(install_index_path(game)), record);
}

// Finds a file by its path, or gives nullptr. The pointer leads into the manifest, so that must
// outlive it and its file list must not change meanwhile.
const ManifestFile* manifest_file(const Manifest& manifest, std::string_view path) {
    for (const auto& file : manifest.files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

TEST(InstallBuild, DamagedChunksInTheStoreAreFetchedAgain) {
    TempDir dir;
    InstallStudio studio;
    auto build = first_build();
    auto manifest = studio.publish(build);
    auto game = dir / "alpha";
    const ManifestFile* pak = manifest_file(manifest, "data/world.pak");
    ASSERT_TRUE(pak);
    // Damaged in place, cut short, grown.
    const std::vector<std::int64_t> size_changes{0, -1000, 1000};
    for (std::size_t index = 0; index < size_changes.size(); ++index) {
        // Takes chunks 1 to 3 of the large file and leaves chunk 0 out of the store, so damaged
        // and absent chunks meet in one run.
        const auto& [key, size] = pak->chunks.at(index + 1);
        // The sum is done with signed numbers so that -1000 shortens the chunk. The filler bytes
        // cannot match the chunk's digest, so even the one with the right size has to be found out
        // by hashing.
        write_test_file(
            chunk_store_dir(game) / key,
            std::string(static_cast<std::size_t>(static_cast<std::int64_t>(size) + size_changes[index]), 'x'));
    }

    auto run = install(game, studio, manifest);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), build.files);
    for (std::size_t index = 0; index < size_changes.size(); ++index) {
        const auto& key = pak->chunks.at(index + 1).first;
        // Exactly one request: the stored copy was rejected, and the fetched one was good at the
        // first try.
        EXPECT_EQ(studio.storage().count(studio::chunk_remote_key(key)).requests, 1u);
    }
    // The same amount as with an empty store, as none of the three planted chunks could be used.
    EXPECT_EQ(run.result->downloaded_bytes, new_chunk_bytes({}, manifest));
}

// Files of many chunks and of one, built at once: the assembling reports
// still run through the files and their chunks in manifest order, and a
// chunk fetched again shows in the downloaded bytes at its own report.
TEST(InstallBuild, AssemblingReportsFollowManifestOrder) {
    TempDir dir;
    InstallStudio studio;
    auto build = first_build();
    // Twelve files from 100 to 55,100 bytes next to the 12 MiB one, so small files can be finished
    // long before the large one although they may come later in the manifest.
    for (int i = 0; i < 12; ++i) build.files["small/" + std::to_string(i)] = xorshift_bytes(40 + i, 100 + 5000 * i);
    auto manifest = studio.publish(build);
    auto game = dir / "alpha";
    // A chunk left in the store by an earlier run, damaged since: assembly
    // finds it bad and fetches it again.
    const ManifestFile* pak = manifest_file(manifest, "data/world.pak");
    ASSERT_TRUE(pak);
    const auto& [damaged_key, damaged_size] = pak->chunks.at(2);
    // Has the right size, so the download phase takes it for present. Only when its bytes are
    // hashed during assembly does the damage show.
    write_test_file(chunk_store_dir(game) / damaged_key, std::string(damaged_size, 'x'));

    auto run = install(game, studio, manifest);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), build.files);

    std::uint64_t total = 0;
    for (const auto& file : manifest.files) total += file.size;
    // What the download phase brings in: all chunks but the damaged one, which seems to be there
    // already.
    const std::uint64_t fetched_first = new_chunk_bytes({}, manifest) - damaged_size;
    std::vector<ProgressCounts> expected;
    std::uint64_t done = 0;
    std::uint64_t downloaded = fetched_first;
    for (const auto& file : manifest.files) {
        for (const auto& [key, size] : file.chunks) {
            done += size;
            // The repaired chunk adds its size at the first place it is used. The second condition
            // stops it being added again if the same key comes up later.
            if (key == damaged_key && downloaded == fetched_first) downloaded += size;
            // One report for each chunk, with the bytes done so far. Builds that finish early have
            // to wait their turn for this sequence to come out.
            expected.push_back({.done_bytes = done, .total_bytes = total, .downloaded_bytes = downloaded});
        }
    }
    EXPECT_EQ(counts_of(run, InstallPhase::assembling), expected);
    EXPECT_EQ(run.result->downloaded_bytes, fetched_first + damaged_size);
}

// A chunk this run fetched is not hashed again when assembled; should its
// store file change before then, the file's digest catches it and the file
// is built again with every chunk checked. A file of one such chunk is the
// store file under a second name, hashed once linked.
TEST(InstallBuild, StoredChunkDamagedAfterItsDownloadIsFetchedAgain) {
    struct Case {
        const char* name;
        std::string path;
        std::size_t chunk;
    };
    const std::vector<Case> cases = {
        {"chunk of a large file", "data/world.pak", 1},
        {"file of one chunk", "readme.txt", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        InstallStudio studio;
        auto build = first_build();
        auto manifest = studio.publish(build);
        auto game = dir / "alpha";
        const ManifestFile* target = manifest_file(manifest, each.path);
        ASSERT_TRUE(target);
        const auto& [key, size] = target->chunks.at(each.chunk);
        bool is_damaged = false;
        auto damage_when_stored = [&](const InstallProgress& report) {
            // The report that shows everything downloaded is the moment between storing and
            // assembling. Any earlier and the chunk might not be in the store yet. The flag keeps
            // the damage to one time, so the copy fetched again stays good.
            if (report.phase == InstallPhase::downloading && report.counts.done_bytes == report.counts.total_bytes &&
                !is_damaged) {
                auto bytes = read_test_file(chunk_store_dir(game) / key);
                // Flips a single bit and keeps the size, so nothing short of a hash can reveal it.
                bytes[bytes.size() / 2] ^= 1;
                write_test_file(chunk_store_dir(game) / key, bytes);
                is_damaged = true;
            }
        };
        auto run = install(game, studio, manifest, false, std::make_shared<InstallControl>(), damage_when_stored);
        ASSERT_OK(run.result);
        ASSERT_TRUE(is_damaged);
        EXPECT_EQ(game_files(game), build.files);
        // Once in the download phase and once more after the damage was found.
        EXPECT_EQ(studio.storage().count(studio::chunk_remote_key(key)).requests, 2u);
        // The chunk was transferred twice, so its size counts twice.
        EXPECT_EQ(run.result->downloaded_bytes, new_chunk_bytes({}, manifest) + size);
    }
}

// Files of one chunk may take the store file itself, but no two game files
// ever end up as one file: writing to one must not change the other.
TEST(InstallBuild, FilesWithTheSameBytesStaySeparateFiles) {
    TempDir dir;
    InstallStudio studio;
    const std::string bytes = xorshift_bytes(11, 70'000);
    // Three files share the same bytes and thus the same chunk, which invites linking one stored
    // file to several paths. The fourth differs and serves as a plain case.
    Build build{"5", {{"a.cfg", bytes}, {"b.cfg", bytes}, {"c/d.cfg", bytes}, {"other", "other"}}, {}};
    auto manifest = studio.publish(build);
    auto game = dir / "alpha";
    auto run = install(game, studio, manifest);
    ASSERT_OK(run.result);
    EXPECT_EQ(game_files(game), build.files);
    std::set<ino_t> inodes;
    for (const auto& [path, content] : build.files) {
        // The word struct is needed, since stat also names the function called on the next line.
        struct stat status {};
        ASSERT_EQ(::stat((game / path).c_str(), &status), 0) << path;
        // A link count of one means the file has no second name anywhere, neither in the game nor
        // left over in the chunk store.
        EXPECT_EQ(status.st_nlink, 1u) << path;
        inodes.insert(status.st_ino);
    }
    // Inode numbers are unique within a file system, and these files lie in one folder tree, so
    // four paths must give four numbers.
    EXPECT_EQ(inodes.size(), build.files.size());
}

// A fault on one object, how many requests it hits and how the update must end. A "{}" in the
// error stands for the address of the object, known only once the studio runs.
struct FaultCase {
    std::string name;
    Fault fault;
    int count = 1;
    std::string error;  // empty when the install gets through
};

class StorageFault : public ::testing::TestWithParam<FaultCase> {};

// Each fault ends in a finished update or in its error with the old build
// intact; never in a wrong file. The next run then finishes.
TEST_P(StorageFault, EndsFinishedOrWithItsErrorNeverWithAWrongFile) {
    TempDir dir;
    HttpLimits limits;
    // One second for a whole transfer, so the two-second stall runs into the limit instead of just
    // slowing the download.
    limits.download_total = 1s;
    InstallStudio studio(limits);
    auto game = dir / "alpha";
    auto first = first_build();
    auto installed = install_and_check(game, studio, first);
    auto second = first;
    second.id = "2";
    second.files["data/world.pak"] = studio::with_byte_changed(second.files["data/world.pak"], 3 << 20);
    second.files["new.txt"] = "new in two";
    auto target = studio.publish(second, /*with_patches=*/false);
    const ManifestFile* pak = manifest_file(target, "data/world.pak");
    ASSERT_TRUE(pak);
    // Ends up as the last chunk of the new file that no installed file has. It must be compared
    // with the chunks of every installed file, because a chunk found in any of them need not be
    // fetched and a fault on it would go unnoticed.
    std::string key;
    for (const auto& chunk : pak->chunks) {
        bool is_new = true;
        for (const auto& old_file : installed.files) {
            for (const auto& old : old_file.chunks) is_new &= old.first != chunk.first;
        }
        if (is_new) key = studio::chunk_remote_key(chunk.first);
    }
    ASSERT_FALSE(key.empty());
    const auto& each = GetParam();
    // Added after the first install, so only the update can meet it.
    studio.storage().add_fault(key, each.fault, each.count);

    auto run = install(game, studio, target);
    if (each.error.empty()) {
        ASSERT_OK(run.result);
        EXPECT_EQ(game_files(game), second.files);
        // The update got through, so there is no failed run to recover from.
        return;
    }
    ASSERT_FALSE(run.result);
    auto expected = each.error;
    if (auto at = expected.find("{}"); at != std::string::npos) {
        expected.replace(at, 2, studio.storage_url() + "/" + key);
    }
    EXPECT_EQ(run.result.error().display(), expected);
    // After an error the folder and its record must still be the first build, including no trace
    // of the new file.
    EXPECT_EQ(game_files(game), first.files);
    EXPECT_EQ(read_install_index(game).build, "1");

    // The fault was used up by the failed run, so the same update must now finish.
    auto again = install(game, studio, target);
    ASSERT_OK(again.result);
    EXPECT_EQ(game_files(game), second.files);
}

// The server error that lasts uses a count of 4 because a download gets one attempt and three
// retries; with 3 the last retry would succeed. Expiry, a single 503, a stall and a drop are got
// over within the run. Truncated and corrupted replies end it at once even though another fetch
// would be good: the error comes although the count is 1.
INSTANTIATE_TEST_SUITE_P(
    Faults, StorageFault,
    ::testing::Values(
        FaultCase{"TokenExpired", Fault{.kind = Fault::Kind::expired}, 1, ""},
        FaultCase{"ServerErrorOnce", Fault{.kind = Fault::Kind::server, .status = 503}, 1, ""},
        FaultCase{"ServerErrorEveryAttempt", Fault{.kind = Fault::Kind::server, .status = 500}, 4,
                  "download {} failed: HTTP 500 Internal Server Error"},
        FaultCase{"Stalled", Fault{.kind = Fault::Kind::stall, .stall = 2s}, 1, ""},
        FaultCase{"Dropped", Fault{.kind = Fault::Kind::dropped}, 1, ""},
        FaultCase{"Truncated", Fault{.kind = Fault::Kind::truncated}, 1, "a downloaded part did not check out"},
        FaultCase{"Corrupted", Fault{.kind = Fault::Kind::corrupted}, 1, "a downloaded part did not check out"}),
    [](const auto& info) { return info.param.name; });

// Two one-chunk files of the same size, so the reports come in one order.
TEST(InstallBuild, ReportsEveryPhaseInOrderAndTheOutcome) {
    TempDir dir;
    InstallStudio studio;
    Build build{"7", {{"a.bin", xorshift_bytes(4, 1000)}, {"b.bin", xorshift_bytes(5, 1000)}}, {}};
    auto manifest = studio.publish(build);
    auto run = install(dir / "alpha", studio, manifest);
    ASSERT_OK(run.result);

    // Builds an expected report. The speed is left at 0, because it depends on timing and is dealt
    // with separately below.
    auto at = [](InstallPhase phase, std::uint64_t done, std::uint64_t total, std::uint64_t files_done,
                 std::uint64_t files_total, std::uint64_t downloaded = 0) {
        return InstallProgress{
            phase, "7", {done, total, files_done, files_total, downloaded, 0}, std::string(phase_label(phase))};
    };
    using enum InstallPhase;
    // Checking and assembling move on by 1,000 bytes a file. Downloading opens with a report of
    // nothing done, assembling does not, and indexing carries no counts. The downloaded figure
    // stays at 2,000 once everything is in.
    std::vector<InstallProgress> expected{
        at(checking, 0, 2000, 0, 2),
        at(checking, 1000, 2000, 1, 2),
        at(checking, 2000, 2000, 2, 2),
        at(indexing, 0, 0, 0, 0),
        at(downloading, 0, 2000, 0, 0, 0),
        at(downloading, 1000, 2000, 0, 0, 1000),
        at(downloading, 2000, 2000, 0, 0, 2000),
        at(assembling, 1000, 2000, 0, 0, 2000),
        at(assembling, 2000, 2000, 0, 0, 2000),
        at(finishing, 1, 1, 2, 2, 2000),
    };
    auto reports = run.reports;
    // Speed varies from run to run, so it is checked to be above zero and then cleared to allow
    // the exact comparison. The opening downloading report is left out, as it must already say 0.
    for (auto& report : reports) {
        if (report.phase == downloading && report.counts.done_bytes > 0) {
            EXPECT_GT(report.counts.bytes_per_second, 0u);
            report.counts.bytes_per_second = 0;
        }
    }
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(run.result->build, "7");
    EXPECT_EQ(run.result->changed_files, 2u);
    EXPECT_EQ(run.result->downloaded_bytes, 2000u);
    EXPECT_EQ(run.result->reused_bytes, 0u);
    EXPECT_GT(run.result->seconds, 0.0);
    EXPECT_LT(run.result->seconds, 60.0);
}

TEST(InstallBuild, TouchedFileIsHashedAgainNotRebuilt) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto manifest = install_and_check(game, studio, first_build());
    auto before = read_install_index(game).files.at("readme.txt");
    // Moves the time an hour on and leaves the bytes alone, so the record can no longer vouch for
    // the file and it has to be hashed.
    fs::last_write_time(game / "readme.txt", fs::last_write_time(game / "readme.txt") + std::chrono::hours(1));
    studio.storage().reset_counts();

    auto run = install(game, studio, manifest);
    ASSERT_OK(run.result);
    EXPECT_EQ(run.result->changed_files, 0u);
    EXPECT_EQ(studio.storage().total().requests, 0u);
    auto after = read_install_index(game).files.at("readme.txt");
    // The new time is stored with the old digest, so the next run can trust the record again
    // without another hash.
    EXPECT_NE(after.mtime, before.mtime);
    EXPECT_EQ(after.sha256, before.sha256);
}

// A manifest whose digest does not match its own chunks: the file is built,
// found wrong and nothing in the folder changes.
TEST(InstallBuild, AssembledFileWithAWrongDigestEndsWithCorrupt) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    install_and_check(game, studio, first);
    auto second = first;
    second.id = "2";
    second.files["readme.txt"] = "Welcome to Alpha two.\n";
    auto target = studio.publish(second);
    // Changed in the manifest after publishing, so each chunk still matches its own key and only
    // the check of the finished file can fail.
    for (auto& file : target.files) {
        if (file.path == "readme.txt") file.sha256 = std::string(64, '0');
    }
    auto run = install(game, studio, target);
    ASSERT_FALSE(run.result);
    ASSERT_TRUE(run.result.error().find<Corrupt>());
    EXPECT_EQ(run.result.error().display(), "readme.txt did not check out");
    // The wrong file was built outside the game tree, so the installed readme.txt and the record
    // still belong to build 1.
    EXPECT_EQ(game_files(game), first.files);
    EXPECT_EQ(read_install_index(game).build, "1");
}

TEST(InstallBuild, BuildWithoutFilesRemovesEveryInstalledFileThroughTheJournal) {
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    // Starts as the manifest of the installed build and is emptied below, which gives a valid
    // manifest with no files without publishing one.
    auto empty = install_and_check(game, studio, first);
    write_test_file(game / "saves/slot1.sav", "mine");
    empty.build = "2";
    empty.files.clear();

    auto run = install(game, studio, empty);
    ASSERT_OK(run.result);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside would split the macro's arguments.
    EXPECT_EQ(game_files(game), (studio::TreeFiles{{"saves/slot1.sav", "mine"}}));
    // Removed files do not count as changed; they show up in the previous folder, which the next
    // line compares with the whole first build.
    EXPECT_EQ(run.result->changed_files, 0u);
    EXPECT_EQ(game_files(previous_dir(game)), first.files);
    EXPECT_EQ(read_install_index(game).build, "2");
}

// A folder replaced by a link, a change that makes the update need that folder, and the refusal
// expected.
struct LinkCase {
    std::string name;
    std::string linked;  // below the game folder, moved elsewhere and linked back
    std::function<void(Build&)> change;
    std::string error;  // "{game}" stands for the game folder
};

class LinkedFolder : public ::testing::TestWithParam<LinkCase> {};

// A player who moved a folder elsewhere and linked it back: the update would
// write or move files through the link, so it is refused before anything is
// fetched or moved, and what lies behind the link stays as it was.
TEST_P(LinkedFolder, IsRefusedBeforeAnythingMoves) {
    const auto& each = GetParam();
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto first = first_build();
    install_and_check(game, studio, first);
    // Matters for the staging folder, which a finished install does not leave behind. The other
    // two exist already, and then this does nothing.
    fs::create_directories(game / each.linked);
    // The target lies in the same temporary folder, so a plain rename is enough to move it out of
    // the game.
    fs::rename(game / each.linked, dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", game / each.linked);
    auto second = first;
    second.id = "2";
    each.change(second);
    auto target = studio.publish(second);
    // Both trees are taken after the link is in place, so they show the state the refused run
    // started from and must not alter.
    auto before = game_files(dir / "elsewhere");
    auto files_before = game_files(game);
    studio.storage().reset_counts();

    auto run = install(game, studio, target);
    ASSERT_FALSE(run.result);
    auto expected = each.error;
    expected.replace(expected.find("{game}"), 6, game.string());
    EXPECT_EQ(run.result.error().display(), expected);
    // No journal means the refusal came before the swap began, so there is nothing for a later run
    // to finish or undo.
    EXPECT_FALSE(fs::exists(swap_journal_path(game)));
    EXPECT_EQ(game_files(dir / "elsewhere"), before);
    EXPECT_EQ(game_files(game), files_before);
    EXPECT_EQ(studio.storage().total().requests, 0u);
    EXPECT_EQ(read_install_index(game).build, "1");
}

// Each case needs its folder for another reason: to write a changed file, to move a removed file
// out, and to build in staging. The removed program is also dropped from the executable set, so
// the build does not name a file it lacks.
INSTANTIATE_TEST_SUITE_P(Links, LinkedFolder,
                         ::testing::Values(LinkCase{"OnTheWayToAChangedFile", "data",
                                                    [](Build& build) {
                                                        build.files["data/world.pak"] = studio::with_byte_changed(
                                                            build.files["data/world.pak"], 10);
                                                    },
                                                    "cannot install data/world.pak: {game}/data is a link"},
                                           LinkCase{"OnTheWayToARemovedFile", "bin",
                                                    [](Build& build) {
                                                        build.files.erase("bin/game");
                                                        build.executable.clear();
                                                    },
                                                    "cannot install bin/game: {game}/bin is a link"},
                                           LinkCase{"TheStagingFolder", ".launcher/staging",
                                                    [](Build& build) { build.files["readme.txt"] = "changed"; },
                                                    "cannot install: {game}/.launcher/staging is a link"}),
                         [](const auto& info) { return info.param.name; });

// Where a link is planted, what it leads to, and whether the engine deals with it at once or first
// ends with an error that names it.
struct PlantedLinkCase {
    std::string name;
    std::string link;      // below the game folder; "{readme}" stands for readme.txt's one chunk key
    bool leads_to_folder;  // to the outside folder, else to the file in it
    bool is_verify;        // planted in the installed game, whose files are then checked
    bool fails_once;       // the first run ends saying so, the next one installs
};

class PlantedLink : public ::testing::TestWithParam<PlantedLinkCase> {};

// A tree's files by their digests, so a failure prints short; a link stays "-> where".
std::map<std::string, std::string> digests_of(const studio::TreeFiles& files) {
    std::map<std::string, std::string> digests;
    // Links keep their text instead of a digest, so a link left where a file should be cannot
    // compare equal to that file, even if its target has the right bytes.
    for (const auto& [path, bytes] : files) digests[path] = bytes.starts_with("-> ") ? bytes : sha256_hex(bytes);
    return digests;
}

// Anything that can write the game folder can plant a link among the engine's
// own files: the engine writes nothing through it, changes no mode through it,
// and installs no link.
TEST_P(PlantedLink, IsNeverFollowedAndTheInstallCompletes) {
    const auto& each = GetParam();
    TempDir dir;
    InstallStudio studio;
    auto game = dir / "alpha";
    auto build = first_build();
    auto manifest = studio.publish(build);
    if (each.is_verify) {
        ASSERT_OK(install(game, studio, manifest).result);
    }
    auto outside = dir / "outside";
    // The outside file holds the very bytes of bin/game, so a check that read through the link
    // would find nothing wrong. The engine has to notice the link itself.
    write_test_file(outside / "file", build.files["bin/game"]);
    // No execute bit, while bin/game needs one, so a mode set through the link would show up in
    // the comparison at the end.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(outside / "file", mode);
    auto link = each.link;
    if (auto at = link.find("{readme}"); at != std::string::npos) {
        link.replace(at, 8, manifest_file(manifest, "readme.txt")->chunks.front().first);
    }
    // Before a first install the engine's folders do not exist yet, so the parents of the link
    // have to be made.
    fs::create_directories((game / link).parent_path());
    // Clears the place for the link. In the verify case this takes away the installed program;
    // where nothing stands it does nothing.
    fs::remove(game / link);
    if (each.leads_to_folder) {
        fs::create_directory_symlink(outside, game / link);
    } else {
        fs::create_symlink(outside / "file", game / link);
    }
    auto outside_before = digests_of(game_files(outside));

    auto run = install(game, studio, manifest, each.is_verify);
    if (each.fails_once) {
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().display(), "cannot install: " + (game / link).string() + " is a link");
        EXPECT_EQ(digests_of(game_files(outside)), outside_before);
        // The same call again, with no cleaning up by the test in between, so the engine must have
        // got the link out of the way on its own.
        run = install(game, studio, manifest, each.is_verify);
    }

    ASSERT_OK(run.result);
    EXPECT_EQ(digests_of(game_files(outside)), outside_before);
    EXPECT_EQ(fs::status(outside / "file").permissions(), mode);
    // A real file must stand at each path of the build, with no link among them.
    EXPECT_EQ(digests_of(game_files(game)), digests_of(build.files));
    EXPECT_TRUE(is_executable(game / "bin/game"));
    EXPECT_FALSE(fs::exists(staging_dir(game)));
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLink,
    ::testing::Values(PlantedLinkCase{"AtAStorePartFile", ".launcher/chunks/{readme}.part", false, false, false},
                      PlantedLinkCase{"AtAStagingSubfolder", ".launcher/staging/data", true, false, false},
                      PlantedLinkCase{"AtTheStagingFolder", ".launcher/staging", true, false, true},
                      PlantedLinkCase{"AtTheChunkStore", ".launcher/chunks", true, false, true},
                      PlantedLinkCase{"AtThePreviousFolder", ".launcher/previous", true, false, true},
                      PlantedLinkCase{"AtTheEngineFolder", ".launcher", true, false, true},
                      PlantedLinkCase{"AtAnInstalledProgramWhenVerifying", "bin/game", false, true, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mirelo
