/*
 * Kills an install or a rollback before each of its events in turn, and checks that running it
 * again ends in exactly the right files. The work happens in a child process, since a kill would
 * end the test itself; the child logs its events, which gives both their number and the phase it
 * died in. The fixture publishes two builds to a local folder and prepares a template game folder.
 * For every kill the tests copy that starting state, run the child, inspect what it left, and
 * finish the work in this process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folder_source.h"
#include "install/engine.h"
#include "install/folder_paths.h"
#include "install/patch.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "install_studio.h"
#include "json/record.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "studio/publisher.h"
#include "studio/signing.h"
#include "studio/testdata.h"

#ifndef MIRELO_INSTALL_CHILD
#error "MIRELO_INSTALL_CHILD names the crash tests' child program"
#endif

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using studio::TreeFiles;
using studio::xorshift_bytes;
using testing::Build;
using testing::FolderSource;
using testing::game_files;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// An end by signal 9, SIGKILL, is reported as 128 plus the signal's number, as shells do.
constexpr int killed = 128 + 9;

// Made anew at each use, so its bytes must be the same every time; they depend only on the seeds
// and sizes given here.
Build first_build() {
    return Build{"1",
                 {{"data/world.pak", xorshift_bytes(11, 4 << 20)},
                  {"data/music.ogg", xorshift_bytes(12, 1'500'000)},
                  {"bin/game", xorshift_bytes(13, 200'000)},
                  {"readme.txt", "Welcome to Alpha.\n"}},
                 {"bin/game"}};
}

// Every phase has work: a patched file, a changed file cut for its chunks and
// downloaded, new files, a removed file.
Build second_build() {
    auto build = first_build();
    build.id = "2";
    // One byte in 4 MiB differs, which makes a patch far smaller than the file.
    build.files["data/world.pak"] = studio::with_byte_changed(build.files["data/world.pak"], 2 << 20);
    // Another seed gives wholly different content, so the old file offers nothing to build this
    // one from.
    build.files["data/music.ogg"] = xorshift_bytes(14, 1'500'000);
    build.files.erase("readme.txt");
    build.files["bin/tool"] = xorshift_bytes(15, 100'000);
    build.files["data/movies.bik"] = xorshift_bytes(16, 3 << 20);
    build.executable.insert("bin/tool");
    return build;
}

// What a run left in the engine's folder that no later run would use: a
// staging tree, or an atomic writer's temporary file.
std::vector<std::string> debris(const fs::path& game) {
    std::vector<std::string> found;
    if (fs::exists(staging_dir(game))) found.push_back("staging");
    // Throws if the folder is missing, so this is for a game folder on which an install has
    // already run.
    for (const auto& entry : fs::directory_iterator(game / ".launcher")) {
        auto name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Copies a folder with its files' times and modes, so the install record
// still trusts the copies.
void copy_tree(const fs::path& from, const fs::path& to) {
    // Starts from nothing, so no file of the run before can remain.
    fs::remove_all(to);
    fs::create_directories(to);
    // A folder is visited before its contents, so the parent of each copied file already exists.
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        auto target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else {
            fs::copy_file(entry.path(), target);
            // copy_file keeps the mode but gives the copy a new time, so the time is set
            // afterwards.
            fs::last_write_time(target, fs::last_write_time(entry.path()));
        }
    }
}

struct Scenario {
    std::string name;
    // If false, the folder holds only a save and an old data file, with no install record.
    bool has_first_build_installed;
};

// Holds one published storage folder and an untouched template for each test. SetUp also works out
// old_files_ and new_files_, the two complete folder contents that a finished run may show, save
// file included.
class InstallCrash : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        auto key = studio::SigningKey::from_seed(studio::test_release_seed());
        // Grows by each build after it is published, so build 2 is published with build 1 as the
        // start for its patches.
        std::vector<studio::EarlierBuild> earlier;
        for (const auto& build : {first_build(), second_build()}) {
            auto source = dir_ / "sources" / build.id;
            studio::write_tree(source, build.files);
            for (const auto& path : build.executable) {
                // The request has no list of executables, so the bit must be on the source file
                // before it is published.
                fs::permissions(source / path, fs::perms::owner_exec, fs::perm_options::add);
            }
            auto published = studio::publish_build(studio::PublishRequest{.source = source,
                                                                          .storage = storage_,
                                                                          .storage_url = "http://127.0.0.1:1/storage",
                                                                          .format_prefix = "alpha",
                                                                          .build = build.id,
                                                                          .commit = "c",
                                                                          .flavour = "release",
                                                                          .created = 1,
                                                                          .channel = "release",
                                                                          .notes = std::nullopt,
                                                                          .min_launcher = std::nullopt,
                                                                          .earlier = earlier,
                                                                          .kid = "release",
                                                                          .chunk_level = 1,
                                                                          .patch_level = 1},
                                                   key);
            ASSERT_TRUE(published) << published.error().display();
            earlier.push_back({build.id, source});
            manifests_.push_back(published->manifest);
        }
        json::Writer writer(json::Style::compact);
        // The child reads its target from this file, and the last manifest is that of build 2.
        json::write(writer, manifests_.back());
        write_test_file(manifest_file_, writer.take());

        write_test_file(template_ / "saves/slot1.sav", "the player's own progress");
        if (GetParam().has_first_build_installed) {
            ASSERT_TRUE(install(template_, manifests_.front()));
            old_files_ = first_build().files;
            // Touched by the player: the record no longer vouches for them,
            // so indexing cuts them.
            for (const char* path : {"data/world.pak", "data/music.ogg"}) {
                // The content stays as it was. The changed time alone makes the record unsure of
                // the file, which gives the indexing phase something to cut.
                fs::last_write_time(template_ / path, fs::last_write_time(template_ / path) + std::chrono::hours(1));
            }
        } else {
            // An old copy without a record, copied in by the player.
            old_files_["data/world.pak"] = first_build().files["data/world.pak"];
            write_test_file(template_ / "data/world.pak", old_files_["data/world.pak"]);
        }
        // The save belongs to no build, but the folder comparisons see it, so both expected sets
        // must list it.
        old_files_["saves/slot1.sav"] = "the player's own progress";
        new_files_ = second_build().files;
        new_files_["saves/slot1.sav"] = "the player's own progress";
    }

    Result<InstallOutcome> install(const fs::path& game, const Manifest& manifest) {
        return install_build(game, std::make_shared<FolderSource>(storage_), {}, manifest,
                             std::make_shared<InstallControl>(), false);
    }

    // The child's exit code, and the phase it was in at its last event.
    std::pair<int, std::string> run_child(long kill_at, bool is_rollback = false) {
        // Without this, the events of an earlier run could be counted with this one's.
        fs::remove(event_log_);
        // A kill_at of 0 kills nothing and lets the run finish, which is how the tests learn the
        // number of events.
        std::vector<std::string> arguments{game_.string(), storage_.string(), manifest_file_.string(),
                                           std::to_string(kill_at), event_log_.string()};
        if (is_rollback) arguments.push_back("rollback");
        auto child = platform::start_process(platform::ProcessLaunch{
            .program = MIRELO_INSTALL_CHILD,
            .arguments = std::move(arguments),
            .working_folder = std::nullopt,
            .environment = {},
        });
        EXPECT_TRUE(child);
        if (!child) return {-1, ""};
        auto code = child->wait();
        EXPECT_TRUE(code);
        // Read only after the child has ended, when its log can't grow any more. It has one line
        // for each event, and the last names the phase.
        auto log = read_test_file(event_log_);
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < log.size();) {
            auto end = log.find('\n', start);
            lines.push_back(log.substr(start, end - start));
            start = end + 1;
        }
        // Every call overwrites this count, so a test must copy the total before its next run.
        events_ = static_cast<long>(lines.size());
        return {code ? code->code : -1, lines.empty() ? "" : lines.back()};
    }

    // Must stay the first member: the paths below are built from it as they are initialised.
    TempDir dir_;
    fs::path storage_ = dir_ / "storage";
    fs::path template_ = dir_ / "template";
    fs::path game_ = dir_ / "game";
    fs::path manifest_file_ = dir_ / "manifest.json";
    fs::path event_log_ = dir_ / "events.log";
    std::vector<Manifest> manifests_;
    TreeFiles old_files_;
    TreeFiles new_files_;
    long events_ = 0;
};

// The child is killed just before its N-th event, for every N of an
// undisturbed run; after each kill the folder is either the old build, the
// new one or a pending swap, and the next install finishes the new build
// exactly, the save file untouched.
TEST_P(InstallCrash, EveryKillEndsInTheTargetBuildAfterTheNextInstall) {
    copy_tree(template_, game_);
    auto [code, last_phase] = run_child(0);
    ASSERT_EQ(code, 0);
    // The undisturbed run must itself end in the new build, or the results after a kill would
    // prove nothing.
    ASSERT_EQ(game_files(game_), new_files_);
    const long total = events_;
    ASSERT_GT(total, 30);

    std::map<std::string, int> kills_by_phase;
    int kills = 0;
    for (long kill_at = 1; kill_at <= total; ++kill_at) {
        SCOPED_TRACE("killed before event " + std::to_string(kill_at) + " of " + std::to_string(total));
        copy_tree(template_, game_);
        auto [code, phase] = run_child(kill_at);
        if (code == 0) continue;  // the run had fewer events this time
        ASSERT_EQ(code, killed);
        ++kills;
        ++kills_by_phase[phase];
        // A mixture of old and new files is allowed only while a journal exists, because the next
        // install needs it to finish the swap. Without one, the folder must be wholly one or the
        // other.
        if (!fs::exists(swap_journal_path(game_))) {
            auto files = game_files(game_);
            EXPECT_TRUE(files == old_files_ || files == new_files_) << "a mixed folder without a journal in " << phase;
        }

        // Runs in this process on the folder exactly as the kill left it, with no cleaning up in
        // between.
        auto result = install(game_, manifests_.back());
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(game_files(game_), new_files_) << "after a kill in " << phase;
        EXPECT_EQ(read_install_index(game_).build, "2");
        EXPECT_FALSE(fs::exists(swap_journal_path(game_)));
        // The chunk store helps an interrupted install go on; once the build is complete it must
        // be gone.
        EXPECT_FALSE(fs::exists(chunk_store_dir(game_)));
        EXPECT_EQ(debris(game_), std::vector<std::string>{}) << "after a kill in " << phase;
        EXPECT_TRUE((fs::status(game_ / "bin/tool").permissions() & fs::perms::owner_exec) != fs::perms::none);
        // Once the folder is right, nothing more is built or fetched.
        auto again = install(game_, manifests_.back());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->changed_files, 0u);
        // And the replaced versions are what a rollback brings back.
        ASSERT_TRUE(rollback_to_previous(game_));
        auto rolled_back = old_files_;
        // insert keeps entries that exist, so the old version wins where both have a path. For the
        // update, data/world.pak is the old one and readme.txt is back, while bin/tool and
        // data/movies.bik, which replaced nothing, stay.
        rolled_back.insert(new_files_.begin(), new_files_.end());
        EXPECT_EQ(game_files(game_), rolled_back) << "rolled back after a kill in " << phase;
        // The fresh install had no record before it, so its rollback must end with no build named.
        auto earlier_build = GetParam().has_first_build_installed ? std::optional<std::string>("1") : std::nullopt;
        EXPECT_EQ(read_install_index(game_).build, earlier_build) << "rolled back after a kill in " << phase;
    }
    std::string spread;
    for (const auto& [phase, count] : kills_by_phase) spread += " " + phase + "=" + std::to_string(count);
    std::cout << GetParam().name << ": " << kills << " kills of " << total << " events:" << spread << "\n";
    RecordProperty("kills", kills);
    RecordProperty("spread", spread);
    // Guards against a loop that passes because hardly any kill took place.
    EXPECT_GE(kills, 30);
    for (const char* phase : {"checking", "indexing", "downloading", "assembling", "finishing", "swap"}) {
        // A phase that was never hit is missing from the map, and the lookup then gives 0.
        EXPECT_GT(kills_by_phase[phase], 0) << phase;
    }
    if (GetParam().has_first_build_installed) {
        // Only the update starts from a recorded build 1, which the patch needs; the other
        // scenario has no such phase to be killed in.
        EXPECT_GT(kills_by_phase["patching"], 0);
    }
}

// A rollback killed at any step and run again ends in the earlier build's
// files under the earlier build's record, or none where it had none.
TEST_P(InstallCrash, EveryKillOfARollbackEndsInTheEarlierBuildAfterTheNextRollback) {
    auto updated = dir_ / "updated";
    // The finished install is made once and copied for every kill, which is much quicker than
    // installing each time. The copies keep their file times, so the record still fits them.
    copy_tree(template_, updated);
    ASSERT_TRUE(install(updated, manifests_.back()));
    ASSERT_TRUE(has_previous_build(updated));
    // Taken from the template, which is the state before the update and so the one the rollback
    // must restore.
    auto earlier_record = read_install_index(template_);
    auto rolled_back = old_files_;
    rolled_back.insert(new_files_.begin(), new_files_.end());

    copy_tree(updated, game_);
    ASSERT_EQ(run_child(0, true).first, 0);
    const long total = events_;
    ASSERT_GT(total, 5);
    for (long kill_at = 1; kill_at <= total; ++kill_at) {
        SCOPED_TRACE("killed before event " + std::to_string(kill_at) + " of " + std::to_string(total));
        copy_tree(updated, game_);
        auto code = run_child(kill_at, true).first;
        // Unlike the install test, no run may finish here: a rollback has the same number of
        // events each time, so every kill must strike.
        ASSERT_EQ(code, killed);
        // A kill late in the rollback can come when the previous build is already used up. Nothing
        // is left to run again then, and the checks below must hold as it is.
        if (has_previous_build(game_)) {
            ASSERT_TRUE(rollback_to_previous(game_));
        }
        EXPECT_EQ(game_files(game_), rolled_back);
        // Compares the whole record, not just the build's name, so entries for single files must
        // be back too.
        EXPECT_EQ(read_install_index(game_), earlier_record);
    }
}

// Each scenario's name becomes part of the test's name, so it may hold only letters, digits and
// underscores, and no two may be equal.
INSTANTIATE_TEST_SUITE_P(Installs, InstallCrash,
                         ::testing::Values(Scenario{"FreshInstallBesideASave", false},
                                           Scenario{"UpdateWithPatchRemovalAndNewFiles", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mirelo
