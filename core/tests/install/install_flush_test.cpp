// The order of the flushes of a swap, seen from the calls into the C
// library: this binary defines fsync, fdatasync, msync and rename itself,
// so the core's calls land here first, and passes each on.

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/engine.h"
#include "install/folder_paths.h"
#include "install_studio.h"

namespace {

struct Call {
    std::string name;  // "fsync", "fdatasync", "msync" or "rename"
    std::string path;
    std::string to;  // where a rename went
};

std::atomic<bool> is_recording{false};
std::mutex calls_mutex;
std::vector<Call> calls;

template <class Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string path_of_descriptor(int fd) {
    char target[4096];
    auto link = "/proc/self/fd/" + std::to_string(fd);
    auto size = ::readlink(link.c_str(), target, sizeof target - 1);
    return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

// The file mapped at `address`, from the process's list of mappings.
std::string path_of_mapping(const void* address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        auto dash = range.find('-');
        auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= begin && at < end) return path;
    }
    return {};
}

void record(Call call) {
    std::lock_guard lock(calls_mutex);
    calls.push_back(std::move(call));
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    if (is_recording) record({"fsync", path_of_descriptor(fd), {}});
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    if (is_recording) record({"fdatasync", path_of_descriptor(fd), {}});
    return next(fd);
}

extern "C" int msync(void* address, size_t size, int flags) {
    static auto next = real<int (*)(void*, size_t, int)>("msync");
    if (is_recording) record({"msync", path_of_mapping(address), {}});
    return next(address, size, flags);
}

extern "C" int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    if (is_recording) record({"rename", from, to});
    return next(from, to);
}

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using studio::xorshift_bytes;
using testing::Build;
using testing::game_files;
using testing::InstallStudio;
using testing::TempDir;

// Every way a staged file comes about: assembled from many chunks, patched
// (mapped), a one-chunk file that is a second name of its store file, a
// program; a removed file, and new folders in the game and in `previous`.
Build first_build() {
    return Build{"1",
                 {{"data/world.pak", xorshift_bytes(21, 6 << 20)},
                  {"bin/game", xorshift_bytes(22, 300'000)},
                  {"old/notes.txt", "gone in the next build\n"},
                  {"readme.txt", "Welcome to Alpha.\n"}},
                 {"bin/game"}};
}

Build second_build() {
    auto build = first_build();
    build.id = "2";
    build.files["data/world.pak"] = studio::with_byte_changed(build.files["data/world.pak"], 3 << 20);
    build.files["bin/game"] = xorshift_bytes(23, 300'000);
    build.files.erase("old/notes.txt");
    build.files["readme.txt"] = "Welcome to Alpha, second edition.\n";
    build.files["extras/maps/north.map"] = xorshift_bytes(24, 2 << 20);
    return build;
}

bool is_data_flush(const Call& call) {
    return call.name == "fsync" || call.name == "fdatasync" || call.name == "msync";
}

struct FlushCase {
    std::string name;
    bool has_first_build_installed;
};

class SwapFlushes : public ::testing::TestWithParam<FlushCase> {};

// Every staged file that the swap moves into place was flushed before the
// journal was written, and every folder that received a rename or a new
// folder is flushed once, after its last change and before the record.
TEST_P(SwapFlushes, StagedFilesBeforeTheJournalAndFoldersBeforeTheRecord) {
    TempDir dir;
    InstallStudio studio;
    auto game = fs::canonical(dir.path()) / "alpha";
    auto first = studio.publish(first_build());
    auto second = studio.publish(second_build());
    if (GetParam().has_first_build_installed) {
        auto installed = install_build(game, studio.source(), {}, first, std::make_shared<InstallControl>(), false);
        ASSERT_TRUE(installed) << installed.error().display();
    }

    {
        std::lock_guard lock(calls_mutex);
        calls.clear();
    }
    is_recording = true;
    auto result = install_build(game, studio.source(), {}, second, std::make_shared<InstallControl>(), false);
    is_recording = false;
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_EQ(game_files(game), second_build().files);

    std::lock_guard lock(calls_mutex);
    auto journal = swap_journal_path(game).string();
    auto record = (game / ".launcher" / "install.json").string();
    std::size_t journal_at = calls.size();
    std::size_t record_at = calls.size();
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].name != "rename") continue;
        if (calls[index].to == journal && journal_at == calls.size()) journal_at = index;
        if (calls[index].to == record && journal_at < index) record_at = index;
    }
    ASSERT_LT(journal_at, calls.size()) << "no swap journal was written";
    ASSERT_LT(record_at, calls.size()) << "no record was written after the journal";

    std::set<std::string> flushed_before_journal;
    for (std::size_t index = 0; index < journal_at; ++index) {
        if (is_data_flush(calls[index])) flushed_before_journal.insert(calls[index].path);
    }
    auto staging = staging_dir(game).string() + "/";
    // The folders that received something, with the call that last changed each.
    std::map<std::string, std::size_t> changed_folders;
    std::size_t moved_in = 0;
    for (std::size_t index = journal_at + 1; index < record_at; ++index) {
        const auto& call = calls[index];
        if (call.name != "rename") continue;
        if (call.path.starts_with(staging)) {
            ++moved_in;
            EXPECT_TRUE(flushed_before_journal.contains(call.path))
                << call.path << " was not flushed before the journal";
        }
        changed_folders[fs::path(call.to).parent_path().string()] = index;
    }
    EXPECT_EQ(moved_in, second_build().files.size());
    if (GetParam().has_first_build_installed) {
        // The patched file came through a mapping.
        EXPECT_TRUE(flushed_before_journal.contains(staging + "data/world.pak"));
        EXPECT_TRUE(
            std::any_of(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(journal_at),
                        [&](const Call& call) { return call.name == "msync" && call.path.starts_with(staging); }));
    }
    // A new folder is itself a new entry of the folder above it.
    changed_folders.emplace((game / "extras").string(), 0);
    changed_folders.emplace(game.string(), 0);
    if (GetParam().has_first_build_installed) changed_folders.emplace(previous_dir(game).string(), 0);

    for (const auto& [folder, last_change] : changed_folders) {
        SCOPED_TRACE(folder);
        int flushes = 0;
        for (std::size_t index = journal_at + 1; index < record_at; ++index) {
            if (calls[index].name == "fsync" && calls[index].path == folder) {
                EXPECT_GT(index, last_change) << "flushed before its last change";
                ++flushes;
            }
        }
        EXPECT_EQ(flushes, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwapFlushes,
                         ::testing::Values(FlushCase{"FreshInstall", false},
                                           FlushCase{"UpdateWithPatchAndRemovedFile", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mirelo
