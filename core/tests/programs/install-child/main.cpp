// Runs one install in a process of its own for the crash tests, and kills
// itself with SIGKILL just before its N-th event: a progress report, or a
// rename, unlink or rmdir anywhere in the process. Before every event it
// appends the phase it is in to the event log, so the log's last line tells
// where it died.
//
//   install_child GAME STORAGE MANIFEST_JSON KILL_AT EVENT_LOG [rollback]
//
// KILL_AT 0 runs to the end. With "rollback" it rolls the folder back instead
// of installing. Exit code 0 after a finished run, 1 after an error, 2 for
// bad arguments.

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "../../install/folder_source.h"
#include "install/engine.h"
#include "install/upkeep.h"
#include "json/record.h"
#include "platform/fs.h"

namespace {

std::atomic<long> events{0};
long kill_at = 0;
std::atomic<const char*> phase{"start"};
const char* event_log = nullptr;
std::atomic<bool> is_running{false};

void event() {
    if (!is_running.load()) return;
    long count = ++events;
    std::string line = std::string(phase.load()) + "\n";
    (void)mirelo::platform::append_to_file(event_log, line);
    if (count == kill_at) ::raise(SIGKILL);
}

template <class Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    event();
    return next(from, to);
}

extern "C" int unlink(const char* path) {
    static auto next = real<int (*)(const char*)>("unlink");
    event();
    return next(path);
}

extern "C" int rmdir(const char* path) {
    static auto next = real<int (*)(const char*)>("rmdir");
    event();
    return next(path);
}

int main(int argc, char** argv) {
    using namespace mirelo;
    if (argc != 6 && argc != 7) return 2;
    std::filesystem::path game = argv[1];
    if (argc == 7) {
        if (std::string_view(argv[6]) != "rollback") return 2;
        kill_at = std::atol(argv[4]);
        event_log = argv[5];
        phase = "rollback";
        is_running = true;
        auto result = rollback_to_previous(game);
        is_running = false;
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().display().c_str());
            return 1;
        }
        return 0;
    }
    auto text = platform::read_file(argv[3]);
    if (!text) return 2;
    auto manifest = json::read_document<Manifest>(*text);
    if (!manifest) return 2;
    kill_at = std::atol(argv[4]);
    event_log = argv[5];

    auto source = std::make_shared<testing::FolderSource>(argv[2]);
    ProgressCallback progress = [](InstallProgress report) {
        phase = phase_name(report.phase).data();
        event();
        // Everything after the last report is the swap.
        if (report.phase == InstallPhase::finishing) phase = "swap";
    };
    is_running = true;
    auto result = install_build(game, source, progress, *manifest, std::make_shared<InstallControl>(), false);
    is_running = false;
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().display().c_str());
        return 1;
    }
    return 0;
}
